#include "TextRecord.h"
#include "SourceKinds.h"
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <set>

namespace {

const char kStandInFace[] = "Noto Sans CJK SC";

std::wstring Str(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

void PutString(obs_data_t* data, const char* key, const std::wstring& value)
{
    obs_data_set_string(data, key, ToUtf8(value.c_str()).c_str());
}

std::wstring GetString(obs_data_t* data, const char* key)
{
    return FromUtf8(obs_data_get_string(data, key));
}

// Integer fields: the record's member and its key.
struct stIntField { const char* key; int stTextInfo::*member; };
const stIntField kIntFields[] = {
    {"size", &stTextInfo::nFontSize}, {"engine1", &stTextInfo::nEngineValue},
    {"scroll", &stTextInfo::nScrollSpeed}, {"from_file", &stTextInfo::nFromFile},
    {"opacity", &stTextInfo::nOpacity}, {"back_opacity", &stTextInfo::nBackOpacity},
    {"outline_opacity", &stTextInfo::nOutlineOpacity}, {"extent_w", &stTextInfo::nExtentWidth},
    {"extent_h", &stTextInfo::nExtentHeight}, {"align", &stTextInfo::nAlign},
    {"box_w", &stTextInfo::nTextBoxWidth}, {"box_h", &stTextInfo::nTextBoxHeight},
    {"picture_index", &stTextInfo::nPictureIndex},
};
struct stColorField { const char* key; uint32_t stTextInfo::*member; };
const stColorField kColorFields[] = {
    {"color", &stTextInfo::dwColor}, {"back_color", &stTextInfo::dwBackColor},
    {"outline_color", &stTextInfo::dwOutlineColor},
};
struct stBoolField { const char* key; bool stTextInfo::*member; };
const stBoolField kBoolFields[] = {
    {"bold", &stTextInfo::bBold}, {"italic", &stTextInfo::bItalic}, {"underline", &stTextInfo::bUnderline},
    {"vertical", &stTextInfo::bVertical}, {"outline", &stTextInfo::bOutline},
    {"custom_extent", &stTextInfo::bCustomExtent}, {"wrap", &stTextInfo::bWrap},
    {"valign", &stTextInfo::bVAlignMode}, {"point_filter", &stTextInfo::bPointFilter},
    {"marquee", &stTextInfo::bMarqueeFlag},
};

} // namespace

std::wstring WithinTextLimit(const std::wstring& text)
{
    return text.size() < (size_t)kObsTextChars ? text : text.substr(0, kObsTextChars - 1);
}

void KeepDrawable(stStoredTextInfo& text)
{
    stTextInfo& info = text.info;
    info.nFontSize = std::clamp(info.nFontSize, 1, 1000);
    info.nOpacity = std::clamp(info.nOpacity, 0, 100);
    info.nBackOpacity = std::clamp(info.nBackOpacity, 0, 100);
    info.nOutlineOpacity = std::clamp(info.nOutlineOpacity, 0, 100);
    info.fOutlineSize = std::clamp(info.fOutlineSize, 0.0f, 50.0f);
    info.nScrollSpeed = std::clamp(info.nScrollSpeed, -100, 100);
    info.nExtentWidth = std::min(info.nExtentWidth, kMaxTextTextureSide);
    info.nExtentHeight = std::min(info.nExtentHeight, kMaxTextTextureSide);
    if (info.nAlign < 0 || info.nAlign > 2) info.nAlign = 0;
    if (info.nPictureIndex < 0) info.nPictureIndex = -1;
}

QFont RecordFont(const stStoredTextInfo& text)
{
    QFont font(QString::fromStdString(DrawableFace(text.face)));
    font.setPixelSize(std::clamp(text.info.nFontSize, 1, 1000));
    font.setBold(text.info.bBold);
    font.setItalic(text.info.bItalic);
    return font;
}

stStoredTextInfo CopyTextInfo(const stTextInfo& info)
{
    stStoredTextInfo stored;
    stored.info = info;
    stored.text = WithinTextLimit(Str(info.pText));
    stored.face = Str(info.pFontFace);
    stored.file = Str(info.pFilePath);
    stored.head = Str(info.pHeadPicture);
    stored.body = Str(info.pBodyPicture);
    stored.rear = Str(info.pRearPicture);
    stored.info.pText = stored.info.pFontFace = stored.info.pFilePath = nullptr;
    stored.info.pHeadPicture = stored.info.pBodyPicture = stored.info.pRearPicture = nullptr;
    return stored;
}

void SaveTextInfo(obs_data_t* data, const stStoredTextInfo& text)
{
    OBSDataAutoRelease record = obs_data_create();
    for (const stIntField& f : kIntFields) obs_data_set_int(record, f.key, text.info.*f.member);
    for (const stColorField& f : kColorFields) obs_data_set_int(record, f.key, text.info.*f.member);
    for (const stBoolField& f : kBoolFields) obs_data_set_bool(record, f.key, text.info.*f.member);
    obs_data_set_double(record, "outline_size", text.info.fOutlineSize);
    PutString(record, "text", text.text);
    PutString(record, "face", text.face);
    PutString(record, "file", text.file);
    PutString(record, "head", text.head);
    PutString(record, "body", text.body);
    PutString(record, "rear", text.rear);
    obs_data_set_obj(data, "text_info", record);
}

stStoredTextInfo LoadTextInfo(obs_data_t* data)
{
    stStoredTextInfo text;
    OBSDataAutoRelease record = obs_data_get_obj(data, "text_info");
    if (!record) return text;
    for (const stIntField& f : kIntFields)
        if (obs_data_has_user_value(record, f.key)) text.info.*f.member = (int)obs_data_get_int(record, f.key);
    for (const stColorField& f : kColorFields)
        if (obs_data_has_user_value(record, f.key)) text.info.*f.member = (uint32_t)obs_data_get_int(record, f.key);
    for (const stBoolField& f : kBoolFields) text.info.*f.member = obs_data_get_bool(record, f.key);
    text.info.fOutlineSize = (float)obs_data_get_double(record, "outline_size");
    text.text = WithinTextLimit(GetString(record, "text"));
    text.face = GetString(record, "face");
    text.file = GetString(record, "file");
    text.head = GetString(record, "head");
    text.body = GetString(record, "body");
    text.rear = GetString(record, "rear");
    return text;
}

void FillTextInfo(const stStoredTextInfo& text, stTextInfo* out)
{
    stTextInfo keep = *out;
    *out = text.info;
    out->pText = keep.pText;
    out->pFontFace = keep.pFontFace;
    out->pFilePath = keep.pFilePath;
    out->pHeadPicture = keep.pHeadPicture;
    out->pBodyPicture = keep.pBodyPicture;
    out->pRearPicture = keep.pRearPicture;
    ObsCopyText(out->pText, kObsTextChars, text.text.c_str());
    ObsCopyText(out->pFontFace, kObsTextChars, text.face.c_str());
    ObsCopyText(out->pFilePath, kObsTextChars, text.file.c_str());
    ObsCopyText(out->pHeadPicture, kObsTextChars, text.head.c_str());
    ObsCopyText(out->pBodyPicture, kObsTextChars, text.body.c_str());
    ObsCopyText(out->pRearPicture, kObsTextChars, text.rear.c_str());
}

std::vector<std::wstring> InstalledFontFaces()
{
    std::set<std::wstring> faces;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            faces.insert(FromUtf8((const char*)family));
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return std::vector<std::wstring>(faces.begin(), faces.end());
}

std::string DrawableFace(const std::wstring& face)
{
    static std::mutex lock;
    static std::map<std::wstring, std::string> known;
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(face);
    if (it != known.end()) return it->second;
    std::string utf8 = ToUtf8(face.c_str());
    bool installed = false;
    if (!face.empty()) {
        std::vector<std::wstring> faces = InstalledFontFaces();
        installed = std::find(faces.begin(), faces.end(), face) != faces.end();
    }
    std::string drawable = installed ? utf8 : std::string(kStandInFace);
    known[face] = drawable;
    return drawable;
}
