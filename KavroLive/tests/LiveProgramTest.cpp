// KavroLive as a real process under Xvfb against the site simulator, with this test
// (or tests/LinkPeer in a process of its own) playing KavroTVPlus's end of the
// link: it makes the four objects, writes the commands and reads what KavroLive
// writes back.
#include "BarrageArgument.h"
#include "ChatLink.h"
#include "LinkPeerClient.h"
#include "StartupTestSupport.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <list>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <thread>

using namespace startup_test;
namespace fs = std::filesystem;

namespace {

const char* const kTitle = "星澜助手在线互动";
// The bound of every wait on the program, its browser or the link: it only ends a
// failure (a browser's start takes long on a loaded machine).
const int kBoundMs = 90000;

std::string Program() { return DistDir() + "/KavroLive/KavroLive"; }

// KavroTVPlus's end, made in this process with the link's own code.
class CMainProgramEnd {
public:
    CMainProgramEnd()
    {
        m_bReady = m_link.Create();
        // Only to see when KavroLive's reader has taken a record.
        m_hToWeb = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_TO_WEB_NAME);
    }
    ~CMainProgramEnd()
    {
        if (m_hToWeb) CloseHandle(m_hToWeb);
    }
    bool Ready() const { return m_bReady && m_hToWeb; }

    void Write(int command, int x = 0, int y = 0)
    {
        stChatMsg record = MakeChatMsg(command);
        record.nX = x;
        record.nY = y;
        record.nWidth = 1280;
        record.nHeight = 800;
        m_link.Write(record);
    }
    // True once KavroLive's reader has taken the last record: a wait here that
    // finds the event set took it first, and gives it back.
    bool Consumed(int boundMs)
    {
        return WaitFor([&] {
            if (WaitForSingleObject(m_hToWeb, 0) != WAIT_OBJECT_0) return true;
            SetEvent(m_hToWeb);
            return false;
        }, boundMs);
    }
    // What a peer scribbling on the mailbox does: the count taken put past the count
    // written, and KavroLive woken to read.
    bool PutTakenPastWritten()
    {
        return Scribble([](uint32_t* written, uint32_t* taken) { *taken = *written + 1; });
    }
    // The count written moved on by `by` with no record written, and KavroLive woken.
    bool MoveWrittenBy(uint32_t by)
    {
        return Scribble([by](uint32_t* written, uint32_t*) { *written += by; });
    }
    // The next record KavroLive writes, within the bound.
    bool Read(stChatMsg& record, int boundMs) { return m_link.Wait(boundMs) == WAIT_OBJECT_0 && m_link.Read(&record); }

private:
    template <typename Act>
    bool Scribble(Act act)
    {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, CHAT_MAP_WRITE_NAME);
        char* view = mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, CHAT_MAP_SIZE)) : nullptr;
        if (view) {
            act(reinterpret_cast<uint32_t*>(view + CHAT_WRITTEN_OFFSET), reinterpret_cast<uint32_t*>(view + CHAT_TAKEN_OFFSET));
            UnmapViewOfFile(view);
            SetEvent(m_hToWeb);
        }
        if (mapping) CloseHandle(mapping);
        return view != nullptr;
    }

    CChatLinkEnd m_link;
    bool m_bReady = false;
    HANDLE m_hToWeb = nullptr;
};

class LiveProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        if (!Exists(Program())) GTEST_SKIP() << "this build has no KavroLive";
        ASSERT_TRUE(m_folders.Ready());
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // This test's link objects and KavroLive's, apart from any other run's.
        setenv("KAVRO_OBJECT_SCOPE", ("liveprog-" + std::to_string(getpid())).c_str(), 1);
    }
    bool StartSite()
    {
        if (!m_site.Start()) return false;
        m_folders.PointSiteAt(std::stoi(m_site.Base().substr(m_site.Base().rfind(':') + 1)));
        m_token = m_site.Call("GET", "/state")["accounts"][0]["token"].asString();
        return !m_token.empty();
    }
    std::string ChatUrl() const { return m_site.Base() + "/room/chat/token/" + m_token; }
    // The chat window (368 wide), not a message box with the same title.
    unsigned long ChatWindow(pid_t pid)
    {
        unsigned long window = FindWindowOf(pid, kTitle, kBoundMs);
        int x, y, w, h;
        return window && WindowGeometry(window, x, y, w, h) && w == 368 ? window : 0;
    }
    static bool At(unsigned long window, int x, int y)
    {
        int wx, wy, w, h;
        return WindowGeometry(window, wx, wy, w, h) && wx == x && wy == y;
    }
    static bool Mapped(unsigned long window)
    {
        std::vector<unsigned long> order = StackingOrder();
        return std::find(order.begin(), order.end(), window) != order.end();
    }
    std::string WebLogFolder() const { return m_folders.Talvern() + "/WebData/WebLog"; }
    void TearDown() override
    {
        for (CLinkPeerClient& peer : m_peers) peer.Kill();   // a failed check leaves none waiting
    }
    // tests/LinkPeer playing KavroTVPlus in a process of its own; null when it did not start.
    CLinkPeerClient* StartMainPeer()
    {
        std::string folder = m_folders.Root() + "/peer";
        fs::create_directories(folder);
        const char* bin = getenv("KAVRO_TEST_BIN");
        m_peers.emplace_back();
        return bin && m_peers.back().Start(std::string(bin) + "/LinkPeer", folder, true) ? &m_peers.back() : nullptr;
    }
    // Clicks the chat window's close button (22 square, 2 from the right, in the
    // 30-high title row).
    static void ClickClose(unsigned long chat)
    {
        int x, y, w, h;
        if (WindowGeometry(chat, x, y, w, h)) ClickAt(x + w - 2 - 11, y + 16);
    }

    CTestFolders m_folders;
    CSiteSimulator m_site;
    std::string m_token;
    std::list<CLinkPeerClient> m_peers;
};

} // namespace

