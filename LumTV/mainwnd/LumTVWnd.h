// The main window of KavroTVPlus: owns the broadcasting engine, the preview pane,
// the five scenes and their list, the companion windows and the workers, and keeps
// the login data. Made once by the entry point (g_pMainWnd), which deletes it after
// the message loop.
//
// Files: LumTVWnd.cpp (state, login data, initialisation), LumTVWndMessages.cpp
// (custom messages, hotkeys, publishing threads, shutdown), LumTVWndScenes.cpp
// (scenes and their items), LumTVWndControls.cpp (notifications of the controls and
// the menus), LumTVWndDialogs.cpp (the dialog openers).
#pragma once
#include "DecorationList.h"
#include "DecorationListFetch.h"
#include "DecorationResources.h"
#include "DllLoader.h"
#include "DownloadZipThread.h"
#include "EngineQueue.h"
#include "IObsCore.h"
#include "ListScene.h"
#include "MainWndLink.h"
#include "SceneItem.h"
#include "UIlib.h"
#include "UIMenu.h"
#include "UiWork.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CWndBase;
class CWndSubVideo;
class CWndCommCtrl;
class CWndLockRes;
class CWndBarrInfo;
class CWndObsOnLineInfo;
class CReportInfo;
class CWndSelectShop;
class LiveStatusThread;
class SocketIORemote;
struct stPublishThread;
struct stLiveCopy;
struct stRoomPictureJob;

// The engine as the publishing threads reach it: closed before the engine is
// released, so that no thread calls it afterwards. Shared with the threads, which
// may outlive the window.
struct stEngineGate {
    std::mutex lock;
    IObsCore* pEngine = nullptr;
    void Open(IObsCore* engine) { std::lock_guard<std::mutex> guard(lock); pEngine = engine; }
    void Close() { std::lock_guard<std::mutex> guard(lock); pEngine = nullptr; }
    // False when the engine is gone.
    template <class F>
    bool Run(F fn) { std::lock_guard<std::mutex> guard(lock); if (!pEngine) return false; fn(pEngine); return true; }
};

// What the host asked of the broadcast and the recording, as the engine queue's calls
// reach the engine: each call sets or reads it when it runs, so that a call deciding
// from it (the settings' restart) follows the asks before it. Only those calls touch it,
// one at a time.
struct stEngineAsks {
    bool bPublish = false;
    bool bRecord = false;
};

// Makes the engine object; the shipped program loads OBS.so, tests hand a fake.
typedef std::function<IObsCore*()> ObsFactory;

class CLumTVWnd : public DuiLib::WindowImplBase, public IListSceneOwner, public IMainWndLink {
public:
    explicit CLumTVWnd(bool remoteMode, ObsFactory engineFactory = nullptr);
    ~CLumTVWnd() override;

    // Login data, handed over once by the entry point after Create.
    int SetPushStream(const std::wstring& url, const std::wstring& name);
    void SetRoomUrl(const std::wstring& url) { m_strRoomUrl = url; }
    void SetHeadImagePath(const std::wstring& path) { m_strHeadImagePath = path; }
    void SetUserName(const std::wstring& name) { m_strUserName = name; }
    void SetAccount(const std::wstring& account) { m_strAccount = account; }
    void SetRoomNum(const std::wstring& room) { m_strRoomNum = room; }
    void SetSocketUrl(const std::string& url) { m_strSocketUrl = url; }
    void SetOfficialAccount(bool official) { m_bOfficialAccount = official; }
    void SetIsHoster(bool hoster) { m_bIsHoster = hoster; }
    void SetOfflineLogin(bool offline) { m_bOffline = offline; }
    void SetToken(const std::string& token);
    void SetRemoteToken(const std::string& token);

