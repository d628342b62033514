// The main window's custom messages, hotkeys, publishing threads, size and move
// handling, and its shutdown.
#include "LumTVWnd.h"

#include "LiveStatusThread.h"
#include "Log.h"
#include "MainWndMessages.h"
#include "PictureDecoder.h"
#include "PublishThread.h"
#include "ReportInfo.h"
#include "SocketIORemote.h"
#include "TextHelpers.h"
#include "WndBarrInfo.h"
#include "WndCommCtrl.h"
#include "WndExitPrompt.h"
#include "WndLockRes.h"
#include "WndMsgBoxUI.h"
#include "WndObsOnLineInfo.h"
#include "WndSubVideo.h"
#include "win32/CommonDialogs.h"
#include "win32/Kernel.h"
#include "win32/Session.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <condition_variable>
#include <functional>
#include <iterator>

using namespace DuiLib;

#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kCaption = L"星澜助手";
// A lost connection while the start thread still runs is its own start's affair.
const DWORD kStartThreadCheckMs = 100;
// How long the exit lets the engine's queued calls run: more than one wait of the
// engine for a recording to end.
const DWORD kEngineDrainMs = 30000;

const wchar_t* const kSubWindowTitles[] = {
    L"星澜提示框", L"星澜自定义位置", L"星澜气氛位置", L"星澜测速", L"星澜商城", L"星澜房间海报", L"星澜房间标题",
    L"星澜重命名", L"星澜设置", L"星澜游戏", L"星澜窗口", L"星澜摄像头", L"星澜截屏", L"星澜直播流",
    L"星澜单视频", L"星澜多视频", L"星澜计时器", L"星澜文字动画", L"星澜文字比分", L"星澜文字背景", L"星澜普通文字",
    L"星澜心率", L"星澜动画", L"星澜logo", L"星澜图片", L"星澜待机图片"};

} // namespace

std::shared_ptr<stPublishThread> StartPublishThread(std::function<void(stPublishThread&)> body)
{
    auto state = std::make_shared<stPublishThread>();
    // Not waited for past its bound here; the program's end waits for it.
    CloseHandle(CreateThread([state, body = std::move(body)] {
        body(*state);
        std::lock_guard<std::mutex> guard(state->lock);
        state->bDone = true;
        state->ended.notify_all();
    }));
    return state;
}

void FinishPublishThread(std::shared_ptr<stPublishThread>& thread, const wchar_t* kind)
{
    if (!thread) return;
    if (!thread->WaitFor(kPublishThreadWaitMs)) {
        thread->bStop = true;
        MAINLOG(LOG_ERROR, L"%ls thread did not end within %u ms; it is left to end by itself", kind,
                (unsigned)kPublishThreadWaitMs);
    }
    thread.reset();
}

