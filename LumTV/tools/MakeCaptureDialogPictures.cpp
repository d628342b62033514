// Draws the pictures of the capture and standby dialogs: the combo box's arrow and
// the frame of the chosen standby thumbnail.
// Usage: make_capture_dialog_pictures <LumTV/skin>. Run by hand when they change; the
// pictures are kept in the repository.
#include "PictureTool.h"
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kBlue(0x1F, 0x6F, 0xD1);
const QColor kGrey(0x6B, 0x75, 0x85);

// 10 x 6, a closed chevron pointing down.
QImage ComboArrow()
{
    QImage image = Blank(10, 6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(10, 0);
    arrow.lineTo(5, 6);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawPath(arrow);
    return image;
}

// 12 x 12, a 3-pixel frame drawn nine-sliced (corner 4) around the chosen cell.
QImage CellFrame()
{
    QImage image = Blank(12, 12);
    QPainter p(&image);
    p.setPen(QPen(kBlue, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, 9, 9));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return RunPictureTool(argc, argv, [](const QString& folder) {
        return SavePicture(ComboArrow(), folder, "PNG_COMBO_ARROW.png") &&
               SavePicture(CellFrame(), folder, "PNG_STANDBY_CELL_SELECTED.png");
    });
}
