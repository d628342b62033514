/*
 * Holds the main window's login data and shared state, and brings the window up in one long
 * sequence. The entry point fills the login members first, then OnWindowInit runs the phases in
 * order: settings, first-start questions, preview pane, engine, scenes, companion windows, room
 * link, hotkeys and remote mode. Later phases use what earlier ones made, above all m_pObsCore and
 * the settings path, so their order matters. Companion window pointers become null when creation
 * fails, and the placing and showing code relies on that. Tokens and recorded calls have their own
 * locks, as other threads may reach them.
 */
#include "LumTVWnd.h"
#include <thread>

#include "CrashFilter.h"
#include "DecorationList.h"
#include "DownloadZipThread.h"
#include "FileHelpers.h"
#include "GifAnimUI.h"
#include "LiveStatusThread.h"
#include "Log.h"
#include "MainWndMessages.h"
#include "PictureDecoder.h"
#include "RemoteHost.h"
#include "ReportInfo.h"
#include "SiteUrl.h"
#include "SocketIORemote.h"
#include "TextHelpers.h"
#include "UploadLog.h"
#include "WndBarrInfo.h"
#include "WndCommCtrl.h"
#include "WndLockRes.h"
#include "WndObsOnLineInfo.h"
#include "WndLogin.h"
#include "WndMsgBoxUI.h"
#include "WndSubVideo.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Shell.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <QImage>

#include <algorithm>
#include <cwctype>

using namespace DuiLib;

CLumTVWnd* g_pMainWnd = nullptr;

namespace {

// A macro rather than a function, so that the file and line are those of the calling statement.
#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

const wchar_t* const kCaption = L"星澜助手";
// The position in this table is the scene's index in m_pSceneTabs; entry 0 is the scene selected
// and loaded at start.
const wchar_t* const kSceneTabNames[5] = {L"OptionUI7", L"OptionUI8", L"ID_MAIN_OPT_SCENE3", L"ID_MAIN_OPT_SCENE4",
                                          L"ID_MAIN_OPT_SCENE5"};
const int kHotkeys[] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x79, 0x7A, 0x7B};

// Milliseconds since start, for the phase lines of the initialisation.
long Since(DWORD start)
{
    // The unsigned subtraction survives one wrap of the tick counter: a start of 0xFFFFFFF0 and a
    // present tick of 0x10 give 0x20, so 32 ms.
    return (long)(GetTickCount() - start);
}

