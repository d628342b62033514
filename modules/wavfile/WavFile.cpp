// The sound-effect player module: plays one wave file at a time through the
// sound server on a thread of its own.
//
// WAV_PlayFile results: 0 playing started, -1 the file cannot be opened or holds
// no sound, -2 no sound server (or it refused the stream). Without a server the
// program simply stays silent.
//
// The stream is fed only as much as the server asks for, so a stop never waits
// for the server to make room: WAV_Close returns within one mainloop wake-up.
#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include "win32/Utf8.h"

#include <algorithm>
#include <cwchar>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include "win32/Thread.h"
#include <thread>
#include <vector>

#define WAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string ToUtf8(const wchar_t* text)
{
    return text ? kavro_utf8::ToUtf8(text, wcslen(text)) : std::string();
}

// Every state change and write request wakes whoever waits on the mainloop.
void SignalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }
void OnContextState(pa_context*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void OnStreamState(pa_stream*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void OnStreamWrite(pa_stream*, size_t, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void OnDrained(pa_stream*, int, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }

// One sound: the file, the server connection and its stream.
struct stPlayback {
    SNDFILE* pFile = nullptr;
    int nChannels = 0;
    pa_threaded_mainloop* pLoop = nullptr;
    pa_context* pContext = nullptr;
    pa_stream* pStream = nullptr;

    ~stPlayback()
    {
        if (pLoop) {
            pa_threaded_mainloop_lock(pLoop);
            Disconnect();
            pa_threaded_mainloop_unlock(pLoop);
            pa_threaded_mainloop_stop(pLoop);
            pa_threaded_mainloop_free(pLoop);
        }
        if (pFile)
            sf_close(pFile);
    }
    // Under the mainloop lock.
    void Disconnect()
    {
        if (pStream) {
            pa_stream_disconnect(pStream);
            pa_stream_unref(pStream);
            pStream = nullptr;
        }
        if (pContext) {
            pa_context_disconnect(pContext);
            pa_context_unref(pContext);
            pContext = nullptr;
        }
    }
};

class CWavPlayer {
public:
    ~CWavPlayer() { Close(); }   // also on unload and exit: never leave the thread running

    int Play(const wchar_t* path);
    void Close();
    void SetDevice(const wchar_t* name);
    void SetVolume(float volume);

private:
    void StopLocked();
    bool Connect(stPlayback* playback, const pa_sample_spec& spec);
    void Run(stPlayback* playback);
    bool Feed(stPlayback* playback, std::vector<float>& samples);

    std::mutex m_lock;                  // serialises the control calls
    std::unique_ptr<stPlayback> m_pPlayback;
    CThread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<float> m_fVolume{1.0f};
    std::string m_strDevice;            // empty: the server's default sink
};

CWavPlayer g_player;

int CWavPlayer::Play(const wchar_t* path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    StopLocked();   // a new sound replaces the one still playing
    if (!path)
        return -1;

    auto playback = std::make_unique<stPlayback>();
    SF_INFO format = {};
    playback->pFile = sf_open(ToUtf8(path).c_str(), SFM_READ, &format);
    if (!playback->pFile)
        return -1;
    pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, (uint32_t)format.samplerate, (uint8_t)format.channels};
    if (format.frames <= 0 || format.channels <= 0 || format.channels > (int)PA_CHANNELS_MAX ||
        format.samplerate <= 0 || !pa_sample_spec_valid(&spec))
        return -1;
    playback->nChannels = format.channels;
    if (!Connect(playback.get(), spec))
        return -2;

    m_bStop = false;
    try {
        m_thread = CThread(&CWavPlayer::Run, this, playback.get());
    } catch (...) {
        return -2;
    }
    m_pPlayback = std::move(playback);
    return 0;
}

bool CWavPlayer::Connect(stPlayback* playback, const pa_sample_spec& spec)
{
    playback->pLoop = pa_threaded_mainloop_new();
    if (!playback->pLoop)
        return false;
    pa_threaded_mainloop* loop = playback->pLoop;
    pa_threaded_mainloop_lock(loop);
    bool ok = false;
    playback->pContext = pa_context_new(pa_threaded_mainloop_get_api(loop), "KavroTVPlus");
    if (playback->pContext) {
        pa_context_set_state_callback(playback->pContext, OnContextState, loop);
        ok = pa_context_connect(playback->pContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
             pa_threaded_mainloop_start(loop) >= 0;
    }
    while (ok) {
        pa_context_state_t state = pa_context_get_state(playback->pContext);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop);
    }
    if (ok) {
        playback->pStream = pa_stream_new(playback->pContext, "sound effect", &spec, nullptr);
        ok = playback->pStream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(playback->pStream, OnStreamState, loop);
        pa_stream_set_write_callback(playback->pStream, OnStreamWrite, loop);
        // A short server buffer keeps volume changes quick to be heard.
        pa_buffer_attr buffer;
        buffer.maxlength = (uint32_t)-1;
        buffer.tlength = (uint32_t)pa_usec_to_bytes(100 * 1000, &spec);
        buffer.prebuf = (uint32_t)-1;
        buffer.minreq = (uint32_t)-1;
        buffer.fragsize = (uint32_t)-1;
        ok = pa_stream_connect_playback(playback->pStream, m_strDevice.empty() ? nullptr : m_strDevice.c_str(),
                                        &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
    }
    while (ok) {
        pa_stream_state_t state = pa_stream_get_state(playback->pStream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return ok;
}

void CWavPlayer::Run(stPlayback* playback)
{
    pa_threaded_mainloop* loop = playback->pLoop;
    std::vector<float> samples;
    pa_threaded_mainloop_lock(loop);
    bool playing = true;
    while (playing && !m_bStop) {
        if (pa_stream_get_state(playback->pStream) != PA_STREAM_READY)
            break;
        size_t writable = pa_stream_writable_size(playback->pStream);
        if (writable == (size_t)-1)
            break;
        if (writable == 0)
            pa_threaded_mainloop_wait(loop);
        else
            playing = Feed(playback, samples);
    }
    // The whole file was handed over: let it play out unless told to stop.
    if (!playing && !m_bStop && pa_stream_get_state(playback->pStream) == PA_STREAM_READY) {
        pa_operation* drain = pa_stream_drain(playback->pStream, OnDrained, loop);
        while (drain && pa_operation_get_state(drain) == PA_OPERATION_RUNNING && !m_bStop)
            pa_threaded_mainloop_wait(loop);
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
        }
    }
    playback->Disconnect();   // a stopped sound ends at once: the server drops what it holds
    pa_threaded_mainloop_unlock(loop);
}

// Writes what the server asks for, at the current volume; false at the file's end.
bool CWavPlayer::Feed(stPlayback* playback, std::vector<float>& samples)
{
    size_t frameBytes = sizeof(float) * (size_t)playback->nChannels;
    size_t writable = pa_stream_writable_size(playback->pStream);
    sf_count_t frames = (sf_count_t)std::max<size_t>(1, writable / frameBytes);
    samples.resize((size_t)frames * (size_t)playback->nChannels);
    frames = sf_readf_float(playback->pFile, samples.data(), frames);
    if (frames <= 0)
        return false;
    float volume = m_fVolume;
    size_t count = (size_t)frames * (size_t)playback->nChannels;
    for (size_t i = 0; i < count; ++i)
        samples[i] *= volume;
    return pa_stream_write(playback->pStream, samples.data(), count * sizeof(float), nullptr, 0,
                           PA_SEEK_RELATIVE) >= 0;
}

void CWavPlayer::StopLocked()
{
    m_bStop = true;
    if (m_pPlayback) {
        // Wake the player wherever it waits; it sees the flag under the same lock.
        pa_threaded_mainloop_lock(m_pPlayback->pLoop);
        pa_threaded_mainloop_signal(m_pPlayback->pLoop, 0);
        pa_threaded_mainloop_unlock(m_pPlayback->pLoop);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_pPlayback.reset();
}

void CWavPlayer::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    StopLocked();
}

void CWavPlayer::SetDevice(const wchar_t* name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strDevice = ToUtf8(name);   // used from the next sound on
}

void CWavPlayer::SetVolume(float volume)
{
    if (!(volume >= 0.0f))
        volume = 0.0f;   // also NaN
    if (volume > 1.0f)
        volume = 1.0f;
    m_fVolume = volume;
}

} // namespace

WAV_EXPORT int WAV_PlayFile(const wchar_t* path)
{
    return g_player.Play(path);
}

WAV_EXPORT void WAV_Close()
{
    g_player.Close();
}

WAV_EXPORT void WAV_SetDevName(const wchar_t* name)
{
    g_player.SetDevice(name);
}

WAV_EXPORT void WAV_SetVol(float volume)
{
    g_player.SetVolume(volume);
}
