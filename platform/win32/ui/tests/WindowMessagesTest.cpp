// Messages, timers and the window registry of the window layer.
#include "win32/Cursor.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Checks the window layer's Win32-style calls on windows created inside a Qt application, from
// posting and sending across threads to timers, lookup, placement and cursors. A test gives its
// window a procedure object, makes the calls, pumps Qt events where delivery is queued, and reads
// what the procedure recorded. The procedure must outlive its window, so the window is destroyed
// first. Heap payloads travel as pointers in wParam: a sender whose post fails deletes its own,
// the receiver deletes what it reads, and a shared counter of live payloads shows leaks.
struct stPayload {
    int thread;
    int sequence;
    // Atomic because workers construct payloads on their own threads while others are constructed
    // or deleted elsewhere.
    static std::atomic<int> alive;
    stPayload(int t, int s) : thread(t), sequence(s) { ++alive; }
    ~stPayload() { --alive; }
};
std::atomic<int> stPayload::alive{0};

const UINT WM_TEST_PAYLOAD = WM_USER + 1;
const UINT WM_TEST_VALUE = WM_USER + 2;

// Records what reaches one window.
class CRecorder final : public IWindowProc {
public:
    // Logs every message before acting on it. Payloads are consumed here and go no further,
    // WM_TEST_VALUE gets a computed answer, and the rest, timers included, still reaches
    // DefWindowProcW.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(message);
        if (message == WM_TEST_PAYLOAD) {
            auto* p = reinterpret_cast<stPayload*>(wParam);
            // The plain counters and vectors of this class have no lock; they rely on every
            // message being handled on this one thread.
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            // After a gap the count continues from the number received, so one lost payload counts
            // once: 6 arriving after 4 adds one, and 7 is then expected.
            if (p->sequence != next[p->thread]) outOfOrder++;
            next[p->thread] = p->sequence + 1;
            delete p;
            handled++;
            return 0;
        }
        // The doubled value tells a real answer from the 0 that a destroyed window gives.
        if (message == WM_TEST_VALUE) return (LRESULT)wParam * 2;
        if (message == WM_TIMER) timers.push_back(wParam);
        // Taken as the window's last message; once it has been seen the recorder may be deleted.
        if (message == WM_NCDESTROY) finalSeen = true;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<UINT> messages;
    std::vector<WPARAM> timers;
    // Indexed by the payload's thread number, so there is room for workers 0 to 7 only.
    int next[8] = {};
    int handled = 0;
    int outOfOrder = 0;
    bool finalSeen = false;
};

class WindowLayer : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so the application exists before a window is created.
    void SetUp() override { EnsureUiTestApp(); }
};

} // namespace

TEST_F(WindowLayer, EightWorkersPostingHeapPayloadsAreHandledInOrderOnTheUiThread)
{
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"workers", WS_POPUP, 0, 0, 10, 10, nullptr, &recorder);
    ASSERT_TRUE(window);
    // Raising kThreads above 8 also needs a larger CRecorder::next.
    const int kThreads = 8, kPerThread = 10000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([=] {
            for (int i = 0; i < kPerThread; ++i) {
                auto* p = new stPayload(t, i);
                // A successful post hands the payload to the window; after a failed one it is
                // still the worker's to delete.
                if (!PostMessageW(window, WM_TEST_PAYLOAD, (WPARAM)p, 0)) delete p;
            }
        });
    // The workers are joined before any pumping, so all 80,000 messages may pile up in the queue.
    // A post that waited for the UI thread would deadlock here.
    for (auto& w : workers) w.join();
    ASSERT_TRUE(PumpUntil([&] { return recorder.handled == kThreads * kPerThread; }, 60000));
    // Order is checked within each worker only; messages of different workers may interleave
    // freely.
    EXPECT_EQ(recorder.outOfOrder, 0);
    EXPECT_EQ(stPayload::alive.load(), 0);
    DestroyWindow(window);
}

