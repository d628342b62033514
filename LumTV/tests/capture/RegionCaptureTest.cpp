// Region capture: the tracker's geometry, the size tip's placement, and the whole
// choice on a virtual X server driven through XTest: the main window minimises, the
// overlay shows the frozen desktop, a drag or a click chooses, the frame and its
// size tip show the choice, and OK hands it to the (fake) engine.
#include "CaptureWindow.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "RectTracker.h"
#include "StartupTestSupport.h"
#include "WndSnapTip.h"
#include "WndSnapTipInfo.h"

#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace startup_test;
using namespace DuiLib;

// Found by argument lookup from gtest's comparisons: RECT lives in the global namespace.
static bool operator==(const RECT& a, const RECT& b)
{
    // The edges are compared as stored, so an inverted rectangle differs from its normalised form:
    // {304, 204, 100, 100} and {100, 100, 304, 204} are not equal here. The drag tests rely on
    // this to tell the two forms apart.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// gtest prints the two sides of a failed comparison through this; without it a RECT would show up
// as raw bytes.
static std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// The rectangle goes straight into the field, so an inverted one arrives unnormalised. Each call
// gives a fresh tracker, so one table row cannot influence the next.
CRectTracker TrackerOf(RECT rect)
{
    CRectTracker tracker;
    tracker.m_rect = rect;
    return tracker;
}

} // namespace

