/*
 * Turns the stored encoder choice into a libobs encoder and makes the video and audio encoders
 * with their settings. The chosen id is looked up in a table, and the first of its types that
 * libobs has registered is used; when there is none, the video encoder falls back to x264. Each
 * encoder is bound to libobs' running video or audio output before it is returned, so libobs must
 * be started with both before either is made.
 */
#include "Encoders.h"
#include "EngineLog.h"
#include <cstring>
#include <cwchar>

namespace {

const int kAudioKbps = 128;

// libobs' encoder types behind the settings page's ids; the first registered wins.
struct stEncoderChoice {
    const wchar_t* engineId;
    const char* types[2];
};

const stEncoderChoice kChoices[] = {
    {L"x264", {"obs_x264", nullptr}},
    {L"NVENC", {"jim_nvenc", "ffmpeg_nvenc"}},
    {L"QSV", {"obs_qsv11", nullptr}},
};

// libobs lists only what its loaded modules have registered, so this is false for every type until
// the encoder modules are loaded.
bool TypeRegistered(const char* wanted)
{
    const char* id = nullptr;
    for (size_t i = 0; obs_enum_encoder_types(i, &id); ++i)
        if (strcmp(id, wanted) == 0) return true;
    return false;
}

// Ids compare without regard to case, so "nvenc" finds the NVENC row, where jim_nvenc is tried
// before ffmpeg_nvenc. A null or unknown id gives null. The result points to a literal of the
// table and is not to be freed.
const char* TypeOf(const wchar_t* engineId)
{
    for (const stEncoderChoice& choice : kChoices) {
        if (!engineId || wcscasecmp(choice.engineId, engineId) != 0) continue;
        for (const char* type : choice.types)
            if (type && TypeRegistered(type)) return type;
    }
    return nullptr;
}

} // namespace

bool IsEncoderAvailable(const wchar_t* engineId)
{
    return TypeOf(engineId) != nullptr;
}

// Each threshold belongs to the slower preset: 8 already gives "fast" and 4 "veryfast", while 3
// and below give "superfast".
const char* PresetOfQuality(int quality)
{
    if (quality >= 8) return "fast";
    if (quality >= 4) return "veryfast";
    return "superfast";
}

OBSEncoderAutoRelease CreateVideoEncoder(const stEngineSettings& settings)
{
    const char* type = TypeOf(settings.encoder.c_str());
    if (!type) {
        ENGINE_LOG(kEngineWarning, L"OBS encoder %ls is not available here; x264 encodes", settings.encoder.c_str());
        type = "obs_x264";
    }
    bool dynamic = settings.rateControl == 2;
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, "bitrate", settings.bitrate);
    obs_data_set_int(data, "keyint_sec", 2);
    obs_data_set_string(data, "profile", "main");
    if (strcmp(type, "obs_x264") == 0) {
        obs_data_set_string(data, "rate_control", dynamic ? "VBR" : "CBR");
        obs_data_set_string(data, "preset", PresetOfQuality(settings.quality));
    } else {
        obs_data_set_string(data, "rate_control", dynamic ? "VBR" : "CBR");
        obs_data_set_int(data, "max_bitrate", settings.bitrate);
    }
    OBSEncoderAutoRelease encoder = obs_video_encoder_create(type, "kavro video", data, nullptr);
    if (!encoder) {
        ENGINE_LOG(kEngineError, L"OBS video encoder %s could not be made", type);
        return nullptr;
    }
    obs_encoder_set_video(encoder, obs_get_video());
    return encoder;
}

OBSEncoderAutoRelease CreateAudioEncoder()
{
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, "bitrate", kAudioKbps);
    OBSEncoderAutoRelease encoder = obs_audio_encoder_create("ffmpeg_aac", "kavro audio", data, 0, nullptr);
    if (!encoder) {
        ENGINE_LOG(kEngineError, L"OBS audio encoder ffmpeg_aac could not be made");
        return nullptr;
    }
    obs_encoder_set_audio(encoder, obs_get_audio());
    return encoder;
}
