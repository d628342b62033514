// The dialog base: notification dispatch, close results, keys, lifetime, placement.
#include "WndBase.h"
#include "tests/ToolkitTestWindow.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

using namespace DuiLib;

namespace {

// A dialog that writes the name of each handler it enters into calls, in order, so a test can read
// from outside which handler ran and how often. It also opens up the base's protected owner, paint
// manager and height for checks.
class CTestDialog : public CWndBase {
public:
    // The owner 0x1234 is a marker and no real object: the tests only compare it, through Owner(),
    // and must not follow it.
    CTestDialog(bool deleteOnFinal, int* deletions = nullptr)
        : CWndBase(L"TestDialog.xml", L"skin", (void*)0x1234, deleteOnFinal), m_pDeletions(deletions)
    {
    }
    ~CTestDialog() override
    {
        // The counter belongs to the test, so it can still be read after the dialog is gone. Any
        // value but 1 after the end means a leak or a double delete.
        if (m_pDeletions) ++*m_pDeletions;
    }
    std::vector<std::wstring> calls;
    void* Owner() const { return m_pWndMain; }
    CPaintManagerUI& Manager() { return m_PaintManager; }
    int Height() const { return m_nHeight; }

protected:
    // The call is recorded before the sender is looked at, so a click from any control counts. A
    // click without a sender, as the dispatch test makes, goes on to the base.
    void OnClick(TNotifyUI& msg) override
    {
        calls.push_back(L"OnClick");
        if (msg.pSender && msg.pSender->GetName() == L"ID_BTN_OK") return OnOK();
        if (msg.pSender && msg.pSender->GetName() == L"ID_BTN_CANCEL") return OnCancel();
        CWndBase::OnClick(msg);
    }
    void OnPrepar() override { calls.push_back(L"OnPrepar"); }
    void OnValueChange(TNotifyUI&) override { calls.push_back(L"OnValueChange"); }
    void OnSelectChange(TNotifyUI&) override { calls.push_back(L"OnSelectChange"); }
    void OnItemSelect(TNotifyUI&) override { calls.push_back(L"OnItemSelect"); }
    void OnTabSelect(TNotifyUI&) override { calls.push_back(L"OnTabSelect"); }
    void OnMenu(TNotifyUI&) override { calls.push_back(L"OnMenu"); }
    void OnKillFocusNotify(TNotifyUI&) override { calls.push_back(L"OnKillFocusNotify"); }
    void OnSetFocusNotify(TNotifyUI&) override { calls.push_back(L"OnSetFocusNotify"); }
    void OnTextChange(TNotifyUI&) override { calls.push_back(L"OnTextChange"); }
    void OnCancel() override
    {
        // Recorded before the base acts, because the base's cancel starts the end of the dialog.
        calls.push_back(L"OnCancel");
        CWndBase::OnCancel();
    }

private:
    int* m_pDeletions;
};

class WndBase : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // skin.
    void SetUp() override { ASSERT_TRUE(OpenTestSkin(L"common_ui_test_skin.zip")); }
};

// Posts a click at the centre of a control, to run inside a modal loop.
void PostClick(HWND window, CControlUI* control)
{
    // The position is read now, not when the click is handled, so the window must already be laid
    // out. A control at {10, 20, 90, 44} is clicked at (50, 32).
    RECT rc = control->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // Posted, not sent: the three messages wait in the queue until ShowModal runs its loop, so a
    // caller can queue the click first and then block.
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

} // namespace

TEST_F(WndBase, NotificationTypesReachTheirHandlerWhateverTheirLetterCase)
{
    struct stRow {
        const wchar_t* type;
        const wchar_t* handler;   // null: ignored
    } rows[] = {
        {L"Click", L"OnClick"},           {L"VALUECHANGED", L"OnValueChange"}, {L"SelectChanged", L"OnSelectChange"},
        {L"WindowInit", L"OnPrepar"},     {L"itemSelect", L"OnItemSelect"},    {L"TABSELECT", L"OnTabSelect"},
        {L"Menu", L"OnMenu"},             {L"KillFocus", L"OnKillFocusNotify"}, {L"SETFOCUS", L"OnSetFocusNotify"},
        {L"TextChanged", L"OnTextChange"}, {L"return", nullptr},               {L"itemclick", nullptr},
    };
    // No window is created: Notify is called directly, which tests the dispatch alone. The dialog
    // lives on the stack, so it must not be told to delete itself.
    CTestDialog dialog(false);
    for (const stRow& row : rows) {
        dialog.calls.clear();
        TNotifyUI msg;
        msg.sType = row.type;
        dialog.Notify(msg);
        if (row.handler) {
            // Fatal, because the next line reads the first entry.
            ASSERT_EQ(dialog.calls.size(), 1u) << row.type;
            EXPECT_EQ(dialog.calls[0], row.handler) << row.type;
        } else {
            EXPECT_TRUE(dialog.calls.empty()) << row.type;
        }
    }
    EXPECT_EQ(dialog.Owner(), (void*)0x1234);
}