TEST_F(LiveProgram, HelperStartEndsTouchingNothing)
{
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {"--type=renderer", "url=http://127.0.0.1:1/x"}));
    EXPECT_EQ(child.Wait(kBoundMs), 0);
    EXPECT_FALSE(Exists(WebLogFolder())) << "no log folder";
    EXPECT_TRUE(ListFolder(m_folders.Root() + "/run").empty()) << "no guard, no socket";
}

TEST_F(LiveProgram, NoAddressShowsTheParameterErrorAndEnds)
{
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"URL=abc"}, {"url="}}) {
        CChild child;
        ASSERT_TRUE(child.Start(Program(), args));
        unsigned long box = FindWindowOf(child.Pid(), kTitle, kBoundMs);
        ASSERT_NE(box, 0u);
        int x, y, w, h;
        ASSERT_TRUE(WindowGeometry(box, x, y, w, h));
        EXPECT_NE(w, 368) << "the box, not the chat window: " << (args.empty() ? "" : args[0]) << " " << w << "x" << h;
        ClickAt(x + w / 2, y + h / 2);
        TypeAscii(" ");
        EXPECT_EQ(child.Wait(kBoundMs), 0);
    }
    // The log folder was made before the engine started, with one log per start.
    EXPECT_FALSE(ListFolder(WebLogFolder()).empty());
    for (const std::string& name : ListFolder(WebLogFolder())) EXPECT_EQ(name.rfind("Weblog_", 0), 0u) << name;
}

