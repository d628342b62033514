#include "PageLog.h"

#include <QRegularExpression>

#include <chrono>

namespace {

// Longer texts are cut before they are searched, so that a page logging megabytes
// costs the UI thread little.
constexpr int kScannedChars = 16384;
// Escapes inside escapes ("%253A", "\\u0025") are undone this many times at most.
constexpr int kDecodePasses = 3;
// How far past "user:" a password is looked for: a blank, quote or slash inside it
// ends no word here.
constexpr int kPasswordReach = 256;

// Parts of a name that say its value is a secret; erring towards masking is right in
// a page's text ("monkey" and "zipcode" are masked too).
const char* const kSecretWords[] = {"token", "sig",    "auth", "key",  "pass",   "pwd", "sid",   "session",
                                    "ticket", "secret", "code", "cred", "cookie", "jwt", "nonce", "otp"};
// A value that is only the kind of what follows: the word after it is masked too.
const char* const kAuthSchemes[] = {"bearer", "basic", "digest", "token"};

const QString kMask = QStringLiteral("***");

int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Where a word ends for the rules below: tabs and line breaks stay inside it, as the
// browser drops them from an address.
bool EndsWord(QChar c)
{
    return c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool IsNameChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool IsSchemeChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

int HexValue(QChar c)
{
    if (c >= '0' && c <= '9') return c.unicode() - '0';
    if (c >= 'a' && c <= 'f') return c.unicode() - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c.unicode() - 'A' + 10;
    return -1;
}

// One pass over JSON and script escapes ("\/", "\u002F", "\x2F") and percent escapes
// ("%2F", UTF-8 sequences whole).
QString DecodeOnce(const QString& text)
{
    QString out;
    out.reserve(text.size());
    QByteArray bytes;   // a run of percent escapes, decoded as UTF-8 at its end
    auto flush = [&] {
        if (!bytes.isEmpty()) out += QString::fromUtf8(bytes);
        bytes.clear();
    };
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        QChar c = text[i];
        if (c == '%' && i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            bytes += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
            continue;
        }
        flush();
        if (c == '\\' && i + 5 < n && text[i + 1] == 'u') {
            int value = 0, k = 2;
            for (; k < 6 && HexValue(text[i + k]) >= 0; ++k) value = value * 16 + HexValue(text[i + k]);
            if (k == 6) {
                out += QChar(value);
                i += 5;
                continue;
            }
        }
        if (c == '\\' && i + 3 < n && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += QChar(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
            continue;
        }
        if (c == '\\' && i + 1 < n && QStringLiteral("/\\\"'").contains(text[i + 1])) {
            out += text[i + 1];
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < n && QStringLiteral("ntr").contains(text[i + 1])) {
            out += '\t';
            ++i;
            continue;
        }
        out += c;
    }
    flush();
    return out;
}

// The text as the browser would read an address in it: escapes undone, full-width
// forms ("：", "／") made plain, a backslash taken for a slash, control characters kept
// inside their word.
QString Decoded(const QString& text)
{
    QString out = text;
    for (int pass = 0; pass < kDecodePasses; ++pass) {
        QString next = DecodeOnce(out);
        if (next == out) break;
        out = next;
    }
    out = out.normalized(QString::NormalizationForm_KC);
    for (QChar& c : out) {
        if (c == '\\') c = '/';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = '\t';
    }
    return out;
}

int WordEnd(const QString& text, int from)
{
    while (from < text.size() && !EndsWord(text[from])) ++from;
    return from;
}

// "javascript:" and "data:" carry their whole content: nothing after them is kept.
QString DropScriptAddresses(const QString& text)
{
    static const QRegularExpression script(QStringLiteral("(?<![A-Za-z0-9+.-])(javascript|vbscript|data):"),
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = script.match(text);
    return match.hasMatch() ? text.left(match.capturedEnd()) : text;
}

// Every address ("scheme:/...", "//host...") cut to its scheme, host and port: no user,
// password, path, query or fragment. One whose user part the cut of the text may have
// ended keeps its scheme only.
QString CutAddresses(const QString& text, bool textWasCut)
{
    static const QRegularExpression address(QStringLiteral("(?<![A-Za-z0-9+./-])(?:[A-Za-z][A-Za-z0-9+.-]*:/+|//)"));
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < from) continue;
        out += text.midRef(from, match.capturedStart() - from);
        out += match.capturedRef();
        int host = match.capturedEnd();
        int end = WordEnd(text, host);
        from = end;
        if (textWasCut && end == text.size()) break;
        int authorityEnd = host;
        while (authorityEnd < end && text[authorityEnd] != '/' && text[authorityEnd] != '?' && text[authorityEnd] != '#')
            ++authorityEnd;
        QStringRef authority = text.midRef(host, authorityEnd - host);
        int at = authority.lastIndexOf('@');
        if (at >= 0) {
            host += at + 1;
        } else {
            // "user:password" whose password holds a blank, quote or slash: the host
            // comes after the next "@"; without one nothing of the word is kept.
            int colon = authority.startsWith('[') ? authority.indexOf(']') + 1 : 0;
            colon = authority.indexOf(':', colon);
            bool port = true;   // no colon, or digits only after it
            for (int k = colon + 1; colon >= 0 && k < authority.size(); ++k) port = port && authority[k].isDigit();
            if (!port) {
                int later = text.indexOf('@', host);
                if (later < 0 || later - host > kPasswordReach) continue;
                host = later + 1;
                end = WordEnd(text, host);
                from = end;
                authorityEnd = host;
                while (authorityEnd < end && text[authorityEnd] != '/' && text[authorityEnd] != '?' && text[authorityEnd] != '#')
                    ++authorityEnd;
            }
        }
        out += text.midRef(host, authorityEnd - host);
    }
    out += text.midRef(from);
    return out;
}

// In every word, a query or fragment ("?...", "#...") goes to the word's end, and a
// user part ("user:pass@") from the word's start: also where no scheme says it is an
// address ("db.example/x?sig=", "user:pass@db.example").
QString CutQueriesAndUsers(const QString& text)
{
    QString out;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        if (EndsWord(text[i])) {
            out += text[i++];
            continue;
        }
        int end = WordEnd(text, i);
        QStringRef word = text.midRef(i, end - i);
        int query = -1;
        for (int k = 0; k < word.size() && query < 0; ++k)
            if (word[k] == '?' || word[k] == '#') query = k;
        if (query >= 0) word = word.left(query);
        int at = word.lastIndexOf('@');
        out += word.mid(at + 1);
        i = end;
    }
    return out;
}

