// The toolkit's web browser control: a page of the browser layer over the control's
// place. It lives in the browser layer, which builds on the toolkit; programs that
// use it link kavro_browser and call CefInitialize before any window.
#pragma once
#include "UIControl.h"
#include "CefTypes.h"

#include <functional>

class CefBrowser;

namespace DuiLib {

class CWebBrowserUI;

// The control's page events, on the UI thread. Defaults do nothing.
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    // The main frame has loaded url (the page's body can be read now).
    virtual void NavigateComplete2(CWebBrowserUI* pBrowser, const CDuiString& url) {}
    // The main frame could not load url; the browser shows its own error page.
    virtual void NavigateError(CWebBrowserUI* pBrowser, const CDuiString& url) {}
    // The page called window.external.<function>(...): the arguments as typed values.
    virtual void ExternalCall(CWebBrowserUI* pBrowser, const CDuiString& function, CefRefPtr<CefListValue> args) {}
};

class CWebBrowserUI : public CControlUI {
public:
    CWebBrowserUI();
    ~CWebBrowserUI() override;
    LPCTSTR GetClass() const override { return L"WebBrowserUI"; }
    void* GetInterface(LPCTSTR pstrName) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* pHandler) { m_pHandler = pHandler; }
    // The page, made when the control joins a window; null before or when the
    // engine is not running.
    CefRefPtr<CefBrowser> GetWebBrowser() const { return m_pBrowser; }
    bool CreateBrowser();
    // Loads url; before the page exists it becomes the first address.
    void Navigate2(LPCTSTR url);
    void Refresh();
    CDuiString GetLocationURL() const;
    // The document's body text (found false without a body), delivered later.
    void GetBodyText(std::function<void(bool found, const std::wstring& text)> visitor);

    void DoInit() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;

private:
    class CClient;
    friend class CClient;
    void PlaceBrowser();

    CWebBrowserEventHandler* m_pHandler = nullptr;
    std::shared_ptr<CClient> m_pClient;
    CefRefPtr<CefBrowser> m_pBrowser;
    CDuiString m_sPendingUrl;
};

} // namespace DuiLib
