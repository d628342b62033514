// Picture files that lie about their cost, made inside the tests: GIFs whose frames
// are many or larger than their screen, and headers declaring huge pictures in
// formats Qt reads (TGA) or cannot read (QOI).
#pragma once
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hostile_pictures {

// A GIF of solid frames, each with its own place and size on a screen of its own
// (LZW written out, codes growing to 12 bits and cleared when the table is full).
struct stGifFrame {
    int left, top, width, height;
    uint8_t colour;   // 0..3 in the four-colour table
};
inline void PutLe16(std::string& out, int v)
{
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
inline std::string LzwSolid(long long pixels, uint8_t colour)
{
    const int minimum = 2, clear = 1 << minimum;
    std::string data;
    uint32_t bits = 0;
    int held = 0, width = minimum + 1, next = clear + 1;
    auto put = [&](int code) {
        bits |= (uint32_t)code << held;
        held += width;
        while (held >= 8) {
            data += (char)(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    };
    // A run of one colour: the table's code k stands for k + 1 pixels, so each code
    // extends the last; a full table starts again.
    put(clear);
    std::vector<int> runCode(4097, -1);   // runCode[n]: the code of n pixels
    runCode[1] = colour;
    int longest = 1;
    long long left = pixels;
    while (left > 0) {
        int take = (int)std::min<long long>(left, longest);
        put(runCode[take]);
        left -= take;
        if (take == longest && longest < 4096 && left > 0) {
            runCode[++longest] = ++next;
            if (next >= (1 << width) && width < 12) ++width;
            if (next == 4095) {
                put(clear);
                width = minimum + 1;
                next = clear + 1;
                std::fill(runCode.begin(), runCode.end(), -1);
                runCode[1] = colour;
                longest = 1;
            }
        }
    }
    put(clear + 1);
    if (held > 0) data += (char)(bits & 0xFF);
    std::string blocks;
    blocks += (char)minimum;
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string piece = data.substr(at, 255);
        blocks += (char)piece.size();
        blocks += piece;
    }
    blocks += '\0';
    return blocks;
}
inline bool WriteGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<stGifFrame>& frames)
{
    std::string gif = "GIF89a";
    PutLe16(gif, screenWidth);
    PutLe16(gif, screenHeight);
    gif += (char)0x81;   // a global table of four colours
    gif += '\0';
    gif += '\0';
    gif += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);   // loops
    for (const stGifFrame& f : frames) {
        gif += std::string("\x21\xF9\x04\x00\x05\x00\x00\x00", 8);   // 50 ms
        gif += (char)0x2C;
        PutLe16(gif, f.left);
        PutLe16(gif, f.top);
        PutLe16(gif, f.width);
        PutLe16(gif, f.height);
        gif += '\0';
        gif += LzwSolid((long long)f.width * f.height, f.colour);
    }
    gif += (char)0x3B;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(gif.data(), 1, gif.size(), file) == gif.size();
    return fclose(file) == 0 && ok;
}

// A header declaring width x height with a few bytes behind it: TGA (uncompressed
// 32-bit) and QOI, which Qt cannot read.
inline bool WriteHeaderOnly(const std::string& path, const std::string& header)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    std::string bytes = header + std::string(4096, '\x7F');
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}
inline std::string TgaHeader(int width, int height)
{
    std::string h(18, '\0');
    h[2] = 2;   // uncompressed true colour
    h[12] = (char)(width & 0xFF);
    h[13] = (char)(width >> 8);
    h[14] = (char)(height & 0xFF);
    h[15] = (char)(height >> 8);
    h[16] = 32;
    h[17] = 8;
    return h;
}
inline std::string QoiHeader(int width, int height)
{
    std::string h = "qoif";
    for (int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) h += (char)((v >> shift) & 0xFF);
    h += '\4';
    h += '\0';
    return h;
}

// An uncompressed DDS of one colour (0xAARRGGBB); pixels false: the header alone.
// Argb32 holds the colour itself; Palette8 a table whose first entry is the colour
// and every pixel pointing at it; Grey8 the colour's red as each pixel's grey.
enum class eDdsLayout { Argb32, Palette8, Grey8 };
inline bool WriteDds(const std::string& path, int width, int height, uint32_t argb, bool pixels = true,
                     eDdsLayout layout = eDdsLayout::Argb32)
{
    const bool rgb = layout == eDdsLayout::Argb32;
    const uint32_t bits = rgb ? 32 : 8;
    std::string dds = "DDS ";
    auto put32 = [&](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) dds += (char)((v >> shift) & 0xFF);
    };
    put32(124);
    put32(0x100F);   // caps, height, width, pitch, pixel format
    put32((uint32_t)height);
    put32((uint32_t)width);
    put32((uint32_t)width * bits / 8);
    for (int i = 0; i < 13; ++i) put32(0);   // depth, mipmaps, reserved
    put32(32);
    // RGB with alpha, palette-indexed, or luminance
    put32(rgb ? 0x41 : layout == eDdsLayout::Palette8 ? 0x20 : 0x20000);
    put32(0);
    put32(bits);
    put32(rgb ? 0x00FF0000 : layout == eDdsLayout::Grey8 ? 0xFF : 0);
    put32(rgb ? 0x0000FF00 : 0);
    put32(rgb ? 0x000000FF : 0);
    put32(rgb ? 0xFF000000 : 0);
    put32(0x1000);
    for (int i = 0; i < 4; ++i) put32(0);
    if (layout == eDdsLayout::Palette8) {
        put32(argb);
        dds += std::string(255 * 4, '\0');
    }
    std::string pixel = rgb ? std::string((const char*)&argb, 4)
                            : std::string(1, layout == eDdsLayout::Grey8 ? (char)((argb >> 16) & 0xFF) : '\0');
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(dds.data(), 1, dds.size(), file) == dds.size();
    for (long long i = 0; pixels && ok && i < (long long)width * height; ++i)
        ok = fwrite(pixel.data(), 1, pixel.size(), file) == pixel.size();
    return fclose(file) == 0 && ok;
}

