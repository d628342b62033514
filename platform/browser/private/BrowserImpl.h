// A browser: its window, view, page and bridge (private to the browser layer).
#pragma once
#include "CefClient.h"
#include "guard/GuardedPage.h"
#include "win32/WindowHandle.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class CBrowserImpl;

// A page that reports to its browser. A page that a script or link opened waits
// without a browser until its first navigation tells where it goes. Like every page
// of the programs it opens no dialog and has a memory bound (CGuardedPage): the
// login pages run in the main program, and any page is a link away.
class CWebPage : public CGuardedPage {
    Q_OBJECT
public:
    CWebPage(QWebEngineProfile* profile, bool withBridge);
    std::shared_ptr<CBrowserImpl> Browser() const { return m_browser.lock(); }
    void SetBrowser(const std::shared_ptr<CBrowserImpl>& browser) { m_browser = browser; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool DecidePopup(const QUrl& url);

    std::weak_ptr<CBrowserImpl> m_browser;
    std::weak_ptr<CBrowserImpl> m_opener;   // while waiting as a pop-up
    cef_window_open_disposition_t m_disposition = WOD_UNKNOWN;
};

// The view: keys and the context menu go to the client first.
class CBrowserView : public QWebEngineView {
    Q_OBJECT
public:
    CBrowserView(QWidget* parent, const std::shared_ptr<CBrowserImpl>& browser);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::weak_ptr<CBrowserImpl> m_browser;
};

class CBrowserImpl : public CefBrowser,
                     public CefBrowserHost,
                     public std::enable_shared_from_this<CBrowserImpl>,
                     private IWindowProc {
public:
    // Adopts page (made with the engine's profile) or makes one; null when the window
    // cannot be made.
    static CefRefPtr<CBrowserImpl> Create(const CefWindowInfo& info, CefRefPtr<CefClient> client, CWebPage* page,
                                          bool popup, const std::wstring& url);
    ~CBrowserImpl();

    CefRefPtr<CefBrowserHost> GetHost() override { return shared_from_this(); }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_pFrame; }
    void Reload() override;
    int GetIdentifier() const override { return m_nId; }
    bool IsSame(const CefRefPtr<CefBrowser>& that) const override;
    bool IsPopup() const override { return m_bPopup; }

    CefRefPtr<CefBrowser> GetBrowser() override { return shared_from_this(); }
    HWND GetWindowHandle() override { return m_hWnd; }
    void SetFocus(bool focus) override;
    void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client) override;
    void CloseBrowser(bool forceClose) override;

    CefClient* Client() const { return m_pClient.get(); }
    CWebPage* Page() const { return m_pPage.data(); }
    // A pop-up page of this browser's page found where it goes and may open.
    void OpenPopup(CWebPage* page, const std::wstring& url);
    void DeliverPageCall(CefRefPtr<CefProcessMessage> message);

private:
    CBrowserImpl() = default;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void ConnectPage();
    void OnWindowDestroyed();

    int m_nId = 0;
    bool m_bPopup = false;
    bool m_bClosed = false;
    HWND m_hWnd = nullptr;
    CefRefPtr<CefClient> m_pClient;
    CefRefPtr<CefFrame> m_pFrame;
    QPointer<CBrowserView> m_pView;
    QPointer<CWebPage> m_pPage;
    std::weak_ptr<CBrowserImpl> m_devTools;
    // Set from WM_DESTROY to WM_NCDESTROY: the window layer still calls in between.
    std::shared_ptr<CBrowserImpl> m_pSelfUntilGone;
};
