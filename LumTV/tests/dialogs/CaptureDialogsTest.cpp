// The monitor and window capture dialogs against the recording fake engine, inside
// a real main window: what each choice does to the engine and the scene, OK, Cancel
// and the close button in add and edit mode, refusals, window lists that are empty,
// longer than the dialog's 20 entries or hold a title too long for its buffers, and
// a picture of each dialog on the screen.
#include "DialogTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectScreen.h"
#include "dialogs/WndSelectWnd.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
const DWORD kVisible = WS_VISIBLE | WS_OVERLAPPEDWINDOW;

class CaptureDialogs : public CFakeEngineWindowTest {
protected:
    CaptureDialogs() : CFakeEngineWindowTest(kRoom, kScene) {}
    int RunScreen(const std::function<void(CWndSelectScreen*)>& script)
    {
        auto* dialog = new CWndSelectScreen(L"Select_Screen.xml", L"skin", m_pWnd, L"");
        return RunModal(dialog, m_pWnd->GetHWND(), L"星澜截屏", WS_POPUP, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectScreen*>(d)); });
    }
    int RunWindow(const std::wstring& name, const std::function<void(CWndSelectWnd*)>& script)
    {
        auto* dialog = new CWndSelectWnd(L"select_windows.xml", L"skin", m_pWnd, name.c_str());
        return RunModal(dialog, m_pWnd->GetHWND(), L"星澜窗口", kVisible, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectWnd*>(d)); });
    }
    static CComboUI* Combo(CWndBase* dialog, const wchar_t* name) { return static_cast<CComboUI*>(ControlOf(dialog, name)); }
    std::vector<std::wstring> Sources() { return m_engine.GetSourceNames(kScene); }
    std::vector<std::wstring> Rows()
    {
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7")) names.push_back(item.name.GetData());
        return names;
    }
    std::vector<std::wstring> Args(const char* op)
    {
        std::vector<std::wstring> args;
        for (const stFakeCall& call : m_engine.GetCalls())
            if (call.op == op) args.push_back(call.args.empty() ? L"" : call.args[0]);
        return args;
    }
    // An argument of the operation's last call; a mark when there is none.
    std::wstring LastArg(const char* op, size_t index)
    {
        std::vector<std::wstring> args = m_engine.LastCall(op).args;
        return index < args.size() ? args[index] : L"<no call>";
    }
    // The window a capture of the fake shows: title, class and value.
    std::wstring Shows(const std::wstring& name)
    {
        wchar_t title[kObsWindowTextChars] = {}, windowClass[kObsWindowTextChars] = {};
        if (m_engine.GetWindowSource(name.c_str(), title, windowClass, 0) <= 0) return L"<none>";
        return std::wstring(title) + L"|" + windowClass;
    }
    std::vector<CFakeObsCore::stWindowEntry> Windows(int count)
    {
        std::vector<CFakeObsCore::stWindowEntry> windows;
        for (int i = 0; i < count; ++i)
            windows.push_back({L"窗口" + std::to_wstring(i), L"Class" + std::to_wstring(i), 1000 + i});
        return windows;
    }
};

} // namespace