    // Accessors.
    IObsCore* FunGetObsCore() override { return m_pObsCore; }
    IObsCore** GetObsCoreRef() { return &m_pObsCore; }
    HWND GetHWND() const override { return m_hWnd; }
    std::string GetToken() const override { return m_strToken; }
    std::string GetCurrentToken();
    std::wstring GetRoomNum() const { return m_strRoomNum; }
    std::string GetSocketUrl() const { return m_strSocketUrl; }
    std::wstring GetPushUrl() const { return m_strPushUrl; }
    std::wstring GetPushName() const { return m_strPushName; }
    std::wstring GetUserName() const { return m_strUserName; }
    bool IsOfflineLogin() const { return m_bOffline; }
    bool IsRemoteMode() const { return m_bRemoteMode; }
    bool IsOfficialAccount() const { return m_bOfficialAccount; }
    bool IsHoster() const { return m_bIsHoster; }
    bool IsUsingBestIp() const { return m_bUseBestIp; }
    bool GetProfileRoomUrlFlag() const { return m_bProfileRoomUrl; }
    void AddOfficialFlow(const std::wstring& flow);
    std::wstring GetLastOfficialFlow() const;
    void RemoveOfficialFlow(const std::wstring& flow);
    std::vector<std::wstring> GetOfficialFlows() const { return m_listOfficialFlows; }
    void SetPullStreamUrl(const std::wstring& url) { m_strPullStreamUrl = url; }
    void UpdateRoomInfo(const std::string& visitors, const std::string& followers) override;
    static std::string GetSuggestedAddress(const std::string& url);
    CWndSubVideo* GetSubVideo() const { return m_pWndSubVideo; }
    void SetDrawMode(int mode) { m_nDrawMode = mode; }
    int GetDrawMode() const { return m_nDrawMode; }
    std::wstring GetPicturesFolder() const { return m_strPicturesFolder; }
    std::wstring GetStationLogoPath() const { return m_strStationLogoPath; }
    PictureList& GetLogoList() { return m_vecLogoList; }
    PictureList& GetTextBackList() { return m_vecTextBackList; }
    std::string GetSettingsPath() const { return m_strSettingsPath; }
    bool IsLive() const override { return *m_pLiveFlag; }
    void SetLive(bool live) { *m_pLiveFlag = live; }
    bool IsReplayMode() const { return m_bReplayMode; }
    bool IsRecording() const { return m_bRecording; }
    DuiLib::CPaintManagerUI* GetMainPaintManager() { return &m_PaintManager; }
    CListScene* GetListScene() const { return m_pListScene; }
    // The initialisation ran to its end (not when the engine was missing).
    bool IsInitialised() const { return m_bInitFinished; }

    // Scenes and their items.
    bool AddSource(const wchar_t* name, bool replace, bool shown, int volume, int type,
                   DuiLib::COptionUI* sceneTab = nullptr);
    void AddRegionCapture(int left, int top, int right, int bottom);
    // Region capture: minimises the window and opens the overlay (LumTVWndCapture.cpp).
    void OpenRegionCapture();
    void DeleteSourceByName(const wchar_t* name);
    void RemoveEngineSource(const wchar_t* name);
    void DeleteSourceAt(int index);
    void DeleteAllSources();
    void DeleteSourcesByType(int type);
    void SelectSourceRow(const wchar_t* name);
    void ClearListSelection();
    void SelectSource(const wchar_t* name);
    bool SourceNameExists(const wchar_t* name);
    void MakeUniqueSourceName(const wchar_t* name, std::wstring& out);
    bool RenameSource(const wchar_t* oldName, const wchar_t* newName);
    bool UpdateSourceInfo(const wchar_t* name, const wchar_t* info);
    void MoveSelectedSourceToTop();
    void MoveSelectedSourceUp();
    void MoveSelectedSourceDown();
    void MoveSelectedSourceToBottom();
    void MoveSourceToTopAt(int index);
    void RaiseTopSources(const wchar_t* name = nullptr);
    void SetSourceShownAt(int index, bool shown);
    void SetSourceVolume(const wchar_t* name, int volume);
    void SetRowMediaVolume(DuiLib::CControlUI* row, const wchar_t* name, int volume);
    void SetMediaVolume(const wchar_t* name, int volume);
    int GetMediaVolume(const wchar_t* name);
    void ApplySpeakerVolume(int value, bool fromMuteOption);
    void ApplyMicVolume(int value, bool fromMuteOption);
    int SetSmallVideo(const wchar_t* name, bool on);
    void EditSelectedSource();
    void EnsureEngineScene(const wchar_t* scene);
    bool LoadSceneFromEngine(const wchar_t* scene);
    std::wstring GetSceneLibSource();
    void SetSceneLibSource(const std::wstring& name);
    std::wstring GetCurrentMarqueeSource();
    DuiLib::COptionUI* GetCurrentSceneTab();
    DuiLib::CDuiString GetCurrentSceneKey();
    std::vector<stSceneItem>& GetSceneItems(const DuiLib::CDuiString& key);
    bool IsLiveLogoSource(const stSceneItem& item);
    bool HasShownLiveLogo(const std::vector<stSceneItem>& items, const wchar_t* excluded);
    void PauseRowMedia(DuiLib::CControlUI* control);
    void PlayRowMedia(DuiLib::CControlUI* control);

