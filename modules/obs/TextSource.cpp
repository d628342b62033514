// Plain text (kind 6): the engine's own libobs source, painted by the engine's text
// painter from the whole text record kept in the source's settings: text or file,
// face, size, bold, italic, underline, colour and opacity, background over the
// text's area, outline, vertical text, custom area with wrap and both alignments.
// Scrolling is libobs' scroll filter and point filtering the scene item's scale
// filter. A text read from a file is read again when the file changes.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PaintedTexture.h"
#include "SourceKinds.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

const char kTypeId[] = "kavro_text";
// Earlier versions drew kind 6 with libobs' FreeType text and kept the record in the
// source's private settings.
const char kFormerTypeId[] = "text_ft2_source";
const char kScrollFilter[] = "kavro_scroll";
const int kScrollPixelsPerStep = 5;   // scroll speed 1 = 5 pixels a second
const float kFileCheckSeconds = 1.0f;
const std::streamsize kLargestTextFile = 64 * 1024;   // far more than the 511 characters drawn

// The file's text: UTF-16 with its byte-order mark, else UTF-8; at most what a record
// holds. A missing or unreadable file gives no text, and so does anything but a
// regular file (a pipe would hold the video thread).
std::wstring ReadTextFile(const std::wstring& path)
{
    struct stat info = {};
    std::string utf8 = ToUtf8(path.c_str());
    if (path.empty() || stat(utf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::wstring();
    std::ifstream file(utf8, std::ios::binary);
    if (!file) return std::wstring();
    std::string bytes(kLargestTextFile, '\0');
    file.read(bytes.data(), kLargestTextFile);
    bytes.resize((size_t)file.gcount());
    QString text;
    if (bytes.size() >= 2 && (uint8_t)bytes[0] == 0xFF && (uint8_t)bytes[1] == 0xFE)
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), (int)(bytes.size() - 2) / 2);
    else if (bytes.size() >= 2 && (uint8_t)bytes[0] == 0xFE && (uint8_t)bytes[1] == 0xFF) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += (char16_t)((uint8_t)bytes[i] << 8 | (uint8_t)bytes[i + 1]);
        text = QString::fromStdU16String(wide);
    } else
        text = QString::fromUtf8(bytes.data(), (int)bytes.size());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return WithinTextLimit(text.toStdWString());
}

// What a file's text looked like when it was read: its time and size.
std::string FileStamp(const std::wstring& path)
{
    struct stat info = {};
    if (path.empty() || stat(ToUtf8(path.c_str()).c_str(), &info) != 0) return std::string();
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "/" +
           std::to_string(info.st_size);
}

struct stPlainText {
    CPaintedTexture picture;
    CBackgroundPaint painter{&picture};   // ends before the picture it paints into
    // Held while the record changes, so that a file's change seen on the video thread
    // never asks for an older record than an update made meanwhile.
    std::mutex lock;
    stStoredTextInfo text;   // as last updated
    std::string stamp;       // the file's when read; video thread only
    float sinceCheck = 0;    // video thread only
};

// With data->lock held. The paint (and a file's reading) runs on the picture worker:
// libobs' video thread runs updates, and the host's UI thread loads saved scenes.
void Repaint(stPlainText* data)
{
    stStoredTextInfo shown = data->text;
    data->painter.Request([shown]() mutable {
        if (shown.info.nFromFile) shown.text = ReadTextFile(shown.file);
        return PaintPlainText(shown);
    });
}

void Update(void* p, obs_data_t* settings)
{
    auto* data = static_cast<stPlainText*>(p);
    std::lock_guard<std::mutex> guard(data->lock);
    data->text = LoadTextInfo(settings);
    KeepDrawable(data->text);
    Repaint(data);
}

void* Create(obs_data_t* settings, obs_source_t*)
{
    if (!QGuiApplication::instance())
        ENGINE_LOG(kEngineError, L"OBS text source draws nothing: the host has no Qt GUI application for its fonts");
    auto* data = new stPlainText;
    Update(data, settings);
    return data;
}