bool FileExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
           !(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// StrToInt: the leading decimal number, 0 when there is none.
int ToInt(const std::wstring& text)
{
    // Text after the digits is ignored and base 10 is fixed: "12abc" gives 12, while "0x10" and an
    // empty string give 0. A flag that is not a number therefore reads as off.
    return (int)wcstol(text.c_str(), nullptr, 10);
}

bool FolderExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // The first test is needed because INVALID_FILE_ATTRIBUTES has all its bits set, the directory
    // bit included: a missing path would otherwise pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Construct the window on the thread that will run its messages: m_uiThread takes the id of the
// constructing thread, and RunOnUiThread compares against it. The factory is only stored here;
// InitEngine calls it.
CLumTVWnd::CLumTVWnd(bool remoteMode, ObsFactory engineFactory)
    : m_engineFactory(std::move(engineFactory)), m_bRemoteMode(remoteMode)
{
    // The debug privilege of the Windows token has no counterpart: a process may
    // read its own user's processes already.
}

// Must run before InitPublishAddress, which hands both values to the engine. In an offline login
// they are replaced there by the profile's values when the profiles folder exists. The result is 1
// in every case.
int CLumTVWnd::SetPushStream(const std::wstring& url, const std::wstring& name)
{
    m_strPushUrl = url;
    m_strPushName = name;
    // The stream name is the broadcast's key: never in a log line.
    if (!name.empty()) AddSecretValue(name);
    return 1;
}

bool CLumTVWnd::RunOnUiThread(std::function<void()> work)
{
    // On the window's own thread the work has finished when this returns. From another thread it
    // is queued and may run later, so it must not hold references to the caller's locals.
    if (std::this_thread::get_id() == m_uiThread) {
        work();
        return true;
    }
    return PostUiWork(m_pUiWork, m_hWnd, std::move(work));
}

void CLumTVWnd::SetToken(const std::string& token)
{
    m_strToken = token;
    AddSecretValue(Utf8ToWide(token));
    CUploadLog::GetInstance()->SetToken(Utf8ToWide(token));
}

void CLumTVWnd::SetRemoteToken(const std::string& token)
{
    std::lock_guard<std::mutex> guard(m_tokenLock);
    m_strRemoteToken = token;
}

std::string CLumTVWnd::GetCurrentToken()
{
    // The lock keeps the remote token from changing while it is copied; the caller gets its own
    // string. In remote mode the result is empty until SetRemoteToken has been called.
    std::lock_guard<std::mutex> guard(m_tokenLock);
    return m_bRemoteMode ? m_strRemoteToken : m_strToken;
}

void CLumTVWnd::AddOfficialFlow(const std::wstring& flow)
{
    // Flows are kept in order of arrival and duplicates are not filtered, so the last element is
    // the newest one.
    m_listOfficialFlows.push_back(flow);
}

std::wstring CLumTVWnd::GetLastOfficialFlow() const
{
    return m_listOfficialFlows.empty() ? std::wstring() : m_listOfficialFlows.back();
}

void CLumTVWnd::RemoveOfficialFlow(const std::wstring& flow)
{
    // Only the first match goes: removing A from A, B, A leaves B, A, and the last flow is still
    // A. An unknown flow changes nothing.
    auto found = std::find(m_listOfficialFlows.begin(), m_listOfficialFlows.end(), flow);
    if (found != m_listOfficialFlows.end()) m_listOfficialFlows.erase(found);
}

std::string CLumTVWnd::GetSuggestedAddress(const std::string& url)
{
    return GetSuggestedIp(url);
}

void CLumTVWnd::UpdateRoomInfo(const std::string& visitors, const std::string& followers)
{
    // Counts that arrive while not live would overwrite the last broadcast's figures.
    if (IsLive() && m_pWndObsOnLineInfo && IsWindow(m_pWndObsOnLineInfo->GetHWND()))
        m_pWndObsOnLineInfo->SetAttention(visitors, followers);
}

void CLumTVWnd::RecordCall(const char* op, const std::wstring& arg, int value)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_vecRecordedCalls.push_back({op, arg, value});
}

std::vector<CLumTVWnd::stRecordedCall> CLumTVWnd::GetRecordedCalls() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    // Returns a copy made under the lock, so the caller can walk it while further calls are being
    // recorded.
    return m_vecRecordedCalls;
}

// DuiLib's builder asks here for element names it does not know itself; null means the name is
// unknown here too. The types must fit the lookups in InitWindow, since Find casts without
// checking.
CControlUI* CLumTVWnd::CreateControl(LPCTSTR pstrClass)
{
    if (CDuiString(pstrClass).CompareNoCase(L"ListScene") == 0) return new CListScene(this);
    if (CDuiString(pstrClass).CompareNoCase(L"GifAnim") == 0) return new CGifAnimUI(12, 50);
    return nullptr;
}

// Caches the controls used throughout the class. A name absent from the skin leaves a null
// pointer, which is why users of these members test them first. The decoder notice captures the
// window handle instead of this, and posts, so it does not depend on the calling thread.
void CLumTVWnd::InitWindow()
{
    m_pCaption = Find<CControlUI>(L"ID_MAIN_PANEL_CAPTION");
    m_pControlPanel = Find<CControlUI>(L"ID_MAIN_PANEL_CONTROL");
    m_pVideoArea = Find<CControlUI>(L"ID_PANEL_VIDEO_DIS");
    for (int i = 0; i < 5; ++i) m_pSceneTabs[i] = Find<COptionUI>(kSceneTabNames[i]);
    m_pListScene = Find<CListScene>(L"ID_MAIN_SCENE1_LIST");
    m_pAttention = Find<CControlUI>(L"ID_TEXT_MAIN_ATTENTION");
    if (m_pAttention) m_pAttention->SetVisible(false);
    // The program's own outside pictures (the engine tells of its own through its
    // notice): a missing decoder is told once, here, rather than a blank picture each.
    SetDecoderMissingNotice([window = m_hWnd](const QString&) { ::PostMessageW(window, WM_OBS_DECODER_MISSING, 0, 0); });
}

