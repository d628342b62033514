#include "Output.h"
#include "PushConnections.h"
#include "RecordOutput.h"
#include "EngineLog.h"
#include "Encoders.h"
#include "FileHelpers.h"
#include "IObsCore.h"
#include "SourceKinds.h"
#include "StreamService.h"
#include "TextHelpers.h"
#include "WindowBridge.h"
#include "win32/Process.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How long a stopped stream may send nothing before its connections are cut (a server
// that takes no more), and how long any stopped output may take before it is forced.
// Both are waited out on the output's own ending thread.
const int kQuickStopMs = 800;
const int kStopBoundMs = 8000;
const int kSettleMs = 200;
// libobs reports a push started once it has sent its publish request, without the
// server's answer; a server that refuses it closes the connection, which the next
// packets meet. A push still running this long after its first packet went out
// counts as online.
const int kOnlineAfterMs = 500;
const int kOnlineLookMs = 50;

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
    state->changed.notify_all();
}

// A recording that ended by itself: its file is cut where the writing stopped.
void NoticeRecordEnded(stOutputState* state, obs_output_t* output)
{
    bool keptNothing = false;
    int failure = output ? RecordFailure(output, &keptNothing) : 0;
    if (!failure) failure = OBS_RECORD_FAILED;
    ENGINE_LOG(kEngineError, L"OBS record ended by itself (%d, code %d): its file is cut there", failure,
               state->stopCode);
    LPARAM what = OBS_RECORD_CUT | (state->withStream ? OBS_RECORD_WITH_STREAM : 0) |
                  (keptNothing ? OBS_RECORD_KEPT_NOTHING : 0);
    if (state->window) PostToWindow(state->window, WM_OBS_RECORD_FAILED, (WPARAM)failure, what);
}

// The notices are posted under the state's lock: once a stop has marked the state,
// none can follow it (posting does not wait).
void OnOutputStop(void* data, calldata_t* params)
{
    auto* state = static_cast<stOutputState*>(data);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stopped = true;
        state->stopCode = (int)calldata_int(params, "code");
        if (!state->stopWanted && state->record) {
            NoticeRecordEnded(state, static_cast<obs_output_t*>(calldata_ptr(params, "output")));
        } else if (!state->stopWanted) {
            ENGINE_LOG(kEngineWarning, L"OBS output stopped by itself: code %d", state->stopCode);
            if (state->window) PostToWindow(state->window, WM_OBS_DISCONNECTED, 0, 0);
        }
    }
    state->changed.notify_all();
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

bool WaitForStop(stOutputState* state, int boundMs)
{
    std::unique_lock<std::mutex> wait(state->lock);
    return state->changed.wait_for(wait, std::chrono::milliseconds(boundMs), [&] { return state->stopped; });
}

