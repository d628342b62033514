// The login settings dialog: OK takes the ticked options, every other way out keeps
// them as they were, and both ways write the same log line.
#include "StartupTestSupport.h"
#include "WndLoginSetup.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace DuiLib;
using namespace startup_test;

namespace {

// Result 0 means the dialog could not be created, as the tests expect 1 for OK and 2 for the other
// ways out.
struct stSetupRun {
    UINT result = 0;
    bool deleteSource = false, deleteProperty = false;
};

// Clicks the middle of the control: edges 10 and 50 give x = 30. The messages are sent, not
// posted, so the click has been handled when this returns.
void ClickControl(HWND window, CControlUI* control)
{
    RECT rc = control->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// Opens the dialog with the given flags, ticks both options, then leaves by the way given.
stSetupRun RunSetup(bool source, bool property, const std::function<void(CWndLoginSetup*)>& leave, bool* shownSource = nullptr)
{
    stSetupRun run;
    auto* setup = new CWndLoginSetup(L"select_login_setup.xml", L"skin");
    if (!setup->Create(nullptr, L"星澜登录", WS_THICKFRAME, WS_EX_WINDOWEDGE)) {
        delete setup;
        return run;
    }
    setup->CenterWindow();
    // The flags go in before the modal loop starts, so the dialog opens with them.
    setup->SetOptions(source, property);
    QTimer start;
    start.setInterval(5);
    QObject::connect(&start, &QTimer::timeout, [&] {
        // Polls every 5 ms until the window has sent its init notification; the options are not
        // touched before that.
        if (!setup->GetPaintManager()->IsWindowInitSent()) return;
        // Stopped before leave runs, so no later tick can tick the options and leave a second
        // time.
        start.stop();
        CPaintManagerUI* pm = setup->GetPaintManager();
        auto* src = static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_SOURCE"));
        auto* prop = static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_PROPERTY"));
        // Read before both options are ticked below, which would hide what the dialog showed.
        if (shownSource) *shownSource = src->IsSelected();
        src->Selected(true);
        prop->Selected(true);
        leave(setup);
    });
    start.start();
    run.result = setup->ShowModal();
    // The object outlives its window, so the options can still be asked for until the delete.
    setup->GetOptions(run.deleteSource, run.deleteProperty);
    delete setup;
    return run;
}

} // namespace

class LoginSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin());
    }
    CTestFolders m_folders;
};

TEST_F(LoginSetup, OkTakesTheTickedOptions)
{
    stSetupRun run = RunSetup(false, false, [](CWndLoginSetup* s) {
        ClickControl(s->GetHWND(), s->GetPaintManager()->FindControl(L"ID_BTN_OK"));
    });
    EXPECT_EQ(run.result, 1u);
    EXPECT_TRUE(run.deleteSource);
    EXPECT_TRUE(run.deleteProperty);
    EXPECT_NE(LogText(m_folders.AppData()).find(L"CWndLoginSetup OnClose, DeleteSource:1、DeleteProperty:1"), std::wstring::npos);

    // A second opening shows the options as last confirmed.
    bool shown = false;
    // Each run builds a new dialog, so the true shown here has come in through SetOptions.
    RunSetup(true, false, [](CWndLoginSetup* s) { ::PostMessageW(s->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }, &shown);
    EXPECT_TRUE(shown);
}

TEST_F(LoginSetup, EveryOtherWayOutKeepsTheFlags)
{
    struct stWay {
        const char* name;
        std::function<void(CWndLoginSetup*)> leave;
    } ways[] = {
        {"cancel", [](CWndLoginSetup* s) { ClickControl(s->GetHWND(), s->GetPaintManager()->FindControl(L"ID_BTN_CANCEL")); }},
        {"close button", [](CWndLoginSetup* s) { ClickControl(s->GetHWND(), s->GetPaintManager()->FindControl(L"ID_BTN_CLOSE")); }},
        {"Esc", [](CWndLoginSetup* s) { ::PostMessageW(s->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"Alt+F4", [](CWndLoginSetup* s) { ::PostMessageW(s->GetHWND(), WM_SYSKEYDOWN, VK_F4, 0); }},
    };
    for (const stWay& way : ways) {
        // Starts with source off and property on, and RunSetup ticks both. A wrongly accepted
        // dialog would therefore show up in the source flag; property is on either way.
        stSetupRun run = RunSetup(false, true, way.leave);
        EXPECT_EQ(run.result, 2u) << way.name;
        EXPECT_FALSE(run.deleteSource) << way.name;
        EXPECT_TRUE(run.deleteProperty) << way.name;
    }
    std::wstring log = LogText(m_folders.AppData());
    size_t lines = 0;
    // Searching on from one past each hit counts them all; four ways out must give four lines.
    for (size_t at = log.find(L"DeleteSource:0、DeleteProperty:1"); at != std::wstring::npos;
         at = log.find(L"DeleteSource:0、DeleteProperty:1", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << "one line per closing, with the unchanged values";
}

TEST_F(LoginSetup, EnterDoesNothing)
{
    // Enter is sent, so it has been handled when IsWindow looks. Esc is posted afterwards to end
    // the modal loop, and gives the 2.
    stSetupRun run = RunSetup(false, false, [](CWndLoginSetup* s) {
        ::SendMessageW(s->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(IsWindow(s->GetHWND()));
        ::PostMessageW(s->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(run.result, 2u);
}
