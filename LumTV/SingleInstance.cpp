#include "SingleInstance.h"

#include "Log.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const wchar_t* const kMutexName = L"星澜助手锁";
const char* const kSocketName = "/KavroTVPlus.sock";
const UINT WM_RAISE_REQUEST = WM_USER + 1;
// A request is one short line; a peer that sends nothing is not waited for long.
const int kRequestWaitMs = 500;

struct stIdentity {
    const wchar_t* className;
    const wchar_t* title;
};
const stIdentity kWindows[] = {
    {L"MainWnd", L"星澜助手"},
    {L"Login", L"星澜登录"},
    {L"WndSplash", L"星澜启动界面"},
};

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Drains one request (whatever it holds) so the peer's write never blocks.
void ReadRequest(int fd)
{
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, kRequestWaitMs) > 0) {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        (void)n;
    }
}

} // namespace

// A hidden window of the UI thread that turns requests from the socket's thread
// into the raise, which only the UI thread may do.
class CInstanceRelay : public DuiLib::CWindowWnd {
public:
    explicit CInstanceRelay(int listenFd) : m_nListenFd(listenFd) {}
    ~CInstanceRelay() override { Stop(); }

    bool Start()
    {
        if (!Create(nullptr, L"", 0, 0, 0, 0, 1, 1)) return false;
        HWND relay = m_hWnd;
        int fd = m_nListenFd;
        std::atomic<bool>* stopping = &m_bStopping;
        m_thread = std::thread([relay, fd, stopping] {
            for (;;) {
                int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) {
                    if (*stopping) return;
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                ReadRequest(peer);
                close(peer);
                if (*stopping) return;
                ::PostMessageW(relay, WM_RAISE_REQUEST, 0, 0);
            }
        });
        return true;
    }

    void Stop()
    {
        if (m_thread.joinable()) {
            m_bStopping = true;
            shutdown(m_nListenFd, SHUT_RDWR);   // wakes the blocked accept
            m_thread.join();
        }
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"KavroInstanceRelay"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_RAISE_REQUEST) {
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Another start asked for the window: %ls\r\n",
                                       RaiseRunningWindow() ? L"raised" : L"none shown");
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

private:
    int m_nListenFd;
    std::atomic<bool> m_bStopping{false};
    std::thread m_thread;
};

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance()
{
    Release();
}

std::string CSingleInstance::SocketPath() const
{
    std::wstring folder = GetUserObjectFolder();
    return folder.empty() ? std::string() : PathToNarrow(folder) + kSocketName;
}

CSingleInstance::eAcquire CSingleInstance::Acquire()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!mutex) return INSTANCE_FAILED;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        bool asked = AskRunningCopy(SocketPath());
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"KavroTVPlus already runs; %ls\r\n",
                                   asked ? L"asked it to show its window" : L"it does not answer");
        CloseHandle(mutex);
        return INSTANCE_OTHER_RUNNING;
    }
    m_hMutex = mutex;
    if (!Listen())
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Later starts cannot reach this one: no instance socket\r\n");
    return INSTANCE_FIRST;
}

bool CSingleInstance::Listen()
{
    sockaddr_un address;
    std::string path = SocketPath();
    if (!FillAddress(path, address)) return false;
    // Holding the mutex makes any socket file left there a crashed run's.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    m_nListenFd = fd;
    return true;
}

bool CSingleInstance::StartAnswering()
{
    if (m_nListenFd < 0 || m_pRelay) return false;
    m_pRelay = std::make_unique<CInstanceRelay>(m_nListenFd);
    if (m_pRelay->Start()) return true;
    m_pRelay.reset();
    return false;
}

void CSingleInstance::Release()
{
    m_pRelay.reset();
    if (m_nListenFd >= 0) {
        close(m_nListenFd);
        m_nListenFd = -1;
        unlink(SocketPath().c_str());
    }
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

bool CSingleInstance::AskRunningCopy(const std::string& socketPath)
{
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6;
    close(fd);
    return sent;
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
