// Browsers and their client's handlers: creation, loads, titles, pop-ups, keys,
// the context menu, developer tools and the close sequence.
#include "BrowserTestSupport.h"
#include "tests/HostilePages.h"
#include "tests/ProcessTreeMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <atomic>

#include <unistd.h>

namespace {

class BrowserClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(StartTestEngine());
        m_host = std::make_unique<CTestHostWindow>();
        ASSERT_TRUE(IsWindow(m_host->Handle()));
    }
    void TearDown() override { m_host.reset(); }

    CefRefPtr<CefBrowser> Open(const std::string& path)
    {
        return OpenChildBrowser(*m_host, m_client, m_server.Url(path));
    }
    bool WaitLoaded(const std::string& path)
    {
        std::wstring end = QString::fromStdString(path).toStdWString();
        return PumpUntil([&] { return m_client->HasLoaded(end); }, kPageBoundMs);
    }
    // Sends a key press and release to the widget Chromium takes keys from.
    static void PressKey(const CefRefPtr<CefBrowser>& browser, Qt::Key key, const QString& text)
    {
        QWidget* target = ViewOf(browser)->focusProxy();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    CPageServer m_server;
    std::unique_ptr<CTestHostWindow> m_host;
    CefRefPtr<CRecordingClient> m_client = std::make_shared<CRecordingClient>();
};

TEST_F(BrowserClient, CreationTitleAndLoadEndAreReported)
{
    m_server.Page("/titled", "<html><head><title>页面标题</title></head><body>x</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/titled");
    ASSERT_TRUE(browser);
    // The client knows the browser before CreateBrowser returns, and before any load.
    ASSERT_FALSE(m_client->events.empty());
    EXPECT_EQ(m_client->events.front(), L"created");
    EXPECT_FALSE(browser->IsPopup());
    EXPECT_TRUE(browser->IsSame(browser->GetHost()->GetBrowser()));
    HWND window = browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), m_host->Handle());
    ASSERT_TRUE(WaitLoaded("/titled"));
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"页面标题"); }, kPageBoundMs));
    EXPECT_EQ(browser->GetMainFrame()->GetURL(), m_server.Url("/titled"));
    EXPECT_TRUE(browser->GetMainFrame()->IsMain());
    EXPECT_TRUE(m_client->failed.empty());
}

TEST_F(BrowserClient, UnreachablePageIsALoadError)
{
    // Port 1 on loopback: nothing listens there.
    CefRefPtr<CefBrowser> browser = OpenChildBrowser(*m_host, m_client, L"http://127.0.0.1:1/none");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->failed.empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->failed[0], L"http://127.0.0.1:1/none");
}

TEST_F(BrowserClient, ReplyPageBodyTextIsReadable)
{
    const std::string reply = R"({"code":0,"msg":"登录成功","data":{"token":"t0k"}})";
    m_server.Page("/user/cpplogin/qq", R"(<html><body><script>location.href = "/index/CppIndex";</script></body></html>)");
    m_server.Page("/index/CppIndex", "<html><body>" + reply + "</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/user/cpplogin/qq");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitLoaded("/index/CppIndex"));
    bool done = false, found = false;
    std::wstring text;
    browser->GetMainFrame()->GetBodyText([&](bool hasBody, const std::wstring& body) {
        done = true;
        found = hasBody;
        text = body;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }, kPageBoundMs));
    EXPECT_TRUE(found);
    EXPECT_EQ(text, QString::fromStdString(reply).toStdWString());
}

TEST_F(BrowserClient, DocumentWithoutBodyGivesNoText)
{
    m_server.Page("/index/CppIndex", R"(<svg xmlns="http://www.w3.org/2000/svg"><text y="20">no body</text></svg>)",
                  "image/svg+xml");
    CefRefPtr<CefBrowser> browser = Open("/index/CppIndex");
    ASSERT_TRUE(WaitLoaded("/index/CppIndex"));
    bool done = false, found = true;
    browser->GetMainFrame()->GetBodyText([&](bool hasBody, const std::wstring&) {
        done = true;
        found = hasBody;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }, kPageBoundMs));
    EXPECT_FALSE(found);
}

