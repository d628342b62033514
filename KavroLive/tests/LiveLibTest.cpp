// The live-library window in this process, beside a chat window on a link whose
// objects this test makes as KavroTVPlus does: its four pages on their hosts, and
// the records that the pages' picks become.
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "WndLiveLib.h"
#include "WndMain.h"

#include <cstring>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <mutex>

using namespace live_test;
using namespace DuiLib;

namespace {

CLogCapture g_log;

// A page server that keeps the Host header and path of each request.
class CRecordingServer : public CPageServer {
public:
    CRecordingServer(const std::string& pattern, const std::string& body)
    {
        Server().Get(pattern, [this, body](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seen.push_back(req.get_header_value("Host") + req.path + (req.params.count("token") ? "?token=" + req.get_param_value("token") : ""));
            res.set_content(body, "text/html; charset=utf-8");
        });
    }
    size_t Count(const std::string& hostAndPath)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return (size_t)std::count(m_seen.begin(), m_seen.end(), hostAndPath);
    }
    std::string Host() const
    {
        std::string base = BaseOf(*this);
        return base.substr(base.find("//") + 2);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

// The main program's end of the link, made here as KavroTVPlus makes it.
class CLinkObjects {
public:
    CLinkObjects()
    {
        setenv("KAVRO_OBJECT_SCOPE", ("livelib-" + std::to_string(getpid())).c_str(), 1);
        m_bReady = m_link.Create();
    }
    bool Ready() const { return m_bReady; }
    // The record written since the last look, if any (the writer runs on this thread).
    bool Take(stChatMsg& record) { return m_link.Wait(0) == WAIT_OBJECT_0 && m_link.Read(&record); }
    // Pumps until a record comes; the condition may be asked again after it held.
    bool TakeWithin(stChatMsg& record, int boundMs)
    {
        bool taken = false;
        return PumpUntil([&] { return taken || (taken = Take(record)); }, boundMs);
    }

private:
    CChatLinkEnd m_link;
    bool m_bReady = false;
};

const char* const kChatPage = R"(<html><head><meta charset="utf-8"></head><body><h3>主播一的聊天室</h3><p>欢迎来到直播间</p>
<script>window.addEventListener('load', function () { window.external.JavaScriptCallCpp(0, '12345'); });</script></body></html>)";

QImage Grab(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    if (!widget || !PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); })) return QImage();
    for (int i = 0; i < 50; ++i) PumpUntil([] { return false; }, 10);   // let the pages' paints reach the screen
    RECT rc{};
    GetWindowRect(window, &rc);
    return widget->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
}

// Pixels of the title bar's text: white on the bar's green.
int WhiteIn(const QImage& shot, QRect area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += qGray(shot.pixel(x, y)) > 200;
    return ink;
}

std::string ShotPath(const char* name)
{
    const char* folder = std::getenv("KAVRO_TEST_BIN");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}
// Asks the window to close as the window manager's close (WM_DELETE_WINDOW: Alt+F4,
// the frame's close button) does: Qt turns that into the widget's close event.
bool AskToClose(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    return widget && !widget->close();   // the window stays: the close is the toolkit's to answer
}

const char* const kVideoPage = R"(<script>
  window.addEventListener('load', function () {
    window.external.JavaScriptCallCpp(4, '{"type":"vod","url":"replay/2016/best.mp4","time":"","title":"集锦","opt":"1"}');
  });
</script>)";

} // namespace

