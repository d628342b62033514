#include "win32/Session.h"
#include "private/MessagePump.h"
#include "private/XConnection.h"
#include "win32/Window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>


#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include "win32/Thread.h"
#include <thread>

namespace {

// The signal handler and the threads that meet the display's loss only write here;
// the UI thread reads it in its loop.
int g_wakePipe[2] = {-1, -1};
// The signal handler writes here too, for the watcher thread: a UI thread stuck in a
// call never reads its pipe.
int g_watchPipe[2] = {-1, -1};
bool g_ended = false;   // UI thread
std::thread::id g_uiThread;
std::atomic<bool> g_displayLost{false};
bool g_endingAfterLoss = false;   // UI thread
stSessionEnd g_options;
QtMessageHandler g_nextMessageHandler = nullptr;

void Wake()
{
    char byte = 1;
    ssize_t written = write(g_wakePipe[1], &byte, 1);
    (void)written;
}

void OnSignal(int)
{
    Wake();
    char byte = 1;
    ssize_t written = write(g_watchPipe[1], &byte, 1);
    (void)written;
}

bool OnUiThread()
{
    return std::this_thread::get_id() == g_uiThread;
}

void TellWindows(LPARAM reason)
{
    for (HWND window : CMessagePump::Instance()->TopLevelWindows())
        if (IsWindow(window)) SendMessageW(window, WM_ENDSESSION, TRUE, reason);
}

void EndSession()
{
    if (g_ended) return;
    g_ended = true;
    TellWindows(ENDSESSION_CLOSEAPP);
    PostQuitMessage(0);   // also ends the loops of windows that did not close
}

[[noreturn]] void WaitForTheEnd()
{
    for (;;) pause();
}

// What the lost display left behind may hang the windows' answer (a thread stuck
// in it holding a lock): the process ends after the bound all the same.
void ArmBound()
{
    static std::atomic<bool> armed{false};
    if (armed.exchange(true)) return;
    EndProcessWithin(g_options.displayLossBoundMs, g_options.boundExitCode);
}

// On the UI thread. It never returns: the window system ends the process at its
// next look at the broken connection, under the program's running threads.
[[noreturn]] void EndAfterDisplayLoss()
{
    g_ended = g_endingAfterLoss = true;
    TellWindows(ENDSESSION_CRITICAL);
    int code = g_options.finish ? g_options.finish() : 0;
    fflush(nullptr);
    _exit(code);
}

// Any thread. The UI thread ends the program here unless it already does; another
// thread wakes it and goes back to its call.
void OnDisplayLost()
{
    g_displayLost = true;
    ArmBound();
    if (!OnUiThread()) {
        Wake();
        return;
    }
    if (!g_endingAfterLoss) EndAfterDisplayLoss();
}

// Xlib's handler for a broken connection, on whichever thread's call met it. A
// display whose owner set an exit handler of its own lets the call fail; with the
// default one Xlib would exit() under the running program, so the thread waits.
int OnXIOError(void* display)
{
    OnDisplayLost();
    if (!ExitsOnLostConnection(display)) return 0;
    if (OnUiThread()) _exit(kSessionEndTimedOut);   // inside the end: it cannot go on
    WaitForTheEnd();
}

// The window system's check of its connection on the UI thread says so just before
// it calls exit().
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_nextMessageHandler) g_nextMessageHandler(type, context, text);
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("The X11 connection broke"))) return;
    // Again on the UI thread: a loop ran inside the end, and exit() follows.
    if (OnUiThread() && g_endingAfterLoss) _exit(kSessionEndTimedOut);
    OnDisplayLost();
    if (!OnUiThread()) WaitForTheEnd();
}

// Hears of the ends that a UI thread busy in one call (a repaint on a display that
// is going) would never get to: a termination request and the display's server
// hanging up its connections. The window system notices the loss only when its UI
// thread next looks at its connection.
void RunWatcher(int displayFd)
{
    pollfd watched[2] = {{g_watchPipe[0], POLLIN, 0}, {displayFd, POLLRDHUP, 0}};
    bool requestBound = false;
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) {
            watched[1].fd = -1;   // once
            OnDisplayLost();
        }
        if (watched[0].revents & POLLIN) {
            char bytes[16];
            while (read(g_watchPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (!requestBound && g_options.endRequestBoundMs)
                EndProcessWithin(g_options.endRequestBoundMs, g_options.boundExitCode);
            requestBound = true;
        }
    }
}

void WatchDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // After the application object: it installs a handler of its own, which exits.
    SetXConnectionLostHandler(OnXIOError);
    g_nextMessageHandler = qInstallMessageHandler(OnQtMessage);
}

} // namespace

void WatchSessionEnd(const stSessionEnd& options)
{
    if (g_wakePipe[0] != -1 || !CMessagePump::Instance()) return;
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(g_watchPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_uiThread = std::this_thread::get_id();
    g_options = options;
    auto* notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        while (read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        if (g_displayLost) {
            if (!g_endingAfterLoss) EndAfterDisplayLoss();
            return;
        }
        EndSession();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    WatchDisplay();
    bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    CThread(RunWatcher, onX ? OpenDisplayWatch() : -1).detach();
}

void EndProcessWithin(DWORD boundMs, int exitCode)
{
    // No flush first: the held thread may hold the lock of the stream it writes.
    CThread([boundMs, exitCode] {
        std::this_thread::sleep_for(std::chrono::milliseconds(boundMs));
        _exit(exitCode);
    }).detach();
}

bool IsDisplayLost()
{
    return g_displayLost;
}