TEST_F(BrowserClient, RequestHandlerCanCancelANavigation)
{
    m_server.Page("/start", "<html><body>start</body></html>");
    std::atomic<int> blockedRequests{0};
    m_server.Server().Get("/blocked", [&](const httplib::Request&, httplib::Response& res) {
        ++blockedRequests;
        res.set_content("<html><body>blocked</body></html>", "text/html");
    });
    m_server.Page("/allowed", "<html><body>allowed</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/start");
    ASSERT_TRUE(WaitLoaded("/start"));
    auto asked = [&](const char* path) {
        std::wstring url = m_server.Url(path);
        return std::find(m_client->navigations.begin(), m_client->navigations.end(), url) != m_client->navigations.end();
    };
    browser->GetMainFrame()->LoadURL(m_server.Url("/blocked"));
    ASSERT_TRUE(PumpUntil([&] { return asked("/blocked"); }, kPageBoundMs));
    browser->GetMainFrame()->LoadURL(m_server.Url("/allowed"));
    ASSERT_TRUE(WaitLoaded("/allowed"));
    EXPECT_FALSE(m_client->HasLoaded(L"/blocked"));
    EXPECT_EQ(blockedRequests, 0);   // cancelled before any request was made
    EXPECT_TRUE(asked("/allowed"));
}

TEST_F(BrowserClient, ScriptPopupOpensABrowserOfTheSameClient)
{
    m_server.Page("/opener", "<html><body>opener</body></html>");
    m_server.Page("/popup", "<html><head><title>pop</title></head><body>popup</body></html>");
    CefRefPtr<CefBrowser> opener = Open("/opener");
    ASSERT_TRUE(WaitLoaded("/opener"));
    opener->GetMainFrame()->ExecuteJavaScript(L"window.open('/popup', 'pop', 'width=300,height=200');", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_client->browsers.size() == 2; }, kPageBoundMs));
    ASSERT_EQ(m_client->popups.size(), 1u);
    EXPECT_EQ(m_client->popups[0].first, m_server.Url("/popup"));
    EXPECT_EQ(m_client->popups[0].second, WOD_NEW_POPUP);
    CefRefPtr<CefBrowser> popup = m_client->browsers[1];
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_FALSE(popup->IsSame(opener));
    // A top-level window owned by the opener's window.
    HWND window = popup->GetHost()->GetWindowHandle();
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetWindow(window, GW_OWNER), m_host->Handle());
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(popup->GetIdentifier(), L"pop"); }, kPageBoundMs));
    // The page may close the window it opened.
    popup->GetMainFrame()->ExecuteJavaScript(L"window.close();", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->closed.empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->closed[0], popup->GetIdentifier());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindow(opener->GetHost()->GetWindowHandle()));
}

TEST_F(BrowserClient, NewTabLinkIsOfferedAndOpensInTheOpener)
{
    m_server.Page("/links", R"(<html><body><a id="a" href="/target" target="_blank">go</a></body></html>)");
    m_server.Page("/target", "<html><body>target</body></html>");
    CefRefPtr<CefBrowser> opener = Open("/links");
    ASSERT_TRUE(WaitLoaded("/links"));
    opener->GetMainFrame()->ExecuteJavaScript(L"document.getElementById('a').click();", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasLoaded(L"/target"); }, kPageBoundMs));
    ASSERT_EQ(m_client->popups.size(), 1u);
    EXPECT_EQ(m_client->popups[0].first, m_server.Url("/target"));
    EXPECT_EQ(m_client->popups[0].second, WOD_NEW_FOREGROUND_TAB);
    EXPECT_EQ(m_client->browsers.size(), 1u);
    EXPECT_EQ(opener->GetMainFrame()->GetURL(), m_server.Url("/target"));
}

TEST_F(BrowserClient, KeysReachTheClientBeforeThePage)
{
    m_server.Page("/keys", R"(<html><body><script>
        document.addEventListener("keydown", function (e) { external.JavaScriptCallCpp(20, e.key); });
        external.JavaScriptCallCpp(1, "ready");
    </script></body></html>)");
    CefRefPtr<CefBrowser> browser = Open("/keys");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(1).empty(); }, kPageBoundMs));
    SetForegroundWindow(m_host->Handle());
    browser->GetHost()->SetFocus(true);
    m_client->consumeKey = 'B';
    PressKey(browser, Qt::Key_A, "a");
    PressKey(browser, Qt::Key_B, "b");   // kept from the page
    PressKey(browser, Qt::Key_C, "c");
    PressKey(browser, Qt::Key_F5, "");
    ASSERT_TRUE(PumpUntil([&] { return m_client->CallsWithCode(20).size() >= 3; }, kPageBoundMs));
    std::vector<std::wstring> seen;
    for (auto& call : m_client->CallsWithCode(20)) seen.push_back(call.args->GetString(1));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"c", L"F5"}));
    std::vector<int> downs;
    for (auto& k : m_client->keys)
        if (k.second.type == KEYEVENT_RAWKEYDOWN && k.first == browser->GetIdentifier()) downs.push_back(k.second.windows_key_code);
    EXPECT_EQ(downs, (std::vector<int>{'A', 'B', 'C', (VK_F1 + 4)}));
}

