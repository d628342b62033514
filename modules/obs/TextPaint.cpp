#include "TextPaint.h"
#include "ObsRecords.h"
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

const int kLargestSide = kMaxTextTextureSide;

// The one rule of every text's own box: one longer than a texture may be either way
// is drawn smaller, whole (so a scrolling text scrolls all of its text).
double FitScale(double width, double height)
{
    return std::min({1.0, (double)kLargestSide / std::max(1.0, width), (double)kLargestSide / std::max(1.0, height)});
}

int ScaledWidth(const QImage& image, int height)
{
    return image.isNull() ? 0 : std::max(1, (int)std::lround((double)image.width() * height / image.height()));
}

QColor WithOpacity(uint32_t argb, int opacity)
{
    QColor color = QColor::fromRgb(argb & 0x00FFFFFFu);
    color.setAlpha(std::clamp(opacity, 0, 100) * 255 / 100);
    return color;
}

QStringList TextLines(const std::wstring& text)
{
    QString all = QString::fromStdWString(text);
    all.remove(QLatin1Char('\r'));
    return all.split(QLatin1Char('\n'));
}

int OutlineOf(const stTextInfo& info)
{
    return info.bOutline ? (int)std::lround(std::clamp(info.fOutlineSize, 0.0f, 50.0f)) : 0;
}

// The text's lines measured in the record's font.
struct stTextLayout {
    QStringList lines;
    std::vector<double> advances;   // per line
    double lineHeight = 1, ascent = 1, underlinePos = 1, lineWidth = 1, width = 0;
};

stTextLayout MeasureLines(const QFont& font, const QStringList& lines)
{
    stTextLayout layout;
    layout.lines = lines;
    QFontMetricsF metrics(font);
    layout.lineHeight = metrics.lineSpacing();
    layout.ascent = metrics.ascent();
    layout.underlinePos = metrics.underlinePos();
    layout.lineWidth = std::max(1.0, metrics.lineWidth());
    for (const QString& line : layout.lines) {
        layout.advances.push_back(metrics.horizontalAdvance(line));
        layout.width = std::max(layout.width, layout.advances.back());
    }
    return layout;
}

// The glyphs' shapes filled in the text's colour over their outline, a pen of twice
// the outline's width around them (its inner half lies under the fill).
void InkPath(QPainter& painter, const stTextInfo& info, const QPainterPath& path, int outline)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (outline > 0)
        painter.strokePath(path, QPen(WithOpacity(info.dwOutlineColor, info.nOutlineOpacity), 2.0 * outline,
                                      Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, WithOpacity(info.dwColor, info.nOpacity));
}

// Lines start at x(line's index, its advance); the first line's top is top.
template <class LineX>
QPainterPath LinesPath(const stTextInfo& info, const QFont& font, const stTextLayout& layout, double top, LineX x)
{
    QPainterPath path;
    for (int i = 0; i < layout.lines.size(); ++i) {
        double advance = layout.advances[(size_t)i], left = x(i, advance);
        double baseline = top + i * layout.lineHeight + layout.ascent;
        path.addText(left, baseline, font, layout.lines[i]);
        if (info.bUnderline && !layout.lines[i].isEmpty())
            path.addRect(left, baseline + layout.underlinePos, advance, layout.lineWidth);
    }
    return path;
}

// A strip's text measured in the record's font, and the heights it is painted at.
struct stStripMeasure {
    bool canDrawText = false;
    QFont font;
    stTextLayout layout;
    int outline = 0;
    int textHeight = 0;   // the text's box with its outline
};

stStripMeasure MeasureStrip(const stStoredTextInfo& text)
{
    stStripMeasure m;
    m.canDrawText = QGuiApplication::instance() != nullptr;
    if (m.canDrawText) {
        m.font = RecordFont(text);
        m.layout = MeasureLines(m.font, TextLines(text.text));
    } else {
        m.layout.lineHeight = std::clamp(text.info.nFontSize, 1, 1000);
    }
    m.outline = OutlineOf(text.info);
    int lineCount = std::max(1, (int)m.layout.lines.size());
    m.textHeight = (int)std::ceil(m.layout.lineHeight * lineCount) + 2 * m.outline;
    return m;
}