// A text read from a file follows the file: looked at once a second.
void Tick(void* p, float seconds)
{
    auto* data = static_cast<stPlainText*>(p);
    data->sinceCheck += seconds;
    if (data->sinceCheck < kFileCheckSeconds) return;
    data->sinceCheck = 0;
    std::lock_guard<std::mutex> guard(data->lock);
    if (!data->text.info.nFromFile) return;
    std::string stamp = FileStamp(data->text.file);
    if (stamp == data->stamp) return;
    data->stamp = stamp;
    Repaint(data);
}

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "Text"; };
    info.create = Create;
    info.destroy = [](void* p) { delete static_cast<stPlainText*>(p); };
    info.update = Update;
    info.get_width = [](void* p) { return static_cast<stPlainText*>(p)->picture.Width(); };
    info.get_height = [](void* p) { return static_cast<stPlainText*>(p)->picture.Height(); };
    info.video_render = [](void* p, gs_effect_t* effect) { static_cast<stPlainText*>(p)->picture.Render(effect); };
    info.video_tick = Tick;
    return info;
}

// A text saved by an earlier version: libobs' FreeType type with the record in the
// private settings becomes this type with the record in its settings.
void UpgradeSaved(obs_data_t* saved)
{
    if (strcmp(obs_data_get_string(saved, "id"), kFormerTypeId) != 0) return;
    OBSDataAutoRelease priv = obs_data_get_obj(saved, "private_settings");
    OBSDataAutoRelease record = priv ? obs_data_get_obj(priv, "text_info") : nullptr;
    OBSDataAutoRelease settings = obs_data_create();
    if (record) obs_data_set_obj(settings, "text_info", record);
    obs_data_set_obj(saved, "settings", settings);
    obs_data_set_string(saved, "id", kTypeId);
    obs_data_set_string(saved, "versioned_id", kTypeId);
    if (priv) obs_data_erase(priv, "text_info");
}

const obs_source_info g_typeInfo = MakeTypeInfo();
stSourceKind MakeKind()
{
    stSourceKind kind{OBS_KIND_TEXT, kTypeId, L"文字", &g_typeInfo};
    kind.upgradeSaved = UpgradeSaved;
    return kind;
}
const bool g_registered = RegisterSourceKind(MakeKind());

stStoredTextInfo StoredText(obs_source_t* source)
{
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    stStoredTextInfo text = LoadTextInfo(settings);
    KeepDrawable(text);   // a scene saved before the limits answers what it shows
    return text;
}

} // namespace

// Keeps the record with the source, which paints it again; scrolling and point
// filtering are libobs' filters on the source and its item.
static void ApplyText(CObsCore* core, obs_source_t* source, const wchar_t* name, const stStoredTextInfo& text)
{
    OBSDataAutoRelease settings = obs_data_create();
    SaveTextInfo(settings, text);
    UpdateSourceSettings(source, settings);

    OBSDataAutoRelease scroll = obs_data_create();
    obs_data_set_double(scroll, "speed_x", -(double)std::clamp(text.info.nScrollSpeed, -100, 100) * kScrollPixelsPerStep);
    obs_data_set_double(scroll, "speed_y", 0.0);
    obs_data_set_bool(scroll, "loop", true);
    UpdateFilter(source, "scroll_filter", kScrollFilter, scroll, text.info.nScrollSpeed != 0);

    if (obs_sceneitem_t* item = core->FindItemAnywhere(name))
        obs_sceneitem_set_scale_filter(item, text.info.bPointFilter ? OBS_SCALE_POINT : OBS_SCALE_DISABLE);
}

// One change of a text source's record, drawn at once.
template <class F>
static int ChangeText(CObsCore* core, const wchar_t* name, F change)
{
    CObsCoreGuard guard(core);
    obs_source_t* source = core->FindSourceOfKind(name, OBS_KIND_TEXT);
    if (!source) return -1;
    stStoredTextInfo text = StoredText(source);
    change(text);
    KeepDrawable(text);
    ApplyText(core, source, name, text);
    return 1;
}

const wchar_t* CObsCore::AddTextSource(const stTextInfo* info, const wchar_t* scene, int tag)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !info) return ReturnName(L"");
    if (!QGuiApplication::instance()) {
        ENGINE_LOG(kEngineError, L"OBS AddTextSource refused: the host has no Qt GUI application to draw text with");
        return ReturnName(L"");
    }
    stStoredTextInfo text = CopyTextInfo(*info);
    KeepDrawable(text);
    OBSDataAutoRelease settings = obs_data_create();
    SaveTextInfo(settings, text);
    std::wstring name = CreateSource(OBS_KIND_TEXT, settings, scene, tag);
    if (obs_source_t* source = FindSourceOfKind(name.c_str(), OBS_KIND_TEXT))
        ApplyText(this, source, name.c_str(), text);
    return ReturnName(name);
}

