// Draws the pictures that the main window's skin names (the mixers' sound icon and
// the head shown when the user's picture is missing).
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

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        return SavePicture(Volume(), folder, "PNG_WND_MAIN_VOLUME.png") &&
               SavePicture(Head(), folder, "PNG_NoLanding_Head.png");
    });
}