// The big initialisation, once, on the first "windowinit" (after the login data
// were handed over). Each phase ends with its duration line.
void CLumTVWnd::OnWindowInit()
{
    if (m_bInitDone) return;
    // Set before the work starts, because the message boxes below run their own message loops and
    // a second "windowinit" could arrive meanwhile. m_bInitFinished, in contrast, is set only when
    // the last phase is over.
    m_bInitDone = true;
    DWORD tick = GetTickCount();
    SetIcon(109);
    m_pLiveStatusThread = new LiveStatusThread();
    InitDecorations();
    MAINLOG(LOG_SAY, L"load pic duration： %ld", Since(tick));

    tick = GetTickCount();
    InitRoomSettings();
    AskFirstStartQuestions();
    // The questions pump messages, so the window may have been closed when they return. Nothing
    // after this point may then run, as it would create windows and an engine after the exit's
    // steps.
    if (IsStartCut()) {
        MAINLOG(LOG_SAY, L"The window closed during the start's questions: the start ends here");
        return;
    }
    if (CControlUI* title = Find<CControlUI>(L"ID_APP_TITLE")) title->SetText(kCaption);
    // The pane comes before the engine because InitEngine passes its window handle to Init.
    InitPreviewPane();
    InitHeadPicture();
    MAINLOG(LOG_SAY, L"Init param duration： %ld", Since(tick));

    tick = GetTickCount();
    // Without an engine the start ends here and IsInitialised stays false. The phases below use
    // m_pObsCore without testing it, so they must stay behind this check.
    if (!InitEngine()) return;
    // Placed between the engine's Init and its start, so that an online login's push address is
    // already set when the engine starts.
    InitPublishAddress();
    m_pObsCore->StartEngine();
    MAINLOG(LOG_SAY, L"Init obs duration： %ld", Since(tick));

    tick = GetTickCount();
    m_pReportInfo = new CReportInfo(this);
    InitScenesAndVolumes();
    MAINLOG(LOG_SAY, L"Init load scene and source duration： %ld", Since(tick));

    tick = GetTickCount();
    if (m_strUserName.empty()) m_strUserName = L" 主播";
    for (const wchar_t* name : {L"TextUI2", L"ID_MAIN_LBE_REC_USER_NAME"})
        if (CControlUI* label = Find<CControlUI>(name)) label->SetText(m_strUserName.c_str());
    if (COptionUI* record = Find<COptionUI>(L"OptionUI9"))
        if (m_pObsCore->GetRecordWhileLive()) record->Selected(true, false);
    SetTrayIcon(true);
    MAINLOG(LOG_SAY, L"Init param 3 duration： %ld", Since(tick));

    InitCompanionWindows();

    tick = GetTickCount();
    if (!m_bOffline) InitRoomEventLink();
    MAINLOG(LOG_SAY, L"Init socket.io duration： %ld", Since(tick));

    tick = GetTickCount();
    InitHotkeys();
    if (m_bOffline) {
        for (const wchar_t* name : {L"ID_OPT_MAIN_PLAY_VIDEO", L"ButtonUI11", L"ID_MAIN_BTN_SET_ROOM_WALLPAPER"})
            if (CControlUI* control = Find<CControlUI>(name)) control->SetVisible(false);
        if (!m_bIsHoster)
            if (CControlUI* library = Find<CControlUI>(L"ID_MAIN_BTN_LIVE_LIB")) library->SetEnabled(false);
    }
    MAINLOG(LOG_SAY, L"Init hotkey duration： %ld", Since(tick));

    tick = GetTickCount();
    // Runs after the scenes are loaded, since InitRemoteMode begins by deleting all sources.
    if (m_bRemoteMode) InitRemoteMode();
    MAINLOG(LOG_SAY, L"Init Remotemode duration： %ld", Since(tick));

    tick = GetTickCount();
    m_pWndFrameAlert = new CWndBase(L"WndFrameAlert.xml", L"skin", this, true);
    // Self-deleting: a failed create took the object with it.
    if (!m_pWndFrameAlert->CreateWnd(m_hWnd, L"", 0x80040000, 0x00000080)) m_pWndFrameAlert = nullptr;
    MAINLOG(LOG_SAY, L"Init  Frame Alert duration： %ld", Since(tick));
    m_bInitFinished = true;
}

