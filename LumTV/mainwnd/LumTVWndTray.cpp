// The main window's tray icon and its menu, the barrage tool it starts and ends,
// and the room pages it opens in the browser.
#include "LumTVWnd.h"

#include "BarrageArgument.h"
#include "FileHelpers.h"
#include "MainWndMessages.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "win32/Process.h"
#include "win32/Shell.h"
#include "win32/Tray.h"
#include "win32/Window.h"

using namespace DuiLib;

namespace {

const wchar_t* const kCaption = L"星澜助手";
const UINT kTrayIconId = 0;
// The tray menu opens up and to the left of the pointer, as the tray sits at the
// screen's bottom right.
const POINT kTrayMenuOffset = {134, 108};
// The barrage tool is asked to end, then killed after this bound (UI thread).
const DWORD kBarrageExitWaitMs = 1000;

std::wstring BarrageToolFolder()
{
    return GetExeDir() + L"/KavroTVBarrageTool";
}

} // namespace

void CLumTVWnd::SetTrayIcon(bool add)
{
    if (add == m_bTrayIcon) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_hWnd;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    wcsncpy(data.szTip, kCaption, 127);
    if (add) {
        data.hIcon = CPaintManagerUI::LoadSkinIcon(109, 16, 16);
        m_bTrayIcon = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (data.hIcon) DestroyIcon(data.hIcon);
    } else {
        Shell_NotifyIconW(NIM_DELETE, &data);
        m_bTrayIcon = false;
    }
}

void CLumTVWnd::OnTrayIcon(WPARAM, LPARAM lParam)
{
    if (lParam == WM_LBUTTONDOWN) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        SetForegroundWindow(m_hWnd);
    } else if (lParam == WM_RBUTTONDOWN) {
        POINT at{};
        GetCursorPos(&at);
        at.x -= kTrayMenuOffset.x;
        at.y -= kTrayMenuOffset.y;
        ScreenToClient(m_hWnd, &at);
        ShowMenu(m_hWnd, L"MenuTrayIcon.xml", at, &m_PaintManager);
    }
}

bool CLumTVWnd::OnTrayMenuCommand(const CDuiString& name)
{
    if (name == L"ID_MENU_TRAY_SHOW_WND") {
        if (IsIconic(m_hWnd)) {
            ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        } else {
            ::ShowWindow(m_hWnd, SW_SHOW);
            SetForegroundWindow(m_hWnd);
        }
    } else if (name == L"ID_MENU_TRAY_OPEN_HOME") {
        OpenSitePage(L"");
    } else if (name == L"ID_MENU_TRAY_ENTER_OBS_ROOM") {
        OpenRoomPage();
    } else if (name == L"ID_MENU_TRAY_EXIT") {
        PostClose();
    } else {
        return false;
    }
    return true;
}

bool CLumTVWnd::OnRoomOrBarrageClick(CControlUI* sender)
{
    CDuiString name = sender->GetName();
    if (name == L"ButtonUI9") {
        OpenRoomPage();
    } else if (name == L"ID_MAIN_BTN_TOOM_ACTIVITIES") {
        OpenRoomActivities();
    } else if (name == L"ButtonUI11") {
        // One already running (started before a view switch, say) is offered for closing.
        bool running = StartBarrageTool() || IsProgramRunning(GetBarrageToolPath());
        ShowBarrageButtons(true, running);
    } else {
        return false;
    }
    return true;
}

// The title bar offers the chat overlay in one state: 弹幕 while it is not running,
// 关闭弹幕 while it is; neither where it is not offered.
void CLumTVWnd::ShowBarrageButtons(bool offered, bool running)
{
    if (CControlUI* open = Find<CControlUI>(L"ButtonUI11")) open->SetVisible(offered && !running);
    if (CControlUI* close = Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")) close->SetVisible(offered && running);
}

std::wstring CLumTVWnd::GetBarrageToolPath()
{
    return BarrageToolFolder() + L"/" + MapExecutableName(L"KavroTVBarrageTool.exe");
}

// The argument holds the login token: it travels in the environment.
bool CLumTVWnd::StartBarrageTool(bool)
{
    std::wstring path = GetBarrageToolPath();
    if (IsProgramRunning(path)) return false;
    std::string argument = GetSocketUrl() + "|" + WideToUtf8(m_strRoomNum) + "|" + m_strToken;
    return StartProgramWithArgument(path, BARRAGE_ARG_ENV, argument) > 0;
}

// Only our own tool: a program of the same name elsewhere is left alone.
void CLumTVWnd::KillBarrageTool()
{
    TerminateProcessesByExeName(L"KavroTVBarrageTool.exe", BarrageToolFolder(), kBarrageExitWaitMs);
}

void CLumTVWnd::OpenRoomPage()
{
    if (m_strRoomUrl.empty()) return;
    ShellExecuteW(nullptr, L"open", m_strRoomUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The address carries the token: the browser gets it through a private page, not
// on a command line.
void CLumTVWnd::OpenRoomActivities()
{
    std::string token = GetCurrentToken();
    if (m_strRoomUrl.empty() || token.empty()) return;
    OpenUrlKeepingSecrets(m_strRoomUrl + L"?token=" + Utf8ToWide(token));
}
