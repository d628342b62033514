// Text with background (kind 16): a picture strip of a text-background pack (head,
// body and rear pictures, all scaled to one height, the body stretched to the text)
// with the text drawn over it in the record's face, size, colour, opacity, styles and
// outline. The engine's own libobs source: the whole record lives in the source's
// settings, so the strip comes back when a scene is loaded, and each change paints
// the strip once into a picture that the graphics thread uploads as one texture.
// Text needs the host's Qt application (the programs have one); without it only the
// strip is drawn.
#include "ObsCore.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const char kTypeId[] = "kavro_text_back";
const int kLargestSide = kMaxTextTextureSide;

struct stTextBackData {
    std::mutex lock;
    QImage painted;                   // waiting for the graphics thread
    bool bPending = false;
    gs_texture_t* texture = nullptr;  // graphics thread only
    uint32_t cx = 0, cy = 0;
};

// A pack picture; missing, unreadable or over-long paths give none.
QImage LoadPackPicture(const std::wstring& path)
{
    if (path.empty() || path.size() >= (size_t)kObsTextChars) return QImage();
    QString file = QString::fromStdWString(path);
    if (!QFileInfo(file).isFile()) return QImage();
    QImage image(file);
    return image.isNull() || image.height() <= 0 ? QImage() : image;
}

int ScaledWidth(const QImage& image, int height)
{
    return image.isNull() ? 0 : std::max(1, (int)std::lround((double)image.width() * height / image.height()));
}

QColor WithOpacity(uint32_t argb, int opacity)
{
    QColor color = QColor::fromRgb(argb & 0x00FFFFFFu);
    color.setAlpha(std::clamp(opacity, 0, 100) * 255 / 100);
    return color;
}

QStringList TextLines(const std::wstring& text)
{
    QString all = QString::fromStdWString(text);
    all.remove(QLatin1Char('\r'));
    return all.split(QLatin1Char('\n'));
}

// The text's lines measured in the record's font.
struct stTextLayout {
    QStringList lines;
    std::vector<double> advances;   // per line
    double lineHeight = 1, ascent = 1, underlinePos = 1, lineWidth = 1, width = 0;
};

stTextLayout MeasureText(const QFont& font, const std::wstring& text)
{
    stTextLayout layout;
    layout.lines = TextLines(text);
    QFontMetricsF metrics(font);
    layout.lineHeight = metrics.lineSpacing();
    layout.ascent = metrics.ascent();
    layout.underlinePos = metrics.underlinePos();
    layout.lineWidth = std::max(1.0, metrics.lineWidth());
    for (const QString& line : layout.lines) {
        layout.advances.push_back(metrics.horizontalAdvance(line));
        layout.width = std::max(layout.width, layout.advances.back());
    }
    return layout;
}

