// The account-page login in the browser control against the site simulator: the
// page's bridge calls, the reply page (any letter case, this host only), the close
// button, and the whole chain from the login window's QQ button.
#include "StartupTestSupport.h"

#ifdef KAVRO_WITH_BROWSER
#include "SiteUrl.h"
#include "WndLogin.h"
#include "WndOtherLogin.h"
#include "browser/CefApp.h"
#include "win32/WindowHandle.h"

#include <QElapsedTimer>
#include <QTimer>
#endif

#include <gtest/gtest.h>

#ifndef KAVRO_WITH_BROWSER
TEST(AccountPage, NeedsTheBrowserLayer)
{
    // A skipped test stands in for the suite, so the report of such a build still names
    // AccountPage instead of leaving it out.
    GTEST_SKIP() << "this build leaves the browser layer out";
}
#else

using namespace DuiLib;
using namespace startup_test;

namespace {

// Counted from just before the dialog is shown. A page that never reaches its reply is then closed
// by RunPage with the button, so the test fails on its result instead of hanging.
const int kPageBoundMs = 30000;

// A copy of one message. The text is held by value, so it can be read after the dialog and the
// string behind lParam are gone.
struct stScriptCall {
    UINT message;
    WPARAM wParam;
    std::wstring text;
};

// The dialog as the program makes it, noting the script messages it receives.
class CRecordingOtherLogin : public CWndOtherLogin {
public:
    using CWndOtherLogin::CWndOtherLogin;
    std::vector<stScriptCall> calls;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        // lParam is read as a CDuiString pointer for these two messages only, so the cast must
        // stay behind this check. The copy is taken before the base class handles the message and
        // does not depend on what it does with the string.
        if (uMsg == WM_USER + 206 || uMsg == WM_USER + 208)
            calls.push_back({uMsg, wParam, reinterpret_cast<CDuiString*>(lParam)->Str()});
        return CWndOtherLogin::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
};

// The engine before the toolkit: it makes the application object, on the display.
bool StartEngine()
{
    // Only a successful start is remembered: later tests share that engine, while after a failure
    // the next test tries again.
    static bool started = false;
    if (!started) {
        // Qt reads the platform name when the application object is made, so this has to come
        // before CefInitialize.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Static because Qt needs the argument strings to stay valid as long as the application
        // object, which outlives this call.
        static char name[] = "accountpagetest";
        static char* argv[] = {name, nullptr};
        CefSettings settings;
        settings.locale = L"zh-cn";
        started = CefInitialize(CefMainArgs{1, argv}, settings, nullptr);
    }
    return started;
}

// Registered during static initialisation, before the tests run, and owned by googletest from then
// on. Its TearDown comes after the last test, so the engine is shut down once and not between
// tests.
class CEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CefShutdown(); }
};
::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

// A result of 0 means that the window could not be created. Otherwise it is ShowModal's value: the
// tests expect 1 when the reply was taken and 2 after the close button.
struct stPageRun {
    UINT result = 0;
    std::wstring text;
    std::vector<stScriptCall> calls;
};

// Runs the dialog on a page; stop (when given) decides when to close it with the
// close button.
stPageRun RunPage(const std::wstring& url, const std::function<bool()>& closeWhen = nullptr)
{
    stPageRun run;
    auto* page = new CRecordingOtherLogin(L"WndOtherLogin.xml", L"skin", url);
    if (!page->CreateWnd(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW)) {
        delete page;
        return run;
    }
    page->CenterWindow();
    QTimer watch;
    // closeWhen is asked once per tick, so a condition that counts 20 ticks waits about a second.
    watch.setInterval(50);
    QElapsedTimer clock;
    clock.start();
    // The captured locals stay valid because the ticks come while ShowModal below is still
    // running.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        bool giveUp = clock.elapsed() > kPageBoundMs;
        // Past the bound, closeWhen is no longer asked. Without a closeWhen, only the bound leads
        // to the click.
        if (!giveUp && !(closeWhen && closeWhen())) return;
        // Stopped before the click, so that no later tick presses the button a second time.
        watch.stop();
        CControlUI* close = page->GetPaintManager()->FindControl(L"closebtn");
        RECT rc = close->GetPos();
        // The middle of the button: edges at 300 and 330 give 315.
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ::SendMessageW(page->GetHWND(), WM_MOUSEMOVE, 0, at);
        ::SendMessageW(page->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(page->GetHWND(), WM_LBUTTONUP, 0, at);
    });
    watch.start();
    run.result = page->ShowModal();
    // The text and the calls live in the dialog, so both are copied out before it is deleted.
    run.text = page->GetResult();
    run.calls = page->calls;
    delete page;
    return run;
}

class AccountPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the engine starts, because Qt ends the whole process when its xcb
        // platform finds no display. A skip in SetUp also keeps the test body from running.
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(StartEngine());
        ASSERT_TRUE(OpenProgramSkin(true));
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        // Only possible once the simulator runs, since the port is taken from its base address.
        m_folders.PointSiteAt(Port());
    }
    // Takes the digits after the last colon, as the first one belongs to the scheme: a base ending
    // in ":8123" gives 8123. A base without a port would make stoi throw.
    int Port() const { return std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)); }
    std::wstring Site(const std::string& path) const { return QString::fromStdString(m_sim.Base() + path).toStdWString(); }
    bool Serve(const std::string& path, const std::string& html)
    {
        Json::Value file;
        file["path"] = path;
        file["text"] = html;
        file["contentType"] = "text/html; charset=utf-8";
        Json::FastWriter writer;
        // The writer escapes the quotes and line breaks of the page, so html can be passed as
        // plain text.
        return m_sim.Call("POST", "/file", writer.write(file)).isObject();
    }
    std::string ReplyText() const
    {
        // One line without markup characters, so the body text of a page made from it equals this
        // string exactly.
        return "{\"status\":200,\"data\":{\"user_token\":\"a0e69ff2e3a174ce956c19f6\",\"room_num\":\"10001\"}}";
    }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
};

} // namespace

TEST_F(AccountPage, FourCodesThenTheReplyPageCloseTheDialogWithItsText)
{
    // Valid calls with each code, then calls that must do nothing: code 5, one
    // argument, the code as text, the name in other letters.
    ASSERT_TRUE(Serve("/test/codes", R"(<html><head><meta charset="utf-8"></head><body>codes<script>
        var x = window.external;
        x.JavaScriptCallCpp(1, "一");
        x.JavaScriptCallCpp(2, "二");
        x.JavaScriptCallCpp(3, "三");
        x.JavaScriptCallCpp(4, "四");
        x.JavaScriptCallCpp(5, "five");
        x.JavaScriptCallCpp(1);
        x.JavaScriptCallCpp("2", "text code");
        try { x.javascriptcallcpp(1, "other case"); } catch (e) {}
        setTimeout(function () { location.href = "/index/CppIndex"; }, 200);
        </script></body></html>)"));
    // No closing condition is needed: the script itself moves to the reply page 200 ms after its
    // calls.
    stPageRun run = RunPage(Site("/test/codes"));
    ASSERT_EQ(run.result, 1u);
    // Eight calls are made and four may arrive. This must be an ASSERT, because the lines below
    // index the vector.
    ASSERT_EQ(run.calls.size(), 4u);
    EXPECT_EQ(run.calls[0].message, (UINT)WM_USER + 206);
    // Codes 1 and 2 arrive as the same message with the same wParam, so only the text tells them
    // apart; code 3 differs by wParam 1, code 4 by the message.
    EXPECT_EQ(run.calls[0].wParam, 0u);
    EXPECT_EQ(run.calls[0].text, L"一");
    EXPECT_EQ(run.calls[1].message, (UINT)WM_USER + 206);
    EXPECT_EQ(run.calls[1].wParam, 0u);
    EXPECT_EQ(run.calls[2].message, (UINT)WM_USER + 206);
    EXPECT_EQ(run.calls[2].wParam, 1u);
    EXPECT_EQ(run.calls[3].message, (UINT)WM_USER + 208);
    EXPECT_EQ(run.calls[3].text, L"四");
    // The body text of the simulator's reply page: host1's login reply.
    EXPECT_NE(run.text.find(L"\"user_token\":\"a0e69ff2e3a174ce956c19f6\""), std::wstring::npos) << run.text.substr(0, 200);
    EXPECT_EQ(run.text.front(), L'{');
}

TEST_F(AccountPage, TheReplyAddressInCapitalsStillCounts)
{
    ASSERT_TRUE(Serve("/INDEX/CPPINDEX", "<html><body>" + ReplyText() + "</body></html>"));
    ASSERT_TRUE(Serve("/test/upper", R"(<html><body><script>location.href = "/INDEX/CPPINDEX";</script></body></html>)"));
    stPageRun run = RunPage(Site("/test/upper"));
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.text, QString::fromStdString(ReplyText()).toStdWString());
}

