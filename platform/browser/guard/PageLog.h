// What a web page may put into the programs' logs: its lines come in a few a
// minute at most, each cut short, and no address in them says more than its origin
// (a script's path or query may carry a signature, a session or a key), nor any
// value named as a secret.
//
//   CLineBudget budget;   // the page bound
//   int leftOut = 0;
//   if (budget.Take(leftOut)) Log(PageTextForLog(message, 200));
#pragma once
#include <QString>
#include <QUrl>

#include <cstdint>
#include <string>

// Lines of one kind a page may put in the log: a few in each stretch of time; the
// others are counted, and the count is said before the next line written.
class CLineBudget {
public:
    // The bound of every line a page causes: 20 a minute.
    CLineBudget() : CLineBudget(20, 60000) {}
    CLineBudget(int lines, int64_t stretchMs) : m_nLines(lines), m_nStretchMs(stretchMs) {}

    // True when a line may be written now; leftOut is then the number of lines left
    // out since the last one written (say it first when not 0).
    bool Take(int& leftOut);

private:
    int m_nLines;
    int64_t m_nStretchMs;
    int64_t m_nStretchFrom = -1;   // monotonic ms the current stretch began
    int m_nWritten = 0;            // lines written in it
    int m_nLeftOut = 0;            // lines left out since the last one written
};

// A page's text as a log line may hold it, failing safe: read as the browser would
// read an address in it (JSON and percent escapes undone, full-width forms made plain,
// a backslash taken for a slash, invisible characters such as soft hyphens dropped),
// every address ("scheme:/...", "//host") cut to its scheme, host and port, nothing
// after "javascript:" or a "data:" address, every query and fragment cut and every
// "user:password@" dropped also where no scheme stands; the value of every
// "name=value", "name: value", "/name/value" and "name value" (a console line's
// arguments, "name is value" and "name(value)") whose name holds a word saying secret
// anywhere (token, sig, auth, key, pass, sid, session, ticket, code, csrf...:
// "tokenid", "monkey" too, but for a few plain names such as "decoder") masked unless
// it reads as a status (OK, failed, expired, ERR_..., a short number, a truth value,
// nothing; after a blank, also a word of prose where the name only holds a secret
// word, as "passed all"), a cookie's or authorisation's to the end of its line, a
// password's over its blanks to the next field or a word joining sentences ("then");
// and secrets by their shape whatever names them (JSON web tokens, long words
// mixing letters and digits, the credential after "Bearer"). Blanks run together, at
// most maxChars characters; its time grows with the text's length alone, however a
// page builds the text.
// The program's own masking of its log lines (known secret values) follows when the
// line is written.
QString PageTextForLog(const QString& text, int maxChars);
std::wstring PageTextForLog(const std::wstring& text, int maxChars);
// An address a page chose (its own, a pop-up's, a script's) as a log line may hold
// it: its scheme, host and port, through PageTextForLog, at most 200 characters.
QString AddressForLog(const QUrl& url);