LRESULT CLumTVWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    switch (uMsg) {
    case WM_OBS_DISCONNECTED: OnDisconnected(); break;
    case WM_OBS_CAMERA_FAILED:
        if (IsWindow(m_hCameraDialog)) ::PostMessageW(m_hCameraDialog, WM_OBS_CAMERA_FAILED, 0, 0);
        break;
    case OBS_ONLINE_SUCCESS: OnEngineOnline(); break;
    case WM_OBS_RECORD_FAILED: OnRecordFailed((int)wParam, (int)lParam); break;
    case WM_OBS_SCENES_UNREADABLE: OnScenesUnreadable((int)wParam); break;
    case WM_OBS_DECODER_MISSING: OnDecoderMissing(); break;
    case WM_OBS_MARQUEE_DONE: OnMarqueeDone((int)lParam); break;
    case WM_MARQUEE_RES_READY: OnMarqueeResReady(wParam, lParam); break;
    case WM_OBS_HOTKEY:
        if (wParam == 0 || m_bRemoteMode) return 0;
        OnHotkey(wParam, lParam);
        break;
    case WM_OBS_FOLLOWERS: OnFollowers(wParam); break;
    case WM_MENU_COMMAND: OnMenuCommand(wParam, lParam); break;
    case WM_TRAY_NOTIFY: OnTrayIcon(wParam, lParam); break;
    case WM_START_PUBLISH: OnStartPublish(); break;
    case WM_START_PUBLISH_FAILED: OnStartPublishFailed(); break;
    case WM_PUBLISH_STARTED: OnPublishStarted(); break;
    case WM_STOP_PUBLISH: OnStopPublish(); break;
    case WM_OBS_ONLINE_END: OnPublishEnded(); break;
    case WM_FRAME_ALERT: ShowFrameAlert(wParam != 0); break;
    case WM_ENDSESSION:
        if (wParam) OnEndSession(lParam);
        break;
    case WM_REMOTE_SHOW_LEFTTOP_LOGO: ShowRemoteLeftTopLogo((int)wParam); break;
    case WM_REMOTE_SHOW_RIGHTTOP_LOGO: ShowRemoteRightTopLogo(); break;
    case WM_REMOTE_SHOW_SCORE: {
        std::unique_ptr<RemoteScoreTexts> texts(reinterpret_cast<RemoteScoreTexts*>(wParam));
        if (texts) ShowRemoteScore((*texts)[0], (*texts)[1], (*texts)[2], (*texts)[3]);
        break;
    }
    case WM_REMOTE_SHOW_LEFTBOTTOM_LOGO:
    case WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO:
    case WM_REMOTE_SHOW_SUBTITLE:
    case WM_REMOTE_START_STREAM: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(wParam));
        if (!text) break;
        if (uMsg == WM_REMOTE_SHOW_LEFTBOTTOM_LOGO) ShowRemoteLeftBottomLogo(*text);
        else if (uMsg == WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO) ShowRemoteRightBottomLogo(*text);
        else if (uMsg == WM_REMOTE_SHOW_SUBTITLE) ShowRemoteSubtitle(*text);
        else if (!m_pSioRemote) StartRemoteStream(*text);
        else if (StartRemoteStream(*text)) m_pSioRemote->StreamShown(*text, (unsigned long long)lParam);
        else m_pSioRemote->ForgetStream(*text, (unsigned long long)lParam);
        break;
    }
    case WM_REMOTE_HIDE_LEFTTOP_LOGO:
    case WM_REMOTE_HIDE_RIGHTTOP_LOGO:
    case WM_REMOTE_HIDE_SCORE:
    case WM_REMOTE_HIDE_LEFTBOTTOM_LOGO:
    case WM_REMOTE_HIDE_RIGHTBOTTOM_LOGO:
    case WM_REMOTE_HIDE_SUBTITLE: HideRemoteOverlay((int)(uMsg - WM_REMOTE_HIDE_LEFTTOP_LOGO)); break;
    case WM_REMOTE_NEW_CONNECT: OnRemoteNewConnect(wParam); break;
    case WM_REMOTE_CUT_OFF: OnRemoteCutOff(); break;
    case WM_REMOTE_HANDSHAKE:
        SetIsHoster(true);
        SetOfficialAccount(true);
        break;
    case WM_REMOTE_STOP_STREAM: OnRemoteStopStream(wParam, lParam); break;
    case WM_REMOTE_SWITCH_LENS: OnRemoteSwitchLens(wParam); break;
    case WM_REMOTE_START_BROADCAST: ::PostMessageW(m_hWnd, WM_START_PUBLISH, 0, 0); break;
    case WM_REMOTE_STOP_BROADCAST: ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0); break;
    case WM_REMOTE_LOGIN_OK:
        SetTimer(m_hWnd, MAINWND_TIMER_REMOTE_SCHEDULE, 50, nullptr);
        MAINLOG(LOG_SAY, L"Remote login accepted: command schedule every 50 ms");
        break;
    case WM_REMOTE_CLOSED: KillTimer(m_hWnd, MAINWND_TIMER_REMOTE_SCHEDULE); break;
    case WM_STOP_SUBTITLE_EFFECT: OnStopSubtitleEffect((int)lParam); break;
    case WM_RUN_ON_UI: RunUiWork(*m_pUiWork); break;
    case WM_TIMER: OnTimer(wParam); break;
    case WM_MOVING:
        if (m_pWndCommCtrl && !IsIconic(m_hWnd)) m_pWndCommCtrl->SendMove();
        break;
    case WM_SHOWWINDOW: UpdateFloatingWindows(); break;
    default: break;
    }
    bHandled = FALSE;
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CLumTVWnd::OnPublishStarted()
{
    // The site answered a start the host has stopped since: the window stays stopped.
    if (m_bStopAsked) {
        SetLive(false);
        return;
    }
    if (CControlUI* wait = Find<CControlUI>(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER")) wait->SetVisible(false);
    ShowLiveButtons(true, !m_bReplayMode);
    SetLiveStatus(HasShownLiveLogo(GetSceneItems(GetCurrentSceneKey()), nullptr));
    ReportOfficalStream(GetLastOfficialFlow(), 1);
    if (!m_pWndObsOnLineInfo) {
        m_pWndObsOnLineInfo = new CWndObsOnLineInfo(L"WndShowObsOnLineInfo.xml", L"skin", this);
        // Self-deleting: a failed create took the object with it.
        if (m_pWndObsOnLineInfo->CreateWnd(m_hWnd, kCaption, 0x90000000, 0x00000080))
            ShowFloatingWindow(m_pWndObsOnLineInfo, true, false);
        else
            m_pWndObsOnLineInfo = nullptr;
    }
    PlaceFloatingWindow(m_pWndObsOnLineInfo, RECT{});
    if (m_bRemoteMode) ReportPushStatus(1);
}

void CLumTVWnd::OnPublishEnded()
{
    DWORD tick = GetTickCount();
    if (CControlUI* wait = Find<CControlUI>(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER")) wait->SetVisible(false);
    ShowLiveButtons(false, !m_bReplayMode);
    if (CControlUI* clock = Find<CControlUI>(L"TextUI1")) clock->SetText(L"00:00:00");
    if (m_pWndObsOnLineInfo && IsWindow(m_pWndObsOnLineInfo->GetHWND()))
        ::PostMessageW(m_pWndObsOnLineInfo->GetHWND(), WM_CLOSE, 1, 0);
    m_pWndObsOnLineInfo = nullptr;
    if (m_bRemoteMode) {
        MAINLOG(LOG_SAY, L"Remote Stop Publish 1\r");
        ReportPushStatus(0);
        MAINLOG(LOG_SAY, L"Remote Stop Publish 2\r");
    }
    MAINLOG(LOG_SAY, L"WM_OBS_ONLINE_END Tick %d\r\n", (int)(GetTickCount() - tick));
}

void CLumTVWnd::ReportPushStatus(int status)
{
    if (!m_pSioRemote || !m_pObsCore) return;
    int seconds = m_pObsCore->GetStreamTime() / 1000;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_vecPushStatus.push_back({status, seconds});
    }
    std::string address = WideToUtf8(m_strPushUrl + m_strPushName);
    m_pSioRemote->ReportPushStatus(m_strToken, address, m_pObsCore->GetStatFps(), m_pObsCore->GetStatBytesPerSecond(),
                                   m_pObsCore->GetStatDroppedFrames(), seconds, status);
}

std::vector<CLumTVWnd::stPushStatus> CLumTVWnd::GetPushStatusReports() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_vecPushStatus;
}

// At its start the engine found a saved scene file it could not read (kept aside) or
// a scene whose file and backup are both missing: the host learns what came back,
// and that the engine's lines in the log name the files.
void CLumTVWnd::OnScenesUnreadable(int restored)
{
    const wchar_t* logged = L"some did not come back";
    const wchar_t* told = L"部分场景未能恢复：场景文件无法读取（原文件已另存）或与其备份一同丢失，文件名见日志！";
    if (restored == OBS_SCENES_FROM_FILES) {
        logged = L"the list was kept aside; every scene came back as last saved, from its own file";
        told = L"场景列表文件读取失败，已从各场景文件恢复上次保存的全部场景，原列表文件已另存！";
    } else if (restored == OBS_SCENES_FROM_BACKUP) {
        logged = L"some came back from the backup of the save before the last; the last save's changes are in the "
                 L"file kept aside, or were lost with a missing file";
        told = L"场景文件读取失败或缺失，已恢复前一次保存的备份；无法读取的原文件已另存，其中有最近一次保存的修改，"
               L"文件名见日志！";
    }
    MAINLOG(LOG_ERROR, L"Saved scenes: %ls (the engine's lines above name the files)", logged);
    ShowMsgBox(m_hWnd, told, kCaption, MB_OK, 0x00040000);
}

// The engine's and the program's own decoder clients each tell once: the host is told
// once in all.
void CLumTVWnd::OnDecoderMissing()
{
    if (m_bDecoderMissingTold) return;
    m_bDecoderMissingTold = true;
    MAINLOG(LOG_ERROR, L"The picture decoder is missing or does not start: pictures are not shown");
    ShowMsgBox(m_hWnd, L"图片解码程序缺失或无法启动，图片、动画和比分牌中的图片都无法显示，请重新安装星澜助手！", kCaption,
               MB_OK, 0x00040000);
}

void CLumTVWnd::OnDisconnected()
{
    // A second loss while the host still answers the first is the same loss.
    if (m_bDisconnectPromptOpen) return;
    if (IsLive()) {
        if (m_pStartThread && !m_pStartThread->WaitFor(kStartThreadCheckMs)) return;
    } else {
        ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0);
        m_bDisconnectPromptOpen = true;
        ShowMsgBox(m_hWnd, L"请再次尝试手动开播，或者联系客服人员", kCaption, MB_OK, WS_EX_TOPMOST);
        m_bDisconnectPromptOpen = false;
        return;
    }
    RemoteLog(2, L"网络断开,询问是否重连?");
    bool reconnect = false;
    m_bDisconnectPromptOpen = true;
    if (m_bOfficialAccount || m_bRemoteMode) {
        UINT answer = ShowMsgBox(m_hWnd, L"网络断开，是否需要重新链接？（10秒后会默认重新链接）", kCaption,
                                 MB_YESNO | MSGBOX_AUTOCLOSE, WS_EX_TOPMOST);
        if (answer == IDYES || answer == MSGBOX_AUTOCLOSE) {
            reconnect = true;
            RemoteLog(2, L"官方账号 重连:%ls!", answer == IDYES ? L"用户确认" : L"自动重连");
        }
    } else {
        UINT answer = ShowMsgBox(m_hWnd, L"网络断开，是否需要重新链接？", kCaption, MB_YESNO, WS_EX_TOPMOST);
        if (answer == IDYES) {
            reconnect = true;
            RemoteLog(2, L"普通账号 重连:用户确认!");
        }
    }
    m_bDisconnectPromptOpen = false;
    if (reconnect) {
        RemoteLog(2, L"开始重连......");
        ::PostMessageW(m_hWnd, WM_START_PUBLISH, 0, 0);
    } else {
        RemoteLog(2, L"用户没有选择重连，停止推流!");
        ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0);
    }
    if (m_bRemoteMode) ReportPushStatus(-1);
}

