// The stream (RTMP) and the recording (FLV or MP4 through the muxer) over one pair
// of encoders, their notifications and their statistics. Called with the engine's
// lock held; libobs' output threads touch only the outputs' own state.
#pragma once
#include "EngineSettings.h"
#include "win32/WinTypes.h"
#include <obs.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// What one output's libobs signals report, shared with libobs' threads.
struct stOutputState {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    int stopCode = 0;
    bool stopWanted = false;           // a stop we asked for: not a lost connection
    int64_t startMs = 0;               // steady clock at the start signal
    std::atomic<HWND> window{nullptr}; // where the stream's notifications go; null for a recording
};

class COutputs {
public:
    COutputs() = default;
    ~COutputs() { StopAll(); }
    COutputs(const COutputs&) = delete;
    COutputs& operator=(const COutputs&) = delete;

    void SetNotifyWindow(HWND window) { m_hWindow = window; }
    // > 0: connecting; OBS_ONLINE_SUCCESS follows, WM_OBS_DISCONNECTED when the
    // connection fails or is lost.
    int StartPublish(const stEngineSettings& settings);
    int StopPublish();
    int StartRecord(const stEngineSettings& settings);
    int StopRecord();
    // While publishing, starts or ends the recording that goes with the stream.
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
    bool StartOutput(obs_output_t* output, stOutputState* state);
    void StopOutput(OBSOutputAutoRelease& output, stOutputState* state, int boundMs);
    void Sample();

    HWND m_hWindow = nullptr;
    OBSEncoderAutoRelease m_pVideoEncoder;
    OBSEncoderAutoRelease m_pAudioEncoder;
    OBSServiceAutoRelease m_pService;
    OBSOutputAutoRelease m_pStream;
    OBSOutputAutoRelease m_pRecord;
    bool m_bRecordForLive = false;     // the recording started with the stream
    stOutputState m_streamState;
    stOutputState m_recordState;
    std::string m_strRecordPath;
    // The rates of the last whole second (or longer) between two readings.
    int64_t m_sampleMs = 0;
    uint64_t m_sampleBytes = 0;
    int m_sampleFrames = 0;
    int m_bytesPerSecond = 0;
    int m_fps = 0;
    obs_output_t* m_pSampled = nullptr;   // one of the two outputs, not a reference of its own
};
