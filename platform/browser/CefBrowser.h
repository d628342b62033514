// Browsers: a web page in a window of the window layer (HWND), on the UI thread.
//
//   CefWindowInfo info;
//   info.SetAsChild(parentWindow, rect);
//   CefBrowserHost::CreateBrowser(info, client, L"http://127.0.0.1/page");
#pragma once
#include "CefTypes.h"
#include "win32/WinTypes.h"

#include <functional>

class CefClient;

struct CefWindowInfo {
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;   // client coordinates of a child's parent
    HWND parent_window = nullptr;              // a child's parent, a pop-up's owner
    std::wstring window_name;

    // WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE over rect.
    void SetAsChild(HWND parent, RECT rect);
    // WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE at CW_USEDEFAULT,
    // a framed top-level window owned by parent (which may be null).
    void SetAsPopup(HWND parent, const std::wstring& name);
};

// Only the main frame is reachable: sub-frames have no bridge and no handle here.
class CefFrame {
public:
    virtual ~CefFrame() = default;
    virtual bool IsMain() const = 0;
    virtual std::wstring GetURL() const = 0;
    virtual void LoadURL(const std::wstring& url) = 0;
    virtual void ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) = 0;
    // The text of the document's body (document.body.innerText), delivered later on
    // the UI thread; found is false when the document has no body or the browser is gone.
    virtual void GetBodyText(std::function<void(bool found, const std::wstring& text)> visitor) = 0;
};

class CefBrowser;

class CefBrowserHost {
public:
    virtual ~CefBrowserHost() = default;

    // Creates the browser and its window, then calls the client's OnAfterCreated before
    // returning and starts loading url. False (nothing created) before CefInitialize,
    // without a client, or when a child's parent is not a window.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const std::wstring& url);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // The browser's own window; null once it has closed.
    virtual HWND GetWindowHandle() = 0;
    virtual void SetFocus(bool focus) = 0;
    // Developer tools for this browser in their own browser (window and client as
    // given); a second call raises the open one.
    virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client) = 0;
    // Asks the client's DoClose; when it returns false (or forceClose) the window is
    // destroyed, which closes the browser (OnBeforeClose).
    virtual void CloseBrowser(bool forceClose) = 0;
};

class CefBrowser {
public:
    virtual ~CefBrowser() = default;
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual void Reload() = 0;
    virtual int GetIdentifier() const = 0;   // unique in the process, from 1
    virtual bool IsSame(const CefRefPtr<CefBrowser>& that) const = 0;
    virtual bool IsPopup() const = 0;
};
