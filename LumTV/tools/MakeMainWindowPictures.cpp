// Draws the pictures that the main window's skin names (the mixers' sound icon,
// the head shown when the user's picture is missing, and the link tab's strips).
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

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        return SavePicture(Volume(), folder, "PNG_WND_MAIN_VOLUME.png") &&
               SavePicture(Head(), folder, "PNG_NoLanding_Head.png") &&
               SavePicture(LinkTabStrip(true), folder, "PNG_MAIN_BTN_EXPAND.png") &&
               SavePicture(LinkTabStrip(false), folder, "PNG_MAIN_BTN_SHRINK.png");
    });
}
