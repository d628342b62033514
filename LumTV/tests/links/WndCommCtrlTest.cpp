// The link window against a real second process: the main window with the fake
// engine in this process, and tests/LinkPeer installed as the program folder's
// KavroLive, started, scripted and read back through its files.
#include "ChatLink.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LinkPeerClient.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"
#include "WndCommCtrl.h"

#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QString>
#include <QTimer>

#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/mman.h>

using namespace startup_test;
using namespace DuiLib;

namespace {

std::string Narrow(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

std::string ReadProcFile(int pid, const char* name)
{
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/" + name);
    for (char& c : text)
        if (c == '\0') c = '\n';
    return text;
}

class LinkWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(18123);
        ReloadSiteConfig();
        ASSERT_TRUE(OpenProgramSkin(true));
        startup_test::SkipStartQuestions(m_folders.Talvern(), L"10001");
        m_peers = m_folders.Root() + "/peers";
        std::filesystem::create_directories(m_peers);
        // The program folder's KavroLive is the test peer.
        m_install = Narrow(CWndCommCtrl::GetKavroLivePath());
        std::filesystem::create_directories(std::filesystem::path(m_install).parent_path());
        std::filesystem::copy_file(Narrow(GetExeDir()) + "/LinkPeer", m_install,
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("KAVRO_LINKPEER_DIR", m_peers.c_str(), 1);
        setenv("KAVRO_LINKPEER_AUTOOPEN", "1", 1);
    }
    void TearDown() override
    {
        Destroy();
        for (CLinkPeerClient& peer : m_started) peer.Kill();
        for (int pid : StartedByWindow()) CLinkPeerClient(m_peers, pid).Kill();
        std::filesystem::remove_all(std::filesystem::path(m_install).parent_path());
        unsetenv("KAVRO_LINKPEER_AUTOOPEN");
    }

    bool Open()
    {
        m_pWnd = new CLumTVWnd(false, [this]() -> IObsCore* { return &m_engine; });
        if (!m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
        m_pWnd->SetPushStream(L"rtmp://127.0.0.1:1/live", L"room10001_key");
        m_pWnd->SetToken("token-abc");
        m_pWnd->SetRoomNum(L"10001");
        m_pWnd->SetOfflineLogin(true);
        ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        if (!PumpUntil([this] { return m_pWnd->IsInitialised(); }, 15000)) return false;
        m_pLink = dynamic_cast<CWndCommCtrl*>(WindowProcOf(FindWindowW(L"WndCommCtrl", nullptr)));
        return m_pLink != nullptr;
    }
    void Destroy()
    {
        m_pLink = nullptr;
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    // Peers the window started: log files of processes the test did not start.
    std::vector<int> StartedByWindow()
    {
        std::set<int> mine;
        for (CLinkPeerClient& peer : m_started) mine.insert(peer.Pid());
        std::vector<int> pids;
        for (const std::string& name : ListFolder(m_peers)) {
            if (name.size() < 5 || name.substr(name.size() - 4) != ".log") continue;
            int pid = std::stoi(name.substr(0, name.size() - 4));
            if (!mine.count(pid)) pids.push_back(pid);
        }
        return pids;
    }
    // The one peer the window started, once it has logged its start (its log
    // file exists a moment before its first line does).
    CLinkPeerClient WindowPeer()
    {
        PumpUntil([this] {
            std::vector<int> pids = StartedByWindow();
            return !pids.empty() && CLinkPeerClient(m_peers, pids.front()).Has("start ");
        });
        std::vector<int> pids = StartedByWindow();
        return CLinkPeerClient(m_peers, pids.empty() ? -1 : pids.front());
    }
    CLinkPeerClient& StartPeer(const std::string& exe, bool mainRole = false)
    {
        m_started.emplace_back();
        EXPECT_TRUE(m_started.back().Start(exe, m_peers, mainRole, {{"KAVRO_LINKPEER_AUTOOPEN", "0"}}));
        return m_started.back();
    }
    bool PumpFor(CLinkPeerClient& peer, const std::string& prefix, size_t count = 1)
    {
        return PumpUntil([&] { return peer.Matching(prefix).size() >= count; });
    }
    bool Expanded()
    {
        CControlUI* expand = m_pLink->GetPaintManager()->FindControl(L"ID_CTRL_BTN_EXPAND");
        CControlUI* spread = m_pLink->GetPaintManager()->FindControl(L"ID_CTRL_BTN_SPREAD");
        return expand && spread && !expand->IsVisible() && spread->IsVisible();
    }
    void Click(const wchar_t* name)
    {
        CPaintManagerUI* manager = m_pLink->GetPaintManager();
        manager->SendNotify(manager->FindControl(name), L"click");
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    CWndCommCtrl* m_pLink = nullptr;
    std::string m_peers;
    std::string m_install;
    std::list<CLinkPeerClient> m_started;
};

} // namespace

TEST_F(LinkWnd, EndsStalePeersThenStartsOneWithTheTokenOnlyInItsEnvironment)
{
    CLinkPeerClient& stale1 = StartPeer(m_install);
    CLinkPeerClient& stale2 = StartPeer(m_install);
    std::string elsewhere = m_folders.Root() + "/other/KavroLive";
    std::filesystem::create_directories(m_folders.Root() + "/other");
    std::filesystem::copy_file(m_install, elsewhere);
    CLinkPeerClient& other = StartPeer(elsewhere);

    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_GT(peer.Pid(), 0);
    EXPECT_FALSE(stale1.IsRunning());
    EXPECT_FALSE(stale2.IsRunning());
    EXPECT_TRUE(other.IsRunning()) << "a KavroLive outside the program folder is not ours";
    EXPECT_EQ(1u, StartedByWindow().size());

    std::string arg = "url=" + MakeSiteUrl("/room/chat/token/") + "token-abc";
    EXPECT_EQ(arg, "url=http://127.0.0.1:18123/room/chat/token/token-abc");
    EXPECT_TRUE(peer.Has("start arg=" + arg));
    EXPECT_EQ(std::string::npos, ReadProcFile(peer.Pid(), "cmdline").find("token-abc"));
    EXPECT_NE(std::string::npos, ReadProcFile(peer.Pid(), "environ").find(std::string(KAVRO_LIVE_ARG_ENV) + "=" + arg));
    EXPECT_EQ(Narrow(CWndCommCtrl::GetKavroLivePath()), std::filesystem::read_symlink("/proc/" + std::to_string(peer.Pid()) + "/cwd").string() + "/KavroLive");

    ASSERT_TRUE(PumpFor(peer, "recv "));
    EXPECT_EQ("recv 0 ", peer.Matching("recv ")[0].substr(0, 7)) << "SHOW comes first";
    EXPECT_TRUE(Expanded());

    // Expanding while it runs starts none and shows it again.
    Click(L"ID_CTRL_BTN_SPREAD");
    EXPECT_FALSE(Expanded());
    ASSERT_TRUE(PumpFor(peer, "recv ", 2));   // read before the next record replaces it
    Click(L"ID_CTRL_BTN_EXPAND");
    ASSERT_TRUE(PumpFor(peer, "recv ", 3));
    std::vector<std::string> received = peer.Matching("recv ");
    EXPECT_EQ("recv 1 ", received[1].substr(0, 7));
    EXPECT_EQ("recv 0 ", received[2].substr(0, 7));
    EXPECT_EQ(1u, StartedByWindow().size());

    // An account that is not a certified host is told so; the library stays shut.
    CPaintManagerUI* main = m_pWnd->GetMainPaintManager();
    auto clickLibrary = [&] { main->SendNotify(main->FindControl(L"ID_MAIN_BTN_LIVE_LIB"), L"click"); };
    EXPECT_EQ(L"您的账户还未进行直播认证，请先登陆官网申请认证！", RunAnsweringMsgBox(clickLibrary));
    // A certified host's click starts none either and asks for the library.
    m_pWnd->SetIsHoster(true);
    clickLibrary();
    ASSERT_TRUE(PumpFor(peer, "recv ", 4));
    EXPECT_EQ("recv 4 0 0 0 0 0 ", peer.Matching("recv ")[3].substr(0, 17));
    EXPECT_EQ(4u, peer.Matching("recv ").size()) << "the refused click asked for nothing";
    EXPECT_EQ(1u, StartedByWindow().size());
}

TEST_F(LinkWnd, PlacesTheChatWindowBesideTheMainWindowOnTheScreen)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "recv "));
    ASSERT_EQ(1920, GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(1080, GetSystemMetrics(SM_CYSCREEN));
    RECT rect{};
    GetWindowRect(m_pWnd->GetHWND(), &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;

    struct {
        int right, top;
        const char* move;
        const char* hidden;
    } cases[] = {
        {1800, 900, "recv 3 1520 680 ", "recv 1 1800 900 "},
        {-50, 40, "recv 3 -50 40 ", "recv 1 -50 40 "},
    };
    size_t seen = peer.Matching("recv ").size();
    for (const auto& c : cases) {
        SetWindowPos(m_pWnd->GetHWND(), nullptr, c.right - width, c.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(PumpUntil([&] {
            RECT now{};
            GetWindowRect(m_pWnd->GetHWND(), &now);
            return now.right == c.right && now.top == c.top;
        }));
        m_pLink->SendMove();
        m_pLink->SendSpread();
        ASSERT_TRUE(PumpUntil([&] {
            std::vector<std::string> r = peer.Matching("recv ");
            return !r.empty() && r.back().compare(0, strlen(c.hidden), c.hidden) == 0;
        })) << c.hidden;
        std::vector<std::string> received = peer.Matching("recv ");
        // The move may have been replaced by the hide before the peer read it.
        bool moveSeen = false;
        for (size_t i = seen; i < received.size(); ++i)
            moveSeen = moveSeen || received[i].compare(0, strlen(c.move), c.move) == 0;
        if (received.size() - seen == 2) EXPECT_TRUE(moveSeen) << c.move;
        std::string sizes = std::to_string(width) + " " + std::to_string(height) + " ";
        EXPECT_NE(std::string::npos, received.back().find(sizes));
        seen = received.size();
    }
}

TEST_F(LinkWnd, ThePeersHiddenFlipsTheButtonsAndOtherCodesAreDropped)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "recv "));
    ASSERT_TRUE(Expanded());
    m_engine.ClearCalls();
    ASSERT_TRUE(peer.Command("send 5"));
    ASSERT_TRUE(peer.Command("send 9"));
    ASSERT_TRUE(peer.Command("send 1"));
    ASSERT_TRUE(PumpFor(peer, "recv 1 "));
    ASSERT_TRUE(PumpUntil([this] { return !Expanded(); }));
    EXPECT_EQ(2u, peer.Matching("recv ").size()) << "SHOW, then one HIDDEN back";
    EXPECT_TRUE(m_engine.GetCalls().empty());
}