    // Controls, menus, placement.
    void ShowLiveButtons(bool started, bool liveMode);
    void ShowMenu(HWND owner, LPCTSTR menuFile, POINT point, DuiLib::CPaintManagerUI* manager);
    void PlaceFloatingWindow(DuiLib::CWindowWnd* window, const RECT& rect);
    // The floating windows over the preview show only while the preview can be seen:
    // not while this window is hidden, minimised or showing the preview full screen.
    // A window to be shown then waits, and they all come back with the preview.
    void ShowFloatingWindow(DuiLib::CWindowWnd* window, bool show, bool takeFocus);
    void UpdateFloatingWindows();
    bool AreFloatingWindowsOffScreen();
    void SetFullScreenPreview(bool on);
    void LayOutFullScreenPreview(bool on);
    void PlacePreviewPane();
    void SetTrayIcon(bool add);
    bool HasTrayIcon() const { return m_bTrayIcon; }
    void PostClose();
    void OnMenuCommand(WPARAM wParam, LPARAM lParam);
    void ShowFrameAlert(bool show);
    std::wstring GetRemoteHost();

    // Publishing.
    bool RemoveOfficalSource();
    // Site- and remote-driven overlays (LumTVWndOverlays.cpp).
    bool StartMarquee(const std::wstring& text) override;
    bool StopMarquee() override;
    bool StartSubtitleEffect(const std::wstring& text, int id, int x, int y, int* decorationId, int* speed,
                             int* interval, int* duration, int* times) override;
    bool StopSubtitleEffect(int id) override;
    int GetRemoteStreamTime(const std::wstring& url) override;
    bool ShowRemoteLeftTopLogo(int number);
    bool ShowRemoteRightTopLogo();
    bool ShowRemoteScore(const std::wstring& hostName, const std::wstring& guestName, const std::wstring& hostScore,
                         const std::wstring& guestScore);
    bool ShowRemoteLeftBottomLogo(const std::wstring& url);
    bool ShowRemoteRightBottomLogo(const std::wstring& url);
    bool ShowRemoteSubtitle(const std::wstring& text);
    // The overlays by their message order: left top, right top, score, left bottom,
    // right bottom, subtitle.
    enum { kOverlayLeftTop, kOverlayRightTop, kOverlayScore, kOverlayLeftBottom, kOverlayRightBottom,
           kOverlaySubtitle, kOverlayCount };
    void HideRemoteOverlay(int which);
    bool IsRemoteOverlayShown(int which) const { return m_remoteOverlays[which].shown; }
    bool StartRemoteStream(const std::wstring& url);
    std::wstring FindRemoteStreamSource(const std::wstring& url);
    // The remote connection in remote mode (its registry owns the remote streams), else null.
    SocketIORemote* GetRemoteConnection() const { return m_pSioRemote; }
    void RaiseRemoteOverlays();
    void ShowAtmosphereEffect(stTextInfo* text, stAnimInfo* anim);
    bool OnMarqueeDone(int id);
    static const int kAtmosphereId = 99999;
    // Decorated marquees the site may keep shown at once (each holds its decoded
    // pictures); a new id beyond them ends the oldest.
    static const int kMostSiteMarquees = 4;
    // Decoration resources: lists, queued pack downloads and their notices, deletion,
    // pack descriptions (LumTVWndDecorations.cpp).
    bool ScanPictureList(const std::wstring& folder, PictureList& list);
    void LoadVoiceList(const std::string& address, const std::wstring& folder, DecorationMap& map);
    void LoadPackList(const std::string& address, const std::wstring& folder, DecorationMap& map);
    // A dialog's list (standby, atmosphere, camera border): fetched once per run or when
    // forced; standby packs that need it are queued, and the first camera border.
    void RequestDecorationList(DecorationCategory category, bool force);
    // The sound board's atmosphere list: fetched into the emptied map when it is empty
    // or when forced, off the UI thread; each pack enters the map as its thumbnail
    // comes and the sound board is told (WM_ATMOSPHERE_READY), also at the end.
    // False when nothing was started (a filled map, or a fetch under way).
    bool RefreshAtmosphereMap(bool force);
    bool IsAtmosphereListFetching() const { return m_pAtmosphereFetch && m_pAtmosphereFetch->Busy(); }
    void DownloadDecoration(stDecorationDownload download);
    static void OnDecorationDownloaded(stDownloadTask* task, bool ok);
    static int OnDecorationProgress(void* task, double total, double received, double uploadTotal, double uploaded);
    void DeleteVoiceRes(std::wstring title);
    void DeleteAtmosphereRes(std::wstring key);
    void DeleteCameBorderRes(std::wstring key);
    void DeleteBackAnimatorRes(std::wstring key);
    void DeleteTextScoreRes(std::wstring key);
    void NotifyVoiceWindow(std::wstring name);
    bool LoadAnimationJson(stTextInfo* text, stAnimInfo* anim, const std::wstring& folder);
    void CopyResPath(wchar_t* destination, const std::string& name, const std::wstring& folder);
    DecorationMap& GetVoiceMap() { return m_mapVoice; }
    DecorationMap& GetBackAnimatorMap() { return m_mapBackAnimator; }
    DecorationMap& GetTextScoreMap() { return m_mapTextScore; }
    DecorationMap& GetStandbyMap() { return m_mapStandby; }
    DecorationMap& GetAtmosphereMap() { return m_mapAtmosphere; }
    DecorationMap& GetCameBorderMap() { return m_mapCameBorder; }
    PictureList& GetStationList() { return m_vecStationList; }
    DownloadZipThread* GetDownThread() const { return m_pDownThread.get(); }