TEST_F(AccountPage, TheSamePathOnAnotherHostDoesNotCount)
{
    // The port is the same, so the simulator answers this address too and only the host name
    // differs.
    std::string other = "http://localhost:" + std::to_string(Port()) + "/index/CppIndex";
    ASSERT_TRUE(Serve("/test/other", "<html><body><script>location.href = \"" + other + "\";</script></body></html>"));
    bool reached = false;
    int ticksAfter = 0;
    stPageRun run = RunPage(Site("/test/other"), [&] {
        // Close a second after the other host's page was served: time enough for
        // its load to complete and its text to come back, were it taken.
        if (!reached) reached = !m_sim.Call("GET", "/requests?path=/index/CppIndex")["requests"].empty();
        // Counting begins on the tick that sees the request, and the 21st tick closes, 20
        // intervals of 50 ms later.
        return reached && ++ticksAfter > 20;
    });
    // Without this check, a page that never got to the other host would pass too, since closing at
    // the time bound gives the same result and text.
    EXPECT_TRUE(reached);
    EXPECT_EQ(run.result, 2u);
    EXPECT_EQ(run.text, L"");
}

TEST_F(AccountPage, TheCloseButtonLeavesTheLoginWindowAsItWas)
{
    ASSERT_TRUE(Serve("/test/stay", "<html><body>waiting</body></html>"));
    int ticks = 0;
    stPageRun run = RunPage(Site("/test/stay"), [&] { return ++ticks > 20; });
    EXPECT_EQ(run.result, 2u);
    EXPECT_TRUE(run.calls.empty());
}

TEST_F(AccountPage, TheQqButtonLogsInThroughTheSitesPages)
{
    auto* login = new CLoginWnd(L"WndLoginMany.xml", L"skin");
    ASSERT_TRUE(login->Create(nullptr, L"星澜登录", 0x00040000, 0x00000100));
    // Kept apart from the object, so that IsWindow can be asked after the click, when the window
    // may be gone.
    HWND window = login->GetHWND();
    QTimer start;
    start.setInterval(10);
    QObject::connect(&start, &QTimer::timeout, [&] {
        // Until the window has finished its initialisation, the button may have no position to
        // click; the next tick looks again.
        if (!login->GetPaintManager()->IsWindowInitSent()) return;
        // Stopped first, because the click can run the account page before SendMessage returns,
        // and a further tick would click again.
        start.stop();
        CControlUI* qq = login->GetPaintManager()->FindControl(L"ID_LOGIN_BTN_OTHER_QQ");
        RECT rc = qq->GetPos();
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ::SendMessageW(window, WM_MOUSEMOVE, 0, at);
        ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(window, WM_LBUTTONUP, 0, at);
        // Posted, not sent, so it queues behind a close that the login has already posted. If the
        // login did not go through, it ends ShowModal, and the check for 1 fails instead of the
        // test hanging.
        if (IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 2, 0);
    });
    start.start();
    UINT result = login->ShowModal();
    std::wstring token = login->GetToken(), account = login->GetAccount();
    delete login;
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(token, L"a0e69ff2e3a174ce956c19f6");
    EXPECT_EQ(account, L"");
    EXPECT_TRUE(Exists(m_folders.Talvern() + "/user/Header.jpg"));
    Json::Value requests = m_sim.Call("GET", "/requests?path=/user/cpplogin/qq");
    // One click must load the site's login page exactly once.
    EXPECT_EQ(requests["requests"].size(), 1u);
}

#endif
