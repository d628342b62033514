// The page bridge: external.JavaScriptCallCpp in a page's main frame reaches the
// browser's client with its arguments typed; sub-frames have no bridge.
#include "BrowserTestSupport.h"
#include "private/PageBridge.h"

#include <QFile>

#include <climits>

namespace {

class PageBridge : public ::testing::Test {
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

    CPageServer m_server;
    std::unique_ptr<CTestHostWindow> m_host;
    CefRefPtr<CRecordingClient> m_client = std::make_shared<CRecordingClient>();
};

TEST_F(PageBridge, CallsArriveWithTheirTypes)
{
    m_server.Page("/calls", R"(<html><body><script>
        external.JavaScriptCallCpp(1, "abc");
        external.JavaScriptCallCpp(2, 3);
    </script></body></html>)");
    CefRefPtr<CefBrowser> browser = Open("/calls");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return m_client->calls.size() >= 2; }, kPageBoundMs));
    const stPageCall& first = m_client->calls[0];
    EXPECT_EQ(first.name, L"JavaScriptCallCpp");
    EXPECT_EQ(first.source, PID_RENDERER);
    EXPECT_EQ(first.browserId, browser->GetIdentifier());
    ASSERT_EQ(first.args->GetSize(), 2u);
    EXPECT_EQ(first.args->GetType(0), VTYPE_INT);
    EXPECT_EQ(first.args->GetInt(0), 1);
    EXPECT_EQ(first.args->GetType(1), VTYPE_STRING);
    EXPECT_EQ(first.args->GetString(1), L"abc");
    const stPageCall& second = m_client->calls[1];
    ASSERT_EQ(second.args->GetSize(), 2u);
    EXPECT_EQ(second.args->GetType(0), VTYPE_INT);
    EXPECT_EQ(second.args->GetInt(0), 2);
    EXPECT_EQ(second.args->GetType(1), VTYPE_INT);
    EXPECT_EQ(second.args->GetInt(1), 3);
}

TEST_F(PageBridge, SubFrameHasNoBridge)
{
    m_server.Page("/frame", R"(<html><body><script>
        try { window.external.JavaScriptCallCpp(66, "from the frame"); } catch (e) {}
    </script></body></html>)");
    m_server.Page("/outer", R"(<html><body><iframe id="f" src="/frame"></iframe><script>
        document.getElementById("f").onload = function () {
            var inner = document.getElementById("f").contentWindow;
            external.JavaScriptCallCpp(5, typeof inner.external.JavaScriptCallCpp);
            external.JavaScriptCallCpp(6, typeof inner.qt);
        };
    </script></body></html>)");
    ASSERT_TRUE(Open("/outer"));
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(5).empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->CallsWithCode(5)[0].args->GetString(1), L"undefined");
    EXPECT_TRUE(m_client->CallsWithCode(66).empty());
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(6).empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->CallsWithCode(6)[0].args->GetString(1), L"undefined");
}

struct stEntry {
    cef_value_type_t type;
    int number;
    std::wstring text;
};
stEntry I(int n) { return {VTYPE_INT, n, L""}; }
stEntry S(const std::wstring& t) { return {VTYPE_STRING, 0, t}; }
const stEntry N{VTYPE_NULL, 0, L""};

struct stCallRow {
    const char* what;
    const char* args;   // the script's argument list
    std::vector<stEntry> expected;
};

TEST_F(PageBridge, EachArgumentKeepsItsPlaceAndType)
{
    const std::vector<stCallRow> rows = {
        {"code and text", R"(1, "x")", {I(1), S(L"x")}},
        {"a fraction and a boolean carry nothing usable", "1.5, true", {N, N}},
        {"2147483648 is too large for 32 bits", "2147483648", {N}},
        {"the smallest 32-bit integer fits", "-2147483648", {I(INT_MIN)}},
        {"later values keep their order", R"(3, "a", 4, "b")", {I(3), S(L"a"), I(4), S(L"b")}},
        {"a text alone", R"("x")", {S(L"x")}},
        {"no argument at all", "", {}},
        {"values of other kinds hold their index", R"(null, undefined, {a: 1}, [1], -7, "", 10n)",
         {N, N, N, N, I(-7), S(L""), N}},
        {"text is Unicode", R"(0, "在线人数 12345")", {I(0), S(L"在线人数 12345")}},
    };
    std::string script;
    for (const stCallRow& row : rows) script += std::string("external.JavaScriptCallCpp(") + row.args + ");\n";
    // The function returns 0, and its name is exact.
    script += R"(external.JavaScriptCallCpp(String(external.JavaScriptCallCpp()), typeof external.javascriptcallcpp);)";
    m_server.Page("/table", "<html><head><script>" + script + "</script></head><body></body></html>");
    ASSERT_TRUE(Open("/table"));
    size_t total = rows.size() + 2;
    ASSERT_TRUE(PumpUntil([&] { return m_client->calls.size() >= total; }, kPageBoundMs));
    ASSERT_EQ(m_client->calls.size(), total);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        CefRefPtr<CefListValue> args = m_client->calls[i].args;
        ASSERT_EQ(args->GetSize(), rows[i].expected.size());
        for (size_t k = 0; k < args->GetSize(); ++k) {
            EXPECT_EQ(args->GetType(k), rows[i].expected[k].type) << "index " << k;
            EXPECT_EQ(args->GetInt(k), rows[i].expected[k].number) << "index " << k;
            EXPECT_EQ(args->GetString(k), rows[i].expected[k].text) << "index " << k;
        }
    }
    EXPECT_EQ(m_client->calls[rows.size()].args->GetSize(), 0u);
    CefRefPtr<CefListValue> last = m_client->calls[rows.size() + 1].args;
    EXPECT_EQ(last->GetString(0), L"0");
    EXPECT_EQ(last->GetString(1), L"undefined");
}