// A strip is half as tall again as its text: a quarter above and below.
int StripHeightOf(int textHeight)
{
    return textHeight + textHeight / 2;
}

} // namespace

int StripHeight(const stStoredTextInfo& text)
{
    return StripHeightOf(MeasureStrip(text).textHeight);
}

// The strip: the text's box sets the height (a quarter of the text's height above
// and below), head and rear keep their proportions, the body spans the text with a
// quarter of the height on either side. Without any picture only the text is drawn.
// A strip longer than a texture may be is drawn smaller, whole.
QImage PaintTextBack(const stStoredTextInfo& text, const std::vector<QImage>& pictures)
{
    const stTextInfo& info = text.info;
    stStripMeasure measure = MeasureStrip(text);
    const QFont& font = measure.font;
    const stTextLayout& layout = measure.layout;
    int outline = measure.outline, textHeight = measure.textHeight;
    int textSpan = (int)std::ceil(layout.width) + 2 * outline;
    bool hasText = measure.canDrawText && !layout.lines.join(QString()).isEmpty();

    auto part = [&](size_t i) { return i < pictures.size() && pictures[i].height() > 0 ? pictures[i] : QImage(); };
    QImage head = part(0), body = part(1), rear = part(2);
    bool strip = !head.isNull() || !body.isNull() || !rear.isNull();
    if (!strip && !hasText) return QImage();
    int height = strip ? StripHeightOf(textHeight) : textHeight;
    int margin = strip ? height / 4 : 0;
    int headWidth = ScaledWidth(head, height), rearWidth = ScaledWidth(rear, height);
    int bodyWidth = textSpan + 2 * margin;
    int width = headWidth + bodyWidth + rearWidth;
    if (width <= 0 || height <= 0) return QImage();
    double scale = FitScale(width, height);

    QImage image(std::max(1, (int)(width * scale)), std::max(1, (int)(height * scale)),
                 QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!head.isNull()) painter.drawImage(QRect(0, 0, headWidth, height), head);
    if (!body.isNull()) painter.drawImage(QRect(headWidth, 0, bodyWidth, height), body);
    if (!rear.isNull()) painter.drawImage(QRect(headWidth + bodyWidth, 0, rearWidth, height), rear);
    if (hasText) {
        double left = headWidth + margin + outline;
        InkPath(painter, info, LinesPath(info, font, layout, (height - textHeight) / 2.0 + outline,
                                         [&](int, double) { return left; }),
                outline);
    }
    return image;
}

// ---- plain text ---------------------------------------------------------------------------

namespace {

// A paragraph broken within width by Qt's own rules: at word boundaries, and within a
// word (or a run of CJK characters) that is wider than the width.
QStringList WrapParagraph(const QString& paragraph, const QFont& font, double width)
{
    if (paragraph.isEmpty()) return {paragraph};
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList parts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        QString part = paragraph.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace()) part.chop(1);   // a break's spaces take no room
        parts << part;
    }
    layout.endLayout();
    return parts;
}

// The characters of a paragraph, each kept whole (surrogate pairs stay together).
QStringList Characters(const QString& paragraph)
{
    QStringList characters;
    for (int i = 0; i < paragraph.size(); ++i) {
        int length = paragraph[i].isHighSurrogate() && i + 1 < paragraph.size() ? 2 : 1;
        characters << paragraph.mid(i, length);
        i += length - 1;
    }
    return characters;
}

struct stArea {
    bool custom = false;
    int width = 0, height = 0;   // custom: the extent; else filled from the text's box
    // What of the area can be seen, widened by the outline: glyphs wholly outside it
    // are never built (each costs its outline's stroke). Without a custom area all is.
    QRectF Seen(int outline) const
    {
        return custom ? QRectF(-outline, -outline, width + 2.0 * outline, height + 2.0 * outline)
                      : QRectF(-1e9, -1e9, 2e9, 2e9);
    }
};

