// Picture-in-picture for video files and play lists: the source is scaled into the
// bottom-right corner of the canvas, within a quarter of its width and height and a
// small margin off the edges, and raised above the other sources. The placement it
// had before and the one it was given are kept in the source's private settings, so
// both survive saving the scenes. Turning it off puts the source back only while it
// still has the given placement: a fit to screen or a drag since then is the user's
// newer choice and stays.
#include "ObsCore.h"
#include "SourceKinds.h"
#include <algorithm>
#include <cmath>

namespace {

const char kSmallKey[] = "kavro_small";
const char kBeforeKey[] = "before";
const char kGivenKey[] = "given";

constexpr float kCornerShare = 0.25f;     // of the canvas' width and height
constexpr float kMarginShare = 1.0f / 40.0f;   // of the canvas' shorter side

bool CanBeSmall(obs_source_t* source)
{
    int kind = SourceKindOf(source);
    return kind == OBS_KIND_VIDEO_FILE || kind == OBS_KIND_PLAYLIST;
}

// Where an item is drawn; the engine neither rotates nor bounds its items.
struct stPlacement {
    vec2 pos = {};
    vec2 scale = {};
    uint32_t align = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
};

stPlacement PlacementOf(obs_sceneitem_t* item)
{
    stPlacement p;
    obs_sceneitem_get_pos(item, &p.pos);
    obs_sceneitem_get_scale(item, &p.scale);
    p.align = obs_sceneitem_get_alignment(item);
    return p;
}

void Place(obs_sceneitem_t* item, const stPlacement& p)
{
    obs_sceneitem_set_alignment(item, p.align);
    obs_sceneitem_set_scale(item, &p.scale);
    obs_sceneitem_set_pos(item, &p.pos);
}

// Within half a canvas pixel: the placement survives a save as text.
bool SamePlacement(const stPlacement& a, const stPlacement& b)
{
    return a.align == b.align && std::abs(a.pos.x - b.pos.x) < 0.5f && std::abs(a.pos.y - b.pos.y) < 0.5f &&
           std::abs(a.scale.x - b.scale.x) < 1e-4f && std::abs(a.scale.y - b.scale.y) < 1e-4f;
}

OBSDataAutoRelease PlacementData(const stPlacement& p)
{
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_vec2(data, "pos", &p.pos);
    obs_data_set_vec2(data, "scale", &p.scale);
    obs_data_set_int(data, "align", p.align);
    return data;
}

stPlacement PlacementFrom(obs_data_t* data)
{
    stPlacement p;
    obs_data_get_vec2(data, "pos", &p.pos);
    obs_data_get_vec2(data, "scale", &p.scale);
    p.align = (uint32_t)obs_data_get_int(data, "align");
    return p;
}

stPlacement CornerPlacement(float canvasWidth, float canvasHeight, float width, float height)
{
    float margin = std::round(std::min(canvasWidth, canvasHeight) * kMarginShare);
    float scale = std::min(canvasWidth * kCornerShare / width, canvasHeight * kCornerShare / height);
    stPlacement p;
    vec2_set(&p.pos, canvasWidth - margin, canvasHeight - margin);
    vec2_set(&p.scale, scale, scale);
    p.align = OBS_ALIGN_RIGHT | OBS_ALIGN_BOTTOM;
    return p;
}

// The record of a small source; null when it is not small.
OBSDataAutoRelease SmallRecord(obs_source_t* source)
{
    OBSDataAutoRelease settings = PrivateSettings(source);
    if (!settings || !obs_data_has_user_value(settings, kSmallKey)) return nullptr;
    return obs_data_get_obj(settings, kSmallKey);
}

} // namespace

int CObsCore::SetSmallVideo(const wchar_t* name, bool small)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    OBSDataAutoRelease settings = PrivateSettings(source);
    if (!settings || !CanBeSmall(source)) return -1;
    OBSDataAutoRelease record = SmallRecord(source);
    if (!small) {
        if (!record) return 1;
        OBSDataAutoRelease before = obs_data_get_obj(record, kBeforeKey);
        OBSDataAutoRelease given = obs_data_get_obj(record, kGivenKey);
        if (before && given && SamePlacement(PlacementOf(item), PlacementFrom(given)))
            Place(item, PlacementFrom(before));
        obs_data_erase(settings, kSmallKey);
        return 1;
    }
    float width = (float)obs_source_get_width(source), height = (float)obs_source_get_height(source);
    if (width < 1.0f || height < 1.0f) return -1;   // no frame yet: nothing to scale
    stPlacement corner = CornerPlacement((float)m_runningVideo.width, (float)m_runningVideo.height, width, height);
    // Asked again while small: the first placement stays the one to return to.
    OBSDataAutoRelease before = record ? obs_data_get_obj(record, kBeforeKey) : nullptr;
    if (!before) before = PlacementData(PlacementOf(item));
    OBSDataAutoRelease given = PlacementData(corner);
    OBSDataAutoRelease made = obs_data_create();
    obs_data_set_obj(made, kBeforeKey, before);
    obs_data_set_obj(made, kGivenKey, given);
    obs_data_set_obj(settings, kSmallKey, made);
    Place(item, corner);
    obs_sceneitem_set_order(item, OBS_ORDER_MOVE_TOP);
    return 1;
}

int CObsCore::IsSmallVideo(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    if (!item) return -1;
    obs_source_t* source = obs_sceneitem_get_source(item);
    if (!CanBeSmall(source)) return 0;
    OBSDataAutoRelease record = SmallRecord(source);
    return record ? 1 : 0;
}
