/*
 * Reads decoration packs from disk into the engine's records and clears the site's sources out of
 * its scenes. LoadAnimationJson takes the parsed descriptor from ReadPackDescriptor, finds its
 * optional blocks, passes each picture name through PackFilePath and commits to the caller's
 * records only when none was refused. The functions keep no state between calls.
 */
#include "DecorationResources.h"

#include "FileHelpers.h"
#include "JsonText.h"
#include "Log.h"
#include "SharedTables.h"
#include "TextHelpers.h"
#include "ZipExtract.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <vector>

const wchar_t* const kShopTitle = L"星澜商城";
const wchar_t* const kSoundTitle = L"星澜音效";
const wchar_t* const kStandbyTitle = L"星澜待机图片";
const wchar_t* const kCameraTitle = L"星澜摄像头";
const wchar_t* const kBannerTitle = L"星澜文字动画";
const wchar_t* const kScoreBoardTitle = L"星澜文字比分";

namespace {

const wchar_t* const kDefaultScenes[5] = {L"场景一", L"场景二", L"场景三", L"场景四", L"场景五"};

// The leading decimal number, an optional sign first; 0 when there is none.
int LeadingNumber(const std::wstring& text)
{
    size_t at = 0;
    bool negative = at < text.size() && text[at] == L'-';
    if (negative) ++at;
    long long value = 0;
    // The cap is applied at each digit, so a long run cannot overflow: "99999999999" gives
    // 2147483647, while "-12" gives -12.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - L'0'), INT32_MAX);
    return (int)(negative ? -value : value);
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void ReadInt(const Json::Value& object, const char* key, int& field)
{
    // A missing or non-integer value leaves the field as it was, so the record's earlier value
    // serves as the default.
    const Json::Value& value = object[key];
    if (value.isInt())
        field = value.asInt();
}

// "hasX" true with an object "x".
const Json::Value* Block(const Json::Value& parent, const char* flag, const char* key)
{
    // The result points into the parent, so the parsed root must outlive every block taken from
    // it.
    const Json::Value& has = parent[flag];
    const Json::Value& block = parent[key];
    return has.isBool() && has.asBool() && block.isObject() ? &block : nullptr;
}

// A picture path of the pack: the folder and the text, when the text stays inside
// the folder and the whole fits the engine's 512 characters with its terminator.
bool PicturePath(const Json::Value* block, const std::wstring& folder, std::wstring& path, bool& refused)
{
    if (!block || !(*block)["pngFilePath"].isString())
        return false;
    std::string name = (*block)["pngFilePath"].asString();
    if (!PackFilePath(folder, name, path)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"animation.json: picture path refused: %ls\n", Utf8ToWide(name).c_str());
        // The result stays true here, as it only tells that the block names a picture; the caller
        // has to test refused, which is never reset between blocks.
        refused = true;
    }
    return true;
}

}  // namespace

bool ScanPictureList(const std::wstring& folder, PictureList& list)
{
    std::list<std::wstring> found;
    FindFiles(found, folder, L"*.png", false);
    std::vector<std::wstring> names;
    for (const std::wstring& path : found)
        names.push_back(FileNameOf(path));
    // FindFiles' order is not relied on: sorting decides which duplicate wins, so of "7_a.png" and
    // "7_b.png" key 7 keeps "7_b.png". Entries already in the list stay unless a key is found
    // again.
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        list[LeadingNumber(name.substr(0, name.find(L'_')))] = name;
    return true;
}

void CopyResPath(wchar_t* destination, const std::string& name, const std::wstring& folder)
{
    if (destination)
        ObsCopyText(destination, kObsTextChars, (folder + Utf8ToWide(name)).c_str());
}

bool ReadPackDescriptor(const std::wstring& file, Json::Value& root)
{
    const std::streamsize kMaxDescriptorBytes = 64 * 1024;
    std::ifstream in(WideToUtf8(file), std::ios::binary);
    if (!in)
        return false;
    // One byte beyond the limit is asked for, so a file of exactly 65536 bytes passes and a larger
    // one shows itself by a count of 65537. A shorter file ends the read early, and gcount gives
    // its true size.
    std::string bytes(kMaxDescriptorBytes + 1, '\0');
    in.read(bytes.data(), kMaxDescriptorBytes + 1);
    if (in.gcount() > kMaxDescriptorBytes)
        return false;
    bytes.resize((size_t)in.gcount());
    return ParseJsonText(bytes, root) && root.isObject();
}

bool PackFilePath(const std::wstring& packFolder, const std::string& name, std::wstring& path)
{
    std::wstring joined = packFolder + Utf8ToWide(name);
    // The name is checked on its own and again as a joined path. The length test below uses >= to
    // leave room for the terminator, and path is untouched on refusal.
    bool inside = name.empty() || (CZipExtract::IsSafeEntryName(name) && IsPathInside(joined, packFolder));
    if (!inside || joined.size() >= (size_t)kObsTextChars)
        return false;
    path = joined;
    return true;
}

