// The account-page login: a QQ, WeChat or Sina login on the site's pages, shown in
// the toolkit's web browser control. When the site's flow reaches "/index/CppIndex",
// that page's body text (a login reply) is the dialog's result and it closes with 1;
// the login window judges the text. The close button closes with 2.
#pragma once
#include "WebBrowserUI.h"
#include "WndBase.h"

#include <string>

// Watches the control's navigations for the reply page and answers the page's
// calls of external.JavaScriptCallCpp(code, text).
class CWebBrowserEventHandlerEx : public DuiLib::CWebBrowserEventHandler {
public:
    explicit CWebBrowserEventHandlerEx(DuiLib::CWebBrowserUI* browser) : m_pBrowser(browser) {}

    // The control shows its own error page.
    void NavigateError(DuiLib::CWebBrowserUI* browser, const DuiLib::CDuiString& url) override {}
    void NavigateComplete2(DuiLib::CWebBrowserUI* browser, const DuiLib::CDuiString& url) override;
    void ExternalCall(DuiLib::CWebBrowserUI* browser, const DuiLib::CDuiString& function,
                      CefRefPtr<CefListValue> args) override;

private:
    DuiLib::CWebBrowserUI* m_pBrowser;
};

class CWndOtherLogin : public CWndBase {
public:
    CWndOtherLogin(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, const std::wstring& pageUrl);
    ~CWndOtherLogin() override;

    std::wstring GetResult() const { return m_strResult; }

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    DuiLib::CWebBrowserUI* m_pBrowser = nullptr;
    std::wstring m_strPageUrl;
    CWebBrowserEventHandlerEx* m_pHandler = nullptr;
    std::wstring m_strResult;
};