// libobs sends "stop" before its ending thread marks the output inactive. A release
// in between stops the output a second time, and waits for an end that has already
// been signalled: for good. So the last reference goes only once it is inactive.
bool WaitUntilInactive(obs_output_t* output, int boundMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (obs_output_active(output)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An output being ended away from its caller, with everything it uses.
struct stEndingOutput {
    OBSOutputAutoRelease output;
    std::shared_ptr<stOutputState> state;
    OBSServiceAutoRelease service;
    OBSEncoderAutoRelease video;
    OBSEncoderAutoRelease audio;
    bool connecting = false;   // libobs' connect thread was under way or winding down
    std::set<unsigned long> push;   // a stream's own connections at its stop
    // A stream stopped while connecting: its server, the connections to its port that
    // were not its own, and the streams started before its stop. Its connection may
    // show only after the stop; it is told apart until the next stream starts.
    std::unique_ptr<CPushPeer> peer;
    std::set<unsigned long> before;
    uint64_t startsAtStop = 0;
};

struct stEndingOutputs {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    int streams = 0;   // of those running, streams: connecting or at their server
    int waiting = 0;   // callers waiting for them (a start, a restart, the end): tails are cut
    // Streams started so far, under their own lock: a connection found under it
    // before the count moves on cannot be a later stream's.
    std::mutex startLock;
    uint64_t starts = 0;
};

// Lives as long as the module, which is never unloaded.
stEndingOutputs& Ending()
{
    static stEndingOutputs* ending = new stEndingOutputs;
    return *ending;
}

uint64_t StreamsStarted()
{
    stEndingOutputs& all = Ending();
    std::lock_guard<std::mutex> guard(all.startLock);
    return all.starts;
}

// Called before a stream's connect begins: from here on a stream stopped while
// connecting no longer tells its connections from this one's.
void CountStreamStart()
{
    stEndingOutputs& all = Ending();
    std::lock_guard<std::mutex> guard(all.startLock);
    ++all.starts;
}

// Cuts the connections of a stream stopped while connecting that have shown since;
// none once a later stream started, whose connections would be among them.
int CutConnectingPush(stEndingOutput& e)
{
    stEndingOutputs& all = Ending();
    std::lock_guard<std::mutex> guard(all.startLock);
    if (all.starts != e.startsAtStop) return 0;
    std::set<unsigned long> own = e.peer->Sockets();
    for (unsigned long inode : e.before) own.erase(inode);
    return own.empty() ? 0 : ShutDownSockets(own);
}

bool SomeoneWaits()
{
    stEndingOutputs& all = Ending();
    std::lock_guard<std::mutex> guard(all.lock);
    return all.waiting > 0;
}

// A stopped stream still sends what was composed before its stop (its encoders'
// delay, a second or more): the viewers get it. Waits for its end while it sends;
// false once it has sent nothing for kQuickStopMs, at kStopBoundMs, or as soon as a
// caller waits for it (going live again, a restart or the end matters more than the
// old tail).
bool WaitForStopWhileSending(const stEndingOutput& e)
{
    const int64_t until = NowMs() + kStopBoundMs;
    uint64_t sent = obs_output_get_total_bytes(e.output);
    int64_t sentAt = NowMs();
    while (!WaitForStop(e.state.get(), kOnlineLookMs)) {
        int64_t now = NowMs();
        uint64_t total = obs_output_get_total_bytes(e.output);
        if (total != sent) {
            sent = total;
            sentAt = now;
        }
        if (now - sentAt >= kQuickStopMs || now >= until || SomeoneWaits()) return false;
    }
    return true;
}

void EndOutput(stEndingOutput& e)
{
    stOutputState* state = e.state.get();
    const char* name = obs_output_get_name(e.output);
    // A running stream whose server takes no more has its connections cut: its send
    // fails at once.
    if (!e.push.empty() && !WaitForStopWhileSending(e)) {
        int cut = ShutDownSockets(e.push);
        ENGINE_LOG(kEngineSay, L"OBS output %s stopped sending or is waited for; %d connections cut", name, cut);
    }
    // A cut connection makes libobs' connect or send fail at once. A stream stopped
    // while connecting has its connection cut as soon as it shows, also once its
    // connect got through: its server frees the name for the next start. The bound is
    // for a connect whose connection is not found (its server's name not looked up
    // yet), or one that got through first.
    bool started = false, stopped = false;
    int cut = 0;
    const int64_t until = NowMs() + kStopBoundMs;
    for (int64_t left = kStopBoundMs; left > 0; left = until - NowMs()) {
        if (e.peer) cut += CutConnectingPush(e);
        std::unique_lock<std::mutex> wait(state->lock);
        auto step = std::chrono::milliseconds(e.peer ? std::min<int64_t>(left, kOnlineLookMs) : left);
        bool ended = state->changed.wait_for(wait, step, [&] { return state->stopped || (e.connecting && state->started); });
        started = state->started;
        stopped = state->stopped;
        if (ended) break;
    }
    if (e.peer && started && !stopped) cut += CutConnectingPush(e);
    if (cut) ENGINE_LOG(kEngineSay, L"OBS output %s stopped while connecting; %d connections cut later", name, cut);
    // libobs' connect thread still winds down after its start or stop signal, and a
    // stop or release of its output joins it: not before it has ended.
    if (e.connecting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        std::lock_guard<std::mutex> guard(state->lock);
        stopped = state->stopped;   // a cut connection ends it by itself
    }
    if (!stopped) {
        if (!(e.connecting && started))
            ENGINE_LOG(kEngineWarning, L"OBS output %s did not stop in %d ms; forced", name, kStopBoundMs);
        obs_output_force_stop(e.output);   // for a connect still under way: once it gave up
        WaitForStop(state, kStopBoundMs);
    }
    if (!WaitUntilInactive(e.output, kStopBoundMs))
        ENGINE_LOG(kEngineWarning, L"OBS output %s still active %d ms after its stop", name, kStopBoundMs);
    Disconnect(e.output, state);
    ENGINE_LOG(kEngineSay, L"OBS output %s ended", name);
}

// Ends the output on a thread of its own. The thread is detached: it holds what it
// uses, the module stays loaded, and libobs ends only after it (WaitForEndingOutputs).
void EndElsewhere(stEndingOutput ending)
{
    stEndingOutputs& all = Ending();
    // A stream still connecting may yet get through and hold its name at the server:
    // the next start waits for it as for one that reached the server.
    const bool stream = ending.service != nullptr;
    {
        std::lock_guard<std::mutex> guard(all.lock);
        ++all.running;
        if (stream) ++all.streams;
    }
    CThread([e = std::move(ending), stream]() mutable {
        EndOutput(e);
        e = stEndingOutput();
        stEndingOutputs& all = Ending();
        {
            std::lock_guard<std::mutex> guard(all.lock);
            --all.running;
            if (stream) --all.streams;
        }
        all.idle.notify_all();
    }).detach();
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
    // A muxer still finishing an earlier recording may not have made its file yet.
    for (int n = 2; stat(path.c_str(), &info) == 0 || RecordBeingWritten(path); ++n)
        path = base + " " + std::to_string(n) + ext;
    return path;
}

} // namespace

namespace {

bool WaitForEnding(int boundMs, int stEndingOutputs::*count)
{
    stEndingOutputs& all = Ending();
    std::unique_lock<std::mutex> wait(all.lock);
    ++all.waiting;
    bool ended = all.idle.wait_for(wait, std::chrono::milliseconds(boundMs), [&] { return all.*count == 0; });
    --all.waiting;
    return ended;
}

} // namespace

bool WaitForEndingOutputs(int boundMs) { return WaitForEnding(boundMs, &stEndingOutputs::running); }
bool WaitForEndingStreams(int boundMs) { return WaitForEnding(boundMs, &stEndingOutputs::streams); }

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

bool COutputs::StartOutput(obs_output_t* output, const std::shared_ptr<stOutputState>& state)
{
    obs_output_set_video_encoder(output, m_pVideoEncoder);
    obs_output_set_audio_encoder(output, m_pAudioEncoder, 0);
    Connect(output, state.get());
    // Programs started later (by libraries too) get nothing we hold without
    // close-on-exec (libobs' pipes, libraries' sockets).
    KeepDescriptorsFromPrograms();
    if (obs_output_start(output)) return true;
    const char* error = obs_output_get_last_error(output);
    ENGINE_LOG(kEngineError, L"OBS output %s did not start: %s", obs_output_get_name(output), error ? error : "");
    Disconnect(output, state.get());
    return false;
}

// Asks the output to stop and hands it to a thread of its own, which waits for its
// end: a running output ends with its first packet composed from the ask on, its
// encoders' delay (most of a second) later, and no caller of the engine waits for
// that. From the return on the output posts nothing.
void COutputs::StopOutput(OBSOutputAutoRelease& output, std::shared_ptr<stOutputState>& state)
{
    if (!output) return;
    bool stream = output == m_pStream.Get();
    bool started, stopped, recent;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stopWanted = true;
        started = state->started;
        stopped = state->stopped;
        // libobs' connect thread is still under way, or winding down after its start
        // or stop signal: stopping or releasing the stream now would join it.
        recent = stream && (!started || NowMs() - state->startMs < kSettleMs);
    }
    state->changed.notify_all();
    if (stream && m_onlineWatch.joinable()) m_onlineWatch.join();   // wakes at once
    if (started && !stopped && !recent) {
        // A delayed stream ends at once rather than after the delay has run out.
        if (obs_output_get_active_delay(output) > 0) obs_output_force_stop(output);
        else obs_output_stop(output);
    }
    if (m_pSampled == output) m_pSampled = nullptr;
    stEndingOutput ending;
    if (stream && !stopped && m_pPushPeer) {
        // Its own connections are told apart now: a start after this stop may reach
        // the same server.
        ending.push = m_pPushPeer->Sockets();
        for (unsigned long inode : m_setSocketsBefore) ending.push.erase(inode);
        // Still connecting: a stop would wait for the connect; its connections go now,
        // and those that show later on its ending thread.
        if (recent) {
            int cut = ShutDownSockets(ending.push);
            ENGINE_LOG(kEngineSay, L"OBS output %s stopped while connecting; %d connections cut",
                       obs_output_get_name(output), cut);
            ending.push.clear();
            ending.peer = std::move(m_pPushPeer);
            ending.before = m_setSocketsBefore;
            ending.startsAtStop = StreamsStarted();
        }
    }
    ending.output = obs_output_get_ref(output);
    ending.state = state;
    ending.service = stream ? obs_service_get_ref(m_pService) : nullptr;
    ending.video = obs_encoder_get_ref(m_pVideoEncoder);
    ending.audio = obs_encoder_get_ref(m_pAudioEncoder);
    ending.connecting = recent;
    EndElsewhere(std::move(ending));
    output = nullptr;
    state = nullptr;
}