TEST_F(WindowLayer, PostingToAClosedWindowFailsAndLeavesThePayloadWithTheSender)
{
    // On the heap so that it can be deleted while the stale handle is still in use below.
    auto* recorder = new CRecorder;
    HWND window = CreateWindowExW(0, L"Test", L"closing", WS_POPUP, 0, 0, 10, 10, nullptr, recorder);
    ASSERT_TRUE(IsWindow(window));
    ASSERT_TRUE(DestroyWindow(window));
    // The final message is delivered before DestroyWindow returns, which is why the recorder can
    // be deleted on the next line.
    EXPECT_TRUE(recorder->finalSeen);
    delete recorder;
    EXPECT_FALSE(IsWindow(window));
    auto* p = new stPayload(0, 0);
    // The refused payload is still owned by the test, which deletes it once the worker has been
    // joined.
    std::thread worker([&] { EXPECT_FALSE(PostMessageW(window, WM_TEST_PAYLOAD, (WPARAM)p, 0)); });
    worker.join();
    delete p;
    // A live CRecorder window would answer 8 here, so 0 shows that no procedure ran.
    EXPECT_EQ(SendMessageW(window, WM_TEST_VALUE, 4, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stPayload::alive.load(), 0);
}

TEST_F(WindowLayer, AMessageQueuedBeforeTheWindowCloseIsDroppedUnreadAndItsPayloadFreed)
{
    auto* recorder = new CRecorder;
    HWND window = CreateWindowExW(0, L"Test", L"queued", WS_POPUP, 0, 0, 10, 10, nullptr, recorder);
    ASSERT_TRUE(PostMessageW(window, WM_TEST_VALUE, 1, 0));
    // Frees a payload whose message is never delivered. It captures nothing, so it converts to a
    // plain function pointer.
    const PostDropFn drop = [](WPARAM wParam, LPARAM) { delete reinterpret_cast<stPayload*>(wParam); };
    std::thread worker([&] {
        auto* p = new stPayload(0, 0);
        if (!PostMessageDroppable(window, WM_TEST_PAYLOAD, (WPARAM)p, 0, drop)) delete p;
    });
    worker.join();
    // Nothing has pumped events since the post, so the payload must still be waiting in the queue.
    EXPECT_EQ(stPayload::alive.load(), 1);
    DestroyWindow(window);
    // Counted after DestroyWindow because destroying the window delivers messages of its own.
    size_t seen = recorder->messages.size();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(recorder->messages.size(), seen);   // nothing reached the deleted receiver
    EXPECT_EQ(recorder->handled, 0);
    EXPECT_EQ(stPayload::alive.load(), 0);        // the drop freed what was never read
    delete recorder;
}

TEST_F(WindowLayer, ADroppablePayloadThatIsReadBelongsToTheReceiver)
{
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"read", WS_POPUP, 0, 0, 10, 10, nullptr, &recorder);
    // Static because a lambda without captures can reach it, and set to zero separately because it
    // keeps its value if the test is repeated in one process.
    static int drops = 0;
    drops = 0;
    // The receiver deletes a payload that it reads, so the drop function must not run as well.
    // Here it only counts, which makes a wrong call show up as a number and not as a double
    // delete.
    ASSERT_TRUE(PostMessageDroppable(window, WM_TEST_PAYLOAD, (WPARAM) new stPayload(0, 0), 0,
                                     [](WPARAM, LPARAM) { ++drops; }));
    ASSERT_TRUE(PumpUntil([&] { return recorder.handled == 1; }));
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(stPayload::alive.load(), 0);
    DestroyWindow(window);
}

TEST_F(WindowLayer, SendMessageFromAWorkerWaitsForTheUiThreadsAnswer)
{
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"send", WS_POPUP, 0, 0, 10, 10, nullptr, &recorder);
    // -1 means no answer yet; the expected answer is 42, so the two cannot be confused.
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessageW(window, WM_TEST_VALUE, 21, 0); });
    // The worker stays blocked until this thread handles its message. Joining it before pumping
    // would leave both waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(SendMessageW(window, WM_TEST_VALUE, 5, 0), 10);   // on the UI thread: direct
    DestroyWindow(window);
}

TEST_F(WindowLayer, TimersTickUntilKilledAndDieWithTheirWindow)
{
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"timers", WS_POPUP, 0, 0, 10, 10, nullptr, &recorder);
    EXPECT_EQ(SetTimer(window, 7, 1, nullptr), 7u);
    // Three ticks show that the timer repeats and is not a single shot.
    ASSERT_TRUE(PumpUntil([&] { return recorder.timers.size() >= 3; }));
    EXPECT_EQ(recorder.timers[0], 7u);
    EXPECT_TRUE(KillTimer(window, 7));
    // The second kill finds no timer with this id any more.
    EXPECT_FALSE(KillTimer(window, 7));
    size_t ticks = recorder.timers.size();
    // Twenty milliseconds would be enough for many ticks of a 1 ms timer, so an unchanged count
    // shows that it has stopped.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(recorder.timers.size(), ticks);
    // A timer without a window is refused, and 0 reports the failure.
    EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
    DestroyWindow(window);
}

