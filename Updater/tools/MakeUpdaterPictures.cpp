// Draws the pictures that the updater's skin names (window background with its
// title band, logo, title-bar glyphs, the window icon 102).
// Usage: make_updater_pictures <Updater/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

const QColor kBlue(0x1F, 0x6F, 0xD1);
const QColor kDeepBlue(0x0E, 0x3E, 0x8C);

// An upward arrow in a ring: the update mark.
void DrawMark(QPainter& p, QRectF box, const QColor& ring, const QColor& arrow)
{
    double w = box.width();
    p.setPen(QPen(ring, w / 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(w / 12, w / 12, -w / 12, -w / 12));
    QPainterPath path;
    QPointF c = box.center();
    path.moveTo(c.x(), box.top() + w * 0.2);
    path.lineTo(c.x() + w * 0.25, c.y());
    path.lineTo(c.x() + w * 0.1, c.y());
    path.lineTo(c.x() + w * 0.1, box.bottom() - w * 0.22);
    path.lineTo(c.x() - w * 0.1, box.bottom() - w * 0.22);
    path.lineTo(c.x() - w * 0.1, c.y());
    path.lineTo(c.x() - w * 0.25, c.y());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    p.drawPath(path);
}

// Each picture is drawn and written even when an earlier one could not be.
bool DrawAll(const QString& folder)
{
    bool ok = true;

    QImage background = Blank(414, 245);
    {
        QPainter p(&background);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath round;
        round.addRoundedRect(QRectF(0, 0, 414, 245), 4, 4);
        p.fillPath(round, Qt::white);
        p.setClipPath(round);
        QLinearGradient band(0, 0, 414, 0);
        band.setColorAt(0, kDeepBlue);
        band.setColorAt(1, kBlue);
        p.fillRect(QRectF(0, 0, 414, 44), band);
        p.setPen(QColor(0xC5, 0xCD, 0xD8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.5, 0.5, 413, 244), 4, 4);
    }
    ok = SavePicture(background, folder, "PNG_WND_BK.png") && ok;

    QImage logo = Blank(22, 22);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        DrawMark(p, QRectF(0, 0, 22, 22), Qt::white, QColor(0xFF, 0xD5, 0x4A));
    }
    ok = SavePicture(logo, folder, "PNG_UPDATE_LOGO.png") && ok;

    QImage icon = Blank(64, 64);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(0, 0, 64, 64), 12, 12);
        DrawMark(p, QRectF(8, 8, 48, 48), Qt::white, QColor(0xFF, 0xD5, 0x4A));
    }
    ok = SavePicture(icon, folder, "ICON_102.png") && ok;

    QImage minimise = Blank(22, 22);
    {
        QPainter p(&minimise);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(6, 11), QPointF(16, 11));
    }
    ok = SavePicture(minimise, folder, "PNG_BTN_MIN.png") && ok;

    QImage close = Blank(22, 22);
    {
        QPainter p(&close);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(6, 6), QPointF(16, 16));
        p.drawLine(QPointF(16, 6), QPointF(6, 16));
    }
    ok = SavePicture(close, folder, "PNG_BTN_CLOSE.png") && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, DrawAll);
}
