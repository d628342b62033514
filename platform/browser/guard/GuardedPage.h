// A web page that cannot take the program it runs in, the base of every page the
// programs and the engine show:
// - its JavaScript dialogs are answered here (an alert dismissed, a confirm refused,
//   a prompt answered with an empty text) and logged, a few lines at most; a file
//   chooser answers no file; it never asks "leave this page?". Nothing the page does
//   opens a window: a box of Qt's would be modal on the UI thread, and a page that
//   asks again at once would lock the whole program.
// - its console messages are logged within a bound of their own, each cut short and
//   named by the page's origin only (a script's address may carry keys), so that a
//   page logging in a loop cannot fill the disk.
// - its renderer process is ended when its memory passes a bound (read from /proc a
//   few times a second, by a thread of the page's own, so that a busy UI thread does
//   not let the page run on), since Chromium bounds only the script heap of a page,
//   not its buffers, canvases or document. The page then shows nothing until loaded
//   again.
//
//   auto* page = new CGuardedPage(profile, parent, [](const QString& line) { Log(line); });
//   connect(page, &QWebEnginePage::renderProcessTerminated, ... page->StoppedForMemory() ...);
#pragma once
#include <QTimer>
#include <QWebEnginePage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    bool StoppedForMemory() const { return m_stopped.load(); }

    // A process's resident memory of its own and in shared memory, in bytes, from
    // /proc/<pid>/status; -1 when it cannot be read.
    static qint64 ProcessMemory(qint64 pid);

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
    // Lines of one kind the page may put in the log: a few in each stretch of time;
    // the others are counted, and the count is said before the next line written.
    struct stLineBudget {
        int lines = 0;
        qint64 stretchMs = 0;
        qint64 stretchFrom = 0;   // monotonic ms the current stretch began
        int written = 0;          // lines written in it
        int leftOut = 0;          // lines left out since the last count
    };

    void KeepFromAskingToStay();
    void Log(const QString& line) const;
    void LogWithin(stLineBudget& budget, const QString& origin, const char* what, const QString& line);
    void AnsweredDialog(const char* kind, const QUrl& origin, const QString& message);
    void FollowRenderer();
    void WatchMemory();
    void CheckMemory();

    // The UI thread's, but for the atomics, which the watching thread reads too.
    LogFn m_log;
    QTimer m_rendererTimer;
    std::atomic<qint64> m_memoryBound{0};
    std::atomic<qint64> m_rendererPid{0};
    std::atomic<bool> m_stopped{false};
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchEnds = false;    // under m_watchLock
    std::thread m_watcher;
    stLineBudget m_dialogLines;
    stLineBudget m_consoleLines;
};
