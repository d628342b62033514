/*
 * Paints a vertical three-stop dark grey gradient over the widget's whole current area at each
 * paint event. The pen has no brush, so the filled rectangle gets no outline.
 */
#include "TitleWidget.h"

#include <QLinearGradient>
#include <QPainter>

TitleWidget::TitleWidget(QWidget* parent)
    : QWidget(parent)
{
}

void TitleWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRect area = rect();
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, QColor(50, 50, 50, 240));
    gradient.setColorAt(0.8, QColor(34, 34, 34, 255));
    gradient.setColorAt(1, QColor(7, 7, 7, 255));
    painter.setPen(QPen(Qt::NoBrush, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(gradient);
    painter.drawRects(&area, 1);
}
