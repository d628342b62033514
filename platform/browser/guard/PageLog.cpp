#include "PageLog.h"

#include <QRegularExpression>

#include <algorithm>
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

// A name says its value is a secret when it holds one of these words anywhere, in any
// case ("tokenid", "accesskeyid", "passwordhash", "sigv4", "X-Amz-Signature"). A
// name that only happens to hold one ("monkey", "design", "zipcode") is masked too:
// a plain value masked costs a reader one value, a secret passed costs the host it.
const char* const kSecretWords[] = {"token", "sig",    "auth",   "key",  "pass",   "pwd", "sid",   "session", "ticket",
                                    "secret", "code",  "cred",   "cookie", "jwt",  "nonce", "otp", "hmac",  "csrf",
                                    "xsrf"};
// Names whose value may be a phrase: blanks inside it do not end it ("password=my
// pass phrase"); the next field, a separator or the line's end does.
const char* const kPhraseSecretWords[] = {"password", "passwd", "passphrase", "pwd"};
// Chinese writes a compound's head last and without separators ("登录密码", "短信验证码"):
// a name in Chinese names a secret when it ends with one of these, and not when it only
// starts with one ("密码错误" names an error, "密码长度" a length).
const char* const kChineseSecretWords[] = {"密码", "口令", "令牌", "密钥", "秘钥", "验证码", "校验码",
                                           "授权码", "动态码", "推流码", "凭证", "凭据"};
const char* const kChinesePhraseSecretWords[] = {"密码", "口令"};
// Words joining a Chinese name to its value, written on to the name ("密码是 K",
// "登录密码为：K"): the name is what stands before them.
const char* const kChineseLinkWords[] = {"是", "为"};
// Short names that name a secret only as a whole part of a name ("pin", "user_pin",
// "PIN"), not inside a word ("ping", "spinner", "shipping").
const char* const kWholeSecretWords[] = {"pin"};
// The only names kept apart although they hold a secret word: the parts of names
// (split at "_", "-", "." and where a lower-case letter meets an upper-case one) that
// a live page's player and layout log with plain values (a video's codec and
// decoder, a key frame's interval, a panel's side, a message's author). Any other
// part of the same name still counts: "side_key" names a secret.
const char* const kPlainNames[] = {"author", "codec", "decoder", "encoder", "keyboard", "keyframe", "side"};
// Names whose value is the whole rest of the line: a header's credentials hold several
// values ("a=1; remember_me=...", "Token token=\"...\"", "Digest username=..., response=...").
const char* const kLineSecretWords[] = {"cookie", "authorization"};
// Values that say how something went rather than what it is: kept after a secret's
// name ("auth OK", "token expired", "password not set"), as are short numbers, error
// names ("ERR_CONNECTION_REFUSED") and nothing.
const char* const kStatusWords[] = {
    "ok", "okay", "yes", "no", "not", "on", "off", "true", "false", "null", "undefined", "none", "nan", "empty",
    "missing", "set", "unset", "valid", "invalid", "expired", "revoked", "required", "wrong", "incorrect", "mismatch",
    "unknown", "error", "failed", "failure", "fail", "denied", "refused", "rejected", "accepted", "success",
    "succeeded", "done", "ready", "pending", "changed", "saved", "updated", "reset", "cleared", "removed",
    "remembered", "forgotten", "sent", "received", "timeout", "too", "started", "stopped", "loaded", "restored",
    "stored", "created", "deleted", "closed", "opened", "active", "inactive", "enabled", "disabled", "verified",
    "granted", "refreshed", "renewed", "available", "unavailable"};
// Words that join a secret's name to its value in a sentence ("password is K", "the
// password for ann is K"), looked for this many words after the name.
const char* const kLinkWords[] = {"is", "was", "are", "were", "equals"};
constexpr int kLinkReachWords = 3;
// Words that join one sentence to the next: a pass phrase ends before one ("password=K
// then the user clicked save").
const char* const kClauseWords[] = {"then", "and", "but", "or", "so", "when", "while", "after", "before", "because"};
// A value that is only the kind of what follows: the word after it is masked too.
const char* const kAuthSchemes[] = {"bearer", "basic", "digest", "token"};
// Words that stand before a credential also where no name does ("got Bearer ... from").
const char* const kCredentialKinds[] = {"bearer", "basic"};
// A word of letters and digits this long, holding both, has the shape of a key, a
// token or a signature, whatever names it (the usual ones have 20 to 64).
constexpr int kSecretShapeChars = 16;
// The shortest credential a kind names; shorter words after "Basic" are plain text.
constexpr int kCredentialChars = 8;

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