int CObsCore::GetTextSource(const wchar_t* name, stTextInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_TEXT);
    if (!source || !info) return -1;
    FillTextInfo(StoredText(source), info);
    return 1;
}

int CObsCore::UpdateTextSource(const wchar_t* name, const stTextInfo* info)
{
    if (!info) return -1;
    stStoredTextInfo given = CopyTextInfo(*info);
    return ChangeText(this, name, [&](stStoredTextInfo& text) { text = given; });
}

int CObsCore::RefreshTextSource(const wchar_t* name)
{
    return ChangeText(this, name, [](stStoredTextInfo&) {});
}

int CObsCore::SetTextContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene)
{
    CObsCoreGuard guard(this);
    obs_sceneitem_t* item = FindItem(name, scene);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || SourceKindOf(source) != OBS_KIND_TEXT) return -1;
    stStoredTextInfo stored = StoredText(source);
    std::wstring value = WithinTextLimit(text ? text : L"");
    if (stored.text == value) return 0;
    stored.text = value;
    ApplyText(this, source, name, stored);
    return 1;
}

int CObsCore::SetTextUseFile(const wchar_t* name, int fromFile)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nFromFile = fromFile ? 1 : 0; });
}

int CObsCore::SetTextFilePath(const wchar_t* name, const wchar_t* path)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.file = path ? path : L""; });
}

int CObsCore::SetTextFont(const wchar_t* name, const wchar_t* face)
{
    if (!face || !*face) return -1;
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.face = face; });
}

int CObsCore::SetTextSize(const wchar_t* name, int size)
{
    if (size < 1) return -1;
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nFontSize = size; });
}

int CObsCore::SetTextColor(const wchar_t* name, uint32_t color)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.dwColor = color; });
}

int CObsCore::SetTextBackgroundColor(const wchar_t* name, uint32_t color)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.dwBackColor = color; });
}

int CObsCore::SetTextOutlineColor(const wchar_t* name, uint32_t color)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.dwOutlineColor = color; });
}

int CObsCore::SetTextOpacity(const wchar_t* name, int opacity)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nOpacity = std::clamp(opacity, 0, 100); });
}

int CObsCore::SetTextScrollSpeed(const wchar_t* name, int speed)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nScrollSpeed = std::clamp(speed, -100, 100); });
}

int CObsCore::SetTextBackgroundOpacity(const wchar_t* name, int opacity)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nBackOpacity = std::clamp(opacity, 0, 100); });
}

int CObsCore::SetTextOutlineSize(const wchar_t* name, int size)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.fOutlineSize = (float)std::clamp(size, 0, 50); });
}

int CObsCore::SetTextOutlineOpacity(const wchar_t* name, int opacity)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nOutlineOpacity = std::clamp(opacity, 0, 100); });
}

int CObsCore::SetTextExtentWidth(const wchar_t* name, int width)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nExtentWidth = std::max(width, 34); });
}

int CObsCore::SetTextExtentHeight(const wchar_t* name, int height)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nExtentHeight = std::max(height, 34); });
}

int CObsCore::SetTextBold(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bBold = on; });
}

int CObsCore::SetTextItalic(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bItalic = on; });
}

int CObsCore::SetTextUnderline(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bUnderline = on; });
}

int CObsCore::SetTextVertical(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bVertical = on; });
}

int CObsCore::SetTextPointFiltering(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bPointFilter = on; });
}

int CObsCore::SetTextWrap(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bWrap = on; });
}

int CObsCore::SetTextScrollMode(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bVAlignMode = on; });
}

int CObsCore::SetTextUseExtents(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bCustomExtent = on; });
}

int CObsCore::SetTextUseOutline(const wchar_t* name, bool on)
{
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.bOutline = on; });
}

int CObsCore::SetTextAlign(const wchar_t* name, int align)
{
    if (align < 0 || align > 2) return -1;
    return ChangeText(this, name, [&](stStoredTextInfo& t) { t.info.nAlign = align; });
}

int CObsCore::EnumFonts(wchar_t** faces, int* count)
{
    std::vector<std::wstring> installed = InstalledFontFaces();
    int total = (int)installed.size();
    if (!faces) {
        if (count) *count = total;
        return total;
    }
    int n = count ? std::clamp(*count, 0, total) : 0;
    for (int i = 0; i < n; ++i) ObsCopyText(faces[i], kObsTextChars, installed[(size_t)i].c_str());
    if (count) *count = n;
    return n;
}
