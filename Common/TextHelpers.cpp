#include "TextHelpers.h"

#include "win32/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Characters to convert: -1 means up to and including the terminating NUL;
// any other negative length is a failure (-2 here).
template <typename C>
long long InputLength(const C* text, int length)
{
    if (!text || length < -1)
        return -2;
    if (length == -1) {
        long long n = 0;
        while (text[n])
            ++n;
        return n + 1;
    }
    return length;
}

// wchar_t holds code points here. A high surrogate directly followed by a low one
// (text that came from UTF-16) is joined into its character; any other surrogate or
// value beyond U+10FFFF becomes U+FFFD, so the output is always valid UTF-8.
std::string EncodeUtf8(const wchar_t* text, int length)
{
    long long n = InputLength(text, length);
    std::string out;
    if (n <= 0)
        return out;
    out.reserve((size_t)n);
    for (long long i = 0; i < n; ++i) {
        char32_t c = (char32_t)text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            char32_t low = (char32_t)text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        kavro_utf8::AppendUtf8(out, c);   // any other surrogate becomes U+FFFD
    }
    return out;
}

// Strict decoding: overlong forms, encoded surrogates and values beyond U+10FFFF
// are invalid. Each maximal invalid subpart becomes one U+FFFD, and decoding
// resumes at the first byte that did not fit.
std::wstring DecodeUtf8(const char* text, int length)
{
    long long n = InputLength(text, length);
    return n <= 0 ? std::wstring() : kavro_utf8::FromUtf8(text, (size_t)n);
}

template <typename S>
bool SplitInto(const std::string& text, const std::string& delimiter, S& out)
{
    if (delimiter.empty()) {
        if (!text.empty())
            out.push_back(text);
        return true;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t pos = text.find(delimiter, start);
        size_t end = pos == std::string::npos ? text.size() : pos;
        if (end > start)
            out.push_back(text.substr(start, end - start));
        if (pos == std::string::npos)
            break;
        start = pos + delimiter.size();
    }
    return true;
}

// --- secrets in log lines ---

const char* const SecretNames[] = {
    "token", "user_token", "password", "pwd", "passwd", "stream_key", "key", "secret", "sign",
};

// Known secret values kept at most; older ones give way to newer.
const size_t MaxSecretValues = 64;
const size_t MinSecretChars = 6;

// The values registered with AddSecretValue in both widths, each also in its
// form-encoded spelling. Replaced whole on every change, so a reader takes a
// snapshot without holding the lock while it masks.
struct stSecretValues {
    std::vector<std::string> narrow;
    std::vector<std::wstring> wide;
    size_t nLongest = 0;   // characters, of the longest wide or narrow form

    const std::vector<std::string>& Of(const std::string*) const { return narrow; }
    const std::vector<std::wstring>& Of(const std::wstring*) const { return wide; }
};

std::mutex g_secretLock;
std::vector<std::wstring> g_secretOrder;   // registration order, oldest first
std::shared_ptr<const stSecretValues> g_secrets = std::make_shared<stSecretValues>();

std::shared_ptr<const stSecretValues> SecretValues()
{
    std::lock_guard<std::mutex> guard(g_secretLock);
    return g_secrets;
}