// A handle belongs to a stored edge, not to a side of the screen: for {300, 200, 100, 100} the
// top-left handle is centred on left 300 and top 200, which gives {298, 198, 302, 202}. A side
// handle sits at the middle of its edge: (100 + 300) / 2 = 200, hence 198 to 202.
TEST(RectTracker, HandlesSitOnTheEdgesEvenWhenTheRectangleIsInverted)
{
    struct {
        RECT rect;
        int handle;
        RECT square;
        const char* why;
    } cases[] = {
        {{100, 100, 300, 200}, CRectTracker::hitTopLeft, {98, 98, 102, 102}, "centred on the corner, 4 wide"},
        {{100, 100, 300, 200}, CRectTracker::hitBottomRight, {298, 198, 302, 202}, "the opposite corner"},
        {{100, 100, 300, 200}, CRectTracker::hitTop, {198, 98, 202, 102}, "a side's middle"},
        {{100, 100, 300, 200}, CRectTracker::hitLeft, {98, 148, 102, 152}, "the left side's middle"},
        {{300, 200, 100, 100}, CRectTracker::hitTopLeft, {298, 198, 302, 202},
         "inverted: handle 0 stays at the left and top edges' place, now bottom right"},
        {{300, 100, 100, 200}, CRectTracker::hitTopRight, {98, 98, 102, 102}, "mirrored left to right only"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackerOf(c.rect).HandleRect(c.handle), c.square) << c.why;
}

// VisibleHandles returns a mask in which bit n stands for handle n: 0x0F is the four corners, 0x10
// top, 0x20 right, 0x40 bottom and 0x80 left. So 17 x 16 gives 0x5F.
TEST(RectTracker, SideHandlesNeedSeventeenPixels)
{
    struct {
        RECT rect;
        UINT shown;
        const char* why;
    } cases[] = {
        {{0, 0, 16, 16}, 0x0F, "16 x 16: corners only"},
        {{0, 0, 17, 16}, 0x0F | 0x10 | 0x40, "17 wide: top and bottom handles"},
        {{0, 0, 16, 17}, 0x0F | 0x20 | 0x80, "17 high: right and left handles"},
        {{17, 17, 0, 0}, 0xFF, "an inverted rectangle counts its size"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackerOf(c.rect).VisibleHandles(), c.shown) << c.why;
}

// The rows pin which answer wins where areas overlap. The point 200, 101 lies both in the top
// handle's square and inside the rectangle, and the handle wins. At 16 wide that square would span
// 106 to 110, but the handle is not shown, so 108, 101 counts as inside.
TEST(RectTracker, FindHitTable)
{
    struct {
        RECT rect;
        int x, y;
        int hit;
        const char* why;
    } cases[] = {
        {{100, 100, 300, 200}, 95, 150, -1, "outside the rectangle grown by 4"},
        {{100, 100, 300, 200}, 99, 99, 0, "the top-left handle"},
        {{100, 100, 300, 200}, 301, 201, 2, "the bottom-right handle"},
        {{100, 100, 300, 200}, 200, 101, 4, "the top handle before the inside"},
        {{100, 100, 300, 200}, 150, 150, 8, "inside"},
        {{100, 100, 300, 200}, 99, 120, 8, "on the border line, off the handles"},
        {{100, 100, 300, 200}, 97, 120, -1, "between the border and the grown rectangle"},
        {{100, 100, 116, 200}, 108, 101, 8, "16 wide: no top handle to hit"},
        {{300, 200, 100, 100}, 200, 150, -1, "inverted: not normalised, nothing hits"},
        {{-1, -2, -3, -4}, 0, 0, -1, "the starting rectangle holds no point of the overlay"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackerOf(c.rect).FindHit(c.x, c.y), c.hit) << c.why;
}

// The dragged edge gives way and the opposite one stays: with hit 0 and a width of 2, left becomes
// 200 - 8 = 192 while right keeps its 200.
TEST(RectTracker, KeepMinimumTable)
{
    struct {
        bool invert;
        int hit;
        RECT in;
        RECT out;
        const char* why;
    } cases[] = {
        {false, 2, {100, 100, 103, 300}, {100, 100, 108, 300}, "a right edge too near moves out to 8"},
        {false, 0, {100, 100, 200, 195}, {100, 100, 200, 195}, "a big enough rectangle is kept"},
        {false, 0, {198, 100, 200, 200}, {192, 100, 200, 200}, "a left edge too near moves back to 8"},
        {false, 5, {100, 100, 90, 200}, {100, 100, 108, 200}, "without inversion a crossed edge goes back"},
        {true, 5, {100, 100, 95, 200}, {100, 100, 92, 200}, "with inversion it stays on its side"},
        {true, 5, {100, 100, 100, 200}, {100, 100, 108, 200}, "a zero width opens the normal way"},
        {true, 6, {100, 100, 200, 97}, {100, 100, 200, 92}, "the bottom edge above the top"},
        {true, 4, {100, 100, 200, 103}, {100, 95, 200, 103}, "the top edge too near the bottom"},
        {true, 8, {100, 100, 102, 102}, {100, 100, 102, 102}, "moving the whole keeps the size"},
    };
    for (const auto& c : cases) {
        CRectTracker tracker;
        // Decides what happens to an edge dragged past its opposite at 100: false brings a right
        // edge at 90 back to 108, true leaves one at 95 on the far side and moves it to 92.
        tracker.m_bAllowInvert = c.invert;
        RECT rect = c.in;
        // The rectangle is both input and result, hence the copy of the table row.
        tracker.KeepMinimum(c.hit, rect);
        EXPECT_EQ(rect, c.out) << c.why;
    }
}

TEST(RectTracker, DragMovesTheHitEdgesAndCancelRestores)
{
    CRectTracker tracker = TrackerOf({100, 100, 300, 200});
    // The press is 1 pixel right of and below the corner at 300, 200. That offset is taken off
    // each later point, so 351, 241 puts the corner at 350, 240, and 50, 50 puts it at 49, 49.
    ASSERT_EQ(tracker.BeginDrag(301, 201, true), CRectTracker::hitBottomRight);
    tracker.DragTo(351, 241);
    EXPECT_EQ(tracker.m_rect, (RECT{100, 100, 350, 240})) << "the press's offset from the corner is kept";
    tracker.DragTo(50, 50);
    EXPECT_EQ(tracker.m_rect, (RECT{100, 100, 49, 49})) << "edges may cross";
    // The argument is the cancel flag: a completed drag reports true, the cancelled one further
    // down false.
    EXPECT_TRUE(tracker.EndDrag(false));

    // The first drag left an inverted rectangle, in which no point hits anything. The press at
    // 150, 150 needs a normal one to land on the inside.
    tracker.m_rect = RECT{100, 100, 300, 200};
    ASSERT_EQ(tracker.BeginDrag(150, 150, true), CRectTracker::hitMiddle);
    tracker.DragTo(160, 170);
    EXPECT_EQ(tracker.m_rect, (RECT{110, 120, 310, 220})) << "the inside moves the whole, size kept";
    EXPECT_FALSE(tracker.EndDrag(true));
    EXPECT_EQ(tracker.m_rect, (RECT{100, 100, 300, 200})) << "cancel restores";
    EXPECT_EQ(tracker.BeginDrag(10, 10, true), CRectTracker::hitNothing);
    EXPECT_FALSE(tracker.IsDragging());
}

// The tip's right edge lines up with the frame's and the tip hangs below it: 300 - 190 = 110 and
// 200 + 29 = 229. Sideways it is pushed back onto the screen: 50 - 190 = -140 becomes 0. With no
// room below, it moves into the frame, 2 pixels above the bottom edge: 1024 - 2 - 29 = 993.
TEST(SnapInfoPlacement, TheSizeTipStaysOnTheScreen)
{
    const SIZE tip{190, 29};
    const RECT screen{0, 0, 1280, 1024};
    struct {
        RECT frame;
        RECT at;
        const char* why;
    } cases[] = {
        {{104, 104, 300, 200}, {110, 200, 300, 229}, "under the bottom-right corner"},
        {{0, 100, 50, 200}, {0, 200, 190, 229}, "a narrow frame at the left edge: moved right"},
        {{1100, 900, 1280, 1024}, {1090, 993, 1280, 1022}, "bottom-right corner: inside, over the frame"},
        {{1200, 100, 1400, 200}, {1090, 200, 1280, 229}, "a frame past the right edge"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlaceSnapInfo(c.frame, tip, screen), c.at) << c.why;
    // The limit is the given screen's left edge, -1280, and not zero: -400 - 190 = -590 is within
    // it and is kept.
    EXPECT_EQ(PlaceSnapInfo({-500, 0, -400, 50}, tip, {-1280, 0, 1280, 1024}), (RECT{-590, 50, -400, 79}))
        << "a monitor left of the primary one: negative coordinates stay";
}

namespace {

// The first call opens the display named by the environment, and the static keeps that connection,
// or a null, for the rest of the process. SetUp therefore chooses the private display before it
// calls this.
Display* X()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The key goes through the X server like a real one. XSync returns once the server has taken both
// events, not once the program has handled them, so callers still have to pump for the effect.
void PressKey(KeySym key)
{
    KeyCode code = XKeysymToKeycode(X(), key);
    XTestFakeKeyEvent(X(), code, True, CurrentTime);
    XTestFakeKeyEvent(X(), code, False, CurrentTime);
    XSync(X(), False);
}

// The colour seen through the overlay's dimming (black at 96 of 255 over it).
QRgb Dimmed(QRgb c)
{
    // Integer division rounds down: the backdrop's 0xC0 (192) becomes 192 * 159 / 255 = 119.
    auto dim = [](int v) { return v * (255 - 96) / 255; };
    return qRgb(dim(qRed(c)), dim(qGreen(c)), dim(qBlue(c)));
}

// Allows 2 steps a channel, since blending on the screen may round differently from Dimmed.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The grab starts at 0, 0, so a pixel's place in the image is its place on the screen.
// GrabScreen's result is not looked at; the polling callers test for a null image before they read
// a pixel.
QImage GrabAll()
{
    QImage shot;
    GrabScreen(RECT{0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)}, &shot);
    return shot;
}

// Nothing is put between folder and name, so the instance path has to end in a separator. The
// pictures saved there are for a person to look at; no check reads them.
std::string SavePath(const char* name)
{
    return QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()).toStdString() + name;
}

// Runs the real main window on a private X display with a fake engine. Input goes through the X
// server, so its effects arrive later: each step is followed by a PumpUntil on a visible result
// before the next one relies on it.
class RegionCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(0);
        ASSERT_TRUE(OpenProgramSkin(true));
        ASSERT_NE(X(), nullptr);
        startup_test::SkipStartQuestions(m_folders.Talvern(), L"10001");
        m_pWnd = new CLumTVWnd(false, [this]() -> IObsCore* { return &m_engine; });
        ASSERT_TRUE(m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000));
        m_pWnd->SetRoomNum(L"10001");
        m_pWnd->SetOfflineLogin(true);
        m_pWnd->SetIsHoster(true);
        ::ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        // Both are needed: the window may be initialised before the X server has it on the screen,
        // and the tests begin by checking that it leaves the screen.
        ASSERT_TRUE(PumpUntil([this] { return m_pWnd->IsInitialised() && IsWindowOnScreen(m_pWnd->GetHWND()); }, 15000));
        // Taken once the window is initialised, as the baseline for the tests that expect one row
        // more or none.
        m_rows = m_pWnd->GetListScene()->GetCount();
    }
    void TearDown() override
    {
            // gtest calls TearDown even when SetUp skipped or failed. Zero means that the test
            // made no such window.
            for (unsigned long window : {m_cover, m_backdrop})
            if (window) DestroyXWindow(window);
        // The main window was given a function that returns the address of m_engine, so it has to
        // end while the fixture's members still exist.
        main_wnd_test::EndMainWnd(m_pWnd);
    }

    HWND MainWnd() const { return m_pWnd->GetHWND(); }
    // Looked up afresh on each call, so null also tells that the overlay has closed; the tests
    // wait on exactly that.
    CaptureWindow* Overlay() const
    {
        HWND window = FindWindowW(L"WINDOW:234:000", nullptr);
        return window ? dynamic_cast<CaptureWindow*>(WindowProcOf(window)) : nullptr;
    }
    // Opens the capture from its menu item and waits for the overlay on the screen.
    CaptureWindow* Open()
    {
        // Calls the handler directly, without showing a menu. The item's name travels as a pointer
        // to a heap string in the WPARAM, and no pointer to it is kept here.
        m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_CAPTUREMENU_CAP_WND"), 0);
        CaptureWindow* overlay = nullptr;
        bool shown = PumpUntil([&] {
            overlay = Overlay();
            return overlay && overlay->HasSnapshot() && IsWindowOnScreen(overlay->GetHWND());
        });
        // After a timeout the pointer may be set although the overlay has no snapshot or is not on
        // the screen, so the wait's result decides.
        return shown ? overlay : nullptr;
    }
    CWndSnapTip* Frame() const
    {
        HWND window = FindWindowW(L"WndSnapTip", nullptr);
        return window ? dynamic_cast<CWndSnapTip*>(WindowProcOf(window)) : nullptr;
    }
    CWndSnapTip* WaitFrame()
    {
        PumpUntil([this] { return Frame() && Frame()->InfoTip() && IsWindowOnScreen(Frame()->InfoTip()->GetHWND()); });
        // The wait's result is not used: a size tip that exists but did not reach the screen in
        // time still yields the frame. Null means that the frame or its tip is missing.
        return Frame() && Frame()->InfoTip() ? Frame() : nullptr;
    }
    // Drags on the overlay, waiting for each step to reach the tracker.
    void Drag(CaptureWindow* overlay, int x0, int y0, int x1, int y1)
    {
        PointerTo(x0, y0);
        // The press must not go out before the pointer has arrived, or the rectangle would start
        // elsewhere. A failed ASSERT leaves only Drag, and the calling test goes on.
        ASSERT_TRUE(PumpUntil([&] { POINT p{}; return GetCursorPos(&p) && p.x == x0 && p.y == y0; }));
        // The button is still down when Drag returns. The caller releases it, which lets a test
        // look at the overlay in the middle of a drag.
        LeftButton(true);
        // The press opens a 4 x 4 rectangle at the pointer: 100, 100 gives {100, 100, 104, 104}.
        // Moving before this is seen could lose the start of the drag.
        ASSERT_TRUE(PumpUntil([&] { return overlay->Tracker().m_rect == RECT{x0, y0, x0 + 4, y0 + 4}; }));
        PointerTo((x0 + x1) / 2, (y0 + y1) / 2);
        PointerTo(x1, y1);
        // Only right and bottom follow the pointer. Left and top end up 4 past the press, so they
        // are left for the tests to check.
        ASSERT_TRUE(PumpUntil([&] { return overlay->Tracker().m_rect.right == x1 && overlay->Tracker().m_rect.bottom == y1; }));
    }
    std::wstring SizeText(CWndSnapTip* frame)
    {
        CControlUI* label = frame->InfoTip()->GetPaintManager()->FindControl(L"ID_LBE_SIZE_DIS");
        // A missing label gives a text that matches no size, so the comparison fails with a
        // readable message instead of a crash.
        return label ? label->GetText().GetData() : L"<none>";
    }
    // Clicks a button of the size tip through the X server.
    void ClickTipButton(CWndSnapTip* frame, const wchar_t* name)
    {
        CWndSnapTipInfo* tip = frame->InfoTip();
        CControlUI* button = tip->GetPaintManager()->FindControl(name);
        ASSERT_NE(button, nullptr);
        RECT at{};
        GetWindowRect(tip->GetHWND(), &at);
        RECT pos = button->GetPos();
        // The button's position is relative to the tip's window, so the window's corner is added
        // to reach the screen: in a tip at left 110, a button from 100 to 120 would be clicked at
        // 110 + 110 = 220.
        ClickAt(at.left + (pos.left + pos.right) / 2, at.top + (pos.top + pos.bottom) / 2);
    }
    // The restored state and the presence on the screen are asked separately, because the X server
    // shows the window some time after the program has restored it.
    bool AllClosedAndRestored()
    {
        return PumpUntil([this] { return !Frame() && !Overlay() && !IsIconic(MainWnd()) && IsWindowOnScreen(MainWnd()); });
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    int m_rows = 0;
    unsigned long m_cover = 0;
    unsigned long m_backdrop = 0;
};

} // namespace

