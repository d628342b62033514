// Draws the pictures that the common skins name: the waiting animation's twelve
// frames and the program icon. Usage: make_common_skin_pictures <Common/skin>
#include "PictureTool.h"
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// A ring of twelve dots whose bright head moves one dot per frame.
QImage WaitFrame(int frame)
{
    const int size = 32;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int dot = 0; dot < 12; ++dot) {
        int age = (frame - dot + 12) % 12;   // 0: the head
        double angle = dot * 2 * M_PI / 12 - M_PI / 2;
        QPointF centre(size / 2 + 11 * std::cos(angle), size / 2 + 11 * std::sin(angle));
        QColor colour(0x3C, 0x8C, 0xE6, 255 - age * 18);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        double radius = 3.2 - age * 0.15;
        p.drawEllipse(centre, radius, radius);
    }
    return image;
}

QImage Icon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x8C, 0xE6));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    p.setBrush(Qt::white);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        double r = i % 2 ? 5.0 : 12.0;
        double a = i * M_PI / 5 - M_PI / 2;
        star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
    }
    p.drawPolygon(star);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        bool ok = true;
        for (int frame = 0; frame < 12; ++frame)
            ok = SavePicture(WaitFrame(frame), folder, QString("PNG_WAIT_SMALL_%1.png").arg(frame)) && ok;
        return SavePicture(Icon(), folder, "ICON_109.png") && ok;
    });
}
