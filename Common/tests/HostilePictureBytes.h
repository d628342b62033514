// Picture files whose headers a careless reading takes otherwise than their
// decoders do, made in the tests: a JPEG hiding a frame or scans behind a stuffed
// FF 00, a TIFF naming its size or its tiles twice, a PNG of huge compressed texts,
// a GIF whose image descriptor ends at the edge of a read window, and a JPEG whose
// scan is megabytes of FF 00 pairs. Link Qt5::Gui and ZLIB::ZLIB.
#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile_bytes {

inline void PutBe16(QByteArray& out, unsigned v)
{
    out += (char)((v >> 8) & 0xFF);
    out += (char)(v & 0xFF);
}
inline void PutBe32(QByteArray& out, uint32_t v)
{
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFF);
}
inline void PutLe16(QByteArray& out, unsigned v)
{
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
inline void PutLe32(QByteArray& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// A JPEG of side x side in one grey, as Qt writes it (progressive when asked).
inline QByteArray GreyJpeg(int side, bool progressive, int grey = 128)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(QColor(grey, grey, grey));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return jpeg;
}

// Where each marker segment of a JPEG starts (the scans' coded data walked over),
// and where its EOI is (-1 when none).
struct stJpegSegments {
    std::vector<int> starts;
    int eoi = -1;
};
inline stJpegSegments JpegSegmentsOf(const QByteArray& jpeg)
{
    stJpegSegments found;
    auto u8 = [&](int at) { return (uint8_t)jpeg[at]; };
    int at = 2;
    while (at + 2 <= jpeg.size() && u8(at) == 0xFF) {
        uint8_t marker = u8(at + 1);
        if (marker == 0xD9) {
            found.eoi = at;
            break;
        }
        if (at + 4 > jpeg.size()) break;
        found.starts.push_back(at);
        int next = at + 2 + ((u8(at + 2) << 8) | u8(at + 3));
        if (marker == 0xDA)
            for (; next + 1 < jpeg.size(); ++next)
                if (u8(next) == 0xFF && u8(next + 1) != 0 && !(u8(next + 1) >= 0xD0 && u8(next + 1) <= 0xD7)) break;
        at = next;
    }
    return found;
}

// A 16 x 16 JPEG whose first frame header, declaring width x height, sits behind
// a stuffed FF 00: libjpeg drops the FF 00 and reads that frame; a reading that
// takes FF 00 for a segment skips it (by the two bytes after it) onto the 16 x 16
// frame header, which a comment segment hides from libjpeg.
inline QByteArray JpegHidingAFrame(int width, int height)
{
    QByteArray plain = GreyJpeg(16, false);
    int sof = plain.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0) return QByteArray();
    int sofLength = 2 + (((uint8_t)plain[sof + 2] << 8) | (uint8_t)plain[sof + 3]);
    QByteArray frame = plain.mid(sof, sofLength), hidden = frame;
    hidden[5] = (char)(height >> 8);
    hidden[6] = (char)(height & 0xFF);
    hidden[7] = (char)(width >> 8);
    hidden[8] = (char)(width & 0xFF);
    QByteArray out = plain.left(2);
    out += QByteArray("\xFF\x00", 2);
    PutBe16(out, (unsigned)hidden.size() + 6);   // onto the frame inside the comment
    out += hidden;
    out += QByteArray("\xFF\xFE", 2);
    PutBe16(out, (unsigned)frame.size() + 2);
    out += frame;
    out += plain.mid(2, sof - 2) + plain.mid(sof + sofLength);
    return out;
}