TEST_F(RegionCapture, ADragChoosesTheRegionAndOkAddsItAsASource)
{
    // A light desktop below everything, so that the dimming shows.
    m_backdrop = ColouredWindow(0, 0, 1280, 1024, 0xC0C0C0);
    XLowerWindow(X(), m_backdrop);
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    // Minimised is the program's own state, while the next check asks whether the window is really
    // off the screen, where the snapshot would otherwise catch it.
    EXPECT_TRUE(IsIconic(MainWnd()));
    EXPECT_FALSE(IsWindowOnScreen(MainWnd())) << "the snapshot waits for the minimised window to go";
    RECT whole{};
    GetWindowRect(overlay->GetHWND(), &whole);
    EXPECT_EQ(whole, (RECT{0, 0, 1280, 1024})) << "the overlay covers the virtual screen";

    Drag(overlay, 100, 100, 300, 200);
    // The corner that stays put is the press plus 4, so 100, 100 becomes 104, 104; the other
    // corner is where the pointer went.
    EXPECT_EQ(overlay->Tracker().m_rect, (RECT{104, 104, 300, 200}));
    // The overlay as the host sees it: the chosen part clear, the rest dimmed, the
    // border and handles in the tracker's colour.
    ASSERT_TRUE(PumpUntil([] { QImage s = GrabAll(); return !s.isNull() && s.pixel(150, 103) == qRgb(0, 174, 255); }));
    QImage shot = GrabAll();
    shot.save(QString::fromStdString(SavePath("region_capture_overlay.png")));
    EXPECT_EQ(shot.pixel(103, 150), qRgb(0, 174, 255)) << "the left border line";
    // The left handle is centred on 104, 152 and covers 102 to 106 by 150 to 154, so this pixel
    // has the tracker's colour although it lies in the chosen part.
    EXPECT_EQ(shot.pixel(104, 150), qRgb(0, 174, 255)) << "inside the left handle";
    EXPECT_EQ(shot.pixel(300, 200), qRgb(0, 174, 255)) << "the bottom-right handle";
    EXPECT_EQ(shot.pixel(200, 150), qRgb(0xC0, 0xC0, 0xC0)) << "the chosen part is clear";
    // Compared with a tolerance, as this colour is the result of blending; the clear part above
    // has to match exactly.
    EXPECT_TRUE(Near(shot.pixel(600, 700), Dimmed(qRgb(0xC0, 0xC0, 0xC0)))) << std::hex << shot.pixel(600, 700);

    LeftButton(false);
    CWndSnapTip* frame = WaitFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(Overlay()) << "the overlay closed";
    RECT rc{};
    GetWindowRect(frame->GetHWND(), &rc);
    EXPECT_EQ(rc, (RECT{104, 104, 300, 200}));
    EXPECT_EQ(SizeText(frame), L"196x96");
    RECT tip{};
    GetWindowRect(frame->InfoTip()->GetHWND(), &tip);
    EXPECT_EQ(tip, (RECT{110, 200, 300, 229})) << "under the frame's bottom-right corner";

    // The frame is see-through inside: a window behind it shows there.
    m_cover = ColouredWindow(150, 130, 60, 40, 0x00FF00);
    // A new window could open on top of the frame, and seeing its green would then prove nothing.
    // Placing it directly above the backdrop puts it below the frame.
    XWindowChanges below;
    below.sibling = m_backdrop;
    below.stack_mode = Above;
    XConfigureWindow(X(), m_cover, CWSibling | CWStackMode, &below);
    XSync(X(), False);
    ASSERT_TRUE(PumpUntil([] { QImage s = GrabAll(); return !s.isNull() && s.pixel(105, 150) == qRgb(255, 0, 0); }));
    shot = GrabAll();
    shot.save(QString::fromStdString(SavePath("region_capture_frame.png")));
    EXPECT_EQ(shot.pixel(180, 150), qRgb(0, 255, 0)) << "the inside shows what lies below";
    // Right and bottom are exclusive: a frame ending at 300 has its last column at 299.
    EXPECT_EQ(shot.pixel(299, 150), qRgb(255, 0, 0)) << "the right border";

    ClickTipButton(frame, L"ID_BTN_OK");
    ASSERT_TRUE(AllClosedAndRestored());
    stFakeCall call = m_engine.LastCall("AddRegionSource");
    // The engine gets left, top, width and height, not the right and bottom edges: 300 - 104 = 196
    // and 200 - 104 = 96.
    EXPECT_EQ(call.args, (std::vector<std::wstring>{L"104", L"104", L"196", L"96"}));
    EXPECT_EQ(m_pWnd->GetListScene()->GetCount(), m_rows + 1) << "a row for the new source";
}

