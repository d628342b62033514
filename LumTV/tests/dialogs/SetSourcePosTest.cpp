// The position editor, opened through the main window as the banner and atmosphere
// dialogs open it: the item placed from canvas units, the four placement buttons,
// OK's conversion back (rounding, the canvas's edges, a canvas not 16:9), Cancel,
// dragging and resizing with the real pointer (XTest), and the canvas showing the
// engine's output picture, on the fake engine and on the real one.
#include "DialogTestSupport.h"
#include "EngineWindowTestSupport.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "RoomTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/ContainerPos.h"
#include "dialogs/WndSetSourcePos.h"

#include "win32/Cursor.h"
#include "win32/FileSys.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTimer>

#include <functional>
#include <ostream>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;
using namespace room_test;

inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kTitle = L"星澜自定义位置";
const QColor kItemColour(200, 60, 200);

// What the caller hands in and gets back, in canvas units.
struct stPlace {
    int x, y, width, height;
    bool operator==(const stPlace& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
std::ostream& operator<<(std::ostream& out, const stPlace& p)
{
    return out << "(" << p.x << "," << p.y << ") " << p.width << "x" << p.height;
}

CContainerPosUI* ItemOf(CWndSetSourcePos* editor)
{
    return static_cast<CContainerPosUI*>(ControlOf(editor, L"ID_SOURCE_ITEM"));
}

// The item's rectangle relative to the canvas, in control pixels.
RECT ItemInCanvas(CWndSetSourcePos* editor)
{
    RECT r = ItemOf(editor)->GetPos(), c = ControlOf(editor, L"ID_SOURCE_VLAYOUT")->GetPos();
    return RECT{r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top};
}

// A window point on the screen.
POINT OnScreen(CWndSetSourcePos* editor, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(editor->GetHWND(), &p);
    return p;
}

} // namespace

// Runs the script on the editor once it is open and filled, from the editor's own
// loop; a failing script still ends the editor after 30 s.
class CEditorScript {
public:
    explicit CEditorScript(std::function<void(CWndSetSourcePos*)> script) : m_script(std::move(script))
    {
        m_start.setInterval(5);
        QObject::connect(&m_start, &QTimer::timeout, [this] {
            HWND window = FindWindowW(nullptr, kTitle);
            auto* editor = window ? dynamic_cast<CWndSetSourcePos*>(WindowProcOf(window)) : nullptr;
            if (!editor || !editor->GetPaintManager()->IsWindowInitSent()) return;
            m_start.stop();
            m_script(editor);
        });
        m_start.start();
        m_guard.setSingleShot(true);
        QObject::connect(&m_guard, &QTimer::timeout, [] {
            if (HWND window = FindWindowW(nullptr, kTitle)) PostMessageW(window, WM_CLOSE, 0, 0);
        });
        m_guard.start(30000);
    }

private:
    std::function<void(CWndSetSourcePos*)> m_script;
    QTimer m_start, m_guard;
};

// The main window on the fake engine, and the editor opened by its opener with a
// script acting on it once it filled itself.
class SetSourcePos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, kRoom));
        ASSERT_TRUE(main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom));
        QImage item(320, 90, QImage::Format_RGB32);
        item.fill(kItemColour);
        m_strItemPicture = m_folders.Root() + "/banner.png";
        ASSERT_TRUE(item.save(QString::fromStdString(m_strItemPicture), "PNG"));
    }
    void TearDown() override { main_wnd_test::EndMainWnd(m_pWnd); }

    void SetCanvas(int width, int height)
    {
        m_engine.SetVideoWidth(width);
        m_engine.SetVideoHeight(height);
    }
    // The opener's answer; place is what the caller's pairs hold afterwards.
    bool Open(stPlace& place, SIZE pack, const std::function<void(CWndSetSourcePos*)>& script)
    {
        CEditorScript running(script);
        POINT position{place.x, place.y};
        SIZE size{place.width, place.height};
        bool confirmed = m_pWnd->ShowSetSourcePos(m_pWnd->GetHWND(), Utf8ToWide(m_strItemPicture).c_str(), &position,
                                                  &pack, &size);
        place = stPlace{(int)position.x, (int)position.y, (int)size.cx, (int)size.cy};
        return confirmed;
    }
    // The editor run as the opener runs it, but on a canvas size no engine gives.
    int RunOnCanvas(int width, int height, stPlace& place, const std::function<void(CWndSetSourcePos*)>& script)
    {
        CWndSetSourcePos editor(L"WndSetSourcePos.xml", L"skin", m_pWnd, false);
        if (!editor.CreateWnd(m_pWnd->GetHWND(), kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW)) return -1;
        editor.CenterWindow();
        SIZE size{place.width, place.height};
        editor.SetSourceInfo(L"", Utf8ToWide(m_strItemPicture).c_str(), width, height, place.x, place.y, &size, &size);
        CEditorScript running(script);
        int result = (int)editor.ShowModal();
        POINT position{};
        editor.GetSourcePos(&position, &size);
        place = stPlace{(int)position.x, (int)position.y, (int)size.cx, (int)size.cy};
        return result;
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    std::string m_strItemPicture;
};