stArea AreaOf(const stTextInfo& info)
{
    stArea area;
    area.custom = info.bCustomExtent;
    if (area.custom) {
        area.width = std::clamp(info.nExtentWidth, 34, kLargestSide);
        area.height = std::clamp(info.nExtentHeight, 34, kLargestSide);
    }
    return area;
}

// Where a block of blockWidth starts in the area: left, centre or right.
double AlignedLeft(int align, double areaWidth, double blockWidth)
{
    return align == 1 ? (areaWidth - blockWidth) / 2 : align == 2 ? areaWidth - blockWidth : 0;
}

// The part of a line starting at left that lies within [from, to): the whole line
// when it fits, else the characters Qt places there, and where that part starts.
QString SeenPart(const QString& line, const QFont& font, double left, double advance, double from, double to,
                 double* partLeft)
{
    *partLeft = left;
    if (left >= from && left + advance <= to) return line;
    if (left + advance < from || left >= to) return QString();
    QTextLayout layout(line, font);
    layout.beginLayout();
    QTextLine one = layout.createLine();
    one.setLineWidth(advance + 1);
    layout.endLayout();
    // A character more on either side (whole, a surrogate pair stays one): its outline may reach in.
    int start = layout.previousCursorPosition(one.xToCursor(from - left, QTextLine::CursorOnCharacter));
    int end = layout.nextCursorPosition(one.xToCursor(to - left, QTextLine::CursorOnCharacter));
    if (end <= start) return QString();
    *partLeft = left + one.cursorToX(start);
    return line.mid(start, end - start);
}

// Horizontal lines: each line aligned on its own within the area (so lines of one
// text line up with each other even without a custom area).
QPainterPath HorizontalPath(const stStoredTextInfo& text, const QFont& font, int outline, stArea& area)
{
    const stTextInfo& info = text.info;
    QStringList lines;
    for (const QString& paragraph : TextLines(text.text))
        lines << (area.custom && info.bWrap ? WrapParagraph(paragraph, font, area.width - 2.0 * outline)
                                            : QStringList{paragraph});
    stTextLayout layout = MeasureLines(font, lines);
    double blockHeight = layout.lineHeight * lines.size() + 2 * outline;
    if (!area.custom) {
        area.width = (int)std::ceil(layout.width) + 2 * outline;
        area.height = (int)std::ceil(blockHeight);
    }
    double top = (area.custom && info.bVAlignMode ? (area.height - blockHeight) / 2 : 0) + outline;
    QRectF seen = area.Seen(outline);
    QPainterPath path;
    for (int i = 0; i < layout.lines.size(); ++i) {
        double lineTop = top + i * layout.lineHeight;
        if (lineTop + layout.lineHeight < seen.top() || lineTop > seen.bottom()) continue;
        double advance = layout.advances[(size_t)i];
        double left = AlignedLeft(info.nAlign, area.width - 2.0 * outline, advance) + outline, partLeft = left;
        double baseline = lineTop + layout.ascent;
        QString part = SeenPart(layout.lines[i], font, left, advance, seen.left(), seen.right(), &partLeft);
        if (!part.isEmpty()) path.addText(partLeft, baseline, font, part);
        if (info.bUnderline && !layout.lines[i].isEmpty()) {
            QRectF line = QRectF(left, baseline + layout.underlinePos, advance, layout.lineWidth).intersected(seen);
            if (!line.isEmpty()) path.addRect(line);
        }
    }
    return path;
}

