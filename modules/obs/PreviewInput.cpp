// Mouse and keys of the preview pane (while drawing, the left button draws): a
// click selects the source under the pointer, dragging moves it, dragging a corner
// handle of the selected source sizes it with its sides in proportion, dragging a
// side sizes it in that direction alone (the opposite corner or side stays put), and
// the arrow keys nudge the selection.
#include "ObsCore.h"
#include "DrawingLayer.h"
#include "SourceKinds.h"
#include <algorithm>
#include <cmath>

namespace {

constexpr int kHandlePanePixels = 8;   // reach of a sizing handle or side, in pane pixels
constexpr float kSmallestSide = 4.0f;  // canvas pixels a source keeps when sized down

enum class EDrag { None, Move, Size };

// One engine per process, so one drag at a time; guarded by the engine's lock.
struct stItemRect {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

// A sizing handle: which sides it moves (0 the left or top, 1 the right or bottom,
// -1 neither).
struct stHandle {
    int x = -1, y = -1;
};

struct stDrag {
    EDrag mode = EDrag::None;
    std::string itemName;
    float startX = 0.0f, startY = 0.0f;   // canvas point of the button press
    vec2 startPos = {}, startScale = {};
    stItemRect startRect;                 // canvas rectangle of the item at the press
    stHandle handle;
};
stDrag g_drag;

stItemRect RectOf(obs_sceneitem_t* item)
{
    obs_source_t* source = obs_sceneitem_get_source(item);
    vec2 pos = {}, scale = {};
    obs_sceneitem_get_pos(item, &pos);
    obs_sceneitem_get_scale(item, &scale);
    stItemRect r;
    r.width = (float)obs_source_get_width(source) * std::abs(scale.x);
    r.height = (float)obs_source_get_height(source) * std::abs(scale.y);
    uint32_t align = obs_sceneitem_get_alignment(item);
    r.left = pos.x - ((align & OBS_ALIGN_RIGHT) ? r.width : (align & OBS_ALIGN_LEFT) ? 0.0f : r.width / 2.0f);
    r.top = pos.y - ((align & OBS_ALIGN_BOTTOM) ? r.height : (align & OBS_ALIGN_TOP) ? 0.0f : r.height / 2.0f);
    return r;
}

// Dragging works on the top-left corner; the item keeps its place on the canvas.
void AlignTopLeft(obs_sceneitem_t* item)
{
    stItemRect r = RectOf(item);
    vec2 pos = {};
    vec2_set(&pos, r.left, r.top);
    obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
    obs_sceneitem_set_pos(item, &pos);
}

int PointX(LPARAM lParam) { return GET_X_LPARAM(lParam); }
int PointY(LPARAM lParam) { return GET_Y_LPARAM(lParam); }

std::wstring NameOf(obs_sceneitem_t* item)
{
    return FromUtf8(SourceNameOf(obs_sceneitem_get_source(item)).c_str());
}

} // namespace

// Which side of the span [low, low + size] the coordinate is on (within reach):
// 0 the low one, 1 the high one, -1 neither.
static int SideAt(float at, float low, float size, float reach)
{
    if (std::abs(at - (low + size)) <= reach) return 1;
    if (std::abs(at - low) <= reach) return 0;
    return -1;
}

// The selected item of the current scene with the handle or side near the point.
static obs_sceneitem_t* SizingHandleAt(CObsCore* core, float cx, float cy, float reach, stHandle* handle)
{
    wchar_t name[kObsTextChars];
    if (core->GetSelectedSourceName(name, kObsTextChars) <= 0) return nullptr;
    obs_sceneitem_t* item = core->FindItem(name, nullptr);
    if (!item || obs_sceneitem_locked(item)) return nullptr;
    stItemRect r = RectOf(item);
    if (r.width <= 0.0f || r.height <= 0.0f) return nullptr;
    bool withinX = cx >= r.left - reach && cx <= r.left + r.width + reach;
    bool withinY = cy >= r.top - reach && cy <= r.top + r.height + reach;
    handle->x = withinY ? SideAt(cx, r.left, r.width, reach) : -1;
    handle->y = withinX ? SideAt(cy, r.top, r.height, reach) : -1;
    return handle->x >= 0 || handle->y >= 0 ? item : nullptr;
}

static void StartDrag(obs_sceneitem_t* item, EDrag mode, float cx, float cy)
{
    AlignTopLeft(item);
    g_drag.mode = mode;
    g_drag.itemName = SourceNameOf(obs_sceneitem_get_source(item));
    g_drag.startX = cx;
    g_drag.startY = cy;
    obs_sceneitem_get_pos(item, &g_drag.startPos);
    obs_sceneitem_get_scale(item, &g_drag.startScale);
    g_drag.startRect = RectOf(item);
}

static int OnButtonDown(CObsCore* core, LPARAM lParam, bool left)
{
    float cx, cy, edge, unused;
    core->PaneToCanvas(PointX(lParam), PointY(lParam), &cx, &cy);
    core->PaneToCanvas(PointX(lParam) + kHandlePanePixels, PointY(lParam), &edge, &unused);
    g_drag.mode = EDrag::None;
    stHandle handle;
    if (obs_sceneitem_t* item = left ? SizingHandleAt(core, cx, cy, std::abs(edge - cx), &handle) : nullptr) {
        StartDrag(item, EDrag::Size, cx, cy);
        g_drag.handle = handle;
        return 1;
    }
    wchar_t name[kObsTextChars];
    if (core->GetSourceAtPoint(name, PointX(lParam), PointY(lParam), kObsTextChars) <= 0) {
        core->ClearSelection();
        return 1;
    }
    core->SelectSource(name);
    obs_sceneitem_t* item = core->FindItem(name, nullptr);
    if (left && item && !obs_sceneitem_locked(item)) StartDrag(item, EDrag::Move, cx, cy);
    return 1;
}

// The moved sides follow the pointer; a corner keeps the proportion (the width
// leads), and the sides opposite the handle stay where they were.
static void SizeFromHandle(obs_sceneitem_t* item, float dx, float dy)
{
    const stItemRect& r = g_drag.startRect;
    const stHandle& h = g_drag.handle;
    float width = h.x < 0 ? r.width : std::max(kSmallestSide, r.width + (h.x == 1 ? dx : -dx));
    float height = h.y < 0 ? r.height : std::max(kSmallestSide, r.height + (h.y == 1 ? dy : -dy));
    if (h.x >= 0 && h.y >= 0) height = r.height * width / r.width;
    float left = h.x == 0 ? r.left + r.width - width : r.left;
    float top = h.y == 0 ? r.top + r.height - height : r.top;
    vec2 scale = {}, pos = {};
    vec2_set(&scale, g_drag.startScale.x * width / r.width, g_drag.startScale.y * height / r.height);
    vec2_set(&pos, std::round(left), std::round(top));
    obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_NONE);
    obs_sceneitem_set_scale(item, &scale);
    obs_sceneitem_set_pos(item, &pos);
}