TEST_F(PageBridge, EveryNewDocumentGetsTheBridgeAgain)
{
    m_server.Page("/again", R"(<html><body><script>external.JavaScriptCallCpp(1, "loaded");</script></body></html>)");
    m_server.Page("/next", R"(<html><body><script>external.JavaScriptCallCpp(2, "next page");</script></body></html>)");
    CefRefPtr<CefBrowser> browser = Open("/again");
    ASSERT_TRUE(PumpUntil([&] { return m_client->CallsWithCode(1).size() == 1; }, kPageBoundMs));
    browser->Reload();
    ASSERT_TRUE(PumpUntil([&] { return m_client->CallsWithCode(1).size() == 2; }, kPageBoundMs));
    browser->GetMainFrame()->LoadURL(m_server.Url("/next"));
    ASSERT_TRUE(PumpUntil([&] { return m_client->CallsWithCode(2).size() == 1; }, kPageBoundMs));
    EXPECT_EQ(m_client->CallsWithCode(2)[0].args->GetString(1), L"next page");
}

TEST_F(PageBridge, CallsGoToTheClientOfTheCallingBrowser)
{
    m_server.Page("/who", R"(<html><body><script>external.JavaScriptCallCpp(7, location.search);</script></body></html>)");
    auto other = std::make_shared<CRecordingClient>();
    CefRefPtr<CefBrowser> first = Open("/who?first");
    CefRefPtr<CefBrowser> second = OpenChildBrowser(*m_host, other, m_server.Url("/who?second"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->calls.empty() && !other->calls.empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->calls.size(), 1u);
    EXPECT_EQ(m_client->calls[0].args->GetString(1), L"?first");
    EXPECT_EQ(m_client->calls[0].browserId, first->GetIdentifier());
    EXPECT_EQ(other->calls.size(), 1u);
    EXPECT_EQ(other->calls[0].args->GetString(1), L"?second");
    EXPECT_EQ(other->calls[0].browserId, second->GetIdentifier());
}

// The answers that free a waiting call come from the program alone: a page that
// answers its own calls, through whatever it can reach, frees none of them, so a
// burst of calls gets no further than the calls that may wait; also when the page
// takes hold of what its calls go through and sends calls there itself.
TEST_F(PageBridge, AnswersAPageForgesFreeNoWaitingCall)
{
    m_server.Page("/forge", R"(<html><body><script>
        var port = null, dispatch = EventTarget.prototype.dispatchEvent;
        EventTarget.prototype.dispatchEvent = function (event) {
          if (event.type === 'kavro-page-call') port = this;
          return dispatch.call(this, event);
        };
        function forge() {
          var transport = window.qt && qt.webChannelTransport;
          if (transport && transport.onmessage)
            for (var id = 0; id < 300; ++id)
              try { transport.onmessage({data: JSON.stringify({type: 10, id: id, data: null})}); } catch (e) {}
          if (!port) return;
          port.hidden = false;
          dispatch.call(port, new CustomEvent('kavro-page-call', {detail: JSON.stringify([[1, 'sent itself'], 0])}));
          port.hidden = false;
        }
        external.JavaScriptCallCpp(0, typeof qt);
    </script></body></html>)");
    CefRefPtr<CefBrowser> browser = Open("/forge");
    ASSERT_TRUE(browser);
    // The first call arrived: the page's channel is up.
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(0).empty(); }, kPageBoundMs));
    EXPECT_EQ(m_client->CallsWithCode(0)[0].args->GetString(1), L"undefined") << "the page sees no channel";
    browser->GetMainFrame()->ExecuteJavaScript(L"document.title = port ? 'port' : 'none'", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_client->HasTitle(browser->GetIdentifier(), L"port"); }, kPageBoundMs))
        << "the page took hold of the port";
    // One task of the page: no answer of the program can come in between.
    browser->GetMainFrame()->ExecuteJavaScript(
        L"for (var i = 0; i < 100; ++i) { external.JavaScriptCallCpp(1, 'n'); forge(); }", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_client->CallsWithCode(1).size() >= (size_t)kPageBridgeWaitingCalls; },
                          kPageBoundMs));
    // Once the program has answered, a later call goes through, after all sent before it.
    int rounds = 0;
    ASSERT_TRUE(PumpUntil([&] {
        if (m_client->CallsWithCode(2).empty() && rounds++ % 50 == 0)
            browser->GetMainFrame()->ExecuteJavaScript(L"external.JavaScriptCallCpp(2, 'after')", L"", 0);
        return !m_client->CallsWithCode(2).empty();
    }, kPageBoundMs));
    EXPECT_EQ(m_client->CallsWithCode(1).size(), (size_t)kPageBridgeWaitingCalls);
}

