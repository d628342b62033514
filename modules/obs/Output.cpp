#include "Output.h"
#include "EngineLog.h"
#include "Encoders.h"
#include "FileHelpers.h"
#include "IObsCore.h"
#include "SourceKinds.h"
#include "StreamService.h"
#include "TextHelpers.h"
#include "WindowBridge.h"
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

const int kStopBoundMs = 8000;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void OnOutputStart(void* data, calldata_t*)
{
    auto* state = static_cast<stOutputState*>(data);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->started = true;
        state->startMs = NowMs();
    }
    if (HWND window = state->window.load()) PostToWindow(window, OBS_ONLINE_SUCCESS, 0, 0);
}

void OnOutputStop(void* data, calldata_t* params)
{
    auto* state = static_cast<stOutputState*>(data);
    bool wanted;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stopped = true;
        state->stopCode = (int)calldata_int(params, "code");
        wanted = state->stopWanted;
    }
    state->changed.notify_all();
    HWND window = state->window.load();
    if (!wanted) ENGINE_LOG(kEngineWarning, L"OBS output stopped by itself: code %d", state->stopCode);
    if (!wanted && window) PostToWindow(window, WM_OBS_DISCONNECTED, 0, 0);
}

void Connect(obs_output_t* output, stOutputState* state)
{
    signal_handler_t* signals = obs_output_get_signal_handler(output);
    signal_handler_connect(signals, "start", OnOutputStart, state);
    signal_handler_connect(signals, "stop", OnOutputStop, state);
}

// Returns only when no handler of state runs or can run any more.
void Disconnect(obs_output_t* output, stOutputState* state)
{
    signal_handler_t* signals = obs_output_get_signal_handler(output);
    signal_handler_disconnect(signals, "start", OnOutputStart, state);
    signal_handler_disconnect(signals, "stop", OnOutputStop, state);
}

bool IsPushAddress(const std::wstring& url)
{
    return url.compare(0, 7, L"rtmp://") == 0 || url.compare(0, 8, L"rtmps://") == 0;
}

// "<folder>/2026-12-14 09-30-05.flv", numbered when that name is taken.
std::string RecordPath(const std::wstring& folder, int format)
{
    time_t now = time(nullptr);
    tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H-%M-%S", &local);
    std::string base = ToUtf8(folder.c_str()) + "/" + stamp;
    const char* ext = format == 2 ? ".mp4" : ".flv";
    std::string path = base + ext;
    struct stat info;
    for (int n = 2; stat(path.c_str(), &info) == 0; ++n) path = base + " " + std::to_string(n) + ext;
    return path;
}

} // namespace

bool COutputs::EnsureEncoders(const stEngineSettings& settings)
{
    if (!m_pVideoEncoder) m_pVideoEncoder = CreateVideoEncoder(settings);
    if (!m_pAudioEncoder) m_pAudioEncoder = CreateAudioEncoder();
    return m_pVideoEncoder && m_pAudioEncoder;
}

// Encoders follow the settings of the output that made them; the next start after
// every output ended takes the settings anew.
void COutputs::ReleaseEncodersWhenIdle()
{
    if (m_pStream || m_pRecord) return;
    m_pVideoEncoder = nullptr;
    m_pAudioEncoder = nullptr;
}

bool COutputs::StartOutput(obs_output_t* output, stOutputState* state)
{
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->started = state->stopped = state->stopWanted = false;
        state->stopCode = 0;
        state->startMs = 0;
    }
    obs_output_set_video_encoder(output, m_pVideoEncoder);
    obs_output_set_audio_encoder(output, m_pAudioEncoder, 0);
    Connect(output, state);
    if (obs_output_start(output)) return true;
    const char* error = obs_output_get_last_error(output);
    ENGINE_LOG(kEngineError, L"OBS output %s did not start: %s", obs_output_get_name(output), error ? error : "");
    Disconnect(output, state);
    return false;
}

