// The toolkit's web browser control on the browser layer: the account-page login
// flow (page calls, the reply page's body), placement, visibility and pop-ups.
#include "BrowserTestSupport.h"
#include "UIlib.h"
#include "WebBrowserUI.h"

namespace {

using namespace DuiLib;

class CLoginDialog : public WindowImplBase, public CWebBrowserEventHandler {
public:
    CWebBrowserUI* m_pWeb = nullptr;
    std::vector<std::wstring> completed;
    std::vector<std::wstring> errors;
    std::vector<std::pair<std::wstring, CefRefPtr<CefListValue>>> externalCalls;

    void InitWindow() override
    {
        m_pWeb = static_cast<CWebBrowserUI*>(m_PaintManager.FindControl(L"ID_LOGIN_WEB"));
        if (m_pWeb) m_pWeb->SetWebBrowserEventHandler(this);
    }
    void NavigateComplete2(CWebBrowserUI*, const CDuiString& url) override { completed.push_back(url.Str()); }
    void NavigateError(CWebBrowserUI*, const CDuiString& url) override { errors.push_back(url.Str()); }
    void ExternalCall(CWebBrowserUI*, const CDuiString& function, CefRefPtr<CefListValue> args) override
    {
        externalCalls.emplace_back(function.Str(), args);
    }
    bool Completed(const std::wstring& urlEnd) const
    {
        for (auto& url : completed)
            if (url.size() >= urlEnd.size() && url.compare(url.size() - urlEnd.size(), urlEnd.size(), urlEnd) == 0) return true;
        return false;
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBase"; }
    CDuiString GetSkinFolder() override { return L"skin"; }
    CDuiString GetSkinFile() override { return L"WebBrowserDialog.xml"; }
    // The program names the control for the builder, as toolkit extensions are made.
    CControlUI* CreateControl(LPCTSTR pstrClass) override
    {
        return wcscmp(pstrClass, L"WebBrowser") == 0 ? new CWebBrowserUI : nullptr;
    }
};

class WebBrowserControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(StartTestEngine());   // before the toolkit: the engine makes the application object
        CPaintManagerUI::SetInstance(nullptr);
        std::wstring zip = CPaintManagerUI::GetInstancePath().Str() + L"browser_test_skin.zip";
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.c_str()));
        m_pDialog = new CLoginDialog;
        ASSERT_TRUE(m_pDialog->Create(nullptr, L"login", WS_POPUP, 0));
        m_pDialog->ShowWindow(true, false);
        ASSERT_NE(m_pDialog->m_pWeb, nullptr);
    }
    void TearDown() override
    {
        if (m_pDialog && IsWindow(m_pDialog->GetHWND())) DestroyWindow(m_pDialog->GetHWND());
        delete m_pDialog;
    }
    HWND BrowserWindow() const
    {
        CefRefPtr<CefBrowser> browser = m_pDialog->m_pWeb->GetWebBrowser();
        return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
    }

    CPageServer m_server;
    CLoginDialog* m_pDialog = nullptr;
};

TEST_F(WebBrowserControl, LoginFlowDeliversPageCallsAndTheReplyText)
{
    const std::string reply = R"({"code":0,"data":{"token":"abc"}})";
    m_server.Page("/user/cpplogin/qq", R"(<html><body><script>
        external.JavaScriptCallCpp(1, "logging in");
        setTimeout(function () { location.href = "/index/CppIndex"; }, 0);
    </script></body></html>)");
    m_server.Page("/index/CppIndex", "<html><body>" + reply + "</body></html>");
    CWebBrowserUI* web = m_pDialog->m_pWeb;
    ASSERT_TRUE(web->GetWebBrowser());   // made when the control joined the window
    web->Navigate2(L"about:blank");
    web->Navigate2(m_server.Url("/user/cpplogin/qq").c_str());
    ASSERT_TRUE(PumpUntil([&] { return m_pDialog->Completed(L"/index/CppIndex"); }, kPageBoundMs));
    ASSERT_EQ(m_pDialog->externalCalls.size(), 1u);
    EXPECT_EQ(m_pDialog->externalCalls[0].first, L"JavaScriptCallCpp");
    CefRefPtr<CefListValue> args = m_pDialog->externalCalls[0].second;
    ASSERT_EQ(args->GetSize(), 2u);
    EXPECT_EQ(args->GetType(0), VTYPE_INT);
    EXPECT_EQ(args->GetInt(0), 1);
    EXPECT_EQ(args->GetString(1), L"logging in");
    bool done = false, found = false;
    std::wstring text;
    web->GetBodyText([&](bool hasBody, const std::wstring& body) {
        done = true;
        found = hasBody;
        text = body;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }, kPageBoundMs));
    EXPECT_TRUE(found);
    EXPECT_EQ(text, QString::fromStdString(reply).toStdWString());
    EXPECT_EQ(web->GetLocationURL().Str(), m_server.Url("/index/CppIndex"));
}

TEST_F(WebBrowserControl, BrowserWindowFollowsThePlaceAndVisibilityOfTheControl)
{
    HWND window = BrowserWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), m_pDialog->GetHWND());
    auto placedOverControl = [&] {
        RECT control = m_pDialog->m_pWeb->GetPos();
        QWidget* widget = WidgetFromHandle(window);
        return widget && widget->geometry() == QRect(control.left, control.top, control.right - control.left,
                                                     control.bottom - control.top);
    };
    ASSERT_TRUE(PumpUntil(placedOverControl, kPageBoundMs));
    RECT control = m_pDialog->m_pWeb->GetPos();
    EXPECT_EQ(control.left, 10);   // inside the panel's inset
    EXPECT_EQ(control.top, 40);
    EXPECT_TRUE(IsWindowVisible(window));
    auto* tabs = static_cast<CTabLayoutUI*>(m_pDialog->GetPaintManager()->FindControl(L"tabs"));
    ASSERT_NE(tabs, nullptr);
    tabs->SelectItem(1);
    EXPECT_FALSE(IsWindowVisible(window));
    tabs->SelectItem(0);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(WebBrowserControl, PagesOpenWhatTheyOpenInTheControlItself)
{
    m_server.Page("/opener", "<html><body>opener</body></html>");
    m_server.Page("/popup", "<html><body>popup</body></html>");
    CWebBrowserUI* web = m_pDialog->m_pWeb;
    web->Navigate2(m_server.Url("/opener").c_str());
    ASSERT_TRUE(PumpUntil([&] { return m_pDialog->Completed(L"/opener"); }, kPageBoundMs));
    web->GetWebBrowser()->GetMainFrame()->ExecuteJavaScript(L"window.open('/popup', 'x', 'width=200,height=200');", L"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pDialog->Completed(L"/popup"); }, kPageBoundMs));
    EXPECT_EQ(web->GetLocationURL().Str(), m_server.Url("/popup"));
}

TEST_F(WebBrowserControl, ClosingTheWindowClosesThePage)
{
    HWND window = BrowserWindow();
    ASSERT_TRUE(IsWindow(window));
    DestroyWindow(m_pDialog->GetHWND());
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