TEST_F(LiveProgram, ChatWindowFollowsTheLink)
{
    ASSERT_TRUE(StartSite());
    CMainProgramEnd link;
    ASSERT_TRUE(link.Ready());
    link.Write(CHAT_CMD_SHOW, 850, 120);   // before the start: acted on when the reader starts
    CChild child;
    // The token travels in the environment; a query stays part of the address.
    // A recording xdg-open: its arguments, then the page it was given.
    std::string bin = m_folders.Root() + "/bin";
    fs::create_directories(bin);
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" > \"" + m_folders.Root() + "/opened.tmp\"\ncat \"$1\" >> \"" +
                                     m_folders.Root() + "/opened.tmp\"\nmv \"" + m_folders.Root() + "/opened.tmp\" \"" +
                                     m_folders.Root() + "/opened.txt\"\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ASSERT_TRUE(child.Start(Program(), {}, {{"KAVRO_LIVE_ARG", "url=" + ChatUrl() + "?a=b"}, {"PATH", path}}));
    ASSERT_NE(ChatWindow(child.Pid()), 0u);
    // The window is found again each time: a change of its top-most band remakes it.
    auto shownAt = [&](int x, int y) {
        unsigned long window = FindWindowOf(child.Pid(), kTitle, 0);
        return window && At(window, x, y);
    };
    auto hidden = [&] { return FindWindowOf(child.Pid(), kTitle, 0) == 0; };
    EXPECT_TRUE(WaitFor([&] { return shownAt(850, 120); }, kBoundMs)) << "placed by the first SHOW";
    EXPECT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));
    // A count taken past the count written: that SHOW is not taken again, and no
    // cleared slot becomes a SHOW at 0,0 (see the log at the end).
    ASSERT_TRUE(link.PutTakenPastWritten());
    ASSERT_TRUE(link.Consumed(kBoundMs));

    struct {
        int showX, moveX;
        bool moves;
        const char* why;
    } moves[] = {
        {850, 800, true, "50 to the left: still docked, moves"},
        {850, 799, false, "51 to the left: pulled away, stays"},
        {850, 2000, true, "to the right: moves"},
        {-300, -340, true, "left of the primary screen: compared as negative"},
    };
    for (const auto& m : moves) {
        link.Write(CHAT_CMD_SHOW, m.showX, 100);
        ASSERT_TRUE(WaitFor([&] { return shownAt(m.showX, 100); }, kBoundMs)) << m.why;
        link.Write(CHAT_CMD_MOVE, m.moveX, 140);
        ASSERT_TRUE(link.Consumed(kBoundMs));
        if (m.moves) EXPECT_TRUE(WaitFor([&] { return shownAt(m.moveX, 140); }, kBoundMs)) << m.why;
        else EXPECT_FALSE(WaitFor([&] { return !shownAt(m.showX, 100); }, 1000)) << m.why;
    }

    // Hidden, a MOVE shows nothing; the next SHOW does.
    link.Write(CHAT_CMD_HIDDEN);
    ASSERT_TRUE(WaitFor(hidden, kBoundMs));
    link.Write(CHAT_CMD_MOVE, 500, 300);
    ASSERT_TRUE(link.Consumed(kBoundMs));
    EXPECT_FALSE(WaitFor([&] { return !hidden(); }, 1000));
    link.Write(CHAT_CMD_SHOW, 600, 200);
    ASSERT_TRUE(WaitFor([&] { return shownAt(600, 200); }, kBoundMs));

    // Codes KavroLive does not know are read and dropped.
    for (int code : {5, 9}) {
        link.Write(code, 10, 10);
        EXPECT_TRUE(link.Consumed(kBoundMs)) << code;
    }
    EXPECT_TRUE(shownAt(600, 200));

    // SHOW then HIDDEN 1 ms apart: the window ends hidden every time.
    for (int round = 0; round < 100; ++round) {
        link.Write(CHAT_CMD_SHOW, 600, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        link.Write(CHAT_CMD_HIDDEN);
        ASSERT_TRUE(link.Consumed(kBoundMs)) << round;
        ASSERT_TRUE(WaitFor(hidden, kBoundMs)) << round;
    }

    // "竞猜" opens the room's guesses in the user's browser, with the token in a
    // private page rather than on xdg-open's command line.
    link.Write(CHAT_CMD_SHOW, 600, 200);
    ASSERT_TRUE(WaitFor([&] { return shownAt(600, 200); }, kBoundMs));
    ClickAt(600 + 2 + 200 + 17, 200 + 16);
    std::string opened = m_folders.Root() + "/opened.txt";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(opened).empty(); }, kBoundMs));
    std::string record = ReadFile(opened);
    std::string args = record.substr(0, record.find('\n'));
    EXPECT_EQ(args.find(m_token), std::string::npos) << args;
    EXPECT_NE(record.find(m_site.Base() + "/index/host-guess-list?token=" + m_token), std::string::npos) << record;

    // The close button hides the window and tells KavroTVPlus once, with zeros.
    ClickAt(600 + 368 - 2 - 11, 200 + 16);
    stChatMsg back{};
    ASSERT_TRUE(link.Read(back, kBoundMs));
    EXPECT_EQ(back.nCommand, CHAT_CMD_HIDDEN);
    EXPECT_EQ(back.bValid, 1);
    EXPECT_EQ(back.nX | back.nY | back.nWidth | back.nHeight, 0);
    EXPECT_TRUE(WaitFor(hidden, kBoundMs));
    EXPECT_FALSE(link.Read(back, 300)) << "one record only";
    EXPECT_EQ(child.Wait(0), -1) << "KavroLive runs on";

    // QUIT ends the program once every browser has closed.
    link.Write(CHAT_CMD_QUIT);
    EXPECT_EQ(child.Wait(kBoundMs), 0);
    std::wstring token(m_token.begin(), m_token.end());
    EXPECT_FALSE(ListFolder(WebLogFolder()).empty());
    EXPECT_FALSE(AnyFileHolds(WebLogFolder(), token)) << "the browser's log masks the token";
    EXPECT_FALSE(AnyFileHolds(m_folders.Talvern() + "/Logs", token)) << "the program's log masks it";
    std::wstring log = LogText(m_folders.AppData());
    EXPECT_EQ(log.find(L"recv SHOW:0, 0"), std::wstring::npos) << "a SHOW nobody wrote";
    size_t first = log.find(L"recv SHOW:850, 120");
    EXPECT_NE(first, std::wstring::npos);
    EXPECT_EQ(log.find(L"recv SHOW:850, 120", first + 1), std::wstring::npos) << "the first SHOW taken twice";
}

