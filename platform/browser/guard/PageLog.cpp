#include "PageLog.h"

#include <QRegularExpression>

#include <chrono>

namespace {

// Longer texts are cut before they are searched, so that a page logging megabytes
// costs the UI thread little.
constexpr int kScannedChars = 16384;

int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s'\"<>`]*"));
    const bool cut = text.size() > kScannedChars;
    const QString scanned = cut ? text.left(kScannedChars) : text;
    QString out;
    int from = 0;
    for (QRegularExpressionMatchIterator it = address.globalMatch(scanned); it.hasNext();) {
        QRegularExpressionMatch match = it.next();
        out += scanned.midRef(from, match.capturedStart() - from);
        from = match.capturedEnd();
        QStringRef whole = match.capturedRef();
        int slashes = whole.indexOf(QLatin1String("://"));
        out += whole.left(slashes + 3);
        // An address that the cut ended may end inside its user part: nothing of it.
        if (cut && match.capturedEnd() == scanned.size()) continue;
        QStringRef rest = whole.mid(slashes + 3);
        int end = 0;
        while (end < rest.size() && rest.at(end) != '/' && rest.at(end) != '?' && rest.at(end) != '#' && rest.at(end) != '\\')
            ++end;
        QStringRef authority = rest.left(end);
        out += authority.mid(authority.lastIndexOf('@') + 1);   // without user and password
    }
    out += scanned.midRef(from);
    return out.simplified().left(maxChars);
}

std::wstring PageTextForLog(const std::wstring& text, int maxChars)
{
    return PageTextForLog(QString::fromStdWString(text), maxChars).toStdWString();
}
