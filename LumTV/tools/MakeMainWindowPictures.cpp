// Draws the pictures that the main window's skin names (the mixers' sound icon, the
// head shown when the user's picture is missing, the link tab's strips), the drawing
// tool's cursors, the lock buttons and the statistics panel's background.
// Usage: make_main_window_pictures <LumTV/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// A speaker with two sound waves, white on clear.
QImage Volume()
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath speaker;
    speaker.moveTo(1, 6);
    speaker.lineTo(4, 6);
    speaker.lineTo(8, 2);
    speaker.lineTo(8, 14);
    speaker.lineTo(4, 10);
    speaker.lineTo(1, 10);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6, 5, 5, 6), -60 * 16, 120 * 16);
    p.drawArc(QRectF(6, 2.5, 8, 11), -60 * 16, 120 * 16);
    return image;
}

// A grey silhouette on a light disc.
QImage Head()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xDD, 0xE2, 0xEA));
    p.drawEllipse(QRectF(0, 0, 64, 64));
    p.setBrush(QColor(0x9A, 0xA4, 0xB2));
    p.drawEllipse(QRectF(21, 12, 22, 22));
    p.drawChord(QRectF(10, 36, 44, 40), 0, 180 * 16);
    return image;
}

// The link tab's strip: normal, hot and pushed states of 12 x 135 side by side, a
// rounded blue tab with a white chevron pointing right (expand) or left (shrink).
QImage LinkTabStrip(bool pointRight)
{
    QImage image = Blank(36, 135);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[3] = {QColor(0x1F, 0x6F, 0xD1), QColor(0x3A, 0x88, 0xE8), QColor(0x17, 0x55, 0xA3)};
    for (int state = 0; state < 3; ++state) {
        QRectF tab(state * 12 + 0.5, 0.5, 11, 134);
        p.setPen(Qt::NoPen);
        p.setBrush(fills[state]);
        p.drawRoundedRect(tab, 3, 3);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        double x = state * 12 + 6, tip = pointRight ? 2.5 : -2.5;
        QPainterPath chevron;
        chevron.moveTo(x - tip, 62);
        chevron.lineTo(x + tip, 67.5);
        chevron.lineTo(x - tip, 73);
        p.drawPath(chevron);
    }
    return image;
}

// The drawing tool's cursors, 32 x 32 with their hot spot as the text "hotspot".
QImage Cursor(int hotX, int hotY)
{
    QImage image = Blank(32, 32);
    image.setText("hotspot", QString("%1,%2").arg(hotX).arg(hotY));
    return image;
}

// A pen leaning right, its tip at the bottom-left corner.
QImage PenCursor()
{
    QImage image = Cursor(1, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    QPainterPath pen;
    pen.moveTo(1, 30);
    pen.lineTo(4, 21);
    pen.lineTo(23, 2);
    pen.lineTo(29, 8);
    pen.lineTo(10, 27);
    pen.closeSubpath();
    p.setBrush(QColor(0xFF, 0xD5, 0x4A));
    p.drawPath(pen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(1, 30), QPointF(2.6, 25.5), QPointF(5.5, 28.4)}));
    return image;
}

// An eraser block, its working edge centred at the hot spot.
QImage EraserCursor()
{
    QImage image = Cursor(8, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.translate(16, 16);
    p.rotate(-45);
    p.setBrush(QColor(0xF2, 0x8B, 0xA8));
    p.drawRect(QRectF(-4, -6, 14, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-12, -6, 8, 12));
    return image;
}

// A padlock on a dark rounded square, 43 x 43; open (the button that locks) or shut.
QImage Padlock(bool shut)
{
    QImage image = Blank(43, 43);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2A, 0x2F, 0x38, 0xCC));
    p.drawRoundedRect(QRectF(1, 1, 41, 41), 6, 6);
    QColor colour = shut ? QColor(0xFF, 0xD5, 0x4A) : Qt::white;
    p.setPen(QPen(colour, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(15, 20);
    shackle.lineTo(15, 15);
    shackle.arcTo(QRectF(15, 9, 13, 12), 180, -180);
    shackle.lineTo(28, shut ? 20 : 15);
    if (!shut) shackle.translate(6, -3);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(12, 20, 19, 14), 2, 2);
    p.setBrush(QColor(0x2A, 0x2F, 0x38));
    p.drawEllipse(QRectF(19.5, 24, 4, 4));
    return image;
}

// The statistics panel's see-through dark background.
QImage AlphaBackground()
{
    QImage image(220, 74, QImage::Format_ARGB32);
    image.fill(QColor(0x10, 0x12, 0x16, 0xA0));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        return SavePicture(Volume(), folder, "PNG_WND_MAIN_VOLUME.png") &&
               SavePicture(Head(), folder, "PNG_NoLanding_Head.png") &&
               SavePicture(LinkTabStrip(true), folder, "PNG_MAIN_BTN_EXPAND.png") &&
               SavePicture(LinkTabStrip(false), folder, "PNG_MAIN_BTN_SHRINK.png") &&
               SavePicture(PenCursor(), folder, "CURSOR_116.png") && SavePicture(EraserCursor(), folder, "CURSOR_131.png") &&
               SavePicture(Padlock(false), folder, "PNG_LOCK_BTN_UNLOCK.png") &&
               SavePicture(Padlock(true), folder, "PNG_LOCK_BTN_LOCK.png") &&
               SavePicture(AlphaBackground(), folder, "PNG_ALPHA_BK.png");
    });
}
