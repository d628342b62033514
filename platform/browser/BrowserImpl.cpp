// Browsers over Qt WebEngine pages, each in a window of the window layer.
#include "private/BrowserImpl.h"
#include "private/EngineState.h"
#include "win32/LogSink.h"
#include "private/PageBridge.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>

namespace {

const DWORD kTabStop = 0x00010000u;   // WS_TABSTOP
const wchar_t* const kWindowClass = L"CefBrowserWindow";
const int kPopupWidth = 800, kPopupHeight = 600;

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// An address in the engine's log is page text: a page chooses it (a reload with a
// key in a query of megabytes, a pop-up's user and password).
QString BrowserLine(int id, const char* what, const QUrl& url = QUrl())
{
    // One arg() call with three values fills the places in a single pass, so a "%2" inside an
    // address stays as it is; chained calls would take it for a place to fill.
    return QStringLiteral("browser %1 %2%3").arg(QString::number(id), QString::fromLatin1(what), AddressForLog(url));
}

QUrl ToUrl(const std::wstring& text)
{
    QUrl url(Q(text));
    return url.scheme().isEmpty() ? QUrl::fromUserInput(Q(text)) : url;
}

cef_window_open_disposition_t DispositionOf(QWebEnginePage::WebWindowType type)
{
    switch (type) {
    case QWebEnginePage::WebBrowserWindow: return WOD_NEW_WINDOW;
    case QWebEnginePage::WebBrowserTab: return WOD_NEW_FOREGROUND_TAB;
    case QWebEnginePage::WebBrowserBackgroundTab: return WOD_NEW_BACKGROUND_TAB;
    case QWebEnginePage::WebDialog: return WOD_NEW_POPUP;
    }
    return WOD_UNKNOWN;
}

// The main frame of one browser; it outlives nothing: once the browser has closed
// every call does nothing.
class CMainFrame : public CefFrame {
public:
    // The browser holds this frame by a shared pointer, so the frame holds the browser weakly; two
    // strong references would keep both alive for good.
    explicit CMainFrame(std::weak_ptr<CBrowserImpl> browser) : m_browser(std::move(browser)) {}
    bool IsMain() const override { return true; }
    std::wstring GetURL() const override
    {
        CWebPage* page = Page();
        return page ? page->url().toString().toStdWString() : std::wstring();
    }
    void LoadURL(const std::wstring& url) override
    {
        if (CWebPage* page = Page()) page->load(ToUrl(url));
    }
    // The code runs in the page's own script world, so it sees the page's globals. The script
    // address and line number are accepted but not used.
    void ExecuteJavaScript(const std::wstring& code, const std::wstring&, int) override
    {
        if (CWebPage* page = Page()) page->runJavaScript(Q(code), QWebEngineScript::MainWorld);
    }
    // The answer comes through the visitor after this call has returned. Without a page the "not
    // found" answer is posted through a zero timer, so the caller meets the same order in both
    // cases.
    void GetBodyText(std::function<void(bool, const std::wstring&)> visitor) override
    {
        CWebPage* page = Page();
        if (!page) {
            QTimer::singleShot(0, [visitor] { visitor(false, std::wstring()); });
            return;
        }
        // A world of its own, so the page's scripts cannot change what is read.
        page->runJavaScript(QStringLiteral("document.body ? document.body.innerText : null"),
                            QWebEngineScript::ApplicationWorld, [visitor](const QVariant& result) {
                                // A page whose body is empty gives an empty string and counts as
                                // found; a document without a body gives null, which is no string,
                                // and is reported as not found.
                                bool found = result.type() == QVariant::String;
                                visitor(found, found ? result.toString().toStdWString() : std::wstring());
                            });
    }

private:
    CWebPage* Page() const
    {
        std::shared_ptr<CBrowserImpl> browser = m_browser.lock();
        return browser ? browser->Page() : nullptr;
    }
    std::weak_ptr<CBrowserImpl> m_browser;
};

} // namespace

// ---- page ----

