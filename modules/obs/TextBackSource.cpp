// Text with background (kind 16): a picture strip of a text-background pack (head,
// body and rear pictures, all scaled to one height, the body stretched to the text)
// with the text drawn over it in the record's face, size, colour, opacity, styles and
// outline. The engine's own libobs source: the whole record lives in the source's
// settings, so the strip comes back when a scene is loaded, and each change paints
// the strip once into a picture that the graphics thread uploads as one texture.
// The strip's pictures are decoded once, on the engine's picture worker, and kept
// while the source lives; the strip is painted on that worker too. Until both are
// done the last strip stays (nothing at first).
// Text needs the host's Qt GUI application (the programs have one): without it the
// kind is refused.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "SourceKinds.h"
#include "PaintedTexture.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <mutex>

namespace {

const char kTypeId[] = "kavro_text_back";

struct stTextBack {
    CPaintedTexture picture;
    CBackgroundPaint painter{&picture};   // ends before the picture it paints into
    CPackPictureSet strip;                // head, body, rear
    std::mutex lock;                      // guards the record and the order of requests
    stStoredTextInfo text;                // the newest record
};
using TextBackPtr = std::shared_ptr<stTextBack>;

TextBackPtr& Back(void* p) { return *static_cast<TextBackPtr*>(p); }

// Paints on the picture worker (libobs' video thread runs updates, and the host's UI
// thread loads saved scenes) once the strip's pictures are in. Requests are made
// under the lock, so the last one made holds the newest record.
void Repaint(const TextBackPtr& back)
{
    std::lock_guard<std::mutex> guard(back->lock);
    std::vector<QImage> strip;
    if (!back->strip.Get(&strip)) return;
    back->painter.Request([text = back->text, strip = std::move(strip)] {
        stPaintedPicture painted;
        painted.ink = PaintTextBack(text, strip);
        return painted;
    });
}

// Picture worker: the strip's pictures wanted at the height the newest record's strip
// is painted at, measured in its face (which is loaded here, off libobs' video
// thread); painted at once when they are in already.
void Settle(const TextBackPtr& back)
{
    stStoredTextInfo text;
    {
        std::lock_guard<std::mutex> guard(back->lock);
        text = back->text;
    }
    std::weak_ptr<stTextBack> weak = back;
    back->strip.Want({text.head, text.body, text.rear}, QSize(), [weak] {
        if (TextBackPtr alive = weak.lock()) Repaint(alive);
    }, StripHeight(text));
    Repaint(back);
}

void Update(void* p, obs_data_t* settings)
{
    TextBackPtr& back = Back(p);
    stStoredTextInfo text = LoadTextInfo(settings);
    {
        std::lock_guard<std::mutex> guard(back->lock);
        back->text = text;
    }
    std::weak_ptr<stTextBack> weak = back;
    PostPictureWork([weak] {
        if (TextBackPtr alive = weak.lock()) Settle(alive);
    });
}

const char* TypeName(void*) { return "Text with background"; }

void* Create(obs_data_t* settings, obs_source_t*)
{
    if (!QGuiApplication::instance())
        ENGINE_LOG(kEngineError, L"OBS text with background draws no text: the host has no Qt GUI application for its fonts");
    auto* back = new TextBackPtr(std::make_shared<stTextBack>());
    Update(back, settings);
    return back;
}

void Destroy(void* p) { delete static_cast<TextBackPtr*>(p); }

uint32_t Width(void* p) { return Back(p)->picture.Width(); }

uint32_t Height(void* p) { return Back(p)->picture.Height(); }

// Runs with the graphics context current: a newly painted strip replaces the texture.
void Render(void* p, gs_effect_t* effect) { Back(p)->picture.Render(effect); }

// The strip's pictures are read again when due (a changed file, a transient failure, room made).
void Tick(void* p, float) { Back(p)->strip.ReadAgainWhenDue(); }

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
    info.video_tick = Tick;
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
    stStoredTextInfo text = LoadTextInfo(settings);
    KeepDrawable(text);
    return text;
}

bool FitsBuffer(const wchar_t* text)
{
    return !text || wcslen(text) < (size_t)kObsTextChars;
}

} // namespace

// One change of a text-with-background record; the source repaints at the next frame.
// Called with the engine's lock held.
template <class F>
static int ChangeTextBackSource(obs_source_t* source, F change)
{
    stStoredTextInfo text = StoredTextBack(source);
    change(text);
    KeepDrawable(text);
    OBSDataAutoRelease settings = RecordSettings(text);
    UpdateSourceSettings(source, settings);
    return 1;
}

template <class F>
static int ChangeTextBack(CObsCore* core, const wchar_t* name, F change)
{
    CObsCoreGuard guard(core);
    obs_source_t* source = core->FindSourceOfKind(name, OBS_KIND_TEXT_BACK);
    return source ? ChangeTextBackSource(source, change) : -1;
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
    if (!QGuiApplication::instance()) {
        ENGINE_LOG(kEngineError, L"OBS AddTextBackSource refused: the host has no Qt GUI application to draw text with");
        return ReturnName(L"");
    }
    stStoredTextInfo text = CopyTextInfo(*info);
    KeepDrawable(text);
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
    // The named scene's item: another scene's source may carry the same name.
    return ChangeTextBackSource(source, [&](stStoredTextInfo& t) { t.text = value; });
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
