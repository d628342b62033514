// Shared by the browser tests: one engine per test program, a page server on
// loopback, a window to hold child browsers and a client that records every call.
#pragma once
#include "CefApp.h"
#include "CefClient.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#define REQUIRE_DISPLAY()                                                                   \
    do {                                                                                    \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)"; \
    } while (0)

// The data folder of this test program (KAVRO_APPDATA), made at the first call.
inline QString TestDataFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + "/browser-test-XXXXXX");
    setenv("KAVRO_APPDATA", dir.path().toUtf8().constData(), 1);
    return dir.path();
}

// The settings KavroLive uses, under the test's data folder.
inline CefSettings TestSettings()
{
    QString web = TestDataFolder() + "/TALVERN/WebData";
    CefSettings settings;
    settings.cache_path = (web + "/WebCache/").toStdWString();
    settings.user_data_path = (web + "/UserData/").toStdWString();
    settings.locale = L"zh-cn";
    settings.log_file = (web + "/WebLog/Weblog_test.log").toStdWString();
    return settings;
}

// Starts the engine once for the test program; the application object comes with it.
inline bool StartTestEngine(CefRefPtr<CefApp> app = nullptr)
{
    static bool started = false;
    if (!started) {
        TestDataFolder();
        static char name[] = "browsertest";
        static char* argv[] = {name, nullptr};
        CefMainArgs args{1, argv};
        started = CefInitialize(args, TestSettings(), app);
    }
    return started;
}

// The engine stops before the program exits, with no window left open.
class CEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CefShutdown(); }
};
inline ::testing::Environment* const g_engineEnvironment = ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

// Pages served on 127.0.0.1 from a thread of its own.
class CPageServer {
public:
    CPageServer()
    {
        // One request per connection: a kept-alive one would hold a server thread.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing until the server runs: wait, so the destructor can end it.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CPageServer()
    {
        m_server.stop();
        m_thread.join();
    }
    void Page(const std::string& path, const std::string& body, const std::string& type = "text/html; charset=utf-8")
    {
        m_server.Get(path, [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); });
    }
    httplib::Server& Server() { return m_server; }
    std::wstring Url(const std::string& path) const
    {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + path).toStdWString();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A top-level window of the window layer to hold child browsers.
class CTestHostWindow : public IWindowProc {
public:
    CTestHostWindow()
    {
        m_hWnd = CreateWindowExW(0, L"BrowserTestHost", L"host", WS_VISIBLE, 50, 50, 640, 480, nullptr, this);
    }
    ~CTestHostWindow()
    {
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    HWND Handle() const { return m_hWnd; }
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }

private:
    HWND m_hWnd = nullptr;
};

struct stPageCall {
    std::wstring name;
    cef_process_id_t source;
    int browserId;
    CefRefPtr<CefListValue> args;
};

// Records every handler call; the answers are set by the test.
class CRecordingClient : public CefClient,
                         public CefLifeSpanHandler,
                         public CefLoadHandler,
                         public CefDisplayHandler,
                         public CefKeyboardHandler,
                         public CefContextMenuHandler,
                         public CefRequestHandler {
public:
    CefContextMenuHandler* GetContextMenuHandler() override { return this; }
    CefDisplayHandler* GetDisplayHandler() override { return this; }
    CefKeyboardHandler* GetKeyboardHandler() override { return this; }
    CefLifeSpanHandler* GetLifeSpanHandler() override { return this; }
    CefLoadHandler* GetLoadHandler() override { return this; }
    CefRequestHandler* GetRequestHandler() override { return this; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        calls.push_back({message->GetName(), source, browser->GetIdentifier(), message->GetArgumentList()});
        events.push_back(L"call");
        return false;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        browsers.push_back(browser);
        events.push_back(L"created");
    }
    bool DoClose(CefRefPtr<CefBrowser>) override
    {
        events.push_back(L"doclose");
        return keepOnDoClose;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override
    {
        closed.push_back(browser->GetIdentifier());
        events.push_back(L"closed");
    }
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const std::wstring& url,
                       cef_window_open_disposition_t disposition) override
    {
        popups.emplace_back(url, disposition);
        events.push_back(L"popup");
        if (disposition == WOD_NEW_POPUP || disposition == WOD_NEW_WINDOW) return false;
        // Tabs open in the opener, as the programs' clients do.
        browser->GetMainFrame()->LoadURL(url);
        return true;
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override
    {
        loaded.emplace_back(browser->GetIdentifier(), frame->GetURL());
        events.push_back(L"loadend");
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring& url) override
    {
        failed.push_back(url);
        events.push_back(L"loaderror");
    }
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const std::wstring& title) override
    {
        titles.emplace_back(browser->GetIdentifier(), title);
    }
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override
    {
        keys.emplace_back(browser->GetIdentifier(), event);
        return event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == consumeKey;
    }
    bool RunContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override
    {
        ++contextMenus;
        return suppressContextMenu;
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring& url, bool) override
    {
        navigations.push_back(url);
        return url.find(L"/blocked") != std::wstring::npos;
    }

    bool HasTitle(int browserId, const std::wstring& title) const
    {
        for (auto& t : titles)
            if (t.first == browserId && t.second == title) return true;
        return false;
    }
    bool HasLoaded(const std::wstring& urlEnd) const
    {
        for (auto& l : loaded)
            if (l.second.size() >= urlEnd.size() && l.second.compare(l.second.size() - urlEnd.size(), urlEnd.size(), urlEnd) == 0)
                return true;
        return false;
    }
    // The page calls whose first argument is this code.
    std::vector<stPageCall> CallsWithCode(int code) const
    {
        std::vector<stPageCall> found;
        for (auto& c : calls)
            if (c.args->GetType(0) == VTYPE_INT && c.args->GetInt(0) == code) found.push_back(c);
        return found;
    }

    std::vector<CefRefPtr<CefBrowser>> browsers;
    std::vector<stPageCall> calls;
    std::vector<std::wstring> events;
    std::vector<int> closed;
    std::vector<std::pair<std::wstring, cef_window_open_disposition_t>> popups;
    std::vector<std::pair<int, std::wstring>> loaded;
    std::vector<std::wstring> failed;
    std::vector<std::pair<int, std::wstring>> titles;
    std::vector<std::pair<int, CefKeyEvent>> keys;
    std::vector<std::wstring> navigations;
    int contextMenus = 0;
    bool suppressContextMenu = true;
    bool keepOnDoClose = false;
    int consumeKey = 0;
};

// A child browser over the whole host window, for the given client.
inline CefRefPtr<CefBrowser> OpenChildBrowser(const CTestHostWindow& host, CefRefPtr<CRecordingClient> client,
                                              const std::wstring& url)
{
    CefWindowInfo info;
    info.SetAsChild(host.Handle(), RECT{0, 0, 640, 480});
    size_t before = client->browsers.size();
    if (!CefBrowserHost::CreateBrowser(info, client, url) || client->browsers.size() != before + 1) return nullptr;
    return client->browsers.back();
}

// The view of a browser, found under its window.
inline QWebEngineView* ViewOf(const CefRefPtr<CefBrowser>& browser)
{
    QWidget* host = WidgetFromHandle(browser->GetHost()->GetWindowHandle());
    return host ? host->findChild<QWebEngineView*>() : nullptr;
}

// Bounds for waiting on the engine: they keep a failing test from hanging, nothing more.
inline constexpr int kPageBoundMs = 20000;