// A progressive grey JPEG of side x side whose last scan comes again hidden times
// behind stuffed FF 00s (libjpeg reads every one of them; a reading that takes FF 00
// for a segment skips them all, a skip at a time), and once more in sight.
inline QByteArray JpegHidingScans(int side, int hidden)
{
    QByteArray jpeg = GreyJpeg(side, true);
    stJpegSegments segments = JpegSegmentsOf(jpeg);
    if (segments.eoi < 0 || segments.starts.empty()) return QByteArray();
    int lastScan = -1;
    for (int start : segments.starts)
        if ((uint8_t)jpeg[start + 1] == 0xDA) lastScan = start;
    QByteArray scan = jpeg.mid(lastScan, segments.eoi - lastScan);
    // A skip's length is two bytes: as many scans as one holds (below FF 00) go
    // behind each FF 00, each after a comment so that it sits between segments.
    const int perSkip = (0xFEFF - 2) / (scan.size() + 4 + 7);
    if (perSkip < 1) return QByteArray();
    QByteArray out = jpeg.left(segments.eoi);
    for (int left = hidden; left > 0;) {
        const int take = std::min(left, perSkip);
        // The comment's size is chosen so that the skip's two bytes hold no FF.
        int text = 1;
        unsigned skip = 0;
        for (; text < 8; ++text) {
            skip = (unsigned)(take * (scan.size() + 4 + text) + 2);
            if ((skip & 0xFF) != 0xFF) break;
        }
        if (text == 8) return QByteArray();
        QByteArray comment("\xFF\xFE", 2);
        PutBe16(comment, (unsigned)text + 2);
        comment += QByteArray(text, 'x');
        out += comment + QByteArray("\xFF\x00", 2);
        PutBe16(out, skip);
        for (int i = 0; i < take; ++i) out += scan + comment;
        left -= take;
    }
    return out + scan + QByteArray("\xFF\xD9", 2);
}

// A 16 x 16 JPEG whose scan is followed by pairs FF 00 pairs (coded data to every
// reader) before its end.
inline QByteArray JpegOfStuffedScan(int pairs)
{
    QByteArray jpeg = GreyJpeg(16, false);
    stJpegSegments segments = JpegSegmentsOf(jpeg);
    if (segments.eoi < 0) return QByteArray();
    QByteArray stuffing;
    stuffing.reserve(pairs * 2);
    for (int i = 0; i < pairs; ++i) stuffing += QByteArray("\xFF\x00", 2);
    return jpeg.left(segments.eoi) + stuffing + jpeg.mid(segments.eoi);
}

