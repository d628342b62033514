#include "PictureWeigh.h"
#include "PictureLimits.h"
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

// Random reads over a device through one window of its bytes, so that walking a
// file's blocks costs a read per window, not per block.
class CHeaderBytes {
public:
    explicit CHeaderBytes(QIODevice* device) : m_pDevice(device), m_size(device->size()) {}
    // The length bytes from origin on (as far as the device goes), read as a file of
    // their own: a picture held inside another.
    CHeaderBytes(QIODevice* device, qint64 origin, qint64 length)
        : m_pDevice(device), m_origin(origin), m_size(std::max<qint64>(0, std::min(length, device->size() - origin)))
    {
    }
    qint64 Size() const { return m_size; }

    // count bytes at at, or null when the file ends before them. Valid until the
    // next At, Span or Find, any of which may move the window and free its bytes:
    // copy what must outlive that.
    const uint8_t* At(qint64 at, int count)
    {
        if (at < 0 || count < 0 || at + count > m_size) return nullptr;
        if (at < m_base || at + count > m_base + m_window.size()) {
            if (!m_pDevice->seek(m_origin + at)) return nullptr;
            // A header is a few bytes: the first read is small, later ones walk.
            m_window = m_pDevice->read(std::max(count, m_window.isEmpty() ? kFirstWindow : kWindow));
            m_base = at;
            if (m_window.size() < count) return nullptr;
        }
        return reinterpret_cast<const uint8_t*>(m_window.constData()) + (at - m_base);
    }
    // The bytes the window holds from at on (a new window is read only when at lies
    // outside it), at least one; null at the file's end. Valid as At's answer is.
    const uint8_t* Span(qint64 at, int* count)
    {
        if (at < m_base || at >= m_base + m_window.size()) {
            if (!At(at, 1)) return nullptr;
        }
        *count = (int)(m_base + m_window.size() - at);
        return reinterpret_cast<const uint8_t*>(m_window.constData()) + (at - m_base);
    }
    // Where the next byte of that value is from at and before end (the file's end
    // when negative); -1 when none. Searches the window it holds before reading on,
    // so a walk from byte to byte is linear.
    qint64 Find(qint64 at, uint8_t value, qint64 end = -1)
    {
        if (end < 0 || end > m_size) end = m_size;
        int count = 0;
        while (at < end) {
            const uint8_t* bytes = Span(at, &count);
            if (!bytes) break;
            count = (int)std::min<qint64>(count, end - at);
            if (const void* found = memchr(bytes, value, (size_t)count))
                return at + (static_cast<const uint8_t*>(found) - bytes);
            at += count;
        }
        return -1;
    }

private:
    static constexpr int kFirstWindow = 4096, kWindow = 64 * 1024;
    QIODevice* m_pDevice;
    qint64 m_origin = 0;
    qint64 m_size;
    qint64 m_base = 0;
    QByteArray m_window;
};

unsigned Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
unsigned Le24(const uint8_t* p) { return Le16(p) | (p[2] << 16); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | ((uint32_t)Le16(p + 2) << 16); }
unsigned Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return ((uint32_t)Be16(p) << 16) | Be16(p + 2); }

// A side a header declares, as a size (0 when beyond what a QSize holds).
int Side(uint32_t value) { return value > 0 && value <= 0x7FFFFFFF ? (int)value : 0; }

bool BeyondLimits(QSize canvas)
{
    return !PictureWithinLimits(canvas.width(), canvas.height());
}

// The work of an animation: every frame composed on its canvas.
bool ComposesTooMuch(const stPictureWeight& weight, stPictureWeight* refused)
{
    long long pixels = (long long)weight.frames * weight.canvas.width() * weight.canvas.height();
    if (weight.frames <= kMostFramesPerPicture && pixels <= kMostComposedPixels) return false;
    refused->refusal = weight.frames > kMostFramesPerPicture
                           ? QStringLiteral("has more than %1 frames").arg(kMostFramesPerPicture)
                           : QStringLiteral("composes %1 frames on a canvas of %2x%3, more than %4 M pixels of work")
                                 .arg(weight.frames).arg(weight.canvas.width()).arg(weight.canvas.height())
                                 .arg(kMostComposedPixels >> 20);
    return true;
}

