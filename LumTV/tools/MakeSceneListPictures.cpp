// Draws the pictures of the scene list's rows (eye box, delete, play panel).
// Usage: make_scene_list_pictures <LumTV/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// Marks the open eye and the play and pause signs; the grey below is for the struck eye, the bin
// and the speaker.
const QColor kBlue(0x1F, 0x6F, 0xD1);
const QColor kGrey(0x8A, 0x94, 0xA3);

// The eye box, 13 x 13: an open eye when the source is shown, a struck one when not.
QImage Eye(bool open)
{
    QImage image = Blank(13, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = open ? kBlue : kGrey;
    QPainterPath lid;
    // Two curves that meet at the eye's corners. A quadratic curve goes only halfway to its
    // control point, so the lid runs from y = 3 to y = 10 although the control points lie at -0.5
    // and 13.5, outside the picture.
    lid.moveTo(0.5, 6.5);
    lid.quadTo(6.5, -0.5, 12.5, 6.5);
    lid.quadTo(6.5, 13.5, 0.5, 6.5);
    p.setPen(QPen(colour, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(6.5, 6.5), 2.2, 2.2);
    // Drawn last, so that the stroke lies over both lid and pupil.
    if (!open) {
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 11.5), QPointF(11.5, 1.5));
    }
    return image;
}

enum eGlyph { GLYPH_DELETE, GLYPH_PLAY, GLYPH_PAUSE, GLYPH_SOUND_ON, GLYPH_SOUND_OFF };

// Row buttons, 16 x 16.
QImage Glyph(eGlyph glyph)
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The starting state is a grey outline without fill. Each case changes pen and brush as it
    // needs, and nothing carries over, since the painter lives for one picture.
    p.setPen(QPen(kGrey, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Built ahead of the switch because both sound cases draw it; the other glyphs leave it
    // unused.
    QPainterPath speaker;
    speaker.moveTo(2, 6);
    speaker.lineTo(5, 6);
    speaker.lineTo(9, 2.5);
    speaker.lineTo(9, 13.5);
    speaker.lineTo(5, 10);
    speaker.lineTo(2, 10);
    speaker.closeSubpath();
    switch (glyph) {
    case GLYPH_DELETE:
        p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
        p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
        p.drawRect(QRectF(4.5, 4.5, 7, 9));
        p.drawLine(QPointF(7, 7), QPointF(7, 11));
        p.drawLine(QPointF(9, 7), QPointF(9, 11));
        break;
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of play, which does not compile.
    case GLYPH_PLAY: {
        QPainterPath play;
        play.moveTo(4, 2.5);
        play.lineTo(13, 8);
        play.lineTo(4, 13.5);
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(play);
        break;
    }
    case GLYPH_PAUSE:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(3.5, 2.5, 3, 11));
        p.drawRect(QRectF(9.5, 2.5, 3, 11));
        break;
    case GLYPH_SOUND_ON:
        p.setBrush(kGrey);
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at -60 and spanning 120 gives a wave open to the left. Both waves are centred on y = 8,
        // the speaker's middle, and reach x = 13 and x = 15.
        p.drawArc(QRectF(8, 4.5, 5, 7), -60 * 16, 120 * 16);
        p.drawArc(QRectF(7, 2, 8, 12), -60 * 16, 120 * 16);
        break;
    case GLYPH_SOUND_OFF:
        p.setBrush(kGrey);
        p.drawPath(speaker);
        p.setPen(QPen(QColor(0xE0, 0x44, 0x3A), 1.6, Qt::SolidLine, Qt::RoundCap));
        // The cross spans x = 11 to 15, clear of the speaker, whose edge is at 9.
        p.drawLine(QPointF(11, 5.5), QPointF(15, 10.5));
        p.drawLine(QPointF(15, 5.5), QPointF(11, 10.5));
        break;
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        // The chain stops at the first picture that cannot be saved: the later ones are not drawn,
        // those already written stay, and the tool gets false.
        return SavePicture(Eye(true), folder, "PNG_SCENE_LIST_EYE_ON.png") &&
               SavePicture(Eye(false), folder, "PNG_SCENE_LIST_EYE_OFF.png") &&
               SavePicture(Glyph(GLYPH_DELETE), folder, "PNG_SCENE_LIST_DELETE.png") &&
               SavePicture(Glyph(GLYPH_PLAY), folder, "PNG_PLAY_PANEL_PLAY.png") &&
               SavePicture(Glyph(GLYPH_PAUSE), folder, "PNG_PLAY_PANEL_PAUSE.png") &&
               SavePicture(Glyph(GLYPH_SOUND_ON), folder, "PNG_PLAY_PANEL_AUDIO_NORMAL.png") &&
               SavePicture(Glyph(GLYPH_SOUND_OFF), folder, "PNG_PLAY_PANEL_AUDIO_SILENT.png");
    });
}
