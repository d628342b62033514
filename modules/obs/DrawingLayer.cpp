// Drawing by hand on the picture: a transparent layer the size of the canvas, drawn
// over whatever scene is current into the composed picture (so it is streamed,
// recorded and shown in the preview): a private source of its own on an output
// channel above the scene's. Between BeginDraw and EndDraw the left button
// in the preview pane draws instead of selecting or moving: a free-hand pencil, a
// straight line from the press to the release, or an eraser.
//
// The strokes belong to the canvas, not to a scene, so they stay when the scene
// changes; EndDraw takes them away, since only the open drawing tool can erase them.
#include "ObsCore.h"
#include "DrawingLayer.h"
#include "SourceKinds.h"
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <mutex>

namespace {

constexpr int kLargestPen = 100;
constexpr uint32_t kDrawingChannel = 8;   // above the scene (0), below nothing; sound uses 1, 3 and 10 up
const char kTypeId[] = "kavro_drawing";

enum class ETool { Pen, Line, Eraser };

// One engine per process, so one layer. The engine's lock guards the settings and
// the strokes being made; the picture's own lock is shared with the graphics thread.
struct stDrawing {
    ETool tool = ETool::Pen;
    uint32_t color = 0xFFFF0000;   // 0xAARRGGBB
    int penSize = 2;
    int eraserSize = 16;
    bool drawing = false;          // between BeginDraw and EndDraw
    bool stroking = false;         // the left button is down
    QPointF start, last;           // canvas points of the stroke
    QImage committed;              // the strokes finished; the line being drawn goes on a copy

    std::mutex pictureLock;
    QImage shown;                  // what the graphics thread uploads
    bool changed = false;
    gs_texture_t* texture = nullptr;   // graphics thread only
    obs_source_t* layer = nullptr;     // on its channel while drawing
};
stDrawing g_drawing;

void Show(const QImage& image)
{
    std::lock_guard<std::mutex> guard(g_drawing.pictureLock);
    g_drawing.shown = image;
    g_drawing.changed = true;
}

// Runs on the graphics thread, after the scene's channel.
void DrawLayer(void*, gs_effect_t*)
{
    std::lock_guard<std::mutex> guard(g_drawing.pictureLock);
    if (g_drawing.changed) {
        if (g_drawing.texture) gs_texture_destroy(g_drawing.texture);
        g_drawing.texture = nullptr;
        if (!g_drawing.shown.isNull()) {
            const uint8_t* bits = g_drawing.shown.constBits();
            g_drawing.texture = gs_texture_create((uint32_t)g_drawing.shown.width(),
                                                  (uint32_t)g_drawing.shown.height(), GS_RGBA, 1, &bits, 0);
        }
        g_drawing.changed = false;
    }
    if (!g_drawing.texture) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_PREMULTIPLIED_ALPHA);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), g_drawing.texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(g_drawing.texture, 0, 0, 0);
    gs_blend_state_pop();
}

uint32_t LayerWidth(void*)
{
    std::lock_guard<std::mutex> guard(g_drawing.pictureLock);
    return (uint32_t)g_drawing.shown.width();
}

uint32_t LayerHeight(void*)
{
    std::lock_guard<std::mutex> guard(g_drawing.pictureLock);
    return (uint32_t)g_drawing.shown.height();
}

const char* LayerName(void*) { return "Drawing"; }
void* CreateLayer(obs_data_t*, obs_source_t*) { return &g_drawing; }
void DestroyLayer(void*) {}

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;   // it runs its own effect
    info.get_name = LayerName;
    info.create = CreateLayer;
    info.destroy = DestroyLayer;
    info.get_width = LayerWidth;
    info.get_height = LayerHeight;
    info.video_render = DrawLayer;
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_DRAWING, kTypeId, L"绘画", &g_typeInfo});

QPen PenOf(ETool tool)
{
    bool eraser = tool == ETool::Eraser;
    QColor color = QColor::fromRgba(g_drawing.color);
    return QPen(eraser ? QColor(Qt::transparent) : color, eraser ? g_drawing.eraserSize : g_drawing.penSize,
                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Stroke(QImage& image, QPointF from, QPointF to)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (g_drawing.tool == ETool::Eraser) painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(PenOf(g_drawing.tool));
    if (from == to) painter.drawPoint(from);
    else painter.drawLine(from, to);
}

void ClearStrokes()
{
    g_drawing.stroking = false;
    g_drawing.committed.fill(Qt::transparent);
    Show(g_drawing.committed);
}

QPointF CanvasPoint(CObsCore* core, LPARAM lParam)
{
    float cx, cy;
    core->PaneToCanvas(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), &cx, &cy);
    return QPointF(cx, cy);
}