static int OnMouseMove(CObsCore* core, WPARAM wParam, LPARAM lParam)
{
    if (g_drag.mode == EDrag::None) return 0;
    obs_sceneitem_t* item = core->FindItem(FromUtf8(g_drag.itemName.c_str()).c_str(), nullptr);
    if (!item || !(wParam & MK_LBUTTON)) {
        g_drag.mode = EDrag::None;   // the item went away, or the button was let go outside the pane
        return 0;
    }
    float cx, cy;
    core->PaneToCanvas(PointX(lParam), PointY(lParam), &cx, &cy);
    float dx = cx - g_drag.startX, dy = cy - g_drag.startY;
    if (g_drag.mode == EDrag::Move) {
        vec2 pos = {};
        vec2_set(&pos, std::round(g_drag.startPos.x + dx), std::round(g_drag.startPos.y + dy));
        obs_sceneitem_set_pos(item, &pos);
        return 1;
    }
    SizeFromHandle(item, dx, dy);
    return 1;
}

static int OnKeyDown(CObsCore* core, WPARAM key)
{
    int dx = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    int dy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
    if (!dx && !dy) return 0;
    wchar_t name[kObsTextChars];
    if (core->GetSelectedSourceName(name, kObsTextChars) <= 0) return 0;
    obs_sceneitem_t* item = core->FindItem(name, nullptr);
    if (!item || obs_sceneitem_locked(item)) return 0;
    vec2 pos = {};
    obs_sceneitem_get_pos(item, &pos);
    pos.x += (float)dx;
    pos.y += (float)dy;
    obs_sceneitem_set_pos(item, &pos);
    return 1;
}

// 1 when the engine acted on the message, 0 when it is the program's alone.
int CObsCore::HandlePreviewMessage(HWND pane, UINT message, WPARAM wParam, LPARAM lParam)
{
    CObsCoreGuard guard(this);
    if (PreviewPane() && pane != PreviewPane()) return 0;
    if (DrawingTakesMessage(this, message, wParam, lParam)) return 1;
    if (!SceneOf(nullptr)) return 0;
    switch (message) {
    case WM_LBUTTONDOWN: return OnButtonDown(this, lParam, true);
    case WM_RBUTTONDOWN: return OnButtonDown(this, lParam, false);
    case WM_MOUSEMOVE: return OnMouseMove(this, wParam, lParam);
    case WM_LBUTTONUP: {
        bool dragging = g_drag.mode != EDrag::None;
        g_drag.mode = EDrag::None;
        return dragging ? 1 : 0;
    }
    case WM_KEYDOWN: return OnKeyDown(this, wParam);
    default: return 0;
    }
}