void CLumTVWnd::InitRoomSettings()
{
    // The room number names a folder: only a safe name is used as one.
    std::wstring room = IsSafeName(m_strRoomNum) ? m_strRoomNum : L"_";
    // Room 1001 gets the folder TALVERN/1001/ below the application data path; a number that is
    // not a safe name shares the folder "_". InitPublishAddress builds its profiles path by the
    // same rule, so change both together.
    std::wstring folder = GetAppDataPath() + L"/TALVERN/" + room + L"/";
    CreateDirectoryChain(folder);
    m_strSettingsPath = WideToUtf8(folder + L"global.ini");
    std::wstring path = Utf8ToWide(m_strSettingsPath);
    // A missing entry counts as 1, so the best address is used unless the file says 0. An offline
    // login turns it off whatever the file holds.
    m_bUseBestIp = !m_bOffline && ToInt(GetProfileString(path, L"General", L"UseBestIP", L"1").c_str()) != 0;
}

bool CLumTVWnd::IsStartCut() const
{
    // Two tests, because the exit's steps can have run while the window still exists, and the
    // window can be gone by another way. Reading the member stays valid after the window's
    // destruction: OnFinalMessage does not delete the object.
    return m_bCloseStepsRun || !IsWindow(m_hWnd);
}

// A question left unanswered by a close is asked again at the next start: nothing is
// written then.
void CLumTVWnd::AskFirstStartQuestions()
{
    // The tutorial question is remembered per room, in the room's file; the notice further down is
    // remembered in one file for the whole program.
    std::wstring roomIni = Utf8ToWide(m_strSettingsPath);
    bool skipRules = false;
    if (GetPrivateProfileIntW(L"General", L"firstStart", 0, roomIni.c_str()) == 0) {
        UINT answer = ShowMsgBox(m_hWnd, L"是否使用主播开播教程？", kCaption, MB_YESNO, 0x00040000);
        if (IsStartCut()) return;
        if (answer == IDYES) {
            OpenSitePage(L"/news/3");
            skipRules = true;
        }
    }
    // Written for yes and no alike, so each room is asked once. It stands after the IsStartCut
    // return, which leaves the entry untouched.
    WritePrivateProfileStringW(L"General", L"firstStart", L"1", roomIni.c_str());

    std::wstring programIni = GetAppDataPath() + L"/TALVERN/global.ini";
    bool unconfirmed = false;
    if (!skipRules && GetPrivateProfileIntW(L"General", L"showProhibition", 1, programIni.c_str()) != 0) {
        UINT answer = ShowMsgBox(m_hWnd, L"为了您的直播权益，不被取消直播资格，请查看赛事禁播说明及注意事项", kCaption, MB_OK,
                                 0x00040000);
        if (IsStartCut()) return;
        if (answer == IDOK)
            OpenSitePage(L"/news/4352");
        else
            unconfirmed = true;
    }
    // Stays 1, to show the notice again, only when its box ended without OK. A yes to the tutorial
    // skips the notice and also stores 0, so it does not come at the next start either.
    WritePrivateProfileStringW(L"General", L"showProhibition", unconfirmed ? L"1" : L"0", programIni.c_str());
}