TEST_F(LinkWnd, LibraryTextsFromThePeerReachTheEngineOnTheUiThread)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "open ok"));
    m_engine.ClearCalls();
    // The longest text the field holds arrives whole: a user name that fills it.
    std::string head = "{\"stream\":\"rtmp://127.0.0.1/live/host1\",\"roomId\":\"7\",\"userName\":\"";
    std::string user(CHAT_TEXT_SIZE - 1 - head.size() - 2, 'u');
    ASSERT_TRUE(peer.Command("json 7 " + head + user + "\"}"));
    ASSERT_TRUE(PumpUntil([this] { return m_engine.CountCalls("RenameSource") > 0; }));
    EXPECT_EQ(std::wstring(user.begin(), user.end()), m_engine.LastCall("RenameSource").args[1]);
    long ui = (long)gettid();
    for (const stFakeCall& call : m_engine.GetCalls()) EXPECT_EQ(ui, call.threadId) << call.op;
}

TEST_F(LinkWnd, LibraryTextsBecomeSourcesOfTheCurrentScene)
{
    ASSERT_TRUE(Open());
    struct {
        const char* text;
        const char* expectedName;   // null: nothing is added
        int type, volume;
    } live[] = {
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/a","time":"","title":"甲","opt":"0"})", "甲", 5, 100},
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/b","time":"","title":"乙","opt":"1"})", "乙_画中画", 7, 50},
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/c","title":"丙","opt":"2"})", nullptr, 0, 0},
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/g","title":"庚","opt":"-1"})", nullptr, 0, 0},
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/d","title":"丁"})", nullptr, 0, 0},
        {R"({"type":"1","url":"rtmp://127.0.0.1/live/e","title":"戊","opt":"x"})", nullptr, 0, 0},
        {R"(not json)", nullptr, 0, 0},
    };
    // A host's text strip (type 0), which a wrongly mapped record would delete.
    stTextInfo strip;
    std::wstring stripName = m_engine.AddTextSource(&strip, nullptr, 0);
    ASSERT_TRUE(m_pWnd->AddSource(stripName.c_str(), false, true, 0, 0));
    for (const auto& c : live) {
        m_engine.ClearCalls();
        std::wstring box = RunAnsweringMsgBox([&] { m_pLink->FunParseLiveLib1(c.text); });
        EXPECT_EQ(L"", box) << c.text;
        std::vector<std::wstring> before = m_engine.GetSourceNames();
        if (!c.expectedName) {
            EXPECT_EQ(0, m_engine.CountCalls("AddMediaSource") + m_engine.CountCalls("AddVlcMediaSource")) << c.text;
            // An ignored record leaves every source of the scene (logos, timers, strips) in place.
            EXPECT_EQ(before, m_engine.GetSourceNames()) << c.text;
            continue;
        }
        std::wstring name = QString::fromUtf8(c.expectedName).toStdWString();
        stVideoListInfo info;
        ASSERT_EQ(1, m_engine.GetMediaSource(name.c_str(), &info)) << c.text;
        EXPECT_EQ(c.type, info.nSourceType);
        EXPECT_EQ(c.volume, info.nVolume);
        EXPECT_FALSE(info.bReplay);
    }
    std::vector<std::wstring> kept = m_engine.GetSourceNames();
    EXPECT_EQ(1, std::count(kept.begin(), kept.end(), stripName));
    // A second opt 0 takes the place of the first.
    m_pLink->FunParseLiveLib1(R"({"url":"rtmp://127.0.0.1/live/f","title":"己","opt":"0"})");
    std::vector<std::wstring> names = m_engine.GetSourceNames();
    EXPECT_EQ(0, std::count(names.begin(), names.end(), L"甲"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), L"己"));

    EXPECT_EQ(L"解析数据失败,请重新加载！",
              RunAnsweringMsgBox([&] { m_pLink->FunParseLiveLib1(R"({"url":"","opt":"0"})"); }));
    EXPECT_EQ(L"解析数据失败,请重新加载！", RunAnsweringMsgBox([&] { m_pLink->FunParseLiveLibHost(R"({"stream":""})"); }));
    EXPECT_EQ(L"获取地址失败，请重试", RunAnsweringMsgBox([&] { m_pLink->FunParseLiveLibVod(R"({"url":"","opt":"1"})"); }));

    // A host whose stream already plays is not added twice.
    const char* host = R"({"stream":"rtmp://127.0.0.1/live/h","roomId":"1","userName":"主播"})";
    m_pLink->FunParseLiveLibHost(host);
    m_engine.ClearCalls();
    m_pLink->FunParseLiveLibHost(host);
    EXPECT_EQ(1, m_engine.CountCalls("HasMediaStream"));
    EXPECT_EQ(0, m_engine.CountCalls("AddMediaSource"));
    names = m_engine.GetSourceNames();
    EXPECT_EQ(1, std::count(names.begin(), names.end(), L"主播"));
}