// A call longer than a call may be is dropped in the page's renderer, also one the
// page sends to the bridge's port itself, and the program says so once in the log;
// calls that do not fit beside the characters waiting are dropped as calls past the
// count are, and what gets through arrives whole.
TEST_F(PageBridge, CallsTooLongOrPastTheCharactersWaitingAreDropped)
{
    m_server.Page("/long", R"(<html><body><script>
        var port = null;
        document.addEventListener('kavro-bridge-port', function (e) { port = port || e.relatedTarget; }, true);
        document.dispatchEvent(new Event('kavro-bridge-ask-port'));
        external.JavaScriptCallCpp(0, 'ready');
    </script></body></html>)");
    CefRefPtr<CefBrowser> browser = Open("/long");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(0).empty(); }, kPageBoundMs));
    // The call text of [[5,"z..."],0] is exactly as long as a call may be; those of
    // code 3 are so long that three fit beside it and a fourth does not. One task of
    // the page: no answer of the program can free a place in between.
    const int atBound = kPageBridgeCallChars - 10, part = 60000;
    ASSERT_GT(kPageBridgeWaitingChars, kPageBridgeCallChars + 3 * (part + 10) + 100);
    ASSERT_LT(kPageBridgeWaitingChars, kPageBridgeCallChars + 4 * (part + 10));
    std::wstring script = L"var longer = 'x'.repeat(" + std::to_wstring(kPageBridgeCallChars + 1) + L");"
                          L"external.JavaScriptCallCpp(1, longer);"
                          L"port.dispatchEvent(new CustomEvent('kavro-page-call', {detail: JSON.stringify([[2, longer], 0])}));"
                          L"external.JavaScriptCallCpp(5, 'z'.repeat(" + std::to_wstring(atBound) + L"));"
                          L"for (var i = 0; i < 16; ++i) external.JavaScriptCallCpp(3, 'y'.repeat(" +
                          std::to_wstring(part) + L"));";
    browser->GetMainFrame()->ExecuteJavaScript(script, L"", 0);
    int rounds = 0;
    ASSERT_TRUE(PumpUntil([&] {
        if (m_client->CallsWithCode(4).empty() && rounds++ % 50 == 0)
            browser->GetMainFrame()->ExecuteJavaScript(L"external.JavaScriptCallCpp(4, 'after')", L"", 0);
        return !m_client->CallsWithCode(4).empty();
    }, kPageBoundMs));
    EXPECT_TRUE(m_client->CallsWithCode(1).empty()) << "through the page's function";
    EXPECT_TRUE(m_client->CallsWithCode(2).empty()) << "straight to the bridge's port";
    ASSERT_EQ(m_client->CallsWithCode(5).size(), 1u);
    EXPECT_EQ(m_client->CallsWithCode(5)[0].args->GetString(1), std::wstring(atBound, L'z'));
    ASSERT_EQ(m_client->CallsWithCode(3).size(), 3u);
    for (const stPageCall& call : m_client->CallsWithCode(3)) EXPECT_EQ(call.args->GetString(1), std::wstring(part, L'y'));
    const QByteArray said = "a page call longer than " + QByteArray::number(kPageBridgeCallChars) + " characters was dropped";
    auto saidTimes = [&] {
        QFile log(TestDataFolder() + "/TALVERN/WebData/WebLog/Weblog_test.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(said) : 0;
    };
    ASSERT_TRUE(PumpUntil([&] { return saidTimes() > 0; }, kPageBoundMs)) << "the program says it";
    EXPECT_EQ(saidTimes(), 1) << "once for the document";
}

// document.open() drops every listener of the document and the window; the page's
// calls still arrive after it.
TEST_F(PageBridge, ADocumentOpenedAnewKeepsTheBridge)
{
    m_server.Page("/open", R"(<html><body><script>
        window.addEventListener('load', function () { setTimeout(function () {
          document.open(); document.write('<html><body>written</body></html>'); document.close();
          external.JavaScriptCallCpp(5, 'after open');
          setTimeout(function () { external.JavaScriptCallCpp(6, 'later'); }, 0);
        }, 0); });
    </script></body></html>)");
    ASSERT_TRUE(Open("/open"));
    ASSERT_TRUE(PumpUntil([&] { return !m_client->CallsWithCode(6).empty(); }, kPageBoundMs));
    ASSERT_EQ(m_client->CallsWithCode(5).size(), 1u);
    EXPECT_EQ(m_client->CallsWithCode(5)[0].args->GetString(1), L"after open");
}

} // namespace