template <typename C>
bool IsNameChar(C c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename C>
C LowerAscii(C c)
{
    return (c >= 'A' && c <= 'Z') ? (C)(c - 'A' + 'a') : c;
}

template <typename C>
bool IsSecretName(const std::basic_string<C>& text, size_t begin, size_t end)
{
    for (const char* name : SecretNames) {
        size_t len = strlen(name);
        if (end - begin != len)
            continue;
        size_t k = 0;
        while (k < len && LowerAscii(text[begin + k]) == (C)name[k])
            ++k;
        if (k == len)
            return true;
    }
    return false;
}

template <typename C>
bool EndsFormValue(C c)
{
    return c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
           c == ',' || c == ';';
}

template <typename C>
bool IsSpace(C c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <typename C>
bool StartsWithNoCase(const std::basic_string<C>& text, size_t at, size_t end, const char* prefix)
{
    size_t len = strlen(prefix);
    if (at + len > end)
        return false;
    for (size_t k = 0; k < len; ++k)
        if (LowerAscii(text[at + k]) != (C)prefix[k])
            return false;
    return true;
}

// A stretch [from, to) of the text that is shown as "***".
struct stSpan {
    size_t from, to;
};

// In "rtmp://host/app/KEY" the last path component (with any query behind it) is
// the stream key; an address with only the application ("rtmp://host/app") has none.
// Returns where to go on.
template <typename C>
size_t FindRtmpKey(const std::basic_string<C>& text, size_t pos, size_t stop, std::vector<stSpan>& spans)
{
    size_t end = pos;
    while (end < stop && !IsSpace(text[end]) && text[end] != '"' && text[end] != '\'')
        ++end;
    size_t hostEnd = pos;
    while (hostEnd < end && text[hostEnd] != '/')
        ++hostEnd;
    size_t appEnd = hostEnd + 1;
    while (appEnd < end && text[appEnd] != '/')
        ++appEnd;
    if (hostEnd >= end || appEnd >= end)
        return end;
    size_t lastSlash = appEnd;
    for (size_t k = appEnd; k < end && text[k] != '?'; ++k)
        if (text[k] == '/')
            lastSlash = k;
    if (lastSlash + 1 < end)
        spans.push_back({lastSlash + 1, end});
    return end;
}

// The secrets that their names give away in text[0, stop): form and query fields,
// JSON members, rtmp keys and "/token/" path segments; spans in text order. A
// value that runs to stop is taken to end there.
template <typename C>
void FindNamedSecrets(const std::basic_string<C>& text, size_t stop, std::vector<stSpan>& spans)
{
    auto add = [&spans](size_t from, size_t to) {
        if (to > from)
            spans.push_back({from, to});
        return to;
    };
    size_t i = 0;
    while (i < stop) {
        if (StartsWithNoCase(text, i, stop, "rtmp://")) {
            i = FindRtmpKey(text, i + 7, stop, spans);
            continue;
        }
        if (StartsWithNoCase(text, i, stop, "rtmps://")) {
            i = FindRtmpKey(text, i + 8, stop, spans);
            continue;
        }
        // Site addresses carry the login token as a path segment: ".../token/VALUE".
        if (StartsWithNoCase(text, i, stop, "/token/")) {
            size_t from = i + 7, end = from;
            while (end < stop && !IsSpace(text[end]) && text[end] != '/' && text[end] != '?' && text[end] != '&' &&
                   text[end] != '"')
                ++end;
            i = add(from, end);
            continue;
        }
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            ++i;
            continue;
        }
        size_t nameEnd = i;
        while (nameEnd < stop && IsNameChar(text[nameEnd]))
            ++nameEnd;
        if (!IsSecretName(text, i, nameEnd)) {
            i = nameEnd;
            continue;
        }
        bool quoted = i > 0 && text[i - 1] == '"' && nameEnd < stop && text[nameEnd] == '"';
        if (quoted) {
            // JSON member: "name" : "value"
            size_t k = nameEnd + 1;
            while (k < stop && IsSpace(text[k]))
                ++k;
            if (k < stop && text[k] == ':') {
                ++k;
                while (k < stop && IsSpace(text[k]))
                    ++k;
                if (k < stop && text[k] == '"') {
                    size_t valueEnd = k + 1;
                    while (valueEnd < stop && text[valueEnd] != '"')
                        valueEnd += text[valueEnd] == '\\' ? 2 : 1;
                    i = add(k + 1, valueEnd < stop ? valueEnd : stop);
                    continue;
                }
            }
            i = nameEnd;
            continue;
        }
        if (nameEnd < stop && text[nameEnd] == '=') {
            // form or query field: name=value
            size_t valueEnd = nameEnd + 1;
            while (valueEnd < stop && !EndsFormValue(text[valueEnd]))
                ++valueEnd;
            i = add(nameEnd + 1, valueEnd);
            continue;
        }
        i = nameEnd;
    }
}

// Every place in text[0, stop) where the value stands, in text order (Knuth-Morris-
// Pratt: linear whatever the text, where a naive search is not).
template <typename C>
void FindValue(const std::basic_string<C>& text, size_t stop, const std::basic_string<C>& value, std::vector<stSpan>& spans)
{
    size_t n = value.size();
    if (n == 0 || n > stop)
        return;
    std::vector<size_t> border(n, 0);
    for (size_t q = 1, k = 0; q < n; ++q) {
        while (k > 0 && value[q] != value[k])
            k = border[k - 1];
        if (value[q] == value[k])
            ++k;
        border[q] = k;
    }
    for (size_t i = 0, k = 0; i < stop; ++i) {
        while (k > 0 && text[i] != value[k])
            k = border[k - 1];
        if (text[i] == value[k])
            ++k;
        if (k == n) {
            spans.push_back({i + 1 - n, i + 1});
            k = border[k - 1];
        }
    }
}

// The masked form of text[0, stop), cut at `limit` characters. clearEnd: where in
// the text the last character copied in clear ends (0 when none was).
template <typename C>
std::basic_string<C> BuildMasked(const std::basic_string<C>& text, size_t stop, const std::vector<stSpan>& spans,
                                 size_t limit, size_t& clearEnd)
{
    static const C stars[] = {'*', '*', '*'};
    std::basic_string<C> out;
    out.reserve(std::min(stop, limit));
    clearEnd = 0;
    size_t at = 0;
    auto copyClear = [&](size_t to) {
        size_t count = std::min(to - at, limit - out.size());
        out.append(text, at, count);
        if (count > 0)
            clearEnd = at + count;
    };
    for (size_t k = 0; k < spans.size() && out.size() < limit;) {
        size_t from = spans[k].from, to = spans[k].to;
        // Overlapping and touching spans become one "***".
        for (++k; k < spans.size() && spans[k].from <= to; ++k)
            to = std::max(to, spans[k].to);
        if (from > at)
            copyClear(from);
        out.append(stars, std::min<size_t>(3, limit - std::min(limit, out.size())));
        at = std::max(at, to);
    }
    if (at < stop && out.size() < limit)
        copyClear(stop);
    return out;
}

template <typename C>
std::basic_string<C> MaskSecretsIn(const std::basic_string<C>& text, size_t limit)
{
    std::shared_ptr<const stSecretValues> known = SecretValues();
    const auto& values = known->Of(&text);
    // Only a little more than the kept part is read: enough that a known value
    // standing across the cut is still found whole.
    size_t lookAhead = known->nLongest + 1;
    size_t window = limit > text.size() ? text.size() : limit + lookAhead;
    for (;;) {
        size_t stop = std::min(window, text.size());
        std::vector<stSpan> spans;
        FindNamedSecrets(text, stop, spans);
        for (const auto& value : values) {
            size_t before = spans.size();
            FindValue(text, stop, value, spans);
            std::inplace_merge(spans.begin(), spans.begin() + (std::ptrdiff_t)before, spans.end(),
                               [](const stSpan& a, const stSpan& b) { return a.from < b.from; });
        }
        size_t clearEnd = 0;
        std::basic_string<C> out = BuildMasked(text, stop, spans, limit, clearEnd);
        // Masks that shortened the text can pull characters near the window's end
        // into the kept part; those are only safe when no known value can cross it.
        if (stop == text.size() || (out.size() >= limit && clearEnd + lookAhead <= stop))
            return out;
        window = window > text.size() / 2 ? text.size() : window * 2;
    }
}

}  // namespace