int COutputs::StartPublish(const stEngineSettings& settings)
{
    if (IsPublishing()) {
        // A caller that retries a start it believes failed waits for the online
        // notice: the running stream answers it again.
        // A stream still connecting sends its notice when it comes up.
        ENGINE_LOG(kEngineWarning, L"OBS StartPublish: already publishing");
        std::lock_guard<std::mutex> guard(m_pStreamState->lock);
        if (m_pStreamState->online) PostToWindow(m_pStreamState->window, OBS_ONLINE_SUCCESS, 0, 0);
        return 1;
    }
    StopOutput(m_pStream, m_pStreamState);   // one that ended by itself
    std::wstring url = settings.streamUrl;
    while (!url.empty() && url.back() == L'/') url.pop_back();
    // The stream key never reaches the log; a key inside the address is masked.
    ENGINE_LOG(kEngineSay, L"OBS StartPublish %ls key %ls", MaskSecrets(url).c_str(),
               settings.streamName.empty() ? L"none" : L"***");
    if (!IsPushAddress(url)) {
        ENGINE_LOG(kEngineError, L"OBS StartPublish: no rtmp push address");
        return -1;
    }
    CountStreamStart();
    // The connections to the push's port that are not the push's own: any to that
    // port, as the server's addresses may not be known yet.
    m_pPushPeer = std::make_unique<CPushPeer>(url);
    m_setSocketsBefore = SocketsToPort(m_pPushPeer->Port());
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
    m_pStreamState = std::make_shared<stOutputState>();
    m_pStreamState->window = m_hWindow;
    if (!StartOutput(m_pStream, m_pStreamState)) {
        m_pStream = nullptr;
        m_pStreamState = nullptr;
        ReleaseEncodersWhenIdle();
        return -1;
    }
    WatchForOnline();
    ApplyRecordWhileLive(settings);
    return 1;
}