// A peer that moves the count written on by half the counts' range, which reads as
// far ahead as behind: the records written after it move the window and QUIT ends
// the program.
TEST_F(LiveProgram, ACountHalfTheRangeAheadLeavesTheReaderTakingRecordsAndQuit)
{
    ASSERT_TRUE(StartSite());
    CMainProgramEnd link;
    ASSERT_TRUE(link.Ready());
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {}, {{KAVRO_LIVE_ARG_ENV, "url=" + ChatUrl()}}));
    ASSERT_NE(ChatWindow(child.Pid()), 0u);
    auto shownAt = [&](int x, int y) {
        unsigned long window = FindWindowOf(child.Pid(), kTitle, 0);
        return window && At(window, x, y);
    };
    link.Write(CHAT_CMD_SHOW, 850, 120);
    ASSERT_TRUE(WaitFor([&] { return shownAt(850, 120); }, kBoundMs));
    ASSERT_TRUE(link.MoveWrittenBy(0x80000000u));
    ASSERT_TRUE(link.Consumed(kBoundMs));
    link.Write(CHAT_CMD_SHOW, 600, 200);
    EXPECT_TRUE(WaitFor([&] { return shownAt(600, 200); }, kBoundMs)) << "a record after the wild count";
    link.Write(CHAT_CMD_QUIT);
    EXPECT_EQ(child.Wait(kBoundMs), 0) << "QUIT after the wild count";
    std::wstring log = LogText(m_folders.AppData());
    EXPECT_NE(log.find(L"recv SHOW:600, 200"), std::wstring::npos);
    const std::string runtime = m_folders.Root() + "/run/kavro";
    EXPECT_NE(log.find(L"KavroLive ends: QUIT from KavroTVPlus over the link in " +
                       std::wstring(runtime.begin(), runtime.end())),
              std::wstring::npos)
        << "why it ended, and whose link";
}

TEST_F(LiveProgram, WithoutThePeerTheChatPageStillShows)
{
    ASSERT_TRUE(StartSite());
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {"url=" + ChatUrl()}));
    unsigned long chat = ChatWindow(child.Pid());
    ASSERT_NE(chat, 0u);
    EXPECT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));

    // A second start raises the running window and ends.
    auto onTop = [](unsigned long window) {
        std::vector<unsigned long> order = StackingOrder();
        return !order.empty() && order.back() == window;
    };
    unsigned long cover = CoverScreen();
    ASSERT_NE(cover, 0u);
    ASSERT_TRUE(WaitFor([&] { return onTop(cover); }, kBoundMs));
    CChild second;
    ASSERT_TRUE(second.Start(Program(), {"url=" + ChatUrl()}));
    EXPECT_EQ(second.Wait(kBoundMs), 0);
    EXPECT_TRUE(WaitFor([&] { return onTop(chat); }, kBoundMs)) << "the running chat window comes to the front";
    Uncover(cover);
    EXPECT_EQ(child.Wait(0), -1);

    // A killed KavroLive's guard dies with it: the next start goes ahead and loads its page.
    child.Kill();
    size_t loads = m_site.RequestPaths("/room/chat/token/" + m_token).size();
    CChild third;
    ASSERT_TRUE(third.Start(Program(), {"url=" + ChatUrl()}));
    EXPECT_NE(ChatWindow(third.Pid()), 0u);
    EXPECT_TRUE(WaitFor([&] { return m_site.RequestPaths("/room/chat/token/" + m_token).size() > loads; }, kBoundMs));
    third.Kill();
}