TEST_F(RegionCapture, AnUpLeftDragIsNormalisedAndCancelAddsNothing)
{
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    Drag(overlay, 300, 200, 100, 100);
    // The tracker keeps the crossed edges as dragged, with the fixed corner at 300 + 4 and 200 +
    // 4. The frame opened on release has them in order, 204 x 104.
    EXPECT_EQ(overlay->Tracker().m_rect, (RECT{304, 204, 100, 100}));
    LeftButton(false);
    CWndSnapTip* frame = WaitFrame();
    ASSERT_NE(frame, nullptr);
    RECT rc{};
    GetWindowRect(frame->GetHWND(), &rc);
    EXPECT_EQ(rc, (RECT{100, 100, 304, 204}));
    EXPECT_EQ(SizeText(frame), L"204x104");

    // Moving the frame updates the tip at once.
    SetWindowPos(frame->GetHWND(), nullptr, 400, 300, 150, 80, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return SizeText(frame) == L"150x80"; }));
    // The tip's region is in screen edges again: 400 + 150 = 550 and 300 + 80 = 380.
    EXPECT_EQ(frame->InfoTip()->Region(), (RECT{400, 300, 550, 380}));

    ClickTipButton(frame, L"ID_BTN_CANCEL");
    ASSERT_TRUE(AllClosedAndRestored());
    EXPECT_EQ(m_engine.CountCalls("AddRegionSource"), 0);
    EXPECT_EQ(m_pWnd->GetListScene()->GetCount(), m_rows);
}