// Picks that wait for the UI thread are merged: a flood leaves one pick per kind
// of source, never an unbounded queue; only the first pick of a round posts.
TEST(LibraryPickQueue, PicksThatWaitAreMerged)
{
    auto live = [](int i, int opt) {
        return R"({"url":"rtmp://127.0.0.1/live/)" + std::to_string(i) + R"(","title":"t","opt":")" +
               std::to_string(opt) + "\"}";
    };
    auto host = [](int i) { return R"({"stream":"rtmp://127.0.0.1/live/h)" + std::to_string(i) + R"(","userName":"u"})"; };
    struct {
        const char* why;
        std::vector<std::pair<int, std::string>> picks;
        std::vector<std::pair<int, std::string>> waiting;
    } cases[] = {
        {"a later live pick of the same opt takes the earlier one's place",
         {{CHAT_CMD_ADD_LIB_LIVE, live(1, 0)}, {CHAT_CMD_ADD_LIB_LIVE, live(2, 0)}, {CHAT_CMD_ADD_LIB_LIVE, live(3, 0)}},
         {{CHAT_CMD_ADD_LIB_LIVE, live(3, 0)}}},
        {"the main picture and the picture in picture each keep their last pick",
         {{CHAT_CMD_ADD_LIB_LIVE, live(1, 0)}, {CHAT_CMD_ADD_LIB_LIVE, live(2, 1)}, {CHAT_CMD_ADD_LIB_LIVE, live(3, 0)}},
         {{CHAT_CMD_ADD_LIB_LIVE, live(2, 1)}, {CHAT_CMD_ADD_LIB_LIVE, live(3, 0)}}},
        {"the same host twice waits once; two hosts both wait",
         {{CHAT_CMD_ADD_LIB_HOST, host(1)}, {CHAT_CMD_ADD_LIB_HOST, host(2)}, {CHAT_CMD_ADD_LIB_HOST, host(1)}},
         {{CHAT_CMD_ADD_LIB_HOST, host(2)}, {CHAT_CMD_ADD_LIB_HOST, host(1)}}},
    };
    for (const auto& c : cases) {
        CWndCommCtrl::stPickQueue queue;
        int posts = 0;
        for (const auto& [command, text] : c.picks) posts += CWndCommCtrl::QueuePick(queue, command, text) ? 1 : 0;
        EXPECT_EQ(1, posts) << c.why;
        std::vector<std::pair<int, std::string>> waiting(queue.picks.begin(), queue.picks.end());
        EXPECT_EQ(c.waiting, waiting) << c.why;
    }

    // Fifty thousand picks of different hosts: the newest few wait, the queue stays small.
    CWndCommCtrl::stPickQueue queue;
    for (int i = 0; i < 50000; ++i) CWndCommCtrl::QueuePick(queue, CHAT_CMD_ADD_LIB_HOST, host(i));
    ASSERT_EQ(CWndCommCtrl::kMaxPendingPicks, queue.picks.size());
    EXPECT_EQ(host(49999), queue.picks.back().second);
    EXPECT_EQ(host(50000 - (int)CWndCommCtrl::kMaxPendingPicks), queue.picks.front().second);
    // Once the window took them, the next pick posts again.
    queue.picks.clear();
    queue.posted = false;
    EXPECT_TRUE(CWndCommCtrl::QueuePick(queue, CHAT_CMD_ADD_LIB_VOD, "{}"));
}

// A second process floods the link with live picks: the program stays up, asks
// nothing, and ends with one live source, that of the last pick.
TEST_F(LinkWnd, AFloodOfLivePicksEndsWithTheLastOne)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "open ok"));
    m_engine.ClearCalls();
    ASSERT_TRUE(peer.Command(R"(repeat 6 50000 {"url":"rtmp://127.0.0.1/live/%d","title":"t%d","opt":"0"})"));
    ASSERT_TRUE(PumpUntil([this] {
        std::vector<std::wstring> names = m_engine.GetSourceNames();
        return std::count(names.begin(), names.end(), L"t49999") == 1;
    }, 120000));
    ASSERT_TRUE(PumpFor(peer, "wrote 6 x50000"));
    PumpUntil([] { return false; }, 200);   // whatever the link still delivers
    std::vector<std::wstring> names = m_engine.GetSourceNames();
    int live = 0;
    for (const std::wstring& name : names) {
        stVideoListInfo info;
        live += m_engine.GetMediaSource(name.c_str(), &info) == 1 && info.nSourceType == 5 ? 1 : 0;
    }
    EXPECT_EQ(1, live) << "each pick replaced the one before";
    EXPECT_EQ(1, std::count(names.begin(), names.end(), L"t49999"));
    EXPECT_EQ(nullptr, FindWindowW(L"WndBase", L"星澜提示框"));
}

// The host exits while a refused pick's box is open: the exit destroys this window
// inside the box's loop, and the picks behind it are left alone (the sanitizer
// build sees any use of the freed window).
TEST_F(LinkWnd, AnExitWhileAPicksBoxIsOpenLeavesThePicksBehindItAlone)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "open ok"));
    m_engine.ClearCalls();
    HWND main = m_pWnd->GetHWND(), link = m_pLink->GetHWND();
    auto received = [this] {
        std::wstring log = LogText(m_folders.AppData());
        size_t n = 0;
        for (size_t at = log.find(L"recv  command : ADD_LIB_HOST"); at != std::wstring::npos;
             at = log.find(L"recv  command : ADD_LIB_HOST", at + 1))
            ++n;
        return n;
    };
    // The link holds one record at a time: the second pick goes once the box of the
    // first is open, and the exit once the link has queued it.
    CDialogCloser exitPrompt(L"星澜logo", nullptr, L"ID_Lum_Button_OK_UI");
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0 && FindWindowW(nullptr, L"星澜提示框")) {
            step = 1;
            EXPECT_TRUE(peer.Command(R"(json 7 {"stream":"rtmp://127.0.0.1/live/late","userName":"late"})"));
        } else if (step == 1 && received() == 2) {
            step = 2;
            PostMessageW(main, WM_CLOSE, 0, 0);
        }
    });
    driver.start(10);
    ASSERT_TRUE(peer.Command(R"(json 7 {"stream":"/home/host/video.mp4","userName":"refused"})"));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(main) && !IsWindow(link) && !FindWindowW(nullptr, L"星澜提示框"); },
                          60000));
    EXPECT_EQ(step, 2);
    m_pLink = nullptr;
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 0) << "no pick after the exit";
}