void COutputs::StopOutput(OBSOutputAutoRelease& output, stOutputState* state, int boundMs)
{
    if (!output) return;
    bool stopped;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stopWanted = true;
        stopped = state->stopped;
    }
    if (!stopped) {
        // A delayed stream ends at once rather than after the delay has run out.
        if (obs_output_get_active_delay(output) > 0) obs_output_force_stop(output);
        else obs_output_stop(output);
        std::unique_lock<std::mutex> wait(state->lock);
        if (!state->changed.wait_for(wait, std::chrono::milliseconds(boundMs), [&] { return state->stopped; })) {
            wait.unlock();
            ENGINE_LOG(kEngineWarning, L"OBS output %s did not stop in %d ms; forced", obs_output_get_name(output),
                       boundMs);
            obs_output_force_stop(output);
        }
    }
    Disconnect(output, state);
    if (m_pSampled == output) m_pSampled = nullptr;
    output = nullptr;
}

int COutputs::StartPublish(const stEngineSettings& settings)
{
    if (IsPublishing()) {
        // A caller that retries a start it believes failed waits for the online
        // notice: the running stream answers it again.
        // A stream still connecting sends its notice when it comes up.
        ENGINE_LOG(kEngineWarning, L"OBS StartPublish: already publishing");
        bool started;
        {
            std::lock_guard<std::mutex> guard(m_streamState.lock);
            started = m_streamState.started;
        }
        HWND window = m_streamState.window.load();
        if (started && window) PostToWindow(window, OBS_ONLINE_SUCCESS, 0, 0);
        return 1;
    }
    StopOutput(m_pStream, &m_streamState, kStopBoundMs);   // one that ended by itself
    std::wstring url = settings.streamUrl;
    while (!url.empty() && url.back() == L'/') url.pop_back();
    // The stream key never reaches the log; a key inside the address is masked.
    ENGINE_LOG(kEngineSay, L"OBS StartPublish %ls key %ls", MaskSecrets(url).c_str(),
               settings.streamName.empty() ? L"none" : L"***");
    if (!IsPushAddress(url)) {
        ENGINE_LOG(kEngineError, L"OBS StartPublish: no rtmp push address");
        return -1;
    }
    if (!EnsureEncoders(settings)) return -1;
    m_pService = CreatePushService(ToUtf8(url.c_str()), ToUtf8(settings.streamName.c_str()));
    m_pStream = m_pService ? obs_output_create("rtmp_output", "kavro stream", nullptr, nullptr) : nullptr;
    if (!m_pStream) {
        ENGINE_LOG(kEngineError, L"OBS StartPublish: no RTMP output");
        ReleaseEncodersWhenIdle();
        return -1;
    }
    obs_output_set_service(m_pStream, m_pService);
    // The program asks the host whether to reconnect: libobs must not retry by itself.
    obs_output_set_reconnect_settings(m_pStream, 0, 0);
    obs_output_set_delay(m_pStream, (uint32_t)settings.delay, 0);
    m_streamState.window = m_hWindow;
    if (!StartOutput(m_pStream, &m_streamState)) {
        m_pStream = nullptr;
        ReleaseEncodersWhenIdle();
        return -1;
    }
    ApplyRecordWhileLive(settings);
    return 1;
}

int COutputs::StopPublish()
{
    if (!m_pStream) return -1;
    StopOutput(m_pStream, &m_streamState, kStopBoundMs);
    if (m_bRecordForLive) StopRecord();
    ReleaseEncodersWhenIdle();
    ENGINE_LOG(kEngineSay, L"OBS StopPublish done");
    return 1;
}