// The chat page reloads itself for ten seconds with a key in a 20 KB query and logs
// its own address: the key reaches no log file, neither the program's nor the browser
// engine's, and the engine's log holds at most the page bound's lines (twenty a
// minute and the count of those left out), each cut short.
TEST_F(LiveProgram, APageReloadingItselfWithAKeyLeavesAFewShortLinesWithoutIt)
{
    ASSERT_TRUE(StartSite());
    const std::string key = "Rk3y" + std::to_string(getpid()) + "x";
    const std::string path = "/room/chat/token/" + m_token;
    Json::Value script;
    script["path"] = path;
    script["times"] = 100000;
    script["contentType"] = "text/html; charset=utf-8";
    // Until ten seconds have passed and it has loaded forty times; then it says so.
    // (Chromium refuses a page's navigations past 200 in ten seconds.)
    script["body"] = "<html><body><script>"
                     "var q = new URLSearchParams(location.search);"
                     "var start = Number(q.get('start')) || Date.now(), n = Number(q.get('n')) || 0;"
                     "console.log('at ' + location.href);"
                     "if (Date.now() - start < 10000 || n < 40)"
                     "  setTimeout(function () { location.replace('" + path + "?auth_sig=" + key +
                     "&start=' + start + '&n=' + (n + 1) + '&pad=' + 'x'.repeat(20000)); }, 80);"
                     "else fetch('/room/chat/reloads-done');"
                     "</script></body></html>";
    ASSERT_TRUE(m_site.Script(script));
    const auto started = std::chrono::steady_clock::now();
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {"url=" + ChatUrl()}));
    ASSERT_NE(ChatWindow(child.Pid()), 0u);
    ASSERT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/reloads-done").empty(); }, 2 * kBoundMs))
        << m_site.RequestPaths(path).size() << " loads";
    size_t loads = m_site.RequestPaths(path).size();
    EXPECT_GT(loads, 40u);
    child.Kill();
    const long long elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    std::wstring wideKey(key.begin(), key.end());
    EXPECT_FALSE(AnyFileHolds(WebLogFolder(), wideKey)) << "the browser engine's log";
    EXPECT_FALSE(AnyFileHolds(m_folders.Talvern() + "/Logs", wideKey)) << "the program's log";
    size_t pageLines = 0, longLines = 0, bytes = 0;
    for (const std::string& name : ListFolder(WebLogFolder())) {
        std::string text = ReadFile(WebLogFolder() + "/" + name);
        bytes += text.size();
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            longLines += line.size() >= 400;
            if (line.find("engine started") == std::string::npos && line.find("profile ready") == std::string::npos &&
                line.find("engine stopped") == std::string::npos)
                ++pageLines;
        }
    }
    // Each minute of the run brings twenty lines and one count of those left out.
    const size_t bound = (size_t)(elapsedMs / 60000 + 1) * 21;
    std::cout << loads << " loads in " << elapsedMs << " ms: " << pageLines << " lines, " << bytes
              << " bytes in the engine's log\n";
    EXPECT_LE(pageLines, bound);
    EXPECT_EQ(longLines, 0u) << "each line cut short";
    EXPECT_GE(pageLines, 2u) << "the page's first lines are there";
    EXPECT_LT(LogText(m_folders.AppData()).size(), 16384u) << "the program's own log stays small";
}

namespace {

long long ResidentBytes(pid_t pid)
{
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 6) * 1024;
}

// The processor time the process's main (UI) thread has had, in seconds.
double UiThreadSeconds(pid_t pid)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::atoll(field.c_str());
        if (i == 15) system = std::atoll(field.c_str());
    }
    return double(user + system) / (double)sysconf(_SC_CLK_TCK);
}

} // namespace

