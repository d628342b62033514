#include "win32/Session.h"
#include "private/MessagePump.h"
#include "win32/Window.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::thread::id g_uiThread;
DWORD g_boundMs = 10000;
int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_ending{false};      // the windows are being told, or have been
std::atomic<bool> g_requested{false};   // another thread asked the UI thread to end
std::atomic<bool> g_watchdog{false};

void OnSignal(int)
{
    char byte = 1;
    ssize_t written = write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// The windows' answer may hang on what the lost display left behind (a thread
// stuck inside it): the process ends after the bound all the same.
void ArmWatchdog()
{
    if (g_watchdog.exchange(true)) return;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_boundMs));
        _exit(kSessionEndTimedOut);
    }).detach();
}

void TellWindows(LPARAM reason)
{
    for (HWND window : CMessagePump::Instance()->TopLevelWindows())
        if (IsWindow(window)) SendMessageW(window, WM_ENDSESSION, TRUE, reason);
}

// On the UI thread, once.
void EndSession(bool displayLost)
{
    if (displayLost) {
        ArmWatchdog();
        TellWindows(ENDSESSION_CRITICAL);
        _exit(0);
    }
    TellWindows(ENDSESSION_CLOSEAPP);
    PostQuitMessage(0);   // also ends the loops of windows that did not close
}

bool OnUiThread()
{
    return std::this_thread::get_id() == g_uiThread;
}

// The display is gone: on the UI thread the windows are told at once (the process
// ends there); another thread asks the UI thread and the watchdog is armed.
void OnDisplayLost()
{
    if (OnUiThread()) {
        // Lost again while the windows answer: nothing more can finish.
        if (g_ending.exchange(true)) _exit(kSessionEndTimedOut);
        EndSession(true);
    }
    if (!g_requested.exchange(true)) {
        CMessagePump::Instance()->PostCall([] {
            if (!g_ending.exchange(true)) EndSession(true);
        });
    }
    ArmWatchdog();
}

// Any thread whose display broke comes here. Returning lets Xlib go on to the
// display's exit handler: the engine's own displays fail their calls from then on,
// any other ends in exit(), met below.
int OnXIOError(Display*)
{
    OnDisplayLost();
    return 0;
}

// The window system's own check of its connection calls exit() while the windows
// live (a normal end has destroyed them all before). A thread other than the UI
// thread waits there for the UI thread to end the process.
void OnExit()
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump || pump->TopLevelWindows().empty()) return;
    OnDisplayLost();
    for (;;) pause();
}

} // namespace

void WatchSessionEnd(DWORD boundMs)
{
    if (g_signalPipe[0] != -1 || !CMessagePump::Instance()) return;
    g_uiThread = std::this_thread::get_id();
    g_boundMs = boundMs;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char bytes[16];
            while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (!g_ending.exchange(true)) EndSession(false);
        });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    // After the application object: it installs a handler of its own, which exits.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) XSetIOErrorHandler(OnXIOError);
    std::atexit(OnExit);
}