// A library pick plays only what the engine's player takes as a stream address.
TEST_F(LinkWnd, LibraryPicksOfLocalPathsAreRefused)
{
    ASSERT_TRUE(Open());
    const char* addresses[] = {"/home/host/video.mp4", "../../../../etc/passwd", "file:///tmp/a.mp4",
                               "concat:/tmp/a.mp4|/tmp/b.mp4", "rtmp:/no-slashes"};
    for (const char* address : addresses) {
        m_engine.ClearCalls();
        std::string a = address;
        EXPECT_EQ(L"解析数据失败,请重新加载！", RunAnsweringMsgBox([&] {
                      m_pLink->FunParseLiveLib1(R"({"url":")" + a + R"(","title":"x","opt":"0"})");
                  })) << address;
        EXPECT_EQ(L"解析数据失败,请重新加载！", RunAnsweringMsgBox([&] {
                      m_pLink->FunParseLiveLibHost(R"({"stream":")" + a + R"(","userName":"x"})");
                  })) << address;
        EXPECT_EQ(L"获取地址失败，请重试", RunAnsweringMsgBox([&] {
                      m_pLink->FunParseLiveLibVod(R"({"url":")" + a + R"(","title":"x","opt":"0"})");
                  })) << address;
        EXPECT_EQ(0, m_engine.CountCalls("AddMediaSource") + m_engine.CountCalls("AddVlcMediaSource") +
                         m_engine.CountCalls("AddMediaListSource"))
            << address;
    }
}