TEST_F(RegionCapture, AClickTakesTheRectangleOfTheWindowUnderIt)
{
    m_cover = ColouredWindow(400, 300, 200, 150, 0x3366CC);
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    PointerTo(450, 350);
    // Hovering outlines the window under the pointer and leaves it undimmed.
    ASSERT_TRUE(PumpUntil([] { QImage s = GrabAll(); return !s.isNull() && s.pixel(400, 350) == qRgb(66, 159, 238); }));
    QImage shot = GrabAll();
    EXPECT_EQ(shot.pixel(450, 350), qRgb(0x33, 0x66, 0xCC));
    // The window covers 400 to 600 by 300 to 450 with the far edges exclusive, so its last pixel
    // is 599, 449.
    EXPECT_EQ(shot.pixel(599, 449), qRgb(66, 159, 238)) << "the outline's bottom-right";
    EXPECT_EQ(shot.pixel(700, 350), qRgb(0, 0, 0)) << "the bare desktop, dimmed black";
    // With no movement between press and release, the outlined window's rectangle is taken instead
    // of a dragged one.
    LeftButton(true);
    LeftButton(false);
    CWndSnapTip* frame = WaitFrame();
    ASSERT_NE(frame, nullptr);
    RECT rc{};
    GetWindowRect(frame->GetHWND(), &rc);
    EXPECT_EQ(rc, (RECT{400, 300, 600, 450})) << "the test window's rectangle, not the overlay's";
    EXPECT_EQ(SizeText(frame), L"200x150");
    ClickTipButton(frame, L"ID_BTN_OK");
    ASSERT_TRUE(AllClosedAndRestored());
    EXPECT_EQ(m_engine.LastCall("AddRegionSource").args, (std::vector<std::wstring>{L"400", L"300", L"200", L"150"}));
}

