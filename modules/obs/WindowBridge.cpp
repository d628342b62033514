#include "WindowBridge.h"
#include "EngineLog.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <mutex>

// Weak: resolved against the program that loaded the module (it must export them).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) __attribute__((weak));
HWND GetParent(HWND window) __attribute__((weak));
QWidget* WidgetFromHandle(HWND window) __attribute__((weak));

// Where the pane's watch hands its news; shared with the watcher object, which the
// pane owns and which may outlive the watch.
struct stPaneNews {
    std::mutex lock;
    std::function<void(bool)> seen;           // both empty once the watch ended
    std::function<void(int, int)> sized;
    void Tell(bool shown)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (seen) seen(shown);
    }
    void TellSize(int width, int height)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (sized) sized(width, height);
    }
};

namespace {

bool HasWindowLayer()
{
    static const bool present = PostMessageW && GetParent && WidgetFromHandle;
    static bool logged = false;
    if (!present && !logged) {
        logged = true;
        ENGINE_LOG(kEngineWarning, L"OBS: the program exports no window layer; no posting, no preview");
    }
    return present;
}

// Filters the pane's and its window's show and hide events, and the exposure of the
// window's X window.
class CPaneWatcher final : public QObject {
public:
    CPaneWatcher(QWidget* pane, std::shared_ptr<stPaneNews> news) : QObject(pane), m_pPane(pane), m_pNews(std::move(news))
    {
        pane->installEventFilter(this);
        if (pane->window() != pane) pane->window()->installEventFilter(this);
        WatchTopWindow();
    }
    bool Seen(const QEvent* event) const
    {
        // A hide from code hides; the spontaneous one Qt sends on a minimise request
        // leaves the widgets visible, and counts only once the X server has unmapped
        // the window: without a window manager to honour it, it stays on the screen.
        if (event && event->type() == QEvent::Hide && !event->spontaneous()) return false;
        QWindow* top = m_pPane->window()->windowHandle();
        return m_pPane->isVisible() && (!top || top->isExposed());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QEvent::Type type = event->type();
        if (type == QEvent::Show) WatchTopWindow();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Expose) m_pNews->Tell(Seen(event));
        if (type == QEvent::Resize && watched == m_pPane) TellSize();
        return false;
    }

public:
    // The pane's size in the X window's pixels.
    void TellSize()
    {
        qreal ratio = m_pPane->devicePixelRatioF();
        m_pNews->TellSize((int)(m_pPane->width() * ratio), (int)(m_pPane->height() * ratio));
    }

private:
    // The top-level's X window exists once it was first shown.
    void WatchTopWindow()
    {
        QWindow* top = m_pPane->window()->windowHandle();
        if (!top || top == m_pTop) return;
        m_pTop = top;
        top->installEventFilter(this);
    }

    QWidget* m_pPane;
    QWindow* m_pTop = nullptr;
    std::shared_ptr<stPaneNews> m_pNews;
};

} // namespace

CPaneWatch::~CPaneWatch()
{
    // The watcher goes with the pane, on the UI thread; from here on it tells nobody.
    std::lock_guard<std::mutex> guard(m_pNews->lock);
    m_pNews->seen = nullptr;
    m_pNews->sized = nullptr;
}

std::unique_ptr<CPaneWatch> WatchPane(HWND pane, std::function<void(bool)> seen, std::function<void(int, int)> sized)
{
    QWidget* widget = pane && HasWindowLayer() ? WidgetFromHandle(pane) : nullptr;
    if (!widget) return nullptr;
    auto news = std::make_shared<stPaneNews>();
    news->seen = std::move(seen);
    news->sized = std::move(sized);
    auto* watcher = new CPaneWatcher(widget, news);
    news->Tell(watcher->Seen(nullptr));
    watcher->TellSize();
    return std::make_unique<CPaneWatch>(news);
}

HWND TopLevelOf(HWND pane)
{
    if (!pane || !HasWindowLayer()) return pane;
    HWND window = pane;
    for (HWND parent = GetParent(window); parent; parent = GetParent(window)) window = parent;
    return window;
}

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window || !HasWindowLayer()) return false;
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

uint64_t NativeWindowOf(HWND pane)
{
    if (!pane || !HasWindowLayer()) return 0;
    QWidget* widget = WidgetFromHandle(pane);
    if (!widget) return 0;
    // The engine draws into the pane's own X window, so the pane must have one; Qt
    // stops painting it so that its background does not flicker over the picture.
    widget->setAttribute(Qt::WA_NativeWindow);
    widget->setUpdatesEnabled(false);
    return (uint64_t)widget->winId();
}