// A progressive JPEG of side x side, one grey, whose last scan is repeated until it
// has scans scans: each is a pass of the decoder over the whole picture, and each
// costs the file a few bytes.
inline bool WriteJpegOfScans(const std::string& path, int side, int scans)
{
    QImage grey(side, side, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(grey)) return false;
    // Where each marker segment starts, and where each scan's coded data ends.
    auto u8 = [&](int at) { return (uint8_t)jpeg[at]; };
    std::vector<int> segments, scanStarts;
    int at = 2, end = -1;
    while (at + 2 <= jpeg.size() && u8(at) == 0xFF) {
        uint8_t marker = u8(at + 1);
        if (marker == 0xD9) {
            end = at;
            break;
        }
        if (at + 4 > jpeg.size()) break;
        segments.push_back(at);
        int next = at + 2 + ((u8(at + 2) << 8) | u8(at + 3));
        if (marker == 0xDA) {
            scanStarts.push_back((int)segments.size() - 1);
            for (; next + 1 < jpeg.size(); ++next)
                if (u8(next) == 0xFF && u8(next + 1) != 0 && !(u8(next + 1) >= 0xD0 && u8(next + 1) <= 0xD7)) break;
        }
        at = next;
    }
    if (end < 0 || scanStarts.size() < 2) return false;
    // The last scan with the tables written just before it (after the scan before).
    int previousScan = scanStarts[scanStarts.size() - 2];
    int unitStart = segments[(size_t)previousScan + 1];
    QByteArray unit = jpeg.mid(unitStart, end - unitStart);
    QByteArray out = jpeg.left(end);
    for (int i = (int)scanStarts.size(); i < scans; ++i) out += unit;
    out += "\xFF\xD9";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(out.constData(), 1, (size_t)out.size(), file) == (size_t)out.size();
    return fclose(file) == 0 && ok;
}

inline void PutLe32(std::string& out, uint32_t v)
{
    PutLe16(out, (int)(v & 0xFFFF));
    PutLe16(out, (int)(v >> 16));
}
inline void PutLe24(std::string& out, uint32_t v)
{
    PutLe16(out, (int)(v & 0xFFFF));
    out += (char)((v >> 16) & 0xFF);
}
inline bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

// An animated WebP of one 1 x 1 frame on a canvas of width x height: about a
// hundred bytes, which a decoder that composes the canvas turns into gigabytes.
inline std::string AnimatedWebp(int width, int height)
{
    // A 1 x 1 lossless picture as Qt writes it, its VP8L chunk taken whole.
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    QByteArray still;
    QBuffer buffer(&still);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    if (!writer.write(dot) || still.size() < 20) return std::string();
    std::string frame(still.constData() + 12, (size_t)still.size() - 12);   // its chunks after "RIFF....WEBP"
    std::string body = "WEBP";
    body += "VP8X";
    PutLe32(body, 10);
    body += (char)0x12;   // animation and alpha
    body += std::string(3, '\0');
    PutLe24(body, (uint32_t)width - 1);
    PutLe24(body, (uint32_t)height - 1);
    body += "ANIM";
    PutLe32(body, 6);
    PutLe32(body, 0);   // background
    PutLe16(body, 0);   // loops forever
    std::string anmf;
    PutLe24(anmf, 0);
    PutLe24(anmf, 0);
    PutLe24(anmf, 0);   // 1 x 1
    PutLe24(anmf, 0);
    PutLe24(anmf, 100);
    anmf += '\0';
    anmf += frame;
    body += "ANMF";
    PutLe32(body, (uint32_t)anmf.size());
    body += anmf;
    if (anmf.size() & 1) body += '\0';
    std::string riff = "RIFF";
    PutLe32(riff, (uint32_t)body.size());
    return riff + body;
}