// The bytes a zlib stream of the chunk data from at to end inflates to, counted
// up to most + 1 (beyond, the rest is not inflated). A broken stream counts what
// it gave before it broke: its reader did that work too.
long long InflatedBytes(CHeaderBytes& file, qint64 at, qint64 end, long long most)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) return 0;
    std::vector<Bytef> scratch(32 * 1024);
    long long made = 0;
    int status = Z_OK, count = 0;
    while (made <= most && at < end && (status == Z_OK || status == Z_BUF_ERROR)) {
        const uint8_t* bytes = file.Span(at, &count);
        if (!bytes) break;
        count = (int)std::min<qint64>(count, end - at);
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = (uInt)count;
        do {
            stream.next_out = scratch.data();
            stream.avail_out = (uInt)scratch.size();
            status = inflate(&stream, Z_NO_FLUSH);
            made += (long long)(scratch.size() - stream.avail_out);
        } while (status == Z_OK && made <= most && (stream.avail_in > 0 || stream.avail_out == 0));
        at += count - (int)stream.avail_in;
    }
    inflateEnd(&stream);
    return made;
}

// The bytes one text or profile chunk makes when read: its text as it stands, or
// the inflated text of a compressed one (zTXt, iCCP, a compressed iTXt), up to
// most + 1. The prefix (keyword, flags, language) is counted as it stands.
long long ChunkTextBytes(CHeaderBytes& file, const char* type, qint64 at, uint32_t length, long long most)
{
    bool international = memcmp(type, "iTXt", 4) == 0;
    if (memcmp(type, "tEXt", 4) == 0) return length;
    qint64 end = at + length;
    qint64 text = file.Find(at, 0, end);   // past the keyword
    if (text < 0) return length;
    bool compressed = true;
    if (international) {
        const uint8_t* flags = file.At(text + 1, 2);
        if (!flags) return length;
        compressed = flags[0] != 0;
        text = file.Find(text + 3, 0, end);   // past the language tag
        if (text >= 0) text = file.Find(text + 1, 0, end);   // and the translated keyword
        if (text < 0) return length;
        ++text;
    } else {
        text += 2;   // the null and the compression method
    }
    if (!compressed || text >= end) return length;
    long long inflated = InflatedBytes(file, text, end, most);
    return (text - at) + inflated;
}

// A PNG's header and, unless sizeOnly, what its texts take once read: Qt's reader
// has libpng inflate every compressed text (up to about 8 MB each) and keeps them
// all on the picture, and it reads the first colour profile.
bool WeighPng(CHeaderBytes& file, stPictureWeight* weight, bool sizeOnly)
{
    const uint8_t* h = file.At(0, 24);
    if (!h || memcmp(h, "\x89PNG\r\n\x1A\n", 8) != 0 || memcmp(h + 12, "IHDR", 4) != 0) return false;
    weight->shown = QSize(Side(Be32(h + 16)), Side(Be32(h + 20)));
    weight->format = "png";
    if (sizeOnly) return true;
    long long texts = 0;
    bool profile = false;
    qint64 at = 8;
    while (const uint8_t* chunk = file.At(at, 8)) {
        uint32_t length = Be32(chunk);
        char type[4];
        memcpy(type, chunk + 4, 4);
        if (length > 0x7FFFFFFF || memcmp(type, "IEND", 4) == 0) break;   // libpng stops there too
        bool text = memcmp(type, "tEXt", 4) == 0 || memcmp(type, "zTXt", 4) == 0 || memcmp(type, "iTXt", 4) == 0;
        bool firstProfile = !profile && memcmp(type, "iCCP", 4) == 0;
        if (text || firstProfile) {
            profile = profile || firstProfile;
            texts += ChunkTextBytes(file, type, at + 8, length, kMostPictureTextBytes - texts);
            if (texts > kMostPictureTextBytes) {
                weight->refusal = QStringLiteral("holds texts of more than %1 MB once inflated").arg(kMostPictureTextBytes >> 20);
                return true;
            }
        }
        at += 12LL + length;
    }
    return true;
}