// The pencil and the eraser mark as the pointer goes; the line is drawn anew from
// its start on each move and kept at the release.
void Continue(QPointF point, bool finish)
{
    if (g_drawing.tool == ETool::Line) {
        QImage working = g_drawing.committed.copy();
        Stroke(working, g_drawing.start, point);
        if (finish) g_drawing.committed = working;
        Show(working);
        return;
    }
    Stroke(g_drawing.committed, g_drawing.last, point);
    g_drawing.last = point;
    Show(g_drawing.committed);
}

} // namespace

bool DrawingTakesMessage(CObsCore* core, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!g_drawing.drawing) return false;
    switch (message) {
    case WM_LBUTTONDOWN:
        g_drawing.stroking = true;
        g_drawing.start = g_drawing.last = CanvasPoint(core, lParam);
        Continue(g_drawing.start, false);
        return true;
    case WM_MOUSEMOVE:
        if (!g_drawing.stroking) return false;
        if (!(wParam & MK_LBUTTON)) {   // let go outside the pane
            Continue(g_drawing.last, true);
            g_drawing.stroking = false;
            return true;
        }
        Continue(CanvasPoint(core, lParam), false);
        return true;
    case WM_LBUTTONUP:
        if (g_drawing.stroking) Continue(CanvasPoint(core, lParam), true);
        g_drawing.stroking = false;
        return true;
    default: return false;
    }
}

void StopDrawing()
{
    g_drawing.drawing = g_drawing.stroking = false;
    if (g_drawing.layer) {
        obs_set_output_source(kDrawingChannel, nullptr);
        obs_source_release(g_drawing.layer);
        g_drawing.layer = nullptr;
    }
    obs_enter_graphics();
    {
        std::lock_guard<std::mutex> guard(g_drawing.pictureLock);
        if (g_drawing.texture) gs_texture_destroy(g_drawing.texture);
        g_drawing.texture = nullptr;
        g_drawing.shown = QImage();
        g_drawing.changed = false;
    }
    obs_leave_graphics();
    g_drawing.committed = QImage();
}

// The eraser's width; the layer is made the size of the canvas.
int CObsCore::InitDraw(int size)
{
    CObsCoreGuard guard(this);
    if (!m_bInitialized) return -1;
    if (size > 0) g_drawing.eraserSize = std::min(size, kLargestPen);
    QSize canvas(m_runningVideo.width, m_runningVideo.height);
    if (g_drawing.committed.size() != canvas) {
        g_drawing.committed = QImage(canvas, QImage::Format_RGBA8888_Premultiplied);
        ClearStrokes();
    }
    return 1;
}

int CObsCore::BeginDraw()
{
    CObsCoreGuard guard(this);
    if (!m_bInitialized) return -1;
    if (g_drawing.committed.size() != QSize(m_runningVideo.width, m_runningVideo.height)) InitDraw(0);
    if (!g_drawing.layer && g_registered) {
        g_drawing.layer = obs_source_create_private(kTypeId, "drawing layer", nullptr);
        if (g_drawing.layer) obs_set_output_source(kDrawingChannel, g_drawing.layer);
    }
    g_drawing.drawing = true;
    return 1;
}

int CObsCore::EndDraw()
{
    CObsCoreGuard guard(this);
    if (!m_bInitialized) return -1;
    StopDrawing();
    return 1;
}

static int SelectTool(CObsCore* core, ETool tool)
{
    CObsCoreGuard guard(core);
    g_drawing.tool = tool;
    return 1;
}

int CObsCore::SelectDrawLine() { return SelectTool(this, ETool::Line); }
int CObsCore::SelectDrawPen() { return SelectTool(this, ETool::Pen); }
int CObsCore::SelectDrawEraser() { return SelectTool(this, ETool::Eraser); }

int CObsCore::SetDrawColor(uint32_t color)
{
    CObsCoreGuard guard(this);
    g_drawing.color = color;
    return 1;
}

uint32_t CObsCore::GetDrawColor()
{
    CObsCoreGuard guard(this);
    return g_drawing.color;
}

int CObsCore::SetDrawSize(int size)
{
    CObsCoreGuard guard(this);
    if (size < 1 || size > kLargestPen) return -1;
    g_drawing.penSize = size;
    return 1;
}

int CObsCore::GetDrawSize()
{
    CObsCoreGuard guard(this);
    return g_drawing.penSize;
}

int CObsCore::ClearDrawing()
{
    CObsCoreGuard guard(this);
    if (!m_bInitialized) return -1;
    if (!g_drawing.committed.isNull()) ClearStrokes();
    return 1;
}
