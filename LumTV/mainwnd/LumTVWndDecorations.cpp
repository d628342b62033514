// CLumTVWnd: the decoration resources of the main window. The folders and lists of
// what is on disk, the queued pack downloads and the notices to the windows that
// show the packs, deletion, pack descriptions, and the removal of the site's own
// sources at exit.
#include "LumTVWnd.h"

#include "DownloadZipThread.h"
#include "FileHelpers.h"
#include "Log.h"
#include "MainWndMessages.h"
#include "PostedPayload.h"
#include "win32/FileSys.h"
#include "win32/Window.h"

#include <functional>

#define DECOLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

DecorationCategory CategoryOfKind(int kind)
{
    switch (kind) {
    case DECORATION_KIND_BACKANIMATOR: return DECORATION_BACKANIMATOR;
    case DECORATION_KIND_TEXTSCORE: return DECORATION_TEXTSCORE;
    case DECORATION_KIND_STANDBY: return DECORATION_STANDBY;
    case DECORATION_KIND_ATMOSPHERE: return DECORATION_ATMOSPHERE;
    case DECORATION_KIND_CAMEBORDER: return DECORATION_CAMEBORDER;
    default: return DecorationCategory(0);
    }
}

// Posts to the window with this title; a key travels as a new std::wstring.
void PostToTitle(const wchar_t* title, UINT message, const std::wstring* key, LPARAM lParam)
{
    PostPayload(::FindWindowW(nullptr, title), message, std::unique_ptr<std::wstring>(key ? new std::wstring(*key) : nullptr),
                lParam);
}

}  // namespace

void CLumTVWnd::InitDecorations()
{
    m_pDownThread = std::make_unique<DownloadZipThread>();
    std::wstring download = GetDecorationDownloadFolder();
    m_strPicturesFolder = download + L"pictures/";
    ScanPictureList(GetDecorationFolder(DECORATION_LOGO), m_vecLogoList);
    ScanPictureList(GetDecorationFolder(DECORATION_TEXTBACK), m_vecTextBackList);
    ScanPictureList(GetDecorationFolder(DECORATION_STATION), m_vecStationList);
    if (m_vecStationList.empty()) {
        m_strStationLogoPath = download + L"logo";
    } else {
        const std::wstring& first = m_vecStationList.begin()->second;
        m_strStationLogoPath = GetDecorationFolder(DECORATION_STATION) + first.substr(0, first.find(L".png"));
    }
    for (DecorationCategory category : {DECORATION_SOUND, DECORATION_ATMOSPHERE, DECORATION_CAMEBORDER,
                                        DECORATION_BACKANIMATOR, DECORATION_TEXTSCORE, DECORATION_STANDBY})
        CreateDirectoryChain(GetDecorationFolder(category));
    LoadVoiceList(GetDecorationListUrl(DECORATION_SOUND), GetDecorationFolder(DECORATION_SOUND), m_mapVoice);
    LoadPackList(GetDecorationListUrl(DECORATION_BACKANIMATOR), GetDecorationFolder(DECORATION_BACKANIMATOR),
                 m_mapBackAnimator);
    LoadPackList(GetDecorationListUrl(DECORATION_TEXTSCORE), GetDecorationFolder(DECORATION_TEXTSCORE), m_mapTextScore);
}

bool CLumTVWnd::ScanPictureList(const std::wstring& folder, PictureList& list)
{
    return ::ScanPictureList(folder, list);
}

void CLumTVWnd::LoadVoiceList(const std::string& address, const std::wstring& folder, DecorationMap& map)
{
    RecordVoiceList(address, folder, map);
}

void CLumTVWnd::LoadPackList(const std::string& address, const std::wstring& folder, DecorationMap& map)
{
    RecordPackList(address, folder, map, m_pDownThread != nullptr);
}