TEST_F(LinkWnd, TheVideoListIsMadeThenAppended)
{
    ASSERT_TRUE(Open());
    for (bool vlc : {false, true}) {
        SCOPED_TRACE(vlc ? "player list (60)" : "media source (62)");
        m_pWnd->DeleteSourceByName(L"点播库列表");
        m_pWnd->SetUsingVlc(vlc);
        m_engine.ClearCalls();
        m_pLink->FunParseLiveLibVod(R"({"url":"http://127.0.0.1/v/1.mp4","title":"一","opt":"1"})");
        m_pLink->FunParseLiveLibVod(R"({"url":"http://127.0.0.1/v/2.mp4","title":"二","opt":"1"})");
        EXPECT_EQ(1, m_engine.CountCalls(vlc ? "AddMediaListSource" : "AddMediaSource"));
        EXPECT_EQ(1, m_engine.CountCalls(vlc ? "AddMediaListItem" : "UpdateMediaSource"));
        stVideoListInfo info;
        ASSERT_EQ(1, m_engine.GetMediaSource(L"点播库列表", &info));
        EXPECT_EQ(vlc ? 60 : 62, info.nSourceType);
        if (!vlc) {
            ASSERT_EQ(2, info.nCount);
            EXPECT_STREQ(L"http://127.0.0.1/v/2.mp4", info.GetItem(1));
        }
        EXPECT_EQ(std::wstring(L"127.0.0.1:18123/video/tvs-videos"), info.szExtInfo);
    }
}

TEST_F(LinkWnd, AltF4DoesNotCloseTheTab)
{
    ASSERT_TRUE(Open());
    HWND tab = m_pLink->GetHWND();
    SendMessageW(tab, WM_SYSKEYDOWN, VK_F4, 0);
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsWindow(tab));
}

TEST_F(LinkWnd, AKilledMainProgramsRecordsAreGoneAtTheNextStart)
{
    // The killed KavroTVPlus: it made the objects, its KavroLive wrote a library
    // record and set the event, and nobody read it.
    CLinkPeerClient& killed = StartPeer(Narrow(GetExeDir()) + "/LinkPeer", true);
    ASSERT_TRUE(killed.Command("open noreader"));
    ASSERT_TRUE(killed.WaitFor("open ok"));
    CLinkPeerClient& orphan = StartPeer(m_install);
    ASSERT_TRUE(orphan.Command("open noreader"));
    ASSERT_TRUE(orphan.WaitFor("open ok"));
    ASSERT_TRUE(orphan.Command(R"(json 6 {"url":"rtmp://127.0.0.1/live/old","title":"旧","opt":"0"})"));
    ASSERT_TRUE(orphan.WaitFor("wrote 6"));
    killed.Kill();
    ASSERT_TRUE(orphan.IsRunning()) << "its KavroLive lives until the next start";

    ASSERT_TRUE(Open());
    EXPECT_FALSE(orphan.IsRunning());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "recv 0 "));
    // A record of the new peer goes through; nothing old came before it.
    ASSERT_TRUE(peer.Command("send 1"));
    ASSERT_TRUE(PumpUntil([this] { return !Expanded(); }));
    EXPECT_EQ(0, m_engine.CountCalls("AddMediaSource") + m_engine.CountCalls("AddVlcMediaSource"));

    // A normal close says QUIT, and the last close removes the objects.
    Destroy();
    EXPECT_TRUE(peer.WaitForExit());
    EXPECT_EQ("exit", peer.Lines().back());
    EXPECT_NE(std::string::npos, peer.Lines()[peer.Lines().size() - 2].find("recv 2 "));
    EXPECT_EQ(std::vector<std::string>{}, ScopedObjects());
}

// Pictures of the tab both ways, saved beside the test program for a person
// to look at: blue strips with the chevron pointing out (expand) or back (shrink).
TEST_F(LinkWnd, TheTabShowsOneButtonEachWay)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    HWND tab = m_pLink->GetHWND();
    auto grab = [&](const char* file) {
        QWidget* widget = WidgetFromHandle(tab);
        if (!widget || !PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }))
            return QImage();
        for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 10);   // let the paints reach the screen
        // The widget's own picture: the lock window sits over the tab's middle.
        QImage shot = widget->grab().toImage();
        shot.save(QString::fromStdString(Narrow(GetExeDir()) + "/" + file));
        return shot;
    };
    auto bright = [](const QImage& shot, int x, int y) { return qGray(shot.pixel(x, y)) > 170; };

    ASSERT_TRUE(Expanded());
    QImage spread = grab("link_tab_spread_screenshot.png");
    Click(L"ID_CTRL_BTN_SPREAD");
    ASSERT_FALSE(Expanded());
    QImage expand = grab("link_tab_expand_screenshot.png");
    ASSERT_EQ(QSize(12, 135), expand.size());
    ASSERT_EQ(QSize(12, 135), spread.size());
    // The strip's normal state, away from the chevron.
    for (const QImage* shot : {&expand, &spread}) {
        QColor fill = shot->pixelColor(6, 20);
        EXPECT_LT(std::abs(fill.red() - 0x1F) + std::abs(fill.green() - 0x6F) + std::abs(fill.blue() - 0xD1), 24);
    }
    EXPECT_TRUE(bright(expand, 8, 67) && !bright(expand, 3, 67)) << "points right, out of the window";
    EXPECT_TRUE(bright(spread, 3, 67) && !bright(spread, 8, 67)) << "points left, back";
}