TEST_F(SetSourcePos, EditorBuildsItsItemControlByClassName)
{
    CWndSetSourcePos editor(L"WndSetSourcePos.xml", L"skin", nullptr, false);
    for (const wchar_t* name : {L"ContainerPos", L"containerpos", L"CONTAINERPOS"}) {
        CControlUI* control = editor.CreateControl(name);
        ASSERT_NE(control, nullptr) << "letter case does not matter";
        EXPECT_STREQ(control->GetClass(), L"ContainerPosUI");
        EXPECT_EQ(control->GetInterface(L"ContainerPos"), control);
        EXPECT_EQ(control->GetInterface(L"Label"), control) << "still a label";
        EXPECT_EQ(control->GetInterface(L"Button"), nullptr);
        delete control;
    }
    for (const wchar_t* name : {L"Container", L"ContainerPosUI", L"Pos", L""})
        EXPECT_EQ(editor.CreateControl(name), nullptr) << name;
}

// Canvas units to the 640 x 360 canvas at opening, and back on OK without a change:
// a round trip loses what integer division cuts off, each axis by its own ratio.
TEST_F(SetSourcePos, ItemIsPlacedFromCanvasUnitsAndOkConvertsBack)
{
    struct stCase {
        const char* why;
        int canvasWidth, canvasHeight;
        stPlace given;
        RECT atOpen;
        stPlace afterOk;
    } cases[] = {
        {"default place: centred, 30 above the bottom", 1280, 720, {-1, -1, 320, 90}, {240, 300, 400, 345},
         {480, 600, 320, 90}},
        {"not 16:9: x by 1280/640, y by 1024/360", 1280, 1024, {200, 512, 320, 256}, {100, 180, 260, 270},
         {200, 512, 320, 256}},
        {"rounding toward zero both ways", 1920, 1080, {7, 5, 100, 100}, {2, 1, 35, 35}, {6, 3, 99, 102}},
        {"the canvas's bottom-right corner", 1280, 720, {960, 630, 320, 90}, {480, 315, 640, 360},
         {960, 630, 320, 90}},
        {"the canvas's top-left corner, whole canvas", 1280, 720, {0, 0, 1280, 720}, {0, 0, 640, 360},
         {0, 0, 1280, 720}},
        {"partly outside the canvas", 1280, 720, {-100, 700, 320, 90}, {-50, 350, 110, 395}, {-100, 700, 320, 90}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        SetCanvas(c.canvasWidth, c.canvasHeight);
        stPlace place = c.given;
        RECT atOpen{};
        bool ok = Open(place, SIZE{c.given.width, c.given.height}, [&](CWndSetSourcePos* editor) {
            atOpen = ItemInCanvas(editor);
            Click(editor, L"ID_Lum_Button_OK_UI");
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(atOpen, c.atOpen);
        EXPECT_EQ(place, c.afterOk);
    }
}

// Without a canvas size (no engine) nothing is divided by zero: the item sits at the
// corner with no size, and OK answers zeros.
TEST_F(SetSourcePos, NoCanvasSizeDividesByNothing)
{
    stPlace place{10, 20, 100, 50};
    RECT atOpen{-1, -1, -1, -1};
    EXPECT_EQ(RunOnCanvas(0, 0, place, [&](CWndSetSourcePos* editor) {
                  atOpen = ItemInCanvas(editor);
                  Click(editor, L"ID_SOURCE_REDUCTION_SIZE");
                  Click(editor, L"ID_Lum_Button_OK_UI");
              }),
              1);
    EXPECT_EQ(atOpen, (RECT{0, 0, 0, 0}));
    EXPECT_EQ(place, (stPlace{0, 0, 0, 0}));
}

// Each button on its own, from the same start, and OK's result in canvas units.
TEST_F(SetSourcePos, PlacementButtons)
{
    struct stCase {
        const char* button;
        int canvasWidth, canvasHeight;
        stPlace given;
        SIZE pack;
        RECT after;
        stPlace afterOk;
    } cases[] = {
        {"ID_SOURCE_DEFAULT_POSITION", 640, 360, {20, 30, 100, 50}, {100, 50}, {270, 280, 370, 330},
         {270, 280, 100, 50}},
        {"ID_SOURCE_H_CENTER", 640, 360, {20, 30, 100, 50}, {100, 50}, {270, 30, 370, 80}, {270, 30, 100, 50}},
        {"ID_SOURCE_V_CENTER", 640, 360, {20, 30, 100, 50}, {100, 50}, {20, 155, 120, 205}, {20, 155, 100, 50}},
        {"ID_SOURCE_H_CENTER", 1280, 720, {0, 0, 321, 90}, {321, 90}, {240, 0, 400, 45}, {480, 0, 320, 90}},
        // The picture's own size, scaled into the canvas; the top-left corner stays.
        {"ID_SOURCE_REDUCTION_SIZE", 1280, 720, {100, 100, 160, 45}, {320, 90}, {50, 50, 210, 95},
         {100, 100, 320, 90}},
        {"ID_SOURCE_REDUCTION_SIZE", 1280, 1024, {0, 512, 640, 512}, {1280, 1024}, {0, 180, 640, 540},
         {0, 512, 1280, 1024}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " on " + std::to_string(c.canvasWidth) + "x" +
                     std::to_string(c.canvasHeight));
        SetCanvas(c.canvasWidth, c.canvasHeight);
        stPlace place = c.given;
        RECT after{};
        ASSERT_TRUE(Open(place, c.pack, [&](CWndSetSourcePos* editor) {
            Click(editor, Utf8ToWide(c.button).c_str());
            after = ItemInCanvas(editor);
            Click(editor, L"ID_Lum_Button_OK_UI");
        }));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(place, c.afterOk);
    }
}

// Cancel and the title bar's close button give false and leave the caller's pairs,
// whatever the host did before.
TEST_F(SetSourcePos, CancelLeavesTheCallersValues)
{
    SetCanvas(1280, 720);
    for (const wchar_t* button : {L"ID_Lum_Button_Cancel_UI", L"ID_SELECT_BTN_CLOSE"}) {
        stPlace place{100, 120, 160, 45};
        RECT moved{};
        bool ok = Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
            Click(editor, L"ID_SOURCE_REDUCTION_SIZE");
            Click(editor, L"ID_SOURCE_DEFAULT_POSITION");
            moved = ItemInCanvas(editor);
            Click(editor, button);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(moved, (RECT{240, 285, 400, 330})) << "the host had moved it";
        EXPECT_EQ(place, (stPlace{100, 120, 160, 45}));
    }
    EXPECT_EQ(FindWindowW(nullptr, kTitle), nullptr) << "the editor's window is gone";
}

// Drags with the real pointer on the 1280 x 720 canvas's default place of a
// 320 x 90 picture: (240, 300)-(400, 345) in the canvas, 160 : 45.
class SetSourcePosDrags : public SetSourcePos {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "the pointer needs an X display";
        SetSourcePos::SetUp();
        SetCanvas(1280, 720);
    }
    // Points are window coordinates; each step waits for the item to see it.
    static void Hover(CWndSetSourcePos* editor, POINT at, int hitCode)
    {
        POINT s = OnScreen(editor, at.x, at.y);
        PointerTo(s.x, s.y);
        ASSERT_TRUE(PumpUntil([&] { return ItemOf(editor)->GetHitCode() == hitCode; }, 5000))
            << "hit " << ItemOf(editor)->GetHitCode() << " at " << at.x << "," << at.y;
    }
    static void DragTo(CWndSetSourcePos* editor, POINT to, RECT expected)
    {
        POINT s = OnScreen(editor, to.x, to.y);
        PointerTo(s.x, s.y);
        EXPECT_TRUE(PumpUntil([&] { return ItemInCanvas(editor) == expected; }, 5000))
            << "at " << ItemInCanvas(editor) << ", expected " << expected;
    }
    static void Press(CWndSetSourcePos* editor)
    {
        LeftButton(true);
        ASSERT_TRUE(PumpUntil([&] { return ItemOf(editor)->IsDragging(); }, 5000));
    }
    static void Release(CWndSetSourcePos* editor)
    {
        LeftButton(false);
        ASSERT_TRUE(PumpUntil([&] { return !ItemOf(editor)->IsDragging(); }, 5000));
        EXPECT_EQ(ItemOf(editor)->GetHitCode(), CContainerPosUI::HIT_INSIDE);
    }
    // The cursor the item set, and the shape the host sees.
    static ::testing::AssertionResult CursorIs(CWndSetSourcePos* editor, LPCWSTR cursor, Qt::CursorShape shape)
    {
        HCURSOR expected = LoadCursorW(nullptr, cursor);
        if (!expected) return ::testing::AssertionFailure() << "no such standard cursor";
        if (!PumpUntil([&] { return GetCursorOfWindow(editor->GetHWND()) == expected; }, 5000))
            return ::testing::AssertionFailure() << "the window's cursor is another";
        Qt::CursorShape seen = WidgetFromHandle(editor->GetHWND())->cursor().shape();
        if (seen != shape) return ::testing::AssertionFailure() << "shape " << seen;
        return ::testing::AssertionSuccess();
    }
};

// The item in window coordinates: the canvas lies at (2, 45) in the window.
const RECT kStart{242, 345, 402, 390};

TEST_F(SetSourcePosDrags, InsideMovesKeepingTheSizeAndOkConvertsIt)
{
    stPlace place{-1, -1, 320, 90};
    ASSERT_TRUE(Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
        ASSERT_EQ(ItemOf(editor)->GetPos(), kStart);
        Hover(editor, POINT{320, 367}, CContainerPosUI::HIT_INSIDE);
        Press(editor);
        EXPECT_EQ(ItemOf(editor)->GetHitCode(), CContainerPosUI::HIT_MOVING);
        EXPECT_TRUE(CursorIs(editor, IDC_SIZEALL, Qt::SizeAllCursor));
        DragTo(editor, POINT{370, 337}, RECT{290, 270, 450, 315});
        // Nothing keeps it on the canvas.
        DragTo(editor, POINT{600, 400}, RECT{520, 333, 680, 378});
        Release(editor);
        Click(editor, L"ID_Lum_Button_OK_UI");
    }));
    EXPECT_EQ(place, (stPlace{1040, 666, 320, 90}));
}