// Unlike OK and Cancel on the size tip, which bring the main window back, Esc on the overlay
// leaves it minimised.
TEST_F(RegionCapture, EscClosesEverythingAndLeavesTheMainWindowMinimised)
{
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    PressKey(XK_Escape);
    ASSERT_TRUE(PumpUntil([this] { return !Overlay(); }));
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(IsIconic(MainWnd()));
    EXPECT_FALSE(IsWindowOnScreen(MainWnd()));
    EXPECT_EQ(m_engine.CountCalls("AddRegionSource"), 0);
}

TEST_F(RegionCapture, TheOverlayShowsTheCrossAndTheFramesTopBandTheHand)
{
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    HWND overlayWnd = overlay->GetHWND();
    PointerTo(500, 400);
    // A second, different point makes sure that the pointer really moves, even if it already stood
    // at the first one.
    PointerTo(510, 410);
    EXPECT_TRUE(PumpUntil([&] { return GetCursorOfWindow(overlayWnd) == LoadCursorW(nullptr, IDC_CROSS); }));
    // The cursor is checked twice: as the window layer records it, and as the Qt widget shows it.
    EXPECT_EQ(WidgetFromHandle(overlayWnd)->cursor().shape(), Qt::CrossCursor);

    Drag(overlay, 100, 100, 300, 200);
    LeftButton(false);
    CWndSnapTip* frame = WaitFrame();
    ASSERT_NE(frame, nullptr);
    HWND frameWnd = frame->GetHWND();
    // The frame (104, 104)-(300, 200) is only its 3-pixel border: its top edge is the
    // band that moves it, its bottom edge the size box.
    PointerTo(200, 105);
    EXPECT_TRUE(PumpUntil([&] { return GetCursorOfWindow(frameWnd) == LoadCursorW(nullptr, IDC_HAND); }));
    EXPECT_EQ(WidgetFromHandle(frameWnd)->cursor().shape(), Qt::PointingHandCursor);
    // The frame ends at 200, so its 3-pixel bottom border covers rows 197 to 199.
    PointerTo(200, 198);
    EXPECT_TRUE(PumpUntil([&] { return GetCursorOfWindow(frameWnd) == nullptr; })) << "the arrow on the size box";
    ClickTipButton(frame, L"ID_BTN_CANCEL");
    ASSERT_TRUE(AllClosedAndRestored());
}

