/*
 * Keeps local folders in step with the item lists the site publishes, using MD5 digests to decide
 * what has to be fetched. The direct and the recording downloads both run through MirrorList,
 * which fetches and parses a list, refreshes thumbnails, deals with each pack and finally deletes
 * what is no longer listed; a sink, when given, receives the packs instead of having them
 * downloaded. RecordPackList and RecordVoiceList take a shorter path that only compares local
 * files with the list and fills a map. The order in MirrorList matters, since the cleanup may run
 * only after a complete, valid list has been walked.
 */
#include "DecorationList.h"

#include "ByteBuffer.h"
#include "FileHelpers.h"
#include "JsonText.h"
#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "UpdateRequest.h"
#include "ZipExtract.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

const wchar_t* const LogoPackMd5 = L"89d1483a18743a5c8134cc744b7a44e7";

namespace {

const char* const kListPath = "/app/Decoration/list/id/";
const char* const kLogoPackPath = "/download/KavroPlusLogo.zip";

struct stCategoryFolder {
    DecorationCategory category;
    const wchar_t* folder;   // under the download folder
};

// Maps a category to its folder. A category without an entry here makes GetDecorationFolder return
// an empty string, so a new enum value needs a row as well.
const stCategoryFolder kFolders[] = {
    {DECORATION_LOGO, L"pictures/logo/"},
    {DECORATION_TEXTBACK, L"pictures/textback/"},
    {DECORATION_ANIMATOR, L"pictures/animator/"},
    {DECORATION_STATION, L"pictures/station/"},
    {DECORATION_SOUND, L"sound/voice/"},
    {DECORATION_BACKANIMATOR, L"pictures/backanimator/"},
    {DECORATION_TEXTSCORE, L"pictures/textscore/"},
    {DECORATION_STANDBY, L"pictures/standby/"},
    {DECORATION_ATMOSPHERE, L"sound/atmosphere/"},
    {DECORATION_CAMEBORDER, L"pictures/cameborder/"},
};

// The lists of the splash, in order, with their two flags.
struct stSplashList {
    DecorationCategory category;
    // When false, the splash fetches only the thumbnails of this list and leaves its packs alone.
    bool bDownloadPacks;
    // When true, the zip and the unpacked folder go together with the thumbnail of an item that is
    // no longer listed.
    bool bRemoveUnlistedPacks;
};

// The flags are independent: the back animator and text score lists download no pack here, yet
// still drop packs whose item has left the list. The logo list touches thumbnails only.
const stSplashList kSplashLists[] = {
    {DECORATION_LOGO, false, false},
    {DECORATION_TEXTBACK, true, true},
    {DECORATION_ANIMATOR, true, true},
    {DECORATION_STATION, true, true},
    {DECORATION_BACKANIMATOR, false, true},
    {DECORATION_TEXTSCORE, false, true},
};

// File names are appended to the folder without a separator, so callers may pass "a/b" or "a/b/"
// and both end up as "a/b/".
std::wstring WithSlash(std::wstring folder)
{
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    return folder;
}

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SaveBuffer(const std::wstring& path, const CByteBuffer& buffer)
{
    bool ok = WriteFileAtomic(path, buffer.GetData(), (size_t)buffer.GetSize());
    if (!ok)
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"DecorationList: cannot write %ls\n", path.c_str());
    return ok;
}

// The thumbnail is fetched when it is missing or its digest differs; false when that
// request failed.
bool UpdateThumbnail(const std::wstring& folder, const std::wstring& base, const stDecorationItem& item,
                     const std::atomic<bool>* abort)
{
    std::wstring path = folder + base + L".png";
    // An item listed without a digest never counts as current, so its thumbnail is requested on
    // every run. Without the second test, an empty digest from an unreadable file would equal the
    // empty listed one and the picture would never be fetched.
    if (FileMd5Hex(path) == Utf8ToWide(item.strThumbCode) && !item.strThumbCode.empty())
        return true;
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeSiteUrl(item.strThumb), "", &reply, false, abort))
        return false;
    // The result tells whether the request worked, not whether the file was written: a failed
    // write is logged by SaveBuffer and the item's pack is still dealt with.
    SaveBuffer(path, reply);
    return true;
}

