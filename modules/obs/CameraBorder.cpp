#include "CameraBorder.h"
#include "PackPictures.h"
#include "PaintedTexture.h"
#include "SourceKinds.h"
#include "TextRecord.h"
#include <algorithm>
#include <memory>

namespace {

const char kFilterId[] = "kavro_camera_border";
const char kFilterName[] = "kavro_camera_border";

// The picture is decoded on the engine's picture worker (never by the camera's
// caller nor libobs' video thread) and kept while the filter lives; until it is in,
// the last border stays (at first the camera shows whole).
struct stBorder {
    obs_source_t* self = nullptr;
    CPaintedTexture picture;
    CPackPictureSet file;
    std::mutex lock;
    int pictureWidth = 0, pictureHeight = 0, left = 0, top = 0;
};
using BorderPtr = std::shared_ptr<stBorder>;

BorderPtr& Border(void* p) { return *static_cast<BorderPtr*>(p); }

void ShowDecoded(stBorder* border)
{
    std::vector<QImage> decoded;
    if (!border->file.Get(&decoded)) return;
    QImage image = decoded.empty() ? QImage() : decoded.front();
    std::lock_guard<std::mutex> guard(border->lock);
    border->pictureWidth = image.width();
    border->pictureHeight = image.height();
    border->picture.Set(image);
}

void Update(void* p, obs_data_t* settings)
{
    BorderPtr& border = Border(p);
    {
        std::lock_guard<std::mutex> guard(border->lock);
        border->left = (int)obs_data_get_int(settings, "left");
        border->top = (int)obs_data_get_int(settings, "top");
    }
    std::weak_ptr<stBorder> weak = border;
    border->file.Want({FromUtf8(obs_data_get_string(settings, "picture"))}, QSize(), [weak] {
        if (BorderPtr alive = weak.lock()) ShowDecoded(alive.get());
    });
    ShowDecoded(border.get());
}

// The opening in the camera's pixels. The pack gives the left and top insets only,
// so the opening is centred: the right and bottom insets mirror them. Insets that
// leave no opening, or a missing picture, put the camera under the whole picture.
QRectF Opening(stBorder* border, uint32_t cx, uint32_t cy)
{
    std::lock_guard<std::mutex> guard(border->lock);
    int pw = border->pictureWidth, ph = border->pictureHeight, left = border->left, top = border->top;
    if (pw <= 0 || ph <= 0 || left < 0 || top < 0 || 2 * left >= pw || 2 * top >= ph) return QRectF(0, 0, cx, cy);
    double x = (double)left * cx / pw, y = (double)top * cy / ph;
    return QRectF(x, y, cx - 2 * x, cy - 2 * y);
}

// The camera (with the filters before this one) into the opening, the picture over
// the whole of the camera's size.
void Render(void* p, gs_effect_t*)
{
    stBorder* border = Border(p).get();
    obs_source_t* target = obs_filter_get_target(border->self);
    uint32_t cx = target ? obs_source_get_base_width(target) : 0, cy = target ? obs_source_get_base_height(target) : 0;
    if (!cx || !cy) {
        obs_source_skip_video_filter(border->self);
        return;
    }
    QRectF opening = Opening(border, cx, cy);
    gs_matrix_push();
    gs_matrix_translate3f((float)opening.x(), (float)opening.y(), 0.0f);
    gs_matrix_scale3f((float)(opening.width() / cx), (float)(opening.height() / cy), 1.0f);
    obs_source_skip_video_filter(border->self);
    gs_matrix_pop();
    border->picture.Render(nullptr, cx, cy);
}

obs_source_info MakeFilterInfo()
{
    obs_source_info info = {};
    info.id = kFilterId;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = [](void*) { return "Camera border"; };
    info.create = [](obs_data_t* settings, obs_source_t* self) -> void* {
        auto* border = new BorderPtr(std::make_shared<stBorder>());
        (*border)->self = self;
        Update(border, settings);
        return border;
    };
    info.destroy = [](void* p) { delete static_cast<BorderPtr*>(p); };
    info.update = Update;
    info.video_render = Render;
    // The border is read again when due (a changed file, a transient failure, room made).
    info.video_tick = [](void* p, float) { Border(p)->file.ReadAgainWhenDue(); };
    return info;
}

const obs_source_info g_filterInfo = MakeFilterInfo();
const bool g_registered = RegisterOwnFilter(&g_filterInfo);

} // namespace

void ApplyCameraBorder(obs_source_t* camera, bool on, const std::wstring& picture, int left, int top)
{
    if (!g_registered) return;
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "picture", ToUtf8(picture.c_str()).c_str());
    obs_data_set_int(settings, "left", left);
    obs_data_set_int(settings, "top", top);
    UpdateFilter(camera, kFilterId, kFilterName, settings, on);
    // Drawn last, over the key and the colour filters, so neither touches the border.
    OBSSourceAutoRelease filter = obs_source_get_filter_by_name(camera, kFilterName);
    if (filter) obs_source_filter_set_order(camera, filter, OBS_ORDER_MOVE_TOP);
}