// The windows floating over the preview (the chat tab, the lock) leave the screen
// with the main window before the snapshot, so neither the overlay nor the frozen
// picture shows them; they come back with the main window.
TEST_F(RegionCapture, TheFloatingWindowsLeaveWithTheMainWindowAndComeBackWithIt)
{
    // The handles are taken while both windows show and are kept to the end, so the last check
    // proves that the same windows came back.
    HWND helpers[] = {FindWindowW(L"WndCommCtrl", nullptr), FindWindowW(L"WndLockRes", nullptr)};
    for (HWND helper : helpers) ASSERT_TRUE(helper && IsWindowOnScreen(helper));
    RECT lock{};
    // The lock's place has to be noted now, since Open takes it off the screen.
    GetWindowRect(helpers[1], &lock);
    CaptureWindow* overlay = Open();
    ASSERT_NE(overlay, nullptr);
    for (HWND helper : helpers) EXPECT_FALSE(IsWindowOnScreen(helper)) << "off the screen with the overlay";
    QImage shot = GrabAll();
    shot.save(QString::fromStdString(SavePath("floating_region_capture.png")));
    // The lock's grey is nowhere where it stood: the overlay shows the dimmed desktop.
    QRgb middle = shot.pixel((lock.left + lock.right) / 2, lock.bottom - 3);
    // The bare desktop is dimmed to black, so a grey value of 40 or more here would mean that the
    // lock got into the snapshot.
    EXPECT_LT(qGray(middle), 40) << "the lock's place in the frozen picture: " << std::hex << middle;
    PressKey(XK_Escape);
    ASSERT_TRUE(PumpUntil([this] { return !Overlay(); }));
    EXPECT_TRUE(IsIconic(MainWnd()));
    for (HWND helper : helpers) EXPECT_FALSE(IsWindowOnScreen(helper)) << "away while the main window is";
    ::SendMessageW(MainWnd(), WM_SYSCOMMAND, SC_RESTORE, 0);
    // The three windows may reach the screen at different moments, so the wait ends only when all
    // are there together.
    EXPECT_TRUE(PumpUntil([&] {
        return IsWindowOnScreen(MainWnd()) && IsWindowOnScreen(helpers[0]) && IsWindowOnScreen(helpers[1]);
    })) << "back with the main window";
}
