// The engine object over libobs. Its public face is IObsCore; the operations of
// each source kind live in that kind's file, the shared scene and source work here.
#pragma once
#include "AudioDevices.h"
#include "EngineSettings.h"
#include "EngineTasks.h"
#include "IObsCore.h"
#include "ObsPendingOps.h"
#include "Output.h"
#include "Preview.h"
#include <memory>
#include <mutex>
#include <obs.hpp>
#include <string>
#include <vector>

// The operations of parts not in yet come from TObsPendingOps with their failures.
class CObsCore final : public TObsPendingOps<CObsCore> {
public:
    CObsCore();
    template <class... TArgs>
    void OnPendingCall(const char*, const TArgs&...) {}

    // Life: Init once with the preview pane, then StartEngine; Release deletes the object.
    ObsExceptionFilter GetExceptionFilter() override;
    int Init(HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room) override;
    int StartEngine() override;
    int StopEngine() override;
    void Release() override;
    int SaveSettings() override;
    int RegisterHotkey(int virtualKey) override;

    // Scenes: SceneExists and AddScene give 1 yes / created, 0 no / already there, -1 bad name.
    int SceneExists(const wchar_t* scene) override;
    int AddScene(const wchar_t* scene) override;
    int SelectScene(const wchar_t* scene) override;
    int GetSceneSourceCount(const wchar_t* scene) override;
    // Top source first: names (buffers of kObsTextChars) and shown flags; returns the count written.
    int EnumSceneSources(const wchar_t* scene, wchar_t** names, bool* shown, int capacity) override;

