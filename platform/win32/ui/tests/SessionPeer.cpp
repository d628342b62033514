// A program for the session's end tests, on the display DISPLAY names:
//   SessionPeer held REQUEST_BOUND_MS DISPLAY_LOSS_BOUND_MS
//     watches the session's end with those bounds, shows a window, prints "ready"
//     once its loop runs and from then on never returns to the loop, as a UI thread
//     held in one call (a repaint that never returns). Exit code 3: a bound ended it.
//   SessionPeer length
//     prints the maximum request length of a connection that failed, as a library
//     of the process looks it up (the process's own answer comes first).
//   SessionPeer repaint
//     shows a GL window that draws a new frame after every swap, prints "ready"
//     after its first frames; its display's loss must end it with 0 through its
//     loop (its bound is ten minutes).
#include "win32/Application.h"
#include "win32/Session.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class CPlainWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

int RunHeld(DWORD requestBoundMs, DWORD displayLossBoundMs)
{
    stSessionEnd options;
    options.endRequestBoundMs = requestBoundMs;
    options.displayLossBoundMs = displayLossBoundMs;
    WatchSessionEnd(options);
    CPlainWindow proc;
    HWND window = CreateWindowExW(0, L"Held", L"held", WS_POPUP, 0, 0, 100, 100, nullptr, &proc);
    if (!window) return 2;
    ShowWindow(window, SW_SHOW);
    QTimer::singleShot(0, [] {
        Say("ready");
        for (;;) pause();   // signals come and go; the loop is never reached again
    });
    return RunMessageLoop();
}

// The chat window's width: the software GL path's upload of it is what looped.
const int kWidth = 368, kHeight = 720;

// Draws a new frame after every swap, as a page that animates does.
class CRepaintingWindow final : public QOpenGLWindow {
protected:
    void paintGL() override
    {
        context()->functions()->glClearColor((m_nFrames++ % 2) ? 0.2f : 0.8f, 0.4f, 0.6f, 1.0f);
        context()->functions()->glClear(GL_COLOR_BUFFER_BIT);
    }

public:
    CRepaintingWindow()
    {
        connect(this, &QOpenGLWindow::frameSwapped, this, [this] {
            if (m_nFrames == 30) Say("ready");
            update();
        });
    }

private:
    int m_nFrames = 0;
};

int PrintLengthOfFailedConnection()
{
    xcb_connection_t* failed = xcb_connect("unix:/nonexistent/socket", nullptr);
    if (!xcb_connection_has_error(failed)) return 2;
    using Length = uint32_t (*)(xcb_connection_t*);
    auto length = reinterpret_cast<Length>(dlsym(RTLD_DEFAULT, "xcb_get_maximum_request_length"));
    if (!length) return 2;
    std::printf("%u\n", length(failed));
    xcb_disconnect(failed);
    return 0;
}

int RunRepaint()
{
    // A bound far beyond the test's wait: the end must come from the loop.
    stSessionEnd options;
    options.displayLossBoundMs = 600000;
    WatchSessionEnd(options);
    CRepaintingWindow window;
    window.resize(kWidth, kHeight);
    window.show();
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "length") == 0) return PrintLengthOfFailedConnection();
    if (argc < 2 || !EnsureQtApplication(&argc, argv, "xcb")) return 2;
    if (std::strcmp(argv[1], "held") == 0 && argc >= 4)
        return RunHeld((DWORD)std::atoi(argv[2]), (DWORD)std::atoi(argv[3]));
    if (std::strcmp(argv[1], "repaint") == 0) return RunRepaint();
    return 2;
}