TEST_F(BrowserClient, ContextMenuFollowsTheClientsAnswer)
{
    m_server.Page("/menu", "<html><body style='height:400px'>menu</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/menu");
    ASSERT_TRUE(WaitLoaded("/menu"));
    QWidget* target = ViewOf(browser)->focusProxy();
    ASSERT_NE(target, nullptr);
    auto rightClick = [&] {
        QPoint at(60, 60);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    };
    // Declined: the browser shows its own menu, which proves the click reaches it.
    m_client->suppressContextMenu = false;
    rightClick();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() != nullptr; }, kPageBoundMs));
    EXPECT_EQ(m_client->contextMenus, 1);
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == nullptr; }, kPageBoundMs));
    // Handled by the client: no menu at all.
    m_client->suppressContextMenu = true;
    rightClick();
    ASSERT_TRUE(PumpUntil([&] { return m_client->contextMenus == 2; }, kPageBoundMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(BrowserClient, DevToolsAreABrowserOfTheGivenClient)
{
    m_server.Page("/inspected", "<html><body>inspected</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/inspected");
    ASSERT_TRUE(WaitLoaded("/inspected"));
    CefWindowInfo info;
    info.SetAsPopup(browser->GetHost()->GetWindowHandle(), L"DevTools");
    browser->GetHost()->ShowDevTools(info, m_client);
    ASSERT_EQ(m_client->browsers.size(), 2u);
    CefRefPtr<CefBrowser> tools = m_client->browsers[1];
    EXPECT_TRUE(tools->IsPopup());
    browser->GetHost()->ShowDevTools(info, m_client);   // raises the open one
    EXPECT_EQ(m_client->browsers.size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return tools->GetMainFrame()->GetURL().rfind(L"devtools://", 0) == 0; }, kPageBoundMs));
    // Keys pressed in the tools come to the client with the tools' browser.
    PressKey(tools, Qt::Key_F5, "");
    ASSERT_FALSE(m_client->keys.empty());
    EXPECT_EQ(m_client->keys[0].first, tools->GetIdentifier());
    EXPECT_EQ(m_client->keys[0].second.windows_key_code, (VK_F1 + 4));
    // The tools close with the browser they inspect.
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(PumpUntil([&] { return m_client->closed.size() == 2; }, kPageBoundMs));
    EXPECT_EQ(m_client->closed[0], tools->GetIdentifier());
    EXPECT_EQ(m_client->closed[1], browser->GetIdentifier());
}

TEST_F(BrowserClient, DoCloseDecidesWhoClosesTheWindow)
{
    m_server.Page("/closing", "<html><body>closing</body></html>");
    CefRefPtr<CefBrowser> browser = Open("/closing");
    ASSERT_TRUE(browser);
    HWND window = browser->GetHost()->GetWindowHandle();
    m_client->keepOnDoClose = true;   // the client closes its owner itself
    browser->GetHost()->CloseBrowser(false);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(m_client->closed.empty());
    m_client->keepOnDoClose = false;
    browser->GetHost()->CloseBrowser(false);
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(m_client->closed.size(), 1u);
    EXPECT_EQ(m_client->closed[0], browser->GetIdentifier());
    EXPECT_EQ(browser->GetHost()->GetWindowHandle(), nullptr);
    // A closed browser ignores further calls.
    browser->Reload();
    browser->GetMainFrame()->LoadURL(m_server.Url("/closing"));
    EXPECT_EQ(browser->GetMainFrame()->GetURL(), L"");
    EXPECT_EQ(m_client->events.back(), L"closed");
}

