/*
 * A Qt widget that draws nothing of its own: each paint event goes back to the owner control, in
 * the owner's coordinates.
 */
#include "private/ControlWidget.h"

#include <QPaintEvent>
#include <QPainter>

namespace DuiLib {

CControlWidget::CControlWidget(CControlUI* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFocusPolicy(Qt::NoFocus);
}

void CControlWidget::paintEvent(QPaintEvent* event)
{
    if (!m_pOwner) return;
    const RECT& rc = m_pOwner->GetPos();
    QPainter painter(this);
    painter.translate(-rc.left, -rc.top);
    QRect r = event->rect().translated(rc.left, rc.top);
    // QRect::right() is left + width - 1, so the RECT's edges are summed.
    RECT rcPaint{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    m_pOwner->PaintFromWidget(&painter, rcPaint);
}

} // namespace DuiLib
