// Picture-folder animations (kind 12): the engine's picture source (ShownPicture.h)
// cutting from picture to picture, each entry a folder of pictures or one picture,
// once or in a loop.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "ShownPicture.h"
#include "SourceKinds.h"

namespace {

const bool g_registered = RegisterSourceKind({OBS_KIND_ANIMATION, kShownPictureId, L"动画", nullptr,
                                              UpgradeSavedPicture});

constexpr int kFrameMs = 100;   // one picture's time on screen

} // namespace

const wchar_t* CObsCore::AddAnimSource(const wchar_t* const* folders, int count, bool loop, int, int tag, int)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !folders || count < 1 || count > kObsEnumEntries) return ReturnName(L"");
    OBSDataArrayAutoRelease files = obs_data_array_create();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = folders[i] && HasPackPictures(folders[i]);
        if (!ok) {
            ENGINE_LOG(kEngineError, L"OBS animation: no pictures in %ls", folders[i] ? folders[i] : L"(null)");
            break;
        }
        OBSDataAutoRelease file = obs_data_create();
        obs_data_set_string(file, "value", ToUtf8(folders[i]).c_str());
        obs_data_array_push_back(files, file);
    }
    // Weighed at the door first, so that a call for pictures beyond the limits fails.
    ok = ok && ObsPicturesFit(std::vector<std::wstring>(folders, folders + count));
    std::wstring name;
    if (ok) {
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_array(settings, "files", files);
        obs_data_set_bool(settings, "loop", loop);
        obs_data_set_int(settings, "slide_time", kFrameMs);
        obs_data_set_string(settings, "transition", "cut");
        obs_data_set_string(settings, "playback_behavior", "always_play");
        name = CreateSource(OBS_KIND_ANIMATION, settings, nullptr, tag);
    }
    return ReturnName(name);
}

int CObsCore::PlayAnimSource(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_ANIMATION);
    if (!source) return -1;
    obs_source_media_play_pause(source, false);
    return 1;
}

int CObsCore::PauseAnimSource(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_ANIMATION);
    if (!source) return -1;
    obs_source_media_play_pause(source, true);
    return 1;
}