// The chat page (the site's own) calls the page bridge in a loop, with a text and
// without, for thirty seconds; then for ninety seconds, answering each of its calls
// itself through whatever of the channel it can reach; then for ten seconds, also
// making calls of 4 M characters each time the bridge's port shows, through the
// bridge's function and straight to the port: KavroLive's own memory (not its
// renderer's) stays within 50 MB of where it was (it stays flat; it grew by 76 to 250
// MB in ninety seconds when the page could answer its own calls, and by hundreds of
// MB in seconds when calls of any length went through), and the program goes on.
TEST_F(LiveProgram, ASitePageLoopingOnTheBridgeDoesNotFillTheProgramsMemory)
{
    const struct {
        const char* what;
        int seconds;
        const char* setUp;
        const char* afterEachCall;
        long long leastCalls;   // the page looped
    } pages[] = {
        {"calls alone", 30, "", "", 100000},
        {"calls the page answers itself", 90, "",
         "var t = window.qt && qt.webChannelTransport;"
         "for (; t && t.onmessage; ++answered)"
         "  try { t.onmessage({data: JSON.stringify({type: 10, id: answered, data: null})}); } catch (e) { break; }",
         100000},
        {"calls of 4 M characters", 10,
         "var huge = 'x'.repeat(4 << 20), hugeCall = JSON.stringify([[1, huge], 0]), port = null;"
         "document.addEventListener('kavro-bridge-port', function (e) { port = port || e.relatedTarget; }, true);"
         "document.dispatchEvent(new Event('kavro-bridge-ask-port'));",
         "if (!port || port.hidden) return;"
         "window.external.JavaScriptCallCpp(1, huge);"
         "for (var k = 0; k < 16; ++k) port.dispatchEvent(new CustomEvent('kavro-page-call', {detail: hugeCall}));",
         1000},
    };
    ASSERT_TRUE(StartSite());
    int row = 0;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        const std::string start = "/room/chat/calls-start-" + std::to_string(row), end = "/room/chat/calls-done-" + std::to_string(row);
        ++row;
        Json::Value script;
        script["path"] = "/room/chat/token/" + m_token;
        script["contentType"] = "text/html; charset=utf-8";
        script["body"] = std::string("<html><body><script>"
                                     "var start = Date.now(), calls = 0, answered = 1;") + page.setUp +
                         "function answer() {" + page.afterEachCall + "}"
                         "fetch('" + start + "').then(function () {"
                         "  function burst() {"
                         "    for (var i = 0; i < 1000; ++i, calls += 2) {"
                         "      window.external.JavaScriptCallCpp(1, '12345');"
                         "      answer();"
                         "      window.external.JavaScriptCallCpp();"
                         "      answer();"
                         "    }"
                         "    if (Date.now() - start < " + std::to_string(page.seconds * 1000) + ") setTimeout(burst, 0);"
                         "    else fetch('" + end + "?n=' + calls);"
                         "  }"
                         "  burst();"
                         "});</script></body></html>";
        ASSERT_TRUE(m_site.Script(script));
        CChild child;
        ASSERT_TRUE(child.Start(Program(), {"url=" + ChatUrl()}));
        ASSERT_NE(ChatWindow(child.Pid()), 0u);
        ASSERT_TRUE(WaitFor([&] { return !m_site.RequestPaths(start).empty(); }, kBoundMs));
        const long long before = ResidentBytes(child.Pid());
        const double uiBefore = UiThreadSeconds(child.Pid());
        const auto loopStart = std::chrono::steady_clock::now();
        long long peak = before;
        // Should the bound not hold, the program is ended before it takes the machine.
        const long long ceiling = before + 2048LL * 1024 * 1024;
        Json::Value done;
        ASSERT_TRUE(WaitFor([&] {
            peak = std::max(peak, ResidentBytes(child.Pid()));
            done = m_site.Call("GET", "/requests?path=" + end)["requests"];
            return peak > ceiling || done.size() > 0;
        }, page.seconds * 1000 + 4 * kBoundMs));
        const long long mb = 1024 * 1024, calls = done.size() ? std::atoll(done[0]["query"]["n"].asCString()) : 0;
        const double busy = UiThreadSeconds(child.Pid()) - uiBefore,
                     spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
        std::cout << "KavroLive's memory (" << page.what << "): " << before / mb << " MB before, " << peak / mb
                  << " MB at most while " << calls << " calls were made; its UI thread busy " << busy << " s of "
                  << spent << " s\n";
        EXPECT_LT(peak - before, 50 * mb);
        EXPECT_GT(calls, page.leastCalls) << "the page looped";
        EXPECT_EQ(child.Wait(0), -1) << "KavroLive runs on";
        child.Kill();
    }
}

// A termination request closes the chat window and ends the program with 0, its
// browser engine's helpers with it; started as the companion of a program that has
// already gone, it ends at once.
TEST_F(LiveProgram, ATerminationRequestEndsItWithItsHelpersAndAnOrphanDoesNotStart)
{
    ASSERT_TRUE(StartSite());
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {"url=" + ChatUrl()}));
    ASSERT_NE(ChatWindow(child.Pid()), 0u);
    ASSERT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, 20000));
    std::vector<pid_t> helpers = DescendantsOf(child.Pid());
    ASSERT_FALSE(helpers.empty()) << "the page runs in the browser engine's helpers";
    kill(child.Pid(), SIGTERM);
    EXPECT_EQ(child.Wait(20000), 0) << "ends by itself (143: killed by the signal)";
    EXPECT_NE(LogText(m_folders.AppData()).find(L"KavroLive ends: a termination request"), std::wstring::npos);
    for (pid_t pid : helpers) EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, 15000)) << "helper " << pid;

    size_t loads = m_site.RequestPaths("/room/chat/token/" + m_token).size();
    CChild orphan;
    ASSERT_TRUE(orphan.Start(Program(), {"url=" + ChatUrl()}, {{KAVRO_STARTER_ENV, "1"}}));
    EXPECT_EQ(orphan.Wait(kBoundMs), 0);
    EXPECT_EQ(m_site.RequestPaths("/room/chat/token/" + m_token).size(), loads) << "no page was loaded";
}