void CLumTVWnd::RequestDecorationList(DecorationCategory category, bool force)
{
    int kind = category == DECORATION_STANDBY ? DECORATION_KIND_STANDBY
               : category == DECORATION_ATMOSPHERE ? DECORATION_KIND_ATMOSPHERE
               : category == DECORATION_CAMEBORDER ? DECORATION_KIND_CAMEBORDER : -1;
    DecorationMap* map = MapOfKind(kind);
    if (!map || !LoadDecorationMap(category, *map, force))
        return;
    // Standby packs are all fetched now; of the camera borders only the first, which
    // the camera dialog offers at once; atmospheres wait for the shop.
    for (const auto& [key, item] : *map) {
        if (kind == DECORATION_KIND_ATMOSPHERE)
            break;
        if (item.bNeedDownload)
            DownloadDecoration({key, item.strUrl, kind, item.strCheckCode});
        if (kind == DECORATION_KIND_CAMEBORDER)
            break;
    }
}

bool CLumTVWnd::RefreshAtmosphereMap(bool force)
{
    if ((!force && !m_mapAtmosphere.empty()) || IsAtmosphereListFetching())
        return false;
    if (!m_pAtmosphereFetch)
        m_pAtmosphereFetch = std::make_unique<CDecorationListFetch>(m_pUiWork, m_hWnd);
    m_mapAtmosphere.clear();
    auto tell = [] { PostToTitle(kSoundTitle, WM_ATMOSPHERE_READY, nullptr, 0); };
    return m_pAtmosphereFetch->Start(
        DECORATION_ATMOSPHERE,
        [this, tell](const std::wstring& key, const stResourceItem& item) {
            m_mapAtmosphere[key] = item;
            tell();
        },
        tell);
}

DecorationMap* CLumTVWnd::MapOfKind(int kind)
{
    switch (kind) {
    case DECORATION_KIND_BACKANIMATOR: return &m_mapBackAnimator;
    case DECORATION_KIND_TEXTSCORE: return &m_mapTextScore;
    case DECORATION_KIND_STANDBY: return &m_mapStandby;
    case DECORATION_KIND_ATMOSPHERE: return &m_mapAtmosphere;
    case DECORATION_KIND_CAMEBORDER: return &m_mapCameBorder;
    default: return nullptr;
    }
}

void CLumTVWnd::DownloadDecoration(stDecorationDownload download)
{
    if (!m_pDownThread)
        return;
    // The key names the pack's folder and zip: a kind without a folder, or a key that
    // is no single safe name, is not fetched.
    DecorationMap* map = MapOfKind(download.nKind);
    if (!map || !IsSafePackName(download.strName)) {
        DECOLOG(LOG_ERROR, L"DownloadDecoration: refused \"%ls\" of kind %d\n", download.strName.c_str(),
                download.nKind);
        return;
    }
    stDownloadTask task;
    task.pOwner = this;
    task.strUrl = download.strUrl;
    task.strName = download.strName;
    task.strFolder = GetDecorationFolder(CategoryOfKind(download.nKind)) + download.strName;
    task.pDone = &CLumTVWnd::OnDecorationDownloaded;
    bool reportsProgress = download.nKind == DECORATION_KIND_BACKANIMATOR || download.nKind == DECORATION_KIND_TEXTSCORE;
    task.pProgress = reportsProgress ? &CLumTVWnd::OnDecorationProgress : nullptr;
    task.nKind = download.nKind;
    task.strCheckCode = download.strCheckCode;
    if (task.strCheckCode.empty()) {
        auto listed = map->find(download.strName);
        if (listed != map->end())
            task.strCheckCode = listed->second.strCheckCode;
    }
    m_pDownThread->AddTask(&task);
}

// Worker thread: the map and the notices are the UI thread's, so the result goes there.
void CLumTVWnd::OnDecorationDownloaded(stDownloadTask* task, bool ok)
{
    CLumTVWnd* owner = task ? task->pOwner : nullptr;
    if (!owner)
        return;
    owner->RunOnUiThread(
        [owner, name = task->strName, kind = task->nKind, ok] { owner->ApplyDecorationResult(name, kind, ok); });
}

