// Logos (kind 17): a picture held at a corner of the canvas, x and y being its
// distance from the two sides of that corner; it stays there when its picture changes.
#include "ObsCore.h"
#include "PackPictures.h"
#include "ShownPicture.h"
#include "SourceKinds.h"

namespace {

// Registers the kind while static objects are set up; the result is kept so that AddLogoSource can
// refuse when registration failed.
const bool g_registered = RegisterSourceKind({OBS_KIND_LOGO, kShownPictureId, L"Logo", nullptr, UpgradeSavedPicture});

// The members' order matters, as both callers fill it by position. Corners run clockwise: 1 top
// left, 2 top right, 3 bottom right, 4 bottom left.
struct stLogo {
    std::wstring path;
    int x = 0, y = 0, tag = 0, listIndex = 0, corner = 1;
    bool fixed = false;
};

bool IsCorner(int corner)
{
    return corner >= 1 && corner <= 4;
}

OBSDataAutoRelease PictureSettings(const std::wstring& path)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "file", ToUtf8(path.c_str()).c_str());
    obs_data_set_bool(settings, "unload", false);
    return settings;
}

// Keeps the placement with the source itself, in its private settings, where GetLogoSource reads
// the list index, corner and fixed flag back. The distances are stored as given, not as canvas
// positions.
void StoreLogo(obs_source_t* source, const stLogo& logo)
{
    SetSourceIdentity(source, OBS_KIND_LOGO, logo.tag);
    OBSDataAutoRelease values = PrivateSettings(source);
    obs_data_set_int(values, "logo_x", logo.x);
    obs_data_set_int(values, "logo_y", logo.y);
    obs_data_set_int(values, "logo_list_index", logo.listIndex);
    obs_data_set_int(values, "logo_corner", logo.corner);
    obs_data_set_bool(values, "logo_fixed", logo.fixed);
}

// The corner is the item's alignment, so the picture's own size does not matter.
void Place(obs_sceneitem_t* item, const stLogo& logo, int canvasWidth, int canvasHeight)
{
    // The position is that of the picture's own corner. On a 1280 by 720 canvas, corner 3 with x
    // 20 and y 10 gives position 1260, 710 with right and bottom alignment, so a larger picture
    // grows up and to the left.
    bool right = logo.corner == 2 || logo.corner == 3, bottom = logo.corner == 3 || logo.corner == 4;
    vec2 pos = {}, scale = {};
    vec2_set(&pos, (float)(right ? canvasWidth - logo.x : logo.x), (float)(bottom ? canvasHeight - logo.y : logo.y));
    vec2_set(&scale, 1.0f, 1.0f);
    // Bounds and scale are reset each time, so a logo that was stretched goes back to its
    // picture's own size.
    obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_NONE);
    obs_sceneitem_set_scale(item, &scale);
    obs_sceneitem_set_alignment(item, (right ? OBS_ALIGN_RIGHT : OBS_ALIGN_LEFT) |
                                          (bottom ? OBS_ALIGN_BOTTOM : OBS_ALIGN_TOP));
    obs_sceneitem_set_pos(item, &pos);
}

} // namespace

// Returns the name the source was really given, or an empty name on failure. The corner and the
// picture are checked before anything is created.
const wchar_t* CObsCore::AddLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                       const wchar_t* name, int corner)
{
    CObsCoreGuard guard(this);
    int width = 0, height = 0;
    if (!g_registered || !IsCorner(corner) || !GetImageSize(path, &width, &height)) return ReturnName(L"");
    stLogo logo{path, x, y, tag, listIndex, corner, fixed};
    OBSDataAutoRelease settings = PictureSettings(logo.path);
    std::wstring made = CreateSource(OBS_KIND_LOGO, settings, nullptr, tag, name);
    obs_sceneitem_t* item = FindItem(made.c_str(), nullptr);
    if (!item) return ReturnName(L"");
    // The name is looked up again because CreateSource returns text only, while storing and
    // placing need the scene item.
    StoreLogo(obs_sceneitem_get_source(item), logo);
    Place(item, logo, GetVideoWidth(), GetVideoHeight());
    return ReturnName(made);
}

// Returns 1, or -1 when no logo has that name. Each output may be null if the caller does not want
// it, and on failure none of them is written.
int CObsCore::GetLogoSource(const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_LOGO);
    if (!source) return -1;
    OBSDataAutoRelease values = PrivateSettings(source);
    if (tag) *tag = SourceTagOf(source);
    if (listIndex) *listIndex = (int)obs_data_get_int(values, "logo_list_index");
    if (fixed) *fixed = obs_data_get_bool(values, "logo_fixed");
    if (corner) *corner = (int)obs_data_get_int(values, "logo_corner");
    return 1;
}

// Replaces all of the logo's values, so callers pass the unchanged ones again. Every check comes
// before the first change, so a refused call leaves the logo as it was.
int CObsCore::UpdateLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                               const wchar_t* name, int corner)
{
    CObsCoreGuard guard(this);
    obs_sceneitem_t* item = FindItemAnywhere(name);
    obs_source_t* source = item ? FindSourceOfKind(name, OBS_KIND_LOGO) : nullptr;
    int width = 0, height = 0;
    if (!source || !IsCorner(corner) || !GetImageSize(path, &width, &height)) return -1;
    stLogo logo{path, x, y, tag, listIndex, corner, fixed};
    OBSDataAutoRelease settings = PictureSettings(logo.path);
    obs_source_update(source, settings);
    StoreLogo(source, logo);
    // Placed again even if only the picture changed, which also brings the logo back to its corner
    // if it was moved or the canvas size changed.
    Place(item, logo, GetVideoWidth(), GetVideoHeight());
    return 1;
}

int CObsCore::GetLogoImagePath(const wchar_t* name, wchar_t* buffer, int capacity)
{
    CObsCoreGuard guard(this);
    ObsCopyText(buffer, capacity, nullptr);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_LOGO);
    if (!source || !buffer || capacity < 1) return -1;
    // libobs hands out a counted reference here, which the wrapper releases at the end. The path
    // is kept there as UTF-8 and turned back into wide text for the caller.
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    ObsCopyText(buffer, capacity, FromUtf8(obs_data_get_string(settings, "file")).c_str());
    return 1;
}
