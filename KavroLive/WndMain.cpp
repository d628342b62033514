#include "WndMain.h"

#include "LiveArgs.h"
#include "Log.h"
#include "PostedPayload.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "WndLiveLib.h"
#include "win32/Kernel.h"
#include "win32/Session.h"
#include "win32/Shell.h"

#include <cstring>

using namespace DuiLib;

namespace {

// After a size change the layout settles first; then the browser follows the panel.
const UINT WM_FIT_BROWSER = WM_USER + 102;
// The reader's waits are this long, so a stop takes effect within one slice.
const DWORD kReadSliceMs = 100;
const DWORD kReaderStopBoundMs = 500;
const int kDockedDistance = 50;

std::wstring MakeGuessUrlW(const std::wstring& path)
{
    return Utf8ToWide(GetSiteHost(HOST_GUESS)) + path;
}

// The close that QUIT posts, told apart from the window system's and the page's.
const WPARAM kCloseForQuit = 2;

} // namespace

void LogLiveEnd(const std::wstring& why)
{
    // The browser engine's "closed" lines say that a browser ended, not why.
    LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, L"KavroLive ends: %ls\r\n", why.c_str());
}

// What the reader thread uses, shared with the window so that a reader that
// outlives the window's bounded wait still has everything it touches.
struct stLinkReader {
    CChatLinkEnd link;
    HANDLE hThread = nullptr;
    HWND hWnd = nullptr;
    std::atomic<bool> bStopRead{false};

    // SHOW and MOVE travel with a heap copy of the record: the handler frees it, or
    // the post does when the window is gone before it reads it.
    void PostRecord(int command, const stChatMsg& record)
    {
        PostLParamPayload(hWnd, WM_CHAT_COMMAND, (WPARAM)command, std::make_unique<stChatMsg>(record));
    }

    void Run()
    {
        while (!bStopRead) {
            DWORD result = link.Wait(kReadSliceMs);
            if (result == WAIT_TIMEOUT) continue;
            if (result != WAIT_OBJECT_0) {
                Sleep(kReadSliceMs);   // a failing wait must not spin
                continue;
            }
            // One wake may stand for several records: all of them are taken, in order.
            stChatMsg record;
            while (!bStopRead && link.Read(&record)) Handle(record);
        }
    }

    void Handle(const stChatMsg& record)
    {
        switch (record.nCommand) {
        case CHAT_CMD_SHOW:
            LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, L"recv SHOW:%d, %d\n", record.nX, record.nY);
            PostRecord(CHAT_CMD_SHOW, record);
            break;
        case CHAT_CMD_HIDDEN:
            LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, L"recv HIDDEN:%d, %d\n", record.nX, record.nY);
            PostMessageW(hWnd, WM_CHAT_COMMAND, CHAT_CMD_HIDDEN, 0);
            break;
        case CHAT_CMD_QUIT:
            // The link's folder tells whose QUIT it was: the run's beside it have their own.
            LogLiveEnd(L"QUIT from KavroTVPlus over the link in " + GetUserObjectFolder());
            bStopRead = true;
            // KavroTVPlus is going: the window's close must not hold this process.
            EndProcessWithin(kLiveEndBoundMs, 0);
            PostMessageW(hWnd, WM_CLOSE, kCloseForQuit, 0);
            break;
        case CHAT_CMD_MOVE: PostRecord(CHAT_CMD_MOVE, record); break;
        case CHAT_CMD_SHOW_LIB: PostMessageW(hWnd, WM_SHOW_LIVE_LIB, 1, 0); break;
        default: break;   // read and dropped
        }
    }
};

CWndMain::CWndMain(CDuiString skinFile, CDuiString skinFolder) : CWndBase(skinFile, skinFolder, nullptr) {}