CWebPage::CWebPage(QWebEngineProfile* profile, bool withBridge)
    : CGuardedPage(profile, nullptr, [](const QString& line) { EngineLog(line.toStdWString()); })
{
    // ShowDevTools asks for a page without the bridge; ordinary browsers and pop-ups are made with
    // it.
    if (withBridge) InstallPageBridge(this);
}

// Only main-frame navigation is judged. A page that still has an opener is an undecided pop-up,
// and its first address settles whether it becomes a browser; later ones go to the client's
// OnBeforeBrowse. That handler returns true to cancel, hence the negation, and without a browser
// or a handler the navigation goes ahead.
bool CWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame) return true;
    if (!m_opener.expired()) return DecidePopup(url);
    std::shared_ptr<CBrowserImpl> browser = Browser();
    if (!browser) return true;
    CefRequestHandler* handler = browser->Client()->GetRequestHandler();
    if (!handler) return true;
    return !handler->OnBeforeBrowse(browser, browser->GetMainFrame(), url.toString().toStdWString(),
                                    type == NavigationTypeLinkClicked);
}

// Settles a pop-up once: the opener is cleared first, so the next navigation takes the ordinary
// path. An empty address or "about:blank" is refused without asking the client. Otherwise
// OnBeforePopup may cancel by returning true, and a client without a life-span handler lets the
// pop-up open.
bool CWebPage::DecidePopup(const QUrl& url)
{
    std::shared_ptr<CBrowserImpl> opener = m_opener.lock();
    m_opener.reset();
    std::wstring target = url.isEmpty() || url.toString() == QLatin1String("about:blank")
                              ? std::wstring() : url.toString().toStdWString();
    bool cancel = !opener || target.empty();
    if (!cancel)
        if (CefLifeSpanHandler* handler = opener->Client()->GetLifeSpanHandler())
            cancel = handler->OnBeforePopup(opener, opener->GetMainFrame(), target, m_disposition);
    if (cancel) {
        // Deferred, because the engine is still inside this page's navigation callback.
        deleteLater();
        return false;
    }
    // The page carries on with its own navigation once true is returned, so the address passed
    // here is not loaded a second time.
    opener->OpenPopup(this, target);
    return true;
}

// The engine asks for a page before the address of the new window is known. The page is returned
// without a window, and acceptNavigationRequest decides about it when the address arrives; a null
// result refuses the window at once.
QWebEnginePage* CWebPage::createWindow(WebWindowType type)
{
    std::shared_ptr<CBrowserImpl> browser = Browser();
    QWebEngineProfile* profile = EngineProfile();
    if (!browser || !profile) return nullptr;
    // Owned by this page until it becomes a browser, so an undecided one goes with it.
    auto* page = new CWebPage(profile, true);
    page->setParent(this);
    // A live opener is what marks the page as undecided for acceptNavigationRequest.
    page->m_opener = browser;
    page->m_disposition = DispositionOf(type);
    page->ShareLineBound(*this);   // a page opening pop-ups in a loop has one bound
    return page;
}

// ---- view ----

CBrowserView::CBrowserView(QWidget* parent, const std::shared_ptr<CBrowserImpl>& browser)
    : QWebEngineView(parent), m_browser(browser)
{
}

// Puts the key filter on each child widget as it is added; without it, keys given to that child
// would not come through eventFilter. The base class still gets the event.
bool CBrowserView::event(QEvent* event)
{
    // The widget Chromium draws into (and gives the keys to) is a child made later.
    if (event->type() == QEvent::ChildAdded)
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    return QWebEngineView::event(event);
}

// Offers key presses and releases to the client before the page sees them. A true result from
// OnKeyEvent stops the key here; false, or no handler, lets it go on to the page.
bool CBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QWebEngineView::eventFilter(watched, event);
    std::shared_ptr<CBrowserImpl> browser = m_browser.lock();
    CefKeyboardHandler* handler = browser ? browser->Client()->GetKeyboardHandler() : nullptr;
    if (!handler) return false;
    CefKeyEvent key;
    key.type = event->type() == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
    key.windows_key_code = VirtualKeyOf(static_cast<QKeyEvent*>(event));
    return handler->OnKeyEvent(browser, key);
}

