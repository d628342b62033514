#include "GuardedPage.h"

#include <QMetaObject>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <chrono>
#include <cstdlib>

namespace {

constexpr qint64 kDefaultBoundMb = 512;
// A page that allocates 100 MB a second passes its bound by a few tens of MB at most.
constexpr int kMemoryCheckMs = 250;
// A page's dialogs tell little after the first few; its other lines (the page bound
// of PageLog.h) may be worth reading over hours.
constexpr int kDialogLines = 5;
constexpr qint64 kDialogStretchMs = 600000;
constexpr int kLoggedMessageChars = 200;
// Each stop for memory costs the page a renderer and hundreds of megabytes, so a few
// lines (two a stop) tell all, also of a page loaded again and again.
constexpr int kStopLines = 10;
constexpr qint64 kStopStretchMs = 600000;

// Where a page or script comes from, without path, query or user: those may carry keys.
QString OriginOf(const QUrl& url) { return AddressForLog(url); }

QString Megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)) + " MB"; }

} // namespace

CGuardedPage::CGuardedPage(QWebEngineProfile* profile, QObject* parent, LogFn log)
    : QWebEnginePage(profile, parent), m_log(std::move(log)), m_dialogLines(kDialogLines, kDialogStretchMs),
      m_pStopLines(std::make_shared<CLineBudget>(kStopLines, kStopStretchMs))
{
    // Chromium does not always tell of a new renderer: the page's own thread looks.
    QObject::connect(&m_rendererTimer, &QTimer::timeout, this, [this] { FollowRenderer(); });
    QObject::connect(this, &QWebEnginePage::renderProcessPidChanged, this, [this] { FollowRenderer(); });
    m_rendererTimer.start(kMemoryCheckMs);
    KeepFromAskingToStay();
    SetMemoryBound(DefaultMemoryBound());
    m_watcher = CThread([this] { WatchMemory(); });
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
    m_watch.Follow(renderProcessPid());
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

// On the watching thread: what the page's own thread needs to know goes there.
void CGuardedPage::CheckMemory()
{
    qint64 bound = m_memoryBound;
    qint64 used = m_watch.StopIfOver(bound);
    if (used <= 0) return;
    QMetaObject::invokeMethod(this, [this, used, bound] {
        LogStopLine(QStringLiteral("web page %1 stopped: its renderer held %2, more than the bound of %3")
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
    int dialogsLeftOut = 0;
    if (!m_dialogLines.Take(dialogsLeftOut) || !MayLog(from)) return;
    if (dialogsLeftOut > 0)
        Log(QStringLiteral("web page %1: %2 more dialogs answered without a window left out of the log")
                .arg(from, QString::number(dialogsLeftOut)));
    Log(QStringLiteral("web page %1: %2 answered without a window: %3")
            .arg(from, QString::fromLatin1(kind), PageTextForLog(message, kLoggedMessageChars)));
}

// One arg() call for all the parts: a page's text holding "%1" must stay as it is.
void CGuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                            const QString& source)
{
    QString from = OriginOf(QUrl(source));
    if (!MayLog(from)) return;
    Log(QStringLiteral("[CONSOLE] %1 (%2 line %3)").arg(PageTextForLog(message, kLoggedMessageChars), from, QString::number(line)));
}

void CGuardedPage::LogCausedLine(const QString& line)
{
    if (MayLog(OriginOf(url()))) Log(line);
}

// The program's own decision, not a line the page caused: a page that has filled its
// bound with lines still leaves the line that says why it ended.
void CGuardedPage::LogStopLine(const QString& line)
{
    int leftOut = 0;
    if (!m_pStopLines->Take(leftOut)) return;
    if (leftOut > 0)
        Log(QStringLiteral("web page %1: %2 more lines on its stops left out of the log")
                .arg(OriginOf(url()), QString::number(leftOut)));
    Log(line);
}

// The line is written when this says so, after the count of those left out before it.
bool CGuardedPage::MayLog(const QString& origin)
{
    int leftOut = 0;
    if (!m_pLines->Take(leftOut)) return false;
    if (leftOut > 0)
        Log(QStringLiteral("web page %1: %2 more of its lines left out of the log").arg(origin, QString::number(leftOut)));
    return true;
}

void CGuardedPage::Log(const QString& line) const
{
    if (m_log) m_log(line);
}
