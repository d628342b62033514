// Draws the barrage tool's pictures (window art, badges, the 91 animated
// emoticons, the built-in gift) into a folder and writes the resource list that
// rcc compiles into the program:
//
//   MakeBarrageArt <output folder>
//
// Every animated picture is read back after writing, so a broken encoder fails
// the build instead of showing empty emoticons.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The badge words are Chinese, so the family needs those glyphs. Qt substitutes another font where
// this one is not installed, so the look of the text depends on the machine running the tool.
const char* const kCjkFamily = "Noto Sans CJK SC";

// ---------------------------------------------------------------- GIF writer

// Palette: index 0 is transparent, 1..216 a 6x6x6 colour cube, then 39 greys.
const int kTransparentIndex = 0;
// The three ranges fill one byte exactly: 1 + 216 = 217 is where the greys start, and 217 + 39 =
// 256 is the table size. Changing one constant means changing the others.
const int kCubeBase = 1;
const int kGreyBase = 217;
const int kGreyCount = 39;

// Turns an index back into its colour. WriteGif builds the file's colour table from it and
// CheckGif its expected pixels, so both follow a change made here.
void PaletteColour(int index, int& r, int& g, int& b)
{
    if (index >= kCubeBase && index < kGreyBase) {
        int i = index - kCubeBase;
        // The cube index is 36 * red + 6 * green + blue, each a step from 0 to 5, and 5 * 51 =
        // 255. Index 44 gives i = 43: red 1, green 7 % 6 = 1, blue 1, so the colour is (51, 51,
        // 51).
        r = (i / 36) * 51;
        g = ((i / 6) % 6) * 51;
        b = (i % 6) * 51;
    } else if (index >= kGreyBase) {
        // Spreads the greys from black at 217 to white at 255; index 236 gives 19 * 255 / 38 =
        // 127.
        r = g = b = (index - kGreyBase) * 255 / (kGreyCount - 1);
    } else {
        // The transparent entry still needs a colour in the table; decoders that honour the
        // transparent index do not show it.
        r = g = b = 0;
    }
}

// Nearest of the cube and the grey ramp; pixels are composed over black first,
// since the views that show them are black.
int PaletteIndex(QRgb pixel)
{
    int a = qAlpha(pixel);
    // Only an alpha of exactly 0 becomes transparent. GIF has no partial alpha, so a faint edge
    // pixel turns into an opaque dark colour instead.
    if (a == 0)
        return kTransparentIndex;
    // Scaling by alpha is what composing over black amounts to: red 200 at alpha 128 becomes 200 *
    // 128 / 255 = 100.
    int r = qRed(pixel) * a / 255, g = qGreen(pixel) * a / 255, b = qBlue(pixel) * a / 255;
    // Adding 25 before dividing rounds to the nearest step of 51: 25 gives step 0, 26 gives step
    // 1, and 255 gives 280 / 51 = 5, so the step stays inside the cube.
    int cr = (r + 25) / 51, cg = (g + 25) / 51, cb = (b + 25) / 51;
    int cube = kCubeBase + cr * 36 + cg * 6 + cb;
    int dr = r - cr * 51, dg = g - cg * 51, db = b - cb * 51;
    int cubeError = dr * dr + dg * dg + db * db;
    int grey = (r + g + b) / 3;
    // The grey candidate is rounded the same way. For (128, 128, 128) the cube offers 153 with an
    // error of 3 * 25 * 25 = 1875, while grey step 19 has value 127 and an error of 3, so the
    // result is 217 + 19 = 236.
    int gi = (grey * (kGreyCount - 1) + 127) / 255;
    int gv = gi * 255 / (kGreyCount - 1);
    int greyError = (r - gv) * (r - gv) + (g - gv) * (g - gv) + (b - gv) * (b - gv);
    // A tie goes to the cube, so pure black is index 1 and pure white 216, not the ends of the
    // grey ramp.
    return greyError < cubeError ? kGreyBase + gi : cube;
}