// A JPEG's frame header and every scan: each scan is a pass of the decoder over the
// whole picture (thousands of tiny refinement scans hold it for minutes).
bool WeighJpeg(CHeaderBytes& file, stPictureWeight* weight, bool sizeOnly)
{
    const uint8_t* soi = file.At(0, 3);
    if (!soi || soi[0] != 0xFF || soi[1] != 0xD8 || soi[2] != 0xFF) return false;
    weight->format = "jpeg";
    int scans = 0;
    qint64 at = 2;
    while (const uint8_t* m = file.At(at, 2)) {
        if (m[0] != 0xFF) {
            at = file.Find(at, 0xFF);   // bytes between segments: decoders skip them too
            if (at < 0) break;
            continue;
        }
        uint8_t marker = m[1];
        // Outside a scan libjpeg reads FF 00 as a stuffed byte, drops it and reads
        // on for a marker: what follows is read, not skipped as a segment.
        if (marker == 0x00) {
            at += 2;
            continue;
        }
        if (marker == 0xFF || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) break;
        const uint8_t* length = file.At(at + 2, 2);
        if (!length || Be16(length) < 2) break;
        qint64 next = at + 2 + Be16(length);
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && weight->shown.isEmpty()) {
            const uint8_t* sof = file.At(at + 5, 4);
            if (!sof) break;
            weight->shown = QSize((int)Be16(sof + 2), (int)Be16(sof));
            if (sizeOnly) break;
        }
        if (marker == 0xDA) {
            if (++scans > kMostJpegScans) {
                weight->refusal = QStringLiteral("makes more than %1 passes (scans) over its picture").arg(kMostJpegScans);
                break;
            }
            // The scan's coded data runs to the next marker: 0xFF not followed by a
            // stuffed 0, a restart marker or more fill.
            at = next;
            while ((at = file.Find(at, 0xFF)) >= 0) {
                const uint8_t* after = file.At(at + 1, 1);
                if (!after) break;
                if (*after != 0 && *after != 0xFF && !(*after >= 0xD0 && *after <= 0xD7)) break;
                at += *after == 0xFF ? 1 : 2;
            }
            if (at < 0) break;
            continue;
        }
        at = next;
    }
    return !weight->shown.isEmpty() && (sizeOnly || scans > 0);
}

// A GIF's logical screen and every image descriptor, skipping the compressed data
// unread: its decoder draws each frame on a canvas as large as the screen or the
// frame reaches, so a small first frame says nothing of the rest. Stops as soon as
// the frames' count or work passes what the door allows.
bool WeighGif(CHeaderBytes& file, stPictureWeight* weight, bool sizeOnly)
{
    const uint8_t* header = file.At(0, 13);
    if (!header || (memcmp(header, "GIF87a", 6) != 0 && memcmp(header, "GIF89a", 6) != 0)) return false;
    weight->format = "gif";
    weight->shown = QSize((int)Le16(header + 6), (int)Le16(header + 8));
    weight->canvas = weight->shown;
    if (sizeOnly) return !weight->shown.isEmpty();
    qint64 at = 13;
    if (header[10] & 0x80) at += 3LL << ((header[10] & 7) + 1);
    auto skipSubBlocks = [&]() {
        while (const uint8_t* length = file.At(at, 1)) {
            at += 1 + *length;
            if (*length == 0) return true;
        }
        return false;
    };
    while (const uint8_t* block = file.At(at, 1)) {
        if (*block == 0x3B) break;
        if (*block == 0x21) {
            at += 2;   // the extension's label
            if (!skipSubBlocks()) break;
        } else if (*block == 0x2C) {
            // Copied: the next read may move the window and free these bytes.
            uint8_t d[9];
            const uint8_t* descriptor = file.At(at + 1, 9);
            if (!descriptor) break;
            memcpy(d, descriptor, sizeof d);
            if (!file.At(at + 10, 1)) break;
            weight->canvas = weight->canvas.expandedTo(QSize((int)(Le16(d) + Le16(d + 4)), (int)(Le16(d + 2) + Le16(d + 6))));
            at += 10;
            if (d[8] & 0x80) at += 3LL << ((d[8] & 7) + 1);
            at += 1;   // the code size
            ++weight->frames;   // counted though cut: the decoder tries it
            if (BeyondLimits(weight->canvas) || ComposesTooMuch(*weight, weight)) return true;
            if (!skipSubBlocks()) break;
        } else {
            break;   // not GIF any more: its decoder stops here too
        }
    }
    return weight->frames > 0 && !weight->shown.isEmpty();
}

