// Draws the pictures that the start-up skins name (splash background, title bars,
// logo, title-bar glyphs, check marks, account-page buttons, default head).
// Usage: make_startup_pictures <LumTV/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// The two ends of the gradients in SplashBackground and TitleBar; kBlue also fills the ticked box
// in CheckMark.
const QColor kBlue(0x1F, 0x6F, 0xD1);
const QColor kDeepBlue(0x0E, 0x3E, 0x8C);
// Qt substitutes another font when this family is not installed, so the lettering depends on the
// machine the tool runs on.
const char* const kCjkFamily = "Noto Sans CJK SC";

// Ten corners, 36 degrees apart, alternate between the outer and inner radius. The first angle is
// -90 degrees, which points up because y grows downwards: a star at (40, 40) with radii 10 and 5
// starts at (40, 30) and goes on to about (42.9, 36).
QPainterPath Star(QPointF centre, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        double r = i % 2 ? inner : outer;
        double angle = -M_PI / 2 + i * M_PI / 5;
        QPointF at(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QFont Font(int pixels, bool bold)
{
    QFont font(kCjkFamily);
    // Pixels, not points: a point size would change with the resolution of the paint device.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The mark: a white star in a ring, with the name beside it.
void DrawLogo(QPainter& p, QPointF centre, double radius, int textPixels, const QString& name)
{
    // Half of the stroke falls outside the radius. AppLogo's radius of 13 gives a pen of about
    // 2.2, so the ring reaches 14.1 from its centre and still fits the 36 pixel height.
    p.setPen(QPen(Qt::white, radius / 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xD5, 0x4A));
    p.drawPath(Star(centre, radius * 0.72, radius * 0.3));
    p.setPen(Qt::white);
    p.setFont(Font(textPixels, true));
    // The box is twice the text's height and centred on the mark, which keeps the name level with
    // it. For the splash it starts at 150 + 34 * 1.4 = 197.6 and runs past the right edge; only
    // its left side places the text.
    p.drawText(QRectF(centre.x() + radius * 1.4, centre.y() - textPixels, 400, textPixels * 2),
               Qt::AlignLeft | Qt::AlignVCenter, name);
}

QImage SplashBackground()
{
    QImage image = Blank(481, 280);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 280);
    sky.setColorAt(0, kBlue);
    sky.setColorAt(0.78, kDeepBlue);
    // Two stops almost on top of each other make a hard edge instead of a fade: 0.78 * 280 is
    // 218.4 and 0.781 * 280 is 218.7, so the pale band starts near row 218.
    sky.setColorAt(0.781, QColor(0xF4, 0xF6, 0xFA));
    sky.setColorAt(1, QColor(0xF4, 0xF6, 0xFA));
    p.fillRect(image.rect(), sky);
    // A few faint stars behind the mark.
    p.setPen(Qt::NoPen);
    // Each entry is x, y and the inner radius; the outer one is twice that, so {40, 40, 5} gives a
    // star 10 pixels from centre to tip.
    const int spots[][3] = {{40, 40, 5}, {420, 34, 4}, {380, 170, 6}, {90, 180, 3}, {250, 30, 3}, {455, 110, 3}};
    for (const auto& s : spots) {
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawPath(Star(QPointF(s[0], s[1]), s[2] * 2, s[2]));
    }
    DrawLogo(p, QPointF(150, 105), 34, 40, QString::fromUtf8("星澜TV"));
    p.setPen(QColor(255, 255, 255, 220));
    p.setFont(Font(17, false));
    // The box spans the full width so that the line is centred on the picture, and it ends at row
    // 190, above the pale band, where the near-white text would not show.
    p.drawText(QRectF(0, 160, 481, 30), Qt::AlignCenter, QString::fromUtf8("星澜直播助手 · 专业直播推流工具"));
    return image;
}

QImage TitleBar(int w, int h)
{
    QImage image = Blank(w, h);
    QPainter p(&image);
    // The gradient runs corner to corner, but on a wide bar it is nearly horizontal: at 702 x 60
    // the bottom left corner is less than 1% of the way to the deep blue.
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, kBlue);
    g.setColorAt(1, kDeepBlue);
    p.fillRect(image.rect(), g);
    return image;
}

QImage AppLogo()
{
    QImage image = Blank(130, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The name starts at 16 + 13 * 1.4 = 34.2, which leaves it about 95 of the 130 pixels; a
    // longer or larger one would be cut at the edge.
    DrawLogo(p, QPointF(16, 18), 13, 18, QString::fromUtf8("星澜TV"));
    return image;
}

// Title-bar glyphs, white on transparent, 26 x 26.
enum eGlyph { GLYPH_SETUP, GLYPH_HELP, GLYPH_MIN, GLYPH_CLOSE };
QImage Glyph(eGlyph glyph)
{
    QImage image = Blank(26, 26);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case GLYPH_SETUP:
        p.drawEllipse(QPointF(13, 13), 4, 4);
        // Eight teeth, 45 degrees apart. The round caps add a pixel at both ends, so a tooth
        // covers radius 5 to 9.5 and just meets the ring, whose stroke ends at 5.
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4;
            p.drawLine(QPointF(13 + 6 * std::cos(a), 13 + 6 * std::sin(a)),
                       QPointF(13 + 8.5 * std::cos(a), 13 + 8.5 * std::sin(a)));
        }
        break;
    case GLYPH_HELP:
        p.drawEllipse(QPointF(13, 13), 8.5, 8.5);
        p.setFont(Font(12, true));
        p.drawText(QRectF(0, 0, 26, 26), Qt::AlignCenter, "?");
        break;
    case GLYPH_MIN:
        p.drawLine(QPointF(7, 14), QPointF(19, 14));
        break;
    case GLYPH_CLOSE:
        p.drawLine(QPointF(8, 8), QPointF(18, 18));
        p.drawLine(QPointF(18, 8), QPointF(8, 18));
        break;
    }
    return image;
}

