// The toolkit's string: a wide string with the small interface the dialogs use.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace DuiLib {

// Wraps a std::wstring behind an interface with int lengths and indexes, where -1 stands for "to
// the end" or "not found". Null text is taken as empty by the constructors, comparisons and
// appends, so callers need not check for it. Searches and cuts limit their arguments to the
// string, while GetAt and the index operator do not. Formatting builds its result in a separate
// buffer and then replaces the contents.
class CDuiString {
public:
    CDuiString() = default;
    CDuiString(const wchar_t* text) : m_str(text ? text : L"") {}
    // A negative length measures the text up to its terminator; any other length must not exceed
    // what the text holds.
    CDuiString(const wchar_t* text, int length)
        : m_str(text ? std::wstring(text, length < 0 ? wcslen(text) : (size_t)length) : std::wstring()) {}
    CDuiString(const std::wstring& text) : m_str(text) {}
    CDuiString(wchar_t c) : m_str(1, c) {}

    const wchar_t* GetData() const { return m_str.c_str(); }
    // The pointer is valid only until the string changes or is destroyed. Variadic calls such as
    // Format do not apply this conversion, so pass GetData() there.
    operator const wchar_t*() const { return m_str.c_str(); }
    const std::wstring& Str() const { return m_str; }
    int GetLength() const { return (int)m_str.size(); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // The index must lie between 0 and GetLength(); it is not checked.
    wchar_t GetAt(int index) const { return m_str[(size_t)index]; }
    wchar_t operator[](int index) const { return m_str[(size_t)index]; }
    void Assign(const wchar_t* text, int length = -1) { *this = CDuiString(text, length); }

    int Compare(const wchar_t* text) const { return wcscmp(GetData(), text ? text : L""); }
    int CompareNoCase(const wchar_t* text) const
    {
        std::wstring a = Lowered(m_str), b = Lowered(text ? text : L"");
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    // Compares up to the first null character, while the CDuiString overload compares the full
    // length, embedded nulls included.
    bool operator==(const wchar_t* text) const { return Compare(text) == 0; }
    bool operator==(const CDuiString& other) const { return m_str == other.m_str; }
    bool operator!=(const wchar_t* text) const { return Compare(text) != 0; }
    bool operator!=(const CDuiString& other) const { return m_str != other.m_str; }
    bool operator<(const CDuiString& other) const { return m_str < other.m_str; }

    CDuiString& operator+=(const CDuiString& other) { m_str += other.m_str; return *this; }
    CDuiString& operator+=(const wchar_t* text) { m_str += text ? text : L""; return *this; }
    CDuiString& operator+=(wchar_t c) { m_str += c; return *this; }
    friend CDuiString operator+(const CDuiString& a, const CDuiString& b) { return CDuiString(a.m_str + b.m_str); }
    friend CDuiString operator+(const CDuiString& a, const wchar_t* b) { return CDuiString(a.m_str + (b ? b : L"")); }
    friend CDuiString operator+(const wchar_t* a, const CDuiString& b) { return CDuiString((a ? a : L"") + b.m_str); }

    // printf-style; wide string arguments use "%ls". Returns the new length.
    int Format(const wchar_t* format, ...)
    {
        va_list args;
        va_start(args, format);
        int length = FormatV(format, args);
        va_end(args);
        return length;
    }
    // The string's own text may be among the arguments, since m_str is replaced only after
    // formatting has succeeded.
    int FormatV(const wchar_t* format, va_list args)
    {
        // vswprintf reports overflow as -1 without the needed size: grow until it fits.
        std::vector<wchar_t> buffer(256);
        for (;;) {
            va_list copy;
            // A va_list cannot be read twice, so each attempt works on a fresh copy.
            va_copy(copy, args);
            int written = vswprintf(buffer.data(), buffer.size(), format, copy);
            va_end(copy);
            if (written >= 0) {
                m_str.assign(buffer.data(), (size_t)written);
                return written;
            }
            // The buffer grows 256, 1024, 4096 and so on to 1048576 characters. A failure at that
            // size, or a conversion error that no size cures, ends with an empty string and 0.
            if (buffer.size() >= (1u << 20)) {
                m_str.clear();
                return 0;
            }
            buffer.resize(buffer.size() * 4);
        }
    }

    CDuiString Left(int count) const { return Mid(0, count); }
    CDuiString Mid(int start, int count = -1) const
    {
        // A negative start moves to 0 without shortening count: Mid(-2, 3) gives the first three
        // characters.
        if (start < 0) start = 0;
        if (start >= GetLength()) return CDuiString();
        // Mid(4, 10) on "abcdef" is cut to the two characters left, "ef".
        if (count < 0 || start + count > GetLength()) count = GetLength() - start;
        return CDuiString(m_str.substr((size_t)start, (size_t)count));
    }
    CDuiString Right(int count) const
    {
        // Right(2) on "abcdef" gives "ef"; a negative count gives an empty string and one that is
        // too large gives the whole string.
        if (count < 0) count = 0;
        if (count > GetLength()) count = GetLength();
        return CDuiString(m_str.substr(m_str.size() - (size_t)count));
    }
    // Index of the first match at or after start, -1 when none.
    int Find(const wchar_t* text, int start = 0) const
    {
        // A start equal to the length is allowed and finds nothing but an empty text.
        if (!text || start < 0 || start > GetLength()) return -1;
        size_t at = m_str.find(text, (size_t)start);
        return at == std::wstring::npos ? -1 : (int)at;
    }
    int Find(wchar_t c, int start = 0) const
    {
        if (start < 0 || start > GetLength()) return -1;
        size_t at = m_str.find(c, (size_t)start);
        return at == std::wstring::npos ? -1 : (int)at;
    }
    // Replaces every occurrence; returns how many were replaced.
    int Replace(const wchar_t* find, const wchar_t* replacement)
    {
        // An empty search text would match at every position and the loop would not end.
        if (!find || !*find) return 0;
        std::wstring with = replacement ? replacement : L"";
        size_t findLength = wcslen(find);
        int count = 0;
        // The search goes on after the inserted text, so replacing "a" with "aa" ends and does not
        // replace its own output.
        for (size_t at = m_str.find(find); at != std::wstring::npos; at = m_str.find(find, at + with.size())) {
            m_str.replace(at, findLength, with);
            ++count;
        }
        return count;
    }
    void MakeLower() { m_str = Lowered(m_str); }
    void MakeUpper() { std::transform(m_str.begin(), m_str.end(), m_str.begin(), [](wchar_t c) { return (wchar_t)towupper(c); }); }

private:
    static std::wstring Lowered(std::wstring text)
    {
        // Maps one character at a time by the C locale, so the length stays the same.
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return (wchar_t)towlower(c); });
        return text;
    }

    std::wstring m_str;
};

} // namespace DuiLib
