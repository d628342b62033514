// Page calls through KavroLive's clients with real pages on loopback: what reaches
// the owner window, and what never does (pages off the site, sub-frames, texts that
// cannot fit a link record).
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "WndLiveLib.h"

#include <QElapsedTimer>

using namespace live_test;

namespace {

CLogCapture g_log;

// The calls run once the page (and its sub-frame) have loaded; the last one
// reports what the first returned to the page.
const char* const kCallsPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<iframe srcdoc="<script>try { window.external.JavaScriptCallCpp(7, 'frame'); } catch (e) {}</script>"></iframe>
<script>
window.addEventListener('load', function () {
  var first = window.external.JavaScriptCallCpp(1, 'x');
  window.external.JavaScriptCallCpp(3, 'a', 4, 'b');
  window.external.JavaScriptCallCpp('x');
  window.external.JavaScriptCallCpp(1.5, true);
  window.external.JavaScriptCallCpp(2147483648, '大');
  window.external.JavaScriptCallCpp(99, String(first));
});
</script></body></html>)";

class PageCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(StartTestEngine());
        PointSiteAt(BaseOf(m_site));
    }

    CPageServer m_site;
};

} // namespace

TEST_F(PageCall, ChatClientHandsOverTheLastIntegerAndString)
{
    m_site.Page("/calls", kCallsPage);
    COwnerWindow owner(false);
    auto client = std::make_shared<CWebHandlerLive>(owner.Handle());
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(), m_site.Url("/calls"), client));
    const std::vector<std::pair<int, std::wstring>> expected = {
        {1, L"x"}, {4, L"b"}, {0, L"x"}, {0, L""}, {0, L"大"}, {99, L"0"}};
    auto received = [&](size_t rounds) { return owner.calls.size() >= expected.size() * rounds; };
    ASSERT_TRUE(PumpUntil([&] { return received(1); }, 30000));
    // After a reload the bridge is there again.
    client->Reload();
    ASSERT_TRUE(PumpUntil([&] { return received(2); }, 30000));
    ASSERT_EQ(owner.calls.size(), expected.size() * 2) << "the sub-frame has no bridge";
    for (size_t i = 0; i < owner.calls.size(); ++i) {
        EXPECT_EQ(owner.calls[i].code, expected[i % expected.size()].first) << "call " << i;
        EXPECT_EQ(owner.calls[i].text, expected[i % expected.size()].second) << "call " << i;
    }
    client->GetBrowser()->GetHost()->CloseBrowser(true);
}

TEST_F(PageCall, PagesOffTheSiteAreLoggedAndDropped)
{
    CPageServer elsewhere;   // same host, another port
    elsewhere.Page("/calls", "<script>window.external.JavaScriptCallCpp(1, 'stream');</script>");
    COwnerWindow owner(false);
    auto client = std::make_shared<CWebHandlerLive>(owner.Handle());
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(), elsewhere.Url("/calls"), client));
    EXPECT_TRUE(PumpUntil([] { return CLogCapture::Contains(L"page call from a page off the site dropped"); }, 30000));
    EXPECT_TRUE(owner.calls.empty());
    client->GetBrowser()->GetHost()->CloseBrowser(true);
}

TEST_F(PageCall, LibraryClientGivesAHeapTextAndDropsOneThatCannotFit)
{
    m_site.Page("/lib", R"(<script>
      window.external.JavaScriptCallCpp(1, 'a'.repeat(10239));
      window.external.JavaScriptCallCpp(1, 'b'.repeat(10240));
      window.external.JavaScriptCallCpp(3, 'end');
    </script>)");
    COwnerWindow owner(true);
    auto client = std::make_shared<CWebHandlerLib>(owner.Handle());
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(), m_site.Url("/lib"), client));
    ASSERT_TRUE(PumpUntil([&] { return owner.calls.size() >= 2; }, 30000));
    EXPECT_EQ(owner.calls[0].code, 1);
    EXPECT_EQ(owner.calls[0].text, std::wstring(10239, L'a')) << "the longest text that fits arrives whole";
    EXPECT_EQ(owner.calls[1].code, 3);
    EXPECT_EQ(owner.calls[1].text, L"end");
    EXPECT_TRUE(CLogCapture::Contains(L"Kavro Live add lib text too large"));
    client->GetBrowser()->GetHost()->CloseBrowser(true);
}

