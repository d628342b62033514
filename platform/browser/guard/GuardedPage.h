// A web page that cannot take the program it runs in, the base of every page the
// programs and the engine show:
// - its JavaScript dialogs are answered here (an alert dismissed, a confirm refused,
//   a prompt answered with an empty text) and logged, a few lines at most; a file
//   chooser answers no file; it never asks "leave this page?". Nothing the page does
//   opens a window: a box of Qt's would be modal on the UI thread, and a page that
//   asks again at once would lock the whole program.
// - every line it causes (its console messages, its dialogs, its loads and pop-ups,
//   its memory stop) is logged within one bound, the page bound of PageLog.h, shared
//   with the pop-ups it opens; each is cut short, named by the page's origin and has
//   its page text through PageTextForLog (a script's address may carry keys), so that
//   a page logging, loading or opening in a loop cannot fill the disk. The line saying
//   why the page was stopped (below) is the program's and has a small bound of its own.
// - its renderer process is ended when its memory passes a bound (read from /proc a
//   few times a second, by a thread of the page's own, so that a busy UI thread does
//   not let the page run on), since Chromium bounds only the script heap of a page,
//   not its buffers, canvases or document. The page then shows nothing until loaded
//   again. The renderer is held by its pidfd (RendererWatch.h): only the page's
//   current renderer is ever signalled.
//
//   auto* page = new CGuardedPage(profile, parent, [](const QString& line) { Log(line); });
//   connect(page, &QWebEnginePage::renderProcessTerminated, ... page->StoppedForMemory() ...);
#pragma once
#include "PageLog.h"
#include "RendererWatch.h"

#include <QTimer>
#include <QWebEnginePage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include "win32/Thread.h"
#include <thread>

class CGuardedPage : public QWebEnginePage {
public:
    using LogFn = std::function<void(const QString& line)>;

    // log gets the page's dialog and memory lines (none when empty).
    CGuardedPage(QWebEngineProfile* profile, QObject* parent, LogFn log);
    ~CGuardedPage() override;

    // The renderer memory (its own and shared-memory pages, in bytes) past which the
    // page is stopped; 0 watches nothing. Starts at DefaultMemoryBound().
    void SetMemoryBound(qint64 bytes);
    qint64 MemoryBound() const { return m_memoryBound; }
    // 512 MB, or the megabytes in KAVRO_PAGE_MEMORY_MB (a tighter bound for tests).
    static qint64 DefaultMemoryBound();
    // True from the moment the page's renderer is ended for its memory until a new
    // renderer starts (the page loaded again).
    bool StoppedForMemory() const { return m_watch.Stopped(); }
    // A line the page caused (a load, a pop-up), written within the page's bound; any
    // page text in it has been through PageTextForLog.
    void LogCausedLine(const QString& line);
    // A line of the program's own decision on the page (its renderer ended for its
    // memory, and that end), written within a small bound of its own.
    void LogStopLine(const QString& line);
    // The lines of a page that opener opened count against the opener's bound.
    void ShareLineBound(const CGuardedPage& opener)
    {
        m_pLines = opener.m_pLines;
        m_pStopLines = opener.m_pStopLines;
    }

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    void KeepFromAskingToStay();
    void Log(const QString& line) const;
    bool MayLog(const QString& origin);
    void AnsweredDialog(const char* kind, const QUrl& origin, const QString& message);
    void FollowRenderer();
    void WatchMemory();
    void CheckMemory();

    // The UI thread's, but for the atomic bound and the watch (which locks for
    // itself), which the watching thread uses too.
    LogFn m_log;
    QTimer m_rendererTimer;
    std::atomic<qint64> m_memoryBound{0};
    CRendererWatch m_watch;
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchEnds = false;    // under m_watchLock
    CThread m_watcher;
    CLineBudget m_dialogLines;   // a tighter bound of its own, inside the page bound
    std::shared_ptr<CLineBudget> m_pLines = std::make_shared<CLineBudget>();
    // The lines of LogStopLine: the program's decisions, bounded apart from the lines
    // the page causes.
    std::shared_ptr<CLineBudget> m_pStopLines;
};