TEST_F(WindowLayer, FindWindowMatchesClassAndTitleOfLiveWindowsOnly)
{
    CRecorder a, b;
    HWND first = CreateWindowExW(0, L"MainWnd", L"星澜助手", WS_POPUP, 0, 0, 10, 10, nullptr, &a);
    HWND second = CreateWindowExW(0, L"WndBase", L"星澜设置", WS_POPUP, 0, 0, 10, 10, nullptr, &b);
    EXPECT_EQ(FindWindowW(L"MainWnd", L"星澜助手"), first);
    EXPECT_EQ(FindWindowW(nullptr, L"星澜设置"), second);
    // A null class or title matches anything. When both are given both must match, so MainWnd with
    // the other window's title finds nothing below.
    EXPECT_EQ(FindWindowW(L"WndBase", nullptr), second);
    EXPECT_EQ(FindWindowW(L"MainWnd", L"星澜设置"), nullptr);
    // The search goes by the current title, not by the one given at creation.
    SetWindowTextW(second, L"改名");
    EXPECT_EQ(FindWindowW(nullptr, L"改名"), second);
    DestroyWindow(second);
    EXPECT_EQ(FindWindowW(nullptr, L"改名"), nullptr);
    DestroyWindow(first);
}

TEST_F(WindowLayer, DestroyingAnOwnerDestroysItsOwnedWindowsFirst)
{
    std::vector<std::wstring> order;
    struct CNamed : IWindowProc {
        std::vector<std::wstring>* order;
        std::wstring name;
        LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
        {
            if (m == WM_DESTROY) order->push_back(name);
            return DefWindowProcW(w, m, wp, lp);
        }
    } owner{}, owned{};
    // Set before the windows exist, because the procedure writes through this pointer on
    // WM_DESTROY.
    owner.order = owned.order = &order;
    owner.name = L"owner";
    owned.name = L"owned";
    HWND o = CreateWindowExW(0, L"Test", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, &owner);
    HWND d = CreateWindowExW(0, L"Test", L"owned", WS_POPUP, 0, 0, 10, 10, o, &owned);
    EXPECT_EQ(GetWindow(d, GW_OWNER), o);
    // The procedure passes WM_CLOSE to DefWindowProcW, whose default is to destroy the window; the
    // owned one has to go with it.
    SendMessageW(o, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(o));
    EXPECT_FALSE(IsWindow(d));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], L"owned");
}

TEST_F(WindowLayer, PlacementCallsMoveAndReportRectangles)
{
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"place", WS_POPUP, 0, 0, 100, 50, nullptr, &recorder);
    // SWP_NOSIZE makes the two zeros ignored, so the 100 by 50 size stays: right is 30 + 100 = 130
    // and bottom 40 + 50 = 90.
    SetWindowPos(window, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 130);
    EXPECT_EQ(r.bottom, 90);
    MoveWindow(window, 5, 6, 70, 80, TRUE);
    // Client rectangles start at 0,0, so right and bottom are the size. It equals the full 70 by
    // 80 because this popup has no frame.
    GetClientRect(window, &r);
    EXPECT_EQ(r.right, 70);
    EXPECT_EQ(r.bottom, 80);
    // The window now stands at 5,6, so client point 1,2 becomes screen point 6,8.
    POINT p{1, 2};
    ClientToScreen(window, &p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    RECT area{10, 20, 810, 620};
    SetWorkAreaOverride(&area);
    MONITORINFO info{sizeof(info), {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork.right, 810);
    // The override is not tied to a window; it would carry over into later tests and must be
    // lifted.
    SetWorkAreaOverride(nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(window));
    DestroyWindow(window);
}

// Shown or widened, a window fits the work area of the screen it opens on: moved
// in, shrunk when larger (and told its new size); one covering the whole screen stays.
TEST_F(WindowLayer, AShownWindowFitsTheScreenItOpensOn)
{
    RECT area{10, 20, 810, 620};
    SetWorkAreaOverride(&area);
    // Each rectangle is left, top, right, bottom, against a work area of 800 by 600. The first row
    // is 200 by 200, so its left becomes 810 - 200 = 610 and its top 620 - 200 = 420.
    struct stCase { RECT placed; RECT shown; } cases[] = {
        {{700, 500, 900, 700}, {610, 420, 810, 620}},     // off the bottom right: moved in
        {{-50, -30, 150, 70}, {10, 20, 210, 120}},        // off the top left
        {{300, 100, 1300, 900}, {10, 20, 810, 620}},      // larger than the work area: shrunk to it
        {{100, 100, 300, 200}, {100, 100, 300, 200}},     // inside: stays
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},         // covers the screen on purpose: stays
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.placed.left);
        CRecorder recorder;
        const RECT& p = c.placed;
        HWND window = CreateWindowExW(0, L"Test", L"fit", WS_POPUP, p.left, p.top, p.right - p.left, p.bottom - p.top,
                                      nullptr, &recorder);
        // Drops the messages of creation, so a WM_SIZE counted below comes from showing the
        // window.
        recorder.messages.clear();
        ShowWindow(window, SW_SHOWNOACTIVATE);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(window, &r));
        EXPECT_EQ(r.left, c.shown.left);
        EXPECT_EQ(r.top, c.shown.top);
        EXPECT_EQ(r.right, c.shown.right);
        EXPECT_EQ(r.bottom, c.shown.bottom);
        // Only the 1000 wide row changes width, to 800, so it is the only one that must be told a
        // new size.
        if (c.shown.right - c.shown.left != p.right - p.left)
            EXPECT_GT(std::count(recorder.messages.begin(), recorder.messages.end(), (UINT)WM_SIZE), 0);
        DestroyWindow(window);
    }

    // Shown, and widened past the right edge where it stands: moved left to fit.
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"Test", L"wide", WS_POPUP, 500, 100, 280, 420, nullptr, &recorder);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // At left 500 a width of 740 would end at 1240, so left becomes 810 - 740 = 70 in spite of
    // SWP_NOMOVE. The height still fits, and top stays at 100.
    SetWindowPos(window, nullptr, 0, 0, 740, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.right, 810);
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 100);
    DestroyWindow(window);
    SetWorkAreaOverride(nullptr);
}