// Zeros, size bytes of them, deflated as they are made (never all held at once).
inline QByteArray DeflatedZeros(long long size)
{
    QByteArray deflated;
    z_stream stream = {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return QByteArray();
    std::vector<unsigned char> zeros(1 << 20, 0), out(1 << 16);
    for (long long left = size;;) {
        long long take = std::min<long long>(left, (long long)zeros.size());
        stream.next_in = zeros.data();
        stream.avail_in = (uInt)take;
        left -= take;
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = (uInt)out.size();
            deflate(&stream, flush);
            deflated.append(reinterpret_cast<const char*>(out.data()), (int)(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&stream);
    return deflated;
}

// A TIFF of one strip whose entries (tag, type, value) come as given: entries naming
// a tag twice show which of them a reader keeps. The strip is 16 x 16 of grey; with
// blackSide, blackSide x blackSide of black RGB, deflated (about 200 KB for 8192),
// so that a decoder keeping that size has all of its work to do.
struct stTiffEntry {
    unsigned tag, type;
    uint32_t value;
};
inline QByteArray TiffOf(const std::vector<stTiffEntry>& named, int blackSide = 0)
{
    std::vector<stTiffEntry> entries = named;
    const bool black = blackSide > 0;
    const QByteArray strip = black ? DeflatedZeros(3LL * blackSide * blackSide) : QByteArray(256, (char)200);
    const uint32_t ours = black ? 6 : 5;
    const uint32_t pixels = 8 + 2 + 12 * ((uint32_t)entries.size() + ours) + 4;
    if (black)   // 8 bits a sample, deflated, RGB, 3 samples a pixel
        entries.insert(entries.end(), {{258, 3, 8}, {259, 3, 8}, {262, 3, 2}, {273, 4, pixels}, {277, 3, 3},
                                       {279, 4, (uint32_t)strip.size()}});
    else
        entries.insert(entries.end(), {{258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, pixels}, {279, 4, 256}});
    // Sorted by tag as the format asks; a tag named twice keeps its order.
    std::stable_sort(entries.begin(), entries.end(), [](const stTiffEntry& a, const stTiffEntry& b) { return a.tag < b.tag; });
    QByteArray tiff("II*\0", 4);
    PutLe32(tiff, 8);
    PutLe16(tiff, (unsigned)entries.size());
    for (const stTiffEntry& e : entries) {
        PutLe16(tiff, e.tag);
        PutLe16(tiff, e.type);
        PutLe32(tiff, 1);
        if (e.type == 3) {
            PutLe16(tiff, e.value);
            PutLe16(tiff, 0);
        } else {
            PutLe32(tiff, e.value);
        }
    }
    PutLe32(tiff, 0);
    return tiff + strip;
}

inline void PutPngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    PutBe32(png, (uint32_t)data.size());
    png += chunk;
    PutBe32(png, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), (uInt)chunk.size()));
}
// A 1 x 1 grey PNG carrying count texts of textBytes letters each, compressed (zTXt,
// or iTXt when international) or plain (tEXt), before its pixels.
enum class ePngText { Plain, Compressed, International };
inline QByteArray PngWithTexts(int count, long long textBytes, ePngText kind)
{
    QByteArray png("\x89PNG\r\n\x1A\n", 8), header;
    PutBe32(header, 1);
    PutBe32(header, 1);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);
    PutPngChunk(png, "IHDR", header);
    QByteArray text((int)textBytes, 'x');
    QByteArray compressed(compressBound((uLong)text.size()), '\0');
    uLongf size = (uLongf)compressed.size();
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
              (uLong)text.size(), Z_BEST_COMPRESSION);
    compressed.resize((int)size);
    for (int i = 0; i < count; ++i) {
        QByteArray keyword = QByteArray("Comment") + QByteArray::number(i);
        if (kind == ePngText::Plain) PutPngChunk(png, "tEXt", keyword + '\0' + text);
        if (kind == ePngText::Compressed) PutPngChunk(png, "zTXt", keyword + '\0' + '\0' + compressed);
        if (kind == ePngText::International)
            PutPngChunk(png, "iTXt", keyword + '\0' + '\1' + '\0' + QByteArray("zh") + '\0' + '\0' + compressed);
    }
    QByteArray row("\x00\x80", 2), pixels(64, '\0');
    uLongf packed = (uLongf)pixels.size();
    compress2(reinterpret_cast<Bytef*>(pixels.data()), &packed, reinterpret_cast<const Bytef*>(row.constData()), 2, 9);
    pixels.resize((int)packed);
    PutPngChunk(png, "IDAT", pixels);
    PutPngChunk(png, "IEND", QByteArray());
    return png;
}

// A GIF of a 16 x 16 screen and one frame of frameWidth x frameHeight whose image
// descriptor ends at byte end, a comment before it filling the room; passing
// through: one of the comment's block lengths sits there (a window read from it
// ends 64 KB after it).
inline QByteArray GifWithDescriptorEndingAt(int end, int frameWidth, int frameHeight, int passingThrough = -1)
{
    QByteArray gif("GIF89a", 6);
    PutLe16(gif, 16);
    PutLe16(gif, 16);
    gif += (char)0x81;   // a global table of four colours
    gif += QByteArray(2, '\0');
    gif += QByteArray("\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF", 12);
    gif += QByteArray("\x21\xFE", 2);
    // Block lengths (each the byte before its block) at steps of up to 256 bytes,
    // through passingThrough, until the comment's end sits just before the descriptor.
    auto fill = [&](int target) {
        while (gif.size() < target) {
            int left = target - gif.size();
            int step = left <= 256 ? left : left - 256 == 1 ? 255 : 256;
            if (step < 2) return false;
            gif += (char)(step - 1);
            gif += QByteArray(step - 1, 'c');
        }
        return gif.size() == target;
    };
    int descriptor = end - 10;
    if ((passingThrough > 0 && !fill(passingThrough)) || !fill(descriptor - 1)) return QByteArray();
    gif += '\0';   // the comment ends
    gif += (char)0x2C;
    PutLe16(gif, 0);
    PutLe16(gif, 0);
    PutLe16(gif, (unsigned)frameWidth);
    PutLe16(gif, (unsigned)frameHeight);
    gif += '\0';
    // One pixel's LZW (clear, 0, end in 3-bit codes) at a code size of 2.
    gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    gif += (char)0x3B;
    return gif;
}

} // namespace hostile_bytes