// A BMP's header as Qt's reader takes it: bottom-up or top-down (a negative
// height), its bit depths and compressions, a palette of at most 256 colours.
bool WeighBmp(CHeaderBytes& file, stPictureWeight* weight)
{
    const uint8_t* h = file.At(0, 26);
    if (!h || h[0] != 'B' || h[1] != 'M') return false;
    weight->format = "bmp";
    uint32_t infoSize = Le32(h + 14);
    unsigned bits = 0;
    uint32_t compression = 0, colours = 0;
    if (infoSize == 12) {
        weight->shown = QSize((int)Le16(h + 18), (int)Le16(h + 20));
        bits = Le16(h + 24);
    } else if (infoSize >= 40) {
        const uint8_t* i = file.At(14, 40);
        if (!i) return false;
        int32_t width = (int32_t)Le32(i + 4), height = (int32_t)Le32(i + 8);
        if (width <= 0 || height == 0 || height == INT32_MIN) return false;
        weight->shown = QSize(width, height < 0 ? -height : height);
        bits = Le16(i + 14);
        compression = Le32(i + 16);
        colours = Le32(i + 32);
    } else {
        return false;
    }
    bool depth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    bool coded = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                 (compression == 3 && (bits == 16 || bits == 32));
    if (!depth || !coded)
        weight->refusal = QStringLiteral("is a BMP of %1 bits in compression %2, which the engine does not read")
                              .arg(bits).arg(compression);
    else if (colours > 256)
        weight->refusal = QStringLiteral("declares a palette of %1 colours").arg(colours);
    return !weight->shown.isEmpty();
}

// A WebP's canvas (VP8, VP8L, or VP8X) and, when animated, every frame, each of
// which its decoder composes on the whole canvas.
bool WeighWebp(CHeaderBytes& file, stPictureWeight* weight, bool sizeOnly)
{
    const uint8_t* riff = file.At(0, 30);
    if (!riff || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WEBP", 4) != 0) return false;
    weight->format = "webp";
    const uint8_t* chunk = riff + 12;
    const uint8_t* data = chunk + 8;
    weight->frames = 1;
    if (memcmp(chunk, "VP8 ", 4) == 0) {
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return false;
        weight->shown = QSize((int)(Le16(data + 6) & 0x3FFF), (int)(Le16(data + 8) & 0x3FFF));
    } else if (memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) return false;
        uint32_t bits = Le32(data + 1);
        weight->shown = QSize((int)(bits & 0x3FFF) + 1, (int)((bits >> 14) & 0x3FFF) + 1);
    } else if (memcmp(chunk, "VP8X", 4) == 0) {
        weight->shown = QSize((int)Le24(data + 4) + 1, (int)Le24(data + 7) + 1);
        if ((data[0] & 0x02) && !sizeOnly) {   // animated: its ANMF chunks
            weight->canvas = weight->shown;
            weight->frames = 0;
            qint64 at = 12;
            while (const uint8_t* c = file.At(at, 8)) {
                if (memcmp(c, "ANMF", 4) == 0) {
                    ++weight->frames;
                    if (ComposesTooMuch(*weight, weight)) return true;
                }
                at += 8 + (qint64)Le32(c + 4) + (Le32(c + 4) & 1);
            }
            if (weight->frames == 0) return false;
        }
    } else {
        return false;
    }
    weight->canvas = weight->shown;
    return !weight->shown.isEmpty();
}

