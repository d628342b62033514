// Draws the pictures that KavroLive's skins name: the close, switch and top-most
// buttons (normal, hot and pushed side by side, 22 pixels each) and the viewer
// icon. Usage: make_live_pictures <KavroLive/skin>. Run by hand when they change;
// the pictures are kept in the repository.
#include "PictureTool.h"
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

const int kCell = 22;
// Normal, hot (orange) and pushed (red) glyph colours, as the skins' texts.
const QColor kStates[3] = {QColor(0xFF, 0xFF, 0xFF), QColor(0xF7, 0x62, 0x01), QColor(0xFF, 0x00, 0x00)};

// Three cells of one glyph, drawn in each state's colour.
QImage ThreeStates(const std::function<void(QPainter&, const QColor&)>& glyph)
{
    QImage image = Blank(kCell * 3, kCell);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 3; ++state) {
        p.save();
        p.translate(state * kCell, 0);
        glyph(p, kStates[state]);
        p.restore();
    }
    return image;
}

void Close(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(16, 16));
    p.drawLine(QPointF(16, 6), QPointF(6, 16));
}

// A speech bubble: back to the chat.
void Comm(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 4.5, 15, 10), 3, 3);
    QPainterPath tail;
    tail.moveTo(7, 14.5);
    tail.lineTo(6, 18.5);
    tail.lineTo(11, 14.5);
    p.drawPath(tail);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(7.5 + i * 3.5, 9.5), 1.1, 1.1);
}

// A pin: upright when the window stays in front, tilted with a slash to undo it.
void Pin(QPainter& p, const QColor& c, bool off)
{
    p.save();
    p.translate(11, 11);
    if (off) p.rotate(45);
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-3.5, -7.5, 7, 7));
    p.drawLine(QPointF(-6, -0.5), QPointF(6, -0.5));
    p.drawLine(QPointF(0, -0.5), QPointF(0, 7.5));
    p.restore();
    if (off) {
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 18), QPointF(18, 4));
    }
}

// A person with a small eye beside: viewers.
QImage Viewers()
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 5), 3.2, 3.2);
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 9, 14, 9, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        bool ok = SavePicture(ThreeStates(Close), folder, "PNG_BTN_CLOSE.png");
        ok = SavePicture(ThreeStates(Comm), folder, "PNG_BTN_COMM.png") && ok;
        ok = SavePicture(ThreeStates([](QPainter& p, const QColor& c) { Pin(p, c, false); }), folder,
                         "PNG_OPT_ON_TOPMOST.png") && ok;
        ok = SavePicture(ThreeStates([](QPainter& p, const QColor& c) { Pin(p, c, true); }), folder,
                         "PNG_OPT_OFF_TOPMOST.png") && ok;
        return SavePicture(Viewers(), folder, "PNG_COMM_CHAT.png") && ok;
    });
}
