/*
 * A named mutex decides which start is the first, and a socket carries the request of a later one
 * to it. There a hidden relay window moves the request from the socket's thread to the UI thread,
 * which raises a window. Acquire must have returned INSTANCE_FIRST before StartAnswering can work,
 * and Release undoes both.
 */
#include "SingleInstance.h"

#include "Log.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"

namespace {

const wchar_t* const kMutexName = L"星澜助手锁";
const wchar_t* const kSocketName = L"KavroTVPlus";
const UINT WM_RAISE_REQUEST = WM_USER + 1;

struct stIdentity {
    const wchar_t* className;
    const wchar_t* title;
};
// The order is the priority: with both the main and the login window open, only the main one is
// raised.
const stIdentity kWindows[] = {
    {L"MainWnd", L"星澜助手"},
    {L"Login", L"星澜登录"},
    {L"WndSplash", L"星澜启动界面"},
};

} // namespace

// A hidden window of the UI thread that turns requests from the socket's thread
// into the raise, which only the UI thread may do.
class CInstanceRelay : public DuiLib::CWindowWnd {
public:
    ~CInstanceRelay() override
    {
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }

    bool Start(CInstanceSocket& socket)
    {
        if (!Create(nullptr, L"", 0, 0, 0, 0, 1, 1)) return false;
        HWND relay = m_hWnd;
        // The callback holds the window handle, not this object, and posting does not wait, so the
        // socket's thread never runs window code.
        return socket.StartAnswering([relay] { ::PostMessageW(relay, WM_RAISE_REQUEST, 0, 0); });
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"KavroInstanceRelay"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_RAISE_REQUEST) {
            // The raise happens while the log call's arguments are evaluated; taking out this log
            // line would take out the raise too.
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Another start asked for the window: %ls\r\n",
                                       RaiseRunningWindow() ? L"raised" : L"none shown");
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance()
{
    Release();
}

CSingleInstance::eAcquire CSingleInstance::Acquire()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!mutex) return INSTANCE_FAILED;
    // CreateMutexW succeeds for an existing name as well, so only the last error tells the two
    // cases apart and it must be read before another call changes it. The mutex is never locked:
    // its existence is the guard.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        bool asked = CInstanceSocket::Notify(kSocketName);
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"KavroTVPlus already runs; %ls\r\n",
                                   asked ? L"asked it to show its window" : L"it does not answer");
        // Keeping this handle would hold the name taken even after the first copy has ended.
        CloseHandle(mutex);
        return INSTANCE_OTHER_RUNNING;
    }
    m_hMutex = mutex;
    // Without the socket this copy still counts as the first; later starts are turned away but
    // cannot bring its window up.
    if (!m_socket.Listen(kSocketName))
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Later starts cannot reach this one: no instance socket\r\n");
    return INSTANCE_FIRST;
}

bool CSingleInstance::StartAnswering()
{
    // Refuses a call without the guard and a second call while a relay exists. A relay that fails
    // to start is dropped, so the call can be repeated.
    if (!m_hMutex || m_pRelay) return false;
    m_pRelay = std::make_unique<CInstanceRelay>();
    if (m_pRelay->Start(m_socket)) return true;
    m_pRelay.reset();
    return false;
}

void CSingleInstance::Release()
{
    // The socket's thread stops before the window it posts to goes.
    m_socket.Close();
    m_pRelay.reset();
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

bool RaiseRunningWindow()
{
    for (const stIdentity& identity : kWindows) {
        HWND window = FindWindowW(identity.className, identity.title);
        if (!window) continue;
        if (IsIconic(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        return true;
    }
    return false;
}
