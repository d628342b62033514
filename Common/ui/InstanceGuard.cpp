#include "InstanceGuard.h"

#include "Log.h"
#include "UIlib.h"

namespace {

const UINT WM_RAISE_REQUEST = WM_USER + 1;

} // namespace

// A hidden window of the UI thread that turns requests from the socket's thread
// into the raise, which only the UI thread may do.
class CInstanceRelay : public DuiLib::CWindowWnd {
public:
    explicit CInstanceRelay(const CInstanceGuard& guard) : m_guard(guard) {}
    ~CInstanceRelay() override
    {
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }

    bool Start(CInstanceSocket& socket)
    {
        if (!Create(nullptr, L"", 0, 0, 0, 0, 1, 1)) return false;
        HWND relay = m_hWnd;
        return socket.StartAnswering([relay] { ::PostMessageW(relay, WM_RAISE_REQUEST, 0, 0); });
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"KavroInstanceRelay"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_RAISE_REQUEST) {
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Another start asked for the window: %ls\r\n",
                                       m_guard.RaiseWindow() ? L"raised" : L"none shown");
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

private:
    const CInstanceGuard& m_guard;
};

CInstanceGuard::CInstanceGuard(std::wstring mutexName, std::wstring socketName, std::vector<stInstanceWindow> windows)
    : m_strMutexName(std::move(mutexName)), m_strSocketName(std::move(socketName)), m_windows(std::move(windows))
{
}

CInstanceGuard::~CInstanceGuard()
{
    Release();
}

CInstanceGuard::eAcquire CInstanceGuard::Acquire()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, m_strMutexName.c_str());
    if (!mutex) return INSTANCE_FAILED;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        bool asked = CInstanceSocket::Notify(m_strSocketName);
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"%ls already runs; %ls\r\n", m_strSocketName.c_str(),
                                   asked ? L"asked it to show its window" : L"it does not answer");
        CloseHandle(mutex);
        return INSTANCE_OTHER_RUNNING;
    }
    m_hMutex = mutex;
    if (!m_socket.Listen(m_strSocketName))
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Later starts cannot reach this one: no instance socket\r\n");
    return INSTANCE_FIRST;
}

bool CInstanceGuard::StartAnswering()
{
    if (!m_hMutex || m_pRelay) return false;
    m_pRelay = std::make_unique<CInstanceRelay>(*this);
    if (m_pRelay->Start(m_socket)) return true;
    m_pRelay.reset();
    return false;
}

void CInstanceGuard::Release()
{
    // The socket's thread stops before the window it posts to goes.
    m_socket.Close();
    m_pRelay.reset();
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

bool CInstanceGuard::RaiseWindow() const
{
    for (const stInstanceWindow& identity : m_windows) {
        HWND window = FindWindowW(identity.className.c_str(), identity.title.c_str());
        if (!window) continue;
        if (IsIconic(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        return true;
    }
    return false;
}
