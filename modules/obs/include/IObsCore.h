// The broadcasting engine: one object, made by OBS.so's export "CreateInstance",
// through which the programs do all capture, scene, source, publishing, recording
// and preview work.
//
// Conventions of every operation:
// - Texts are wide strings. A source's name is its key; names are compared exactly.
// - A scene argument names an engine scene (a scene tab's text); null means the
//   current scene. Operations without a scene argument work on the current scene.
// - An Add operation returns the new source's name as engine-owned text that the
//   caller copies at once; it is empty (never null) on failure.
// - Output buffers are zeroed first and never written past their capacity; the
//   capacity defaults to the size the callers use (kObs...Chars). Counts that come
//   back are clamped to the buffers given.
// - Names longer than 511 characters are refused, so every name fits the callers'
//   buffers; longer texts are kept and come back cut to the buffer.
// - Colours are 0xAARRGGBB. Every operation may be called from any thread.
#pragma once
#include "ObsRecords.h"
#include "win32/WinTypes.h"
#include "win32/WinUser.h"
#include <cstdint>

// Notifications the engine posts to the top-level window of the preview pane.
#define WM_OBS_DISCONNECTED (WM_USER + 9)     // the push connection was lost
#define WM_OBS_CAMERA_FAILED (WM_USER + 11)   // a camera could not be opened
#define OBS_ONLINE_SUCCESS (WM_USER + 12)     // publishing has started
#define WM_OBS_MARQUEE_DONE (WM_USER + 20)    // lParam: the marquee id of a text animator that ended
#define WM_OBS_HOTKEY (WM_USER + 100)         // wParam 1, lParam: the registered virtual key
#define WM_OBS_FOLLOWERS (WM_USER + 106)      // wParam: the follower count

// What GetSourceType reports; 0 for a name the engine does not know.
enum EngineSourceKind {
    OBS_KIND_NONE = 0,
    OBS_KIND_WINDOW = 1,        // window capture
    OBS_KIND_MONITOR = 2,       // monitor capture
    OBS_KIND_PICTURE = 3,
    OBS_KIND_REGION = 4,        // a rectangle of the screen
    OBS_KIND_GAME = 5,          // game capture (the game's window)
    OBS_KIND_TEXT = 6,
    OBS_KIND_VIDEO_FILE = 7,    // media source marked as a video file
    OBS_KIND_MEDIA = 8,         // other media source (streams)
    OBS_KIND_BROWSER = 9,
    OBS_KIND_CAMERA = 10,
    OBS_KIND_DRAWING = 11,
    OBS_KIND_ANIMATION = 12,    // picture-folder animation
    OBS_KIND_TEXT_ANIMATOR = 13,
    OBS_KIND_TIMER = 14,
    OBS_KIND_PLAYLIST = 15,
    OBS_KIND_TEXT_BACK = 16,    // text with background
    OBS_KIND_LOGO = 17,
    OBS_KIND_SCORE_BOARD = 19,
};

// Buffer sizes the callers hand over, in characters (or entries).
constexpr int kObsWindowTextChars = 512;     // window and game capture texts
constexpr int kObsShortNameChars = 100;      // encoder id, current microphone and speaker
constexpr int kObsFolderChars = 260;         // record folder
constexpr int kObsBrowserJsonChars = 5120;   // browser source settings
constexpr int kObsEnumEntries = 20;          // window, game, device and format lists

// Called by the program's crash handler with the signal number; async-signal-safe.
typedef void (*ObsExceptionFilter)(int signalNumber);

class IObsCore {
public:
    // Life: Init once with the preview pane, then StartEngine; Release deletes the object.
    virtual ObsExceptionFilter GetExceptionFilter() = 0;
    virtual int Init(HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room) = 0;
    virtual int StartEngine() = 0;
    virtual int StopEngine() = 0;
    virtual void Release() = 0;
    virtual int SaveSettings() = 0;                        // scenes and profile to the room folder
    virtual int RegisterHotkey(int virtualKey) = 0;         // WM_OBS_HOTKEY when pressed