std::string WideToAnsi(const wchar_t* text, int length)
{
    return EncodeUtf8(text, length);
}

std::string WideToUtf8(const wchar_t* text, int length)
{
    return EncodeUtf8(text, length);
}

std::string WideToUtf8(const std::wstring& text)
{
    return EncodeUtf8(text.data(), (int)text.size());
}

std::wstring AnsiToWide(const char* text, int length)
{
    return DecodeUtf8(text, length);
}

std::wstring Utf8ToWide(const char* text, int length)
{
    return DecodeUtf8(text, length);
}

std::wstring Utf8ToWide(const std::string& text)
{
    return DecodeUtf8(text.data(), (int)text.size());
}

// A character takes at most four bytes: its first maxChars decode alike from the
// first 4 * maxChars bytes as from the whole text.
std::wstring Utf8ToWideCut(const std::string& text, size_t maxChars)
{
    size_t bytes = maxChars > text.size() / 4 ? text.size() : maxChars * 4;
    std::wstring wide = DecodeUtf8(text.data(), (int)bytes);
    if (wide.size() > maxChars)
        wide.resize(maxChars);
    return wide;
}

std::string Utf8ToAnsi(const char* text, int length)
{
    std::wstring wide = Utf8ToWide(text, length);
    return WideToAnsi(wide.data(), (int)wide.size());
}

