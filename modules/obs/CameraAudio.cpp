// A camera's sound: a PulseAudio input played into the stream, to the local
// speakers only, or muted, for as long as its camera source lives. Each sound has a
// libobs output channel of its own, above the channels of the scene and the mix.
#include "AudioDevices.h"
#include "EngineLog.h"
#include "ObsCore.h"
#include "SourceKinds.h"
#include <algorithm>
#include <map>

namespace {

constexpr int kFirstChannel = 10;
constexpr int kLastChannel = MAX_CHANNELS - 1;

struct stCameraSound {
    OBSSourceAutoRelease sound;
    int channel = 0;
};

// Keyed by the camera source; guarded by the engine's lock (the remove signal comes
// from RemoveSource, which holds it).
std::map<obs_source_t*, stCameraSound> g_sounds;

void DropSound(obs_source_t* camera)
{
    auto found = g_sounds.find(camera);
    if (found == g_sounds.end()) return;
    obs_set_output_source((uint32_t)found->second.channel, nullptr);
    g_sounds.erase(found);
}

void OnCameraRemoved(void*, calldata_t* data)
{
    DropSound((obs_source_t*)calldata_ptr(data, "source"));
}

int FreeChannel()
{
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        bool used = std::any_of(g_sounds.begin(), g_sounds.end(),
                                [&](const auto& entry) { return entry.second.channel == channel; });
        if (!used) return channel;
    }
    return -1;
}

struct stInput {
    std::wstring name;
    std::string id;
};

std::vector<stInput> ListInputs()
{
    std::vector<stInput> inputs;
    if (!SoundServerRuns()) return inputs;
    obs_properties_t* properties = obs_get_source_properties("pulse_input_capture");
    obs_property_t* list = properties ? obs_properties_get(properties, "device_id") : nullptr;
    size_t count = list ? obs_property_list_item_count(list) : 0;
    for (size_t i = 0; i < count; ++i) {
        const char* name = obs_property_list_item_name(list, i);
        const char* id = obs_property_list_item_string(list, i);
        if (name && id && *id) inputs.push_back({FromUtf8(name), id});
    }
    obs_properties_destroy(properties);
    return inputs;
}

void StoreSound(obs_source_t* camera, const wchar_t* device, const wchar_t* id, int output, float volume,
                int reserved, bool reserved2)
{
    OBSDataAutoRelease v = PrivateSettings(camera);
    obs_data_set_string(v, "cam_sound_device", ToUtf8(device).c_str());
    obs_data_set_string(v, "cam_sound_id", ToUtf8(id).c_str());
    obs_data_set_int(v, "cam_sound_output", output);
    obs_data_set_double(v, "cam_sound_volume", volume);
    obs_data_set_int(v, "cam_sound_reserved", reserved);
    obs_data_set_bool(v, "cam_sound_reserved2", reserved2);
}

struct stStoredSound {
    std::string device, id;
    int output = 1;
    float volume = 1.0f;
    int reserved = 0;
    bool reserved2 = false;
};

stStoredSound ReadSound(obs_source_t* camera)
{
    OBSDataAutoRelease v = PrivateSettings(camera);
    stStoredSound sound;
    sound.device = obs_data_get_string(v, "cam_sound_device");
    sound.id = obs_data_get_string(v, "cam_sound_id");
    if (obs_data_has_user_value(v, "cam_sound_output")) sound.output = (int)obs_data_get_int(v, "cam_sound_output");
    if (obs_data_has_user_value(v, "cam_sound_volume")) sound.volume = (float)obs_data_get_double(v, "cam_sound_volume");
    sound.reserved = (int)obs_data_get_int(v, "cam_sound_reserved");
    sound.reserved2 = obs_data_get_bool(v, "cam_sound_reserved2");
    return sound;
}

bool IsShortText(const wchar_t* text)
{
    return text && wcslen(text) < (size_t)kObsTextChars;
}

} // namespace

int CObsCore::EnumAudioCaptureDevices(wchar_t** names, wchar_t** ids, int* count)
{
    CObsCoreGuard guard(this);
    if (!count) return -1;
    int capacity = std::min(*count, kObsEnumEntries);
    *count = 0;
    if (!names || !ids) return -1;
    std::vector<stInput> inputs = ListInputs();
    int n = std::clamp((int)inputs.size(), 0, std::max(capacity, 0));
    for (int i = 0; i < n; ++i) {
        ObsCopyText(names[i], kObsTextChars, inputs[(size_t)i].name.c_str());
        ObsCopyText(ids[i], kObsTextChars, FromUtf8(inputs[(size_t)i].id.c_str()).c_str());
    }
    *count = n;
    return n;
}