void DrawText(QPainter& painter, const stTextInfo& info, const QFont& font, const stTextLayout& layout, double x,
              double top, int outline)
{
    QPainterPath path;
    for (int i = 0; i < layout.lines.size(); ++i) {
        double baseline = top + i * layout.lineHeight + layout.ascent;
        path.addText(x, baseline, font, layout.lines[i]);
        if (info.bUnderline && !layout.lines[i].isEmpty())
            path.addRect(x, baseline + layout.underlinePos, layout.advances[(size_t)i], layout.lineWidth);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (outline > 0)
        painter.strokePath(path, QPen(WithOpacity(info.dwOutlineColor, info.nOutlineOpacity), 2.0 * outline,
                                      Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, WithOpacity(info.dwColor, info.nOpacity));
}

} // namespace

// The strip: the text's box sets the height (a quarter of the text's height above
// and below), head and rear keep their proportions, the body spans the text with a
// quarter of the height on either side. Without any picture only the text is drawn.
// A strip longer than a texture may be is drawn smaller, whole.
QImage PaintTextBack(const stStoredTextInfo& text)
{
    const stTextInfo& info = text.info;
    bool canDrawText = QGuiApplication::instance() != nullptr;
    QFont font = canDrawText ? RecordFont(text) : QFont();
    stTextLayout layout = canDrawText ? MeasureText(font, text.text) : stTextLayout();
    if (!canDrawText) layout.lineHeight = std::clamp(info.nFontSize, 1, 1000);
    int outline = info.bOutline ? (int)std::lround(std::clamp(info.fOutlineSize, 0.0f, 50.0f)) : 0;
    int lineCount = std::max(1, (int)layout.lines.size());
    int textHeight = (int)std::ceil(layout.lineHeight * lineCount) + 2 * outline;
    int textSpan = (int)std::ceil(layout.width) + 2 * outline;
    bool hasText = canDrawText && !layout.lines.join(QString()).isEmpty();

    QImage head = LoadPackPicture(text.head), body = LoadPackPicture(text.body), rear = LoadPackPicture(text.rear);
    bool strip = !head.isNull() || !body.isNull() || !rear.isNull();
    if (!strip && !hasText) return QImage();
    int height = strip ? textHeight + textHeight / 2 : textHeight;
    int margin = strip ? height / 4 : 0;
    int headWidth = ScaledWidth(head, height), rearWidth = ScaledWidth(rear, height);
    int bodyWidth = textSpan + 2 * margin;
    int width = headWidth + bodyWidth + rearWidth;
    if (width <= 0 || height <= 0) return QImage();
    double scale = std::min({1.0, (double)kLargestSide / width, (double)kLargestSide / height});

    QImage image(std::max(1, (int)(width * scale)), std::max(1, (int)(height * scale)),
                 QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!head.isNull()) painter.drawImage(QRect(0, 0, headWidth, height), head);
    if (!body.isNull()) painter.drawImage(QRect(headWidth, 0, bodyWidth, height), body);
    if (!rear.isNull()) painter.drawImage(QRect(headWidth + bodyWidth, 0, rearWidth, height), rear);
    if (hasText) DrawText(painter, info, font, layout, headWidth + margin + outline, (height - textHeight) / 2.0 + outline, outline);
    return image;
}

namespace {

void Repaint(stTextBackData* data, obs_data_t* settings)
{
    QImage painted = PaintTextBack(LoadTextInfo(settings));
    std::lock_guard<std::mutex> guard(data->lock);
    data->cx = (uint32_t)painted.width();
    data->cy = (uint32_t)painted.height();
    data->painted = painted;
    data->bPending = true;
}

const char* TypeName(void*) { return "Text with background"; }

void* Create(obs_data_t* settings, obs_source_t*)
{
    auto* data = new stTextBackData;
    Repaint(data, settings);
    return data;
}

void Destroy(void* p)
{
    auto* data = static_cast<stTextBackData*>(p);
    if (data->texture) {
        obs_enter_graphics();
        gs_texture_destroy(data->texture);
        obs_leave_graphics();
    }
    delete data;
}

void Update(void* p, obs_data_t* settings) { Repaint(static_cast<stTextBackData*>(p), settings); }

uint32_t Width(void* p)
{
    auto* data = static_cast<stTextBackData*>(p);
    std::lock_guard<std::mutex> guard(data->lock);
    return data->cx;
}

uint32_t Height(void* p)
{
    auto* data = static_cast<stTextBackData*>(p);
    std::lock_guard<std::mutex> guard(data->lock);
    return data->cy;
}

// Runs with the graphics context current: a newly painted strip replaces the texture.
void Render(void* p, gs_effect_t* effect)
{
    auto* data = static_cast<stTextBackData*>(p);
    std::lock_guard<std::mutex> guard(data->lock);
    if (data->bPending) {
        if (data->texture) gs_texture_destroy(data->texture);
        data->texture = nullptr;
        if (!data->painted.isNull()) {
            const uint8_t* bits = data->painted.constBits();
            data->texture = gs_texture_create(data->cx, data->cy, GS_RGBA, 1, &bits, 0);
        }
        data->painted = QImage();
        data->bPending = false;
    }
    if (!data->texture) return;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);   // the strip is premultiplied
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), data->texture);
    gs_draw_sprite(data->texture, 0, data->cx, data->cy);
    gs_blend_state_pop();
}

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = TypeName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_width = Width;
    info.get_height = Height;
    info.video_render = Render;
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_TEXT_BACK, kTypeId, L"带背景文字", &g_typeInfo});

OBSDataAutoRelease RecordSettings(const stStoredTextInfo& text)
{
    OBSDataAutoRelease settings = obs_data_create();
    SaveTextInfo(settings, text);
    return settings;
}

stStoredTextInfo StoredTextBack(obs_source_t* source)
{
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return LoadTextInfo(settings);
}

// The record's limits: what a source keeps is what it draws.
void Limit(stStoredTextInfo& text)
{
    stTextInfo& info = text.info;
    info.nFontSize = std::clamp(info.nFontSize, 1, 1000);
    info.nOpacity = std::clamp(info.nOpacity, 0, 100);
    info.nOutlineOpacity = std::clamp(info.nOutlineOpacity, 0, 100);
    info.fOutlineSize = std::clamp(info.fOutlineSize, 0.0f, 50.0f);
    if (info.nPictureIndex < 0) info.nPictureIndex = -1;
}