    // Scenes: SceneExists and AddScene give 1 yes / created, 0 no / already there, -1 bad name.
    virtual int SceneExists(const wchar_t* scene) = 0;
    virtual int AddScene(const wchar_t* scene) = 0;
    virtual int SelectScene(const wchar_t* scene) = 0;
    virtual int GetSceneSourceCount(const wchar_t* scene) = 0;   // -1: no such scene
    // Top source first: names (buffers of kObsTextChars) and shown flags; returns the count written.
    virtual int EnumSceneSources(const wchar_t* scene, wchar_t** names, bool* shown, int capacity) = 0;

    // Any source: identity, order, visibility, selection and placement on the canvas.
    virtual int GetSourceType(const wchar_t* name) = 0;                      // EngineSourceKind
    virtual int GetSourceTag(const wchar_t* name, const wchar_t* scene) = 0;  // -1: not found
    virtual bool SourceExists(const wchar_t* name, const wchar_t* scene) = 0;
    virtual int RemoveSource(const wchar_t* name, const wchar_t* scene) = 0;  // 1 removed, -1 not
    virtual bool RenameSource(const wchar_t* oldName, const wchar_t* newName) = 0;
    virtual int SetSourceVisible(const wchar_t* name, bool shown) = 0;
    virtual int MoveSourceToTop(const wchar_t* name) = 0;
    virtual int MoveSourceUp(const wchar_t* name) = 0;
    virtual int MoveSourceDown(const wchar_t* name) = 0;
    virtual int MoveSourceToBottom(const wchar_t* name) = 0;
    virtual int SelectSource(const wchar_t* name) = 0;
    virtual int ClearSelection() = 0;
    virtual int GetSelectedSourceName(wchar_t* buffer, int capacity = kObsTextChars) = 0;
    virtual int SetSourcePosition(const wchar_t* name, int x, int y) = 0;
    // Null or empty name: the selected sources.
    virtual int FitSourceToScreen(const wchar_t* name = nullptr) = 0;
    virtual int ResetSourceSize(const wchar_t* name) = 0;
    virtual int CenterSource(const wchar_t* name) = 0;
    virtual int SetSourcesLocked(bool locked) = 0;
    // x, y in the preview pane's client coordinates (canvas coordinates without a pane).
    virtual int GetSourceAtPoint(wchar_t* buffer, int x, int y, int capacity = kObsTextChars) = 0;
    virtual int SetSmallVideo(const wchar_t* name, bool small) = 0;
    virtual int IsSmallVideo(const wchar_t* name) = 0;
    virtual int HandlePreviewMessage(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // The composed picture: BGRA rows; 0 = buffer too small (the outputs say what is needed).
    virtual int GetCurrentPic(uint8_t* buffer, int size, int* rowBytes, int* height) = 0;
    virtual bool GetImageSize(const wchar_t* path, int* width, int* height) = 0;

    // Video, encoder and other settings (stored in the room's profile, used by the next start).
    virtual int GetVideoWidth() = 0;
    virtual int GetVideoHeight() = 0;
    virtual int SetVideoWidth(int width) = 0;
    virtual int SetVideoHeight(int height) = 0;
    virtual int GetFrameRate() = 0;
    virtual int SetFrameRate(int fps) = 0;
    virtual int GetBitrate() = 0;
    virtual int SetBitrate(int kbps) = 0;
    virtual int GetEncoder(wchar_t* buffer, int capacity = kObsShortNameChars) = 0;   // "x264", "NVENC", "QSV"
    virtual int SetEncoder(const wchar_t* encoder) = 0;
    virtual int GetQuality() = 0;
    virtual int SetQuality(int quality) = 0;          // 10, 5 or 2
    virtual int GetRateControl() = 0;
    virtual int SetRateControl(int mode) = 0;         // 1 static, 2 dynamic
    virtual bool IsNvencAvailable() = 0;
    virtual bool IsQsvAvailable() = 0;
    virtual bool GetAeroDisabled() = 0;
    virtual int SetAeroDisabled(bool disabled) = 0;
    virtual bool GetShowMouse() = 0;
    virtual int SetShowMouse(bool show) = 0;

    // Publishing and its statistics.
    virtual int SetStreamUrl(const wchar_t* url, const wchar_t* streamName) = 0;
    virtual int StartPublish() = 0;                   // > 0: connecting; OBS_ONLINE_SUCCESS follows
    virtual int StopPublish() = 0;
    virtual int GetDelay(int reserved) = 0;           // seconds
    virtual int SetDelay(int seconds) = 0;
    virtual int GetStreamTime() = 0;                  // milliseconds since publishing or recording started
    virtual int GetStatFps() = 0;
    virtual int GetStatBytesPerSecond() = 0;
    virtual int GetStatDroppedFrames() = 0;

    // Recording.
    virtual int StartRecord(const char* reserved) = 0;
    virtual int StopRecord() = 0;
    virtual int GetRecordFolder(wchar_t* buffer, int capacity = kObsFolderChars) = 0;
    virtual int GetRecordFormat() = 0;                // 1 FLV, 2 MP4
    virtual int SetRecordSettings(const wchar_t* folder, int format) = 0;
    virtual bool GetRecordWhileLive() = 0;
    virtual int SetRecordWhileLive(bool record) = 0;

    // Sound devices (kind 0 microphone, 1 speaker) and the two mixers (0 to 1).
    virtual int GetAudioDeviceCount(int kind) = 0;
    virtual int GetAudioDeviceNames(wchar_t** names, int kind, int capacity) = 0;
    virtual int GetCurrentMicrophone(wchar_t* buffer, int capacity = kObsShortNameChars) = 0;
    virtual int GetCurrentSpeaker(wchar_t* buffer, int capacity = kObsShortNameChars) = 0;
    virtual int SetAudioDevice(const wchar_t* device, int kind) = 0;
    virtual float GetDesktopVolume() = 0;
    virtual int SetDesktopVolume(float volume) = 0;
    virtual float GetMicVolume() = 0;
    virtual int SetMicVolume(float volume) = 0;

    // Pictures, with opacity 0 to 100 and an optional colour key.
    virtual const wchar_t* AddImageSource(const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor,
                                          int similarity, int smoothness, int tag) = 0;
    virtual int GetImageSource(const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor,
                               int* similarity, int* smoothness) = 0;
    virtual int UpdateImageSource(const wchar_t* name, const wchar_t* path, int opacity, bool keyOn,
                                  uint32_t keyColor, int similarity, int smoothness) = 0;
    virtual int ApplyStandbyPicture(const wchar_t* name) = 0;

    // Logos: corner 1 left-top, 2 right-top, 3 right-bottom, 4 left-bottom.
    virtual const wchar_t* AddLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                         const wchar_t* name, int corner) = 0;
    virtual int GetLogoSource(const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner) = 0;
    virtual int UpdateLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                 const wchar_t* name, int corner) = 0;
    virtual int GetLogoImagePath(const wchar_t* name, wchar_t* buffer, int capacity = kObsTextChars) = 0;

    // Picture-folder animations: folders are buffers of kObsTextChars.
    virtual const wchar_t* AddAnimSource(const wchar_t* const* folders, int count, bool loop, int reserved,
                                         int tag, int reserved2 = -1) = 0;
    virtual int PlayAnimSource(const wchar_t* name) = 0;
    virtual int PauseAnimSource(const wchar_t* name) = 0;

    // Plain text; the setters change one property and RefreshTextSource redraws.
    virtual const wchar_t* AddTextSource(const stTextInfo* info, const wchar_t* scene, int tag) = 0;
    virtual int GetTextSource(const wchar_t* name, stTextInfo* info) = 0;   // < 0: failure
    virtual int UpdateTextSource(const wchar_t* name, const stTextInfo* info) = 0;
    virtual int RefreshTextSource(const wchar_t* name) = 0;
    virtual int SetTextContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene) = 0;
    virtual int SetTextUseFile(const wchar_t* name, int fromFile) = 0;
    virtual int SetTextFilePath(const wchar_t* name, const wchar_t* path) = 0;
    virtual int SetTextFont(const wchar_t* name, const wchar_t* face) = 0;
    virtual int SetTextSize(const wchar_t* name, int size) = 0;
    virtual int SetTextColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTextBackgroundColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTextOutlineColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTextOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTextScrollSpeed(const wchar_t* name, int speed) = 0;
    virtual int SetTextBackgroundOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTextOutlineSize(const wchar_t* name, int size) = 0;
    virtual int SetTextOutlineOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTextExtentWidth(const wchar_t* name, int width) = 0;
    virtual int SetTextExtentHeight(const wchar_t* name, int height) = 0;
    virtual int SetTextBold(const wchar_t* name, bool on) = 0;
    virtual int SetTextItalic(const wchar_t* name, bool on) = 0;
    virtual int SetTextUnderline(const wchar_t* name, bool on) = 0;
    virtual int SetTextVertical(const wchar_t* name, bool on) = 0;
    virtual int SetTextPointFiltering(const wchar_t* name, bool on) = 0;
    virtual int SetTextWrap(const wchar_t* name, bool on) = 0;
    virtual int SetTextScrollMode(const wchar_t* name, bool on) = 0;
    virtual int SetTextUseExtents(const wchar_t* name, bool on) = 0;
    virtual int SetTextUseOutline(const wchar_t* name, bool on) = 0;
    virtual int SetTextAlign(const wchar_t* name, int align) = 0;           // 0 left, 1 centre, 2 right
    // Null faces: returns the number of font families; else fills up to *count buffers.
    virtual int EnumFonts(wchar_t** faces, int* count) = 0;

    // Text animator (marquees, decorated subtitles, atmospheres).
    virtual const wchar_t* AddTextAnimatorSource(const stTextInfo* text, const stAnimInfo* anim,
                                                 const wchar_t* scene, int tag) = 0;
    virtual int GetTextAnimatorSource(const wchar_t* name, stTextInfo* text, stAnimInfo* anim) = 0;
    virtual int UpdateTextAnimatorSource(const wchar_t* name, const stTextInfo* text, const stAnimInfo* anim,
                                         const wchar_t* scene) = 0;
    virtual int StopTextAnimator(const wchar_t* name) = 0;   // WM_OBS_MARQUEE_DONE follows

    // Text with a background strip of three pictures.
    virtual const wchar_t* AddTextBackSource(const stTextInfo* info, const wchar_t* scene, int tag) = 0;
    virtual int GetTextBackSource(const wchar_t* name, stTextInfo* info) = 0;
    virtual int UpdateTextBackSource(const wchar_t* name, const stTextInfo* info) = 0;
    virtual int RefreshTextBackSource(const wchar_t* name) = 0;
    virtual int SetTextBackPictures(const wchar_t* name, int index, const wchar_t* head, const wchar_t* body,
                                    const wchar_t* rear) = 0;
    virtual int SetTextBackContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene) = 0;
    virtual int SetTextBackFont(const wchar_t* name, const wchar_t* face) = 0;
    virtual int SetTextBackSize(const wchar_t* name, int size) = 0;
    virtual int SetTextBackColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTextBackOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTextBackBold(const wchar_t* name, bool on) = 0;
    virtual int SetTextBackItalic(const wchar_t* name, bool on) = 0;
    virtual int SetTextBackUnderline(const wchar_t* name, bool on) = 0;
    virtual int SetTextBackUseOutline(const wchar_t* name, bool on) = 0;
    virtual int SetTextBackOutlineColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTextBackOutlineSize(const wchar_t* name, int size) = 0;
    virtual int SetTextBackOutlineOpacity(const wchar_t* name, int opacity) = 0;

    // Score board.
    virtual const wchar_t* AddTextScoreSource(const stTextScoreInfo* info) = 0;
    virtual int GetTextScoreSource(const wchar_t* name, stTextScoreInfo* info) = 0;
    virtual int UpdateTextScoreSource(const wchar_t* name, const stTextScoreInfo* info) = 0;

    // Timer (count up or down); the setters change one property, RefreshTimerSource redraws.
    virtual const wchar_t* AddTimerSource(const stTimerInfo* info) = 0;
    virtual int GetTimerSource(const wchar_t* name, stTimerInfo* info) = 0;   // < 0: failure
    virtual int UpdateTimerSource(const wchar_t* name, const stTimerInfo* info) = 0;
    virtual int SetTimerTime(const wchar_t* name, int milliseconds) = 0;
    virtual int SetTimerCountdown(const wchar_t* name, bool countUp) = 0;
    virtual int SetTimerShowHour(const wchar_t* name, bool on) = 0;
    virtual int SetTimerBold(const wchar_t* name, bool on) = 0;
    virtual int SetTimerItalic(const wchar_t* name, bool on) = 0;
    virtual int SetTimerUnderline(const wchar_t* name, bool on) = 0;
    virtual int SetTimerUseBackImage(const wchar_t* name, bool on) = 0;
    virtual int SetTimerUseOutline(const wchar_t* name, bool on) = 0;
    virtual int SetTimerFont(const wchar_t* name, const wchar_t* face) = 0;
    virtual int SetTimerFontSize(const wchar_t* name, int size) = 0;
    virtual int SetTimerColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTimerOutlineColor(const wchar_t* name, uint32_t color) = 0;
    virtual int SetTimerOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTimerOutlineSize(const wchar_t* name, int size) = 0;
    virtual int SetTimerOutlineOpacity(const wchar_t* name, int opacity) = 0;
    virtual int SetTimerBackImage(const wchar_t* name, const wchar_t* path) = 0;
    virtual int StartTimer(const wchar_t* name) = 0;
    virtual int PauseTimer(const wchar_t* name) = 0;
    virtual int RefreshTimerSource(const wchar_t* name) = 0;
    virtual bool IsTimerRunning(const wchar_t* name) = 0;

    // Media files, streams and play lists. States: 0 closed, 1 opening, 2 buffering,
    // 3 playing, 4 paused, 5 stopping, 6 ended, 7 error, 8 every entry played.
    virtual const wchar_t* AddMediaSource(const wchar_t* name, const stVideoListInfo* info) = 0;
    virtual const wchar_t* AddVlcMediaSource(const stVideoListInfo* info) = 0;
    virtual const wchar_t* AddMediaListSource(const stVideoListInfo* info) = 0;
    virtual int GetMediaSource(const wchar_t* name, stVideoListInfo* info) = 0;
    virtual int GetMediaList(const wchar_t* name, stVideoListInfo* info) = 0;
    virtual int UpdateMediaSource(const wchar_t* name, const stVideoListInfo* info) = 0;
    virtual int UpdateMediaList(const wchar_t* name, const stVideoListInfo* info) = 0;
    virtual int AddMediaListItem(const wchar_t* listName, const wchar_t* url, const wchar_t* baseText) = 0;
    virtual int HasMediaStream(const wchar_t* url) = 0;
    virtual int GetMediaLength(const wchar_t* name) = 0;   // seconds
    virtual int GetMediaTime(const wchar_t* name) = 0;     // seconds
    virtual int GetMediaState(const wchar_t* name) = 0;
    virtual int PlayMedia(const wchar_t* name) = 0;
    virtual int PauseMedia(const wchar_t* name) = 0;
    virtual int SeekMedia(const wchar_t* name, float fraction) = 0;
    virtual int RestartMedia(const wchar_t* name) = 0;
    virtual int PlayNextMedia(const wchar_t* name) = 0;

    // Screen, window, region and game capture; text lists are buffers of kObsWindowTextChars.
    virtual int GetMonitorCount() = 0;
    virtual const wchar_t* AddMonitorSource(int monitor) = 0;
    virtual int EnumCaptureWindows(wchar_t** titles, wchar_t** classes, int* values, int* count) = 0;
    virtual const wchar_t* AddWindowSource(const wchar_t* title, const wchar_t* windowClass, int value) = 0;
    virtual int GetWindowSource(const wchar_t* name, wchar_t* title, wchar_t* windowClass, int reserved) = 0;
    virtual int UpdateWindowSource(const wchar_t* name, const wchar_t* title, const wchar_t* windowClass,
                                   int value) = 0;
    virtual const wchar_t* AddRegionSource(int x, int y, int width, int height) = 0;
    virtual int EnumGames(wchar_t** first, wchar_t** second, wchar_t** third, int* count) = 0;
    virtual const wchar_t* AddGameSource(const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                         int reserved) = 0;

    // Cameras (name, path, size, colour key, picture values, border) and their sound.
    virtual int EnumVideoDevices(wchar_t** names, wchar_t** paths, int* count) = 0;
    // *count: the table's entries (below 1: kObsEnumEntries); comes back as the number written.
    virtual int EnumVideoFormats(const wchar_t* device, const wchar_t* path, stVideoFormat* formats, int* count) = 0;
    virtual const wchar_t* AddCameraSource(const wchar_t* device, const wchar_t* path, int width, int height,
                                           bool keyOn, uint32_t keyColor, int similarity, int blend, int spill,
                                           float gamma, int opacity, bool flipH, bool flipV, bool border,
                                           const wchar_t* borderPicture, int borderLeft, int borderTop) = 0;
    virtual int GetCameraSource(const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height,
                                bool* keyOn, uint32_t* keyColor, int* similarity, int* blend, int* spill,
                                float* gamma, int* opacity, bool* flipH, bool* flipV, bool* border,
                                int* borderLeft, int* borderTop, wchar_t* borderPicture) = 0;
    virtual int UpdateCameraSource(const wchar_t* name, const wchar_t* device, const wchar_t* path, int width,
                                   int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill,
                                   float gamma, int opacity, bool flipH, bool flipV, bool border,
                                   const wchar_t* borderPicture, int borderLeft, int borderTop) = 0;
    virtual int ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND owner) = 0;
    virtual int EnumAudioCaptureDevices(wchar_t** names, wchar_t** ids, int* count) = 0;
    virtual int GetCameraAudio(const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume,
                               int* reserved, bool* reserved2) = 0;
    // output: 1 into the stream, 2 to the desktop, 0 neither; a null device switches the sound off.
    virtual int SetCameraAudio(const wchar_t* name, const wchar_t* device, const wchar_t* id, int output,
                               float volume, int reserved, bool reserved2) = 0;

    // Browser pages; GetBrowserSource writes {"Url", "Width", "Height"} as JSON text.
    virtual const wchar_t* AddBrowserSource(const wchar_t* url, int width, int height, int reserved) = 0;
    virtual int GetBrowserSource(const wchar_t* name, wchar_t* json, int capacity = kObsBrowserJsonChars) = 0;
    virtual int UpdateBrowserSource(const wchar_t* name, const wchar_t* url, int width, int height) = 0;

    // Drawing on the picture.
    virtual int InitDraw(int size) = 0;
    virtual int BeginDraw() = 0;
    virtual int EndDraw() = 0;
    virtual int SelectDrawLine() = 0;
    virtual int SelectDrawPen() = 0;
    virtual int SelectDrawEraser() = 0;
    virtual int SetDrawColor(uint32_t color) = 0;
    virtual uint32_t GetDrawColor() = 0;
    virtual int SetDrawSize(int size) = 0;
    virtual int GetDrawSize() = 0;
    virtual int ClearDrawing() = 0;

protected:
    virtual ~IObsCore() = default;
};

// The module's export.
extern "C" IObsCore* CreateInstance();
typedef IObsCore* (*ObsCreateInstanceFn)();
