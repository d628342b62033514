// Pictures (kind 3): the engine's picture source (ShownPicture.h), with an opacity filter and an optional
// colour key. The values the programs set are kept with the source as they were given.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "ShownPicture.h"
#include "SourceKinds.h"
#include <algorithm>

namespace {

// The one registration of the picture kinds' libobs type (logos and animations share it).
const bool g_registered = RegisterSourceKind({OBS_KIND_PICTURE, kShownPictureId, L"图片", ShownPictureType(),
                                              UpgradeSavedPicture});

const char kOpacityFilter[] = "kavro_opacity";
const char kKeyFilter[] = "kavro_colorkey";

// Callers fill this by position in braces, so the order of the fields must match the lists in
// AddImageSource and UpdateImageSource.
struct stPictureLook {
    int opacity = 100;
    bool keyOn = false;
    uint32_t keyColor = 0;
    int similarity = 0;
    int smoothness = 0;
};

// Weighs the picture at the door (headers only; it is decoded on the picture worker).
// Only files: the decoder would otherwise open network addresses while the engine waits.
bool ReadPicture(const wchar_t* path, int* width, int* height)
{
    // The path must fit with its terminator into kObsTextChars characters, the size GetImageSource
    // assumes for the buffer it copies the path into.
    if (!path || !*path || wcslen(path) >= (size_t)kObsTextChars) return false;
    QSize shown;
    if (!PictureFitsDoor(path, &shown)) return false;
    if (width) *width = shown.width();
    if (height) *height = shown.height();
    return true;
}

// Stores the look twice: as given in the private settings, where GetImageSource reads it, and
// clamped in the two filters that draw it. An opacity of 150 reads back as 150 but is drawn as
// 100.
void ApplyLook(obs_source_t* source, const stPictureLook& look)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    obs_data_set_int(values, "pic_opacity", look.opacity);
    obs_data_set_bool(values, "pic_key_on", look.keyOn);
    obs_data_set_int(values, "pic_key_color", look.keyColor);
    obs_data_set_int(values, "pic_similarity", look.similarity);
    obs_data_set_int(values, "pic_smoothness", look.smoothness);

    OBSDataAutoRelease opacity = obs_data_create();
    // The filter takes a fraction, so 40 becomes 0.4. The flag passed along is true only below
    // 100, where the filter changes something.
    obs_data_set_double(opacity, "opacity", std::clamp(look.opacity, 0, 100) / 100.0);
    UpdateFilter(source, "color_filter_v2", kOpacityFilter, opacity, look.opacity < 100);

    OBSDataAutoRelease key = obs_data_create();
    obs_data_set_string(key, "key_color_type", "custom");
    // The key colour's alpha is forced to opaque whatever the caller gave: 0x0000FF00 becomes
    // 0xFF00FF00 before it is converted to libobs' order.
    obs_data_set_int(key, "key_color", ArgbToObs(look.keyColor | 0xFF000000u));
    // The colour key's range starts at 1, so a 0 from the caller is raised to 1 here, while the
    // stored value stays 0.
    obs_data_set_int(key, "similarity", std::clamp(look.similarity, 1, 1000));
    obs_data_set_int(key, "smoothness", std::clamp(look.smoothness, 1, 1000));
    UpdateFilter(source, "color_key_filter_v2", kKeyFilter, key, look.keyOn);
}

// Names only the file settings; the update merges them, leaving the source's other settings alone.
void SetPictureFile(obs_source_t* source, const wchar_t* path)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "file", ToUtf8(path).c_str());
    obs_data_set_bool(settings, "unload", false);
    obs_source_update(source, settings);
}

} // namespace