// The full-screen preview sends the chat window away (HIDDEN) and brings it back
// (SHOW) after, only when it was out, with no move between to overwrite the HIDDEN
// before KavroLive read it; the tab's buttons stay as the host left them.
TEST_F(LinkWnd, TheFullScreenPreviewSendsTheChatWindowAwayWhileItLasts)
{
    ASSERT_TRUE(Open());
    CLinkPeerClient peer = WindowPeer();
    ASSERT_TRUE(PumpFor(peer, "recv 0 "));
    auto since = [&](size_t seen) {
        std::vector<std::string> received = peer.Matching("recv ");
        std::string codes;
        for (size_t i = seen; i < received.size(); ++i) codes += received[i].substr(5, 1);
        return codes;
    };

    // Out: away for the full screen, back after.
    size_t seen = peer.Matching("recv ").size();
    m_pWnd->SetFullScreenPreview(true);
    ASSERT_TRUE(PumpUntil([&] { return since(seen).find('1') != std::string::npos; }));
    EXPECT_EQ("1", since(seen)) << "HIDDEN alone while the window fills the screen";
    m_pWnd->SetFullScreenPreview(false);
    ASSERT_TRUE(PumpUntil([&] { return since(seen).size() >= 2; }));
    EXPECT_EQ("10", since(seen)) << "then SHOW, nothing between";
    EXPECT_TRUE(Expanded());

    // In (the host put it away): full screen asks nothing of it.
    Click(L"ID_CTRL_BTN_SPREAD");
    ASSERT_TRUE(PumpFor(peer, "recv 1 ", 2));
    seen = peer.Matching("recv ").size();
    m_pWnd->SetFullScreenPreview(true);
    m_pWnd->SetFullScreenPreview(false);
    m_pLink->SendMove();   // a marker after whatever came
    ASSERT_TRUE(PumpUntil([&] { return !since(seen).empty() && since(seen).back() == '3'; }));
    EXPECT_EQ(std::string::npos, since(seen).find_first_not_of('3')) << "only moves: " << since(seen);
    EXPECT_FALSE(Expanded());
}