// The thumbnails of the folder, files only.
std::vector<std::wstring> ListThumbnails(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*.png").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || find == nullptr)
        return names;
    // All names are collected before the caller deletes anything, so the folder does not change
    // while it is being enumerated.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Works from the thumbnails present on disk: a pack is found only through its picture. With packs
// included, an unlisted "12_Snow.png" takes "12_Snow.zip" and the folder "12_Snow/" with it.
void RemoveUnlisted(const std::wstring& folder, const std::set<std::wstring>& listed, bool removePacks)
{
    for (const std::wstring& name : ListThumbnails(folder)) {
        if (listed.count(name))
            continue;
        DeleteFileW((folder + name).c_str());
        if (!removePacks)
            continue;
        // A file named ".png" would name the category folder itself: only a safe
        // stem names a pack of its own.
        std::wstring stem = name.substr(0, name.find(L".png"));
        if (!IsSafeName(stem))
            continue;
        DeleteFileW((folder + stem + L".zip").c_str());
        RemoveFolder(folder + stem + L"/");
    }
}

// A zip that is missing counts as needing a download even if the listed digest is empty. The
// comparison is exact, letter case included.
bool NeedsDownload(const std::wstring& zipPath, const std::string& checkCode)
{
    std::wstring digest = FileMd5Hex(zipPath);
    return digest.empty() || digest != Utf8ToWide(checkCode);
}

// Both forms: the list, the thumbnails, then per item the pack step of the form;
// a null sink is the direct form.
bool MirrorList(const std::string& url, const std::wstring& folderIn, bool downloadPacks, const DecorationSink* sink,
                bool removeUnlistedPacks, const std::atomic<bool>* abort)
{
    std::wstring folder = WithSlash(folderIn);
    // This call makes a single level, so the parent folder must exist already;
    // DownloadDecorationLists and LoadDecorationMap see to that before they get here.
    if (!IsFolder(folder))
        CreateDirectoryW(folder.c_str(), nullptr);
    DecorationList list;
    // Leaving before the cleanup matters: a failed request or malformed reply must not look like a
    // list without items, which would delete every thumbnail.
    if (!FetchDecorationList(url, list, abort))
        return false;
    std::set<std::wstring> listed;
    for (const stDecorationItem& item : list.vecItems) {
        if (abort && abort->load())
            return false;   // the rest waits for the next start; nothing is cleaned up half-way
        std::wstring base = GetDecorationBaseName(item);
        if (base.empty())
            continue;
        // Noted before the thumbnail request, so that an item whose request fails still counts as
        // listed and keeps the files it already has.
        listed.insert(base + L".png");
        if (!UpdateThumbnail(folder, base, item, abort))
            continue;   // the pack waits for a run in which the thumbnail came
        // The sink gets the pack's address, whether the local zip differs from the listed one, and
        // the expected digest. With neither a sink nor downloadPacks, the item ends with its
        // thumbnail.
        if (sink) {
            (*sink)(base, {MakeSiteUrl(item.strImgZip), NeedsDownload(folder + base + L".zip", item.strCheckCode),
                           Utf8ToWide(item.strCheckCode)});
        } else if (downloadPacks) {
            // The result is ignored, so one pack that fails does not stop the items after it.
            DownloadDecorationPack(folder + base, Utf8ToWide(item.strCheckCode), MakeSiteUrl(item.strImgZip), true,
                                   abort);
        }
    }
    // Reached only when the loop has gone through the whole list. A valid list with zero items
    // gets here too and clears all thumbnail files in the folder.
    RemoveUnlisted(folder, listed, removeUnlistedPacks);
    return true;
}

ZipResult Unpack(const void* data, size_t size, const std::wstring& folder, const std::wstring& checkCode)
{
    stZipOptions options;
    // The digest is handed to the extractor, which makes the comparison part of unpacking; callers
    // need no check of their own before this call.
    options.strExpectedMd5 = checkCode;
    return CZipExtract::ExtractBuffer(data, size, folder, options);
}

ZipResult UnpackFile(const std::wstring& zipPath, const std::wstring& folder, const std::wstring& checkCode)
{
    stZipOptions options;
    options.strExpectedMd5 = checkCode;
    return CZipExtract::ExtractFile(zipPath, folder, options);
}

}  // namespace

std::wstring GetDecorationDownloadFolder()
{
    return GetDataFolder() + L"/download/";
}

std::wstring GetDecorationFolder(DecorationCategory category)
{
    for (const stCategoryFolder& entry : kFolders)
        if (entry.category == category)
            return GetDecorationDownloadFolder() + entry.folder;
    return std::wstring();
}

// The category's enum value is the last part of the address: DECORATION_TEXTBACK gives
// "/app/Decoration/list/id/2" on the site's host.
std::string GetDecorationListUrl(DecorationCategory category)
{
    return MakeSiteUrl(kListPath) + std::to_string((int)category);
}

