// A recording stand-in for the broadcasting engine, for tests of windows and
// workers: scenes, z-order, tags, selection and source settings live in memory;
// media states, statistics, frames and device lists are scripted by the test; every
// call is recorded with its arguments. Thread-safe like the real engine. The
// operations the engine does not do yet answer its failures (TObsPendingOps) and are
// recorded all the same.
//
//   CFakeObsCore engine;
//   engine.AddScene(L"场景一"); engine.SelectScene(L"场景一");
//   ... the window under test calls the engine ...
//   EXPECT_EQ(engine.CountCalls("RefreshTextSource"), 1);
//   EXPECT_EQ(engine.LastCall("SetTextSize").args[1], L"36");
#pragma once
#include "IObsCore.h"
#include "ObsPendingOps.h"
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct stFakeCall {
    std::string op;                   // the operation's name
    std::vector<std::wstring> args;   // texts as given ("<null>"), numbers in decimal, bools "1"/"0"
};

class CFakeObsCore : public TObsPendingOps<CFakeObsCore> {
public:
    CFakeObsCore();
    ~CFakeObsCore() override;

    // Recorded calls.
    std::vector<stFakeCall> GetCalls() const;
    int CountCalls(const char* op) const;
    stFakeCall LastCall(const char* op) const;   // empty op when never called
    void ClearCalls();

    // What the fake holds.
    std::vector<std::wstring> GetSceneNames() const;
    std::vector<std::wstring> GetSourceNames(const wchar_t* scene = nullptr) const;   // top first
    std::wstring GetCurrentScene() const;
    bool IsSourceShown(const wchar_t* name) const;
    bool IsSourceSelected(const wchar_t* name) const;
    bool IsSourceLocked(const wchar_t* name) const;
    POINT GetSourcePosition(const wchar_t* name) const;
    bool IsReleased() const;            // Release was called (the object is not deleted)
    bool IsStarted() const;
    std::wstring GetStreamUrl() const;
    std::wstring GetStreamName() const;
    bool IsPublishing() const;
    bool IsRecording() const;

    // Scripting.
    void SetAddFails(bool fail);                        // every Add gives an empty name
    void SetPublishResult(int result);                  // what StartPublish answers (default 1)
    void SetSourceSize(const wchar_t* name, int width, int height);   // for GetSourceAtPoint (default 100 x 100)
    void SetMediaState(const wchar_t* name, int state);
    void SetMediaTime(const wchar_t* name, int seconds);
    void SetMediaLength(const wchar_t* name, int seconds);
    void SetStats(int fps, int bytesPerSecond, int droppedFrames);
    void SetStreamTime(int milliseconds);
    // A BGRA picture of width x height (4 bytes per pixel) that GetCurrentPic hands out.
    void SetFrame(int width, int height, std::vector<uint8_t> bgra);
    void SetFonts(std::vector<std::wstring> faces);
    void SetAudioDevices(int kind, std::vector<std::wstring> names, std::wstring current);
    void SetImageSize(const wchar_t* path, int width, int height);
    void SetMonitorCount(int count);
    struct stWindowEntry { std::wstring title, windowClass; int value = 0; };
    void SetCaptureWindows(std::vector<stWindowEntry> windows);
    struct stGameEntry { std::wstring first, second, third; };
    void SetGames(std::vector<stGameEntry> games);
    struct stDeviceEntry { std::wstring name, path; std::vector<stVideoFormat> formats; };
    void SetVideoDevices(std::vector<stDeviceEntry> devices, int result = 0);
    void SetAudioCaptureDevices(std::vector<std::pair<std::wstring, std::wstring>> devices);   // name, id
    void SetEncoderAvailability(bool nvenc, bool qsv);

    // IObsCore.
    ObsExceptionFilter GetExceptionFilter() override;
    int Init(HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room) override;
    int StartEngine() override;
    int StopEngine() override;
    void Release() override;
    int SaveSettings() override;
    int RegisterHotkey(int virtualKey) override;

    int SceneExists(const wchar_t* scene) override;
    int AddScene(const wchar_t* scene) override;
    int SelectScene(const wchar_t* scene) override;
    int GetSceneSourceCount(const wchar_t* scene) override;
    int EnumSceneSources(const wchar_t* scene, wchar_t** names, bool* shown, int capacity) override;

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
    int GetSelectedSourceName(wchar_t* buffer, int capacity = kObsTextChars) override;
    int SetSourcePosition(const wchar_t* name, int x, int y) override;
    int FitSourceToScreen(const wchar_t* name = nullptr) override;
    int ResetSourceSize(const wchar_t* name) override;
    int CenterSource(const wchar_t* name) override;
    int SetSourcesLocked(bool locked) override;
    int GetSourceAtPoint(wchar_t* buffer, int x, int y, int capacity = kObsTextChars) override;
    int HandlePreviewMessage(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) override;

    int GetCurrentPic(uint8_t* buffer, int size, int* rowBytes, int* height) override;
    bool GetImageSize(const wchar_t* path, int* width, int* height) override;