TEST_F(SetSourcePosDrags, EdgesResizeKeepingTheAspect)
{
    struct stCase {
        const char* why;
        POINT grab;
        int hitCode;
        LPCWSTR cursor;
        Qt::CursorShape shape;
        POINT to;
        RECT expected;
    } cases[] = {
        {"right edge +40: 200 wide, 200 * 45 / 160 = 56 high, the top fixed", {401, 367}, 4, IDC_SIZEWE,
         Qt::SizeHorCursor, {441, 367}, {240, 300, 440, 356}},
        {"bottom edge +20: 65 high, the right follows", {320, 389}, 8, IDC_SIZENS, Qt::SizeVerCursor, {320, 409},
         {240, 300, 471, 365}},
        {"top edge -20: the left follows", {320, 345}, 2, IDC_SIZENS, Qt::SizeVerCursor, {320, 325},
         {169, 280, 400, 345}},
        {"left edge -40: the top follows", {242, 367}, 1, IDC_SIZEWE, Qt::SizeHorCursor, {202, 367},
         {200, 289, 400, 345}},
        {"bottom-right corner, the bottom moving more: the bottom leads", {401, 389}, 12, IDC_SIZENWSE,
         Qt::SizeFDiagCursor, {401, 409}, {240, 300, 471, 365}},
        {"bottom-right corner, the right moving more: the right leads", {401, 389}, 12, IDC_SIZENWSE,
         Qt::SizeFDiagCursor, {441, 391}, {240, 300, 440, 356}},
        {"top-left corner, the top leading", {242, 345}, 3, IDC_SIZENWSE, Qt::SizeFDiagCursor, {222, 325},
         {169, 280, 400, 345}},
        {"top-right corner, the right leading", {401, 345}, 6, IDC_SIZENESW, Qt::SizeBDiagCursor, {441, 345},
         {240, 289, 440, 345}},
        {"bottom-left corner, the left leading", {242, 389}, 9, IDC_SIZENESW, Qt::SizeBDiagCursor, {202, 389},
         {200, 300, 400, 356}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        stPlace place{-1, -1, 320, 90};
        Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
            Hover(editor, c.grab, c.hitCode);
            EXPECT_TRUE(CursorIs(editor, c.cursor, c.shape));
            Press(editor);
            DragTo(editor, c.to, c.expected);
            Release(editor);
            Click(editor, L"ID_Lum_Button_Cancel_UI");
        });
    }
}