TEST_F(WindowLayer, QuitEndsTheMessageLoopWithItsCode)
{
    // The quit comes before the loop is running and has to be remembered; otherwise RunMessageLoop
    // would not return.
    PostQuitMessage(3);
    EXPECT_EQ(RunMessageLoop(), 3);
}

namespace {

// Sets the cursor it is given while handling WM_SETCURSOR; null leaves it unhandled.
class CCursorWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SETCURSOR && cursor) {
            ++asked;
            SetCursor(cursor);
            // TRUE reports the message as handled, so DefWindowProcW is not asked and the cursor
            // just set remains.
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HCURSOR cursor = nullptr;
    int asked = 0;
};

// Sends the move straight to the widget. sendEvent returns after it is handled, so the cursor can
// be checked at once.
void MoveOver(QWidget* widget)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

TEST_F(WindowLayer, AWindowSetsItsCursorBeforeEachMouseMoveAndAnUnhandledAskShowsTheArrow)
{
    CCursorWindow proc;
    HWND window = CreateWindowExW(0, L"Test", L"cursor", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, &proc);
    ASSERT_TRUE(window);
    QWidget* widget = WidgetFromHandle(window);
    ASSERT_TRUE(widget);

    proc.cursor = LoadCursorW(nullptr, IDC_CROSS);
    ASSERT_TRUE(proc.cursor);
    MoveOver(widget);
    EXPECT_EQ(proc.asked, 1);
    EXPECT_EQ(widget->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(GetCursorOfWindow(window), proc.cursor);

    // A program cursor from picture bytes, with its hot spot.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The hot spot 0,31 is the bottom left pixel of the 32 by 32 picture, a place that a default
    // of 0,0 or the centre would not match.
    HCURSOR own = CreateCursorFromImageData(png.constData(), (size_t)png.size(), 0, 31);
    ASSERT_TRUE(own);
    EXPECT_EQ(CreateCursorFromImageData("not a picture", 13, 0, 0), nullptr);
    proc.cursor = own;
    MoveOver(widget);
    EXPECT_EQ(widget->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(widget->cursor().hotSpot(), QPoint(0, 31));
    // A pixel from the middle shows that the picture itself was decoded, not just its size.
    EXPECT_EQ(widget->cursor().pixmap().toImage().pixelColor(16, 16), QColor(Qt::red));

    // The window now leaves the question to DefWindowProcW. The cursor from the previous move must
    // not linger: the arrow shows and no handle is recorded.
    proc.cursor = nullptr;
    MoveOver(widget);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(GetCursorOfWindow(window), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(116)), nullptr);   // no such standard cursor
    DestroyWindow(window);
    // Destroyed last, after the window that had been showing it.
    DestroyCursor(own);
}