bool FitsBuffer(const wchar_t* text)
{
    return !text || wcslen(text) < (size_t)kObsTextChars;
}

} // namespace

// One change of a text-with-background record; the source repaints at the next frame.
template <class F>
static int ChangeTextBack(CObsCore* core, const wchar_t* name, F change)
{
    CObsCoreGuard guard(core);
    obs_source_t* source = core->FindSourceOfKind(name, OBS_KIND_TEXT_BACK);
    if (!source) return -1;
    stStoredTextInfo text = StoredTextBack(source);
    change(text);
    Limit(text);
    OBSDataAutoRelease settings = RecordSettings(text);
    obs_source_update(source, settings);
    return 1;
}

static bool UsableRecord(const stTextInfo* info)
{
    return info && FitsBuffer(info->pFontFace) && FitsBuffer(info->pHeadPicture) && FitsBuffer(info->pBodyPicture) &&
           FitsBuffer(info->pRearPicture);
}

const wchar_t* CObsCore::AddTextBackSource(const stTextInfo* info, const wchar_t* scene, int tag)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !UsableRecord(info)) return ReturnName(L"");
    stStoredTextInfo text = CopyTextInfo(*info);
    Limit(text);
    OBSDataAutoRelease settings = RecordSettings(text);
    return ReturnName(CreateSource(OBS_KIND_TEXT_BACK, settings, scene, tag));
}

int CObsCore::GetTextBackSource(const wchar_t* name, stTextInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_TEXT_BACK);
    if (!source || !info) return -1;
    FillTextInfo(StoredTextBack(source), info);
    return 1;
}

int CObsCore::UpdateTextBackSource(const wchar_t* name, const stTextInfo* info)
{
    if (!UsableRecord(info)) return -1;
    stStoredTextInfo given = CopyTextInfo(*info);
    return ChangeTextBack(this, name, [&](stStoredTextInfo& text) { text = given; });
}

int CObsCore::RefreshTextBackSource(const wchar_t* name)
{
    return ChangeTextBack(this, name, [](stStoredTextInfo&) {});
}

int CObsCore::SetTextBackPictures(const wchar_t* name, int index, const wchar_t* head, const wchar_t* body,
                                  const wchar_t* rear)
{
    if (!FitsBuffer(head) || !FitsBuffer(body) || !FitsBuffer(rear)) return -1;
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) {
        t.info.nPictureIndex = index;
        t.head = head ? head : L"";
        t.body = body ? body : L"";
        t.rear = rear ? rear : L"";
    });
}

int CObsCore::SetTextBackContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene)
{
    CObsCoreGuard guard(this);
    obs_sceneitem_t* item = FindItem(name, scene);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || SourceKindOf(source) != OBS_KIND_TEXT_BACK) return -1;
    std::wstring value = text ? text : L"";
    if (StoredTextBack(source).text == value) return 0;
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.text = value; });
}

int CObsCore::SetTextBackFont(const wchar_t* name, const wchar_t* face)
{
    if (!face || !*face || !FitsBuffer(face)) return -1;
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.face = face; });
}

int CObsCore::SetTextBackSize(const wchar_t* name, int size)
{
    if (size < 1) return -1;
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.nFontSize = size; });
}

int CObsCore::SetTextBackColor(const wchar_t* name, uint32_t color)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.dwColor = color; });
}

int CObsCore::SetTextBackOpacity(const wchar_t* name, int opacity)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.nOpacity = opacity; });
}

int CObsCore::SetTextBackBold(const wchar_t* name, bool on)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.bBold = on; });
}

int CObsCore::SetTextBackItalic(const wchar_t* name, bool on)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.bItalic = on; });
}

int CObsCore::SetTextBackUnderline(const wchar_t* name, bool on)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.bUnderline = on; });
}

int CObsCore::SetTextBackUseOutline(const wchar_t* name, bool on)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.bOutline = on; });
}

int CObsCore::SetTextBackOutlineColor(const wchar_t* name, uint32_t color)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.dwOutlineColor = color; });
}

int CObsCore::SetTextBackOutlineSize(const wchar_t* name, int size)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.fOutlineSize = (float)std::clamp(size, 0, 50); });
}

int CObsCore::SetTextBackOutlineOpacity(const wchar_t* name, int opacity)
{
    return ChangeTextBack(this, name, [&](stStoredTextInfo& t) { t.info.nOutlineOpacity = opacity; });
}