CWndMain::~CWndMain()
{
    if (!m_pReader) return;
    m_pReader->bStopRead = true;
    if (m_pReader->hThread) {
        if (WaitForSingleObject(m_pReader->hThread, kReaderStopBoundMs) != WAIT_OBJECT_0)
            LogAt(L"WndMain.cpp", __LINE__)(LOG_WARNING, L"link reader did not stop in time: left running\r\n");
        CloseHandle(m_pReader->hThread);   // a reader still running keeps its state
    }
}

void CWndMain::InitWindow()
{
    m_pLblLiveNum = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_COMM_LIVE_NUM"));
    m_pPanel = m_PaintManager.FindControl(L"ID_COMM_PANEL");
    m_pOptOnTopmost = m_PaintManager.FindControl(L"ID_COMM_BTN_ON_TOPMOST");
    m_pOptOffTopmost = m_PaintManager.FindControl(L"ID_COMM_BTN_OFF_TOPMOST");
    // KavroTVPlus made the objects; this end only opens them. Without them the
    // window works without commands.
    m_pReader = std::make_shared<stLinkReader>();
    m_pReader->hWnd = m_hWnd;
    bool open = m_pReader->link.Open();
    LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, open ? L"link to KavroTVPlus opened in %ls\r\n"
                                                  : L"no link to KavroTVPlus in %ls: no commands will come\r\n",
                                    GetUserObjectFolder().c_str());
}

void CWndMain::StartReader()
{
    // No reader without the link: it would wait on nothing and read nothing.
    if (!m_pReader || !m_pReader->link.IsOpen()) return;
    std::shared_ptr<stLinkReader> reader = m_pReader;
    reader->hThread = CreateThread([reader] { reader->Run(); });
}

void CWndMain::OnPrepar()
{
    m_pWebHandler = std::make_shared<CWebHandlerLive>(m_hWnd);
    m_pWebHandler->SetOwner(m_hWnd);
    RECT rect = m_pPanel ? m_pPanel->GetPos() : RECT{};
    CreateChildBrowser(rect, m_hWnd, m_strUrl, m_pWebHandler);
    m_strToken = TokenOfChatUrl(m_strUrl);
    m_strGuessUrl = MakeGuessUrlW(L"/index/host-guess-list?token=") + m_strToken;
    StartReader();
}

void CWndMain::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name.CompareNoCase(L"ID_COMM_BTN_CLOSE") == 0) CloseChatWnd();
    else if (name.CompareNoCase(L"ID_COMM_BTN_GUESS") == 0) OpenUrlKeepingSecrets(m_strGuessUrl);
    else if (name.CompareNoCase(L"ID_COMM_BTN_BROWSER") == 0) OpenUrlKeepingSecrets(m_strUrl);
    else if (name.CompareNoCase(L"ID_COMM_BTN_REFRESH") == 0) {
        if (m_pWebHandler) m_pWebHandler->LoadUrl(m_strUrl);
    } else if (name.CompareNoCase(L"ID_COMM_BTN_ON_TOPMOST") == 0) SetTopmost(true);
    else if (name.CompareNoCase(L"ID_COMM_BTN_OFF_TOPMOST") == 0) SetTopmost(false);
}

// Acts on this window itself, whichever window is active.
void CWndMain::SetTopmost(bool topmost)
{
    SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    m_bTopmost = topmost;
    if (m_pOptOffTopmost) m_pOptOffTopmost->SetVisible(topmost);
    if (m_pOptOnTopmost) m_pOptOnTopmost->SetVisible(!topmost);
}

void CWndMain::CloseChatWnd()
{
    m_bShown = false;
    ShowWindow(false, false);
    if (!m_pReader || !m_pReader->link.Write(MakeChatMsg(CHAT_CMD_HIDDEN))) return;
    LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, L"KavroLive chat window closed by the host: HIDDEN written\r\n");
}

void CWndMain::WriteChatMsg(const stChatMsg& msg)
{
    if (!m_pReader || !m_pReader->link.Write(msg)) return;
    LogAt(L"WndMain.cpp", __LINE__)(LOG_SAY, L"KavroLive write msg:%d\r\n", msg.nCommand);
}