// The rule behind the drags, where the pointer cannot show it: a tie between a
// corner's edges, an item whose size no longer has the aspect's ratio (after "1:1"),
// a corner refused by its leading side, and no aspect at all.
TEST(ContainerPosRule, CornerTiesAndRefusals)
{
    const RECT square{0, 0, 100, 100};
    struct {
        const char* why;
        int hitCode, dx, dy, aspectWidth, aspectHeight;
        bool changed;
        RECT expected;
    } cases[] = {
        {"bottom-right tie: the right leads", 12, 2, 1, 2, 1, true, {0, 0, 102, 51}},
        {"bottom-right, the bottom moving more", 12, 2, 2, 2, 1, true, {0, 0, 204, 102}},
        {"top-left tie: the left leads", 3, -2, -1, 2, 1, true, {-2, 49, 100, 100}},
        {"top-right tie: the right leads", 6, 2, -1, 2, 1, true, {0, 49, 102, 100}},
        {"bottom-left tie: the left leads", 9, -2, 1, 2, 1, true, {-2, 0, 100, 51}},
        {"corner whose leading side would be too small: refused", 12, -80, -40, 2, 1, false, square},
        {"corner whose other side gets small: allowed", 12, -60, -40, 2, 1, true, {0, 0, 40, 20}},
        {"corner with both sides too small: refused", 12, -80, -80, 2, 1, false, square},
        {"edge at exactly 25: refused", 4, -75, 0, 2, 1, false, square},
        {"edge at 26: allowed", 4, -74, 0, 2, 1, true, {0, 0, 26, 13}},
        {"no aspect: a resize does nothing", 4, 10, 0, 0, 0, false, square},
        {"no aspect: a move still moves", 15, 10, -5, 0, 0, true, {10, -5, 110, 95}},
    };
    for (const auto& c : cases) {
        RECT result{};
        EXPECT_EQ(CContainerPosUI::DraggedRect(square, c.hitCode, c.dx, c.dy, c.aspectWidth, c.aspectHeight, result),
                  c.changed)
            << c.why;
        if (c.changed) EXPECT_EQ(result, c.expected) << c.why;
    }
}