TEST(LiveLib, PagesOnTheirHostsAndPicksBecomeRecords)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(StartTestEngine());
    std::string dist = std::getenv("KAVRO_DIST") ? std::getenv("KAVRO_DIST") : "";
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(QString::fromStdString(dist + "/KavroLive/skin.zip").toStdWString().c_str()));
    CRecordingServer web(R"(/(room/chat|app/tvschedule/(getpage|liveanchor))/token/.*)", kChatPage);
    CRecordingServer library(R"(/pelago/selectForKavro/token/.*)", "<html>matches</html>");
    CRecordingServer video(R"(/video/tvs-videos)", kVideoPage);
    {
        std::string file = TestDataFolder().toStdString() + "/hosts.ini";
        std::ofstream out(file, std::ios::trunc);
        out << "[Hosts]\nweb=" << BaseOf(web) << "\nlibrary=" << BaseOf(library) << "\nvideo=" << BaseOf(video)
            << "\nguess=" << BaseOf(web) << "\n";
        out.close();
        setenv("KAVRO_SITE_INI", file.c_str(), 1);
        ReloadSiteConfig();
    }
    CLinkObjects link;
    ASSERT_TRUE(link.Ready());

    auto* chat = new CWndMain(L"WndMain.xml", L"skin");
    chat->m_strUrl = web.Url("/room/chat/token/t0k").c_str();
    ASSERT_TRUE(chat->Create(nullptr, L"星澜助手在线互动", WS_THICKFRAME, WS_EX_TOOLWINDOW, 100, 100, 368, 720));
    chat->ShowWindow(true, true);
    // The chat page reports the viewer count through the bridge.
    auto* viewers = chat->GetPaintManager()->FindControl(L"ID_COMM_LIVE_NUM");
    ASSERT_NE(viewers, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return viewers->GetText() == L"12345"; }, 30000));
    QImage chatShot = Grab(chat->GetHWND());
    ASSERT_FALSE(chatShot.isNull());
    chatShot.save(QString::fromStdString(ShotPath("kavrolive_chat.png")));
    EXPECT_GT(WhiteIn(chatShot, QRect(9, 8, 60, 16)), 20) << "在线互动 is drawn in the title bar";
    EXPECT_GT(WhiteIn(chatShot, QRect(120, 8, 80, 16)), 10) << "the viewer count is drawn";

    PostMessageW(chat->GetHWND(), WM_SHOW_LIVE_LIB, 1, 0);

    // Each page on its own host, with the chat address's token.
    EXPECT_TRUE(PumpUntil([&] {
        return web.Count(web.Host() + "/app/tvschedule/getpage/token/t0k") == 1 &&
               web.Count(web.Host() + "/app/tvschedule/liveanchor/token/t0k") == 1 &&
               library.Count(library.Host() + "/pelago/selectForKavro/token/t0k") == 1 &&
               video.Count(video.Host() + "/video/tvs-videos?token=t0k") == 1;
    }, 30000));
    HWND lib = FindWindowW(L"WndBase", nullptr);
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(IsWindowVisible(lib));
    EXPECT_FALSE(IsWindowVisible(chat->GetHWND())) << "the library takes the chat window's place";

    // A pick on the video page reaches KavroTVPlus as ADD_LIB_VOD.
    stChatMsg record{};
    ASSERT_TRUE(link.TakeWithin(record, 30000));
    EXPECT_EQ(record.nCommand, CHAT_CMD_ADD_LIB_VOD);
    EXPECT_STREQ(record.szText, R"({"type":"vod","url":"replay/2016/best.mp4","time":"","title":"集锦","opt":"1"})");

    QImage libShot = Grab(lib);
    ASSERT_FALSE(libShot.isNull());
    libShot.save(QString::fromStdString(ShotPath("kavrolive_library.png")));
    EXPECT_GT(WhiteIn(libShot, QRect(70, 8, 240, 16)), 20) << "the tab names are drawn";

    // The tabs: each shows its own page's browser only (the chat's is the first).
    std::vector<CefRefPtr<CefBrowser>> browsers(g_listBrowser.begin(), g_listBrowser.end());
    ASSERT_EQ(browsers.size(), 5u);
    auto visiblePages = [&] {
        std::string shown;
        for (size_t i = 1; i < browsers.size(); ++i) shown += IsWindowVisible(browsers[i]->GetHost()->GetWindowHandle()) ? '1' : '0';
        return shown;
    };
    EXPECT_EQ(visiblePages(), "1000");
    CPaintManagerUI* libPaint = chat->GetLiveLib()->GetPaintManager();
    static_cast<COptionUI*>(libPaint->FindControl(L"ID_LIVE_OPT_MATCH_TYPE"))->Selected(true);
    EXPECT_EQ(visiblePages(), "0010") << "赛事类型: the library host's page only";
    static_cast<COptionUI*>(libPaint->FindControl(L"ID_LIVE_OPT_LIVE_LIB"))->Selected(true);
    EXPECT_EQ(visiblePages(), "1000");

    // Reload asks every page again, the hidden ones too; the type in upper case.
    libPaint->SendNotify(libPaint->FindControl(L"ID_LIVE_BTN_RELOAD"), L"CLICK");
    EXPECT_TRUE(PumpUntil([&] {
        return web.Count(web.Host() + "/app/tvschedule/getpage/token/t0k") == 2 &&
               web.Count(web.Host() + "/app/tvschedule/liveanchor/token/t0k") == 2 &&
               library.Count(library.Host() + "/pelago/selectForKavro/token/t0k") == 2 &&
               video.Count(video.Host() + "/video/tvs-videos?token=t0k") == 2;
    }, 30000));
    link.TakeWithin(record, 30000);   // the video page picks again

    // Page calls as the library's clients hand them over (a heap text the window frees).
    auto call = [&](int code, const std::wstring& text) {
        auto* buffer = new wchar_t[kLibTextChars]();
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), kLibTextChars - 1), buffer);
        SendMessageW(lib, WM_PAGE_CALL, (WPARAM)code, (LPARAM)buffer);
        std::memset(&record, 0x5A, sizeof(record));
        return link.Take(record);
    };
    struct {
        int code;
        std::wstring text;
        int command;            // -1: nothing written
        std::string utf8;
        const char* why;
    } cases[] = {
        {1, L"0123456789", CHAT_CMD_ADD_LIB_LIVE, "0123456789", "a live stream"},
        {3, L"{\"userName\":\"主播一\"}", CHAT_CMD_ADD_LIB_HOST, "{\"userName\":\"主播一\"}", "a host, exact UTF-8"},
        {4, L"", CHAT_CMD_ADD_LIB_VOD, "", "an empty text still carries its NUL"},
        {2, L"x", -1, "", "other codes write nothing"},
        {1, std::wstring(10239, L'a'), CHAT_CMD_ADD_LIB_LIVE, std::string(10239, 'a'), "the longest text that fits"},
        {1, std::wstring(3413, L'中') + L"a", -1, "", "10240 bytes of UTF-8 leave no room for the NUL"},
        {1, std::wstring(4000, L'中'), -1, "", "4000 Chinese characters are 12000 bytes"},
        {1, std::wstring(1, (wchar_t)0xD800) + L"a", CHAT_CMD_ADD_LIB_LIVE, "", "a lone surrogate cannot be converted: empty"},
    };
    for (const auto& c : cases) {
        bool written = call(c.code, c.text);
        ASSERT_EQ(written, c.command >= 0) << c.why;
        if (!written) continue;
        EXPECT_EQ(record.bValid, 1) << c.why;
        EXPECT_EQ(record.nCommand, c.command) << c.why;
        EXPECT_EQ(record.nX | record.nY | record.nWidth | record.nHeight, 0) << c.why;
        const char* bytes = reinterpret_cast<const char*>(&record);
        EXPECT_EQ(std::string(bytes + 24, c.utf8.size()), c.utf8) << c.why;
        EXPECT_EQ(bytes[24 + c.utf8.size()], '\0') << c.why;
    }
    EXPECT_TRUE(CLogCapture::Contains(L"Kavro Live add lib text too large"));
    EXPECT_TRUE(CLogCapture::Contains(L"libText: x"));

    // The switch button gives placement back to the chat window.
    static_cast<CButtonUI*>(libPaint->FindControl(L"ID_LIVE_BTN_SWITCH_COMM"))->Activate();
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(chat->GetHWND()) && !IsWindowVisible(lib); }));
    stChatMsg show{};
    show.bValid = 1;
    show.nX = 700;
    show.nY = 60;
    SendMessageW(chat->GetHWND(), WM_CHAT_COMMAND, CHAT_CMD_SHOW, (LPARAM) new stChatMsg(show));
    RECT placed{};
    GetWindowRect(chat->GetHWND(), &placed);
    EXPECT_EQ(placed.left, 700);
    EXPECT_EQ(placed.top, 60);
    EXPECT_FALSE(IsWindowVisible(lib));

    // Closed by the window manager, the library hides, KavroTVPlus hears HIDDEN, and
    // the next SHOW_LIB brings it back in the chat window's place.
    PostMessageW(chat->GetHWND(), WM_SHOW_LIVE_LIB, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(lib) && !IsWindowVisible(chat->GetHWND()); }));
    while (link.Take(record)) {
    }
    ASSERT_TRUE(AskToClose(lib));
    ASSERT_TRUE(link.TakeWithin(record, 30000));
    EXPECT_EQ(record.nCommand, CHAT_CMD_HIDDEN);
    EXPECT_TRUE(IsWindow(lib));
    EXPECT_FALSE(IsWindowVisible(lib));
    EXPECT_EQ(chat->GetLiveLib()->GetHWND(), lib);
    PostMessageW(chat->GetHWND(), WM_SHOW_LIVE_LIB, 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(lib) && !IsWindowVisible(chat->GetHWND()); }))
        << "the library is back";
    RECT back{};
    GetWindowRect(lib, &back);
    EXPECT_EQ(back.left, 700);
    EXPECT_EQ(back.top, 60);

    DestroyWindow(chat->GetHWND());
    EXPECT_TRUE(PumpUntil([] { return g_listBrowser.empty(); }, 30000)) << "the chat's and the library's browsers close";
    delete chat;
}