int CObsCore::GetCameraAudio(const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume,
                             int* reserved, bool* reserved2)
{
    CObsCoreGuard guard(this);
    ObsCopyText(device, kObsTextChars, nullptr);
    ObsCopyText(id, kObsTextChars, nullptr);
    obs_source_t* camera = FindSourceOfKind(name, OBS_KIND_CAMERA);
    if (!camera) return -1;
    stStoredSound sound = ReadSound(camera);
    ObsCopyText(device, kObsTextChars, FromUtf8(sound.device.c_str()).c_str());
    ObsCopyText(id, kObsTextChars, FromUtf8(sound.id.c_str()).c_str());
    if (output) *output = sound.output;
    if (volume) *volume = sound.volume;
    if (reserved) *reserved = sound.reserved;
    if (reserved2) *reserved2 = sound.reserved2;
    return 1;
}

// Plays the input of that id for the camera on a channel of its own; false when the
// server has no such input or every channel is taken.
static bool AttachSound(obs_source_t* camera, const std::string& id, const std::string& device, int output,
                        float volume)
{
    std::vector<stInput> inputs = ListInputs();
    bool known = std::any_of(inputs.begin(), inputs.end(), [&](const stInput& input) { return input.id == id; });
    int channel = known ? FreeChannel() : -1;
    if (channel < 0 && g_sounds.count(camera)) channel = g_sounds[camera].channel;
    if (!known || channel < 0) return false;
    DropSound(camera);
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "device_id", id.c_str());
    OBSSourceAutoRelease sound = obs_source_create_private("pulse_input_capture", device.c_str(), settings);
    if (!sound) return false;
    obs_source_set_volume(sound, volume);
    obs_source_set_muted(sound, output == 0);
    obs_source_set_audio_mixers(sound, output == 1 ? 0x3F : 0);
    obs_source_set_monitoring_type(sound, output == 2 ? OBS_MONITORING_TYPE_MONITOR_ONLY : OBS_MONITORING_TYPE_NONE);
    obs_set_output_source((uint32_t)channel, sound);
    g_sounds[camera] = {std::move(sound), channel};
    signal_handler_t* handler = obs_source_get_signal_handler(camera);
    signal_handler_disconnect(handler, "remove", OnCameraRemoved, nullptr);
    signal_handler_connect(handler, "remove", OnCameraRemoved, nullptr);
    return true;
}

int CObsCore::SetCameraAudio(const wchar_t* name, const wchar_t* device, const wchar_t* id, int output, float volume,
                             int reserved, bool reserved2)
{
    CObsCoreGuard guard(this);
    obs_source_t* camera = FindSourceOfKind(name, OBS_KIND_CAMERA);
    if (!camera || output < 0 || output > 2 || !(volume >= 0.0f && volume <= 1.0f)) return -1;
    if (!device) {
        DropSound(camera);
        StoreSound(camera, L"", L"", output, volume, reserved, reserved2);
        return 1;
    }
    if (!IsShortText(device) || !IsShortText(id)) return -1;
    if (!AttachSound(camera, ToUtf8(id), ToUtf8(device), output, volume)) return -1;
    StoreSound(camera, device, id, output, volume, reserved, reserved2);
    return 1;
}

// The sounds stored with the cameras of the loaded scenes play again; one whose input
// the server no longer has stays stored, silent, and is logged.
void CObsCore::RestoreCameraSounds()
{
    // Collected first: making a sound input while libobs enumerates its sources would
    // take its source list's lock again.
    std::vector<OBSSourceAutoRelease> cameras;
    auto collect = [](void* list, obs_source_t* source) {
        if (SourceKindOf(source) == OBS_KIND_CAMERA)
            static_cast<std::vector<OBSSourceAutoRelease>*>(list)->emplace_back(obs_source_get_ref(source));
        return true;
    };
    obs_enum_sources(collect, &cameras);
    for (const OBSSourceAutoRelease& camera : cameras) {
        stStoredSound sound = ReadSound(camera);
        if (sound.id.empty()) continue;
        if (!AttachSound(camera, sound.id, sound.device, std::clamp(sound.output, 0, 2),
                         std::clamp(sound.volume, 0.0f, 1.0f)))
            ENGINE_LOG(kEngineWarning, L"OBS camera %s: its sound input is not there", obs_source_get_name(camera));
    }
}
