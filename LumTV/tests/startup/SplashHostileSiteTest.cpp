// The splash against a hostile site: version replies and decoration lists nested
// 100,000 deep or 100,000 members wide take the replies' failure paths, and a site
// that answers one byte a second holds the splash no longer than its deadline.
#include "HostileSite.h"
#include "StartupTestSupport.h"
#include "WndSplash.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace startup_test;

namespace {

const char* const kListPaths[] = {"/app/Decoration/list/id/1", "/app/Decoration/list/id/2", "/app/Decoration/list/id/3",
                                  "/app/Decoration/list/id/4", "/app/Decoration/list/id/6", "/app/Decoration/list/id/7"};

class SplashHostileSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin());
        m_folders.PointSiteAt(m_site.Port());
    }
    UINT RunSplash()
    {
        auto* splash = new CWndSplash(L"WndSplash.xml", L"skin", nullptr, true);
        if (!splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100)) return 0;
        splash->CenterWindow();
        return splash->ShowModal();
    }
    size_t Requested(const std::string& path)
    {
        size_t n = 0;
        for (const stHostileRequest& r : m_site.Requests()) n += r.strPath == path;
        return n;
    }
    std::string Pictures() const { return m_folders.Talvern() + "/download/pictures"; }
    size_t LogLines(const std::wstring& text)
    {
        std::wstring log = LogText(m_folders.AppData());
        size_t n = 0;
        for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    CTestFolders m_folders;
    CHostileSite m_site;
};

} // namespace

TEST_F(SplashHostileSite, DeepAndWideRepliesTakeTheFailurePaths)
{
    struct stRow {
        std::string body;
        const wchar_t* programLine;   // what the program-update decision logs
        const char* proves;
    } rows[] = {
        {DeepJson(100000), L"ParseMainAppUpdaterInfo: Parse Json failed", "100,000 levels deep"},
        {"{\"status\":200,\"data\":" + DeepJson(100000) + "}", L"ParseMainAppUpdaterInfo: Parse Json failed",
         "deep inside a reply that looks right"},
        {WideJson(100000), L"ParseMainAppUpdaterInfo: Read Json failed", "100,000 members without a status"},
    };
    size_t runs = 0;
    for (const stRow& row : rows) {
        m_site.AnswerOthers(Body(row.body));
        size_t programLines = LogLines(row.programLine);
        EXPECT_EQ(RunSplash(), 2u) << row.proves << ": the program goes on to the login";
        ++runs;
        EXPECT_EQ(LogLines(row.programLine), programLines + 1) << row.proves;
        EXPECT_EQ(LogLines(L"ParseUpdaterInfo  Read json Error"), runs) << row.proves;
        EXPECT_EQ(LogLines(L"DecorationList: no list in the reply"), 6 * runs) << row.proves;
        for (const char* path : kListPaths) EXPECT_EQ(Requested(path), runs) << row.proves << " " << path;
        EXPECT_EQ(ListFolder(Pictures() + "/textback"), std::vector<std::string>{}) << row.proves;
    }
}

TEST_F(SplashHostileSite, ATrickleOfOneByteASecondEndsAtTheDeadline)
{
    m_site.AnswerOthers(Trickle());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSplash(), 2u);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without the deadline the logo pack alone would take its 30 s, and every list
    // and version request its own time-out after it.
    EXPECT_LT(seconds, 28.0);
    EXPECT_NE(LogText(m_folders.AppData()).find(L"site work passed its deadline"), std::wstring::npos);
    ASSERT_EQ(m_site.Requests().size(), 1u) << "after the deadline no further request is made";
    EXPECT_EQ(m_site.Requests()[0].strPath, "/download/KavroPlusLogo.zip");
    EXPECT_FALSE(Exists(m_folders.Talvern() + "/download/KavroPlusLogo.zip")) << "nothing half-fetched is kept";

    // The next start does what was left.
    m_site.AnswerOthers(Body("", 404));
    EXPECT_EQ(RunSplash(), 2u);
    for (const char* path : kListPaths) EXPECT_EQ(Requested(path), 1u) << path;
    EXPECT_EQ(Requested("/app/version/getNewFiles/"), 1u);
}

namespace {

// Asks the splash to close as soon as it starts, ahead of the worker's first message:
// notified of "windowinit" before the splash itself, which starts the worker.
class CCloseFirst : public DuiLib::INotifyUI {
public:
    explicit CCloseFirst(HWND* window) : m_pWindow(window) {}
    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (msg.sType != L"windowinit" || closed) return;
        closed = ::PostMessageW(*m_pWindow, WM_CLOSE, 2, 0) != FALSE;
    }
    bool closed = false;

private:
    HWND* m_pWindow;
};

} // namespace

// The worker's status text reaches a splash that closed with it still queued: the
// text is freed unread (the sanitizer build's leak check fails otherwise).
TEST_F(SplashHostileSite, AStatusLeftQueuedByAClosedSplashIsFreed)
{
    auto* splash = new CWndSplash(L"WndSplash.xml", L"skin", nullptr, true);
    HWND window = nullptr;
    CCloseFirst closer(&window);
    splash->GetPaintManager()->AddNotifier(&closer);
    ASSERT_TRUE(splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100));
    window = splash->GetHWND();
    splash->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return closer.closed && !IsWindow(window); }));
    // The worker ends on the site's answers; what it posted afterwards finds no window.
    EXPECT_TRUE(PumpUntil([&] { return LogLines(L"CWndSplash::CheckMainAppUpdate start") == 1; }));
    PumpUntil([] { return false; }, 200);
}