// tests/LinkPeer as KavroTVPlus in a second process: its SHOW places the chat
// window, the close button's HIDDEN reaches it, and its QUIT ends KavroLive.
TEST_F(LiveProgram, TheLinkPeerPlaysTheMainProgram)
{
    ASSERT_TRUE(StartSite());
    CLinkPeerClient* started = StartMainPeer();
    ASSERT_NE(started, nullptr);
    CLinkPeerClient& peer = *started;
    ASSERT_TRUE(peer.Command("open"));
    ASSERT_TRUE(peer.WaitFor("open ok"));
    CChild child;
    ASSERT_TRUE(child.Start(Program(), {}, {{KAVRO_LIVE_ARG_ENV, "url=" + ChatUrl()}}));
    ASSERT_NE(ChatWindow(child.Pid()), 0u);
    ASSERT_TRUE(peer.Command("send 0 420 160 1120 814"));
    unsigned long chat = 0;
    ASSERT_TRUE(WaitFor([&] { return (chat = FindWindowOf(child.Pid(), kTitle, 0)) && At(chat, 420, 160); }, kBoundMs));
    ClickClose(chat);
    ASSERT_TRUE(peer.WaitFor("recv 1 ", 1, kBoundMs));
    EXPECT_EQ(peer.Matching("recv "), std::vector<std::string>{"recv 1 0 0 0 0 0 811c9dc5"}) << "one HIDDEN, zeros, no text";
    ASSERT_TRUE(peer.Command("send 2"));
    EXPECT_EQ(child.Wait(kBoundMs), 0);
    ASSERT_TRUE(peer.Command("quit"));
    EXPECT_TRUE(peer.WaitForExit());
}

// The main program's companions, KavroLive and the barrage tool, started as it
// starts them: when it is killed (SIGKILL: it ends nothing itself), neither is left,
// nor KavroLive's browser engine's helpers.
TEST_F(LiveProgram, NoCompanionOutlivesAKilledMainProgram)
{
    ASSERT_TRUE(StartSite());
    // A copy of the barrage tool: a main program ending in another test ends the
    // tools of its own program folder.
    const std::string barrage = m_folders.Root() + "/tools/KavroTVBarrageTool/KavroTVBarrageTool";
    fs::create_directories(fs::path(barrage).parent_path());
    std::error_code error;
    fs::copy_file(DistDir() + "/KavroTVBarrageTool/KavroTVBarrageTool", barrage, error);
    ASSERT_FALSE(error) << error.message();
    CLinkPeerClient* started = StartMainPeer();
    ASSERT_NE(started, nullptr);
    CLinkPeerClient& peer = *started;
    ASSERT_TRUE(peer.Command("open"));
    ASSERT_TRUE(peer.WaitFor("open ok"));
    ASSERT_TRUE(peer.Command(std::string("start " KAVRO_LIVE_ARG_ENV " ") + Program() + " url=" + ChatUrl()));
    // A chat server nobody answers: the tool goes on trying.
    ASSERT_TRUE(peer.Command(std::string("start " BARRAGE_ARG_ENV " ") + barrage + " http://127.0.0.1:1|10001|" + m_token));
    ASSERT_TRUE(peer.WaitFor("started ", 2, kBoundMs));
    std::vector<pid_t> companions;
    for (const std::string& line : peer.Matching("started ")) companions.push_back((pid_t)std::stoi(line.substr(8)));
    ASSERT_GT(companions[0], 0);
    ASSERT_GT(companions[1], 0);
    ASSERT_NE(ChatWindow(companions[0]), 0u);
    // The tool is up once its toolkit runs threads of its own.
    EXPECT_TRUE(WaitFor([&] {
        std::string status = ReadFile("/proc/" + std::to_string(companions[1]) + "/status");
        size_t threads = status.find("Threads:");
        return threads != std::string::npos && std::atoi(status.c_str() + threads + 8) > 1;
    }, kBoundMs));
    // The chat page loads in the browser engine's helpers.
    ASSERT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));
    std::vector<pid_t> all;
    EXPECT_TRUE(WaitFor([&] { return (all = DescendantsOf(peer.Pid())).size() > 2; }, kBoundMs)) << "KavroLive's helpers run too";

    kill(peer.Pid(), SIGKILL);
    ASSERT_TRUE(peer.WaitForExit());
    for (pid_t pid : all) {
        std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, 30000)) << "left running: " << pid << " " << name;
    }
    for (pid_t pid : all)
        if (!ProcessEnded(pid)) kill(pid, SIGKILL);
}

