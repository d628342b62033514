// The message box: button sets, keys, close button, auto-close, modeless, measure.
#include "WndMsgBoxUI.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace DuiLib;

namespace {

const wchar_t* kBoxTitle = L"星澜提示框";

class MsgBox : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenTestSkin(L"common_ui_test_skin.zip")); }
    void TearDown() override { CWndMsgBoxUI::SetInputForTest(nullptr, nullptr); }
};

// Runs a modal box and feeds it input from inside its loop.
UINT RunBox(UINT type, std::function<void(HWND)> input)
{
    QTimer::singleShot(0, [input] {
        HWND box = FindWindowW(L"WndBase", kBoxTitle);
        ASSERT_TRUE(box);
        input(box);
    });
    return ShowMsgBox(nullptr, L"要继续吗？", L"星澜助手", type, 0);
}

void PostKeys(HWND box, const std::vector<WPARAM>& keys, UINT message = WM_KEYDOWN)
{
    for (WPARAM k : keys) PostMessageW(box, message, k, 0);
}

// A box made directly, to reach its controls.
CWndMsgBoxUI* MakeBox(UINT type, const wchar_t* text = L"一行")
{
    auto* box = new CWndMsgBoxUI(type);
    if (!box->CreateWnd(nullptr, kBoxTitle, 0x10CF0000u, WS_EX_APPWINDOW)) return nullptr;
    box->SetContent(type, text, L"星澜助手");
    return box;
}

CControlUI* Control(CWndMsgBoxUI* box, const wchar_t* name) { return box->GetPaintManager()->FindControl(name); }

void PostClickOn(CWndMsgBoxUI* box, const wchar_t* name)
{
    RECT rc = Control(box, name)->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    PostMessageW(box->GetHWND(), WM_MOUSEMOVE, 0, at);
    PostMessageW(box->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(box->GetHWND(), WM_LBUTTONUP, 0, at);
}

int g_tickCalls = 0, g_keyCalls = 0;
DWORD g_now = 0;
std::vector<SHORT> g_keyStates;

DWORD FakeTick()
{
    ++g_tickCalls;
    return g_now;
}

SHORT FakeKeyState(int key)
{
    EXPECT_EQ(key, VK_LBUTTON);
    SHORT state = g_keyCalls < (int)g_keyStates.size() ? g_keyStates[(size_t)g_keyCalls] : 0;
    ++g_keyCalls;
    return state;
}

} // namespace

TEST_F(MsgBox, ButtonSetsGiveTheirLabelsAndResults)
{
    struct stRow {
        UINT type;
        const wchar_t* labels[3];
        int results[3];
        int esc;
        const char* keys;
        int minWidth;
    } rows[] = {
        {0, {L"确定", nullptr, nullptr}, {1, 0, 0}, 1, "", 300},
        {1, {L"确定", L"取消", nullptr}, {1, 2, 0}, 2, "", 300},
        {2, {L"中止(A)", L"重试(R)", L"忽略(I)"}, {3, 4, 5}, 0, "ARI", 300},
        {3, {L"是(Y)", L"否(N)", L"取消"}, {6, 7, 2}, 2, "YN", 300},
        {4, {L"是(Y)", L"否(N)", nullptr}, {6, 7, 0}, 7, "YN", 300},
        {5, {L"重试(R)", L"取消", nullptr}, {4, 2, 0}, 2, "R", 300},
        {6, {L"取消", L"重试(T)", L"继续(C)"}, {2, 10, 11}, 2, "", 300},
        {0x10, {L"待开发", nullptr, nullptr}, {1, 0, 0}, 1, "", 120},
        {7, {L"待开发", nullptr, nullptr}, {1, 0, 0}, 1, "", 120},
        {1 | MSGBOX_AUTOCLOSE, {L"确定", L"取消", nullptr}, {1, 2, 0}, 2, "", 300},
    };
    for (const stRow& row : rows) {
        stMsgBoxButtons b = MsgBoxButtonsFor(row.type);
        for (int i = 0; i < 3; ++i) {
            if (row.labels[i]) {
                EXPECT_STREQ(b.labels[i], row.labels[i]) << row.type;
            } else {
                EXPECT_EQ(b.labels[i], nullptr) << row.type;
            }
            EXPECT_EQ(b.results[i + 1], row.results[i]) << row.type;
        }
        EXPECT_EQ(b.results[0], 0);
        EXPECT_EQ(b.results[b.escIndex], row.esc) << row.type;
        EXPECT_EQ(b.results[b.altF4Index], row.esc) << row.type;
        EXPECT_EQ(b.results[b.closeIndex], row.esc) << row.type;
        EXPECT_EQ(b.minWidth, row.minWidth) << row.type;
    }
    EXPECT_EQ(MsgBoxButtonsFor(6).keys[2], 'T');
    EXPECT_EQ(MsgBoxButtonsFor(6).keys[3], 'C');
    EXPECT_EQ(MsgBoxButtonsFor(6).keys[1], 0);
}