void CLumTVWnd::OnHotkey(WPARAM wParam, LPARAM lParam)
{
    if (!m_bHotkeysOn) return;
    switch (lParam) {
    case VK_F1: case VK_F2: case VK_F3: {
        COptionUI* tab = m_pSceneTabs[lParam - VK_F1];
        if (tab) tab->Selected(true);   // its "selectchanged" switches the scene
        break;
    }
    case VK_F7: {
        // A fixed decorated marquee to try a pack with.
        int decorationId = 64, speed = 45, interval = 1, duration = 3, times = 2;
        StartSubtitleEffect(L"这是测试", 58, -1, -1, &decorationId, &speed, &interval, &duration, &times);
        break;
    }
    case VK_F8: StopSubtitleEffect(58); break;
    case VK_F10: case VK_F11: case VK_F12: {
        if (!m_pObsCore) return;
        for (const stSceneItem& item : GetSceneItems(GetCurrentSceneKey())) {
            if (m_pObsCore->GetSourceType(item.name) != OBS_KIND_TIMER) continue;
            if (lParam == VK_F10) m_pObsCore->StartTimer(item.name);
            else if (lParam == VK_F11) m_pObsCore->PauseTimer(item.name);
            else m_pObsCore->SetTimerTime(item.name, -1);
            break;
        }
        break;
    }
    default: break;
    }
}

