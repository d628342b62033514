/*
 * Lays a browser page over a toolkit control as a child window and passes the page's events to the
 * control's handler. The control and the browser share a client object that points back to the
 * control without owning it, so the destructor cuts that link before it closes the browser. An
 * address given before the browser exists waits in m_sPendingUrl and is the first one loaded.
 * Changes of place or visibility go to the base class first, then PlaceBrowser applies the result
 * to the child window.
 */
#include "WebBrowserUI.h"
#include "UIManager.h"
#include "CefClient.h"

namespace DuiLib {

// Answers the browser for the control; outlives it while the browser closes.
class CWebBrowserUI::CClient : public CefClient,
                               public CefLifeSpanHandler,
                               public CefLoadHandler,
                               public CefContextMenuHandler {
public:
    explicit CClient(CWebBrowserUI* owner) : m_pOwner(owner) {}
    void Detach() { m_pOwner = nullptr; }

    CefContextMenuHandler* GetContextMenuHandler() override { return this; }
    CefLifeSpanHandler* GetLifeSpanHandler() override { return this; }
    CefLoadHandler* GetLoadHandler() override { return this; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, cef_process_id_t source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        if (CWebBrowserEventHandler* handler = Handler(); handler && source == PID_RENDERER)
            handler->ExternalCall(m_pOwner, message->GetName(), message->GetArgumentList());
        // Messages dropped for want of a handler, or from another process, also count as handled.
        return true;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        // Only the first browser is taken; a later one can't replace it while it is held.
        if (m_pOwner && !m_pOwner->m_pBrowser) m_pOwner->m_pBrowser = browser;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override
    {
        if (m_pOwner && browser->IsSame(m_pOwner->m_pBrowser)) m_pOwner->m_pBrowser = nullptr;
    }
    // One view: whatever a page opens, it opens in the control itself.
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const std::wstring& url,
                       cef_window_open_disposition_t) override
    {
        // The opener's main frame loads the address, so a pop-up from a subframe replaces the
        // whole page.
        browser->GetMainFrame()->LoadURL(url);
        return true;
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override
    {
        if (CWebBrowserEventHandler* handler = Handler()) handler->NavigateComplete2(m_pOwner, frame->GetURL());
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring& url) override
    {
        if (CWebBrowserEventHandler* handler = Handler()) handler->NavigateError(m_pOwner, url);
    }
    // The skin's "menu" attribute turns the page's context menu on.
    bool RunContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override
    {
        // True tells the browser the menu is dealt with, so none appears; a detached client
        // answers the same.
        return !m_pOwner || !m_pOwner->IsContextMenuUsed();
    }

private:
    CWebBrowserEventHandler* Handler() const { return m_pOwner ? m_pOwner->m_pHandler : nullptr; }
    CWebBrowserUI* m_pOwner;
};

CWebBrowserUI::CWebBrowserUI() : m_pClient(std::make_shared<CClient>(this)) {}

CWebBrowserUI::~CWebBrowserUI()
{
    // Must come first: OnBeforeClose would otherwise reach into a control being destroyed and
    // clear m_pBrowser during the close call.
    m_pClient->Detach();
    if (m_pBrowser) m_pBrowser->GetHost()->CloseBrowser(true);
}

void* CWebBrowserUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"WebBrowser") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

bool CWebBrowserUI::CreateBrowser()
{
    // Repeated calls are harmless, and a call that failed for want of a window can be made again.
    if (m_pBrowser) return true;
    HWND window = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    if (!IsWindow(window)) return false;
    // A child window of the paint window over the control's place (window
    // coordinates), kept in step by SetPos and the visibility calls.
    CefWindowInfo info;
    info.SetAsChild(window, m_rcItem);
    // Without this a hidden control's page would show until the next PlaceBrowser.
    if (!IsVisible()) info.style &= ~WS_VISIBLE;
    // OnAfterCreated hands the browser over before this returns.
    if (!CefBrowserHost::CreateBrowser(info, m_pClient, m_sPendingUrl.Str())) return false;
    // Emptied only after success, so a failed attempt keeps the address for the next one.
    m_sPendingUrl.Empty();
    return m_pBrowser != nullptr;
}

void CWebBrowserUI::Navigate2(LPCTSTR url)
{
    std::wstring target = url ? url : L"";
    if (m_pBrowser) m_pBrowser->GetMainFrame()->LoadURL(target);
    else m_sPendingUrl = target;
}

void CWebBrowserUI::Refresh()
{
    if (m_pBrowser) m_pBrowser->Reload();
}

CDuiString CWebBrowserUI::GetLocationURL() const
{
    return m_pBrowser ? CDuiString(m_pBrowser->GetMainFrame()->GetURL()) : m_sPendingUrl;
}

void CWebBrowserUI::GetBodyText(std::function<void(bool, const std::wstring&)> visitor)
{
    // Without a browser the visitor runs at once, inside this call.
    if (m_pBrowser) m_pBrowser->GetMainFrame()->GetBodyText(std::move(visitor));
    else visitor(false, std::wstring());
}

void CWebBrowserUI::DoInit() { CreateBrowser(); }

void CWebBrowserUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    PlaceBrowser();
}

void CWebBrowserUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    PlaceBrowser();
}

void CWebBrowserUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    PlaceBrowser();
}

void CWebBrowserUI::PlaceBrowser()
{
    HWND window = m_pBrowser ? m_pBrowser->GetHost()->GetWindowHandle() : nullptr;
    if (!IsWindow(window)) return;
    // MoveWindow takes a size, not a corner: left 10 and right 210 give width 200.
    MoveWindow(window, m_rcItem.left, m_rcItem.top, m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top, TRUE);
    ShowWindow(window, IsVisible() ? SW_SHOW : SW_HIDE);
}

} // namespace DuiLib
