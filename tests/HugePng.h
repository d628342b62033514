// A real PNG of a huge declared size whose file stays small: grey rows of zeros,
// deflated as they are written, so a test can hand a decoder gigabytes of pixels
// without holding them. Link ZLIB::ZLIB.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace huge_png {

inline void PutBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((char)((value >> shift) & 0xFF));
}

inline bool WriteChunk(FILE* file, const char* type, const std::string& data)
{
    std::string chunk;
    PutBigEndian(chunk, (uint32_t)data.size());
    chunk.append(type, 4);
    chunk += data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), (uInt)(chunk.size() - 4));
    PutBigEndian(chunk, (uint32_t)crc);
    return fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
}

// An 8-bit grey picture of width x height, every pixel of that grey (black unless told).
// With storedRows below height the header lies: it declares height rows and the file
// holds only that many.
inline bool WriteBlankPng(const std::string& path, int width, int height, unsigned char grey = 0, int storedRows = -1)
{
    if (storedRows < 0 || storedRows > height) storedRows = height;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = fwrite(kSignature, 1, 8, file) == 8;
    std::string header;
    PutBigEndian(header, (uint32_t)width);
    PutBigEndian(header, (uint32_t)height);
    header += std::string("\x08\x00\x00\x00\x00", 5);   // 8 bits, grey, deflate, filter 0, no interlace
    ok = ok && WriteChunk(file, "IHDR", header);

    z_stream stream = {};
    ok = ok && deflateInit(&stream, Z_BEST_SPEED) == Z_OK;
    std::vector<unsigned char> row((size_t)width + 1, grey), out(1 << 16);
    row[0] = 0;   // the row's filter: none
    std::string compressed;
    for (int y = 0; ok && y <= storedRows; ++y) {
        bool last = y == storedRows;
        stream.next_in = row.data();
        stream.avail_in = last ? 0 : (uInt)row.size();
        do {
            stream.next_out = out.data();
            stream.avail_out = (uInt)out.size();
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ok = ok && WriteChunk(file, "IDAT", compressed) && WriteChunk(file, "IEND", std::string());
    return fclose(file) == 0 && ok;
}

} // namespace huge_png