void CLumTVWnd::ApplyDecorationResult(const std::wstring& name, int kind, bool ok)
{
    DecorationMap* map = MapOfKind(kind);
    if (!map)
        return;
    (*map)[name].bNeedDownload = !ok;
    // Posted after a failure too: the receiver reads the map to see which.
    switch (kind) {
    case DECORATION_KIND_BACKANIMATOR:
    case DECORATION_KIND_TEXTSCORE:
        PostToTitle(kShopTitle, WM_SHOP_PACK_READY, &name, kind);
        // A pack downloaded anywhere is offered at once by the dialog of its kind.
        if (ok) PostToTitle(kind == DECORATION_KIND_TEXTSCORE ? kScoreBoardTitle : kBannerTitle, WM_PACK_LIST_CHANGED, nullptr, 0);
        break;
    case DECORATION_KIND_STANDBY:
        PostToTitle(kStandbyTitle, WM_STANDBY_READY, nullptr, 0);
        break;
    case DECORATION_KIND_ATMOSPHERE:
        PostToTitle(kShopTitle, WM_SHOP_ATMOSPHERE_READY, &name, kind);
        PostToTitle(kSoundTitle, WM_ATMOSPHERE_READY, nullptr, 0);
        break;
    case DECORATION_KIND_CAMEBORDER:
        PostToTitle(kShopTitle, WM_SHOP_CAMEBORDER_READY, &name, kind);
        PostToTitle(kCameraTitle, WM_CAMEBORDER_READY, nullptr, 0);
        break;
    default: break;
    }
}

// Worker thread: one notice per new percentage, only while the shop is open.
int CLumTVWnd::OnDecorationProgress(void* taskData, double total, double received, double, double)
{
    auto* task = static_cast<stDownloadTask*>(taskData);
    CLumTVWnd* owner = task ? task->pOwner : nullptr;
    if (!owner)
        return 0;
    int percent = DownloadPercent(total, received);
    if (owner->m_nLastProgress.exchange(percent) == percent)
        return 0;
    if (::FindWindowW(nullptr, kShopTitle)) {
        PostToTitle(kShopTitle, WM_RES_DOWNLOAD_PROGRESS, &task->strName, percent);
        double shown = total > 0 ? received / total * 100 : 0.0;
        DECOLOG(LOG_SAY, L"%3.2f%% \t [total]: %0.0f, now: %0.0f\n", shown, total, received);
    }
    return 0;
}

void CLumTVWnd::DeletePack(int kind, const std::wstring& key, UINT shopMessage)
{
    if (!IsSafeName(key))
        return;
    std::wstring folder = GetDecorationFolder(CategoryOfKind(kind));
    DeleteFolderTree(folder + key + L"/");
    DeleteFileW((folder + key + L".zip").c_str());
    PostToTitle(kShopTitle, shopMessage, &key, 0);
}

void CLumTVWnd::DeleteAtmosphereRes(std::wstring key)
{
    DeletePack(DECORATION_KIND_ATMOSPHERE, key, WM_SHOP_ATMOSPHERE_DELETED);
}

void CLumTVWnd::DeleteCameBorderRes(std::wstring key)
{
    DeletePack(DECORATION_KIND_CAMEBORDER, key, WM_SHOP_CAMEBORDER_DELETED);
}

void CLumTVWnd::DeleteBackAnimatorRes(std::wstring key)
{
    DeletePack(DECORATION_KIND_BACKANIMATOR, key, WM_SHOP_PACK_DELETED);
}

void CLumTVWnd::DeleteTextScoreRes(std::wstring key)
{
    DeletePack(DECORATION_KIND_TEXTSCORE, key, WM_SHOP_PACK_DELETED);
}

void CLumTVWnd::DeleteVoiceRes(std::wstring title)
{
    if (!IsSafeName(title))
        return;
    DeleteFileW((GetDecorationFolder(DECORATION_SOUND) + title + L".wav").c_str());
    PostToTitle(kShopTitle, WM_SHOP_VOICE_DELETED, &title, 0);
}

void CLumTVWnd::NotifyVoiceWindow(std::wstring)
{
    PostToTitle(kSoundTitle, WM_VOICE_LIST_CHANGED, nullptr, 0);
}

bool CLumTVWnd::LoadAnimationJson(stTextInfo* text, stAnimInfo* anim, const std::wstring& folder)
{
    return ::LoadAnimationJson(text, anim, folder);
}

void CLumTVWnd::CopyResPath(wchar_t* destination, const std::string& name, const std::wstring& folder)
{
    ::CopyResPath(destination, name, folder);
}

bool CLumTVWnd::RemoveOfficalSource()
{
    RemoveSiteSources(m_pObsCore);
    return true;
}