// Qt's own menu appears only when the client has no menu handler or its handler declines by
// returning false.
void CBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    std::shared_ptr<CBrowserImpl> browser = m_browser.lock();
    CefContextMenuHandler* handler = browser ? browser->Client()->GetContextMenuHandler() : nullptr;
    if (handler && handler->RunContextMenu(browser, browser->GetMainFrame())) {
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}

// ---- window information ----

void CefWindowInfo::SetAsChild(HWND parent, RECT rect)
{
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | kTabStop | WS_VISIBLE;
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

void CefWindowInfo::SetAsPopup(HWND parent, const std::wstring& name)
{
    // Without WS_CHILD the parent acts as the owner of a top-level window. Create replaces the
    // CW_USEDEFAULT values below with figures of its own.
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    x = y = width = height = CW_USEDEFAULT;
    window_name = name;
}

// ---- browser ----

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const std::wstring& url)
{
    return CBrowserImpl::Create(windowInfo, client, nullptr, false, url) != nullptr;
}

// Builds the window, then the view and the page, and only then tells the client and starts
// loading. A null page means a new one is made; pop-ups and developer tools bring theirs. Null is
// returned when there is no client, no profile or no window.
CefRefPtr<CBrowserImpl> CBrowserImpl::Create(const CefWindowInfo& info, CefRefPtr<CefClient> client, CWebPage* page,
                                             bool popup, const std::wstring& url)
{
    stEngine& engine = Engine();
    QWebEngineProfile* profile = EngineProfile();
    if (!client || !profile) return nullptr;
    bool child = (info.style & WS_CHILD) != 0;
    int x = info.x, y = info.y, width = info.width, height = info.height;
    // The defaults are replaced in pairs: x at CW_USEDEFAULT with y at 50 gives 100 for both, and
    // one default side gives 800 by 600. A child window keeps the numbers it was given.
    if (!child && (x == CW_USEDEFAULT || y == CW_USEDEFAULT)) x = y = 100;
    if (!child && (width == CW_USEDEFAULT || height == CW_USEDEFAULT)) {
        width = kPopupWidth;
        height = kPopupHeight;
    }
    CefRefPtr<CBrowserImpl> browser(new CBrowserImpl());
    // Shown once the page is in place; top-level browsers get a normal frame.
    browser->m_hWnd = CreateWindowExW(0, kWindowClass, info.window_name.c_str(), info.style & ~WS_VISIBLE, x, y,
                                      width, height, info.parent_window, browser.get());
    QWidget* host = WidgetFromHandle(browser->m_hWnd);
    if (!host) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"browser window cannot be made");
        if (page) page->deleteLater();
        return nullptr;
    }
    if (!child) host->setWindowFlags(Qt::Window);
    browser->m_nId = engine.nextId++;
    browser->m_bPopup = popup;
    browser->m_pClient = client;
    browser->m_pFrame = std::make_shared<CMainFrame>(browser);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    browser->m_pView = new CBrowserView(host, browser);
    layout->addWidget(browser->m_pView);
    if (!page) page = new CWebPage(profile, true);
    // A pop-up's page is still a child of its opener's page; left so, it would be deleted together
    // with that page.
    page->setParent(nullptr);
    page->SetBrowser(browser);
    browser->m_pPage = page;
    // Connected before the load below is started, so its title and its end are reported.
    browser->ConnectPage();
    browser->m_pView->setPage(page);
    engine.browsers.push_back(browser);
    page->LogCausedLine(BrowserLine(browser->m_nId, "created: ", ToUrl(url)));
    // The client hears of the browser while it is still hidden and may close it from this call,
    // which is why the window is checked again before it is shown.
    if (CefLifeSpanHandler* handler = client->GetLifeSpanHandler()) handler->OnAfterCreated(browser);
    if ((info.style & WS_VISIBLE) && IsWindow(browser->m_hWnd)) ShowWindow(browser->m_hWnd, SW_SHOW);
    // Pop-ups and developer tools come with an empty address, as their pages get their content by
    // other means.
    if (!url.empty() && browser->m_pPage) browser->m_pPage->load(ToUrl(url));
    return browser;
}

