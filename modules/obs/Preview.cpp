#include "Preview.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include <X11/Xlib.h>
#include <graphics/matrix4.h>
#include <algorithm>

void FitCanvas(uint32_t cw, uint32_t ch, uint32_t pw, uint32_t ph, int* x, int* y, int* w, int* h)
{
    double scale = cw && ch ? std::min((double)pw / cw, (double)ph / ch) : 0.0;
    *w = (int)(cw * scale);
    *h = (int)(ch * scale);
    *x = ((int)pw - *w) / 2;
    *y = ((int)ph - *h) / 2;
}

CPreview::~CPreview()
{
    Destroy();
}

bool CPreview::Create(uint64_t window)
{
    Destroy();
    auto* x = static_cast<Display*>(OpenEngineDisplay());
    XWindowAttributes attributes = {};
    if (!x || !XGetWindowAttributes(x, (Window)window, &attributes)) {
        CloseEngineDisplay(x);
        ENGINE_LOG(kEngineError, L"OBS preview: window %lu is not readable", (unsigned long)window);
        return false;
    }
    CloseEngineDisplay(x);
    m_paneWidth = (uint32_t)std::max(1, attributes.width);
    m_paneHeight = (uint32_t)std::max(1, attributes.height);

    gs_init_data init = {};
    init.window.id = (uint32_t)window;
    init.window.display = ObsX11Display();
    init.cx = m_paneWidth;
    init.cy = m_paneHeight;
    init.format = GS_BGRA;
    init.zsformat = GS_ZS_NONE;
    m_pDisplay = obs_display_create(&init, 0xFF000000);
    if (!m_pDisplay) {
        ENGINE_LOG(kEngineError, L"OBS preview: display creation failed");
        Destroy();
        return false;
    }
    obs_display_add_draw_callback(m_pDisplay, &CPreview::Draw, this);
    return true;
}

void CPreview::Destroy()
{
    if (m_pDisplay) {
        obs_display_remove_draw_callback(m_pDisplay, &CPreview::Draw, this);
        m_pDisplay = nullptr;
    }
}

// Drawing a picture nobody sees costs the host's CPU, which a game beside the
// broadcast needs; the stream and the recording are composed all the same.
void CPreview::SetShown(bool shown)
{
    if (m_pDisplay) obs_display_set_enabled(m_pDisplay, shown);
}

void CPreview::PaneToCanvas(int x, int y, int canvasWidth, int canvasHeight, float* cx, float* cy) const
{
    *cx = (float)x;
    *cy = (float)y;
    if (!m_pDisplay) return;
    int left, top, width, height;
    FitCanvas((uint32_t)canvasWidth, (uint32_t)canvasHeight, m_paneWidth, m_paneHeight, &left, &top, &width, &height);
    if (width < 1 || height < 1) return;
    *cx = (float)(x - left) * (float)canvasWidth / (float)width;
    *cy = (float)(y - top) * (float)canvasHeight / (float)height;
}

// The pane is resized by its window; libobs learns the new size from the pane's
// resize, not by asking the X server on every frame drawn.
void CPreview::SetPaneSize(int width, int height)
{
    uint32_t w = (uint32_t)std::max(1, width), h = (uint32_t)std::max(1, height);
    if (!m_pDisplay || (w == m_paneWidth && h == m_paneHeight)) return;
    m_paneWidth = w;
    m_paneHeight = h;
    obs_display_resize(m_pDisplay, w, h);
}

namespace {

constexpr float kOutlinePanePixels = 1.0f;   // thickness of the selection's frame
constexpr float kHandleSidePanePixels = 7.0f; // side of a sizing handle

// A filled rectangle in canvas units with the current solid colour.
void FillRect(float x, float y, float w, float h)
{
    gs_matrix_push();
    gs_matrix_translate3f(x, y, 0.0f);
    gs_matrix_scale3f(w, h, 1.0f);
    gs_draw_sprite(nullptr, 0, 1, 1);
    gs_matrix_pop();
}

struct stOutlinePass {
    float unit;   // canvas units per pane pixel
};

// The selected item's frame with its eight sizing handles, drawn over the picture
// on the canvas: what a host grabs to move and size it.
bool DrawSelectedOutline(obs_scene_t*, obs_sceneitem_t* item, void* data)
{
    if (!obs_sceneitem_selected(item) || !obs_sceneitem_visible(item)) return true;
    float unit = static_cast<stOutlinePass*>(data)->unit;
    matrix4 box = {};
    obs_sceneitem_get_box_transform(item, &box);
    // The unit square's corners through the item's box: its rectangle on the canvas.
    float xs[2] = {box.t.x, box.t.x + box.x.x + box.y.x}, ys[2] = {box.t.y, box.t.y + box.x.y + box.y.y};
    float left = std::min(xs[0], xs[1]), right = std::max(xs[0], xs[1]);
    float top = std::min(ys[0], ys[1]), bottom = std::max(ys[0], ys[1]);
    float line = kOutlinePanePixels * unit, side = kHandleSidePanePixels * unit;
    FillRect(left, top, right - left, line);
    FillRect(left, bottom - line, right - left, line);
    FillRect(left, top, line, bottom - top);
    FillRect(right - line, top, line, bottom - top);
    for (float hx : {left, (left + right) / 2.0f, right})
        for (float hy : {top, (top + bottom) / 2.0f, bottom})
            if (hx != (left + right) / 2.0f || hy != (top + bottom) / 2.0f)
                FillRect(hx - side / 2.0f, hy - side / 2.0f, side, side);
    return true;
}

// The composed picture as it is stored. It is opaque, so it needs no blending; and
// the pane shows the stored pixels, so sampling needs no trip through linear light
// (decoding every texel, encoding every pixel again), which on the software renderer
// cost more than the copy itself, every frame.
void DrawCanvas()
{
    gs_texture_t* canvas = obs_get_main_texture();
    if (!canvas) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), canvas);
    bool srgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_blend_state_push();
    gs_enable_blending(false);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(canvas, 0, 0, 0);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(srgb);
}

void DrawSelection(float unit)
{
    obs_source_t* output = obs_get_output_source(0);
    obs_scene_t* scene = output ? obs_scene_from_source(output) : nullptr;
    if (scene) {
        gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
        gs_eparam_t* colour = gs_effect_get_param_by_name(solid, "color");
        vec4 red = {};
        vec4_set(&red, 1.0f, 0.25f, 0.25f, 1.0f);
        gs_effect_set_vec4(colour, &red);
        stOutlinePass pass{unit};
        while (gs_effect_loop(solid, "Solid")) obs_scene_enum_items(scene, DrawSelectedOutline, &pass);
    }
    if (output) obs_source_release(output);
}

} // namespace

void CPreview::Draw(void*, uint32_t width, uint32_t height)
{
    obs_video_info video = {};
    if (!obs_get_video_info(&video)) return;
    int x, y, w, h;
    FitCanvas(video.base_width, video.base_height, width, height, &x, &y, &w, &h);
    gs_projection_push();
    gs_viewport_push();
    gs_ortho(0.0f, (float)video.base_width, 0.0f, (float)video.base_height, -100.0f, 100.0f);
    gs_set_viewport(x, y, w, h);
    DrawCanvas();
    if (w > 0) DrawSelection((float)video.base_width / (float)w);
    gs_projection_pop();
    gs_viewport_pop();
}
