// KavroLive's client with real pages: tabs load in place, script pop-ups become
// windows of the same client titled by their page, F5 and F12 act on the first
// browser from wherever they are pressed.
#include "LiveTestSupport.h"

#include <QKeyEvent>

#include <atomic>

using namespace live_test;

namespace {

const char* const kFirst = R"(<html><head><meta charset="utf-8"><title>first</title></head>
<body><a id="tab" href="/tab" target="_blank">tab</a>
<script>window.addEventListener('load', function () { window.external.JavaScriptCallCpp(1, 'ready'); });</script></body></html>)";

// A key pressed and released in a browser, where Chromium takes its keys.
void PressKey(const CefRefPtr<CefBrowser>& browser, Qt::Key key)
{
    QWebEngineView* view = ViewOf(browser);
    ASSERT_TRUE(PumpUntil([&] { return view && view->focusProxy(); }, 10000));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(view->focusProxy(), &press);
    QApplication::sendEvent(view->focusProxy(), &release);
}

} // namespace

TEST(LiveClient, TabsPopupsAndKeys)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(StartTestEngine());
    CPageServer site;
    PointSiteAt(BaseOf(site));
    std::atomic<int> tabLoads{0};
    site.Page("/first", kFirst);
    site.Server().Get("/tab", [&](const httplib::Request&, httplib::Response& res) {
        ++tabLoads;
        res.set_content("<html><head><title>tab</title></head><body>tab</body></html>", "text/html");
    });
    site.Page("/popup", R"(<html><head><meta charset="utf-8"><title>弹出页</title></head><body>popup</body></html>)");
    COwnerWindow owner(false);
    auto client = std::make_shared<CWebHandlerLive>(owner.Handle());
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(), site.Url("/first"), client));
    CefRefPtr<CefBrowser> first = client->GetBrowser();
    ASSERT_TRUE(first);
    ASSERT_TRUE(PumpUntil([&] { return !owner.calls.empty(); }, 30000)) << "the first page loaded";

    // A link to a new tab opens in the same browser.
    first->GetMainFrame()->ExecuteJavaScript(L"document.getElementById('tab').click()", L"", 0);
    EXPECT_TRUE(PumpUntil([&] { return tabLoads == 1; }, 30000));
    EXPECT_EQ(client->BrowserCount(), 1u);

    // A script's pop-up is a window of this client, titled by its page.
    first->GetMainFrame()->ExecuteJavaScript(L"window.open('/popup', 'p', 'width=320,height=200')", L"", 0);
    EXPECT_TRUE(PumpUntil([&] { return client->BrowserCount() == 2; }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return FindWindowW(nullptr, L"弹出页") != nullptr; }, 30000));

    // F5 reloads the first browser; F12 opens the developer tools, which join the
    // client, and F5 there reloads the first browser too.
    PressKey(first, Qt::Key_F5);
    EXPECT_TRUE(PumpUntil([&] { return tabLoads == 2; }, 30000));
    PressKey(first, Qt::Key_F12);
    ASSERT_TRUE(PumpUntil([&] { return client->BrowserCount() == 3; }, 30000));
    CefRefPtr<CefBrowser> tools = g_listBrowser.back();
    PressKey(tools, Qt::Key_F5);
    EXPECT_TRUE(PumpUntil([&] { return tabLoads == 3; }, 30000));

    // The owner's window takes its browser, the pop-up and the tools with it.
    DestroyWindow(owner.Handle());
    EXPECT_TRUE(PumpUntil([&] { return client->BrowserCount() == 0; }, 30000));
}