// Posts OBS_ONLINE_SUCCESS once the stream has run kOnlineAfterMs from its first
// packet; ends when the stream stops or a stop is asked for, without a notice then.
// The stream outlives it: StopOutput joins it before releasing the stream.
void COutputs::WatchForOnline()
{
    m_onlineWatch = CThread([state = m_pStreamState, output = m_pStream.Get()] {
        std::unique_lock<std::mutex> wait(state->lock);
        auto ended = [&] { return state->stopped || state->stopWanted; };
        state->changed.wait(wait, [&] { return state->started || ended(); });
        uint64_t headers = obs_output_get_total_bytes(output);   // what went out before the first packet
        int64_t firstPacketMs = 0;
        while (!state->changed.wait_for(wait, std::chrono::milliseconds(kOnlineLookMs), ended)) {
            if (!firstPacketMs && obs_output_get_total_bytes(output) > headers) firstPacketMs = NowMs();
            if (firstPacketMs && NowMs() - firstPacketMs >= kOnlineAfterMs) {
                state->online = true;
                KeepDescriptorsFromPrograms();   // the push's socket, opened by libobs without close-on-exec
                if (state->window) PostToWindow(state->window, OBS_ONLINE_SUCCESS, 0, 0);
                return;
            }
        }
    });
}