CBrowserImpl::~CBrowserImpl()
{
    if (m_pPage) m_pPage->deleteLater();
}

// The handlers hold the browser weakly, since they live as long as the page, and a strong
// reference would let the page keep its browser alive. Closing deletes the page later, so signals
// can still arrive in between; the checks of m_bClosed keep those from the client.
void CBrowserImpl::ConnectPage()
{
    std::weak_ptr<CBrowserImpl> weak = weak_from_this();
    QObject::connect(m_pPage, &QWebEnginePage::titleChanged, [weak](const QString& title) {
        std::shared_ptr<CBrowserImpl> self = weak.lock();
        if (!self || self->m_bClosed) return;
        if (CefDisplayHandler* handler = self->m_pClient->GetDisplayHandler())
            handler->OnTitleChange(self, title.toStdWString());
    });
    QObject::connect(m_pPage, &QWebEnginePage::loadFinished, [weak](bool ok) {
        std::shared_ptr<CBrowserImpl> self = weak.lock();
        if (!self || self->m_bClosed || !self->m_pPage) return;
        // The address that was asked for, which can differ from the current one after a redirect
        // or a failure; a load error is reported under it.
        QUrl requested = self->m_pPage->requestedUrl();
        std::wstring url = requested.toString().toStdWString();
        self->m_pPage->LogCausedLine(BrowserLine(self->m_nId, ok ? "loaded: " : "failed to load: ", requested));
        CefLoadHandler* handler = self->m_pClient->GetLoadHandler();
        if (!handler) return;
        if (ok) handler->OnLoadEnd(self, self->m_pFrame);
        else handler->OnLoadError(self, self->m_pFrame, url);
    });
    QObject::connect(m_pPage, &QWebEnginePage::windowCloseRequested, [weak] {
        // Not inside the page's own signal: closing deletes the page.
        QTimer::singleShot(0, [weak] {
            if (std::shared_ptr<CBrowserImpl> self = weak.lock()) self->CloseBrowser(false);
        });
    });
    QObject::connect(m_pPage, &QWebEnginePage::geometryChangeRequested, [weak](const QRect& frame) {
        std::shared_ptr<CBrowserImpl> self = weak.lock();
        // A page may move and size its window only in a browser made as a pop-up; an embedded one
        // stays where its parent put it.
        if (self && self->m_bPopup && IsWindow(self->m_hWnd))
            MoveWindow(self->m_hWnd, frame.x(), frame.y(), frame.width(), frame.height(), TRUE);
    });
    QObject::connect(m_pPage, &QWebEnginePage::renderProcessTerminated,
                     [weak](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         std::shared_ptr<CBrowserImpl> self = weak.lock();
                         // A closed browser is not turned away here, so the end of its process is
                         // still logged while the page exists.
                         if (!self || !self->m_pPage) return;
                         QString line = BrowserLine(self->m_nId, "page process ended, status ") +
                                        QStringLiteral("%1 code %2").arg((int)status).arg(code);
                         // Its end is the program's when the program ended it.
                         if (self->m_pPage->StoppedForMemory()) self->m_pPage->LogStopLine(line);
                         else self->m_pPage->LogCausedLine(line);
                     });
}

void CBrowserImpl::Reload()
{
    if (m_pPage) m_pPage->triggerAction(QWebEnginePage::Reload);
}

// Identifiers come from a counter that only goes up, so equal numbers mean the same browser. A
// null argument is never the same.
bool CBrowserImpl::IsSame(const CefRefPtr<CefBrowser>& that) const
{
    return that && that->GetIdentifier() == m_nId;
}

void CBrowserImpl::SetFocus(bool focus)
{
    if (!m_pView) return;
    if (focus) m_pView->setFocus(Qt::OtherFocusReason);
    else m_pView->clearFocus();
}