TEST_F(MsgBox, KeysEscapeAndAltF4GiveTheSetsResults)
{
    struct stRow {
        const char* what;
        UINT type;
        std::vector<WPARAM> keys;
        UINT message;
        UINT expected;
    } rows[] = {
        {"type 0: Enter", 0, {VK_RETURN}, WM_KEYDOWN, 1},
        {"type 0: Space", 0, {VK_SPACE}, WM_KEYDOWN, 1},
        {"type 0: Esc", 0, {VK_ESCAPE}, WM_KEYDOWN, 1},
        {"type 0: Alt+F4", 0, {VK_F4}, WM_SYSKEYDOWN, 1},
        {"type 1: Esc cancels", 1, {VK_ESCAPE}, WM_KEYDOWN, 2},
        {"type 4: Y", 4, {'Y'}, WM_KEYDOWN, 6},
        {"type 4: N", 4, {'N'}, WM_KEYDOWN, 7},
        {"type 4: Esc gives No", 4, {VK_ESCAPE}, WM_KEYDOWN, 7},
        {"type 4: Enter gives Yes", 4, {VK_RETURN}, WM_KEYDOWN, 6},
        {"type 4: Alt+F4 gives No", 4, {VK_F4}, WM_SYSKEYDOWN, 7},
        {"type 2: Esc does nothing, then R retries", 2, {VK_ESCAPE, 'X', 'R'}, WM_KEYDOWN, 4},
        {"type 2: I ignores", 2, {'I'}, WM_KEYDOWN, 5},
        {"type 3: N", 3, {'N'}, WM_KEYDOWN, 7},
        {"type 5: R", 5, {'R'}, WM_KEYDOWN, 4},
        {"type 6: T tries again", 6, {'T'}, WM_KEYDOWN, 10},
        {"type 6: C continues", 6, {'C'}, WM_KEYDOWN, 11},
        {"type 6: Space presses the first button", 6, {VK_SPACE}, WM_KEYDOWN, 2},
    };
    for (const stRow& row : rows) {
        UINT result = RunBox(row.type, [&](HWND box) { PostKeys(box, row.keys, row.message); });
        EXPECT_EQ(result, row.expected) << row.what;
    }
    // Alt+F4 on type 2 does nothing either.
    UINT result = RunBox(2, [](HWND box) {
        PostKeys(box, {VK_F4}, WM_SYSKEYDOWN);
        PostKeys(box, {'A'});
    });
    EXPECT_EQ(result, 3u);
    // The window manager's close answers as Alt+F4 does: No on type 4, nothing on type 2.
    EXPECT_EQ(RunBox(4, [](HWND box) { PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); }), 7u);
    result = RunBox(2, [](HWND box) {
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostKeys(box, {'A'});
    });
    EXPECT_EQ(result, 3u);
}