void CLumTVWnd::OnFollowers(WPARAM wParam)
{
    if (!m_pAttention) return;
    int count = (int)wParam;
    if (m_nFollowerBase == 0) m_nFollowerBase = count;
    CDuiString text;
    text.Format(L"本次开播新增关注数：%d", count > m_nFollowerBase ? count - m_nFollowerBase : 0);
    m_pAttention->SetText(text);
}

// Esc leaves the full-screen preview, as its menu item does.
LRESULT CLumTVWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE && m_bFullScreen) SetFullScreenPreview(false);
    return wParam == VK_RETURN || wParam == VK_ESCAPE ? 1 : 0;
}

LRESULT CLumTVWnd::OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT CLumTVWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        bHandled = TRUE;
        PostClose();
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT CLumTVWnd::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    LRESULT result = WindowImplBase::OnSize(uMsg, wParam, lParam, bHandled);
    UpdateFloatingWindows();   // minimised or back, among others
    if (!m_pWndSubVideo || !IsWindow(m_pWndSubVideo->GetHWND()) || !m_pVideoArea) return result;
    m_PaintManager.UpdateLayout();
    SIZE minimum = m_PaintManager.GetMinInfo();
    int width = (short)LOWORD(lParam), height = (short)HIWORD(lParam);
    // Both growths and the exact minimum place the floating windows over the
    // preview area; other sizes leave them (they follow at the next move).
    if ((width > minimum.cx && height > minimum.cy) || (width == minimum.cx && height == minimum.cy)) {
        for (CWindowWnd* window : {(CWindowWnd*)m_pWndCommCtrl, (CWindowWnd*)m_pWndLockRes,
                                   (CWindowWnd*)m_pWndObsOnLineInfo})
            PlaceFloatingWindow(window, RECT{});
    }
    PlacePreviewPane();
    return result;
}