// Each choice replaces the capture by one of that monitor; choosing the captured
// monitor again, or OK right after a choice, makes nothing new; Cancel and the close
// button take the dialog's capture away.
TEST_F(CaptureDialogs, EachMonitorChosenReplacesTheCapture)
{
    m_engine.SetMonitorCount(2);
    ASSERT_TRUE(Open());
    struct stCase {
        const char* why;
        std::vector<int> choices;      // entries chosen in turn
        const wchar_t* leave;          // the button that ends the dialog
        std::vector<std::wstring> added;   // AddMonitorSource's monitors in turn
        int removed;                   // captures taken away again
        bool kept;                     // one capture stays, the one of the last choice
        int result;
    } cases[] = {
        {"OK at once captures monitor 0", {}, L"ID_Lum_Button_OK_UI", {L"0"}, 0, true, 1},
        {"a choice, then OK keeps it", {1}, L"ID_Lum_Button_OK_UI", {L"1"}, 0, true, 1},
        {"back to the first monitor", {1, 0}, L"ID_Lum_Button_OK_UI", {L"1", L"0"}, 1, true, 1},
        {"a choice, then Cancel", {1}, L"ID_Lum_Button_Cancel_UI", {L"1"}, 1, false, 2},
        {"two choices, then the close button", {1, 0}, L"ID_SELECT_BTN_CLOSE", {L"1", L"0"}, 2, false, 2},
        {"Cancel at once", {}, L"ID_Lum_Button_Cancel_UI", {}, 0, false, 2},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.ClearCalls();
        std::vector<std::wstring> entries;
        std::wstring working;
        int result = RunScreen([&](CWndSelectScreen* dialog) {
            CComboUI* combo = Combo(dialog, L"ID_Lum_Combo_Select_SCREEN");
            for (int i = 0; i < combo->GetCount(); ++i) entries.push_back(combo->GetItemAt(i)->GetText().GetData());
            EXPECT_EQ(combo->GetCurSel(), 0);
            for (int choice : c.choices) combo->SelectItem(choice, true);
            Click(dialog, c.leave);
            working = dialog->GetSourceName().GetData();   // Close only posts the end
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(entries, (std::vector<std::wstring>{L"显示屏 1", L"显示屏 2"}));
        EXPECT_EQ(Args("AddMonitorSource"), c.added);
        EXPECT_EQ(m_engine.CountCalls("RemoveSource"), c.removed);
        std::vector<std::wstring> expected;
        if (c.kept) expected.push_back(working);
        EXPECT_EQ(Sources(), expected);
        EXPECT_EQ(Rows(), expected) << "registered with the main window";
        for (const std::wstring& name : Sources()) m_pWnd->DeleteSourceByName(name.c_str());
    }
}

// A failed capture keeps the dialog open and is tried again by the next OK; with no
// monitor to choose, OK says so.
TEST_F(CaptureDialogs, MonitorRefusalsKeepTheDialogOpen)
{
    m_engine.SetMonitorCount(2);
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    bool openAfterRefusal = false;
    int result = RunScreen([&](CWndSelectScreen* dialog) {
        m_engine.SetAddFails(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        if (!(openAfterRefusal = StaysOpen(dialog->GetHWND()))) return;
        m_engine.SetAddFails(false);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Args("AddMonitorSource"), (std::vector<std::wstring>{L"0", L"0"}));
    EXPECT_EQ(Sources().size(), 1u);
    EXPECT_EQ(Rows(), Sources());
    EXPECT_TRUE(boxes.texts.empty());

    m_engine.SetMonitorCount(0);
    m_engine.ClearCalls();
    bool openWithoutMonitors = false;
    result = RunScreen([&](CWndSelectScreen* dialog) {
        Click(dialog, L"ID_Lum_Button_OK_UI");
        if (!(openWithoutMonitors = StaysOpen(dialog->GetHWND()))) return;
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_TRUE(openWithoutMonitors);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"请选择要抓取的屏幕"}));
    EXPECT_EQ(m_engine.CountCalls("AddMonitorSource"), 0);
}

// Through the main window's opener: two monitors open the dialog, whose OK adds the
// capture to the current scene.
TEST_F(CaptureDialogs, TheOpenerRunsTheMonitorDialog)
{
    m_engine.SetMonitorCount(2);
    ASSERT_TRUE(Open());
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&timer] {
        HWND window = FindWindowW(L"WndSelectScreen", L"星澜截屏");
        auto* dialog = window ? dynamic_cast<CWndSelectScreen*>(WindowProcOf(window)) : nullptr;
        if (!dialog || !dialog->GetPaintManager()->IsWindowInitSent()) return;
        timer.stop();
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    timer.start();
    m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_CAPTUREMENU_FULL_SCREEN"), 0);
    EXPECT_EQ(Args("AddMonitorSource"), (std::vector<std::wstring>{L"0"}));
    ASSERT_EQ(Sources().size(), 1u);
    EXPECT_EQ(m_engine.GetSourceType(Sources()[0].c_str()), OBS_KIND_MONITOR);
    EXPECT_EQ(Rows(), Sources());
}

// The list as the engine gives it: nothing, more than the 20 entries the dialog
// offers, a title longer than its buffers.
TEST_F(CaptureDialogs, TheWindowListIsBoundedToItsBuffers)
{
    ASSERT_TRUE(Open());
    const std::wstring longTitle(600, L'长');
    struct stCase {
        const char* why;
        std::vector<CFakeObsCore::stWindowEntry> windows;
        size_t entries;
        std::wstring firstEntry;
        int result;
        bool added;
    } cases[] = {
        {"no window: OK closes and adds nothing", {}, 0, L"", 1, false},
        {"25 windows: the first 20", Windows(25), 20, L"窗口0", 1, true},
        {"a title of 600 characters, cut to the buffer", {{longTitle, L"Long", 7}}, 1, longTitle.substr(0, 511), 1,
         true},
        {"the program's own windows (this dialog among them) are not offered",
         {{L"星澜窗口", L"WndBase", 3}, {L"窗口9", L"Class9", 9}}, 1, L"窗口9", 1, true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetCaptureWindows(c.windows);
        m_engine.ClearCalls();
        std::vector<std::wstring> entries;
        int result = RunWindow(L"", [&](CWndSelectWnd* dialog) {
            CComboUI* combo = Combo(dialog, L"ID_Lum_Combo_Select_WindowsUI");
            for (int i = 0; i < combo->GetCount(); ++i) entries.push_back(combo->GetItemAt(i)->GetText().GetData());
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(entries.size(), c.entries);
        if (!entries.empty()) {
            EXPECT_EQ(entries[0], c.firstEntry);
        }
        ASSERT_EQ(m_engine.CountCalls("EnumCaptureWindows"), 1);
        EXPECT_EQ(LastArg("EnumCaptureWindows", 3), L"20") << "the capacity handed over";
        if (!c.added) {
            EXPECT_EQ(m_engine.CountCalls("AddWindowSource"), 0);
            EXPECT_TRUE(Sources().empty());
            continue;
        }
        ASSERT_EQ(m_engine.CountCalls("AddWindowSource"), 1);
        EXPECT_EQ(LastArg("AddWindowSource", 0), c.firstEntry);
        ASSERT_EQ(Sources().size(), 1u);
        EXPECT_EQ(Rows(), Sources());
        m_pWnd->DeleteSourceByName(Sources()[0].c_str());
    }
}

// Add mode: the first choice creates the capture, later ones update it; Cancel or
// the close button removes it, OK keeps it.
TEST_F(CaptureDialogs, AddModeCreatesOnceAndUpdatesAfterwards)
{
    m_engine.SetCaptureWindows(Windows(4));
    ASSERT_TRUE(Open());
    struct stCase {
        const char* why;
        std::vector<int> choices;
        const wchar_t* leave;
        int adds, updates;
        std::wstring shown;   // what the kept capture shows; empty: none is kept
        int result;
    } cases[] = {
        {"OK at once captures the first window", {}, L"ID_Lum_Button_OK_UI", 1, 0, L"窗口0|Class0", 1},
        {"two choices, then OK", {2, 3}, L"ID_Lum_Button_OK_UI", 1, 2, L"窗口3|Class3", 1},
        {"a choice, then Cancel", {2}, L"ID_Lum_Button_Cancel_UI", 1, 0, L"", 2},
        {"two choices, then the close button", {1, 2}, L"ID_SELECT_BTN_CLOSE", 1, 1, L"", 2},
        {"Cancel at once", {}, L"ID_Lum_Button_Cancel_UI", 0, 0, L"", 2},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.ClearCalls();
        int result = RunWindow(L"", [&](CWndSelectWnd* dialog) {
            CComboUI* combo = Combo(dialog, L"ID_Lum_Combo_Select_WindowsUI");
            EXPECT_EQ(combo->GetCurSel(), 0);
            for (int choice : c.choices) combo->SelectItem(choice, true);
            Click(dialog, c.leave);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(m_engine.CountCalls("AddWindowSource"), c.adds);
        EXPECT_EQ(m_engine.CountCalls("UpdateWindowSource"), c.updates);
        if (c.shown.empty()) {
            EXPECT_TRUE(Sources().empty());
            EXPECT_TRUE(Rows().empty());
            continue;
        }
        ASSERT_EQ(Sources().size(), 1u);
        EXPECT_EQ(Rows(), Sources());
        EXPECT_EQ(Shows(Sources()[0]), c.shown);
        EXPECT_EQ(c.updates ? LastArg("UpdateWindowSource", 3) : LastArg("AddWindowSource", 2),
                  std::to_wstring(1000 + (c.choices.empty() ? 0 : c.choices.back())))
            << "the listed value goes back to the engine";
        m_pWnd->DeleteSourceByName(Sources()[0].c_str());
    }
}

// Edit mode: the capture's window is found in the list (letter case aside) and
// selected; Cancel puts back what it showed at open, with the value listed for it,
// or 0 when it is no longer listed.
TEST_F(CaptureDialogs, EditModeStartsOnTheCapturedWindowAndCancelRestoresIt)
{
    m_engine.SetCaptureWindows(Windows(4));
    std::wstring name = m_engine.AddWindowSource(L"窗口2", L"CLASS2", 0);   // class in other letter case
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(Open());
    struct stCase {
        const char* why;
        std::vector<CFakeObsCore::stWindowEntry> windows;
        int selected;                  // at open
        std::vector<int> choices;
        const wchar_t* leave;
        std::wstring shown;            // what the capture shows afterwards
        std::wstring lastValue;        // the value of the last update
        int result;
    } cases[] = {
        {"another window, then Cancel", Windows(4), 2, {0}, L"ID_Lum_Button_Cancel_UI", L"窗口2|CLASS2", L"1002", 2},
        {"another window, then OK", Windows(4), 2, {3}, L"ID_Lum_Button_OK_UI", L"窗口3|Class3", L"1003", 1},
        {"back to it, then the close button", Windows(4), 3, {1, 2}, L"ID_SELECT_BTN_CLOSE", L"窗口3|Class3", L"1003", 2},
        {"no longer listed: entry 0, Cancel writes 0", Windows(2), 0, {1}, L"ID_Lum_Button_Cancel_UI", L"窗口3|Class3",
         L"0", 2},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetCaptureWindows(c.windows);
        m_engine.ClearCalls();
        int selected = -2;
        int result = RunWindow(name, [&](CWndSelectWnd* dialog) {
            CComboUI* combo = Combo(dialog, L"ID_Lum_Combo_Select_WindowsUI");
            selected = combo->GetCurSel();
            for (int choice : c.choices) combo->SelectItem(choice, true);
            Click(dialog, c.leave);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(m_engine.CountCalls("AddWindowSource"), 0);
        EXPECT_EQ(LastArg("UpdateWindowSource", 3), c.lastValue);
        EXPECT_EQ(Shows(name), c.shown);
        EXPECT_EQ(Sources(), (std::vector<std::wstring>{name})) << "the edited capture stays";
    }
}

// OK without a choice, or with an update the engine refuses, keeps the dialog open.
TEST_F(CaptureDialogs, WindowRefusalsKeepTheDialogOpen)
{
    m_engine.SetCaptureWindows(Windows(2));
    std::wstring name = m_engine.AddWindowSource(L"窗口1", L"Class1", 1001);
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    std::vector<bool> open;
    int result = RunWindow(name, [&](CWndSelectWnd* dialog) {
        CComboUI* combo = Combo(dialog, L"ID_Lum_Combo_Select_WindowsUI");
        combo->SelectItem(-1);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        open.push_back(StaysOpen(dialog->GetHWND()));
        if (!open.back()) return;
        m_engine.RemoveSource(name.c_str(), nullptr);   // the capture went: updates fail
        combo->SelectItem(0, true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        open.push_back(StaysOpen(dialog->GetHWND()));
        if (!open.back()) return;
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"请选择列表项"}));
    EXPECT_EQ(m_engine.CountCalls("AddWindowSource"), 1) << "only the test's own";
}

// Through the opener: the selected window capture is edited; any other selection adds.
TEST_F(CaptureDialogs, TheOpenerEditsTheSelectedWindowCapture)
{
    m_engine.SetCaptureWindows(Windows(3));
    std::wstring capture = m_engine.AddWindowSource(L"窗口1", L"Class1", 1001);
    ASSERT_TRUE(Open());
    auto openAndRead = [&] {
        std::wstring given;
        int selected = -2;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(L"WndSelectWnd", L"星澜窗口");
            auto* dialog = window ? dynamic_cast<CWndSelectWnd*>(WindowProcOf(window)) : nullptr;
            if (!dialog || !dialog->GetPaintManager()->IsWindowInitSent()) return;
            timer.stop();
            given = dialog->GetSourceName().GetData();
            selected = Combo(dialog, L"ID_Lum_Combo_Select_WindowsUI")->GetCurSel();
            Click(dialog, L"ID_SELECT_BTN_CLOSE");
        });
        timer.start();
        m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_MENU_SCENE_RES_SETTING"), 0);
        return std::make_pair(given, selected);
    };
    ASSERT_EQ(m_engine.SelectSource(capture.c_str()), 1);
    EXPECT_EQ(openAndRead(), std::make_pair(capture, 1));
    EXPECT_EQ(Shows(capture), L"窗口1|Class1") << "closed without a change";
}

// Pictures of both dialogs for a person to look at, and a check that the picture
// is the dialog: its caption bar and its white body.
TEST_F(CaptureDialogs, BothDialogsOnTheScreen)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "the pictures need an X display";
    m_engine.SetMonitorCount(2);
    m_engine.SetCaptureWindows(Windows(3));
    ASSERT_TRUE(Open());
    QImage screen, window;
    RunScreen([&](CWndSelectScreen* dialog) {
        screen = ShootWindow(dialog->GetHWND(), BuildFolder() + "dialog_select_screen.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    RunWindow(L"", [&](CWndSelectWnd* dialog) {
        window = ShootWindow(dialog->GetHWND(), BuildFolder() + "dialog_select_windows.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    struct stCase {
        const char* which;
        const QImage& shot;
        QSize size;
    } cases[] = {{"screen", screen, QSize(652, 429)}, {"window", window, QSize(629, 419)}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.which);
        ASSERT_FALSE(c.shot.isNull()) << "ffmpeg took no picture";
        EXPECT_EQ(c.shot.size(), c.size);
        EXPECT_EQ(c.shot.pixelColor(200, 20), QColor(0x1F, 0x6F, 0xD1)) << "the caption bar";
        EXPECT_EQ(c.shot.pixelColor(40, 120), QColor(255, 255, 255)) << "the body";
    }
}