TEST_F(WndBase, ADialogFromThePackedSkinReturnsOneForOkAndTwoForCancel)
{
    for (auto [button, expected] : {std::pair{L"ID_BTN_OK", 1u}, std::pair{L"ID_BTN_CANCEL", 2u}}) {
        int deletions = 0;
        // On the heap, since with the flag set the dialog deletes itself when its window ends; a
        // stack object would be destroyed twice.
        auto* dialog = new CTestDialog(true, &deletions);
        ASSERT_TRUE(dialog->CreateWnd(nullptr, L"星澜测试", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW));
        // The handle is copied out because the dialog no longer exists once ShowModal returns, and
        // only the local can then be checked.
        HWND window = dialog->GetHWND();
        PostClick(window, dialog->Manager().FindControl(button));
        EXPECT_EQ(dialog->ShowModal(), expected);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(deletions, 1);   // deleted once, by its final message
    }
}

// The window system's close (the window manager's, Alt+F4) takes the dialog's Cancel
// path and ends its modal loop with 2; a WM_CLOSE sent by the program only destroys.
TEST_F(WndBase, TheWindowSystemsCloseTakesTheCancelPath)
{
    struct stCase {
        const char* why;
        std::function<void(HWND)> close;
        UINT result;
        bool cancelled;
    } cases[] = {
        {"the window manager's close", [](HWND w) { WidgetFromHandle(w)->close(); }, 2u, true},
        {"Alt+F4", [](HWND w) { SendMessageW(w, WM_SYSKEYDOWN, VK_F4, 0); }, 2u, true},
        {"WM_CLOSE from the program", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }, 0u, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        CTestDialog dialog(false);
        ASSERT_TRUE(dialog.CreateWnd(nullptr, L"closing", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0));
        HWND window = dialog.GetHWND();
        // The timer fires inside ShowModal's loop. Capturing by reference works because ShowModal
        // returns before c and window go out of scope.
        QTimer::singleShot(0, [&] { c.close(window); });
        EXPECT_EQ(dialog.ShowModal(), c.result);
        EXPECT_FALSE(IsWindow(window));
        // The result alone does not show the path taken: the count demands exactly one OnCancel
        // for a cancelled close, and none for the program's WM_CLOSE.
        EXPECT_EQ(std::count(dialog.calls.begin(), dialog.calls.end(), L"OnCancel"), c.cancelled ? 1 : 0);
    }
}

TEST_F(WndBase, CreateWndMakesAHiddenWindowWithoutAMaximiseBox)
{
    CTestDialog dialog(false);
    // The style asks for both things the test then finds absent: WS_VISIBLE directly, and the
    // maximise box as part of WS_OVERLAPPEDWINDOW.
    ASSERT_TRUE(dialog.CreateWnd(nullptr, L"hidden", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0));
    EXPECT_FALSE(IsWindowVisible(dialog.GetHWND()));
    EXPECT_EQ(GetWindowLongW(dialog.GetHWND(), GWL_STYLE) & WS_MAXIMIZEBOX, 0);
    RECT rc{};
    GetClientRect(dialog.GetHWND(), &rc);
    EXPECT_EQ(rc.right, 240);   // the skin's size
    EXPECT_EQ(dialog.GetWidth(), 240);
    EXPECT_EQ(dialog.Height(), 120);
    // No modal loop ran to end this window, so the test destroys it before the dialog on the stack
    // goes away.
    DestroyWindow(dialog.GetHWND());
}