// Shrinking stops before a side would be 25 pixels or less: the item stays where
// the last allowed move left it, and grows again from there.
TEST_F(SetSourcePosDrags, ResizeStopsAtTheSmallestSize)
{
    stPlace place{-1, -1, 320, 90};
    ASSERT_TRUE(Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
        Hover(editor, POINT{242, 367}, CContainerPosUI::HIT_LEFT);
        Press(editor);
        DragTo(editor, POINT{342, 367}, RECT{340, 329, 400, 345});   // 60 wide, 16 high
        POINT s = OnScreen(editor, 382, 367);                          // 20 wide: refused
        PointerTo(s.x, s.y);
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(ItemInCanvas(editor), (RECT{340, 329, 400, 345}));
        DragTo(editor, POINT{322, 367}, RECT{320, 323, 400, 345});
        Release(editor);
        Click(editor, L"ID_Lum_Button_OK_UI");
    }));
    EXPECT_EQ(place, (stPlace{640, 646, 160, 44}));
}

// The canvas shows the engine's picture as it was when the editor opened, and the
// item its picture with a red border; a picture for a person to look at is kept.
TEST_F(SetSourcePos, CanvasShowsTheOutputAndTheItemItsPicture)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    SetCanvas(1280, 720);
    m_engine.SetFrame(1280, 720, PatternFrame(1280, 720));
    stPlace place{-1, -1, 320, 90};
    QImage shot;
    Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
        shot = ShootWindow(editor->GetHWND(), BuildFolder() + "position_editor.png");
        Click(editor, L"ID_Lum_Button_Cancel_UI");
    });
    QImage still(QString::fromStdWString(CLumTVWnd::SourcePosBackgroundPath()));
    EXPECT_EQ(still.size(), QSize(1280, 720)) << "the still is the output at full size";
    ASSERT_EQ(shot.size(), QSize(644, 465));
    const int left = 2, top = 45;
    for (QPoint p : {QPoint(320, 20), QPoint(100, 200), QPoint(540, 200), QPoint(20, 340), QPoint(620, 340)})
        EXPECT_TRUE(IsNear(shot.pixelColor(left + p.x(), top + p.y()), PatternAt(p.x() / 640.0, p.y() / 360.0)))
            << p.x() << "," << p.y();
    EXPECT_TRUE(IsNear(shot.pixelColor(left + 320, top + 322), kItemColour)) << "the item's picture";
    EXPECT_TRUE(IsNear(shot.pixelColor(left + 240, top + 322), QColor(255, 0, 0), 8)) << "its border";
    EXPECT_TRUE(IsNear(shot.pixelColor(left + 320, top + 344), QColor(255, 0, 0), 8)) << "its border";
}