int COutputs::StartRecord(const stEngineSettings& settings)
{
    if (IsRecording()) return 1;
    StopOutput(m_pRecord, &m_recordState, kStopBoundMs);
    std::wstring folder = settings.RecordFolderInUse();
    if (!CreateDirectoryChain(folder + L"/")) {
        ENGINE_LOG(kEngineError, L"OBS StartRecord: folder %ls cannot be made", folder.c_str());
        return -1;
    }
    if (!EnsureEncoders(settings)) return -1;
    m_strRecordPath = RecordPath(folder, settings.recordFormat);
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_string(data, "path", m_strRecordPath.c_str());
    m_pRecord = obs_output_create("ffmpeg_muxer", "kavro record", data, nullptr);
    m_recordState.window = nullptr;
    if (!m_pRecord || !StartOutput(m_pRecord, &m_recordState)) {
        m_pRecord = nullptr;
        ReleaseEncodersWhenIdle();
        return -1;
    }
    m_bRecordForLive = false;
    ENGINE_LOG(kEngineSay, L"OBS StartRecord %s", m_strRecordPath.c_str());
    return 1;
}

int COutputs::StopRecord()
{
    if (!m_pRecord) return -1;
    StopOutput(m_pRecord, &m_recordState, kStopBoundMs);
    m_bRecordForLive = false;
    ReleaseEncodersWhenIdle();
    ENGINE_LOG(kEngineSay, L"OBS StopRecord %s", m_strRecordPath.c_str());
    return 1;
}

int COutputs::ApplyRecordWhileLive(const stEngineSettings& settings)
{
    if (!IsPublishing()) return 1;
    if (settings.recordWhileLive && !IsRecording()) {
        if (StartRecord(settings) <= 0) return -1;
        m_bRecordForLive = true;
    } else if (!settings.recordWhileLive && m_bRecordForLive) {
        StopRecord();
    }
    return 1;
}

bool COutputs::IsPublishing()
{
    if (!m_pStream) return false;
    std::lock_guard<std::mutex> guard(m_streamState.lock);
    return !m_streamState.stopped;
}

bool COutputs::IsRecording()
{
    if (!m_pRecord) return false;
    std::lock_guard<std::mutex> guard(m_recordState.lock);
    return !m_recordState.stopped;
}

void COutputs::StopAll()
{
    StopOutput(m_pStream, &m_streamState, kStopBoundMs);
    StopOutput(m_pRecord, &m_recordState, kStopBoundMs);
    m_bRecordForLive = false;
    m_pService = nullptr;
    ReleaseEncodersWhenIdle();
}

// ---- statistics ------------------------------------------------------------------------

int COutputs::StreamTimeMs()
{
    for (stOutputState* state : {&m_streamState, &m_recordState}) {
        if (!(state == &m_streamState ? IsPublishing() : IsRecording())) continue;
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->started) return (int)(NowMs() - state->startMs);
    }
    return 0;
}

// The stream's rates while it runs, else the recording's.
void COutputs::Sample()
{
    obs_output_t* output = IsPublishing() ? m_pStream.Get() : IsRecording() ? m_pRecord.Get() : nullptr;
    int64_t now = NowMs();
    if (!output || output != m_pSampled) {
        m_pSampled = output;
        m_sampleMs = now;
        m_sampleBytes = output ? obs_output_get_total_bytes(output) : 0;
        m_sampleFrames = output ? obs_output_get_total_frames(output) : 0;
        m_bytesPerSecond = m_fps = 0;
        return;
    }
    if (now - m_sampleMs < 1000) return;
    uint64_t bytes = obs_output_get_total_bytes(output);
    int frames = obs_output_get_total_frames(output);
    double seconds = (double)(now - m_sampleMs) / 1000.0;
    m_bytesPerSecond = (int)((double)(bytes - m_sampleBytes) / seconds);
    m_fps = (int)std::lround((double)(frames - m_sampleFrames) / seconds);
    m_sampleMs = now;
    m_sampleBytes = bytes;
    m_sampleFrames = frames;
}

int COutputs::Fps()
{
    Sample();
    return m_pSampled ? m_fps : (int)std::lround(obs_get_active_fps());
}

int COutputs::BytesPerSecond()
{
    Sample();
    return m_bytesPerSecond;
}

int COutputs::DroppedFrames()
{
    return m_pStream ? obs_output_get_frames_dropped(m_pStream) : 0;
}
