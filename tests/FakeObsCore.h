// A recording stand-in for the broadcasting engine, for tests of windows and
// workers: scenes, z-order, tags, selection and source settings live in memory;
// media states, statistics, frames and device lists are scripted by the test; every
// call is recorded with its arguments. Thread-safe like the real engine.
//
//   CFakeObsCore engine;
//   engine.AddScene(L"场景一"); engine.SelectScene(L"场景一");
//   ... the window under test calls the engine ...
//   EXPECT_EQ(engine.CountCalls("RefreshTextSource"), 1);
//   EXPECT_EQ(engine.LastCall("SetTextSize").args[1], L"36");
#pragma once
#include <functional>
#include "IObsCore.h"
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct stFakeCall {
    std::string op;                   // the operation's name
    std::vector<std::wstring> args;   // texts as given ("<null>"), numbers in decimal, bools "1"/"0"
    long threadId = 0;                // the calling thread (gettid), for "only on the UI thread"
};

class CFakeObsCore : public IObsCore {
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
    SIZE GetSourceSize(const wchar_t* name) const;
    bool IsReleased() const;            // Release was called (the object is not deleted)
    // Runs inside Release, on its caller's thread, as the real engine's end runs
    // libraries that may meet the display's loss there.
    void SetDuringRelease(std::function<void()> during);
    // Any call after Release (tests assert there is none); the first one's name.
    bool WasCalledAfterRelease() const;
    std::string FirstCallAfterRelease() const;
    bool IsStarted() const;
    bool IsDrawing() const;   // between BeginDraw and EndDraw
    std::wstring GetStreamUrl() const;
    std::wstring GetStreamName() const;
    bool IsPublishing() const;
    bool IsRecording() const;
    bool IsRecordingWithStream() const;   // the recording that goes with the stream (同步录制)
    // The media record last handed to an add or update of a media source or list,
    // as given (also when the call failed).
    stVideoListInfo LastMediaRecord() const;

    // Scripting.
    void SetAddFails(bool fail);                        // every Add gives an empty name
    // RemoveSource / RenameSource of that source fail and leave it as it is.
    void SetRemoveRefused(const wchar_t* name, bool refused = true);
    void SetRenameRefused(const wchar_t* name, bool refused = true);
    // The counts (GetSceneSourceCount, GetAudioDeviceCount, EnumFonts without
    // buffers) answer this many entries fewer than the enumerations then find, as
    // when entries appear between the two calls; the enumerations stay clamped to
    // the capacity given.
    void SetEnumerationSurplus(int entries);
    void SetPublishResult(int result);                  // what StartPublish answers (default 1)
    // While held, the call named (StartPublish, StopPublish, StartRecord, StopRecord,
    // SetRecordWhileLive, StartEngine, StopEngine) waits before it does anything, as the
    // engine's waits for a recording that still ends; CallsHeld counts the calls of
    // that name waiting.
    void HoldCalls(const std::string& name, bool hold);
    int CallsHeld(const std::string& name) const;
    // What a successful StartPublish posts to the preview pane's top-level window,
    // as the engine does when the server answers: OBS_ONLINE_SUCCESS,
    // WM_OBS_DISCONNECTED, or 0 for nothing (the default: a server that never answers).
    void SetPublishNotice(UINT message);
    void SetRecordFolderFails(bool fail);                // GetRecordFolder answers -1
    // What a recording's start answers (default 1). A failure (the negative of an
    // ObsRecordFailure) records nothing; the recording that goes with the stream fails
    // the same way, and StartPublish and SetRecordWhileLive post WM_OBS_RECORD_FAILED
    // for it, as the engine does.
    void SetRecordResult(int result);
    // The running recording ends by itself (failure: an ObsRecordFailure) and
    // WM_OBS_RECORD_FAILED is posted as the engine does: the host's recording, else
    // the one that goes with the stream; keptNothing when its file plays nothing.
    // False when none runs.
    bool EndRecordingByItself(int failure, bool keptNothing = false);
    // The size on the canvas (default 100 x 100), for GetSourceAtPoint; 0 x 0 is a
    // video that has no frame yet.
    void SetSourceSize(const wchar_t* name, int width, int height);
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
    // controls: the picture controls the device reports once a camera source captures it.
    struct stDeviceEntry { std::wstring name, path; std::vector<stVideoFormat> formats; int controls = 0; };
    void SetVideoDevices(std::vector<stDeviceEntry> devices, int result = 0);
    void SetAudioCaptureDevices(std::vector<std::pair<std::wstring, std::wstring>> devices);   // name, id
    void SetEncoderAvailability(bool nvenc, bool qsv);
    // What GetBrowserSource writes for that source in place of its settings: the
    // text's characters as they are, up to the buffer's end (a text that fills it
    // comes without its NUL), and 1.
    void SetBrowserReply(const wchar_t* name, std::wstring text);

    // Every operation of IObsCore.
#define OBS_OP(result, name, parameters) result name parameters override;
#include "ObsOperations.h"
#undef OBS_OP

    struct stState;   // everything the fake holds, behind one lock

private:
    std::unique_ptr<stState> m_pState;
};

// Holds an engine call of the fake and lets it go at the end of the scope, or past a
// bound should a call made on the window's thread wait for it: the test then fails
// rather than hangs.
class CFakeEngineHold {
public:
    CFakeEngineHold(CFakeObsCore& engine, std::string name) : m_engine(engine), m_name(std::move(name))
    {
        m_engine.HoldCalls(m_name, true);
        m_release = std::thread([this] {
            std::unique_lock<std::mutex> wait(m_lock);
            m_changed.wait_for(wait, std::chrono::seconds(60), [this] { return m_bDone; });
            m_engine.HoldCalls(m_name, false);
        });
    }
    ~CFakeEngineHold() { Release(); }
    void Release()
    {
        if (!m_release.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDone = true;
        }
        m_changed.notify_all();
        m_release.join();
    }

private:
    CFakeObsCore& m_engine;
    std::string m_name;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bDone = false;
    std::thread m_release;
};
