// Picture-folder animations (kind 12): the engine's picture source (ShownPicture.h)
// cutting from picture to picture, each entry a folder of pictures or one picture,
// once or in a loop.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "ShownPicture.h"
#include "SourceKinds.h"
#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

namespace {

const bool g_registered = RegisterSourceKind({OBS_KIND_ANIMATION, kShownPictureId, L"动画", nullptr,
                                              UpgradeSavedPicture});

constexpr int kFrameMs = 100;   // one picture's time on screen

bool IsPictureName(const std::filesystem::path& path)
{
    std::wstring ext = path.extension().wstring();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return (wchar_t)towlower(c); });
    for (const wchar_t* known : {L".png", L".jpg", L".jpeg", L".bmp", L".gif", L".tga", L".webp", L".tif", L".tiff", L".dds"})
        if (ext == known) return true;
    return false;
}

// A picture file, or a folder holding at least one picture.
bool HasPictures(const wchar_t* entry)
{
    if (!entry || !*entry || wcslen(entry) >= (size_t)kObsTextChars) return false;
    std::error_code error;
    std::filesystem::path path = ToUtf8(entry);
    if (std::filesystem::is_regular_file(path, error)) return IsPictureName(path);
    if (!std::filesystem::is_directory(path, error)) return false;
    for (const auto& file : std::filesystem::directory_iterator(path, error))
        if (file.is_regular_file(error) && IsPictureName(file.path())) return true;
    return false;
}

} // namespace

const wchar_t* CObsCore::AddAnimSource(const wchar_t* const* folders, int count, bool loop, int, int tag, int)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !folders || count < 1 || count > kObsEnumEntries) return ReturnName(L"");
    OBSDataArrayAutoRelease files = obs_data_array_create();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = HasPictures(folders[i]);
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