// Vertical text: every character upright, lines become columns read from the right,
// each broken at the area's height when the record wraps. The block of columns is
// aligned left, centre or right in the area like horizontal text; the underline
// runs down the left of each column (the side below the glyphs when turned).
QPainterPath VerticalPath(const stStoredTextInfo& text, const QFont& font, int outline, stArea& area)
{
    const stTextInfo& info = text.info;
    QFontMetricsF metrics(font);
    double step = std::max(1.0, (double)font.pixelSize()), pitch = metrics.lineSpacing();
    int perColumn = area.custom && info.bWrap ? std::max(1, (int)((area.height - 2 * outline) / step)) : INT32_MAX;
    std::vector<QStringList> columns;
    for (const QString& paragraph : TextLines(text.text)) {
        QStringList characters = Characters(paragraph);
        if (characters.isEmpty()) columns.push_back({});
        for (int i = 0; i < characters.size(); i += perColumn) columns.push_back(characters.mid(i, perColumn));
    }
    size_t longest = 0;
    for (const QStringList& column : columns) longest = std::max(longest, (size_t)column.size());
    double blockWidth = pitch * (double)columns.size() + 2 * outline;
    double blockHeight = step * (double)longest + 2 * outline;
    if (!area.custom) {
        area.width = (int)std::ceil(blockWidth);
        area.height = (int)std::ceil(blockHeight);
    }
    double left = AlignedLeft(info.nAlign, area.width, blockWidth) + outline;
    double top = (area.custom && info.bVAlignMode ? (area.height - blockHeight) / 2 : 0) + outline;
    double glyphTop = (step - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    QRectF seen = area.Seen(outline);
    QPainterPath path;
    for (size_t c = 0; c < columns.size(); ++c) {
        double columnLeft = left + pitch * (double)(columns.size() - 1 - c);
        if (columnLeft + pitch < seen.left() || columnLeft > seen.right()) continue;
        for (int i = 0; i < columns[c].size(); ++i) {
            double cellTop = top + step * i;
            if (cellTop + step < seen.top() || cellTop > seen.bottom()) continue;
            const QString& character = columns[c][i];
            double x = columnLeft + (pitch - metrics.horizontalAdvance(character)) / 2;
            path.addText(x, cellTop + glyphTop, font, character);
        }
        if (info.bUnderline && !columns[c].isEmpty()) {
            QRectF line = QRectF(columnLeft + (pitch - step) / 2 - 2 * metrics.lineWidth(), top,
                                 std::max(1.0, metrics.lineWidth()), step * columns[c].size())
                              .intersected(seen);
            if (!line.isEmpty()) path.addRect(line);
        }
    }
    return path;
}

} // namespace

// A custom area is the source's size: its background is drawn by the graphics
// thread over all of it, and only the part of the text within it is painted (text
// beyond it is clipped). Without an area the text's own box is the source, drawn
// smaller and whole when it is longer than a texture may be. Without the host's Qt
// application (no fonts) only a custom area's background is drawn.
stPaintedPicture PaintPlainText(const stStoredTextInfo& text)
{
    const stTextInfo& info = text.info;
    stArea area = AreaOf(info);
    int outline = OutlineOf(info);
    bool canDrawText = QGuiApplication::instance() != nullptr;
    bool hasText = canDrawText && !QString::fromStdWString(text.text).remove(QLatin1Char('\n')).isEmpty();
    stPaintedPicture picture;
    if (!hasText && !area.custom) return picture;
    if (info.nBackOpacity > 0) picture.background = WithOpacity(info.dwBackColor, info.nBackOpacity);
    QPainterPath path;
    if (hasText) {
        QFont font = RecordFont(text);
        path = info.bVertical ? VerticalPath(text, font, outline, area) : HorizontalPath(text, font, outline, area);
    }
    double scale = area.custom ? 1.0 : FitScale(area.width, area.height);
    picture.size = QSize(std::max(1, (int)(area.width * scale)), std::max(1, (int)(area.height * scale)));
    if (path.isEmpty()) return picture;
    // The ink: the glyphs' box with their outline and a pixel for smoothing, within the source.
    QRectF inked = path.boundingRect().adjusted(-outline - 1, -outline - 1, outline + 1, outline + 1);
    QRect ink = QRectF(inked.topLeft() * scale, inked.bottomRight() * scale)
                    .toAlignedRect()
                    .intersected(QRect(QPoint(0, 0), picture.size));
    if (ink.isEmpty()) return picture;
    picture.ink = QImage(ink.size(), QImage::Format_RGBA8888_Premultiplied);
    picture.ink.fill(Qt::transparent);
    picture.at = ink.topLeft();
    QPainter painter(&picture.ink);
    painter.translate(-ink.topLeft());
    painter.scale(scale, scale);
    InkPath(painter, info, path, outline);
    return picture;
}