// A name's characters: ASCII ones, and the letters of any other script (a page in
// Chinese names its fields in Chinese).
bool IsNameChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || (c.unicode() > 0x7f && c.isLetter());
}

bool IsQuote(QChar c) { return c == '"' || c == '\''; }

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
            out += text[i + 1] == 't' ? '\t' : '\n';
            ++i;
            continue;
        }
        out += c;
    }
    flush();
    return out;
}

bool IsLineBreak(QChar c) { return c == '\n' || c == '\r'; }

// The text as the browser would read an address in it: escapes undone, full-width
// forms ("：", "／") made plain, a backslash taken for a slash, control characters kept
// inside their word (line breaks as '\n', the others as tabs). Soft hyphens,
// zero-width and other invisible format characters are dropped: "to\u00ADken" is
// read as "token".
QString Decoded(const QString& text)
{
    QString out = text;
    for (int pass = 0; pass < kDecodePasses; ++pass) {
        QString next = DecodeOnce(out);
        if (next == out) break;
        out = next;
    }
    out.resize(int(std::remove_if(out.begin(), out.end(), [](QChar c) { return c.category() == QChar::Other_Format; }) -
                   out.begin()));
    out = out.normalized(QString::NormalizationForm_KC);
    for (QChar& c : out) {
        if (c == '\\') c = '/';
        else if (IsLineBreak(c)) c = '\n';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = '\t';
    }
    return out;
}

int LineEnd(const QString& text, int from)
{
    while (from < text.size() && text[from] != '\n') ++from;
    return from;
}

int WordEnd(const QString& text, int from)
{
    while (from < text.size() && !EndsWord(text[from])) ++from;
    return from;
}

// "javascript:" and "data:" addresses carry their whole content: nothing after them is
// kept. "data:" is one only where a media type or its "," follows ("data:text/html,",
// "data:;base64,"): "Got data: 5 items" is plain text.
QString DropScriptAddresses(const QString& text)
{
    const int n = text.size();
    for (int colon = text.indexOf(':'); colon >= 0; colon = text.indexOf(':', colon + 1)) {
        int start = colon;
        while (start > 0 && IsSchemeChar(text[start - 1])) --start;
        QStringRef scheme = text.midRef(start, colon - start);
        if (scheme.compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0 ||
            scheme.compare(QLatin1String("vbscript"), Qt::CaseInsensitive) == 0)
            return text.left(colon + 1);
        if (scheme.compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) continue;
        int k = colon + 1;
        while (k < n && (text[k] == '\t' || text[k] == '\n')) ++k;
        if (k < n && (text[k] == ',' || text[k] == ';')) return text.left(colon + 1);
        if (k >= n || !text[k].isLetter() || text[k].unicode() > 0x7f) continue;
        while (k < n && IsSchemeChar(text[k])) ++k;
        if (k < n && text[k] == '/') return text.left(colon + 1);
    }
    return text;
}