    // Any source: identity, order, visibility, selection and placement on the canvas.
    int GetSourceType(const wchar_t* name) override;
    int GetSourceTag(const wchar_t* name, const wchar_t* scene) override;
    bool SourceExists(const wchar_t* name, const wchar_t* scene) override;
    int RemoveSource(const wchar_t* name, const wchar_t* scene) override;
    bool RenameSource(const wchar_t* oldName, const wchar_t* newName) override;
    int SetSourceVisible(const wchar_t* name, bool shown) override;
    int MoveSourceToTop(const wchar_t* name) override;
    int MoveSourceUp(const wchar_t* name) override;
    int MoveSourceDown(const wchar_t* name) override;
    int MoveSourceToBottom(const wchar_t* name) override;
    int SelectSource(const wchar_t* name) override;
    int ClearSelection() override;
    int GetSelectedSourceName(wchar_t* buffer, int capacity) override;
    int SetSourcePosition(const wchar_t* name, int x, int y) override;
    // Null or empty name: the selected sources.
    int FitSourceToScreen(const wchar_t* name) override;
    int ResetSourceSize(const wchar_t* name) override;
    int CenterSource(const wchar_t* name) override;
    int SetSourcesLocked(bool locked) override;
    // x, y in the preview pane's client coordinates (canvas coordinates without a pane).
    int GetSourceAtPoint(wchar_t* buffer, int x, int y, int capacity) override;
    int HandlePreviewMessage(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The composed picture: BGRA rows; 0 = buffer too small (the outputs say what is needed).
    int GetCurrentPic(uint8_t* buffer, int size, int* rowBytes, int* height) override;
    bool GetImageSize(const wchar_t* path, int* width, int* height) override;

    // Video, encoder and other settings (stored in the room's profile, used by the next start).
    int GetVideoWidth() override;
    int GetVideoHeight() override;
    int SetVideoWidth(int width) override;
    int SetVideoHeight(int height) override;
    int GetFrameRate() override;
    int SetFrameRate(int fps) override;
    int GetBitrate() override;
    int SetBitrate(int kbps) override;
    int GetEncoder(wchar_t* buffer, int capacity) override;
    int SetEncoder(const wchar_t* encoder) override;
    int GetQuality() override;
    int SetQuality(int quality) override;
    int GetRateControl() override;
    int SetRateControl(int mode) override;
    bool IsNvencAvailable() override;
    bool IsQsvAvailable() override;
    bool GetAeroDisabled() override;
    int SetAeroDisabled(bool disabled) override;
    bool GetShowMouse() override;
    int SetShowMouse(bool show) override;

    // Publishing and its statistics.
    int SetStreamUrl(const wchar_t* url, const wchar_t* streamName) override;
    int StartPublish() override;
    int StopPublish() override;
    int GetDelay(int reserved) override;
    int SetDelay(int seconds) override;
    int GetStreamTime() override;
    int GetStatFps() override;
    int GetStatBytesPerSecond() override;
    int GetStatDroppedFrames() override;

    // Recording.
    int StartRecord(const char* reserved) override;
    int StopRecord() override;
    int GetRecordFolder(wchar_t* buffer, int capacity) override;
    int GetRecordFormat() override;
    int SetRecordSettings(const wchar_t* folder, int format) override;
    bool GetRecordWhileLive() override;
    int SetRecordWhileLive(bool record) override;

    // Sound devices (kind 0 microphone, 1 speaker) and the two mixers (0 to 1).
    int GetAudioDeviceCount(int kind) override;
    int GetAudioDeviceNames(wchar_t** names, int kind, int capacity) override;
    int GetCurrentMicrophone(wchar_t* buffer, int capacity) override;
    int GetCurrentSpeaker(wchar_t* buffer, int capacity) override;
    int SetAudioDevice(const wchar_t* device, int kind) override;
    float GetDesktopVolume() override;
    int SetDesktopVolume(float volume) override;
    float GetMicVolume() override;
    int SetMicVolume(float volume) override;

    // Pictures, with opacity 0 to 100 and an optional colour key.
    const wchar_t* AddImageSource(const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor, int similarity, int smoothness, int tag) override;
    int GetImageSource(const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor, int* similarity, int* smoothness) override;
    int UpdateImageSource(const wchar_t* name, const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor, int similarity, int smoothness) override;

    // Logos: corner 1 left-top, 2 right-top, 3 right-bottom, 4 left-bottom.
    const wchar_t* AddLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed, const wchar_t* name, int corner) override;
    int GetLogoSource(const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner) override;
    int UpdateLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed, const wchar_t* name, int corner) override;
    int GetLogoImagePath(const wchar_t* name, wchar_t* buffer, int capacity) override;

    // Picture-folder animations: folders are buffers of kObsTextChars.
    const wchar_t* AddAnimSource(const wchar_t* const* folders, int count, bool loop, int reserved, int tag, int reserved2) override;
    int PlayAnimSource(const wchar_t* name) override;
    int PauseAnimSource(const wchar_t* name) override;

    // Plain text; the setters change one property and RefreshTextSource redraws.
    const wchar_t* AddTextSource(const stTextInfo* info, const wchar_t* scene, int tag) override;
    int GetTextSource(const wchar_t* name, stTextInfo* info) override;
    int UpdateTextSource(const wchar_t* name, const stTextInfo* info) override;
    int RefreshTextSource(const wchar_t* name) override;
    int SetTextContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene) override;
    int SetTextUseFile(const wchar_t* name, int fromFile) override;
    int SetTextFilePath(const wchar_t* name, const wchar_t* path) override;
    int SetTextFont(const wchar_t* name, const wchar_t* face) override;
    int SetTextSize(const wchar_t* name, int size) override;
    int SetTextColor(const wchar_t* name, uint32_t color) override;
    int SetTextBackgroundColor(const wchar_t* name, uint32_t color) override;
    int SetTextOutlineColor(const wchar_t* name, uint32_t color) override;
    int SetTextOpacity(const wchar_t* name, int opacity) override;
    int SetTextScrollSpeed(const wchar_t* name, int speed) override;
    int SetTextBackgroundOpacity(const wchar_t* name, int opacity) override;
    int SetTextOutlineSize(const wchar_t* name, int size) override;
    int SetTextOutlineOpacity(const wchar_t* name, int opacity) override;
    int SetTextExtentWidth(const wchar_t* name, int width) override;
    int SetTextExtentHeight(const wchar_t* name, int height) override;
    int SetTextBold(const wchar_t* name, bool on) override;
    int SetTextItalic(const wchar_t* name, bool on) override;
    int SetTextUnderline(const wchar_t* name, bool on) override;
    int SetTextVertical(const wchar_t* name, bool on) override;
    int SetTextPointFiltering(const wchar_t* name, bool on) override;
    int SetTextWrap(const wchar_t* name, bool on) override;
    int SetTextScrollMode(const wchar_t* name, bool on) override;
    int SetTextUseExtents(const wchar_t* name, bool on) override;
    int SetTextUseOutline(const wchar_t* name, bool on) override;
    int SetTextAlign(const wchar_t* name, int align) override;
    // Null faces: returns the number of font families; else fills up to *count buffers.
    int EnumFonts(wchar_t** faces, int* count) override;

    // Media files, streams and play lists. States: 0 closed, 1 opening, 2 buffering,
    // 3 playing, 4 paused, 5 stopping, 6 ended, 7 error, 8 every entry played.
    const wchar_t* AddMediaSource(const wchar_t* name, const stVideoListInfo* info) override;
    const wchar_t* AddVlcMediaSource(const stVideoListInfo* info) override;
    const wchar_t* AddMediaListSource(const stVideoListInfo* info) override;
    int GetMediaSource(const wchar_t* name, stVideoListInfo* info) override;
    int GetMediaList(const wchar_t* name, stVideoListInfo* info) override;
    int UpdateMediaSource(const wchar_t* name, const stVideoListInfo* info) override;
    int UpdateMediaList(const wchar_t* name, const stVideoListInfo* info) override;
    int AddMediaListItem(const wchar_t* listName, const wchar_t* url, const wchar_t* baseText) override;
    int HasMediaStream(const wchar_t* url) override;
    int GetMediaLength(const wchar_t* name) override;
    int GetMediaTime(const wchar_t* name) override;
    int GetMediaState(const wchar_t* name) override;
    int PlayMedia(const wchar_t* name) override;
    int PauseMedia(const wchar_t* name) override;
    int SeekMedia(const wchar_t* name, float fraction) override;
    int RestartMedia(const wchar_t* name) override;
    int PlayNextMedia(const wchar_t* name) override;

    // Screen, window, region and game capture; text lists are buffers of kObsWindowTextChars.
    int GetMonitorCount() override;
    const wchar_t* AddMonitorSource(int monitor) override;
    int EnumCaptureWindows(wchar_t** titles, wchar_t** classes, int* values, int* count) override;
    const wchar_t* AddWindowSource(const wchar_t* title, const wchar_t* windowClass, int value) override;
    int GetWindowSource(const wchar_t* name, wchar_t* title, wchar_t* windowClass, int reserved) override;
    int UpdateWindowSource(const wchar_t* name, const wchar_t* title, const wchar_t* windowClass, int value) override;
    const wchar_t* AddRegionSource(int x, int y, int width, int height) override;
    int EnumGames(wchar_t** first, wchar_t** second, wchar_t** third, int* count) override;
    const wchar_t* AddGameSource(const wchar_t* first, const wchar_t* second, const wchar_t* third, int reserved) override;

    // Cameras (name, path, size, colour key, picture values, border) and their sound.
    int EnumVideoDevices(wchar_t** names, wchar_t** paths, int* count) override;
    // *count: the table's entries (below 1: kObsEnumEntries); comes back as the number written.
    int EnumVideoFormats(const wchar_t* device, const wchar_t* path, stVideoFormat* formats, int* count) override;
    const wchar_t* AddCameraSource(const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill, float gamma, int opacity, bool flipH, bool flipV, bool border, const wchar_t* borderPicture, int borderLeft, int borderTop) override;
    int GetCameraSource(const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height, bool* keyOn, uint32_t* keyColor, int* similarity, int* blend, int* spill, float* gamma, int* opacity, bool* flipH, bool* flipV, bool* border, int* borderLeft, int* borderTop, wchar_t* borderPicture) override;
    int UpdateCameraSource(const wchar_t* name, const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill, float gamma, int opacity, bool flipH, bool flipV, bool border, const wchar_t* borderPicture, int borderLeft, int borderTop) override;
    int EnumAudioCaptureDevices(wchar_t** names, wchar_t** ids, int* count) override;
    int GetCameraAudio(const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume, int* reserved, bool* reserved2) override;
    // output: 1 into the stream, 2 to the desktop, 0 neither; a null device switches the sound off.
    int SetCameraAudio(const wchar_t* name, const wchar_t* device, const wchar_t* id, int output, float volume, int reserved, bool reserved2) override;

    // Shared with the kind files; every one is called with m_lock held.
    obs_scene_t* SceneOf(const wchar_t* scene);   // null: the current scene
    obs_sceneitem_t* FindItem(const wchar_t* name, const wchar_t* scene);
    // The current scene first, then the others: for operations without a scene argument.
    obs_sceneitem_t* FindItemAnywhere(const wchar_t* name);
    obs_source_t* FindSourceOfKind(const wchar_t* name, int kind);
    // Makes a source of a registered kind on top of the scene; its name, or empty.
    std::wstring CreateSource(int kind, obs_data_t* settings, const wchar_t* scene, int tag,
                              const wchar_t* wantedName = nullptr);
    // A point of the preview pane in canvas coordinates (the identity without a pane).
    void PaneToCanvas(int x, int y, float* cx, float* cy) const
    {
        m_pPreview->PaneToCanvas(x, y, m_runningVideo.width, m_runningVideo.height, cx, cy);
    }
    HWND PreviewPane() const { return m_hPreview; }
    HWND MainWindow() const { return m_hMainWindow; }
    // Work from libobs' threads, run later on the engine's thread with the lock held.
    void PostTask(std::function<void()> task) { m_tasks.Post(std::move(task)); }
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

