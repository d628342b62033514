// Plain text (kind 6): libobs' FreeType text source. The whole text record is kept
// with the source; what FreeType draws is derived from it: text or file, face,
// size, bold and italic, colour with the text opacity, outline, wrap within the
// custom width, scrolling (a scroll filter) and point filtering (the scene item's
// scale filter). Background, underline, vertical text, alignment and the outline's
// colour and size are kept and read back but not drawn by FreeType.
#include "ObsCore.h"
#include "SourceKinds.h"
#include "TextRecord.h"
#include <algorithm>

namespace {

const bool g_registered = RegisterSourceKind({OBS_KIND_TEXT, "text_ft2_source", L"文字"});

const char kScrollFilter[] = "kavro_scroll";
const int kScrollPixelsPerStep = 5;   // scroll speed 1 = 5 pixels a second

stStoredTextInfo StoredText(obs_source_t* source)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    stStoredTextInfo text = LoadTextInfo(values);
    return text;
}

OBSDataAutoRelease FreeTypeSettings(const stStoredTextInfo& text)
{
    const stTextInfo& info = text.info;
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataAutoRelease font = obs_data_create();
    obs_data_set_string(font, "face", DrawableFace(text.face).c_str());
    obs_data_set_string(font, "style", info.bBold && info.bItalic ? "Bold Italic"
                                       : info.bBold              ? "Bold"
                                       : info.bItalic            ? "Italic"
                                                                 : "Regular");
    obs_data_set_int(font, "size", std::clamp(info.nFontSize, 1, 1000));
    obs_data_set_int(font, "flags", (info.bBold ? OBS_FONT_BOLD : 0) | (info.bItalic ? OBS_FONT_ITALIC : 0) |
                                        (info.bUnderline ? OBS_FONT_UNDERLINE : 0));
    obs_data_set_obj(settings, "font", font);

    bool custom = info.bCustomExtent && info.nExtentWidth > 0;
    int wrapWidth = custom && info.bWrap ? std::max(info.nExtentWidth, 34) : 0;
    obs_data_set_string(settings, "text", ToUtf8(TextFittingTexture(text, wrapWidth).c_str()).c_str());
    obs_data_set_bool(settings, "from_file", info.nFromFile != 0);
    obs_data_set_string(settings, "text_file", ToUtf8(text.file.c_str()).c_str());
    uint32_t alpha = (uint32_t)(std::clamp(info.nOpacity, 0, 100) * 255 / 100) << 24;
    uint32_t color = ArgbToObs((info.dwColor & 0x00FFFFFFu) | alpha);
    obs_data_set_int(settings, "color1", color);
    obs_data_set_int(settings, "color2", color);
    obs_data_set_bool(settings, "outline", info.bOutline);
    obs_data_set_bool(settings, "drop_shadow", false);
    obs_data_set_bool(settings, "antialiasing", true);
    obs_data_set_int(settings, "custom_width", custom ? std::max(info.nExtentWidth, 34) : 0);
    obs_data_set_bool(settings, "word_wrap", custom && info.bWrap);
    return settings;
}

} // namespace

// Stores the record with the source and makes libobs draw it.
static void ApplyText(CObsCore* core, obs_source_t* source, const wchar_t* name, const stStoredTextInfo& text)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    SaveTextInfo(values, text);

    OBSDataAutoRelease settings = FreeTypeSettings(text);
    obs_source_update(source, settings);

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
    ApplyText(core, source, name, text);
    return 1;
}

const wchar_t* CObsCore::AddTextSource(const stTextInfo* info, const wchar_t* scene, int tag)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !info) return ReturnName(L"");
    stStoredTextInfo text = CopyTextInfo(*info);
    OBSDataAutoRelease settings = FreeTypeSettings(text);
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