// Every address ("scheme:/...", "//host...") cut to its scheme, host and port: no user,
// password, path, query or fragment. One whose user part the cut of the text may have
// ended keeps its scheme only.
QString CutAddresses(const QString& text, bool textWasCut)
{
    static const QRegularExpression address(QStringLiteral("(?<![A-Za-z0-9+./-])(?:[A-Za-z][A-Za-z0-9+.-]*:/+|//)"));
    QString out;
    int from = 0;
    // The first "@" at or after where it was last looked for (the text's end when
    // there is none): the addresses come in order, so the text is searched once.
    int nextAt = -1;
    auto atFrom = [&](int host) {
        if (nextAt < host) {
            nextAt = text.indexOf('@', host);
            if (nextAt < 0) nextAt = text.size();
        }
        return nextAt;
    };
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
                int later = atFrom(host);
                if (later == text.size() || later - host > kPasswordReach) continue;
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

// True when the part is one of the plain names, a plural "s" and trailing digits
// aside ("sides", "decoder2").
bool IsPlainName(QStringRef part)
{
    while (!part.isEmpty() && part.back().isDigit()) part.chop(1);
    for (int plural = 0; plural < 2 && !part.isEmpty(); ++plural, part.chop(1)) {
        for (const char* name : kPlainNames)
            if (part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
        if (!part.endsWith('s', Qt::CaseInsensitive)) break;
    }
    return false;
}

// Calls part(from, size) for each part of a name: split at "_", "-", "." and where a
// lower-case letter meets an upper-case one ("accessToken"); true as soon as part is.
template <typename Part>
bool AnyPart(QStringRef name, Part part)
{
    int from = 0;
    const int n = name.size();
    for (int i = 1; i <= n; ++i) {
        bool separator = i < n && (name[i] == '_' || name[i] == '-' || name[i] == '.');
        bool camel = i < n && name[i - 1].isLower() && name[i].isUpper();
        if (i < n && !separator && !camel) continue;
        if (part(from, i - from)) return true;
        from = separator ? i + 1 : i;
    }
    return false;
}

// True when the name holds one of the words anywhere outside its plain parts.
template <size_t N>
bool HoldsWord(QStringRef name, const char* const (&words)[N])
{
    QString rest = name.toString().toLower();
    // A plain part becomes separators: no word is found in it or across it.
    AnyPart(name, [&](int from, int size) {
        if (IsPlainName(name.mid(from, size))) std::fill(rest.begin() + from, rest.begin() + from + size, QChar('.'));
        return false;
    });
    for (const char* word : words)
        if (rest.contains(QLatin1String(word))) return true;
    return false;
}

template <size_t N>
bool IsOneOf(QStringRef word, const char* const (&words)[N])
{
    for (const char* one : words)
        if (word.compare(QLatin1String(one), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// True when the name ends with one of the (Chinese) words, or with one and a word
// joining it to its value.
template <size_t N>
bool EndsWithWord(QStringRef name, const char* const (&words)[N])
{
    if (name.isEmpty() || name.back().unicode() < 0x80) return false;   // most names: no word to make
    for (const char* link : kChineseLinkWords)
        if (name.size() > 1 && name.endsWith(QString::fromUtf8(link))) {
            name.chop(1);
            break;
        }
    for (const char* word : words)
        if (name.endsWith(QString::fromUtf8(word))) return true;
    return false;
}

// True when a whole part of the name is one of the short secret words.
bool HasWholeSecretPart(QStringRef name)
{
    return AnyPart(name, [&](int from, int size) { return IsOneOf(name.mid(from, size), kWholeSecretWords); });
}

// True when the name says its value is a secret, in English or in Chinese.
bool IsSecretName(QStringRef name)
{
    return HoldsWord(name, kSecretWords) || EndsWithWord(name, kChineseSecretWords) || HasWholeSecretPart(name);
}

// True when the name's value may be a phrase with blanks.
bool IsPhraseName(QStringRef name)
{
    return HoldsWord(name, kPhraseSecretWords) || EndsWithWord(name, kChinesePhraseSecretWords);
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

// A value that reads as a status, not a secret: nothing, a number of at most three
// digits (an HTTP status, a count), a status word, or an error's name ("ERR_...",
// "net::ERR_..."); a sentence's last sign aside ("OK.", "failed:").
bool ReadsAsStatus(QStringRef value)
{
    while (!value.isEmpty() && QStringLiteral(".!?:").contains(value.back())) value.chop(1);
    if (IsOneOf(value, kStatusWords)) return true;
    int scope = value.lastIndexOf(QLatin1String("::"));
    if (value.mid(scope < 0 ? 0 : scope + 2).startsWith(QLatin1String("ERR_"), Qt::CaseInsensitive)) return true;
    if (value.startsWith('-')) value = value.mid(1);
    if (value.size() > 3) return false;
    for (QChar c : value)
        if (!c.isDigit()) return false;
    return true;
}

// True when a part of the name is a secret word itself ("password", "accessToken",
// "api_key"), not a word that only holds one ("passed", "keyboard").
bool NamesASecret(QStringRef name)
{
    return AnyPart(name, [&](int from, int size) {
        QStringRef part = name.mid(from, size);
        QStringRef single = part.endsWith('s', Qt::CaseInsensitive) ? part.chopped(1) : part;
        for (QStringRef form : {part, single})
            if (IsOneOf(form, kSecretWords) || IsOneOf(form, kPhraseSecretWords) || IsOneOf(form, kWholeSecretWords))
                return true;
        return EndsWithWord(part, kChineseSecretWords);
    });
}

// A word of English prose: letters only, no capital past its start ("expired",
// "Session"); "hunter2", "Tr0ub4dor", "8f3a9c" and words in Chinese, which runs its
// words together, are not.
bool IsProseWord(QStringRef word)
{
    for (int k = 0; k < word.size(); ++k)
        if (word[k].unicode() > 0x7f || !word[k].isLetter() || (k > 0 && word[k].isUpper())) return false;
    return !word.isEmpty();
}

// True when a field ("name=", "name:") starts at `at`.
bool StartsField(const QString& text, int at)
{
    int k = at;
    while (k < text.size() && IsNameChar(text[k])) ++k;
    return k > at && k < text.size() && (text[k] == '=' || text[k] == ':');
}

// "&" ends a value only before the next field ("token=K&room=12"): inside a password
// ("Tr0ub4dor&3") it is one of its signs.
bool EndsValueAt(const QString& text, int at)
{
    return EndsValue(text[at]) && (text[at] != '&' || StartsField(text, at + 1));
}

// Where the value starting at `from` ends: at a sign that ends values or the line's end.
int ValueEnd(const QString& text, int from)
{
    while (from < text.size() && !EndsValueAt(text, from) && text[from] != '\n') ++from;
    return from;
}

// Value or prose, where only a blank stands between a secret's name and the words
// `from` to `to` after it (a separator, "=", ":" or "：", always makes what follows a
// value; so do quotes). A console argument is the last word of its clause ("password
// letmein", "pass letmein, token abc"), while a sentence goes on ("Password must be at
// least 8 characters", "key frame interval 2"). So the words are prose when each has
// the shape of English prose and more words of the sentence follow them; after a name
// that only holds a secret word ("passed all") the shape is enough. A word naming a
// secret itself ("session token K") is a name. Prose is read on as text, so a name in
// it still counts.
bool ReadsAsProse(const QString& text, QStringRef name, int from, int to)
{
    QStringRef words = text.midRef(from, to - from);
    int blank = words.indexOf(' ');
    QStringRef first = blank < 0 ? words : words.left(blank);
    if (IsProseWord(first) && NamesASecret(first)) return true;
    if (!IsProseWord(first) || (blank >= 0 && !IsProseWord(words.mid(blank + 1)))) return false;
    if (!NamesASecret(name)) return true;
    int next = to;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    return next > to && next < text.size() && text[next].isLetterOrNumber();
}

// True when a field of its own starts at `at` ("password strength: weak"): a name, then
// a separator and a blank.
bool StartsFieldAndBlank(const QString& text, int at)
{
    int k = at;
    while (k < text.size() && IsNameChar(text[k])) ++k;
    return StartsField(text, at) && k + 1 < text.size() && text[k + 1] == ' ';
}

// Where a secret's value starts when a name and a blank come before it: at the next
// word, or after a word joining them ("is") a few words on; at a status, where it is.
// wordsBetween: whether other words stood between the name and that joining word.
int BlankValueStart(const QString& text, int k, bool* wordsBetween)
{
    const int n = text.size();
    *wordsBetween = false;
    if (ReadsAsStatus(text.midRef(k, ValueEnd(text, k) - k))) return k;
    for (int word = k, count = 0; count < kLinkReachWords && word < n; ++count) {
        int end = ValueEnd(text, word);
        if (end == word) break;
        int next = end;
        while (next < n && (text[next] == ' ' || text[next] == '\t')) ++next;
        QStringRef link = text.midRef(word, end - word);
        if (link.endsWith(':')) link.chop(1);   // "password is: K"
        if (IsOneOf(link, kLinkWords)) {
            *wordsBetween = count > 0;
            return next;
        }
        if (next == end) break;
        word = next;
    }
    return k;
}

// A saying about the name's thing, not its value: words stood between the name and
// "is", and one short word of prose follows ("the key to success is patience"). A
// password's value may be any word, so after its name this never holds.
bool ReadsAsSaying(const QString& text, QStringRef name, int from, int to)
{
    QStringRef value = text.midRef(from, to - from);
    return !IsPhraseName(name) && IsProseWord(value) && value.size() < kSecretShapeChars;
}

// A phrase's end: past blanks and the words behind them, up to a separator, the next
// field, a word joining sentences or the line's end.
int PhraseEnd(const QString& text, int valueEnd)
{
    const int n = text.size();
    for (;;) {
        int next = valueEnd;
        while (next < n && (text[next] == ' ' || text[next] == '\t')) ++next;
        if (next == valueEnd || next >= n || EndsValue(text[next]) || text[next] == '\n' || StartsField(text, next) ||
            IsOneOf(text.midRef(next, ValueEnd(text, next) - next), kClauseWords))
            return valueEnd;
        valueEnd = ValueEnd(text, next);
    }
}

// Where the quoted value opened at `open` ends: at a closing quote that something
// ending a value follows ("," "}" ...), not at one inside the value (an escaped quote
// the decoding made plain: "ab\"K" reads ab"K); without one, at the line's end.
int QuotedValueEnd(const QString& text, int open)
{
    const QChar quote = text[open];
    const int n = text.size();
    int q = open + 1;
    for (; q < n && text[q] != '\n'; ++q) {
        if (text[q] != quote) continue;
        int after = q + 1;
        while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
        if (after == n || text[after] == '\n' || QStringLiteral(",;:)]}&>/+").contains(text[after])) return q;
    }
    return q;
}

// The values of "name=value", "name: value", "name := value", "\"name\": \"value\"",
// "/name/value" and "name value" (a console line's arguments, joined by a blank) whose
// name says secret, masked; a cookie's or authorisation's to the end of its line, a
// password's over its blanks.
QString MaskNamedSecrets(const QString& text)
{
    QString out;
    const int n = text.size();
    int i = 0;
    auto mask = [&](int from, int to) {
        if (to > from) out += ReadsAsStatus(text.midRef(from, to - from)) ? text.midRef(from, to - from) : QStringRef(&kMask);
    };
    // A credential's kind and blank ("Bearer K") take the credential into the value.
    auto credentialEnd = [&](int from, int valueEnd) {
        return IsAuthScheme(text.midRef(from, valueEnd - from)) && valueEnd < n && text[valueEnd] == ' '
                   ? WordEnd(text, valueEnd + 1)
                   : valueEnd;
    };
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
        bool blankStyle = nameEnd < n && (text[nameEnd] == ' ' || text[nameEnd] == '\t') && k < n &&
                          (!EndsValue(text[k]) || IsQuote(text[k])) && text[k] != '=' && text[k] != ':' &&
                          text[k] != '\n';
        if (blankStyle && IsSecretName(name)) {
            out += text.midRef(i, k - i);
            bool wordsBetween = false;
            int value = BlankValueStart(text, k, &wordsBetween);
            if (value < n && IsQuote(text[value])) {
                out += text.midRef(k, value + 1 - k);
                i = QuotedValueEnd(text, value);
                mask(value + 1, i);
                continue;
            }
            int valueEnd = credentialEnd(value, ValueEnd(text, value));
            if (StartsFieldAndBlank(text, value) || ReadsAsProse(text, name, value, valueEnd) ||
                (wordsBetween && ReadsAsSaying(text, name, value, valueEnd))) {
                i = k;
                continue;
            }
            if (valueEnd == ValueEnd(text, value) && IsPhraseName(name)) valueEnd = PhraseEnd(text, valueEnd);
            out += text.midRef(k, value - k);
            mask(value, valueEnd);
            i = valueEnd;
            continue;
        }
        if (nameEnd < n && text[nameEnd] == '(' && IsSecretName(name)) {
            // A call's first argument: "setPassword(\"K\")".
            k = nameEnd + 1;
            while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
            out += text.midRef(i, k - i);
            bool quoted = k < n && (text[k] == '"' || text[k] == '\'');
            if (quoted) out += text[k];
            i = quoted ? QuotedValueEnd(text, k) : ValueEnd(text, k);
            mask(quoted ? k + 1 : k, i);
            continue;
        }
        if (k >= n || (text[k] != '=' && text[k] != ':' && !pathStyle) || !IsSecretName(name)) {
            out += name;
            i = nameEnd;
            continue;
        }
        ++k;
        if (!pathStyle)
            while (k < n && (text[k] == '=' || text[k] == ':' || text[k] == '>')) ++k;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
        out += text.midRef(i, k - i);
        if (HoldsWord(name, kLineSecretWords)) {
            i = LineEnd(text, k);
            mask(k, i);
            continue;
        }
        if (k < n && (text[k] == '"' || text[k] == '\'')) {
            out += text[k];
            i = QuotedValueEnd(text, k);
            mask(k + 1, i);
            continue;
        }
        int valueEnd = k;
        while (valueEnd < n && !EndsValueAt(text, valueEnd) && !(pathStyle && text[valueEnd] == '/')) ++valueEnd;
        int credential = credentialEnd(k, valueEnd);
        if (credential != valueEnd) {
            valueEnd = credential;
        } else if (!pathStyle && IsPhraseName(name)) {
            valueEnd = PhraseEnd(text, valueEnd);
        }
        mask(k, valueEnd);
        i = valueEnd;
    }
    return out;
}

bool IsShapeChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
}

// A long run of letters and digits holding both.
bool HasSecretShape(QStringRef piece)
{
    int letters = 0, digits = 0;
    for (QChar c : piece) {
        if (c.isDigit()) ++digits;
        else if (c != '_' && c != '-' && c != '+') ++letters;
    }
    return letters > 0 && digits > 0 && letters + digits >= kSecretShapeChars;
}

// A JSON web token: three base64 parts, the first an encoded "{\"".
bool IsJsonWebToken(QStringRef run)
{
    return run.startsWith(QLatin1String("eyJ")) && run.count('.') >= 2;
}

bool IsCredentialKind(QStringRef word)
{
    for (const char* kind : kCredentialKinds)
        if (word.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The word after a credential's kind is the credential unless it is a plain word: one
// holds a digit, a capital past its start or base64's padding.
bool IsCredential(QStringRef word)
{
    if (word.size() < kCredentialChars) return false;
    for (int k = 0; k < word.size(); ++k)
        if (word[k].isDigit() || (k > 0 && word[k].isUpper()) || word[k] == '=') return true;
    return false;
}

// Secrets by their shape, whatever names them or none: JSON web tokens, long words
// mixing letters and digits (each part between dots on its own, so that a host or a
// file name keeps its plain parts), the credential after "Bearer" or "Basic".
QString MaskSecretShapes(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (!IsShapeChar(text[i])) {
            out += text[i++];
            continue;
        }
        int end = i;
        while (end < n && (IsShapeChar(text[end]) || text[end] == '.')) ++end;
        QStringRef run = text.midRef(i, end - i);
        if (IsJsonWebToken(run)) {
            out += kMask;
            i = end;
            continue;
        }
        for (int from = i; from < end;) {
            int to = from;
            while (to < end && text[to] != '.') ++to;
            QStringRef piece = text.midRef(from, to - from);
            out += HasSecretShape(piece) ? QStringRef(&kMask) : piece;
            if (to < end) out += '.';
            from = to + 1;
        }
        i = end;
        if (!IsCredentialKind(run)) continue;
        int word = i;
        while (word < n && (text[word] == ' ' || text[word] == '\t')) ++word;
        // Only a blank makes the next word the credential: "basic/basic/..." reads on.
        if (word == i) continue;
        int wordEnd = WordEnd(text, word);
        if (IsCredential(text.midRef(word, wordEnd - word))) {
            out += text.midRef(i, word - i);
            out += kMask;
            i = wordEnd;
        }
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
    shown = MaskSecretShapes(shown);
    return shown.simplified().left(maxChars);
}

std::wstring PageTextForLog(const std::wstring& text, int maxChars)
{
    return PageTextForLog(QString::fromStdWString(text), maxChars).toStdWString();
}

QString AddressForLog(const QUrl& url)
{
    constexpr int kAddressChars = 200;
    // "about:blank" and "about:srcdoc" name no place: their name is all they say.
    const QUrl::FormattingOptions kept = url.scheme() == QLatin1String("about") ? QUrl::None : QUrl::RemovePath;
    QUrl origin = url.adjusted(QUrl::RemoveUserInfo | kept | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return PageTextForLog(origin.toString(), kAddressChars);
}