    // Push address selection and the options kept beside it (LumTVWndPush.cpp).
    std::wstring GetBestPushUrl(const std::wstring& url);
    bool FunGetBestStreamUrl(DuiLib::CDuiString& url);
    bool FunSetUsingBestIp(bool on);
    bool FunSetStreamURL(const std::wstring& url, const std::wstring& name);
    bool IsUsingVlc() const { return m_bUseVlc; }
    void SetUsingVlc(bool on) { m_bUseVlc = on; }
    std::wstring CreateMediaSource(const stVideoListInfo* info);
    std::wstring GetMediaSourcePath(const std::wstring& name, const stSceneItem& item);
    // Runs the work on the UI thread, now when called there; false when the window
    // is gone. Any thread.
    bool RunOnUiThread(std::function<void()> work);
    std::shared_ptr<stUiWorkQueue> GetUiWorkQueue() const { return m_pUiWork; }

    // Recorded stand-in calls, for the tests of the messages that make them.
    struct stRecordedCall { std::string op; std::wstring arg; int value = 0; };
    std::vector<stRecordedCall> GetRecordedCalls() const;

    // Frozen-picture monitor: the host's option, read by the monitor thread, and
    // what the monitor keeps of the window while it runs.
    bool IsMonitorFreezingPic() const { return *m_pMonitorFreezingPic; }
    void SetMonitorFreezingPic(bool on) { *m_pMonitorFreezingPic = on; }
    std::shared_ptr<std::atomic<bool>> GetMonitorFreezingPicFlag() const { return m_pMonitorFreezingPic; }
    std::shared_ptr<stEngineGate> GetEngineGate() const { return m_pEngineGate; }
    // The engine's calls that change what is published or recorded go through here,
    // never on the window's thread; they run in the order posted. reached, when given,
    // runs on the window's thread once the call has reached the engine (not when the
    // engine went first).
    void PostEngineCall(std::function<void(IObsCore*)> call, std::function<void()> reached = nullptr);
    std::shared_ptr<stEngineAsks> GetEngineAsks() const { return m_pEngineAsks; }
    // Until the calls posted so far have run, at most the bound; true then.
    bool WaitEngineCalls(DWORD milliseconds) { return m_engineQueue.WaitIdle(milliseconds); }
    // Going live and stopping, recording, the main window's timers (LumTVWndLive.cpp).
    void GoLive();
    bool HasEnoughDiskSpace();
    static bool IsEnoughRecordSpace(unsigned long long freeBytes);
    bool CheckHostRight();
    int StratLiveGetStream(std::wstring& url, std::wstring& name, bool live);
    bool StartLive(bool live);
    std::string StratLiveNotify();
    int StopLiveNotify();
    bool UploadRoomPic();
    void UploadRoomPicLater() override;
    static float ImageBlackArea(const uint8_t* pixels, int pixelsPerLine, int lines);
    bool SaveObsBkImage(const std::wstring& path);
    bool SetLiveStatus(bool on);
    void UpdateLiveStatus();
    bool ReportOfficalStream(const std::wstring& flow, int command);
    void StopLive() override;
    // The host's, the site's or a speed test's stop: the window says stopped at once,
    // the engine stops after what was asked before; reached as in PostEngineCall, the
    // notices to the site follow it.
    void AskStopPublish(std::function<void()> reached = nullptr);
    // The window's part of any stop: it says stopped, a running start ends.
    void MarkStopAsked();
    bool ShowModeControls(bool broadcastView);
    void ShowBarrageButtons(bool offered, bool running);
    void StartRecording();
    void StopRecording();
    // A recording's start on the engine queue, as the next recording the window shows:
    // its answer comes back to the window, a failure ends the recording state there.
    std::function<void(IObsCore*)> NewRecordStart();
    // Run on the engine queue instead of that start when the ask leaves the running
    // recording as it is (beside a broadcast): the window then shows that one.
    std::function<void()> RecordAskKept();
    void OpenRecordFolder();
    void OpenRoomTitleDialog(bool uploadIfChanged);
    static std::string GetLocalIpAddress();
    static std::string ResolveUrlHost(const std::string& url);
    // Popup menus of the buttons and the dialog openers (LumTVWndControls.cpp,
    // LumTVWndDialogs.cpp).
    void ShowMainMenu();
    void ShowCaptureMenu();
    void ShowVideoMenu();
    void ShowTextMenu();
    void ShowImageMenu();
    void ShowRoomMenu();
    void OpenGameDialog();
    void OpenWindowDialog();
    void OpenScreenCapture();
    void OpenCameraDialog();
    void OpenVoiceDialog();
    // The decoration shop at the tab (0 sound effects, 1 background animations, 2 score
    // boards, 3 atmospheres, 4 camera borders), owned by the opener's window; an open
    // shop is only raised and keeps its tab. The shop shown, or null when none could be made.
    CWndSelectShop* ShowShopWindow(HWND owner, int& tab);
    void OpenDrawDialog();
    void OpenStreamDialog();
    void OpenVideoDialog();
    void OpenVideoListDialog();
    void OpenImageDialog();
    void OpenStandbyDialog();
    void OpenLogoDialog();
    void OpenAnimDialog();
    void OpenTextBackDialog();
    void OpenTextAnimatorDialog();
    void OpenTextScoreDialog();
    void OpenTextDialog();
    void OpenTimerDialog();
    void OpenBrowserDialog();
    void OpenSettingDialog();
    void OpenCoverDialog();
    void OpenRenameDialog();
    // The position editor over a still of the output: position and size (canvas
    // units) in, and out when the host confirmed (true); packSize is the picture's
    // natural size. x and y both -1 ask for the default place.
    bool ShowSetSourcePos(HWND parent, DuiLib::CDuiString picture, POINT* position, const SIZE* packSize, SIZE* size);
    static std::wstring SourcePosBackgroundPath();
    HWND GetCameraDialogWindow() const { return m_hCameraDialog; }
    // The camera dialog's border packs: the folder holding them, with a trailing "/".
    std::wstring GetCameBorderFolder() const { return GetDecorationFolder(DECORATION_CAMEBORDER); }
    void ShowAboutBox();
    // Every push status handed to the remote-control connection, in order (tests).
    struct stPushStatus { int status = 0; int seconds = 0; };
    std::vector<stPushStatus> GetPushStatusReports() const;