bool HasSecretWord(QStringRef name)
{
    QString lower = name.toString().toLower();
    for (const char* word : kSecretWords)
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

bool IsAuthScheme(QStringRef value)
{
    for (const char* scheme : kAuthSchemes)
        if (value.compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool EndsValue(QChar c)
{
    return EndsWord(c) || c == '&' || c == ',' || c == ';' || c == ')' || c == ']' || c == '}';
}

// The values of "name=value", "name: value", "\"name\": \"value\"" and "/name/value"
// whose name says secret, masked.
QString MaskNamedSecrets(const QString& text)
{
    QString out;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        int nameEnd = i;
        while (nameEnd < n && IsNameChar(text[nameEnd])) ++nameEnd;
        QStringRef name = text.midRef(i, nameEnd - i);
        int k = nameEnd;
        if (k < n && (text[k] == '"' || text[k] == '\'')) ++k;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
        bool pathStyle = i > 0 && text[i - 1] == '/' && k == nameEnd && k < n && text[k] == '/';
        if (!HasSecretWord(name) || k >= n || (text[k] != '=' && text[k] != ':' && !pathStyle)) {
            out += name;
            i = nameEnd;
            continue;
        }
        ++k;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
        out += text.midRef(i, k - i);
        int valueEnd = k;
        if (k < n && (text[k] == '"' || text[k] == '\'')) {
            out += text[k];
            valueEnd = text.indexOf(text[k], k + 1);
            if (valueEnd < 0) valueEnd = n;
            if (valueEnd > k + 1) out += kMask;
            i = valueEnd;
            continue;
        }
        while (valueEnd < n && !EndsValue(text[valueEnd]) && !(pathStyle && text[valueEnd] == '/')) ++valueEnd;
        if (IsAuthScheme(text.midRef(k, valueEnd - k)) && valueEnd < n && text[valueEnd] == ' ') {
            valueEnd = WordEnd(text, valueEnd + 1);
        }
        if (valueEnd > k) out += kMask;
        i = valueEnd;
    }
    return out;
}

} // namespace

bool CLineBudget::Take(int& leftOut)
{
    int64_t now = MonotonicMs();
    if (m_nStretchFrom < 0 || now - m_nStretchFrom >= m_nStretchMs) {
        m_nStretchFrom = now;
        m_nWritten = 0;
    }
    if (m_nWritten >= m_nLines) {
        ++m_nLeftOut;
        return false;
    }
    ++m_nWritten;
    leftOut = m_nLeftOut;
    m_nLeftOut = 0;
    return true;
}

QString PageTextForLog(const QString& text, int maxChars)
{
    const bool cut = text.size() > kScannedChars;
    QString shown = Decoded(cut ? text.left(kScannedChars) : text);
    shown = DropScriptAddresses(shown);
    shown = CutAddresses(shown, cut);
    shown = CutQueriesAndUsers(shown);
    shown = MaskNamedSecrets(shown);
    return shown.simplified().left(maxChars);
}

std::wstring PageTextForLog(const std::wstring& text, int maxChars)
{
    return PageTextForLog(QString::fromStdWString(text), maxChars).toStdWString();
}

QString AddressForLog(const QUrl& url)
{
    constexpr int kAddressChars = 200;
    QUrl origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return PageTextForLog(origin.toString(), kAddressChars);
}
