// The mirror of the site's decoration lists, the one place of that rule. Each
// category has a folder holding, for every listed item, its thumbnail
// "<id>_<title>.png" and, where the category has packs, "<id>_<title>.zip" and the
// folder "<id>_<title>/" it is unpacked into. Thumbnails of items the site no
// longer lists are deleted (and their packs, where asked).
//
// Direct form (the splash): packs are downloaded and unpacked at once.
// Recording form (dialogs): packs are only noted in a map with a needs-download flag;
// the main window queues the downloads.
//
// Ids and titles from the list become file names only when they make a safe name;
// other items are skipped and logged. Folders end with "/".
#pragma once
#include "SharedTables.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum DecorationCategory {
    DECORATION_LOGO = 1, DECORATION_TEXTBACK = 2, DECORATION_ANIMATOR = 3, DECORATION_STATION = 4,
    DECORATION_SOUND = 5, DECORATION_BACKANIMATOR = 6, DECORATION_TEXTSCORE = 7, DECORATION_STANDBY = 8,
    DECORATION_ATMOSPHERE = 9, DECORATION_CAMEBORDER = 10,
};

// One listed item; every value read as text, empty when missing.
struct stDecorationItem {
    std::string strId, strTitle;
    std::string strThumb, strThumbCode;   // thumbnail path on the web host, its MD5
    std::string strImgZip, strCheckCode;  // pack path on the web host, its MD5
    std::string strAudio, strAudioCode;   // the sound list's file and its MD5
};

// The reply of "/app/Decoration/list/id/" + category.
struct DecorationList {
    int nStatus = 0;
    std::vector<stDecorationItem> vecItems;
};

// Base name -> pack address and needs-download flag, in key order.
typedef std::map<std::wstring, stResourceItem> DecorationMap;

std::wstring GetDecorationDownloadFolder();                      // data folder + "/TALVERN/download/"
std::wstring GetDecorationFolder(DecorationCategory category);
std::string GetDecorationListUrl(DecorationCategory category);
// False unless the text is a list object with "status" 200 and an array "data"."list".
bool ParseDecorationList(const std::string& text, DecorationList& list);
bool FetchDecorationList(const std::string& url, DecorationList& list, const std::atomic<bool>* abort = nullptr);
// "<id>_<title>", or empty when that is no safe pack name.
std::wstring GetDecorationBaseName(const stDecorationItem& item);
// A pack's name is a safe file name that is also an ini section name (the atmosphere
// keeps its place under it), so it holds no "]", which would end the section.
bool IsSafePackName(const std::wstring& name);

// Direct form: the six lists of the splash, one list, one pack. Once *abort is set
// (the splash is going away, or its time is up) transfers end and what is left
// waits for the next start; nothing is cleaned up half-way.
bool DownloadDecorationLists(const std::atomic<bool>* abort = nullptr);
bool DownloadDecorationList(const std::string& url, const std::wstring& folder, bool downloadPacks,
                            bool removeUnlistedPacks, const std::atomic<bool>* abort = nullptr);
bool DownloadDecorationPack(const std::wstring& basePath, const std::wstring& checkCode, const std::string& url,
                            bool downloadWhenMissing, const std::atomic<bool>* abort = nullptr);
void RemoveFolder(const std::wstring& folder);

// Recording form. LoadDecorationMap fetches a category once per run (again when
// forced) into the emptied map; RecordPackList notes packs without touching
// thumbnails or deleting anything, unpacking current packs whose folder is missing.
bool DownloadDecorationList(const std::string& url, const std::wstring& folder, DecorationMap& map,
                            bool removeUnlistedPacks);
// The recording form item by item, for a worker: each listed pack whose thumbnail
// came is handed to the sink at once (on the caller's thread).
typedef std::function<void(const std::wstring& key, const stResourceItem& item)> DecorationSink;
bool DownloadDecorationList(const std::string& url, const std::wstring& folder, const DecorationSink& sink,
                            bool removeUnlistedPacks, const std::atomic<bool>* abort);
bool LoadDecorationMap(DecorationCategory category, DecorationMap& map, bool force);
bool RecordPackList(const std::string& url, const std::wstring& folder, DecorationMap& map,
                    bool extractMissingFolders);
// The sound list: an item is current when folder + its title + ".wav" has the listed
// digest. Like RecordPackList, once per run and nothing fetched or deleted.
bool RecordVoiceList(const std::string& url, const std::wstring& folder, DecorationMap& map);

// The logo pack "KavroPlusLogo.zip" of the download folder, unpacked into "logo/";
// fetched only when its digest differs from packMd5. True when a pack was unpacked.
extern const wchar_t* const LogoPackMd5;
bool DownloadLogoPack(const std::wstring& packMd5, const std::atomic<bool>* abort = nullptr);