TEST_F(BrowserClient, ClosingTheParentWindowClosesItsBrowsers)
{
    m_server.Page("/child", "<html><body>child</body></html>");
    ASSERT_TRUE(Open("/child"));
    ASSERT_TRUE(Open("/child"));
    DestroyWindow(m_host->Handle());
    ASSERT_EQ(m_client->closed.size(), 2u);
    // No DoClose: the window went first.
    EXPECT_EQ(std::count(m_client->events.begin(), m_client->events.end(), L"doclose"), 0);
}

TEST_F(BrowserClient, ChildOfNoWindowIsRefused)
{
    CefWindowInfo info;
    info.SetAsChild(nullptr, RECT{0, 0, 10, 10});
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, m_client, m_server.Url("/x")));
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, nullptr, m_server.Url("/x")));
    EXPECT_TRUE(m_client->browsers.empty());
}

} // namespace

namespace {

// How often the engine's log holds the text.
int EngineLogCount(const QByteArray& text)
{
    QFile file(QString::fromStdWString(TestSettings().log_file));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().count(text);
}

// Counts the modal boxes that open, and closes one open for a second, so that a test
// ends even where a page's box opens.
class CModalBoxes {
public:
    CModalBoxes()
    {
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            if (!m_open.isValid()) ++m_seen, m_open.start();
            if (m_open.elapsed() >= 1000) box->close(), m_open.invalidate();
        });
        m_closer.start(100);
    }
    int Seen() const { return m_seen; }

private:
    QTimer m_closer;
    QElapsedTimer m_open;
    int m_seen = 0;
};

} // namespace

// A page's alert, confirm and prompt, asked again and again, are answered by the
// layer (the confirm refused, the prompt empty: the page's title says so) and open
// no box: a box of Qt's would be modal over the whole program. A few log lines
// tell of them.
TEST_F(BrowserClient, PageDialogsAreAnsweredWithoutAWindow)
{
    m_server.Page("/dialogs",
                  "<html><body><script>"
                  "const yes = confirm('confirm?'); const text = prompt('prompt?', 'default');"
                  "document.title = 'answers ' + yes + ' [' + text + ']';"
                  "for (let i = 0; i < 200; ++i) { alert('alert ' + i); confirm('again'); prompt('again'); }"
                  "document.title = 'asked';</script></body></html>");
    CModalBoxes boxes;
    const QByteArray answered = "answered without a window";
    int before = EngineLogCount(answered);
    CefRefPtr<CefBrowser> browser = Open("/dialogs");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"asked") || boxes.Seen() > 2; }, kPageBoundMs));
    EXPECT_TRUE(m_client->HasTitle(browser->GetIdentifier(), L"answers false []"));
    EXPECT_EQ(boxes.Seen(), 0);
    int lines = EngineLogCount(answered) - before;
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 6) << "602 dialogs, a few lines";
}

// A page the user has typed in asks "leave this page?" (by listener, by property and
// by its body's attribute) and then tries to leave again and again: no box opens,
// and the page leaves.
TEST_F(BrowserClient, APageAskingToStayOpensNoBoxAndLeaves)
{
    m_server.Page("/left", "<html><head><title>left</title></head><body>left</body></html>");
    m_server.Page("/stay", R"(<html><body onbeforeunload="return 'stay?'"><script>
        addEventListener("beforeunload", function (e) { e.preventDefault(); e.returnValue = "stay?"; return "stay?"; });
        onbeforeunload = function () { return "stay?"; };
        document.addEventListener("keydown", function () {
            external.JavaScriptCallCpp(2, "typed");
            setInterval(function () { location.href = "/left"; }, 200);
        });
        external.JavaScriptCallCpp(1, "ready");
    </script></body></html>)");
    CModalBoxes boxes;
    CefRefPtr<CefBrowser> browser = Open("/stay");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(1).empty(); }, kPageBoundMs));
    SetForegroundWindow(m_host->Handle());
    browser->GetHost()->SetFocus(true);
    PressKey(browser, Qt::Key_A, "a");   // the user's gesture that lets a page ask
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(2).empty(); }, kPageBoundMs));
    EXPECT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"left") || boxes.Seen() > 1; }, kPageBoundMs));
    EXPECT_TRUE(m_client->HasTitle(browser->GetIdentifier(), L"left"));
    EXPECT_EQ(boxes.Seen(), 0);
}