void CLumTVWnd::InitPreviewPane()
{
    m_pWndSubVideo = new CWndSubVideo(L"WndSubVideo.xml", L"skin", this);
    if (!m_pWndSubVideo->CreateWnd(m_hWnd, L"", 0x56000000, 0x00000080)) {
        m_pWndSubVideo = nullptr;   // gone with its failed create
        return;
    }
    if (m_pVideoArea) {
        RECT area = m_pVideoArea->GetPos();
        auto* container = dynamic_cast<CContainerUI*>(m_pVideoArea);
        RECT inset = container ? container->GetInset() : RECT{};
        SetWindowPos(m_pWndSubVideo->GetHWND(), nullptr, area.left + inset.left, area.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_pWndSubVideo->ShowWindow(true, true);
}

void CLumTVWnd::InitHeadPicture()
{
    CControlUI* head = Find<CControlUI>(L"ControlUI9");
    if (!head) return;
    std::wstring path = m_strHeadImagePath;
    // A quote of both kinds cannot be written into the picture attribute.
    if (!FileExists(path) || ImageFileString(path.c_str()).IsEmpty()) path = L"PNG_NoLanding_Head.png";
    // A picture from outside is decoded on a worker: its size is not known yet, and
    // without a source the whole picture is drawn, as with one.
    SharedPicture picture = m_PaintManager.GetImageEx(path.c_str());
    CDuiString source;
    // A decoded 200 by 160 picture on a 48 by 48 control gives source='0,0,200,160' and
    // dest='0,0,48,48', so the whole picture is scaled to the control.
    if (picture) source.Format(L" source='0,0,%d,%d'", picture->width(), picture->height());
    CDuiString image;
    image.Format(L"%ls%ls dest='0,0,%d,%d'", ImageFileString(path.c_str()).GetData(), source.GetData(),
                 head->GetFixedWidth(), head->GetFixedHeight());
    head->SetBkImage(image);
}

bool CLumTVWnd::InitEngine()
{
    if (m_engineFactory)
        m_pObsCore = m_engineFactory();
    else
        m_pObsCore = static_cast<IObsCore*>(m_dllLoader.LoadAndCreate(GetExeFolder() + L"OBS.dll", "CreateInstance"));
    // PostQuitMessage only queues the end of the message loop, so the false result is what keeps
    // the caller from going on with a null engine.
    if (!m_pObsCore) {
        ShowMsgBox(m_hWnd, L"程序初始化失败，请重启软件！", kCaption, MB_OK, 0x00040000);
        PostQuitMessage(0);
        return false;
    }
    // From here on, threads that reach the engine through the gate get it; before this, Run
    // returns false for them.
    m_pEngineGate->Open(m_pObsCore);
    SetEngineCrashFilter(m_pObsCore->GetExceptionFilter());
    // A failed preview pane does not stop the engine: Init then receives a null window handle.
    HWND pane = m_pWndSubVideo ? m_pWndSubVideo->GetHWND() : nullptr;
    m_pObsCore->Init(pane, Utf8ToWide(m_strToken).c_str(), L"2.2.1.1", m_strRoomNum.c_str());
    return true;
}

void CLumTVWnd::InitPublishAddress()
{
    if (!m_bOffline) {
        // Only the engine gets the chosen address. m_strPushUrl keeps the one from the login, so a
        // later choice can start from it again.
        std::wstring url = m_bUseBestIp ? GetBestPushUrl(m_strPushUrl) : m_strPushUrl;
        m_pObsCore->SetStreamUrl(url.c_str(), m_strPushName.c_str());
        return;
    }
    std::wstring room = IsSafeName(m_strRoomNum) ? m_strRoomNum : L"_";
    std::wstring profiles = GetAppDataPath() + L"/TALVERN/" + room + L"/profiles/";
    // No profiles folder: the address, name and room flag keep the values they had.
    if (!FolderExists(profiles)) return;
    std::wstring profile = profiles + L"Untitled.ini";
    // Cuts the value to at most 511 characters: 600 become 511, shorter ones pass unchanged.
    m_strPushUrl = GetProfileString(profile, L"Publish", L"URL", L"").substr(0, 511);
    m_strPushName = GetProfileString(profile, L"Publish", L"PlayPath", L"").substr(0, 511);
    // Only the number 1 sets the flag; 2, an empty value or a missing entry leave it false.
    m_bProfileRoomUrl = ToInt(GetProfileString(profile, L"Publish", L"RoomUrl", L"").c_str()) == 1;
}

void CLumTVWnd::InitScenesAndVolumes()
{
    if (m_pSceneTabs[0]) {
        m_pSceneTabs[0]->Selected(true, false);
        // The scene is made sure of in the engine before it is loaded from there. Both calls use
        // the tab's text as the scene's name.
        EnsureEngineScene(m_pSceneTabs[0]->GetText());
        LoadSceneFromEngine(m_pSceneTabs[0]->GetText());
    }
    CSliderUI* speaker = Find<CSliderUI>(L"SliderUI1");
    CSliderUI* mic = Find<CSliderUI>(L"SliderUI2");
    // Scales the engine's volume to the slider's range and drops the fraction: 0.756 on a slider
    // up to 100 gives 75. Without the slider 100 is taken as the maximum.
    m_nSpeakerVolume = (int)(m_pObsCore->GetDesktopVolume() * (speaker ? speaker->GetMaxValue() : 100));
    ApplySpeakerVolume(m_nSpeakerVolume, false);
    m_nMicVolume = (int)(m_pObsCore->GetMicVolume() * (mic ? mic->GetMaxValue() : 100));
    ApplyMicVolume(m_nMicVolume, false);
}

void CLumTVWnd::InitCompanionWindows()
{
    DWORD tick = GetTickCount();
    m_pWndCommCtrl = new CWndCommCtrl(L"WndCommCtrl.xml", L"skin", this);
    // Both are self-deleting: a failed create took the object with it.
    if (m_pWndCommCtrl->CreateWnd(m_hWnd, L"", 0x80040000, 0x00000080)) {
        // Position first, then show, so that the window does not appear in the wrong place.
        // PlaceFloatingWindow recognises windows by comparing with the members, so the member must
        // be assigned before this call.
        PlaceFloatingWindow(m_pWndCommCtrl, RECT{});
        ShowFloatingWindow(m_pWndCommCtrl, true, true);
    } else {
        m_pWndCommCtrl = nullptr;
    }
    MAINLOG(LOG_SAY, L"load live comm duration： %ld", Since(tick));
    m_pWndLockRes = new CWndLockRes(L"WndLockRes.xml", L"skin", this);
    if (m_pWndLockRes->CreateWnd(m_hWnd, L"", 0x80040000, 0x00000080)) {
        PlaceFloatingWindow(m_pWndLockRes, RECT{});
        ShowFloatingWindow(m_pWndLockRes, true, true);
    } else {
        m_pWndLockRes = nullptr;
    }
}

void CLumTVWnd::InitRoomEventLink()
{
    // The login text joins token and room number: token "abc" and room 1001 give "abc->1001".
    std::string login = m_strToken + "->" + WideToAnsi(m_strRoomNum.c_str(), (int)m_strRoomNum.size());
    // The made address replaces the one from the login, so GetSocketUrl returns the new one from
    // here on.
    m_strSocketUrl = MakeRoomEventAddress(m_strSocketUrl);
    m_pWndBarrInfo = new CWndBarrInfo(L"barrage_caption.xml", L"skin", this, m_strSocketUrl);
    // Self-deleting: a failed create took the object with it.
    if (!m_pWndBarrInfo->Create(nullptr, kCaption, 0x88040000, 0x080000A8)) {
        m_pWndBarrInfo = nullptr;
        return;
    }
    m_pWndBarrInfo->Login(login);   // waits for the connection at most 3 s
}

void CLumTVWnd::InitHotkeys()
{
    if (!m_pObsCore) return;
    for (int key : kHotkeys) m_pObsCore->RegisterHotkey(key);
}

void CLumTVWnd::InitRemoteMode()
{
    DeleteAllSources();
    m_pSioRemote = new SocketIORemote(this);
    std::wstring address = GetRemoteHost();
    // Without an address the connection object stays, but is not connected.
    if (address.empty()) {
        MAINLOG(LOG_ERROR, L"Get Remote URL Error\r");
        return;
    }
    MAINLOG(LOG_ERROR, L"Get Remote URL OK %ls\r", address.c_str());
    m_pSioRemote->Connect(WideToUtf8(address));   // waits at most 3 s
}

std::wstring CLumTVWnd::GetRemoteHost()
{
    // The leading :: selects the free function; without it the member would call itself.
    return Utf8ToWide(::GetRemoteHost());
}

void CLumTVWnd::PostClose()
{
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// The floating windows keep their place over the preview: each has its own anchor
// in the rectangle (client coordinates; all zero: the preview panel's).
void CLumTVWnd::PlaceFloatingWindow(CWindowWnd* window, const RECT& rect)
{
    if (!window || !IsWindow(window->GetHWND())) return;
    RECT panel = m_pVideoArea ? m_pVideoArea->GetPos() : RECT{};
    auto* container = dynamic_cast<CContainerUI*>(m_pVideoArea);
    RECT inset = container ? container->GetInset() : RECT{};
    RECT area = rect;
    // Equal edges with right and top at 0 mean all four are 0, the request for the preview panel's
    // own rectangle. An empty rectangle elsewhere is taken as given.
    if (rect.left == rect.right && rect.top == rect.bottom && rect.right == 0 && rect.top == 0) area = panel;
    POINT topLeft{area.left, area.top}, bottomRight{area.right, area.bottom};
    ClientToScreen(m_hWnd, &topLeft);
    ClientToScreen(m_hWnd, &bottomRight);
    RECT own{};
    GetWindowRect(window->GetHWND(), &own);
    int width = own.right - own.left, height = own.bottom - own.top;
    POINT at{};
    if (window == (CWindowWnd*)m_pWndCommCtrl) {
        // Inside the right edge and centred in height: for an area from 100,50 to 900,650 with the
        // client origin at the screen's 0,0, a 40 by 200 window goes to x 860 and y 50 + (600 -
        // 200) / 2 = 250.
        at = POINT{bottomRight.x - width, topLeft.y + ((area.bottom - area.top) - height) / 2};
    } else if (window == (CWindowWnd*)m_pWndLockRes) {
        // Beside the picture's bottom-right corner, not over it: a source that fills the
        // canvas has a sizing handle in that corner.
        at = POINT{bottomRight.x, bottomRight.y - height};
    } else if (window == (CWindowWnd*)m_pWndObsOnLineInfo) {
        at = POINT{topLeft.x + inset.left, topLeft.y + inset.top};
    } else if (window == (CWindowWnd*)m_pWndFrameAlert) {
        at = POINT{topLeft.x + ((panel.right - panel.left) - width) / 2 + inset.left, topLeft.y + inset.top};
    } else {
        // A window that is none of the four is left where it is.
        return;
    }
    SetWindowPos(window->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (window == (CWindowWnd*)m_pWndCommCtrl) m_pWndCommCtrl->SendMove();
}

void CLumTVWnd::ShowFrameAlert(bool show)
{
    // Recorded before the window is tested, so the call is noted even when there is no alert
    // window.
    RecordCall("ShowFrameAlert", L"", show ? 1 : 0);
    if (!m_pWndFrameAlert || !IsWindow(m_pWndFrameAlert->GetHWND())) return;
    // Placed anew at each showing, as the main window may have moved or changed size since the
    // last one.
    if (show) PlaceFloatingWindow(m_pWndFrameAlert, RECT{});
    ShowFloatingWindow(m_pWndFrameAlert, show, false);
}
