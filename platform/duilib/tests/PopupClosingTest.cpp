// Drop-down lists and menus hold the pointer and the keyboard while open: each must
// close on a real press outside it and on a real Esc, empty or not. Input goes
// through the X server (XTest), as a host's does.
#include "UIMenu.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <functional>

using namespace DuiLib;

namespace {

class CXInput {
public:
    CXInput() : m_pDisplay(XOpenDisplay(nullptr)) {}
    ~CXInput()
    {
        if (m_pDisplay) XCloseDisplay(m_pDisplay);
    }
    bool Ready() const { return m_pDisplay != nullptr; }
    void Click(int x, int y)
    {
        XTestFakeMotionEvent(m_pDisplay, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 1, False, CurrentTime);
        XSync(m_pDisplay, False);
    }
    void Escape()
    {
        KeyCode code = XKeysymToKeycode(m_pDisplay, XK_Escape);
        XTestFakeKeyEvent(m_pDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(m_pDisplay, code, False, CurrentTime);
        XSync(m_pDisplay, False);
    }

private:
    Display* m_pDisplay;
};

class PopupClosing : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        EnsureUiTestApp(true);
        ASSERT_TRUE(OpenTestSkin(L"duilib_test_skin.zip"));
        ASSERT_TRUE(input.Ready());
        wnd = new CRecordingWnd(L"ToolkitDialog.xml");
        ASSERT_TRUE(wnd->Create(nullptr, L"controls", WS_POPUP, 0, 100, 100, 320, 240));
        wnd->ShowWindow(true, true);
        ASSERT_TRUE(PumpUntil([&] { return wnd->Count(L"windowinit") == 1 && Widget()->isVisible(); }, 30000));
        combo = static_cast<CComboUI*>(wnd->GetPaintManager()->FindControl(L"combo_size"));
        ASSERT_TRUE(combo);
    }
    void TearDown() override
    {
        if (wnd && IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
        delete wnd;
    }
    QWidget* Widget() const { return WidgetFromHandle(wnd->GetHWND()); }
    // A point of the window in screen coordinates.
    QPoint OnScreen(int x, int y) const { return Widget()->mapToGlobal(QPoint(x, y)); }
    void ClickOn(QPoint at) { input.Click(at.x(), at.y()); }
    bool OpenDropDown()
    {
        RECT rc = combo->GetPos();
        ClickOn(OnScreen((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        return PumpUntil([&] { return combo->GetDropDown() && combo->GetDropDown()->isVisible(); }, 30000);
    }
    bool DropDownClosed()
    {
        return PumpUntil([&] { return combo->GetDropDown() == nullptr && !QApplication::activePopupWidget(); }, 30000);
    }

    CXInput input;
    CRecordingWnd* wnd = nullptr;
    CComboUI* combo = nullptr;
};

TEST_F(PopupClosing, ADropDownClosesOnAPressOutsideAndOnEscEvenWhenEmpty)
{
    struct stCase {
        const char* why;
        bool empty;
        std::function<void(PopupClosing*)> close;
    } cases[] = {
        {"Esc", false, [](PopupClosing* t) { t->input.Escape(); }},
        {"a press on the window beside the list", false, [](PopupClosing* t) { t->ClickOn(t->OnScreen(300, 220)); }},
        {"a press outside every window", false, [](PopupClosing* t) { t->ClickOn(t->OnScreen(-60, -60)); }},
        {"a press outside an empty list", true, [](PopupClosing* t) { t->ClickOn(t->OnScreen(300, 220)); }},
        {"Esc on an empty list", true, [](PopupClosing* t) { t->input.Escape(); }},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.empty) combo->RemoveAll();
        int selected = combo->GetCurSel();
        ASSERT_TRUE(OpenDropDown());
        c.close(this);
        EXPECT_TRUE(DropDownClosed());
        EXPECT_EQ(combo->GetCurSel(), selected) << "closing picks nothing";
    }
    // Closed, the window takes input again: a press on the box opens the list anew.
    combo->Add(new CListLabelElementUI);
    ASSERT_TRUE(OpenDropDown());
    input.Escape();
    EXPECT_TRUE(DropDownClosed());
}

// A drop-down is as tall as its rows, up to the skin's drop box height: no blank
// box under three rows, and an empty list no taller than a list of one row.
TEST_F(PopupClosing, ADropDownIsAsTallAsItsRowsUpToItsBound)
{
    auto fill = [this](int rows, int rowHeight) {
        combo->RemoveAll();
        for (int i = 0; i < rows; ++i) {
            auto* row = new CListLabelElementUI;
            row->SetText((L"row " + std::to_wstring(i)).c_str());
            if (rowHeight > 0) row->SetFixedHeight(rowHeight);
            combo->Add(row);
        }
    };
    auto list = [this] { return qobject_cast<QListWidget*>(combo->GetDropDown()); };
    fill(1, 0);
    ASSERT_TRUE(OpenDropDown());
    int oneRowList = list()->height();
    input.Escape();
    ASSERT_TRUE(DropDownClosed());

    struct stCase {
        const char* why;
        int rows, rowHeight;
        const wchar_t* dropBox;   // the skin's attribute; null: none (150 high)
        int expectedHeight;       // 0: every row shown with no blank under the last
    } cases[] = {
        {"three rows are shown whole, with nothing under them", 3, 0, nullptr, 0},
        {"rows of a fixed height count that height", 3, 30, nullptr, 0},
        {"twenty rows stop at the default bound and scroll", 20, 0, nullptr, 150},
        {"the skin's drop box height bounds three rows", 3, 0, L"0,40", 40},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        combo->SetAttribute(L"dropboxsize", c.dropBox ? c.dropBox : L"0,0");
        fill(c.rows, c.rowHeight);
        ASSERT_TRUE(OpenDropDown());
        QListWidget* shown = list();
        ASSERT_TRUE(shown);
        if (c.expectedHeight) {
            EXPECT_EQ(shown->height(), c.expectedHeight);
        } else {
            QRect last = shown->visualItemRect(shown->item(c.rows - 1));
            EXPECT_GE(shown->viewport()->height(), last.bottom() + 1) << "the last row is cut";
            EXPECT_LE(shown->viewport()->height() - (last.bottom() + 1), 1) << "a blank box under the rows";
            if (c.rowHeight) EXPECT_EQ(last.height(), c.rowHeight);
        }
        input.Escape();
        ASSERT_TRUE(DropDownClosed());
    }

    combo->SetAttribute(L"dropboxsize", L"0,0");
    fill(0, 0);
    ASSERT_TRUE(OpenDropDown());
    EXPECT_LE(list()->height(), oneRowList) << "an empty list opens no larger than one row";
    EXPECT_GT(list()->height(), 0);
    input.Escape();
    EXPECT_TRUE(DropDownClosed());
}

TEST_F(PopupClosing, AMenuClosesOnAPressOutsideAndOnEscWithoutACommand)
{
    struct stCase {
        const char* why;
        std::function<void(PopupClosing*)> close;
    } cases[] = {
        {"a press on the window beside the menu", [](PopupClosing* t) { t->ClickOn(t->OnScreen(300, 220)); }},
        {"a press outside every window", [](PopupClosing* t) { t->ClickOn(t->OnScreen(-60, -60)); }},
        {"Esc", [](PopupClosing* t) { t->input.Escape(); }},
    };
    CMenuCheckInfo checks;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        QPoint at = OnScreen(10, 40);
        ASSERT_TRUE(CMenuWnd::CreateMenu(nullptr, L"ToolkitMenu.xml", POINT{at.x(), at.y()}, wnd->GetPaintManager(),
                                         &checks));
        HWND menu = FindWindowW(L"MenuWnd", nullptr);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == WidgetFromHandle(menu); }, 30000));
        c.close(this);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu); }, 30000));
    }
    EXPECT_TRUE(wnd->menuCommands.empty());
    CMenuWnd::SetMenuCheckInfo(nullptr);
}

} // namespace
