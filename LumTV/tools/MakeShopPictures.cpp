// Draws the pictures of the decoration shop: the sound-effect item's speaker, the
// badge of an item that is on disk, and the face of a disabled download button.
// Usage: make_shop_pictures <LumTV/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kBlue(0x1F, 0x6F, 0xD1);
const QColor kGreen(0x2E, 0xA0, 0x4F);
const QColor kGrey(0x4A, 0x4F, 0x57);

// 48 x 48, a speaker with two sound waves.
QImage Speaker()
{
    QImage image = Blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(6, 18);
    body.lineTo(14, 18);
    body.lineTo(24, 9);
    body.lineTo(24, 39);
    body.lineTo(14, 30);
    body.lineTo(6, 30);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(20, 15, 14, 18), -50 * 16, 100 * 16);
    p.drawArc(QRectF(18, 8, 24, 32), -50 * 16, 100 * 16);
    return image;
}

// 18 x 18, a green disc with a white tick.
QImage DoneBadge()
{
    QImage image = Blank(18, 18);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(4.5, 9.5);
    tick.lineTo(7.5, 12.5);
    tick.lineTo(13.5, 5.5);
    p.drawPath(tick);
    return image;
}

// 12 x 12, a grey face with round corners, drawn nine-sliced (corner 4).
QImage DisabledFace()
{
    QImage image = Blank(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(0, 0, 12, 12), 4, 4);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        return SavePicture(Speaker(), folder, "PNG_SHOP_VOICE.png") &&
               SavePicture(DoneBadge(), folder, "PNG_SHOP_ITEM_DONE.png") &&
               SavePicture(DisabledFace(), folder, "PNG_SHOP_BTN_DISABLED.png");
    });
}