// A page logging without end (long messages, from a script whose address carries a
// key) puts a few short lines a minute in the log, naming the page's origin only.
TEST_F(BrowserClient, APagesConsoleIsLoggedAFewShortLinesAMinute)
{
    const std::string key = "consolekey" + std::to_string(getpid());
    m_server.Page("/console/" + key + ".js",
                  "for (let i = 0; i < 5000; ++i) console.log('message ' + i + ' ' + 'x'.repeat(5000));"
                  "document.title = 'logged';",
                  "application/javascript");
    m_server.Page("/console", "<html><body><script src='/console/" + key + ".js?key=" + key + "'></script></body></html>");
    const QByteArray first = "[CONSOLE] message 0 xxx";
    ASSERT_EQ(EngineLogCount(first), 0);
    CefRefPtr<CefBrowser> browser = Open("/console");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"logged"); }, kPageBoundMs));
    // Messages reach the page object from Chromium's side after the page ran on.
    PumpUntil([&] { return EngineLogCount(first) == 1; }, kPageBoundMs);
    QFile file(QString::fromStdWString(TestSettings().log_file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int lines = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.contains("[CONSOLE] message ")) continue;
        ++lines;
        EXPECT_LT(line.size(), 400) << "cut short";
        EXPECT_FALSE(line.contains(key.c_str())) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromStdWString(m_server.Url("")).toUtf8())) << "the origin";
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 20) << "5,000 messages, a few lines";
}

// Addresses inside a page's console and dialog texts (Chromium's own messages name a
// refused script whole) reach the log as their origins only: no query value, path,
// fragment or user part, wherever the secret sits.
TEST_F(BrowserClient, SecretsInAPagesAddressesReachNoLogFile)
{
    const std::string secret = "s3cr" + std::to_string(getpid());
    const struct {
        std::string address;
        const char* why;
    } secrets[] = {
        {"/pics/a.png?sig=" + secret + "1", "a signature in the query of a refused script"},
        {"/k3y" + secret + "2/b.png", "a key in the path of a refused script"},
        {"/log?auth=" + secret + "3&sid=" + secret + "4", "logged by the page, query values"},
        {"/log#pass=" + secret + "5", "a fragment"},
    };
    std::string scripts;
    for (int i = 0; i < 2; ++i) {
        // Served as pictures that may not be taken for scripts: Chromium refuses them and says where from.
        std::string path = secrets[i].address.substr(0, secrets[i].address.find('?'));
        m_server.Server().Get(path, [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content("\x89PNG", "image/png");
        });
        scripts += "<script src='" + secrets[i].address + "'></script>";
    }
    const std::string base = QString::fromStdWString(m_server.Url("")).toStdString();
    const std::string userBase = "http://user:" + secret + "6@" + base.substr(7);
    m_server.Page("/secrets", "<html><body>" + scripts + "<script>"
                  "console.log('fetching " + base + secrets[2].address + " and " + userBase + "/x');"
                  "console.error('failed: " + base + secrets[3].address + "');"
                  "alert('see " + base + "/?pass=" + secret + "7 now');"
                  "console.log('kept %1 and %2 as written');"
                  "document.title = 'logged';</script></body></html>");
    CefRefPtr<CefBrowser> browser = Open("/secrets");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"logged"); }, kPageBoundMs));
    const QByteArray origin = QByteArray::fromStdString(base);
    ASSERT_TRUE(PumpUntil([&] {
        return EngineLogCount("Refused to execute script from '" + origin + "'") >= 2 &&
               EngineLogCount("[CONSOLE] fetching " + origin + " and http://" + origin.mid(7) + " (") == 1 &&
               EngineLogCount("[CONSOLE] failed: " + origin + " (") == 1 && EngineLogCount("see " + origin + " now") == 1 &&
               EngineLogCount("[CONSOLE] kept %1 and %2 as written (" + origin + " line ") == 1;
    }, kPageBoundMs)) << "every line is logged, its addresses cut to the origin";
    QDir logs(QFileInfo(QString::fromStdWString(TestSettings().log_file)).absolutePath());
    int files = 0;
    for (const QFileInfo& entry : logs.entryInfoList(QDir::Files)) {
        QFile file(entry.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(secret))) << entry.fileName().toStdString();
    }
    EXPECT_GE(files, 1);
}