// Without a picture from the engine no older still is shown.
TEST_F(SetSourcePos, NoStaleStillWithoutAPicture)
{
    SetCanvas(1280, 720);
    std::wstring still = CLumTVWnd::SourcePosBackgroundPath();
    ASSERT_TRUE(CreateDirectoryChain(still.substr(0, still.rfind(L'/') + 1)));
    ASSERT_TRUE(PatternPicture(64, 36).save(QString::fromStdWString(still), "JPG"));
    m_engine.SetFrame(0, 0, {});
    stPlace place{-1, -1, 320, 90};
    bool stillThere = true;
    Open(place, SIZE{320, 90}, [&](CWndSetSourcePos* editor) {
        stillThere = PathFileExistsW(still.c_str());
        Click(editor, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_FALSE(stillThere) << "the older still is gone before the canvas shows it";
}

// The real engine: the canvas is the still of what the engine composes.
class SetSourcePosOnTheEngine : public CEngineWindowTest {};

TEST_F(SetSourcePosOnTheEngine, CanvasIsTheStillOfTheOutput)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    int width = m_pEngine->GetVideoWidth(), height = m_pEngine->GetVideoHeight();
    ASSERT_NO_FATAL_FAILURE(ShowPattern());

    QImage shot;
    CEditorScript running([&](CWndSetSourcePos* editor) {
        shot = ShootWindow(editor->GetHWND(), BuildFolder() + "position_editor_engine.png");
        Click(editor, L"ID_Lum_Button_Cancel_UI");
    });
    POINT position{-1, -1};
    SIZE pack{width / 4, height / 8}, size = pack;
    EXPECT_FALSE(m_pWnd->ShowSetSourcePos(m_pWnd->GetHWND(), L"", &position, &pack, &size));
    QImage still(QString::fromStdWString(CLumTVWnd::SourcePosBackgroundPath()));
    ASSERT_EQ(still.size(), QSize(width, height));
    EXPECT_TRUE(ShowsPattern(still.scaled(640, 360)));
    ASSERT_EQ(shot.size(), QSize(644, 465));
    EXPECT_TRUE(ShowsPattern(shot.copy(2, 45, 640, 360))) << "the canvas shows the still";
}
