// The clients of KavroLive's browsers: the chat page's (CWebHandlerLive), each
// library page's (CWebHandlerLib), and the pop-ups and developer tools opened from
// them. A client keeps its browsers, answers the engine on the UI thread and hands
// page calls to its owner window as WM_PAGE_CALL.
#pragma once
#include "CefClient.h"
#include "guard/PageLog.h"
#include "win32/Window.h"

#include <list>
#include <memory>

// A page call: wParam the code (0 without an integer), lParam the text (wide, NUL
// ending). CWebHandlerLive's text lives only while the message is handled;
// CWebHandlerLib's is a new wchar_t[kLibTextChars] the receiver frees with delete[].
const UINT WM_PAGE_CALL = WM_USER + 206;
inline constexpr int kLibTextChars = 10240;

// Every browser of every client, in the order of creation; when it empties after
// the chat window's close (g_bClosing) the message loop ends.
extern std::list<CefRefPtr<CefBrowser>> g_listBrowser;
extern bool g_bClosing;

// Every line a page causes (its calls, their texts) is logged within the page bound
// of budget, as its console is: a page calling in a loop cannot fill the disk. True
// when the line may be written; says first how many were left out before it.
bool MayLogPageLine(CLineBudget& budget);
// The calls a site page may make in a second; the others are dropped.
inline constexpr int kSiteCallsPerSecond = 20;
// The longest page text a log line holds, its addresses cut to their origins.
inline constexpr int kLoggedPageChars = 200;

class CWebHandler : public CefClient,
                    public CefContextMenuHandler,
                    public CefDisplayHandler,
                    public CefLifeSpanHandler,
                    public CefLoadHandler,
                    public CefRequestHandler,
                    public CefKeyboardHandler,
                    public std::enable_shared_from_this<CWebHandler> {
public:
    explicit CWebHandler(HWND owner) : m_hOwner(owner) {}

    CefContextMenuHandler* GetContextMenuHandler() override { return this; }
    CefDisplayHandler* GetDisplayHandler() override { return this; }
    CefKeyboardHandler* GetKeyboardHandler() override { return this; }
    CefLifeSpanHandler* GetLifeSpanHandler() override { return this; }
    CefLoadHandler* GetLoadHandler() override { return this; }
    CefRequestHandler* GetRequestHandler() override { return this; }

    void SetOwner(HWND owner) { m_hOwner = owner; }
    // The lines of the client's pages count against bound (the owner window's, which
    // logs their calls), so that a page's lines have one bound.
    void ShareLineBound(std::shared_ptr<CLineBudget> bound) { m_pPageLines = std::move(bound); }
    // The operations below act on the client's first browser, and do nothing while
    // it has none (creation is asynchronous) or none any more.
    void LoadUrl(const std::wstring& url);
    void Reload();
    void MoveBrowser(const RECT& rect);
    void ShowBrowser(bool show);
    void SetBrowserFocus(bool focus);
    void ShowDevTools(CefRefPtr<CefBrowser> browser);
    CefRefPtr<CefBrowser> GetBrowser() const;
    size_t BrowserCount() const { return m_listBrowser.size(); }

    bool RunContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override { return true; }
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const std::wstring& title) override;
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const std::wstring& targetUrl,
                       cef_window_open_disposition_t disposition) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override;

protected:
    // The call's code and text (the last integer and the last string win), or false
    // when the message is not a page call or comes from a page off the site's hosts.
    bool TakePageCall(CefRefPtr<CefBrowser> browser, cef_process_id_t source, CefRefPtr<CefProcessMessage> message,
                      int& code, std::wstring& text);

    HWND m_hOwner;
    std::list<CefRefPtr<CefBrowser>> m_listBrowser;
    // The bound of the lines the client's pages cause here, shared with the window
    // that takes their calls (ShareLineBound).
    std::shared_ptr<CLineBudget> m_pPageLines = std::make_shared<CLineBudget>();
    // The calls of the site's pages: what a page needs (a pick, a count) passes, a
    // loop's calls past it are dropped and counted.
    CLineBudget m_siteCalls{kSiteCallsPerSecond, 1000};
    bool m_bSaidSiteDrops = false;
};

class CWebHandlerLive : public CWebHandler {
public:
    using CWebHandler::CWebHandler;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;
};

class CWebHandlerLib : public CWebHandler {
public:
    using CWebHandler::CWebHandler;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;
};

// A browser as a child window of parent over rect (client coordinates), loading url;
// it joins the client's list when the engine reports it created.
bool CreateChildBrowser(const RECT& rect, HWND parent, const std::wstring& url, CefRefPtr<CWebHandler> client);