    // Tray menu, barrage tool and room pages (LumTVWndTray.cpp).
    bool StartBarrageTool(bool unused = false);
    void KillBarrageTool();
    static std::wstring GetBarrageToolPath();
    void OpenRoomPage();
    void OpenRoomActivities();

    // The room cover dialog writes and uploads the room picture's file (LumTVWndLive.cpp).
    static std::wstring RoomPicturePath();
    static std::string RoomPictureUploadUrl(const std::string& token);

protected:
    LPCTSTR GetWindowClassName() const override { return L"MainWnd"; }
    void OnFinalMessage(HWND hWnd) override {}
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CDuiString GetSkinFolder() override { return L"skin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"WndMainFrame.xml"; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    UINT GetResourceID() const override { return 110; }
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnEndSession(LPARAM reason);
    void EndAfterDisplayLoss();
    // The exit after the host agreed: workers, links and started programs stopped in
    // order, the engine released. Called again, it runs the steps not yet begun.
    void RunCloseSteps(bool stopNotify);
    void CloseSubWindowsStep();
    void CloseBarrageStep();
    void LeaveOfficialStreamStep();
    void ReleaseEngineStep();
    void StopWorkersStep();
    void CloseLinksStep();
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    virtual void OnValueChanged(DuiLib::TNotifyUI& msg);
    virtual void OnSelectChanged(DuiLib::TNotifyUI& msg);
    void ShowRecordWhileLiveStopped();
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnTrayIcon(WPARAM wParam, LPARAM lParam);

private:
    // Initialisation ("windowinit"), in its phases.
    void OnWindowInit();
    void InitDecorations();
    void InitRoomSettings();
    void AskFirstStartQuestions();
    // A close (the host's, or the session's end) answered inside one of the start's
    // questions ran the exit's steps or destroyed the window: the start stops there.
    bool IsStartCut() const;
    void InitPreviewPane();
    void InitHeadPicture();
    bool InitEngine();
    void InitPublishAddress();
    void InitScenesAndVolumes();
    void InitCompanionWindows();
    void InitRoomEventLink();
    void InitHotkeys();
    void InitRemoteMode();

    // Messages.
    void OnStartPublish();
    void OnStartPublishFailed();
    void OnEngineOnline();
    void OnPublishStarted();
    void OnStopPublish();
    void OnPublishEnded();
    void OnDisconnected();
    void OnRecordStartAnswered(int ask, int answer);
    void OnRecordFailed(int failure, int what);
    void LeaveRecording();
    void OnScenesUnreadable(int restored);   // an ObsScenesRestored
    void OnDecoderMissing();                 // told once: pictures cannot be decoded
    void OnHotkey(WPARAM wParam, LPARAM lParam);
    void OnFollowers(WPARAM wParam);
    void ReportPushStatus(int status);
    void CloseAllSubWindows();
    void StopPublishThreads();

    // Scenes.
    void SwitchScene(DuiLib::COptionUI* tab);
    int SelectedRowIndex();
    void DropUnusedLibSource();
    int SceneIndexOfKey(const DuiLib::CDuiString& key);
    int SceneIndexOfText(const wchar_t* text);
    void RecordCall(const char* op, const std::wstring& arg = std::wstring(), int value = 0);

    // Controls.
    void OnModeTabClick(DuiLib::CControlUI* sender);
    void OnMuteClick(bool desktop);
    void OnStopClick();
    void OnSceneListMenu(DuiLib::TNotifyUI& msg);
    void OnRowSliderChanged(DuiLib::TNotifyUI& msg);
    // Tray menu items and the room and barrage buttons; false for other names.
    bool OnTrayMenuCommand(const DuiLib::CDuiString& name);
    bool OnRoomOrBarrageClick(DuiLib::CControlUI* sender);

    // The dialog openers' edit rules: the engine's selected source when the rule
    // holds for it (name, engine kind), else empty; the type of the current scene's
    // first item of that name, -1 when there is none.
    std::wstring SelectedSourceIf(const std::function<bool(const std::wstring&, int)>& rule);
    std::wstring SelectedSourceOfKind(int kind);
    int CurrentSceneItemType(const std::wstring& name, bool ignoreCase);
    void ShowButtonMenu(const wchar_t* button, const wchar_t* menuFile, int dy);

    // Overlays and the remote connection's orders (LumTVWndOverlays.cpp).
    bool UpdateMarqueeText(int scene, const std::wstring& text);
    bool FetchOverlayPicture(const std::wstring& path, const std::string& url, bool always);
    bool AddOverlaySource(const std::wstring& name, int type, int x, int y);
    bool ShowRemoteBottomLogo(int which, const std::wstring& url, int x, int y);
    bool PlaceBottomLogo(int which, const std::wstring& url, const std::wstring& path, int x, int y);
    void OnRemoteStopStream(WPARAM wParam, LPARAM lParam);
    void OnRemoteSwitchLens(WPARAM wParam);
    void OnRemoteNewConnect(WPARAM wParam);
    void OnRemoteCutOff();
    static void OnSubtitleEffectPackReady(stDownloadTask* task, bool ok);
    void OnMarqueeResReady(WPARAM wParam, LPARAM lParam);
    void ShowMarqueeEntry(int id, const std::function<std::wstring(stMarqueeItem&)>& show);
    int RemoveMarqueeSource(const stMarqueeItem& item);
    std::wstring ShowSubtitleEffect(const std::wstring& current, const stDownloadTaskParam& param,
                                    DuiLib::COptionUI* tab, const std::wstring& pack);
    std::wstring PlaceTextAnimator(const std::wstring& current, const stTextInfo* text, const stAnimInfo* anim,
                                   DuiLib::COptionUI* tab);
    void OnStopSubtitleEffect(int id);
    std::list<stMarqueeItem> m_listMarquee;
    struct stRemoteOverlay {
        std::vector<std::wstring> names;   // its engine sources; kept when hidden
        bool shown = false;
        std::wstring lastUrl;              // bottom logos: the address last shown
    };
    struct stRemoteStream {
        std::wstring url, source;
        int volume = 0;                    // as the engine had it right after creation
    };
    stRemoteOverlay m_remoteOverlays[kOverlayCount];
    std::set<std::wstring> m_setLogoFetches;   // bottom-logo addresses being fetched (UI thread)
    // Set when the window ends: the fetches under way stop (shared with their threads).
    std::shared_ptr<std::atomic<bool>> m_pStopFetches = std::make_shared<std::atomic<bool>>(false);
    std::list<stRemoteStream> m_listRemoteStream;

    template <class T>
    T* Find(const wchar_t* name) { return static_cast<T*>(m_PaintManager.FindControl(name)); }

    // Engine and owned objects.
    ObsFactory m_engineFactory;
    IObsCore* m_pObsCore = nullptr;
    CDllLoader m_dllLoader;
    std::shared_ptr<stEngineGate> m_pEngineGate = std::make_shared<stEngineGate>();
    CEngineQueue m_engineQueue{m_pEngineGate};
    std::shared_ptr<stEngineAsks> m_pEngineAsks = std::make_shared<stEngineAsks>();
    // The exit: what was asked waits, at most its bound, to reach the engine; then the
    // engine goes.
    void ReleaseEngine();
    std::shared_ptr<stUiWorkQueue> m_pUiWork = std::make_shared<stUiWorkQueue>();
    CWndSubVideo* m_pWndSubVideo = nullptr;
    CWndCommCtrl* m_pWndCommCtrl = nullptr;
    CWndLockRes* m_pWndLockRes = nullptr;
    CWndBarrInfo* m_pWndBarrInfo = nullptr;
    CWndObsOnLineInfo* m_pWndObsOnLineInfo = nullptr;
    CWndBase* m_pWndFrameAlert = nullptr;
    SocketIORemote* m_pSioRemote = nullptr;
    CReportInfo* m_pReportInfo = nullptr;
    LiveStatusThread* m_pLiveStatusThread = nullptr;
    std::shared_ptr<stPublishThread> m_pStartThread;
    std::shared_ptr<stPublishThread> m_pEndThread;
    HWND m_hCameraDialog = nullptr;
    // The shop deletes itself after its window is gone: the object is only used
    // while the window lives.
    HWND m_hShop = nullptr;
    CWndSelectShop* m_pShop = nullptr;

    // Login data.
    std::wstring m_strPushUrl, m_strPushName;
    std::string m_strToken;
    std::wstring m_strRoomUrl, m_strHeadImagePath, m_strUserName, m_strAccount, m_strRoomNum;
    std::string m_strSocketUrl;
    bool m_bOfficialAccount = false;
    bool m_bIsHoster = false;
    bool m_bOffline = false;
    bool m_bRemoteMode = false;
    std::string m_strRemoteToken;
    std::mutex m_tokenLock;             // the remote token is set from the network thread
    std::wstring m_strPullStreamUrl;
    bool m_bProfileRoomUrl = false;

    // Options and state.
    std::shared_ptr<std::atomic<bool>> m_pMonitorFreezingPic = std::make_shared<std::atomic<bool>>(true);
    bool m_bUseBestIp = true;
    // Written by the publishing threads, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> m_pLiveFlag = std::make_shared<std::atomic<bool>>(false);
    bool m_bReplayMode = false;
    // The host's latest ask was a stop: a start's late notices are not the broadcast
    // (UI thread).
    bool m_bStopAsked = false;
    // The starts asked (UI thread): a stop's end changes the window only when none
    // came after that stop.
    std::shared_ptr<unsigned> m_pStartsAsked = std::make_shared<unsigned>(0);
    bool m_bRecording = false;
    // The latest recording start asked, and the latest whose call has reached the engine
    // (UI thread): a recording's end posted before that call is of a recording stopped since.
    int m_nRecordAsk = 0;
    int m_nRecordReached = 0;
    int m_nRecordHostAsk = 0;   // the latest start the host asked (a restart's come after it)
    int m_nFollowerBase = 0;
    int m_nSpeakerVolume = 0;
    int m_nMicVolume = 0;
    int m_nDrawMode = 2;
    RECT m_rcWindow{};
    std::vector<DuiLib::CWindowWnd*> FloatingWindows();
    bool IsPreviewSeen();
    bool m_bFullScreen = false;
    std::set<HWND> m_floatingShown;   // floating windows to be shown while the preview can be seen
    SIZE m_szPreviewLayout{};       // the preview column's width and the picture's height outside full screen
    RECT m_rcPreviewInset{};        // the picture's margins outside full screen
    bool m_bTrayIcon = false;
    bool m_bHotkeysOn = true;           // hotkeys act from the start
    bool m_bInitDone = false;
    bool m_bInitFinished = false;
    bool m_bDisconnectPromptOpen = false;
    bool m_bDecoderMissingTold = false;
    bool m_bClosing = false;
    bool m_bCloseStepsRun = false;   // the exit's steps began (engine released, workers stopped)
    bool m_bCloseStopsNotify = true; // the exit tells the site the live has stopped
    size_t m_nCloseStep = 0;         // the next of the exit's steps to begin
    HWND m_hExitPrompt = nullptr;    // the exit prompt while it is open
    std::thread::id m_uiThread = std::this_thread::get_id();            // a close runs or has succeeded
    std::string m_strSettingsPath;
    std::vector<std::wstring> m_listOfficialFlows;

    // Push address selection: the media player option.
    bool m_bUseVlc = false;

    // Scenes.
    std::vector<stSceneItem> m_vecSceneItems[5];
    std::wstring m_strSceneLibSource[5];
    std::wstring m_strMarqueeSource[5];

    // Going live: what the publishing threads take along, and one room picture
    // upload at a time (its file is shared).
    stLiveCopy MakeLiveCopy();
    std::shared_ptr<std::mutex> m_pUploadLock = std::make_shared<std::mutex>();
    std::shared_ptr<stRoomPictureJob> m_pRoomPictureJob;   // made by the first UploadRoomPicLater
    void StopRoomPicUploads();
    std::vector<stPushStatus> m_vecPushStatus;

    // Decorations.
    std::wstring m_strPicturesFolder, m_strStationLogoPath;
    PictureList m_vecLogoList, m_vecTextBackList, m_vecStationList;
    // Decoration maps (UI thread; the download callbacks reach them through the UI
    // thread), and the downloader, declared after them so that it stops first.
    DecorationMap m_mapVoice, m_mapBackAnimator, m_mapTextScore, m_mapStandby, m_mapAtmosphere, m_mapCameBorder;
    std::atomic<int> m_nLastProgress{-1};
    std::unique_ptr<DownloadZipThread> m_pDownThread;
    std::unique_ptr<CDecorationListFetch> m_pAtmosphereFetch;   // made on the first refresh
    DecorationMap* MapOfKind(int kind);
    void ApplyDecorationResult(const std::wstring& name, int kind, bool ok);
    void DeletePack(int kind, const std::wstring& key, UINT shopMessage);

    mutable std::mutex m_recordLock;
    std::vector<stRecordedCall> m_vecRecordedCalls;

    // Controls.
    CListScene* m_pListScene = nullptr;
    DuiLib::COptionUI* m_pSceneTabs[5] = {};
    DuiLib::CControlUI* m_pCaption = nullptr;
    DuiLib::CControlUI* m_pControlPanel = nullptr;
    DuiLib::CControlUI* m_pVideoArea = nullptr;
    DuiLib::CControlUI* m_pAttention = nullptr;
    DuiLib::CMenuCheckInfo* m_pMenuCheckInfo = nullptr;
};

// The source dialogs fill their lists and combos with this: a new label element
// with the text, appended; false for a missing list.
bool AddListLabelItem(DuiLib::CContainerUI* list, const DuiLib::CDuiString& text);

extern CLumTVWnd* g_pMainWnd;