QImage CheckMark(bool on)
{
    QImage image = Blank(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(on ? kBlue : QColor(0xA0, 0xA8, 0xB4), 1));
    p.setBrush(on ? kBlue : QColor(Qt::white));
    // The half-pixel inset puts the one-pixel outline exactly on the outer pixels; on whole
    // coordinates it would blur over two. Both states share this box, so switching between them
    // moves nothing.
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
    if (on) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(3.5, 7);
        tick.lineTo(6, 9.5);
        tick.lineTo(10.5, 4.5);
        p.drawPath(tick);
    }
    return image;
}

// The account-page buttons: a coloured disc with the service's sign.
QImage ServiceButton(QColor colour, const QString& sign)
{
    QImage image = Blank(36, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(1, 1, 34, 34));
    p.setPen(Qt::white);
    // size() counts UTF-16 units: "QQ" gives 2 and the smaller font, a single Chinese sign such as
    // 微 gives 1 and the larger.
    p.setFont(Font(sign.size() > 1 ? 11 : 16, true));
    p.drawText(QRectF(0, 0, 36, 36), Qt::AlignCenter, sign);
    return image;
}

QImage DefaultHead()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xDD, 0xE4, 0xEE));
    p.drawEllipse(QRectF(0, 0, 64, 64));
    p.setBrush(QColor(0xA9, 0xB6, 0xC8));
    p.drawEllipse(QRectF(21, 12, 22, 22));
    // Angles are in sixteenths of a degree, so this is the upper half of the ellipse: shoulders
    // from row 36 to a flat base at row 56, still inside the disc.
    p.drawChord(QRectF(12, 36, 40, 40), 0, 180 * 16);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        // The && chain draws and saves in order and stops at the first save that returns false, so
        // the pictures after it are not drawn.
        return SavePicture(SplashBackground(), folder, "PNG_WND_SPLASH_BK.png") &&
               SavePicture(TitleBar(702, 60), folder, "PNG_LOGIN_TITLE_BK.png") &&
               SavePicture(AppLogo(), folder, "PNG_APP_LOGO.png") &&
               SavePicture(Glyph(GLYPH_SETUP), folder, "PNG_BTN_SETUP.png") &&
               SavePicture(Glyph(GLYPH_HELP), folder, "PNG_BTN_HELP.png") &&
               SavePicture(Glyph(GLYPH_MIN), folder, "PNG_BTN_MIN.png") &&
               SavePicture(Glyph(GLYPH_CLOSE), folder, "PNG_BTN_CLOSE.png") &&
               SavePicture(CheckMark(true), folder, "PNG_CHECK_ON.png") &&
               SavePicture(CheckMark(false), folder, "PNG_CHECK_OFF.png") &&
               SavePicture(ServiceButton(QColor(0x12, 0xB7, 0xF5), "QQ"), folder, "PNG_LOGIN_QQ.png") &&
               SavePicture(ServiceButton(QColor(0x2D, 0xC1, 0x00), QString::fromUtf8("微")), folder, "PNG_LOGIN_WEIXIN.png") &&
               SavePicture(ServiceButton(QColor(0xE6, 0x16, 0x2D), QString::fromUtf8("博")), folder, "PNG_LOGIN_WEIBO.png") &&
               SavePicture(DefaultHead(), folder, "PNG_DEFAULT_HEAD.png");
    });
}
