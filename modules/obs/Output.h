// The stream (RTMP) and the recording (FLV or MP4 through the muxer) over one pair
// of encoders, their notifications and their statistics. Called with the engine's
// lock held; libobs' output threads touch only the outputs' own state.
//
// A stop waits for nothing: it asks the output to stop, and hands it to a thread of
// its own that waits for its end and releases it, holding what it uses (state,
// encoders, service) until then; its notices are off from the stop on. So the
// engine's lock is held for the asks only, and a stop of the stream and its
// recording asks both at once. An output ends with the first packet composed after
// its stop (its encoders' delay, most of a second). A stream still connecting
// (libobs' connect thread, which a stop would join, waits up to 30 s for a server)
// has its connections cut at once, and those that show later as they show: its
// connect may get through after the stop and hold its name at the server. A running
// one sends what was composed before its stop, and has them cut once it sends
// nothing for a moment (a server that takes no more) or a caller waits for its end
// (WaitForEndingOutputs, WaitForEndingStreams). A recording's muxer finishes the
// file by itself (RecordOutput.h).
#pragma once
#include "EngineSettings.h"
#include "PushConnections.h"
#include "win32/WinTypes.h"
#include <obs.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "win32/Thread.h"
#include <thread>

// What one output's libobs signals report, shared with libobs' threads.
struct stOutputState {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    int stopCode = 0;
    bool online = false;               // OBS_ONLINE_SUCCESS was posted
    bool stopWanted = false;           // a stop we asked for: not a lost connection; no notices
    int64_t startMs = 0;               // steady clock at the start signal
    HWND window = nullptr;             // where the output's notifications go
    bool record = false;               // a recording: its end by itself is WM_OBS_RECORD_FAILED
    bool withStream = false;           // the recording that goes with the stream
};

// Stopped outputs end with their encoders' delay (most of a second), a stream once
// its connections are cut (it is waited for); one still connecting whose connection
// is not found ends only by libobs' connect time-out, which neither the end, a
// restart nor a start waits out.
inline constexpr int kStoppedOutputsWaitMs = 2000;

// Outputs handed over by a stop end on threads of their own; libobs must not end
// under them. Waits, at most boundMs, until every one has ended; false when the
// bound passed.
bool WaitForEndingOutputs(int boundMs);
// The same for the streams among them, connecting or at their server: a server takes
// one publisher of a name, and the next stream's start waits, at most boundMs, until
// the last one has left it (its tail is cut for it, a connect's connection as it
// shows: it leaves within a second).
bool WaitForEndingStreams(int boundMs);
inline constexpr int kEndingStreamWaitMs = 5000;

class COutputs {
public:
    COutputs() = default;
    ~COutputs() { StopAll(); }
    COutputs(const COutputs&) = delete;
    COutputs& operator=(const COutputs&) = delete;

    void SetNotifyWindow(HWND window) { m_hWindow = window; }
    // > 0: connecting; OBS_ONLINE_SUCCESS follows once the stream has run for a
    // moment (a server that refuses it drops it at its first packets),
    // WM_OBS_DISCONNECTED when the connection fails or is lost.
    int StartPublish(const stEngineSettings& settings);
    int StopPublish();
    // > 0 recording; else the negative of an ObsRecordFailure.
    int StartRecord(const stEngineSettings& settings);
    int StopRecord();
    // While publishing, starts or ends the recording that goes with the stream; one
    // that does not start is posted (WM_OBS_RECORD_FAILED) and answered as StartRecord.
    int ApplyRecordWhileLive(const stEngineSettings& settings);
    bool IsPublishing();
    bool IsRecording();
    void StopAll();

    int StreamTimeMs();
    int Fps();
    int BytesPerSecond();
    int DroppedFrames();
    std::string LastRecordPath() const { return m_strRecordPath; }

private:
    bool EnsureEncoders(const stEngineSettings& settings);
    void ReleaseEncodersWhenIdle();
    bool StartOutput(obs_output_t* output, const std::shared_ptr<stOutputState>& state);
    int BeginRecord(const stEngineSettings& settings, bool withStream);
    void StopOutput(OBSOutputAutoRelease& output, std::shared_ptr<stOutputState>& state);
    void Sample();
    void WatchForOnline();

    HWND m_hWindow = nullptr;
    OBSEncoderAutoRelease m_pVideoEncoder;
    OBSEncoderAutoRelease m_pAudioEncoder;
    OBSServiceAutoRelease m_pService;
    OBSOutputAutoRelease m_pStream;
    OBSOutputAutoRelease m_pRecord;
    bool m_bRecordForLive = false;     // the recording started with the stream
    // A fresh state for each start, so that an output still ending elsewhere never
    // touches the next one's; null while the output is.
    std::shared_ptr<stOutputState> m_pStreamState;
    std::shared_ptr<stOutputState> m_pRecordState;
    std::unique_ptr<CPushPeer> m_pPushPeer;        // the latest push's server
    std::set<unsigned long> m_setSocketsBefore;   // to the push's port, open before it started
    CThread m_onlineWatch;         // the stream's: posts OBS_ONLINE_SUCCESS; ends with a stop
    std::string m_strRecordPath;
    // The rates of the last whole second (or longer) between two readings.
    int64_t m_sampleMs = 0;
    uint64_t m_sampleBytes = 0;
    int m_sampleFrames = 0;
    int m_bytesPerSecond = 0;
    int m_fps = 0;
    obs_output_t* m_pSampled = nullptr;   // one of the two outputs, not a reference of its own
};