int COutputs::StopPublish()
{
    if (!m_pStream) return -1;
    StopOutput(m_pStream, m_pStreamState);
    if (m_bRecordForLive) StopRecord();
    ReleaseEncodersWhenIdle();
    ENGINE_LOG(kEngineSay, L"OBS StopPublish done");
    return 1;
}

int COutputs::StartRecord(const stEngineSettings& settings)
{
    if (IsRecording()) return 1;
    int started = BeginRecord(settings, false);
    if (started > 0) m_bRecordForLive = false;
    return started;
}

int COutputs::BeginRecord(const stEngineSettings& settings, bool withStream)
{
    StopOutput(m_pRecord, m_pRecordState);
    std::wstring folder = settings.RecordFolderInUse();
    if (!CreateDirectoryChain(folder + L"/")) {
        ENGINE_LOG(kEngineError, L"OBS StartRecord: folder %ls cannot be made", folder.c_str());
        return -OBS_RECORD_NOT_WRITABLE;
    }
    if (!EnsureEncoders(settings)) return -OBS_RECORD_FAILED;
    m_strRecordPath = RecordPath(folder, settings.recordFormat);
    m_pRecord = CreateRecordOutput(m_strRecordPath);
    m_pRecordState = std::make_shared<stOutputState>();
    m_pRecordState->window = m_hWindow;
    m_pRecordState->record = true;
    m_pRecordState->withStream = withStream;
    if (!m_pRecord || !StartOutput(m_pRecord, m_pRecordState)) {
        int failure = m_pRecord ? RecordFailure(m_pRecord) : 0;
        m_pRecord = nullptr;
        m_pRecordState = nullptr;
        ReleaseEncodersWhenIdle();
        return -(failure ? failure : OBS_RECORD_FAILED);
    }
    ENGINE_LOG(kEngineSay, L"OBS StartRecord %s", m_strRecordPath.c_str());
    return 1;
}

int COutputs::StopRecord()
{
    if (!m_pRecord) return -1;
    StopOutput(m_pRecord, m_pRecordState);
    m_bRecordForLive = false;
    ReleaseEncodersWhenIdle();
    ENGINE_LOG(kEngineSay, L"OBS StopRecord %s", m_strRecordPath.c_str());
    return 1;
}

int COutputs::ApplyRecordWhileLive(const stEngineSettings& settings)
{
    if (!IsPublishing()) return 1;
    if (settings.recordWhileLive && !IsRecording()) {
        int started = BeginRecord(settings, true);
        if (started <= 0) {
            // The stream's start answers for the stream: the window learns of its recording here.
            ENGINE_LOG(kEngineError, L"OBS the recording that goes with the stream did not start (%d)", -started);
            if (m_hWindow) PostToWindow(m_hWindow, WM_OBS_RECORD_FAILED, (WPARAM)-started, OBS_RECORD_WITH_STREAM);
            return started;
        }
        m_bRecordForLive = true;
    } else if (!settings.recordWhileLive && m_bRecordForLive) {
        StopRecord();
    }
    return 1;
}

bool COutputs::IsPublishing()
{
    if (!m_pStream) return false;
    std::lock_guard<std::mutex> guard(m_pStreamState->lock);
    return !m_pStreamState->stopped;
}

bool COutputs::IsRecording()
{
    if (!m_pRecord) return false;
    std::lock_guard<std::mutex> guard(m_pRecordState->lock);
    return !m_pRecordState->stopped;
}

void COutputs::StopAll()
{
    StopOutput(m_pStream, m_pStreamState);
    StopOutput(m_pRecord, m_pRecordState);
    m_bRecordForLive = false;
    m_pService = nullptr;
    ReleaseEncodersWhenIdle();
}

// ---- statistics ------------------------------------------------------------------------

int COutputs::StreamTimeMs()
{
    for (stOutputState* state : {m_pStreamState.get(), m_pRecordState.get()}) {
        if (!(state == m_pStreamState.get() ? IsPublishing() : IsRecording())) continue;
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