// Objects whose creator was killed count as absent: KavroLive shows its page, acts on
// no record left in them and writes nothing into them.
TEST_F(LiveProgram, AKilledCreatorsObjectsAreNotALink)
{
    ASSERT_TRUE(StartSite());
    CLinkPeerClient* started = StartMainPeer();
    ASSERT_NE(started, nullptr);
    CLinkPeerClient& killed = *started;
    ASSERT_TRUE(killed.Command("open noreader"));
    ASSERT_TRUE(killed.WaitFor("open ok"));
    ASSERT_TRUE(killed.Command("send 0 420 160 1120 814"));
    ASSERT_TRUE(killed.WaitFor("wrote 0"));
    killed.Kill();
    // This test keeps the left objects' pages (without holding them, which only
    // the link's own handles do) to see whether anything is written into them.
    std::vector<std::string> left = ScopedObjects();
    ASSERT_FALSE(left.empty());
    std::vector<std::pair<const char*, std::string>> pages;
    for (const std::string& name : left) {
        int fd = open(("/dev/shm/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        struct stat st {};
        fstat(fd, &st);
        void* view = mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(view, MAP_FAILED) << name;
        const char* bytes = static_cast<const char*>(view);
        pages.emplace_back(bytes, std::string(bytes, st.st_size));
    }

    CChild child;
    ASSERT_TRUE(child.Start(Program(), {"url=" + ChatUrl()}));
    unsigned long chat = ChatWindow(child.Pid());
    ASSERT_NE(chat, 0u);
    EXPECT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));
    EXPECT_FALSE(At(chat, 420, 160)) << "the left SHOW was not acted on";
    // The close button hides the window; with no link it tells nobody.
    ClickClose(chat);
    EXPECT_TRUE(WaitFor([&] { return FindWindowOf(child.Pid(), kTitle, 0) == 0; }, kBoundMs));
    EXPECT_EQ(child.Wait(0), -1);
    child.Kill();
    for (const auto& [view, before] : pages) {
        EXPECT_EQ(std::string(view, before.size()), before) << "nothing written";
        munmap(const_cast<char*>(view), before.size());
    }
    EXPECT_EQ(LogText(m_folders.AppData()).find(L"HIDDEN written"), std::wstring::npos);
}

namespace {

// Whether a database file in folder holds the text as committed. The browser's stores
// are SQLite files with a rollback journal: during a commit the new pages are in the
// file while the journal still holds the old ones, and a kill then rolls them back
// at the next start. The journal, looked at after the file, is empty once committed.
bool StoreCommitted(const std::string& folder, const std::string& text)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string path = entry.path().string();
        if (!entry.is_regular_file(error) || path.ends_with("-journal")) continue;
        if (ReadFile(path).find(text) == std::string::npos) continue;
        std::error_code none;
        uintmax_t journal = fs::file_size(path + "-journal", none);
        return none || journal == 0;
    }
    return false;
}

// The folder's files, their sizes and which hold the text: what a failed wait saw.
std::string DescribeStore(const std::string& folder, const std::string& text)
{
    std::string seen;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::string path = entry.path().string();
        seen += entry.path().filename().string() + " " + std::to_string(fs::file_size(path, error)) +
                (ReadFile(path).find(text) != std::string::npos ? " (holds it); " : "; ");
    }
    return seen;
}

} // namespace

// A KavroLive killed after its page set a cookie keeps its browser profile: the next
// start sends the cookie with its page's request.
TEST_F(LiveProgram, AKilledStartsProfileKeepsItsCookie)
{
    ASSERT_TRUE(StartSite());
    std::string name = "kavromark" + std::to_string(getpid()), mark = name + "=kept";
    Json::Value script;
    script["path"] = "/room/chat/token/" + m_token;
    script["contentType"] = "text/html; charset=utf-8";
    script["body"] = "<html><body><h1>聊天室</h1></body></html>";
    script["headers"]["Set-Cookie"] = mark + "; Max-Age=3600; Path=/";
    ASSERT_TRUE(m_site.Script(script));
    CChild first;
    ASSERT_TRUE(first.Start(Program(), {"url=" + ChatUrl()}));
    ASSERT_NE(ChatWindow(first.Pid()), 0u);
    ASSERT_TRUE(WaitFor([&] { return !m_site.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));
    // The browser writes its cookie store out at most 30 s after a change; the kill
    // comes once the cookie is committed to disk.
    std::string store = m_folders.Talvern() + "/WebData/Cookie";
    ASSERT_TRUE(WaitFor([&] { return StoreCommitted(store, name); }, 2 * kBoundMs)) << DescribeStore(store, name);
    first.Kill();

    CChild second;
    ASSERT_TRUE(second.Start(Program(), {"url=" + ChatUrl()}));
    ASSERT_NE(ChatWindow(second.Pid()), 0u);
    Json::Value requests;
    ASSERT_TRUE(WaitFor([&] {
        requests = m_site.Call("GET", "/requests?path=/room/chat/token/" + m_token)["requests"];
        return requests.size() >= 2;
    }, kBoundMs));
    EXPECT_FALSE(requests[0]["headers"].isMember("cookie"));
    EXPECT_NE(requests[1]["headers"]["cookie"].asString().find(mark), std::string::npos)
        << Json::FastWriter().write(requests[1]["headers"]);
    second.Kill();
}