TEST_F(MsgBox, EachSetShowsItsButtonsAndHidesTheRestWithTheirSpacers)
{
    const wchar_t* buttons[] = {L"ID_MESSAGE_BOX_BUTTON_ONE_UI", L"ID_MESSAGE_BOX_BUTTON_TWO_UI", L"ID_MESSAGE_BOX_BUTTON_THREE_UI"};
    const wchar_t* spacers[] = {nullptr, L"ID_MESSAGE_BOX_CONTROL_TWO_UI", L"ID_MESSAGE_BOX_CONTROL_THREE_UI"};
    for (UINT type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0x10u}) {
        CWndMsgBoxUI* box = MakeBox(type);
        ASSERT_TRUE(box);
        stMsgBoxButtons expected = MsgBoxButtonsFor(type);
        for (int i = 0; i < 3; ++i) {
            CControlUI* button = Control(box, buttons[i]);
            EXPECT_EQ(button->IsVisible(), expected.labels[i] != nullptr) << type << " button " << i;
            if (expected.labels[i]) {
                EXPECT_EQ(button->GetText(), expected.labels[i]);
            }
            if (spacers[i]) {
                EXPECT_EQ(Control(box, spacers[i])->IsVisible(), expected.labels[i] != nullptr);
            }
        }
        EXPECT_EQ(Control(box, L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI")->IsEnabled(), type != 2) << type;
        EXPECT_EQ(box->GetPaintManager()->GetMinInfo().cx, expected.minWidth);
        EXPECT_EQ(Control(box, L"ID_MESSAGE_BOX_LABEL_CAPTION_UI")->GetText(), L"星澜助手");
        DestroyWindow(box->GetHWND());   // the box deletes itself
    }
}

TEST_F(MsgBox, TheCloseButtonAndTheButtonsCloseWithTheirResults)
{
    struct stRow {
        UINT type;
        std::vector<const wchar_t*> clicks;
        UINT expected;
    } rows[] = {
        {0, {L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI"}, 1},
        {1, {L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI"}, 2},
        {4, {L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI"}, 7},
        {4, {L"ID_MESSAGE_BOX_BUTTON_ONE_UI"}, 6},
        {3, {L"ID_MESSAGE_BOX_BUTTON_THREE_UI"}, 2},
        // The disabled close button of type 2 does nothing; the third button ignores.
        {2, {L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI", L"ID_MESSAGE_BOX_BUTTON_THREE_UI"}, 5},
    };
    for (const stRow& row : rows) {
        CWndMsgBoxUI* box = MakeBox(row.type);
        ASSERT_TRUE(box);
        for (const wchar_t* name : row.clicks) PostClickOn(box, name);
        EXPECT_EQ(box->ShowModal(), row.expected) << row.type;
    }
}

TEST_F(MsgBox, AutoCloseWaitsTenSecondsAndForTheHeldMouseButton)
{
    struct stRow {
        const char* what;
        std::vector<SHORT> states;   // the left button's state at each reading
        int readings;                // readings until it closed
    } rows[] = {
        {"button up: closes at the first reading", {0}, 1},
        {"held down: waits until it is released", {(SHORT)0x8000, (SHORT)0x8000, (SHORT)0x8000, 0}, 4},
        {"pressed again since the last reading: closes", {(SHORT)0x8000, (SHORT)0x8001}, 2},
    };
    for (const stRow& row : rows) {
        g_tickCalls = g_keyCalls = 0;
        g_keyStates = row.states;
        g_now = 5000;
        CWndMsgBoxUI::SetInputForTest(FakeTick, FakeKeyState);
        // Until ten seconds have passed the button is not even read.
        QTimer::singleShot(0, [] {
            PumpUntil([] { return g_tickCalls >= 3; });
            EXPECT_EQ(g_keyCalls, 0);
            g_now = 5000 + 10000;
        });
        EXPECT_EQ(ShowMsgBox(nullptr, L"十秒后关闭", L"星澜助手", 4 | MSGBOX_AUTOCLOSE, 0), MSGBOX_AUTOCLOSE) << row.what;
        EXPECT_EQ(g_keyCalls, row.readings) << row.what;
    }
}

TEST_F(MsgBox, TheModelessFlagReturnsAtOnceAndLeavesTheBoxOpen)
{
    EXPECT_EQ(ShowMsgBox(nullptr, L"不等待", L"", MSGBOX_MODELESS, 0), MSGBOX_MODELESS);
    HWND box = FindWindowW(L"WndBase", kBoxTitle);
    ASSERT_TRUE(box);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
}

TEST_F(MsgBox, WithoutAParentTheBoxIsCentredOnTheWorkArea)
{
    RECT work{0, 0, 1000, 700};
    SetWorkAreaOverride(&work);
    EXPECT_EQ(ShowMsgBox(nullptr, L"居中", L"星澜助手", MSGBOX_MODELESS, WS_EX_TOPMOST), MSGBOX_MODELESS);
    HWND box = FindWindowW(L"WndBase", kBoxTitle);
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(box, &rc));
    EXPECT_EQ(rc.left, 500 - (rc.right - rc.left) / 2);
    EXPECT_EQ(rc.top, 350 - (rc.bottom - rc.top) / 2);
    SetWorkAreaOverride(nullptr);
    DestroyWindow(box);
}

// A box asked without an owner while a modal window runs belongs to that window, so
// that the window manager keeps it in front of it; one given an owner keeps it, and
// with no modal window a box without an owner stays without.
TEST_F(MsgBox, WithoutAnOwnerUnderAModalWindowTheBoxBelongsToIt)
{
    CWndMsgBoxUI* named = MakeBox(0);   // a window of its own to name as owner
    ASSERT_TRUE(named);
    HWND alone = ShowLatestMsgBox(nullptr, nullptr, L"没有模态窗口", L"", 0, 0);
    ASSERT_TRUE(alone);
    EXPECT_EQ(GetWindow(alone, GW_OWNER), nullptr);
    HWND modal = nullptr, modalSeen = nullptr, ownerless = nullptr, owned = nullptr;
    RunBox(0, [&](HWND box) {
        modal = box;
        modalSeen = GetModalWindow();
        HWND made = ShowLatestMsgBox(nullptr, nullptr, L"没有主人", L"", 0, 0);
        ownerless = made ? GetWindow(made, GW_OWNER) : nullptr;
        made = ShowLatestMsgBox(nullptr, named->GetHWND(), L"有主人", L"", 0, 0);
        owned = made ? GetWindow(made, GW_OWNER) : nullptr;
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(modalSeen, modal);
    EXPECT_EQ(ownerless, modal) << "the ownerless box belongs to the modal one";
    EXPECT_EQ(owned, named->GetHWND()) << "a named owner is kept";
    EXPECT_EQ(GetModalWindow(), nullptr) << "the loop ended";
    DestroyWindow(alone);
    DestroyWindow(named->GetHWND());
}

TEST(MsgBoxCaption, EmptyOrLineFeedOnlyCaptionsBecomeTheProgramName)
{
    EXPECT_EQ(MsgBoxCaptionOf(L""), L"星澜助手");
    EXPECT_EQ(MsgBoxCaptionOf(nullptr), L"星澜助手");
    EXPECT_EQ(MsgBoxCaptionOf(L"\n\n"), L"星澜助手");
    EXPECT_EQ(MsgBoxCaptionOf(L"提\n示"), L"提示");
}

TEST(MsgBoxMeasure, LongLinesAddRowsAndEmptyLinesAddALineHeight)
{
    struct stRow {
        const char* what;
        std::vector<SIZE> lines;
        SIZE caption;
        SIZE expected;
    } rows[] = {
        {"one short line", {{120, 20}}, {60, 20}, {120, 19}},
        {"1000 pixels make two rows", {{1000, 20}}, {0, 20}, {500, 38}},
        {"1001 pixels make three rows", {{1001, 20}}, {0, 20}, {500, 57}},
        {"500 pixels make one row", {{500, 20}}, {0, 20}, {500, 19}},
        {"501 pixels make two", {{501, 20}}, {0, 20}, {500, 38}},
        {"an empty line adds a full line height", {{100, 20}, {0, 20}, {80, 20}}, {0, 20}, {100, 58}},
        {"a wide caption widens the box up to 500", {{100, 20}}, {700, 20}, {500, 19}},
        {"the caption adds no height", {{0, 20}}, {200, 20}, {200, 20}},
    };
    for (const stRow& row : rows) {
        SIZE got = MeasureMsgBoxText(row.lines, row.caption);
        EXPECT_EQ(got.cx, row.expected.cx) << row.what;
        EXPECT_EQ(got.cy, row.expected.cy) << row.what;
    }
}

TEST_F(MsgBox, TheWindowIsSizedFromTheMeasuredText)
{
    CWndMsgBoxUI* box = MakeBox(0, L"短");
    ASSERT_TRUE(box);
    RECT small{};
    GetWindowRect(box->GetHWND(), &small);
    EXPECT_EQ(small.right - small.left, 300);   // the minimum holds
    DestroyWindow(box->GetHWND());
    std::wstring longText(80, L'长');
    box = MakeBox(0, (longText + L"\n第二行").c_str());
    RECT large{};
    GetWindowRect(box->GetHWND(), &large);
    EXPECT_EQ(large.right - large.left, 500 + 65);
    EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
    DestroyWindow(box->GetHWND());
}