std::string UrlEncode(const std::string& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == 0)
            break;
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_') {
            out += (char)c;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

static int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string UrlDecode(const std::string& text)
{
    std::string out;
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '%' && i + 2 < n && IsHexDigit((unsigned char)text[i + 1]) &&
            IsHexDigit((unsigned char)text[i + 2])) {
            out += (char)(HexValue((unsigned char)text[i + 1]) * 16 + HexValue((unsigned char)text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool IsHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Goes on behind each replacement, so a replacement that contains the text to find
// cannot make it loop for ever.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& find, const std::wstring& replacement)
{
    if (find.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::wstring::npos) {
        text.replace(pos, find.size(), replacement);
        pos += replacement.size();
    }
    return text;
}

bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out)
{
    return SplitInto(text, delimiter, out);
}

bool SplitString(const std::string& text, const std::string& delimiter, std::list<std::string>& out)
{
    return SplitInto(text, delimiter, out);
}

bool LeadingInt(const std::string& text, int& value)
{
    size_t at = 0;
    bool negative = at < text.size() && text[at] == '-';
    if (negative || (at < text.size() && text[at] == '+')) ++at;
    long long number = 0;
    size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (number <= 0x80000000LL) number = number * 10 + (text[at] - '0');
    if (at == first) {
        value = 0;
        return false;
    }
    number = negative ? -number : number;
    value = (int)std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, number));
    return true;
}

int LeadingIntOr0(const std::string& text)
{
    int value = 0;
    LeadingInt(text, value);
    return value;
}

std::string IntToString(int value)
{
    char buffer[16];
    snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

wchar_t* CopyWideString(wchar_t* destination, int capacity, const wchar_t* source, int count)
{
    if (!destination || capacity <= 0)
        return destination;
    wmemset(destination, 0, (size_t)capacity);
    if (!source)
        return destination;
    int limit = count < capacity - 1 ? count : capacity - 1;
    // Stops at the source's own end as well; the rest is already zero.
    for (int i = 0; i < limit && source[i]; ++i)
        destination[i] = source[i];
    return destination;
}

bool IsIpv4Literal(const std::wstring& text)
{
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || c == L'.'))
            return false;
    // Four numbers joined by dots at the start; anything behind them only has to be
    // digits and dots.
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != L'.')
                return false;
            ++i;
        }
        if (i >= text.size() || text[i] < L'0' || text[i] > L'9')
            return false;
        long value = 0;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
            if (value <= 255)
                value = value * 10 + (text[i] - L'0');
            ++i;
        }
        if (value > 255)
            return false;
    }
    return true;
}

std::string MaskSecrets(const std::string& text)
{
    return MaskSecretsIn(text, std::string::npos);
}

std::wstring MaskSecrets(const std::wstring& text)
{
    return MaskSecretsIn(text, std::wstring::npos);
}

std::string MaskSecretsAndCut(const std::string& text, size_t maxChars)
{
    return MaskSecretsIn(text, maxChars);
}

std::wstring MaskSecretsAndCut(const std::wstring& text, size_t maxChars)
{
    return MaskSecretsIn(text, maxChars);
}

void AddSecretValue(const std::wstring& value)
{
    // Masking a value this short would hide every ordinary text that holds it ("5"
    // turning every 5 of the log into "***"); such a value is no secret worth the loss.
    if (value.size() < MinSecretChars)
        return;
    std::lock_guard<std::mutex> guard(g_secretLock);
    auto known = std::find(g_secretOrder.begin(), g_secretOrder.end(), value);
    if (known != g_secretOrder.end())
        g_secretOrder.erase(known);
    g_secretOrder.push_back(value);
    if (g_secretOrder.size() > MaxSecretValues)
        g_secretOrder.erase(g_secretOrder.begin());
    auto values = std::make_shared<stSecretValues>();
    for (const std::wstring& secret : g_secretOrder) {
        std::string utf8 = WideToUtf8(secret);
        std::string encoded = UrlEncode(utf8);
        for (const std::string& form : {utf8, encoded}) {
            if (std::find(values->narrow.begin(), values->narrow.end(), form) != values->narrow.end())
                continue;
            values->narrow.push_back(form);
            values->wide.push_back(Utf8ToWide(form));
            values->nLongest = std::max({values->nLongest, form.size(), values->wide.back().size()});
        }
    }
    g_secrets = values;
}
