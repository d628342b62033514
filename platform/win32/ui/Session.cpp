#include "win32/Session.h"
#include "private/MessagePump.h"
#include "win32/Window.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The signal handler only writes here; the UI thread reads it in its loop.
int g_signalPipe[2] = {-1, -1};
bool g_ended = false;

void OnSignal(int)
{
    char byte = 1;
    ssize_t written = write(g_signalPipe[1], &byte, 1);
    (void)written;
}

void EndSession()
{
    if (g_ended) return;
    g_ended = true;
    for (HWND window : CMessagePump::Instance()->TopLevelWindows())
        if (IsWindow(window)) SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    PostQuitMessage(0);   // also ends the loops of windows that did not close
}

} // namespace

void WatchSessionEnd()
{
    if (g_signalPipe[0] != -1 || !CMessagePump::Instance()) return;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        EndSession();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
