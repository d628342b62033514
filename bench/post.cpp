// Messages per second from a worker thread to a window's handler through
// PostMessageW, against a bare QCoreApplication::postEvent loop in the same run.
#include "win32/WindowHandle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const int kMessages = 1000000;
const QEvent::Type kBareType = (QEvent::Type)QEvent::registerEventType();

class CCounter final : public IWindowProc {
public:
    int handled = 0;
    // Dereferenced only when the count reaches kMessages, so it may stay null while the window is
    // created but must be set before the worker posts.
    QEventLoop* loop = nullptr;
    LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        if (m == WM_USER + 1 && ++handled == kMessages) loop->quit();
        return m == WM_USER + 1 ? 0 : DefWindowProcW(w, m, wp, lp);
    }
};

class CBareReceiver : public QObject {
public:
    int handled = 0;
    QEventLoop* loop = nullptr;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kBareType && ++handled == kMessages) loop->quit();
    }
};

double PostRate()
{
    CCounter counter;
    HWND window = CreateWindowExW(0, L"Bench", L"post", WS_POPUP, 0, 0, 10, 10, nullptr, &counter);
    QEventLoop loop;
    counter.loop = &loop;
    QElapsedTimer clock;
    // Started before the worker, so the rate covers posting and handling together, plus the
    // thread's start.
    clock.start();
    std::thread worker([window] {
        for (int i = 0; i < kMessages; ++i) PostMessageW(window, WM_USER + 1, (WPARAM)i, 0);
    });
    loop.exec();
    double seconds = clock.nsecsElapsed() / 1e9;
    // Joined after the clock is read, so the wait is untimed, and before DestroyWindow, since the
    // worker posts to that handle.
    worker.join();
    DestroyWindow(window);
    return kMessages / seconds;
}

double BareRate()
{
    CBareReceiver receiver;
    QEventLoop loop;
    receiver.loop = &loop;
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&receiver] {
        // postEvent takes ownership and Qt deletes each event after delivery, so it must come from
        // the heap.
        for (int i = 0; i < kMessages; ++i) QCoreApplication::postEvent(&receiver, new QEvent(kBareType));
    });
    loop.exec();
    double seconds = clock.nsecsElapsed() / 1e9;
    worker.join();
    return kMessages / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a platform already set in the environment; QApplication reads the variable
    // when constructed, so this comes first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    BareRate();   // warm-up
    double bare = BareRate();
    double post = PostRate();
    printf("bare postEvent: %.0f messages/s\n", bare);
    printf("PostMessageW to a window handler: %.0f messages/s\n", post);
    // For example, 400000 against 800000 messages/s prints 0.50, which just meets the target.
    printf("ratio PostMessageW / postEvent: %.2f (target at least 0.5)\n", post / bare);
    return 0;
}