// A site page calling the bridge in a loop for three seconds is heard at a real
// page's pace (twenty calls a second); the loop is said once in the log, and the page
// cannot reach the channel's transport at all.
TEST_F(PageCall, ASitePageCallingInALoopIsHeardAtARealPagesPace)
{
    m_site.Page("/loop", R"(<script>
      var start = Date.now(), calls = 0;
      function burst() {
        for (var i = 0; i < 500; ++i, ++calls) window.external.JavaScriptCallCpp(1, 'n');
        if (Date.now() - start < 3000) { setTimeout(burst, 0); return; }
        var send = typeof qt !== 'undefined' && qt.webChannelTransport ? typeof qt.webChannelTransport.send : 'none';
        setTimeout(function () { window.external.JavaScriptCallCpp(9, calls + ' ' + send); }, 1100);
      }
      burst();
    </script>)");
    const size_t saidBefore = CLogCapture::Count(L"page calls past 20 a second dropped");
    COwnerWindow owner(false);
    auto client = std::make_shared<CWebHandlerLive>(owner.Handle());
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(), m_site.Url("/loop"), client));
    auto last = [&] { return !owner.calls.empty() && owner.calls.back().code == 9; };
    ASSERT_TRUE(PumpUntil(last, 60000));
    const qint64 seconds = elapsed.elapsed() / 1000 + 1;
    std::wstring report = owner.calls.back().text;
    EXPECT_GT(std::wcstol(report.c_str(), nullptr, 10), 10000) << "the page looped";
    EXPECT_EQ(report.substr(report.find(L' ') + 1), L"none") << "the channel's transport is out of the page's reach";
    EXPECT_LE(owner.calls.size(), (size_t)(20 * seconds)) << "in " << seconds << " s";
    EXPECT_GE(owner.calls.size(), 20u);
    EXPECT_EQ(CLogCapture::Count(L"page calls past 20 a second dropped") - saidBefore, 1u);
    client->GetBrowser()->GetHost()->CloseBrowser(true);
}

// A page that calls the bridge in a loop for ten seconds (one reached by a link, off
// the site, and a library page sending texts that hold a signed address, every other
// one too large) leaves at most the page bound's lines in the log, none with the
// address's secret.
TEST_F(PageCall, APageLoopingOnTheBridgeLeavesAFewLogLines)
{
    const std::string secret = "s1g" + std::to_string(getpid());
    auto looping = [](const std::string& call) {
        return "<html><head><title>looping</title></head><body><script>"
               "var start = Date.now(), calls = 0;"
               "function burst() {"
               "  for (var i = 0; i < 20; ++i, ++calls) " + call + ";"
               "  if (Date.now() - start < 10000) setTimeout(burst, 1); else document.title = 'done ' + calls;"
               "}"
               "burst();</script></body></html>";
    };
    CPageServer elsewhere;
    elsewhere.Page("/loop", looping("window.external.JavaScriptCallCpp(1, 'stream')"));
    m_site.Page("/app/tvschedule/getpage/token/",
                looping("window.external.JavaScriptCallCpp(2, calls % 2 ? 'b'.repeat(10240) : 'pick http://cdn.example/live?sig=" +
                        secret + " ' + 'x'.repeat(2000))"));
    std::string dist = std::getenv("KAVRO_DIST") ? std::getenv("KAVRO_DIST") : "";
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(QString::fromStdString(dist + "/KavroLive/skin.zip").toStdWString().c_str()));
    const size_t droppedBefore = CLogCapture::Count(L"page call from a page off the site dropped");
    const size_t textsBefore = CLogCapture::Count(L"libText: ");
    const size_t tooLargeBefore = CLogCapture::Count(L"add lib text too large");

    COwnerWindow owner(false);
    auto client = std::make_shared<CWebHandlerLive>(owner.Handle());
    ASSERT_TRUE(CreateChildBrowser(RECT{0, 0, 640, 480}, owner.Handle(),
                                   elsewhere.Url("/loop?token=" + secret), client));
    auto* library = new CWndLiveLib(L"WndLiveLib.xml", L"skin", nullptr);
    ASSERT_TRUE(library->Create(nullptr, L"", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, 0, 0, 368, 720));
    library->ShowWindow(true, false);   // its pages are made as it first shows
    // Each page names its calls in its title when its ten seconds are over.
    std::vector<int> calls;
    std::wstring titles;
    ASSERT_TRUE(PumpUntil([&] {
        calls.clear();
        titles.clear();
        for (const CefRefPtr<CefBrowser>& browser : g_listBrowser) {
            wchar_t title[64] = {};
            GetWindowTextW(browser->GetHost()->GetWindowHandle(), title, 64);
            titles += std::wstring(title) + L"|";
            if (wcsncmp(title, L"done ", 5) == 0) calls.push_back((int)wcstol(title + 5, nullptr, 10));
        }
        return calls.size() == 2;
    }, 90000)) << QString::fromStdWString(titles).toStdString();
    for (int made : calls) EXPECT_GT(made, 1000) << "the page looped";
    ASSERT_TRUE(PumpUntil([&] {
        return CLogCapture::Contains(L"libText: pick") && CLogCapture::Count(L"page call from a page off the site dropped") > droppedBefore;
    }, 30000));
    size_t dropped = CLogCapture::Count(L"page call from a page off the site dropped") - droppedBefore;
    size_t texts = CLogCapture::Count(L"libText: ") - textsBefore;
    EXPECT_GE(dropped, 1u);
    EXPECT_LE(dropped, 20u);
    size_t tooLarge = CLogCapture::Count(L"add lib text too large") - tooLargeBefore;
    EXPECT_GE(texts, 1u);
    EXPECT_GE(tooLarge, 1u);
    EXPECT_LE(texts + tooLarge, 21u) << "the library page's lines, its client's and its window's, have one bound";
    EXPECT_TRUE(CLogCapture::Contains(L"libText: pick http://cdn.example xxx")) << "the address cut to its origin";
    EXPECT_FALSE(CLogCapture::Contains(QString::fromStdString(secret).toStdWString()));

    client->GetBrowser()->GetHost()->CloseBrowser(true);
    DestroyWindow(library->GetHWND());
    EXPECT_TRUE(PumpUntil([] { return g_listBrowser.empty(); }, 30000));
    delete library;
}