// The pane covers the preview area of the layout, less its side margins.
void CLumTVWnd::PlacePreviewPane()
{
    if (!m_pWndSubVideo || !IsWindow(m_pWndSubVideo->GetHWND()) || !m_pVideoArea) return;
    m_PaintManager.UpdateLayout();
    RECT area = m_pVideoArea->GetPos();
    auto* container = dynamic_cast<CContainerUI*>(m_pVideoArea);
    RECT inset = container ? container->GetInset() : RECT{};
    SetWindowPos(m_pWndSubVideo->GetHWND(), nullptr, area.left + inset.left, area.top,
                 (area.right - area.left) - inset.left - inset.right, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CLumTVWnd::OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    for (CWindowWnd* window : {(CWindowWnd*)m_pWndObsOnLineInfo, (CWindowWnd*)m_pWndCommCtrl,
                               (CWindowWnd*)m_pWndLockRes, (CWindowWnd*)m_pWndFrameAlert})
        PlaceFloatingWindow(window, RECT{});
    bHandled = FALSE;
    return 0;
}

void CLumTVWnd::CloseAllSubWindows()
{
    for (const wchar_t* title : kSubWindowTitles)
        if (HWND window = FindWindowW(nullptr, title)) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

// Tells the publishing threads to stop and waits for each within its bound, so
// that the engine is released after them; one that overstays finds the engine
// gate closed.
void CLumTVWnd::StopPublishThreads()
{
    if (m_pStartThread) m_pStartThread->bStop = true;
    FinishPublishThread(m_pStartThread, L"startObsLine");
    FinishPublishThread(m_pEndThread, L"EndObs");
}

LRESULT CLumTVWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (m_bClosing) {
        bHandled = TRUE;
        return 1;
    }
    m_bClosing = true;
    UINT result = 2;
    bool stopNotify = true;
    auto* prompt = new CWndExitPrompt(L"exit_prompt.xml", L"skin", this, m_bOfficialAccount);
    if (prompt->CreateWnd(m_hWnd, L"星澜logo", 0x10CF0000, 0x00000080)) {
        prompt->CenterWindow();
        m_hExitPrompt = prompt->GetHWND();
        result = prompt->ShowModal();
        m_hExitPrompt = nullptr;
        stopNotify = prompt->IsStopLiveChecked();
    }
    delete prompt;
    if (result != 1) {
        bHandled = TRUE;
        m_bClosing = false;
        return 1;
    }
    bHandled = FALSE;
    RunCloseSteps(stopNotify);
    return 0;
}

// The session ends (a termination request, or the display gone): the close goes on
// without questions. A close whose prompt is open takes the prompt's OK; the prompt
// is known by its handle, as the logo dialog has the same title.
void CLumTVWnd::OnEndSession(LPARAM reason)
{
    if (reason & ENDSESSION_CRITICAL) {
        EndAfterDisplayLoss();
        return;
    }
    MAINLOG(LOG_SAY, L"End of session: termination asked\r\n");
    if (m_bClosing) {
        if (IsWindow(m_hExitPrompt)) ::PostMessageW(m_hExitPrompt, WM_CLOSE, 1, 0);
        return;
    }
    m_bClosing = true;
    RunCloseSteps(true);
    DestroyWindow(m_hWnd);
}

// No loop runs again and no window may be touched: the close's steps run here, also
// under an open exit prompt, and what the windows' destruction would end is ended
// without it.
void CLumTVWnd::EndAfterDisplayLoss()
{
    MAINLOG(LOG_SAY, L"End of session: the display is gone\r\n");
    m_bClosing = true;
    RunCloseSteps(true);   // the steps not yet begun, also under a close that met the loss
    // The program's end waits for these workers: told to stop, they end at once.
    m_pStopFetches->store(true);
    StopRoomPicUploads();
    if (m_pWndCommCtrl) m_pWndCommCtrl->CloseChannel();   // KavroLive's quit
}

// The steps run in order, each once. The display's loss met inside a step (an X
// call of a library's own connection, a loop run by a wait) ends the program from
// there, and never returns to it: the steps not yet begun then run at once, so that
// the workers they stop do not hold the program's end (EndAfterDisplayLoss).
void CLumTVWnd::RunCloseSteps(bool stopNotify)
{
    if (!m_bCloseStepsRun) {
        m_bCloseStepsRun = true;
        m_bCloseStopsNotify = stopNotify;
        MAINLOG(LOG_SAY, L" start Exit : %d\r\n", (int)GetTickCount());
    }
    const std::function<void()> steps[] = {
        [this] { CloseSubWindowsStep(); },
        [this] { CloseBarrageStep(); },
        [this] {
            if (m_bCloseStopsNotify) StopLiveNotify();
            MAINLOG(LOG_SAY, L"StopLiveNotify Tick:%d\r\n", (int)GetTickCount());
        },
        [this] { LeaveOfficialStreamStep(); },
        [this] { ReleaseEngineStep(); },
        [this] { StopWorkersStep(); },
        [this] { CloseLinksStep(); },
    };
    while (m_nCloseStep < std::size(steps)) steps[m_nCloseStep++]();
    MAINLOG(LOG_SAY, L"CLumTVWnd::OnClose End\r\n");
}

void CLumTVWnd::CloseSubWindowsStep()
{
    DWORD tick = GetTickCount();
    CloseAllSubWindows();
    MAINLOG(LOG_SAY, L"Close all sub windows %d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
    if (m_pReportInfo) m_pReportInfo->StopMonitorFreezingPic();
}

void CLumTVWnd::CloseBarrageStep()
{
    DWORD tick = GetTickCount();
    KillBarrageTool();
    if (m_pWndBarrInfo && IsWindow(m_pWndBarrInfo->GetHWND())) ::PostMessageW(m_pWndBarrInfo->GetHWND(), WM_CLOSE, 0, 0);
    MAINLOG(LOG_SAY, L"Barrage Close %d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
}

void CLumTVWnd::LeaveOfficialStreamStep()
{
    DWORD tick = GetTickCount();
    RemoveOfficalSource();
    MAINLOG(LOG_SAY, L"RemoveOfficalSource %d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
    ReportOfficalStream(std::wstring(), 4);
}

void CLumTVWnd::ReleaseEngineStep()
{
    DWORD tick = GetTickCount();
    StopPublishThreads();
    if (m_pObsCore) {
        ReleaseEngine();
        MAINLOG(LOG_SAY, L"m_pObsCore Release %d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
    }
}

void CLumTVWnd::StopWorkersStep()
{
    m_pAtmosphereFetch.reset();   // ends its transfer and joins it
    if (m_pDownThread) {
        m_pDownThread.reset();   // stops the download worker
        MAINLOG(LOG_SAY, L"m_pDownThread Release \n");
    }
    if (m_pLiveStatusThread) {
        delete m_pLiveStatusThread;
        m_pLiveStatusThread = nullptr;
        MAINLOG(LOG_SAY, L"m_pLiveStatusThread Release \n");
    }
}

void CLumTVWnd::CloseLinksStep()
{
    DWORD tick = GetTickCount();
    if (m_pWndSubVideo && IsWindow(m_pWndSubVideo->GetHWND())) ::PostMessageW(m_pWndSubVideo->GetHWND(), WM_CLOSE, 0, 0);
    MAINLOG(LOG_SAY, L"SubVideo Window Close Tick:%d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
    if (m_pSioRemote) {
        tick = GetTickCount();
        delete m_pSioRemote;
        m_pSioRemote = nullptr;
        MAINLOG(LOG_SAY, L"SioRemote Close %d, %d\r\n", (int)GetTickCount(), (int)(GetTickCount() - tick));
    }
    SetTrayIcon(false);
}

// What the host asked before the exit reaches the engine before it goes, so that its
// release saves it: the queue is waited for, at most its bound, which covers a call
// that waits for a recording to end. Calls still queued past the bound are dropped
// and counted in the log; one under way ends before the gate closes.
void CLumTVWnd::ReleaseEngine()
{
    if (!m_engineQueue.WaitIdle(kEngineDrainMs)) {
        size_t dropped = m_engineQueue.DropQueued();
        MAINLOG(LOG_ERROR, L"Exit: the engine's calls did not end within %u ms; %u asked before the exit do not reach it",
                (unsigned)kEngineDrainMs, (unsigned)dropped);
    }
    IObsCore* engine = m_pObsCore;
    m_pEngineGate->Close();
    engine->Release();
    m_pObsCore = nullptr;
}

LRESULT CLumTVWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    SetDecoderMissingNotice(nullptr);
    PostQuitMessage(0);
    MAINLOG(LOG_SAY, L"CLumTVWnd::OnDestroy PostQuitMessage\r\n");
    // The room-event window calls this one on its timer: it goes with it (a close
    // has already asked it to; a window destroyed without one has not).
    if (m_pWndBarrInfo && IsWindow(m_pWndBarrInfo->GetHWND())) DestroyWindow(m_pWndBarrInfo->GetHWND());
    m_pWndBarrInfo = nullptr;
    // The owned windows went first and freed themselves.
    m_pWndCommCtrl = nullptr;
    m_pWndLockRes = nullptr;
    m_pWndObsOnLineInfo = nullptr;
    m_pWndFrameAlert = nullptr;
    return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

CLumTVWnd::~CLumTVWnd()
{
    MAINLOG(LOG_SAY, L"CLumTVWnd Release Start : %d\r\n", (int)GetTickCount());
    m_pStopFetches->store(true);
    // The threads hold their own state; dropping the handles does not wait for them.
    m_pEndThread.reset();
    m_pStartThread.reset();
    StopRoomPicUploads();
    delete m_pReportInfo;
    m_pReportInfo = nullptr;
    delete m_pMenuCheckInfo;
    m_pMenuCheckInfo = nullptr;
    CMenuWnd::SetMenuCheckInfo(nullptr);
    delete m_pSioRemote;
    m_pSioRemote = nullptr;
    // A window that never closed (a test, or a failed start) still lets the engine go.
    if (m_pObsCore) ReleaseEngine();
    delete m_pLiveStatusThread;
    MAINLOG(LOG_SAY, L"CLumTVWnd Release End : %d\r\n", (int)GetTickCount());
}