private:
    ~CObsCore() override;
    bool IsUsableName(const wchar_t* name) const;
    bool NameTaken(const std::string& utf8Name) const;
    std::wstring UniqueName(const std::wstring& base) const;
    obs_scene_t* CreateScene(const std::wstring& name);
    void ReleaseScenes();
    std::vector<obs_sceneitem_t*> ItemsTopFirst(obs_scene_t* scene) const;
    std::vector<obs_sceneitem_t*> TargetItems(const wchar_t* name);
    int MoveItem(const wchar_t* name, enum obs_order_movement movement);
    std::wstring RoomFile(const wchar_t* relative) const;
    bool SaveScenes();
    void LoadScenes();

    mutable std::recursive_mutex m_lock;
    CEngineTasks m_tasks{m_lock};           // stopped before the lock is taken to end
    HWND m_hPreview = nullptr;
    HWND m_hMainWindow = nullptr;
    std::wstring m_strRoomFolder;           // empty: nothing is stored
    stEngineSettings m_settings;
    stVideoSettings m_runningVideo;         // what libobs runs with now
    bool m_bInitialized = false;
    bool m_bStarted = false;
    bool m_bScenesLoaded = false;
    bool m_bLocked = false;
    struct stScene { std::wstring name; OBSSceneAutoRelease scene; };
    std::vector<stScene> m_vecScenes;       // in the order they were made
    std::wstring m_strCurrentScene;
    std::unique_ptr<CPreview> m_pPreview;
    COutputs m_outputs;                     // stream and recording
    CAudioDevices m_audio;
};

// RAII for the engine's lock in the kind files.
class CObsCoreGuard {
public:
    explicit CObsCoreGuard(CObsCore* core) : m_pCore(core) { m_pCore->Lock(); }
    ~CObsCoreGuard() { m_pCore->Unlock(); }
    CObsCoreGuard(const CObsCoreGuard&) = delete;
    CObsCoreGuard& operator=(const CObsCoreGuard&) = delete;

private:
    CObsCore* m_pCore;
};

// Names handed back to callers, who copy them at once: one buffer per thread.
const wchar_t* ReturnName(const std::wstring& name);
