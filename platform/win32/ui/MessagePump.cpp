#include "private/MessagePump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include <future>

namespace {

const QEvent::Type kPostedType = (QEvent::Type)QEvent::registerEventType();
const QEvent::Type kSentType = (QEvent::Type)QEvent::registerEventType();
const QEvent::Type kCallType = (QEvent::Type)QEvent::registerEventType();

struct CPostedEvent : QEvent {
    CPostedEvent(HWND w, UINT m, WPARAM wp, LPARAM lp, PostDropFn d = nullptr)
        : QEvent(kPostedType), window(w), message(m), wParam(wp), lParam(lp), drop(d)
    {
    }
    // A message never read (its window went first, or the loop ended with it
    // queued) hands its payload to the sender's drop function.
    ~CPostedEvent() override
    {
        if (!delivered && drop) drop(wParam, lParam);
    }
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    PostDropFn drop;
    bool delivered = false;
};

struct CSentEvent : CPostedEvent {
    CSentEvent(HWND w, UINT m, WPARAM wp, LPARAM lp, std::promise<LRESULT>* r) : CPostedEvent(w, m, wp, lp), result(r)
    {
        t = kSentType;
    }
    std::promise<LRESULT>* result;
    bool answered = false;
    ~CSentEvent() override
    {
        // A sent message that is never handled (the loop ended) still releases the sender.
        if (!answered) result->set_value(0);
    }
};

struct CCallEvent : QEvent {
    explicit CCallEvent(std::function<void()> f) : QEvent(kCallType), call(std::move(f)) {}
    std::function<void()> call;
};

std::once_flag g_once;
CMessagePump* g_pump = nullptr;

} // namespace

CMessagePump* CMessagePump::Instance()
{
    if (!QCoreApplication::instance()) return nullptr;
    std::call_once(g_once, [] {
        g_pump = new CMessagePump();
        g_pump->moveToThread(QCoreApplication::instance()->thread());
    });
    return g_pump;
}

CMessagePump::CMessagePump() = default;

HWND CMessagePump::Register(const stWindowEntry& entry)
{
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    uintptr_t id = m_nextHandle;
    m_nextHandle += 4;
    m_windows[id] = entry;
    return (HWND)id;
}

void CMessagePump::Unregister(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_windows.erase((uintptr_t)window);
}

bool CMessagePump::BeginDestroy(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find((uintptr_t)window);
    if (it == m_windows.end() || it->second.destroying) return false;
    it->second.destroying = true;
    return true;
}

stWindowEntry* CMessagePump::Find(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find((uintptr_t)window);
    return it == m_windows.end() ? nullptr : &it->second;
}

bool CMessagePump::Exists(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return window && m_windows.count((uintptr_t)window) != 0;
}

HWND CMessagePump::FindByName(LPCWSTR className, LPCWSTR title)
{
    std::lock_guard<std::mutex> guard(m_lock);
    uintptr_t best = 0;
    for (auto& [id, e] : m_windows) {
        if (e.destroying || e.parent) continue;
        if (className && e.className != className) continue;
        if (title && e.title != title) continue;
        // The newest match, as the most recently made window is usually on top.
        if (id > best) best = id;
    }
    return (HWND)best;
}

std::vector<HWND> CMessagePump::DependentsOf(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<HWND> result;
    for (auto& [id, e] : m_windows)
        if (e.owner == window || e.parent == window) result.push_back((HWND)id);
    return result;
}

std::vector<HWND> CMessagePump::TopLevelWindows()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<HWND> result;
    for (auto& [id, e] : m_windows)
        if (!e.owner && !e.parent && !e.destroying) result.push_back((HWND)id);
    return result;
}

void CMessagePump::SetTitle(HWND window, const std::wstring& title)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find((uintptr_t)window);
    if (it != m_windows.end()) it->second.title = title;
}

bool CMessagePump::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PostDropFn drop)
{
    if (!Exists(window)) return false;
    QCoreApplication::postEvent(this, new CPostedEvent(window, message, wParam, lParam, drop));
    return true;
}

LRESULT CMessagePump::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == thread()) return Dispatch(window, message, wParam, lParam);
    if (!Exists(window)) return 0;
    std::promise<LRESULT> result;
    std::future<LRESULT> answer = result.get_future();
    QCoreApplication::postEvent(this, new CSentEvent(window, message, wParam, lParam, &result));
    return answer.get();
}

void CMessagePump::PostCall(std::function<void()> call)
{
    QCoreApplication::postEvent(this, new CCallEvent(std::move(call)));
}

LRESULT CMessagePump::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered)
{
    IWindowProc* proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_windows.find((uintptr_t)window);
        if (it == m_windows.end()) return 0;   // gone: dropped unread
        proc = it->second.proc;
    }
    if (delivered) *delivered = true;
    return proc->WindowProc(window, message, wParam, lParam);
}

void CMessagePump::customEvent(QEvent* event)
{
    if (event->type() == kPostedType) {
        auto* e = static_cast<CPostedEvent*>(event);
        Dispatch(e->window, e->message, e->wParam, e->lParam, &e->delivered);
    } else if (event->type() == kSentType) {
        auto* e = static_cast<CSentEvent*>(event);
        LRESULT r = Dispatch(e->window, e->message, e->wParam, e->lParam);
        e->answered = true;
        e->result->set_value(r);
    } else if (event->type() == kCallType) {
        static_cast<CCallEvent*>(event)->call();
    }
}

bool CMessagePump::SetTimer(HWND window, UINT_PTR id, UINT milliseconds)
{
    stWindowEntry* entry = Find(window);
    if (!entry) return false;
    QTimer*& timer = entry->timers[id];
    if (!timer) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, window, id] { Dispatch(window, WM_TIMER, id, 0); });
    }
    timer->start((int)std::max<UINT>(milliseconds, 1));
    return true;
}

bool CMessagePump::KillTimer(HWND window, UINT_PTR id)
{
    stWindowEntry* entry = Find(window);
    if (!entry) return false;
    auto it = entry->timers.find(id);
    if (it == entry->timers.end()) return false;
    it->second->stop();
    it->second->deleteLater();
    entry->timers.erase(it);
    return true;
}

void CMessagePump::KillTimers(HWND window)
{
    stWindowEntry* entry = Find(window);
    if (!entry) return;
    for (auto& [id, timer] : entry->timers) {
        timer->stop();
        timer->deleteLater();
    }
    entry->timers.clear();
}

bool CMessagePump::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        m_leftPressedSinceRead = true;
    return QObject::eventFilter(watched, event);
}

SHORT CMessagePump::AsyncKeyState(int key)
{
    Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    bool down = false;
    bool pressed = false;
    switch (key) {
    case VK_LBUTTON:
        down = buttons & Qt::LeftButton;
        pressed = m_leftPressedSinceRead;
        m_leftPressedSinceRead = false;
        break;
    case VK_RBUTTON: down = buttons & Qt::RightButton; break;
    case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
    case VK_CONTROL: down = mods & Qt::ControlModifier; break;
    case VK_MENU: down = mods & Qt::AltModifier; break;
    default: break;
    }
    return (SHORT)((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

// Under the leak sanitizer: fontconfig and D-Bus (X11 sessions) keep caches for the life of the
// process, which the sanitizer would report at exit in every program with windows. The engine's
// RTMP plug-in (libobs' own librtmp) drops a few bytes of every failed or lost connection, and
// its media plug-in drops a packet or two (allocated inside FFmpeg) when a stream source goes
// while it is still opening, which happens on a loaded machine.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:obs-outputs.so\nleak:libavutil.so\n";
}