// A TIFF's first picture (the one drawn): its size and how many pieces (tiles or
// strips) its decoder opens one by one.
bool WeighTiff(CHeaderBytes& file, stPictureWeight* weight)
{
    const uint8_t* h = file.At(0, 8);
    if (!h) return false;
    bool little = memcmp(h, "II*\0", 4) == 0;
    if (!little && memcmp(h, "MM\0*", 4) != 0) return false;
    weight->format = "tiff";
    auto u16 = [&](const uint8_t* p) { return little ? Le16(p) : Be16(p); };
    auto u32 = [&](const uint8_t* p) { return little ? Le32(p) : Be32(p); };
    qint64 ifd = u32(h + 4);
    const uint8_t* count = file.At(ifd, 2);
    if (!count) return false;
    int entries = (int)u16(count);
    uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
    struct stSizeTag {
        unsigned tag;
        uint32_t* value;
        bool seen;
    } sizes[] = {{256, &width, false}, {257, &height, false}, {278, &rowsPerStrip, false},
                 {322, &tileWidth, false}, {323, &tileLength, false}};
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = file.At(ifd + 2 + 12LL * i, 12);
        if (!e) return false;
        unsigned tag = u16(e), type = u16(e + 2);
        for (stSizeTag& size : sizes) {
            // libtiff keeps the first of a tag named twice and ignores the rest.
            if (size.tag != tag || size.seen) continue;
            size.seen = true;
            // One unsigned number, as real files write it; libtiff reads other
            // forms its own way, so they are not weighed.
            if (u32(e + 4) != 1 || (type != 1 && type != 3 && type != 4)) return false;
            *size.value = type == 1 ? e[8] : type == 3 ? u16(e + 8) : u32(e + 8);
        }
    }
    weight->shown = QSize(Side(width), Side(height));
    if (weight->shown.isEmpty()) return false;
    weight->frames = 1;
    weight->canvas = weight->shown;
    if (tileWidth || tileLength) {
        if (!tileWidth || !tileLength) return false;
        long long tiles = (long long)((width + tileWidth - 1) / tileWidth) * ((height + tileLength - 1) / tileLength);
        if (tiles > kMostTiffTiles)
            weight->refusal = QStringLiteral("is cut into %1 tiles, more than %2").arg(tiles).arg(kMostTiffTiles);
    } else if (rowsPerStrip > 0 && (height + rowsPerStrip - 1) / rowsPerStrip > (uint32_t)kMostTiffStrips) {
        weight->refusal = QStringLiteral("is cut into more than %1 strips").arg(kMostTiffStrips);
    }
    return true;
}

// DDS, which Debian's Qt plug-ins do not read: its size from its header.
bool WeighDds(CHeaderBytes& file, stPictureWeight* weight)
{
    const uint8_t* h = file.At(0, 128);
    if (!h || memcmp(h, "DDS ", 4) != 0 || Le32(h + 4) != 124) return false;
    uint32_t height = Le32(h + 12), width = Le32(h + 16);
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
    weight->shown = QSize((int)width, (int)height);
    weight->format = "dds";
    return true;
}

// A TGA has no signature: taken by its name, and its header must make sense. The
// engine reads true-colour and grey ones, plain or run-length coded.
bool WeighTga(CHeaderBytes& file, const std::wstring& name, stPictureWeight* weight)
{
    std::wstring ext = name.size() >= 4 ? name.substr(name.size() - 4) : L"";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return (wchar_t)towlower(c); });
    const uint8_t* h = file.At(0, 18);
    if (ext != L".tga" || !h || h[1] > 1) return false;
    unsigned type = h[2], bits = h[16];
    bool trueColour = (type == 2 || type == 10) && (bits == 16 || bits == 24 || bits == 32);
    bool grey = (type == 3 || type == 11) && bits == 8;
    bool known = type == 1 || type == 9 || trueColour || grey || type == 2 || type == 3 || type == 10 || type == 11;
    if (!known) return false;
    weight->format = "tga";
    weight->shown = QSize((int)Le16(h + 12), (int)Le16(h + 14));
    if (!trueColour && !grey)
        weight->refusal = QStringLiteral("is a colour-mapped or %1-bit TGA, which the engine does not read").arg(bits);
    return !weight->shown.isEmpty();
}