bool ParseDecorationList(const std::string& text, DecorationList& list)
{
    // Emptied first, so a failed parse never leaves items of an earlier reply behind; nStatus,
    // once read, stays available to the caller.
    list = DecorationList();
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject())
        return false;
    const Json::Value& status = root["status"];
    // Only a JSON integer is accepted. A status sent as the text "200" becomes 0 and the reply is
    // refused.
    list.nStatus = status.isInt() ? status.asInt() : 0;
    const Json::Value& data = root["data"];
    if (list.nStatus != 200 || !data.isObject())
        return false;
    // A "list" that is no array is a reply out of shape: like a missing one, it
    // changes nothing rather than emptying the folder.
    const Json::Value& items = data["list"];
    if (!items.isArray())
        return false;
    for (const Json::Value& value : items) {
        // One malformed entry costs only itself; the rest of the list is still used.
        if (!value.isObject())
            continue;
        stDecorationItem item;
        item.strId = JsonValueText(value["id"]);
        item.strTitle = JsonValueText(value["title"]);
        item.strThumb = JsonValueText(value["thumb"]);
        item.strThumbCode = JsonValueText(value["thumb_code"]);
        item.strImgZip = JsonValueText(value["img_zip"]);
        item.strCheckCode = JsonValueText(value["check_code"]);
        item.strAudio = JsonValueText(value["audio"]);
        item.strAudioCode = JsonValueText(value["audio_code"]);
        list.vecItems.push_back(item);
    }
    return true;
}

bool FetchDecorationList(const std::string& url, DecorationList& list, const std::atomic<bool>* abort)
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(url, "", &reply, false, abort))
        return false;
    // A std::string must not be built from a null pointer, so a reply without data becomes an
    // empty text, which then fails to parse and is logged as a missing list.
    if (ParseDecorationList(std::string(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize()), list))
        return true;
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"DecorationList: no list in the reply of %ls\n", Utf8ToWide(url).c_str());
    return false;
}

std::wstring GetDecorationBaseName(const stDecorationItem& item)
{
    std::wstring base = Utf8ToWide(item.strId) + L"_" + Utf8ToWide(item.strTitle);
    if (IsSafePackName(base))
        return base;
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"DecorationList: item skipped, unsafe name \"%ls\"\n", base.c_str());
    return std::wstring();
}

bool IsSafePackName(const std::wstring& name)
{
    return IsSafeName(name) && name.find(L']') == std::wstring::npos;
}

bool DownloadDecorationLists(const std::atomic<bool>* abort)
{
    // The folders are made from the outermost inwards because each call creates one level. The
    // category folders below them are left to MirrorList.
    std::wstring talvern = GetDataFolder() + L"/";
    std::wstring pictures = GetDecorationDownloadFolder() + L"pictures/";
    for (const std::wstring& folder : {talvern, GetDecorationDownloadFolder(), pictures})
        if (!IsFolder(folder))
            CreateDirectoryW(folder.c_str(), nullptr);
    for (const stSplashList& entry : kSplashLists) {
        if (abort && abort->load())
            break;
        // A list that fails is passed over and the next one is still tried. The function returns
        // true in any case, also after an abort, so its result does not show that the mirror is
        // complete.
        DownloadDecorationList(GetDecorationListUrl(entry.category), GetDecorationFolder(entry.category),
                               entry.bDownloadPacks, entry.bRemoveUnlistedPacks, abort);
    }
    return true;
}

bool DownloadDecorationList(const std::string& url, const std::wstring& folder, bool downloadPacks,
                            bool removeUnlistedPacks, const std::atomic<bool>* abort)
{
    return MirrorList(url, folder, downloadPacks, nullptr, removeUnlistedPacks, abort);
}

bool DownloadDecorationList(const std::string& url, const std::wstring& folder, DecorationMap& map,
                            bool removeUnlistedPacks)
{
    // Entries are added to the map or replace those with the same key; the map is not emptied
    // here, which LoadDecorationMap does itself beforehand.
    DecorationSink into = [&map](const std::wstring& key, const stResourceItem& item) { map[key] = item; };
    return MirrorList(url, folder, false, &into, removeUnlistedPacks, nullptr);
}

bool DownloadDecorationList(const std::string& url, const std::wstring& folder, const DecorationSink& sink,
                            bool removeUnlistedPacks, const std::atomic<bool>* abort)
{
    return MirrorList(url, folder, false, &sink, removeUnlistedPacks, abort);
}

// An up-to-date pack is unpacked again at every run, so a changed or damaged folder
// is restored. A downloaded pack is stored even when it is not the listed one (the
// next run then fetches it again), but it is unpacked only when its digest matches.
bool DownloadDecorationPack(const std::wstring& basePath, const std::wstring& checkCode, const std::string& url,
                            bool downloadWhenMissing, const std::atomic<bool>* abort)
{
    std::wstring zipPath = basePath + L".zip";
    std::wstring folder = basePath + L"/";
    std::wstring digest = FileMd5Hex(zipPath);
    // The only way to a false result: no readable zip is present and the caller did not want one
    // fetched. An outdated zip is replaced whatever this flag says.
    if (!downloadWhenMissing && digest.empty())
        return false;
    if (!digest.empty() && digest == checkCode) {
        UnpackFile(zipPath, folder, checkCode);
        return true;
    }
    CByteBuffer reply;
    // A failed request also returns true and leaves the old zip and folder as they were.
    if (GetUpdateInfo(url, "", &reply, abort) != UPDATE_REQUEST_OK)
        return true;
    SaveBuffer(zipPath, reply);
    // Unpacks from memory rather than from the saved file, so a failed write does not keep the
    // pack from being used in this run.
    Unpack(reply.GetData(), (size_t)reply.GetSize(), folder, checkCode);
    return true;
}