    int GetVideoWidth() override;
    int GetVideoHeight() override;
    int SetVideoWidth(int width) override;
    int SetVideoHeight(int height) override;
    int GetFrameRate() override;
    int SetFrameRate(int fps) override;
    int GetBitrate() override;
    int SetBitrate(int kbps) override;
    int GetEncoder(wchar_t* buffer, int capacity = kObsShortNameChars) override;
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

    int SetStreamUrl(const wchar_t* url, const wchar_t* streamName) override;
    int StartPublish() override;
    int StopPublish() override;
    int GetDelay(int reserved) override;
    int SetDelay(int seconds) override;
    int GetStreamTime() override;
    int GetStatFps() override;
    int GetStatBytesPerSecond() override;
    int GetStatDroppedFrames() override;

    int StartRecord(const char* reserved) override;
    int StopRecord() override;
    int GetRecordFolder(wchar_t* buffer, int capacity = kObsFolderChars) override;
    int GetRecordFormat() override;
    int SetRecordSettings(const wchar_t* folder, int format) override;
    bool GetRecordWhileLive() override;
    int SetRecordWhileLive(bool record) override;

    int GetAudioDeviceCount(int kind) override;
    int GetAudioDeviceNames(wchar_t** names, int kind, int capacity) override;
    int GetCurrentMicrophone(wchar_t* buffer, int capacity = kObsShortNameChars) override;
    int GetCurrentSpeaker(wchar_t* buffer, int capacity = kObsShortNameChars) override;
    int SetAudioDevice(const wchar_t* device, int kind) override;
    float GetDesktopVolume() override;
    int SetDesktopVolume(float volume) override;
    float GetMicVolume() override;
    int SetMicVolume(float volume) override;

    const wchar_t* AddImageSource(const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor, int similarity,
                                  int smoothness, int tag) override;
    int GetImageSource(const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor,
                       int* similarity, int* smoothness) override;
    int UpdateImageSource(const wchar_t* name, const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor,
                          int similarity, int smoothness) override;

    const wchar_t* AddLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                 const wchar_t* name, int corner) override;
    int GetLogoSource(const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner) override;
    int UpdateLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                         const wchar_t* name, int corner) override;
    int GetLogoImagePath(const wchar_t* name, wchar_t* buffer, int capacity = kObsTextChars) override;

    const wchar_t* AddAnimSource(const wchar_t* const* folders, int count, bool loop, int reserved, int tag,
                                 int reserved2 = -1) override;
    int PlayAnimSource(const wchar_t* name) override;
    int PauseAnimSource(const wchar_t* name) override;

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
    int EnumFonts(wchar_t** faces, int* count) override;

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

    int GetMonitorCount() override;
    const wchar_t* AddMonitorSource(int monitor) override;
    int EnumCaptureWindows(wchar_t** titles, wchar_t** classes, int* values, int* count) override;
    const wchar_t* AddWindowSource(const wchar_t* title, const wchar_t* windowClass, int value) override;
    int GetWindowSource(const wchar_t* name, wchar_t* title, wchar_t* windowClass, int reserved) override;
    int UpdateWindowSource(const wchar_t* name, const wchar_t* title, const wchar_t* windowClass,
                           int value) override;
    const wchar_t* AddRegionSource(int x, int y, int width, int height) override;
    int EnumGames(wchar_t** first, wchar_t** second, wchar_t** third, int* count) override;
    const wchar_t* AddGameSource(const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                 int reserved) override;

    int EnumVideoDevices(wchar_t** names, wchar_t** paths, int* count) override;
    int EnumVideoFormats(const wchar_t* device, const wchar_t* path, stVideoFormat* formats, int* count) override;
    const wchar_t* AddCameraSource(const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn,
                                   uint32_t keyColor, int similarity, int blend, int spill, float gamma, int opacity,
                                   bool flipH, bool flipV, bool border, const wchar_t* borderPicture,
                                   int borderLeft, int borderTop) override;
    int GetCameraSource(const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height, bool* keyOn,
                        uint32_t* keyColor, int* similarity, int* blend, int* spill, float* gamma, int* opacity,
                        bool* flipH, bool* flipV, bool* border, int* borderLeft, int* borderTop,
                        wchar_t* borderPicture) override;
    int UpdateCameraSource(const wchar_t* name, const wchar_t* device, const wchar_t* path, int width, int height,
                           bool keyOn, uint32_t keyColor, int similarity, int blend, int spill, float gamma,
                           int opacity, bool flipH, bool flipV, bool border, const wchar_t* borderPicture,
                           int borderLeft, int borderTop) override;
    int EnumAudioCaptureDevices(wchar_t** names, wchar_t** ids, int* count) override;
    int GetCameraAudio(const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume,
                       int* reserved, bool* reserved2) override;
    int SetCameraAudio(const wchar_t* name, const wchar_t* device, const wchar_t* id, int output, float volume,
                       int reserved, bool reserved2) override;

    struct stState;   // everything the fake holds, behind one lock
    // Records a pending operation's call (defined in FakeObsCore.cpp).
    template <class... TArgs>
    void OnPendingCall(const char* op, const TArgs&... args);

private:
    std::unique_ptr<stState> m_pState;
};
