#include "AudioDevices.h"
#include "EngineLog.h"
#include "ObsCore.h"
#include "SourceKinds.h"
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <chrono>
#include <thread>

namespace {

const char* const kCaptureTypes[2] = {"pulse_input_capture", "pulse_output_capture"};
const uint32_t kChannels[2] = {3, 1};   // libobs' channels of microphone and desktop sound
const int kProbeBoundMs = 2000;

bool IsKind(int kind) { return kind == 0 || kind == 1; }

} // namespace

bool SoundServerRuns()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kavro engine probe");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (int waited = 0; waited < kProbeBoundMs; waited += 5) {
            pa_context_state_t state = pa_context_get_state(context);
            ready = state == PA_CONTEXT_READY;
            if (ready || !PA_CONTEXT_IS_GOOD(state)) break;
            pa_mainloop_iterate(loop, 0, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

void CAudioDevices::Start(const std::wstring& microphone, const std::wstring& speaker, float micVolume,
                          float desktopVolume)
{
    Stop();
    m_bServer = SoundServerRuns();
    if (!m_bServer) {
        ENGINE_LOG(kEngineWarning, L"OBS: no sound server; the stream's sound stays silent");
        return;
    }
    Open(0, microphone, micVolume);
    Open(1, speaker, desktopVolume);
}

void CAudioDevices::Open(int kind, const std::wstring& name, float volume)
{
    std::string id = "default";
    for (const stAudioDevice& device : List(kind))
        if (device.name == name) id = device.id;
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "device_id", id.c_str());
    OBSSourceAutoRelease source = obs_source_create_private(kCaptureTypes[kind], kind == 0 ? "mic" : "desktop", settings);
    if (!source) {
        ENGINE_LOG(kEngineError, L"OBS sound capture %s could not be made", kCaptureTypes[kind]);
        return;
    }
    obs_source_set_volume(source, volume);
    obs_set_output_source(kChannels[kind], source);
    SourceOf(kind) = std::move(source);
}

void CAudioDevices::Stop()
{
    for (int kind = 0; kind < 2; ++kind) {
        OBSSourceAutoRelease& source = SourceOf(kind);
        if (!source) continue;
        obs_set_output_source(kChannels[kind], nullptr);
        source = nullptr;
    }
    m_bServer = false;
}

std::vector<stAudioDevice> CAudioDevices::List(int kind) const
{
    std::vector<stAudioDevice> devices;
    if (!m_bServer || !IsKind(kind)) return devices;
    obs_properties_t* properties = obs_get_source_properties(kCaptureTypes[kind]);
    obs_property_t* list = properties ? obs_properties_get(properties, "device_id") : nullptr;
    size_t count = list ? obs_property_list_item_count(list) : 0;
    for (size_t i = 0; i < count; ++i) {
        const char* name = obs_property_list_item_name(list, i);
        const char* id = obs_property_list_item_string(list, i);
        if (name && id && *id) devices.push_back({FromUtf8(name), id});
    }
    obs_properties_destroy(properties);
    return devices;
}

std::wstring CAudioDevices::CurrentName(int kind, const std::wstring& stored) const
{
    std::wstring fallback;
    for (const stAudioDevice& device : List(kind)) {
        if (device.name == stored) return stored;
        if (device.id == "default") fallback = device.name;
    }
    return fallback;
}

bool CAudioDevices::Select(int kind, const std::wstring& name)
{
    if (!IsKind(kind)) return false;
    for (const stAudioDevice& device : List(kind)) {
        if (device.name != name) continue;
        if (obs_source_t* source = SourceOf(kind)) {
            OBSDataAutoRelease settings = obs_data_create();
            obs_data_set_string(settings, "device_id", device.id.c_str());
            obs_source_update(source, settings);
        }
        return true;
    }
    return false;
}

void CAudioDevices::SetVolume(int kind, float volume)
{
    if (IsKind(kind) && SourceOf(kind)) obs_source_set_volume(SourceOf(kind), volume);
}

// ---- the engine's sound operations -----------------------------------------------------------

#define GUARD std::lock_guard<std::recursive_mutex> guard(m_lock)

int CObsCore::GetAudioDeviceCount(int kind)
{
    GUARD;
    return (int)m_audio.List(kind).size();
}

int CObsCore::GetAudioDeviceNames(wchar_t** names, int kind, int capacity)
{
    GUARD;
    if (!names || capacity < 1) return 0;
    std::vector<stAudioDevice> devices = m_audio.List(kind);
    int count = std::min(capacity, (int)devices.size());
    for (int i = 0; i < count; ++i) ObsCopyText(names[i], kObsTextChars, devices[(size_t)i].name.c_str());
    return count;
}

namespace {

int WriteName(wchar_t* buffer, int capacity, const std::wstring& name)
{
    ObsCopyText(buffer, capacity, nullptr);
    if (!buffer || name.empty() || (int)name.size() >= capacity) return -1;
    ObsCopyText(buffer, capacity, name.c_str());
    return 1;
}

} // namespace

int CObsCore::GetCurrentMicrophone(wchar_t* buffer, int capacity)
{
    GUARD;
    return WriteName(buffer, capacity, m_audio.CurrentName(0, m_settings.microphone));
}

int CObsCore::GetCurrentSpeaker(wchar_t* buffer, int capacity)
{
    GUARD;
    return WriteName(buffer, capacity, m_audio.CurrentName(1, m_settings.speaker));
}

int CObsCore::SetAudioDevice(const wchar_t* device, int kind)
{
    GUARD;
    if (!device || !m_audio.Select(kind, device)) return -1;
    (kind == 0 ? m_settings.microphone : m_settings.speaker) = device;
    return 1;
}

int CObsCore::SetDesktopVolume(float volume)
{
    GUARD;
    if (!(volume >= 0.0f && volume <= 1.0f)) return -1;
    m_settings.desktopVolume = volume;
    m_audio.SetVolume(1, volume);
    return 1;
}

int CObsCore::SetMicVolume(float volume)
{
    GUARD;
    if (!(volume >= 0.0f && volume <= 1.0f)) return -1;
    m_settings.micVolume = volume;
    m_audio.SetVolume(0, volume);
    return 1;
}