void RemoveFolder(const std::wstring& folder)
{
    DeleteFolderTree(folder);
}

bool LoadDecorationMap(DecorationCategory category, DecorationMap& map, bool force)
{
    // False here means that the map is already filled, not that something failed. Because a failed
    // fetch leaves the map empty, the next call tries again; a forced reload that fails loses the
    // earlier entries.
    if (!force && !map.empty())
        return false;
    map.clear();
    std::wstring folder = GetDecorationFolder(category);
    CreateDirectoryChain(folder);
    return DownloadDecorationList(GetDecorationListUrl(category), folder, map, true);
}

bool RecordPackList(const std::string& url, const std::wstring& folderIn, DecorationMap& map,
                    bool extractMissingFolders)
{
    if (!map.empty())
        return false;
    DecorationList list;
    if (!FetchDecorationList(url, list))
        return false;
    std::wstring folder = WithSlash(folderIn);
    for (const stDecorationItem& item : list.vecItems) {
        std::wstring key = GetDecorationBaseName(item);
        if (key.empty())
            continue;
        std::wstring packFolder = folder + key;
        bool need = NeedsDownload(packFolder + L".zip", item.strCheckCode);
        // Only a zip that matches the list is unpacked here, and only if its folder is gone. If
        // "7_Rain.zip" is current but "7_Rain/" was deleted, the folder is rebuilt from disk
        // without a download.
        if (!need && extractMissingFolders && !IsFolder(packFolder))
            UnpackFile(packFolder + L".zip", packFolder + L"/", Utf8ToWide(item.strCheckCode));
        map[key] = {MakeSiteUrl(item.strImgZip), need, Utf8ToWide(item.strCheckCode)};
    }
    return true;
}

bool RecordVoiceList(const std::string& url, const std::wstring& folderIn, DecorationMap& map)
{
    if (!map.empty())
        return false;
    DecorationList list;
    if (!FetchDecorationList(url, list))
        return false;
    std::wstring folder = WithSlash(folderIn);
    for (const stDecorationItem& item : list.vecItems) {
        std::wstring key = GetDecorationBaseName(item);
        std::wstring title = Utf8ToWide(item.strTitle);
        // The shop stores a sound under its title alone: only a safe title names a file.
        if (key.empty() || !IsSafeName(title))
            continue;
        // Key and file name differ: id 5 with the title "Bell" is recorded as "5_Bell" but looked
        // up as "Bell.wav", so items sharing a title also share one file.
        std::wstring digest = FileMd5Hex(folder + title + L".wav");
        map[key] = {MakeSiteUrl(item.strAudio), digest.empty() || digest != Utf8ToWide(item.strAudioCode),
                    Utf8ToWide(item.strAudioCode)};
    }
    return true;
}

bool DownloadLogoPack(const std::wstring& packMd5, const std::atomic<bool>* abort)
{
    std::wstring download = GetDecorationDownloadFolder();
    if (!IsFolder(download))
        CreateDirectoryChain(download);
    std::wstring packFile = download + L"KavroPlusLogo.zip";
    std::wstring folder = download + L"logo/";
    std::wstring digest = FileMd5Hex(packFile);
    // Comparing the lengths first keeps the index within packMd5 and rules out a missing file,
    // whose digest is empty. Letter case is ignored here, unlike in the other digest checks.
    bool same = digest.size() == packMd5.size();
    for (size_t i = 0; same && i < digest.size(); ++i)
        same = towlower(digest[i]) == towlower(packMd5[i]);
    // A matching pack is unpacked again instead of being taken as done, which restores a damaged
    // "logo/" folder.
    if (same)
        return CZipExtract::Succeeded(UnpackFile(packFile, folder, packMd5));
    CByteBuffer reply;
    if (GetUpdateInfo(MakeSiteUrl(kLogoPackPath), "", &reply, abort) != UPDATE_REQUEST_OK)
        return false;
    SaveBuffer(packFile, reply);
    // Success depends on the unpacking alone, so a pack that could not be saved still counts, and
    // a reply with another digest than packMd5 does not.
    return CZipExtract::Succeeded(Unpack(reply.GetData(), (size_t)reply.GetSize(), folder, packMd5));
}