// Each browser has at most one tools window: while it is open, another call shows it and brings it
// to the front, and the arguments of that call are ignored.
void CBrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client)
{
    if (std::shared_ptr<CBrowserImpl> open = m_devTools.lock()) {
        ShowWindow(open->m_hWnd, SW_SHOW);
        SetForegroundWindow(open->m_hWnd);
        return;
    }
    QWebEngineProfile* profile = EngineProfile();
    if (!m_pPage || !profile) return;
    auto* tools = new CWebPage(profile, false);
    m_pPage->setDevToolsPage(tools);
    m_devTools = Create(windowInfo, client, tools, true, std::wstring());
}

// Unless forced, the client is asked first, and a true result from DoClose leaves the window
// standing. The real clean-up happens in OnWindowDestroyed, which DestroyWindow reaches through
// WM_DESTROY. A call on a closed browser does nothing.
void CBrowserImpl::CloseBrowser(bool forceClose)
{
    if (m_bClosed || !m_hWnd) return;
    // Keeps the browser alive to the end of this function, as the clean-up takes it off the
    // engine's list and the window's last message drops its reference to itself.
    std::shared_ptr<CBrowserImpl> self = shared_from_this();
    if (!forceClose)
        if (CefLifeSpanHandler* handler = m_pClient->GetLifeSpanHandler())
            if (handler->DoClose(self)) return;
    DestroyWindow(m_hWnd);
}

void CBrowserImpl::OpenPopup(CWebPage* page, const std::wstring& url)
{
    CefWindowInfo info;
    HWND owner = m_hWnd;
    // Owned by the opener's top-level window, so it closes with it.
    while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    info.SetAsPopup(owner, std::wstring());
    // The pop-up shares its opener's client, so the same handlers serve both. Its address is left
    // empty because the page is already on its way there; url serves the log line below.
    Create(info, m_pClient, page, true, std::wstring());
    if (m_pPage)
        m_pPage->LogCausedLine(QStringLiteral("pop-up of browser %1: %2").arg(QString::number(m_nId), AddressForLog(QUrl(Q(url)))));
}

void CBrowserImpl::DeliverPageCall(CefRefPtr<CefProcessMessage> message)
{
    if (m_bClosed) return;
    m_pClient->OnProcessMessageReceived(shared_from_this(), PID_RENDERER, message);
}

LRESULT CBrowserImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Handled without DefWindowProcW, which would destroy the window even when the client refuses
    // the close.
    case WM_CLOSE:
        CloseBrowser(false);
        return 0;
    case WM_DESTROY:
        OnWindowDestroyed();
        return 0;
    case WM_NCDESTROY: {
        // Cleared before the self-reference is given up: when "last" goes out of scope the browser
        // may be deleted, so nothing after it may touch a member.
        m_hWnd = nullptr;
        // The last call the window brings; the browser may go with it.
        std::shared_ptr<CBrowserImpl> last = std::move(m_pSelfUntilGone);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Runs whether the window was closed through CloseBrowser or destroyed along with its parent. The
// closed flag is set before any outside call, so a handler that closes the browser again finds
// nothing left to do.
void CBrowserImpl::OnWindowDestroyed()
{
    if (m_bClosed) return;
    std::shared_ptr<CBrowserImpl> self = shared_from_this();
    m_bClosed = true;
    // Taking the browser off the list may drop the last outside reference while window messages
    // are still to come; this one holds it until WM_NCDESTROY.
    m_pSelfUntilGone = self;
    if (std::shared_ptr<CBrowserImpl> tools = m_devTools.lock()) tools->CloseBrowser(true);
    // Told before the removal below, so the browser is still on the engine's list while the client
    // handles its end.
    if (CefLifeSpanHandler* handler = m_pClient->GetLifeSpanHandler()) handler->OnBeforeClose(self);
    std::vector<CefRefPtr<CBrowserImpl>>& list = Engine().browsers;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (m_pPage) m_pPage->LogCausedLine(BrowserLine(m_nId, "closed"));
    else EngineLog(L"browser " + std::to_wstring(m_nId) + L" closed");
    // Later, in this order: the call that closed the browser may come from the page.
    if (m_pView) m_pView->deleteLater();
    if (m_pPage) {
        // Until the deferred deletion runs, the page no longer finds a browser, so a late
        // navigation does not reach the client.
        m_pPage->SetBrowser(nullptr);
        m_pPage->deleteLater();
    }
}
