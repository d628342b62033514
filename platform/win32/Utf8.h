// UTF-8 <-> wchar_t (UTF-32) conversion: the one codec of the layer, the common
// helpers and the modules.
// Invalid input never stops a conversion: each bad sequence becomes U+FFFD.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavro_utf8 {

constexpr wchar_t kReplacement = 0xFFFD;

inline bool IsScalar(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

inline void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

inline std::string ToUtf8(const wchar_t* text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i)
        AppendUtf8(out, (char32_t)(uint32_t)text[i]);
    return out;
}

inline std::string ToUtf8(const std::wstring& text)
{
    return ToUtf8(text.data(), text.size());
}

// Decodes one sequence at text[pos]; advances pos past it (past the maximal invalid
// prefix when the sequence is bad, so one fault yields one replacement character).
inline char32_t DecodeOne(const unsigned char* text, size_t length, size_t& pos)
{
    unsigned char b0 = text[pos];
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    char32_t c;
    char32_t minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1; c = b0 & 0x1F; minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2; c = b0 & 0x0F; minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3; c = b0 & 0x07; minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    size_t i = pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= length || (text[i] & 0xC0) != 0x80) {
            pos = i;
            return kReplacement;
        }
        c = (c << 6) | (text[i] & 0x3F);
        // Reject overlong forms, surrogates and values past U+10FFFF as early as
        // the second byte allows, so the next byte is read as a fresh sequence.
        if (k == 0) {
            bool bad = (b0 == 0xE0 && text[i] < 0xA0) || (b0 == 0xED && text[i] > 0x9F) ||
                       (b0 == 0xF0 && text[i] < 0x90) || (b0 == 0xF4 && text[i] > 0x8F);
            if (bad) {
                pos = i;
                return kReplacement;
            }
        }
    }
    pos = i;
    return (c < minimum || !IsScalar(c)) ? kReplacement : c;
}

inline std::wstring FromUtf8(const char* text, size_t length)
{
    std::wstring out;
    out.reserve(length);
    const unsigned char* bytes = (const unsigned char*)text;
    size_t pos = 0;
    while (pos < length)
        out += (wchar_t)DecodeOne(bytes, length, pos);
    return out;
}

inline std::wstring FromUtf8(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

} // namespace kavro_utf8
