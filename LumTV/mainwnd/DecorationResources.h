// The pure parts of the main window's decoration resources: the picture lists of a
// folder, the pack description "animation.json" read into the engine's records,
// and the removal of the site's own sources from the engine's scenes at exit.
// The main window (LumTVWndDecorations.cpp) keeps the state and posts the notices.
#pragma once
#include "IObsCore.h"
#include "ObsRecords.h"

#include "JsonText.h"

#include <map>
#include <string>

// Pack id -> thumbnail file name ("<id>_<title>.png"), ascending id.
typedef std::map<int, std::wstring> PictureList;

// What a pack is, by how it was asked for; selects its folder, its map and its notices.
enum DecorationKind {
    DECORATION_KIND_BACKANIMATOR = 0,
    DECORATION_KIND_TEXTSCORE = 1,
    DECORATION_KIND_STANDBY = 2,
    DECORATION_KIND_ATMOSPHERE = 3,
    DECORATION_KIND_CAMEBORDER = 4,
};

// The argument of CLumTVWnd::DownloadDecoration.
struct stDecorationDownload {
    std::wstring strName;   // the pack key "<id>_<title>"
    std::string strUrl;
    int nKind = 0;          // DecorationKind
    std::wstring strCheckCode;   // the list's MD5 of the pack
};

// Messages to the windows that show the packs, found by their titles. A key in
// wParam is a new std::wstring that the receiver frees.
#define WM_RES_DOWNLOAD_PROGRESS (WM_USER + 271)     // shop: key, percent
#define WM_VOICE_LIST_CHANGED (WM_USER + 273)        // sound dialog
#define WM_ATMOSPHERE_READY (WM_USER + 274)          // sound dialog
#define WM_SHOP_PACK_READY (WM_USER + 275)           // shop: key, kind 0 or 1
#define WM_STANDBY_READY (WM_USER + 276)             // standby dialog
#define WM_SHOP_ATMOSPHERE_READY (WM_USER + 277)     // shop: key, kind 3
#define WM_SHOP_VOICE_DELETED (WM_USER + 278)        // shop: title of the sound effect
#define WM_SHOP_PACK_DELETED (WM_USER + 279)         // shop: key
#define WM_SHOP_ATMOSPHERE_DELETED (WM_USER + 280)   // shop: key
#define WM_SHOP_CAMEBORDER_READY (WM_USER + 281)     // shop: key, kind 4
#define WM_CAMEBORDER_READY (WM_USER + 282)          // camera dialog
#define WM_SHOP_CAMEBORDER_DELETED (WM_USER + 283)   // shop: key
#define WM_PACK_LIST_CHANGED (WM_USER + 284)         // banner and score-board dialogs

extern const wchar_t* const kShopTitle;        // "星澜商城"
extern const wchar_t* const kSoundTitle;       // "星澜音效"
extern const wchar_t* const kStandbyTitle;     // "星澜待机图片"
extern const wchar_t* const kCameraTitle;      // "星澜摄像头"
extern const wchar_t* const kBannerTitle;      // "星澜文字动画"
extern const wchar_t* const kScoreBoardTitle;  // "星澜文字比分"

// The ".png" files of the folder read in name order; the key is the leading number
// of the text before the first "_" (0 when there is none); a later name with the
// same key replaces the earlier one. Always true.
bool ScanPictureList(const std::wstring& folder, PictureList& list);

// Zero-fills the 512 characters and writes folder + name (UTF-8) into them, cut to fit.
void CopyResPath(wchar_t* destination, const std::string& name, const std::wstring& folder);

// A pack's descriptor (a JSON object of at most 64 KB) read whole; false when it is
// missing, larger, or no JSON object.
bool ReadPackDescriptor(const std::wstring& file, Json::Value& root);
// A file of a pack named by its descriptor: packFolder + name, when the name is a
// plain relative name that stays inside the pack folder and the whole fits the
// engine's 512 characters. An empty name stands for the pack folder itself.
bool PackFilePath(const std::wstring& packFolder, const std::string& name, std::wstring& path);

// Reads folder + "animation.json" into the records (folder ends with "/"). False,
// with both records unchanged, when it is missing or no JSON object, or when a
// picture path would leave the pack folder or not fit its 512 characters.
bool LoadAnimationJson(stTextInfo* text, stAnimInfo* anim, const std::wstring& folder);

// The percentage a download's progress stands for (0 while the total is unknown).
int DownloadPercent(double total, double received);

// Removes every source with a site tag (1 to 49) from the five default scenes,
// shown or not; other sources stay.
void RemoveSiteSources(IObsCore* engine);
