#include "GuardedPage.h"

#include <QMetaObject>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qint64 kDefaultBoundMb = 512;
// A page that allocates 100 MB a second passes its bound by a few tens of MB at most.
constexpr int kMemoryCheckMs = 250;
// Lines a page may log in a stretch of time; past them, the rest are counted. A
// page's dialogs tell little after the first few; its console may be worth reading
// over hours.
constexpr int kDialogLines = 5;
constexpr qint64 kDialogStretchMs = 600000;
constexpr int kConsoleLines = 20;
constexpr qint64 kConsoleStretchMs = 60000;
constexpr int kLoggedMessageChars = 200;

qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The parent of a process, from /proc/<pid>/stat (after the name, which may hold
// blanks and parentheses); 0 when unread.
qint64 ParentOf(qint64 pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%lld/stat", (long long)pid);
    FILE* file = fopen(path, "re");
    if (!file) return 0;
    char text[1024] = {};
    size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = 0;
    const char* end = strrchr(text, ')');
    long long parent = 0;
    char state = 0;
    return end && sscanf(end + 1, " %c %lld", &state, &parent) == 2 ? parent : 0;
}

// Only a process this one started (Chromium's renderers come through its zygote) is
// ever ended here.
bool DescendsFromThisProcess(qint64 pid)
{
    const qint64 self = getpid();
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        pid = ParentOf(pid);
        if (pid == self) return true;
    }
    return false;
}

// Where a page or script comes from, without path, query or user: those may carry keys.
QString OriginOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString Megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)) + " MB"; }

} // namespace

CGuardedPage::CGuardedPage(QWebEngineProfile* profile, QObject* parent, LogFn log)
    : QWebEnginePage(profile, parent), m_log(std::move(log))
{
    m_dialogLines.lines = kDialogLines;
    m_dialogLines.stretchMs = kDialogStretchMs;
    m_consoleLines.lines = kConsoleLines;
    m_consoleLines.stretchMs = kConsoleStretchMs;
    // Chromium does not always tell of a new renderer: the page's own thread looks.
    QObject::connect(&m_rendererTimer, &QTimer::timeout, this, [this] { FollowRenderer(); });
    QObject::connect(this, &QWebEnginePage::renderProcessPidChanged, this, [this] { FollowRenderer(); });
    m_rendererTimer.start(kMemoryCheckMs);
    KeepFromAskingToStay();
    SetMemoryBound(DefaultMemoryBound());
    m_watcher = std::thread([this] { WatchMemory(); });
}

CGuardedPage::~CGuardedPage()
{
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        m_watchEnds = true;
    }
    m_watchWake.notify_all();
    m_watcher.join();   // it only ever waits or reads a few lines of /proc
}

// Qt asks "leave this page?" in a box of its own that no page class can answer, and
// here the question left the page unable to leave at all (a reload or a new address
// did nothing). A listener of ours, first on every frame's window, keeps a page's own
// from ever asking.
void CGuardedPage::KeepFromAskingToStay()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("no-leave-question"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QStringLiteral(
        "addEventListener('beforeunload', function (e) { e.stopImmediatePropagation(); }, true);"));
    scripts().insert(script);
}

void CGuardedPage::SetMemoryBound(qint64 bytes)
{
    m_memoryBound = bytes > 0 ? bytes : 0;
}

void CGuardedPage::FollowRenderer()
{
    qint64 pid = renderProcessPid();
    if (pid > 0 && m_rendererPid.exchange(pid) != pid) m_stopped = false;
}

void CGuardedPage::WatchMemory()
{
    std::unique_lock<std::mutex> lock(m_watchLock);
    while (!m_watchWake.wait_for(lock, std::chrono::milliseconds(kMemoryCheckMs), [this] { return m_watchEnds; }))
        CheckMemory();
}

qint64 CGuardedPage::DefaultMemoryBound()
{
    const char* given = getenv("KAVRO_PAGE_MEMORY_MB");
    long long mb = given && *given ? atoll(given) : 0;
    return (mb > 0 ? mb : kDefaultBoundMb) * 1024 * 1024;
}

qint64 CGuardedPage::ProcessMemory(qint64 pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%lld/status", (long long)pid);
    FILE* file = fopen(path, "re");
    if (!file) return -1;
    long long anonKb = -1, shmemKb = 0, kb = 0;
    char line[256];
    while (fgets(line, sizeof line, file)) {
        if (sscanf(line, "RssAnon: %lld", &kb) == 1) anonKb = kb;
        else if (sscanf(line, "RssShmem: %lld", &kb) == 1) shmemKb = kb;
    }
    fclose(file);
    return anonKb < 0 ? -1 : (anonKb + shmemKb) * 1024;
}

// On the watching thread: what the page's own thread needs to know goes there.
void CGuardedPage::CheckMemory()
{
    qint64 pid = m_rendererPid, bound = m_memoryBound;
    if (m_stopped || pid <= 0 || bound <= 0) return;
    qint64 used = ProcessMemory(pid);
    if (used <= bound || !DescendsFromThisProcess(pid)) return;
    m_stopped = true;
    // Chromium reports the end through renderProcessTerminated, as for a crash.
    kill((pid_t)pid, SIGKILL);
    QMetaObject::invokeMethod(this, [this, used, bound] {
        Log(QStringLiteral("web page %1 stopped: its renderer held %2, more than the bound of %3")
                .arg(OriginOf(url()), Megabytes(used), Megabytes(bound)));
    }, Qt::QueuedConnection);
}

void CGuardedPage::javaScriptAlert(const QUrl& origin, const QString& message)
{
    AnsweredDialog("alert", origin, message);
}

bool CGuardedPage::javaScriptConfirm(const QUrl& origin, const QString& message)
{
    AnsweredDialog("confirm", origin, message);
    return false;
}

bool CGuardedPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString&, QString* result)
{
    AnsweredDialog("prompt", origin, message);
    if (result) result->clear();
    return true;
}

QStringList CGuardedPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    AnsweredDialog("file chooser", url(), QString());
    return QStringList();
}

void CGuardedPage::AnsweredDialog(const char* kind, const QUrl& origin, const QString& message)
{
    QString from = OriginOf(origin);
    LogWithin(m_dialogLines, from, "dialogs answered without a window",
              QStringLiteral("web page %1: %2 answered without a window: %3")
                  .arg(from, QString::fromLatin1(kind), message.left(kLoggedMessageChars).simplified()));
}

void CGuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                            const QString& source)
{
    QString from = OriginOf(QUrl(source));
    LogWithin(m_consoleLines, from, "console messages",
              QStringLiteral("[CONSOLE] %1 (%2 line %3)").arg(message.left(kLoggedMessageChars).simplified(), from).arg(line));
}

void CGuardedPage::LogWithin(stLineBudget& budget, const QString& origin, const char* what, const QString& line)
{
    qint64 now = MonotonicMs();
    if (budget.stretchFrom == 0 || now - budget.stretchFrom >= budget.stretchMs) {
        budget.stretchFrom = now;
        budget.written = 0;
    }
    if (budget.written >= budget.lines) {
        ++budget.leftOut;
        return;
    }
    if (budget.leftOut > 0) {
        Log(QStringLiteral("web page %1: %2 more %3 left out of the log")
                .arg(origin).arg(budget.leftOut).arg(QString::fromLatin1(what)));
        budget.leftOut = 0;
    }
    ++budget.written;
    Log(line);
}

void CGuardedPage::Log(const QString& line) const
{
    if (m_log) m_log(line);
}