const wchar_t* CObsCore::AddImageSource(const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor,
                                        int similarity, int smoothness, int tag)
{
    CObsCoreGuard guard(this);
    // The path is weighed before anything is created, so a refused picture leaves no source
    // behind.
    if (!g_registered || !ReadPicture(path, nullptr, nullptr)) return ReturnName(L"");
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "file", ToUtf8(path).c_str());
    obs_data_set_bool(settings, "unload", false);
    std::wstring name = CreateSource(OBS_KIND_PICTURE, settings, nullptr, tag);
    // The look needs the source itself, while CreateSource gives only its name, so it is looked up
    // again. If none is found the look is skipped and the name is returned all the same.
    if (obs_source_t* source = FindSourceOfKind(name.c_str(), OBS_KIND_PICTURE))
        ApplyLook(source, {opacity, keyOn, keyColor, similarity, smoothness});
    return ReturnName(name);
}

int CObsCore::GetImageSource(const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor,
                             int* similarity, int* smoothness)
{
    CObsCoreGuard guard(this);
    // Done before the lookup, so the path buffer is also handled when the source is not found. The
    // numbers are not touched then.
    ObsCopyText(path, kObsTextChars, nullptr);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_PICTURE);
    if (!source) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    ObsCopyText(path, kObsTextChars, FromUtf8(obs_data_get_string(settings, "file")).c_str());
    OBSDataAutoRelease values = PrivateSettings(source);
    // A missing number reads as 0 from obs_data, which here would mean fully transparent. Testing
    // for a stored value tells an opacity of 0 from one never set, which reads as 100.
    if (opacity) *opacity = obs_data_has_user_value(values, "pic_opacity") ? (int)obs_data_get_int(values, "pic_opacity") : 100;
    if (keyOn) *keyOn = obs_data_get_bool(values, "pic_key_on");
    if (keyColor) *keyColor = (uint32_t)obs_data_get_int(values, "pic_key_color");
    if (similarity) *similarity = (int)obs_data_get_int(values, "pic_similarity");
    if (smoothness) *smoothness = (int)obs_data_get_int(values, "pic_smoothness");
    return 1;
}

int CObsCore::UpdateImageSource(const wchar_t* name, const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor,
                                int similarity, int smoothness)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_PICTURE);
    // Both tests come before the first change, so a wrong name or a refused picture leaves the
    // source with its old file and look.
    if (!source || !ReadPicture(path, nullptr, nullptr)) return -1;
    SetPictureFile(source, path);
    ApplyLook(source, {opacity, keyOn, keyColor, similarity, smoothness});
    return 1;
}

bool CObsCore::GetImageSize(const wchar_t* path, int* width, int* height)
{
    CObsCoreGuard guard(this);
    // ReadPicture accepts null outputs, but a caller asking for the size must pass both.
    if (!m_bInitialized || !width || !height) return false;
    return ReadPicture(path, width, height);
}

// The standby picture covers the whole canvas, above everything else of the current
// scene, and is shown.
int CObsCore::ApplyStandbyPicture(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    // The kind is tested before the item is changed, so a source of another kind keeps its place
    // and size.
    if (!item || SourceKindOf(obs_sceneitem_get_source(item)) != OBS_KIND_PICTURE) return -1;
    vec2 pos = {}, bounds = {};
    // The bounds are as large as the running video and the picture is stretched to them without
    // keeping its proportions: 800 x 600 on 1920 x 1080 is scaled by 2.4 across and 1.8 down.
    vec2_set(&bounds, (float)m_runningVideo.width, (float)m_runningVideo.height);
    // Position (0, 0) means the canvas corner only with this alignment and no rotation; a centred
    // item would have its middle there and be three quarters off the canvas.
    obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
    obs_sceneitem_set_rot(item, 0.0f);
    obs_sceneitem_set_pos(item, &pos);
    obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_STRETCH);
    obs_sceneitem_set_bounds_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
    obs_sceneitem_set_bounds(item, &bounds);
    obs_sceneitem_set_visible(item, true);
    obs_sceneitem_set_order(item, OBS_ORDER_MOVE_TOP);
    return 1;
}