TEST_F(WndBase, EnterAndEscapeLeaveTheDialogOpenAndPressNoButton)
{
    auto* dialog = new CTestDialog(true);
    ASSERT_TRUE(dialog->CreateWnd(nullptr, L"keys", WS_POPUP, 0));
    HWND window = dialog->GetHWND();
    // Focus the OK button first, so that a key that reached it would press it.
    QTimer::singleShot(0, [&] {
        CControlUI* ok = dialog->Manager().FindControl(L"ID_BTN_OK");
        ok->SetFocus();
        SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        // A second turn of the loop lets whatever the keys posted run before the checks. This
        // lambda may use only the test's own locals: ok belongs to the outer lambda, which has
        // returned by then.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(IsWindow(window));
            EXPECT_EQ(std::count(dialog->calls.begin(), dialog->calls.end(), L"OnClick"), 0);
            PostClick(window, dialog->Manager().FindControl(L"ID_BTN_CANCEL"));
        });
    });
    // The 2 comes from the Cancel click queued last; a dialog closed early by a key would already
    // have failed the IsWindow check.
    EXPECT_EQ(dialog->ShowModal(), 2u);
}

TEST_F(WndBase, ADialogWithoutTheDeleteFlagSurvivesItsWindow)
{
    int deletions = 0;
    // Without the flag the test owns the object and has to delete it itself, after reading the
    // results.
    auto* dialog = new CTestDialog(false, &deletions);
    ASSERT_TRUE(dialog->CreateWnd(nullptr, L"survivor", WS_POPUP, 0));
    PostClick(dialog->GetHWND(), dialog->Manager().FindControl(L"ID_BTN_OK"));
    EXPECT_EQ(dialog->ShowModal(), 1u);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(dialog->GetHWND(), nullptr);
    EXPECT_FALSE(dialog->calls.empty());   // its results can still be read
    delete dialog;
    EXPECT_EQ(deletions, 1);
}

TEST(PlaceBesideRect, FollowsTheOwnerAndStaysInsideTheWorkArea)
{
    // The rows follow from this area. Right of {100, 100, 900, 700} is x 900, and the middle 400
    // less half of 200 gives y 300. Near the bottom, the middle 990 less 200 is 790, but 790 + 400
    // passes 1040, so y becomes 640. In the odd row 101 / 2 is 50 and 11 / 2 is 5, giving 45.
    const RECT work{0, 0, 1920, 1040};
    struct stRow {
        const char* what;
        bool hasOwner;
        RECT owner;
        SIZE window;
        POINT expected;
    } rows[] = {
        {"right of the owner, centred on its middle", true, {100, 100, 900, 700}, {300, 200}, {900, 300}},
        {"owner at the right edge: flush with the work area, over the owner", true, {1500, 100, 1920, 700}, {300, 200}, {1620, 300}},
        {"taller than the owner: centred, then kept inside the top", true, {100, 10, 900, 110}, {300, 400}, {900, 0}},
        {"taller than the owner near the bottom: kept inside the bottom", true, {100, 950, 900, 1030}, {300, 400}, {900, 640}},
        {"owner left of the screen: kept inside the left edge", true, {-900, 100, -300, 700}, {300, 200}, {0, 300}},
        {"no owner: beside the work area, so flush right and centred", false, {}, {300, 200}, {1620, 420}},
        {"odd sizes use integer halves", true, {0, 0, 100, 101}, {10, 11}, {100, 45}},
    };
    for (const stRow& row : rows) {
        // A null owner pointer is how a caller says there is no owner.
        POINT at = PlaceBesideRect(row.window, row.hasOwner ? &row.owner : nullptr, work);
        EXPECT_EQ(at.x, row.expected.x) << row.what;
        EXPECT_EQ(at.y, row.expected.y) << row.what;
    }
}

TEST_F(WndBase, PlaceBesideOwnerMovesTheWindowWithoutResizingIt)
{
    RECT work{0, 0, 1000, 800};
    // A fixed work area makes the expected numbers independent of the screen the test runs on; the
    // null at the end takes it away again.
    SetWorkAreaOverride(&work);
    CTestDialog owner(false), dialog(false);
    ASSERT_TRUE(owner.CreateWnd(nullptr, L"owner", WS_POPUP, 0));
    ASSERT_TRUE(dialog.CreateWnd(owner.GetHWND(), L"beside", WS_POPUP, 0));
    // Moved after the dialog was created, so the placement has to use the owner's present
    // position. Its right edge is 1040, past the work area's 1000, so the dialog is pushed back to
    // 760; equal heights keep the top at 100.
    MoveWindow(owner.GetHWND(), 800, 100, 240, 120, TRUE);
    dialog.PlaceBesideOwner(nullptr);   // the window's own owner
    RECT rc{};
    GetWindowRect(dialog.GetHWND(), &rc);
    EXPECT_EQ(rc.left, 1000 - 240);
    EXPECT_EQ(rc.top, 100);
    EXPECT_EQ(rc.right - rc.left, 240);
    SetWorkAreaOverride(nullptr);
    DestroyWindow(owner.GetHWND());
}