// A 64 x 64 picture, red above and blue below, in forms the door must read as
// their decoders do: a top-down BMP (negative height), TGAs plain and run-length
// coded, bottom-up and top-down.
inline std::string TopDownBmp(int side, uint32_t paletteColours = 0, int bits = 24)
{
    int rowBytes = (side * bits / 8 + 3) & ~3;
    std::string bmp = "BM";
    uint32_t palette = bits <= 8 ? 4u * (1u << bits) : 0;
    PutLe32(bmp, 54 + palette + (uint32_t)(rowBytes * side));
    PutLe32(bmp, 0);
    PutLe32(bmp, 54 + palette);
    PutLe32(bmp, 40);
    PutLe32(bmp, (uint32_t)side);
    PutLe32(bmp, (uint32_t)-side);   // top-down
    PutLe16(bmp, 1);
    PutLe16(bmp, bits);
    PutLe32(bmp, 0);
    PutLe32(bmp, (uint32_t)(rowBytes * side));
    PutLe32(bmp, 2835);
    PutLe32(bmp, 2835);
    PutLe32(bmp, paletteColours);
    PutLe32(bmp, 0);
    if (bits <= 8) {
        bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);   // red, blue (BGRA)
        bmp += std::string(palette - 8, '\0');
    }
    for (int y = 0; y < side; ++y) {
        std::string row;
        for (int x = 0; x < side; ++x) {
            bool top = y < side / 2;
            if (bits <= 8) row += (char)(top ? 0 : 1);
            else row += top ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
        }
        row.resize((size_t)rowBytes, '\0');
        bmp += row;
    }
    return bmp;
}
inline std::string RedOverBlueTga(int side, bool runs, bool topDown, int type = -1)
{
    std::string tga(18, '\0');
    tga[2] = (char)(type >= 0 ? type : runs ? 10 : 2);
    tga[12] = (char)(side & 0xFF);
    tga[13] = (char)(side >> 8);
    tga[14] = (char)(side & 0xFF);
    tga[15] = (char)(side >> 8);
    tga[16] = 24;
    tga[17] = topDown ? 0x20 : 0;
    for (int row = 0; row < side; ++row) {
        bool red = topDown ? row < side / 2 : row >= side / 2;   // rows stored bottom first unless top-down
        std::string pixel = red ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
        if (runs) {
            for (int left = side; left > 0; left -= 128) {
                tga += (char)(0x80 | (std::min(left, 128) - 1));
                tga += pixel;
            }
        } else {
            for (int x = 0; x < side; ++x) tga += pixel;
        }
    }
    return tga;
}

// A grey TIFF of side x side cut into tiles of tile x tile, every tile pointing at
// the same block of grey: a file of a few hundred KB for 65,536 tiles.
inline std::string TiledTiff(int side, int tile, uint8_t grey)
{
    int across = (side + tile - 1) / tile, tiles = across * across;
    std::string tiff = "II*";
    tiff += '\0';
    PutLe32(tiff, 8);
    struct stEntry {
        int tag, type;
        uint32_t count, value;
    };
    const uint32_t entries = 11, ifdEnd = 8 + 2 + entries * 12 + 4;
    const uint32_t offsets = ifdEnd, counts = offsets + 4u * (uint32_t)tiles, block = counts + 4u * (uint32_t)tiles;
    const stEntry table[] = {
        {256, 4, 1, (uint32_t)side},  {257, 4, 1, (uint32_t)side},  {258, 3, 1, 8},
        {259, 3, 1, 1},               {262, 3, 1, 1},               {277, 3, 1, 1},
        {284, 3, 1, 1},               {322, 4, 1, (uint32_t)tile},  {323, 4, 1, (uint32_t)tile},
        {324, 4, (uint32_t)tiles, offsets}, {325, 4, (uint32_t)tiles, counts},
    };
    PutLe16(tiff, (int)entries);
    for (const stEntry& e : table) {
        PutLe16(tiff, e.tag);
        PutLe16(tiff, e.type);
        PutLe32(tiff, e.count);
        if (e.type == 3 && e.count == 1) {
            PutLe16(tiff, (int)e.value);
            PutLe16(tiff, 0);
        } else {
            PutLe32(tiff, e.value);
        }
    }
    PutLe32(tiff, 0);   // no next picture
    for (int i = 0; i < tiles; ++i) PutLe32(tiff, block);
    for (int i = 0; i < tiles; ++i) PutLe32(tiff, (uint32_t)(tile * tile));
    tiff += std::string((size_t)tile * tile, (char)grey);
    return tiff;
}

// A PNG whose header is sound (width x height, 8-bit RGBA, its checksum right) and
// whose data is noise: it passes the door as what it declares and fails to decode.
inline std::string PngOfNoise(int width, int height)
{
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += (char)((v >> shift) & 0xFF);
    };
    auto chunk = [&](std::string& out, const std::string& type, const std::string& data) {
        be32(out, (uint32_t)data.size());
        std::string body = type + data;
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : body) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        out += body;
        be32(out, crc ^ 0xFFFFFFFFu);
    };
    std::string header;
    be32(header, (uint32_t)width);
    be32(header, (uint32_t)height);
    header += std::string("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA, deflate, no filter, no interlace
    std::string noise(4096, '\0');
    uint32_t state = 0x2545F491u;
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = (char)(state & 0xFF);
    }
    std::string png("\x89PNG\r\n\x1A\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", noise);
    chunk(png, "IEND", "");
    return png;
}

} // namespace hostile_pictures