// A page opening pop-ups in a loop, each with a key in its address: the lines of the
// page and its pop-ups (opened, created, loaded) share the page's one bound and hold
// no key.
TEST_F(BrowserClient, APageOpeningPopUpsInALoopSharesItsBoundWithThem)
{
    const std::string key = "p0pkey" + std::to_string(getpid());
    m_server.Page("/pop", "<html><body>pop-up</body></html>");
    m_server.Page("/opener", "<html><body><script>"
                  "for (let i = 0; i < 40; ++i) window.open('/pop?access_token=" + key + "&i=' + i, '_blank', 'width=200');"
                  "document.title = 'opened';</script></body></html>");
    CefRefPtr<CefBrowser> browser = Open("/opener");
    ASSERT_TRUE(browser);
    // window.open waits for each pop-up's page to be made: half a second each on a
    // loaded machine.
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"opened"); }, 4 * kPageBoundMs));
    const QByteArray popUps = "pop-up of browser " + QByteArray::number(browser->GetIdentifier()) + ":";
    ASSERT_TRUE(PumpUntil([&] { return m_client->popups.size() >= 40 && EngineLogCount(popUps) >= 1; }, kPageBoundMs));
    // The pop-ups load; their lines come later than the opener's.
    auto popUpsLoaded = [&] {
        return std::count_if(m_client->loaded.begin(), m_client->loaded.end(),
                             [](const auto& load) { return load.second.find(L"/pop?") != std::wstring::npos; });
    };
    EXPECT_TRUE(PumpUntil([&] { return popUpsLoaded() >= 40; }, 4 * kPageBoundMs)) << popUpsLoaded() << " loaded";
    int lines = 0;
    QFile file(QString::fromStdWString(TestSettings().log_file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    EXPECT_FALSE(all.contains(QByteArray::fromStdString(key)));
    for (int id = browser->GetIdentifier(); id <= browser->GetIdentifier() + 40; ++id)
        for (const char* what : {" created", " loaded", " failed to load"})
            lines += all.count("browser " + QByteArray::number(id) + what);
    lines += all.count(popUps);
    std::cout << lines << " lines of 40 pop-ups and their opener\n";
    EXPECT_LE(lines, 21) << "one bound of twenty lines a minute";
    EXPECT_GE(lines, 2);
    for (const CefRefPtr<CefBrowser>& opened : std::vector<CefRefPtr<CefBrowser>>(m_client->browsers))
        if (opened->GetIdentifier() != browser->GetIdentifier()) opened->GetHost()->CloseBrowser(true);
}

// A page that fills its renderer with buffers (outside the script heap) is stopped at
// the bound the environment sets, and the engine's log says so, also when the page
// has filled its own bound of lines first.
TEST_F(BrowserClient, APageFillingItsMemoryIsStoppedAtTheBound)
{
    m_server.Page("/filling", "<script>for (let i = 0; i < 40; ++i) console.log('line ' + i + ' of many');</script>" +
                                  hostile_pages::FillingPage("#ffffff", hostile_pages::kFillBuffers));
    setenv("KAVRO_PAGE_MEMORY_MB", "200", 1);
    CefRefPtr<CefBrowser> browser = Open("/filling");
    unsetenv("KAVRO_PAGE_MEMORY_MB");
    ASSERT_TRUE(browser);
    const QByteArray stopped = QString::fromStdWString(L"web page " + m_server.Url("") + L" stopped: its renderer held").toUtf8();   // the origin only
    // Should the bound not hold, the page is closed before it takes the machine.
    const long long ceiling = process_tree::TreeBytes(getpid()) + 1024LL * 1024 * 1024;
    bool overCeiling = false;
    PumpUntil([&] { return EngineLogCount(stopped) == 1 || (overCeiling = process_tree::TreeBytes(getpid()) > ceiling); }, 60000);
    if (overCeiling) browser->GetHost()->CloseBrowser(true);
    ASSERT_FALSE(overCeiling) << "the page grew 1 GB past the start";
    ASSERT_EQ(EngineLogCount(stopped), 1);
    EXPECT_EQ(EngineLogCount("line 0 of many"), 1);
    EXPECT_EQ(EngineLogCount("line 39 of many"), 0) << "the page's lines filled its bound";
    EXPECT_TRUE(PumpUntil([&] {
        return EngineLogCount(QString::fromStdWString(L"browser " + std::to_wstring(browser->GetIdentifier()) + L" page process ended").toUtf8()) == 1;
    }, kPageBoundMs)) << "the renderer ended";
}