void CWndMain::OnChatCommand(int command, const stChatMsg* msg)
{
    HWND active = m_pWndActive ? m_pWndActive->GetHWND() : m_hWnd;
    if (command == CHAT_CMD_SHOW && msg) {
        m_bShown = true;
        // Above everything once, then the host's own top-most choice.
        SetWindowPos(active, HWND_TOPMOST, msg->nX, msg->nY, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetWindowPos(active, m_bTopmost ? HWND_TOPMOST : HWND_NOTOPMOST, msg->nX, msg->nY, 0, 0,
                     SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(active);
    } else if (command == CHAT_CMD_HIDDEN) {
        m_bShown = false;
        ::ShowWindow(active, SW_HIDE);
    } else if (command == CHAT_CMD_MOVE && msg && m_bShown) {
        // Farther than this to the left of where KavroTVPlus wants it, the host has
        // pulled it away: it stays there.
        if (m_nPosX - msg->nX <= kDockedDistance)
            SetWindowPos(active, nullptr, msg->nX, msg->nY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    }
}

LRESULT CWndMain::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = TRUE;
    switch (uMsg) {
    case WM_CHAT_COMMAND: {
        std::unique_ptr<stChatMsg> record(reinterpret_cast<stChatMsg*>(lParam));
        OnChatCommand((int)wParam, record.get());
        return 0;
    }
    case WM_PAGE_CALL:
        if (m_pLblLiveNum) m_pLblLiveNum->SetText(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_SHOW_LIVE_LIB:
        m_bShown = true;
        OpenLiveLib();
        return 0;
    case WM_FIT_BROWSER:
        if (m_pWebHandler && m_pPanel) m_pWebHandler->MoveBrowser(m_pPanel->GetPos());
        return 0;
    case WM_ENDSESSION:
        // A termination request closes the window as a quit does before the loop ends;
        // after the display's loss no window may be touched.
        if (wParam && !(lParam & ENDSESSION_CRITICAL)) {
            LogLiveEnd(L"a termination request (a signal, or KavroTVPlus ended)");
            g_bClosing = true;
            DestroyWindow(m_hWnd);
        } else if (wParam) {
            LogLiveEnd(L"the display was lost");
        }
        return 0;
    default: bHandled = FALSE; return 0;
    }
}

void CWndMain::OpenLiveLib()
{
    if (!m_pWndLiveLib) {
        auto* window = new CWndLiveLib(L"WndLiveLib.xml", L"skin", this);
        if (!window->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT)) {
            delete window;
            return;
        }
        m_pWndLiveLib = window;
    }
    HWND library = m_pWndLiveLib->GetHWND();
    RECT place{};
    if (IsWindowVisible(library)) {
        GetWindowRect(library, &place);
    } else {
        GetWindowRect(m_hWnd, &place);
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
    // To the front once, never top-most afterwards.
    SetWindowPos(library, HWND_TOPMOST, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(library, HWND_NOTOPMOST, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    m_pWndActive = m_pWndLiveLib;
    SetForegroundWindow(library);
}

LRESULT CWndMain::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // QUIT said why already.
    if (wParam != kCloseForQuit && !g_bClosing) LogLiveEnd(L"the chat window was closed by the window system or its page");
    g_bClosing = true;
    bHandled = FALSE;
    return 0;
}

LRESULT CWndMain::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_pWebHandler) ::PostMessageW(m_hWnd, WM_FIT_BROWSER, 0, 0);
    bHandled = FALSE;
    return 0;
}

LRESULT CWndMain::OnMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    m_nPosX = (short)LOWORD(lParam);
    bHandled = FALSE;
    return 0;
}

LRESULT CWndMain::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_pWebHandler) m_pWebHandler->SetBrowserFocus(true);
    bHandled = FALSE;
    return 0;
}