// Packs codes of varying width into bytes, lowest bits first, which is the order GIF requires.
class CBitWriter {
public:
    void Put(int code, int size)
    {
        // Fewer than 8 bits are left over between calls, so with codes of at most 12 bits the
        // accumulator holds no more than 19 of its 32. The code must fit in size bits, or it would
        // spill into the next one.
        m_acc |= (uint32_t)code << m_bits;
        m_bits += size;
        // Writing 256 in 9 bits emits the byte 0x00 and keeps a single 1 bit; a following 5 in 9
        // bits makes the accumulator 0x0B, which is the next byte out.
        while (m_bits >= 8) {
            m_bytes.push_back((char)(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    // Pads the last partial byte with zero bits. The collected bytes are not cleared, so one
    // writer serves one stream.
    QByteArray Finish()
    {
        if (m_bits > 0)
            m_bytes.push_back((char)(m_acc & 0xFF));
        m_acc = 0;
        m_bits = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    uint32_t m_acc = 0;
    int m_bits = 0;
};

// LZW with 8-bit roots, as GIF decoders expect: the code size grows when the
// next free code no longer fits, and the table restarts with a clear code at 4095.
QByteArray LzwEncode(const std::vector<uint8_t>& pixels)
{
    // These two codes follow directly after the 256 pixel values, so the first string added to the
    // table gets 258. The pixels 5, 5, 5, 5 come out as 256, 5, 258, 5, 257.
    const int clearCode = 256, endCode = 257;
    CBitWriter out;
    int codeSize = 9;
    int maxCode = endCode;
    std::map<int, int> table;
    out.Put(clearCode, codeSize);
    // The prefix is the code of the longest known string ending at the current pixel. Empty input
    // is encoded as a single pixel of index 0.
    int prefix = pixels.empty() ? 0 : pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        // A string is identified by the code of its beginning and one more pixel. The pixel takes
        // the low 8 bits, so two different pairs cannot share a key.
        int key = (prefix << 8) | pixels[i];
        auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        // The longer string is unknown, so the known part is sent first and the longer one is then
        // entered under the next free code. The code goes out in the width that was valid before
        // the new entry.
        out.Put(prefix, codeSize);
        table[key] = ++maxCode;
        // On adding 512 the width goes from 9 to 10 bits, starting with the next code. A decoder
        // adds its entries one code later, so it has just filled 511 and widens at the same point;
        // growing earlier or later would garble the rest.
        if (maxCode >= (1 << codeSize))
            ++codeSize;
        // The clear code must still go out in the old width of 12 bits, since the decoder returns
        // to 9 only after reading it. Resetting codeSize first would break the stream.
        if (maxCode == 4095) {
            out.Put(clearCode, codeSize);
            table.clear();
            codeSize = 9;
            maxCode = endCode;
        }
        // The pixel that did not fit the known string begins the next one.
        prefix = pixels[i];
    }
    // The last string is still pending when the loop ends, whether or not a table restart came
    // just before.
    out.Put(prefix, codeSize);
    out.Put(endCode, codeSize);
    return out.Finish();
}

// GIF stores its 16-bit numbers low byte first: 300, or 0x012C, is written as 2C 01. Bits above
// the sixteenth are dropped.
void PutShort(QByteArray& out, int value)
{
    out.append((char)(value & 0xFF));
    out.append((char)((value >> 8) & 0xFF));
}

// An endlessly looping GIF of equally sized frames.
bool WriteGif(const QString& path, const std::vector<QImage>& frames, int delayCs)
{
    // Must come before frames[0] is read for the size.
    if (frames.empty())
        return false;
    // The first frame sets the size for all of them; every later frame is read over this same
    // width and height.
    int w = frames[0].width(), h = frames[0].height();
    QByteArray out("GIF89a");
    PutShort(out, w);
    PutShort(out, h);
    // The low three bits, 7, announce 2 to the power of 7 + 1 = 256 entries, so the loop below has
    // to write exactly 256 triples.
    out.append((char)0xF7);   // global table of 256 colours
    out.append((char)0);
    out.append((char)0);
    for (int i = 0; i < 256; ++i) {
        int r, g, b;
        PaletteColour(i, r, g, b);
        out.append((char)r);
        out.append((char)g);
        out.append((char)b);
    }
    // The application block that players take as the sign to loop: 3 bytes of header, the 11-byte
    // name and 2 bytes that open its data make 16. The count of 0 that follows means repeat
    // without end.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    PutShort(out, 0);
    out.append((char)0);
    for (const QImage& source : frames) {
        // CheckGif makes the same conversion before it picks indices, so both see identical pixel
        // values.
        QImage frame = source.convertToFormat(QImage::Format_ARGB32);
        out.append("\x21\xF9\x04", 3);
        // Disposal value 2 shifted left by 2, plus 1 for transparency, gives 9. Without clearing
        // between frames, the transparent pixels of a frame would show the one before it, and a
        // bobbing face would leave a trail.
        out.append((char)0x09);   // restore to background, transparent index present
        PutShort(out, delayCs);
        out.append((char)kTransparentIndex);
        out.append((char)0);
        // Starts the image descriptor: offset 0, 0 and the full size. The flag byte of 0 after it
        // means no colour table of the frame's own and no interlacing, so rows are stored from top
        // to bottom.
        out.append((char)0x2C);
        PutShort(out, 0);
        PutShort(out, 0);
        PutShort(out, w);
        PutShort(out, h);
        out.append((char)0);
        std::vector<uint8_t> indices;
        indices.reserve((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indices.push_back((uint8_t)PaletteIndex(frame.pixel(x, y)));
        // The root size in bits. It tells the decoder that clear is 256, end is 257 and codes
        // start at 9 bits, so it has to agree with LzwEncode.
        out.append((char)8);
        QByteArray data = LzwEncode(indices);
        // Compressed data travels in blocks with a one-byte length, hence at most 255 bytes each:
        // 600 bytes become blocks of 255, 255 and 90. The zero length after the loop ends the
        // frame's data.
        for (int pos = 0; pos < data.size(); pos += 255) {
            int n = qMin(255, data.size() - pos);
            out.append((char)n);
            out.append(data.mid(pos, n));
        }
        out.append((char)0);
    }
    out.append((char)0x3B);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as failure. The file closes when this function returns, so CheckGif can
    // open the finished file.
    return file.write(out) == out.size();
}

// Reads the GIF back and compares every frame with what was meant.
bool CheckGif(const QString& path, const std::vector<QImage>& frames)
{
    // Compares pixels only, not delays or the loop setting. The expected colours come from the
    // same palette functions the writer uses, so this tests the encoding and not the choice of
    // colours.
    QImageReader reader(path, "gif");
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each read() moves on to the next frame and returns a null image when there is none, so a
        // file with too few frames fails here.
        QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (decoded.isNull() || decoded.size() != frames[i].size())
            return false;
        QImage meant = frames[i].convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < meant.height(); ++y) {
            for (int x = 0; x < meant.width(); ++x) {
                // The file can hold only palette colours, so the decoded pixel is compared with
                // the rounded colour, not with the one that was drawn.
                int index = PaletteIndex(meant.pixel(x, y));
                QRgb got = decoded.pixel(x, y);
                if (index == kTransparentIndex) {
                    if (qAlpha(got) != 0)
                        return false;
                    continue;
                }
                int r, g, b;
                PaletteColour(index, r, g, b);
                if (qAlpha(got) != 255 || qRed(got) != r || qGreen(got) != g || qBlue(got) != b)
                    return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- drawing

QImage Canvas(int w, int h)
{
    // A new QImage has undefined contents, so the fill is needed for the untouched parts to be
    // transparent.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The size is in pixels, not points, so the text keeps its proportion to the picture whatever the
// screen resolution.
QFont CjkFont(int pixelSize, bool bold = true)
{
    QFont font(kCjkFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Leaves its font and pen set on the painter, so a caller that draws outlines afterwards has to
// set its own pen again.
void Label(QPainter& p, const QRectF& rect, const QString& text, const QColor& colour, int pixelSize)
{
    p.setFont(CjkFont(pixelSize));
    p.setPen(colour);
    p.drawText(rect, Qt::AlignCenter, text);
}

// A rounded plate with a vertical gradient and a centred word: most badges.
QImage Plate(int w, int h, const QColor& top, const QColor& bottom, const QString& text,
             const QColor& textColour, int pixelSize)
{
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(bottom.darker(140), 1));
    // A 1-pixel pen is centred on the edge it draws. The half-pixel inset makes the outline cover
    // whole pixels and stay inside the picture: at width 28 the right edge lies at 27.5 and the
    // line fills 27 to 28.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 4.0, h / 4.0);
    Label(p, QRectF(0, 0, w, h), text, textColour, pixelSize);
    return image;
}

// Any kind other than 0 and 1 draws the globe.
QImage ClientBadge(int kind)
{
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (kind == 0) {   // android: a green head with antennas and eyes
        p.setBrush(QColor(120, 200, 60));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so 0 to
        // 180 * 16 is the upper half of the circle.
        p.drawChord(QRectF(2, 3, 12, 12), 0, 180 * 16);
        p.drawRect(QRectF(2, 9.5, 12, 5));
        // The body was filled without a pen; the antennas are plain lines and would not appear
        // without one. The pen is switched off again for the eyes.
        p.setPen(QPen(QColor(120, 200, 60), 1.2));
        p.drawLine(QPointF(5, 4), QPointF(3.5, 1.5));
        p.drawLine(QPointF(11, 4), QPointF(12.5, 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(5.8, 7), 1, 1);
        p.drawEllipse(QPointF(10.2, 7), 1, 1);
    } else if (kind == 1) {   // phone: a slab with screen and button
        p.setBrush(QColor(200, 200, 210));
        p.drawRoundedRect(QRectF(4, 1, 8, 14), 2, 2);
        p.setBrush(QColor(40, 60, 90));
        p.drawRect(QRectF(5, 3, 6, 9));
        p.setBrush(QColor(90, 90, 100));
        p.drawEllipse(QPointF(8, 13.5), 0.9, 0.9);
    } else {   // browser client: a blue globe
        p.setBrush(QColor(40, 140, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(220, 240, 255), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
        p.drawLine(QPointF(3, 11.5), QPointF(13, 11.5));
    }
    return image;
}

// Wealth levels: nine steps in each of three metals, the number on a shield.
QImage RichBadge(int level)
{
    static const QColor tiers[3][2] = {
        {QColor(230, 160, 110), QColor(150, 80, 40)},
        {QColor(150, 210, 250), QColor(40, 100, 190)},
        {QColor(250, 220, 90), QColor(190, 110, 20)},
    };
    // Subtracting 1 puts levels 1 to 9 in tier 0, 10 to 18 in tier 1 and 19 to 27 in tier 2. The
    // bound keeps the table index valid for levels outside that range, so 28 uses tier 2.
    int tier = qBound(0, (level - 1) / 9, 2);
    QImage image = Canvas(30, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient fill(0, 0, 0, 16);
    fill.setColorAt(0, tiers[tier][0]);
    fill.setColorAt(1, tiers[tier][1]);
    p.setBrush(fill);
    p.setPen(QPen(tiers[tier][1].darker(150), 1));
    QPainterPath shield;
    shield.moveTo(1, 2);
    shield.lineTo(14, 2);
    shield.lineTo(14, 9);
    shield.quadTo(14, 14, 7.5, 15);
    shield.quadTo(1, 14, 1, 9);
    shield.closeSubpath();
    p.drawPath(shield);
    // The number plate starts at 10.5 and overlaps the shield, which reaches to 14. Both words are
    // drawn after it so that it does not cover them.
    p.drawRoundedRect(QRectF(10.5, 3.5, 19, 10), 3, 3);
    Label(p, QRectF(1, 1, 13, 13), QString::fromUtf8("富"), Qt::white, 9);
    Label(p, QRectF(12, 3, 17, 11), QString::number(level), Qt::white, 9);
    return image;
}

// One face of the emoticon set. Its colour, eyes and mouth follow from the
// number; the frame number makes it bob, blink and talk.
QImage Face(int number, int frame, int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in units of a 24 by 24 picture. At size 48 the scale is 2, which
    // doubles pen widths and the bobbing too.
    double s = size / 24.0;
    p.scale(s, s);
    // Frames 1 and 2 lift the face by one unit. Every part adds bob to its y position, so a new
    // feature must do the same or it will slip against the face.
    double bob = (frame == 1 || frame == 2) ? -1.0 : 0.0;
    // 37 shares no factor with 360, so the emoticon numbers all get different hues. Number 10 has
    // hue 370 % 360 = 10 and saturation 150 + 30 = 180.
    QColor skin = QColor::fromHsv((number * 37) % 360, 150 + (number % 3) * 30, 255);
    QRadialGradient fill(QPointF(9, 8 + bob), 14);
    fill.setColorAt(0, skin.lighter(130));
    fill.setColorAt(1, skin.darker(115));
    p.setBrush(fill);
    p.setPen(QPen(skin.darker(170), 1));
    p.drawEllipse(QRectF(2, 2 + bob, 20, 20));

    // With mouth = number % 6 this gives 30 pairs of eyes and mouth that repeat every 30 numbers.
    // Faces 5 and 35 share both and differ in hue, 185 against 215.
    int eyes = (number / 6) % 5;
    bool blink = frame == 3;
    p.setPen(QPen(QColor(40, 30, 30), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(40, 30, 30));
    for (int side = 0; side < 2; ++side) {
        double x = side == 0 ? 8.5 : 15.5;
        double y = 9.5 + bob;
        // A blink replaces whatever eyes the face has with the closed line, so faces whose eyes
        // are already lines look the same in frame 3.
        if (blink || eyes == 1) {
            p.drawLine(QPointF(x - 1.8, y), QPointF(x + 1.8, y));
        } else if (eyes == 2) {   // happy arcs
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(x - 2, y - 1, 4, 3), 0, 180 * 16);
            p.setBrush(QColor(40, 30, 30));
        } else if (eyes == 3) {   // wide eyes
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(x, y), 2.2, 2.4);
            p.setBrush(QColor(40, 30, 30));
            p.drawEllipse(QPointF(x, y + 0.4), 1, 1);
        } else if (eyes == 4) {   // crosses
            p.drawLine(QPointF(x - 1.5, y - 1.5), QPointF(x + 1.5, y + 1.5));
            p.drawLine(QPointF(x - 1.5, y + 1.5), QPointF(x + 1.5, y - 1.5));
        } else {
            p.drawEllipse(QPointF(x, y), 1.3, 1.5);
        }
    }

    int mouth = number % 6;
    // The mouth opens in the same frames that lift the face, which makes it seem to talk as it
    // bobs.
    bool open = frame == 1 || frame == 2;
    p.setPen(QPen(QColor(120, 30, 30), 1.4, Qt::SolidLine, Qt::RoundCap));
    double my = 15.5 + bob;
    switch (mouth) {
    case 0:   // laugh
        p.setBrush(QColor(160, 30, 40));
        // The half circle starts at 180 degrees, which selects the lower half. Its flat upper edge
        // stays at my in both states, and opening only moves the bottom from 3 to 4 units below
        // it.
        p.drawChord(QRectF(7, my - (open ? 4 : 3), 10, open ? 8 : 6), 180 * 16, 180 * 16);
        break;
    case 1:   // smile
        p.setBrush(Qt::NoBrush);
        // From 200 to 340 degrees runs the bottom of the ellipse, so the corners turn up. The
        // frown takes 20 to 160 degrees, the top, and its corners turn down.
        p.drawArc(QRectF(7.5, my - 4, 9, 6), 200 * 16, 140 * 16);
        break;
    case 2:   // surprise
        p.setBrush(QColor(160, 30, 40));
        p.drawEllipse(QPointF(12, my), 1.6, open ? 2.6 : 1.8);
        break;
    case 3:   // frown
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, my - 0.5, 8, 5), 20 * 16, 140 * 16);
        break;
    case 4:   // flat
        p.drawLine(QPointF(9, my), QPointF(open ? 16 : 15, my));
        break;
    default:   // tongue
        p.setBrush(QColor(240, 110, 130));
        p.drawEllipse(QRectF(10, my - 1, 4, open ? 4.5 : 3.5));
        break;
    }
    if (number % 4 == 1) {   // blush
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 90, 110, 150));
        p.drawEllipse(QPointF(5.5, 13.5 + bob), 1.8, 1.1);
        p.drawEllipse(QPointF(18.5, 13.5 + bob), 1.8, 1.1);
    }
    return image;
}

// The large emoticons (82 to 90): a face on a coloured card with a heart that beats.
QImage BigFace(int number, int frame)
{
    QImage image = Canvas(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor card = QColor::fromHsv((number * 53) % 360, 90, 250);
    p.setBrush(card);
    p.setPen(QPen(card.darker(150), 1.5));
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 8, 8);
    // The face is rendered at 48 pixels and then reduced to 34, leaving a margin of the card
    // around it.
    p.drawImage(QRectF(6, 8, 34, 34), Face(number, frame, 48));
    double beat = (frame % 2) ? 1.25 : 1.0;
    // Moving the origin before scaling makes the heart grow around its own position. In the other
    // order, the larger beat of frames 1 and 3 would also shift it across the card.
    p.translate(39, 10);
    p.scale(beat, beat);
    QPainterPath heart;
    heart.moveTo(0, 4);
    heart.cubicTo(-6, -1, -3, -6, 0, -2.5);
    heart.cubicTo(3, -6, 6, -1, 0, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 40, 70));
    p.drawPath(heart);
    return image;
}

// The cross has the same place in every variant, so switching between the button pictures changes
// colours without moving it.
QImage CloseButton(const QColor& back, const QColor& cross)
{
    QImage image = Canvas(35, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), back);
    p.setPen(QPen(cross, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 10), QPointF(22, 19));
    p.drawLine(QPointF(22, 10), QPointF(13, 19));
    return image;
}

QImage Logo(int w, int h)
{
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient fill(0, 0, w, h);
    fill.setColorAt(0, QColor(0, 210, 230));
    fill.setColorAt(1, QColor(60, 90, 220));
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 4.0, h / 4.0);
    // The wide 40 by 16 logo passes the test, 40 > 32, and gets the two letters; the square 32 by
    // 32 one has room for a single character.
    Label(p, QRectF(0, 0, w, h), w > h * 2 ? QStringLiteral("TV") : QString::fromUtf8("澜"), Qt::white,
          (int)(h * 0.7));
    return image;
}

QImage LoginBackground()
{
    // Has no alpha channel, since the picture is saved as JPEG, which cannot store one. The
    // gradient covers every pixel, so no separate clearing is needed.
    QImage image(290, 300, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(18, 24, 48));
    sky.setColorAt(0.6, QColor(30, 54, 96));
    sky.setColorAt(1, QColor(12, 16, 30));
    p.fillRect(image.rect(), sky);
    for (int i = 0; i < 14; ++i) {   // soft lights behind the form
        // Remainders scatter the lights without a random generator, so each run draws the same
        // picture. Light 3 lies at x = 20 + 291 % 260 = 51 and y = 40 + 159 % 110 = 89, with
        // radius 10 + 21 = 31.
        double x = 20 + (i * 97) % 260, y = 40 + (i * 53) % 110, r = 10 + (i * 7) % 26;
        QRadialGradient glow(QPointF(x, y), r);
        glow.setColorAt(0, QColor(120, 200, 255, 70));
        glow.setColorAt(1, QColor(120, 200, 255, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(x, y), r, r);
    }
    p.setFont(CjkFont(30));
    p.setPen(QColor(200, 235, 255, 200));
    p.drawText(QRectF(0, 60, 290, 60), Qt::AlignCenter, QString::fromUtf8("星澜TV"));
    p.setFont(CjkFont(13, false));
    p.setPen(QColor(170, 200, 230, 200));
    p.drawText(QRectF(0, 105, 290, 24), Qt::AlignCenter, QString::fromUtf8("弹幕助手"));
    return image;
}

QImage GiftCheer()
{
    QImage image = Canvas(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath flame;
    flame.moveTo(20, 3);
    flame.cubicTo(30, 14, 33, 22, 28, 30);
    flame.cubicTo(25, 35, 15, 35, 12, 30);
    flame.cubicTo(7, 22, 12, 16, 16, 12);
    flame.cubicTo(16, 17, 18, 19, 20, 20);
    // Ends at the starting point of the path, which closes the flame so that its outline has no
    // gap.
    flame.cubicTo(22, 14, 20, 8, 20, 3);
    QLinearGradient fire(0, 3, 0, 35);
    fire.setColorAt(0, QColor(255, 230, 80));
    fire.setColorAt(1, QColor(240, 70, 20));
    p.setBrush(fire);
    p.setPen(QPen(QColor(200, 60, 20), 1));
    p.drawPath(flame);
    // Drawn after the flame so that the handle covers its lower edge.
    p.setBrush(QColor(120, 80, 50));
    p.drawRoundedRect(QRectF(15, 32, 10, 7), 2, 2);
    return image;
}

// ---------------------------------------------------------------- output

class CArtWriter {
public:
    explicit CArtWriter(const QString& root) : m_root(root) {}

    bool Save(const QString& prefix, const QString& relative, const QImage& image, const char* format)
    {
        QString path = m_root + "/" + relative;
        // QImage and QFile do not create folders. The result is not looked at here, because a
        // missing folder makes the save below fail.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!image.save(path, format)) {
            std::fprintf(stderr, "MakeBarrageArt: cannot write %s\n", qPrintable(path));
            return false;
        }
        // Recorded only after a successful save, so the resource list names no picture that failed
        // to be written.
        m_files[prefix] << relative;
        return true;
    }

    bool SaveGif(const QString& prefix, const QString& relative, const std::vector<QImage>& frames, int delayCs)
    {
        QString path = m_root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The check runs only if writing succeeded, and either failure gives the same message. A
        // file that fails the check stays on disk but is not listed.
        if (!WriteGif(path, frames, delayCs) || !CheckGif(path, frames)) {
            std::fprintf(stderr, "MakeBarrageArt: animation %s does not read back\n", qPrintable(path));
            return false;
        }
        m_files[prefix] << relative;
        return true;
    }

    // Call this after the last save, since it writes what has been recorded so far. Names go in
    // unescaped and must hold no XML markup characters.
    bool WriteList(const QString& name)
    {
        // rcc resolves the file entries relative to the list's own folder, so the list has to lie
        // in the same root the pictures were saved under.
        QFile file(m_root + "/" + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream out(&file);
        out << "<RCC>\n";
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            out << "  <qresource prefix=\"" << it->first << "\">\n";
            for (const QString& f : it->second)
                out << "    <file>" << f << "</file>\n";
            out << "  </qresource>\n";
        }
        out << "</RCC>\n";
        return true;
    }

private:
    QString m_root;
    // Relative paths by resource prefix. The map sorts the prefixes and each list keeps the order
    // of saving, so the same run yields the same list.
    std::map<QString, QStringList> m_files;
};

bool MakeWindowArt(CArtWriter& art)
{
    bool ok = art.Save("/", "res/loginBK.jpg", LoginBackground(), "jpg");
    // The call stands before && ok on purpose: with ok first, one failure would skip all later
    // pictures, and their errors would go unreported.
    ok = art.Save("/", "res/logo.ico", Logo(32, 32), "ico") && ok;
    ok = art.Save("/", "res/logo.png", Logo(40, 16), "png") && ok;
    ok = art.Save("/", "res/normal.png", CloseButton(Qt::transparent, QColor(220, 220, 220)), "png") && ok;
    ok = art.Save("/", "res/hover.png", CloseButton(QColor(200, 40, 40, 200), Qt::white), "png") && ok;
    ok = art.Save("/", "res/pressed.png", CloseButton(QColor(140, 20, 20, 230), QColor(255, 200, 200)), "png") && ok;
    return ok;
}

bool MakeBadges(CArtWriter& art)
{
    // The prefix is put before this path, so the program finds a badge under
    // ":/prefiximg/res/prefiximg/", with the folder name appearing twice.
    const QString folder = "res/prefiximg/";
    bool ok = art.Save("/prefiximg", folder + "small_client_android.png", ClientBadge(0), "png");
    ok = art.Save("/prefiximg", folder + "small_client_iphone.png", ClientBadge(1), "png") && ok;
    ok = art.Save("/prefiximg", folder + "small_client_kavrobrowser.png", ClientBadge(2), "png") && ok;
    ok = art.Save("/prefiximg", folder + "manager.png",
                  Plate(28, 16, QColor(255, 170, 60), QColor(220, 110, 20), QString::fromUtf8("房管"), Qt::white, 10), "png") && ok;
    ok = art.Save("/prefiximg", folder + "smanager.png",
                  Plate(28, 16, QColor(250, 90, 90), QColor(190, 30, 40), QString::fromUtf8("超管"), Qt::white, 10), "png") && ok;
    ok = art.Save("/prefiximg", folder + "ssuper.png",
                  Plate(28, 16, QColor(190, 110, 250), QColor(110, 40, 190), QString::fromUtf8("巡管"), Qt::white, 10), "png") && ok;
    for (int level = 1; level <= 27; ++level)
        ok = art.Save("/prefiximg", folder + QString("rich%1.png").arg(level), RichBadge(level), "png") && ok;
    ok = art.Save("/prefiximg", folder + "tuhao_tong.png",
                  Plate(50, 20, QColor(230, 170, 120), QColor(150, 90, 50), QString::fromUtf8("铜土豪"), Qt::white, 12), "png") && ok;
    ok = art.Save("/prefiximg", folder + "tuhao_silver.png",
                  Plate(50, 20, QColor(240, 240, 250), QColor(150, 160, 180), QString::fromUtf8("银土豪"), QColor(50, 60, 80), 12), "png") && ok;
    ok = art.Save("/prefiximg", folder + "tuhao_gold.png",
                  Plate(50, 20, QColor(255, 230, 110), QColor(210, 140, 20), QString::fromUtf8("金土豪"), QColor(110, 50, 0), 12), "png") && ok;
    ok = art.Save("/prefiximg", folder + "newrich.png",
                  Plate(50, 20, QColor(120, 240, 200), QColor(20, 160, 130), QString::fromUtf8("新贵"), Qt::white, 12), "png") && ok;
    ok = art.Save("/prefiximg", folder + "host18.png",
                  Plate(30, 16, QColor(255, 120, 180), QColor(200, 40, 120), QString::fromUtf8("主播"), Qt::white, 10), "png") && ok;
    ok = art.Save("/prefiximg", folder + "guest1.png",
                  Plate(30, 16, QColor(160, 200, 230), QColor(80, 120, 170), QString::fromUtf8("游客"), Qt::white, 10), "png") && ok;
    ok = art.Save("/prefiximg", folder + "logo.png", Logo(40, 16), "png") && ok;
    return ok;
}

bool MakeEmoticons(CArtWriter& art)
{
    bool ok = true;
    for (int number = 0; number <= 90; ++number) {
        std::vector<QImage> frames;
        // Four frames of 18 hundredths of a second make a loop of 0.72 s: at rest, two raised with
        // open mouth, then the blink. Face and BigFace depend on this numbering.
        for (int frame = 0; frame < 4; ++frame)
            frames.push_back(number >= 82 ? BigFace(number, frame) : Face(number, frame, 24));
        ok = art.SaveGif("/expression", QString("res/expression/%1.gif").arg(number), frames, 18) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeBarrageArt <output folder>\n");
        return 2;
    }
    // Has to be set before QGuiApplication is constructed, which picks its platform then. It lets
    // the tool run on a build machine without a display, and a value that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CArtWriter art(QString::fromLocal8Bit(argv[1]));
    bool ok = MakeWindowArt(art);
    ok = MakeBadges(art) && ok;
    ok = MakeEmoticons(art) && ok;
    ok = art.Save("/gift", "res/gift/0.png", GiftCheer(), "png") && ok;
    // After any failure the list is not written and the exit code is 1, which stops a build that
    // checks it. Wrong usage returns 2.
    if (!ok || !art.WriteList("barrage.qrc"))
        return 1;
    return 0;
}