// An icon as Qt's reader reads it: its first entry only, a PNG (weighed as one, within
// the bytes the entry gives it) or a BMP of the entry's size, or its header's where
// the entry says 0. It has no signature: the fields Qt's reader checks stand for one.
bool WeighIco(CHeaderBytes& file, QIODevice* device, stPictureWeight* weight, bool sizeOnly)
{
    const uint8_t* h = file.At(0, 6 + 16);
    if (!h || Le16(h) != 0 || Le16(h + 2) != 1 || Le16(h + 4) == 0) return false;
    const uint8_t* entry = h + 6;
    const unsigned entryWidth = entry[0], entryHeight = entry[1];
    const uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
    if (entry[3] != 0 || Le16(entry + 4) > 1 || Le16(entry + 6) > 32 || bytes < 40) return false;
    const uint8_t* start = file.At(offset, 8);
    if (!start) return false;
    if (memcmp(start, "\x89PNG\r\n\x1A\n", 8) == 0) {
        CHeaderBytes png(device, offset, bytes);
        if (!WeighPng(png, weight, sizeOnly)) return false;
    } else {
        const uint8_t* info = file.At(offset, 40);
        if (!info) return false;
        const int32_t width = (int32_t)Le32(info + 4), height = (int32_t)Le32(info + 8);
        weight->shown = QSize(entryWidth ? (int)entryWidth : width, entryHeight ? (int)entryHeight : height / 2);
        if (weight->shown.width() <= 0 || weight->shown.height() <= 0) return false;
    }
    weight->format = "ico";
    return true;
}

} // namespace

bool OpenPictureFile(const std::wstring& file, QFile* opened)
{
    if (file.empty()) return false;
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    QByteArray path = QFile::encodeName(QString::fromStdWString(file));
    int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st = {};
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kPictureFileBytes || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !opened->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

stPictureWeight WeighPictureHeaders(QIODevice* device, const std::wstring& name, bool sizeOnly)
{
    CHeaderBytes file(device);
    stPictureWeight weight;
    // Each reader starts afresh: one that knows the signature and finds the rest
    // wrong leaves nothing behind.
    auto weighed = [&](bool ok) {
        if (!ok) weight = stPictureWeight();
        return ok;
    };
    bool known = weighed(WeighPng(file, &weight, sizeOnly)) || weighed(WeighJpeg(file, &weight, sizeOnly)) ||
                 weighed(WeighGif(file, &weight, sizeOnly)) || weighed(WeighBmp(file, &weight)) ||
                 weighed(WeighWebp(file, &weight, sizeOnly)) || weighed(WeighTiff(file, &weight)) ||
                 weighed(WeighDds(file, &weight)) || weighed(WeighTga(file, name, &weight)) ||
                 weighed(WeighIco(file, device, &weight, sizeOnly));
    if (!known || weight.shown.isEmpty()) return stPictureWeight();
    if (weight.frames == 0) weight.frames = 1;
    if (weight.canvas.isEmpty()) weight.canvas = weight.shown;
    return weight;
}

stPictureWeight WeighPictureFile(const std::wstring& file, bool sizeOnly)
{
    QFile f;
    return OpenPictureFile(file, &f) ? WeighPictureHeaders(&f, file, sizeOnly) : stPictureWeight();
}

stPictureVerdict JudgePictureWeight(const stPictureWeight& weight, int mostSide, long long mostPixels)
{
    stPictureVerdict verdict;
    const QSize canvas = weight.canvas;
    auto declares = [&](EPictureRefusal refusal, const QString& limit) {
        verdict.refusal = refusal;
        verdict.why = QStringLiteral("declares %1 frames of up to %2x%3, beyond the pictures' limits: %4")
                          .arg(weight.frames).arg(canvas.width()).arg(canvas.height()).arg(limit);
    };
    if (weight.format.isEmpty()) {
        verdict.refusal = EPictureRefusal::NotAPicture;
        verdict.why = QStringLiteral("cannot be weighed (no file, or not a picture that is read)");
    } else if (canvas.width() > mostSide || canvas.height() > mostSide) {
        declares(EPictureRefusal::SideTooLong, QStringLiteral("a side of at most %1 pixels").arg(mostSide));
    } else if ((long long)canvas.width() * canvas.height() > mostPixels) {
        declares(EPictureRefusal::TooManyPixels, QStringLiteral("at most %1 pixels in all").arg(mostPixels));
    } else if (weight.frames > kMostFramesPerPicture) {
        declares(EPictureRefusal::TooManyFrames, QStringLiteral("at most %1 frames").arg(kMostFramesPerPicture));
    } else if (!weight.refusal.isEmpty()) {
        verdict.refusal = EPictureRefusal::TooMuchWork;
        verdict.why = weight.refusal;
    }
    return verdict;
}
