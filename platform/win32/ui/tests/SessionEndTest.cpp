// The end of the session through the window layer: a termination signal reaches
// every top-level window as WM_ENDSESSION on the UI thread and ends the message loop.
#include "win32/Session.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <csignal>
#include <vector>

namespace {

struct stEnd {
    WPARAM ending;
    LPARAM reason;
    bool onUiThread;
};

class CEndRecorder final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ENDSESSION) ends.push_back({wParam, lParam, QThread::currentThread() == qApp->thread()});
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<stEnd> ends;
};

// The signals, each once per process: the later ones find the session ended and tell
// nobody again. Owned windows hear of it through their owner.
TEST(SessionEnd, ATerminationSignalTellsTheTopLevelWindowsOnceAndEndsTheLoop)
{
    EnsureUiTestApp();
    CEndRecorder first, second, owned;
    HWND one = CreateWindowExW(0, L"Test", L"one", WS_POPUP, 0, 0, 10, 10, nullptr, &first);
    HWND two = CreateWindowExW(0, L"Test", L"two", WS_POPUP, 0, 0, 10, 10, nullptr, &second);
    HWND child = CreateWindowExW(0, L"Test", L"owned", WS_POPUP, 0, 0, 10, 10, one, &owned);
    ASSERT_TRUE(one && two && child);
    WatchSessionEnd();
    QTimer::singleShot(0, [] { raise(SIGTERM); });
    // A loop the signal does not end runs on to the guard's quit, and the test fails.
    QTimer::singleShot(60000, [] { PostQuitMessage(1); });
    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(first.ends.size(), 1u);
    EXPECT_EQ(first.ends[0].ending, (WPARAM)TRUE);
    EXPECT_EQ(first.ends[0].reason, (LPARAM)ENDSESSION_CLOSEAPP);
    EXPECT_TRUE(first.ends[0].onUiThread);
    EXPECT_EQ(second.ends.size(), 1u);
    EXPECT_TRUE(owned.ends.empty());
    ResetQuitForTest();
    raise(SIGINT);
    raise(SIGHUP);   // a closed terminal: a request too, not the end of the process
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(first.ends.size(), 1u) << "an ended session is told once";
    for (HWND window : {child, one, two}) DestroyWindow(window);
}

} // namespace