bool LoadAnimationJson(stTextInfo* text, stAnimInfo* anim, const std::wstring& folder)
{
    Json::Value root;
    if (!text || !anim || !ReadPackDescriptor(folder + L"animation.json", root))
        return false;

    // Everything is read into copies first, so a refused path changes nothing.
    stAnimInfo a = *anim;
    stTextInfo t = *text;
    ReadInt(root, "animationWidth", a.nWidth);
    ReadInt(root, "animationHeight", a.nHeight);
    const Json::Value* begin = Block(root, "hasBeginAnimation", "beginAnimation");
    const Json::Value* middle = Block(root, "hasMiddleAnimation", "middleAnimation");
    // Front and back live inside the middle block: with "hasMiddleAnimation" false both are null,
    // even if "frontAnimation" is present.
    const Json::Value* front = middle ? Block(*middle, "hasFrontAnimation", "frontAnimation") : nullptr;
    const Json::Value* back = middle ? Block(*middle, "hasBackAnimation", "backAnimation") : nullptr;
    const Json::Value* end = Block(root, "hasEndAnimation", "endAnimation");
    // The flags are overwritten on each load, so a block absent from this pack is switched off,
    // whereas its old duration stays in the record.
    a.bHasBegin = begin != nullptr;
    a.bHasMiddle = middle != nullptr;
    a.bHasFront = front != nullptr;
    a.bHasBack = back != nullptr;
    a.bHasEnd = end != nullptr;
    if (begin) ReadInt(*begin, "animationDuraion", a.nBeginDuration);
    if (middle) ReadInt(*middle, "animationDuraion", a.nMiddleDuration);
    if (front) ReadInt(*front, "frameDuration", a.nFrontFrameDuration);
    if (back) ReadInt(*back, "frameDuration", a.nBackFrameDuration);
    if (end) ReadInt(*end, "animationDuraion", a.nEndDuration);

    // Pairs each block that can name a picture with its target buffer. The middle block has no
    // entry, since its pictures come from front and back.
    struct stPicture {
        const Json::Value* block;
        wchar_t* buffer;
        std::wstring path;
        bool given = false;
    } pictures[] = {{begin, a.pBeginPictures, L"", false}, {front, a.pFrontPictures, L"", false},
                    {back, a.pBackPictures, L"", false}, {end, a.pEndPictures, L"", false}};
    bool refused = false;
    // The loop does not stop at the first refusal, so each bad path gets its own log line.
    for (stPicture& picture : pictures)
        picture.given = PicturePath(picture.block, folder, picture.path, refused);
    if (refused)
        return false;

    const Json::Value* textBlock = Block(root, "hasText", "text");
    std::string font;
    if (textBlock) {
        const Json::Value& block = *textBlock;
        font = JsonValueText(block["font"]);
        ReadInt(block, "fontSize", t.nFontSize);
        // The cast keeps the bit pattern, so -1 becomes 0xFFFFFFFF; a number too large for int
        // fails the test and leaves the colour unchanged.
        if (block["fontColor"].isInt()) t.dwColor = (uint32_t)block["fontColor"].asInt();
        ReadInt(block, "x", a.nTextX);
        ReadInt(block, "y", a.nTextY);
        ReadInt(block, "cx", t.nTextBoxWidth);
        ReadInt(block, "cy", t.nTextBoxHeight);
    }
    // No picture buffer is written before this point, which is what lets the refusal above return
    // with nothing changed. A block without a picture leaves its buffer alone.
    for (stPicture& picture : pictures)
        if (picture.given && picture.buffer)
            ObsCopyText(picture.buffer, kObsTextChars, picture.path.c_str());
    // With an empty folder the copy is the font text alone, so it is not treated as a file of the
    // pack.
    if (textBlock)
        CopyResPath(t.pFontFace, font, std::wstring());
    a.bLoaded = true;
    *anim = a;
    *text = t;
    return true;
}

int DownloadPercent(double total, double received)
{
    // The cast drops the fraction, so 199 of 200 gives 99, and 100 appears only when everything
    // has arrived.
    double fraction = total > 0 ? received / total : 0.0;
    return (int)(fraction * 100);
}

void RemoveSiteSources(IObsCore* engine)
{
    if (!engine)
        return;
    for (const wchar_t* scene : kDefaultScenes) {
        int count = engine->GetSceneSourceCount(scene);
        if (count <= 0)
            continue;
        // The engine writes the names into memory owned here: one zeroed row per source, with
        // names holding the row pointers. The rows must live until the removals below are done.
        std::vector<std::vector<wchar_t>> buffers(count, std::vector<wchar_t>(kObsTextChars, L'\0'));
        std::vector<wchar_t*> names(count);
        for (int i = 0; i < count; ++i)
            names[i] = buffers[i].data();
        // A plain bool array is needed for the call, which std::vector<bool> cannot supply; its
        // contents are not used, so hidden sources are removed too.
        std::unique_ptr<bool[]> shown(new bool[count]());
        // The count may differ from the first one, so it is clamped to the rows that exist before
        // it is used as an index limit.
        int filled = std::clamp(engine->EnumSceneSources(scene, names.data(), shown.get(), count), 0, count);
        // Removal works from the collected names, not from live positions, so removing one source
        // does not shift the next.
        for (int i = 0; i < filled; ++i)
            if (IsBasicSourceType(engine->GetSourceTag(names[i], scene)))
                engine->RemoveSource(names[i], scene);
    }
}
