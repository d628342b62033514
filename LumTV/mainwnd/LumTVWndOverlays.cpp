// What the site and the remote-control service put over the broadcast picture:
// the marquee on every scene, the remote logos, score board and subtitle strip, and
// the remote streams with their lens switch.
#include "LumTVWnd.h"

#include "ByteBuffer.h"
#include "DecorationList.h"
#include "DownloadZipThread.h"
#include "FileHelpers.h"
#include "Log.h"
#include "MainWndMessages.h"
#include "PostedPayload.h"
#include "SiteUrl.h"
#include "SocketIORemote.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Window.h"

#include <algorithm>

using namespace DuiLib;

#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kOverlayFont = L"微软雅黑";

// The text records of the overlays: the marquee, the score board's texts and the
// subtitle strip's text differ in size, speed and text area.
stTextInfo MarqueeText(const std::wstring& text)
{
    stTextInfo info;
    info.pText = const_cast<wchar_t*>(text.c_str());
    info.pFontFace = const_cast<wchar_t*>(kOverlayFont);
    info.nFontSize = 40;
    info.dwColor = 0xFFFFFFFF;
    info.nScrollSpeed = 30;
    info.nFromFile = 0;
    info.nBackOpacity = 0;
    info.bCustomExtent = false;
    info.bMarqueeFlag = true;
    return info;
}

stTextInfo ScoreText(const std::wstring& text, int width)
{
    stTextInfo info;
    info.pText = const_cast<wchar_t*>(text.c_str());
    info.pFontFace = const_cast<wchar_t*>(kOverlayFont);
    info.nFontSize = 24;
    info.dwColor = 0xFFFFFFFF;
    info.nScrollSpeed = 0;
    info.bBold = true;
    info.bCustomExtent = true;
    info.nExtentWidth = width;
    info.nExtentHeight = 24;
    info.bWrap = true;
    info.bVAlignMode = true;
    info.nAlign = 1;
    return info;
}

stTextInfo SubtitleText(const std::wstring& text)
{
    stTextInfo info;
    info.pText = const_cast<wchar_t*>(text.c_str());
    info.pFontFace = const_cast<wchar_t*>(kOverlayFont);
    info.nFontSize = 28;
    info.dwColor = 0xFFFFFFFF;
    info.nScrollSpeed = 50;
    info.bBold = true;
    info.bCustomExtent = true;
    info.nExtentWidth = 640;
    info.nExtentHeight = 32;
    return info;
}

// Texts from the site and the remote service go to the engine as the records hold
// them: their first 511 characters.
std::wstring RecordText(const std::wstring& text)
{
    return text.substr(0, kSiteTextChars);
}

// The engine hands back its own buffer: the name is copied at once.
std::wstring Copy(const wchar_t* name)
{
    return name ? std::wstring(name) : std::wstring();
}

} // namespace

// ---- the site's marquee ---------------------------------------------------

bool CLumTVWnd::StartMarquee(const std::wstring& text)
{
    std::wstring shown = RecordText(text);
    for (int i = 0; i < 5; ++i)
        UpdateMarqueeText(i, shown);
    return true;
}

bool CLumTVWnd::UpdateMarqueeText(int scene, const std::wstring& text)
{
    COptionUI* tab = m_pSceneTabs[scene];
    if (!tab || !m_pObsCore)
        return false;
    std::wstring sceneName = tab->GetText().GetData();
    // A scene the host never opened has no engine scene yet; its marquee needs one.
    if (m_pObsCore->SceneExists(sceneName.c_str()) < 1)
        m_pObsCore->AddScene(sceneName.c_str());
    std::wstring& name = m_strMarqueeSource[scene];
    if (!name.empty() && m_pObsCore->SourceExists(name.c_str(), sceneName.c_str())) {
        if (m_pObsCore->SetTextContent(name.c_str(), text.c_str(), sceneName.c_str()) > 0)
            m_pObsCore->RefreshTextSource(name.c_str());
        return true;
    }
    stTextInfo info = MarqueeText(text);
    std::wstring made = Copy(m_pObsCore->AddTextSource(&info, sceneName.c_str(), 10));
    if (!made.empty())
        name = made;
    return !made.empty();
}

bool CLumTVWnd::StopSubtitleEffect(int id)
{
    ::PostMessageW(m_hWnd, WM_STOP_SUBTITLE_EFFECT, 0, (LPARAM)id);
    return true;
}

bool CLumTVWnd::StopMarquee()
{
    int result = -1;
    for (int i = 0; i < 5 && m_pObsCore; ++i) {
        if (!m_pSceneTabs[i])
            continue;
        std::wstring sceneName = m_pSceneTabs[i]->GetText().GetData();
        const std::wstring& name = m_strMarqueeSource[i];
        if (!name.empty() && m_pObsCore->SourceExists(name.c_str(), sceneName.c_str()))
            result = m_pObsCore->RemoveSource(name.c_str(), sceneName.c_str());
    }
    return result > 0;
}

// ---- the site's decorated marquee ---------------------------------------------

// The pack is the background animation whose key ("<id>_<title>") starts with the
// decoration id; it is fetched first when missing, then shown on the UI thread.
bool CLumTVWnd::StartSubtitleEffect(const std::wstring& text, int id, int x, int y, int* decorationId, int* speed,
                                    int* interval, int* duration, int* times)
{
    for (const auto& entry : m_mapBackAnimator) {
        if ((int)wcstol(entry.first.c_str(), nullptr, 10) != *decorationId || !IsSafePackName(entry.first))
            continue;
        stDownloadTask task;
        task.pOwner = this;
        task.strUrl = entry.second.strUrl;
        task.strName = entry.first;
        task.strFolder = GetDecorationFolder(DECORATION_BACKANIMATOR) + entry.first;
        task.pDone = &CLumTVWnd::OnSubtitleEffectPackReady;
        task.nKind = DECORATION_KIND_BACKANIMATOR;
        task.param = {id, text, entry.first, *speed, *interval, *duration, *times, x, y};
        task.strCheckCode = entry.second.strCheckCode;
        if (!entry.second.bNeedDownload) {
            OnSubtitleEffectPackReady(&task, true);
        } else if (m_pDownThread) {
            m_pDownThread->AddTask(&task);
            MAINLOG(LOG_SAY, L"跑马灯:Id:%d, 下载资源,加入下载队列", id);
        } else {
            MAINLOG(LOG_SAY, L"跑马灯:Id:%d, 下载线程为空，下载失败", id);
        }
        return true;
    }
    return false;
}

// On the download worker or the UI thread: the pack list and the showing belong to
// the UI thread, so both go there, in this order.
void CLumTVWnd::OnSubtitleEffectPackReady(stDownloadTask* task, bool ok)
{
    CLumTVWnd* owner = task ? task->pOwner : nullptr;
    if (!owner)
        return;
    owner->RunOnUiThread([owner, name = task->strName, ok] { owner->m_mapBackAnimator[name].bNeedDownload = !ok; });
    if (!ok) {
        MAINLOG(LOG_ERROR, L"跑马灯下载失败");
        return;
    }
    PostPayloads(owner->m_hWnd, WM_MARQUEE_RES_READY, std::make_unique<std::wstring>(task->strName),
                 std::make_unique<stDownloadTaskParam>(task->param));
}

void CLumTVWnd::OnMarqueeResReady(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<std::wstring> name(reinterpret_cast<std::wstring*>(wParam));
    std::unique_ptr<stDownloadTaskParam> param(reinterpret_cast<stDownloadTaskParam*>(lParam));
    if (!name || !param)
        return;
    ShowMarqueeEntry(param->nId, [&](stMarqueeItem& item) {
        return ShowSubtitleEffect(item.strName, *param, item.pOption, *name);
    });
}

// The entry of the id (a copy), or a new one on the current scene, shown by the
// call; a new entry joins the list with the name it got. An entry whose source had
// to be made again takes the new name, so that its stop and end find the source.
// The site's entries beyond kMostSiteMarquees end from the oldest, so that a new id
// per request cannot pile up sources and their pictures.
void CLumTVWnd::ShowMarqueeEntry(int id, const std::function<std::wstring(stMarqueeItem&)>& show)
{
    auto found = std::find_if(m_listMarquee.begin(), m_listMarquee.end(),
                              [id](const stMarqueeItem& item) { return item.nId == id; });
    stMarqueeItem item;
    if (found != m_listMarquee.end()) {
        item = *found;
    } else {
        item.nId = id;
        item.pOption = GetCurrentSceneTab();
    }
    std::wstring name = show(item);
    if (found != m_listMarquee.end()) {
        if (!name.empty())
            found->strName = name;
        return;
    }
    item.strName = name;
    m_listMarquee.push_back(item);
    auto isSite = [](const stMarqueeItem& entry) { return entry.nId != kAtmosphereId; };
    if (!isSite(item) || std::count_if(m_listMarquee.begin(), m_listMarquee.end(), isSite) <= kMostSiteMarquees)
        return;
    auto oldest = std::find_if(m_listMarquee.begin(), m_listMarquee.end(), isSite);
    stMarqueeItem gone = *oldest;
    m_listMarquee.erase(oldest);
    RemoveMarqueeSource(gone);
    MAINLOG(LOG_SAY, L"跑马灯:超过%d条,结束最早的:%d", kMostSiteMarquees, gone.nId);
}

// The entry's source, where it still is in its scene; more than 0 when removed.
int CLumTVWnd::RemoveMarqueeSource(const stMarqueeItem& item)
{
    if (!m_pObsCore || !item.pOption || item.strName.empty())
        return -1;
    std::wstring scene = item.pOption->GetText().GetData();
    if (!m_pObsCore->SourceExists(item.strName.c_str(), scene.c_str()))
        return -1;
    MAINLOG(LOG_SAY, L"跑马灯:删除跑马灯资源:%d", item.nId);
    return m_pObsCore->RemoveSource(item.strName.c_str(), scene.c_str());
}

std::wstring CLumTVWnd::ShowSubtitleEffect(const std::wstring& current, const stDownloadTaskParam& param,
                                           COptionUI* tab, const std::wstring& pack)
{
    std::vector<wchar_t> buffers(7 * kObsTextChars, 0);
    stTextInfo text;
    stAnimInfo anim;
    text.pText = &buffers[0];
    text.pFontFace = &buffers[kObsTextChars];
    anim.pPackPath = &buffers[2 * kObsTextChars];
    anim.pBeginPictures = &buffers[3 * kObsTextChars];
    anim.pFrontPictures = &buffers[4 * kObsTextChars];
    anim.pBackPictures = &buffers[5 * kObsTextChars];
    anim.pEndPictures = &buffers[6 * kObsTextChars];
    LoadAnimationJson(&text, &anim, GetDecorationFolder(DECORATION_BACKANIMATOR) + pack + L"/");
    CopyWideString(text.pText, kObsTextChars, param.strMessage.c_str(), (int)param.strMessage.size());
    text.nScrollSpeed = param.nSpeed;
    anim.nInterval = param.nInterval * 1000;
    anim.nMarqueeId = param.nId;
    anim.nX = param.nPx;
    anim.nY = param.nPy;
    if (param.nDuration >= 10)
        anim.nMiddleDuration = param.nDuration * 1000;
    anim.nTimes = param.nTimes;
    std::wstring name = PlaceTextAnimator(current, &text, &anim, tab);
    MAINLOG(LOG_SAY, L"跑马灯:%d,添加OK,资源名称:%ls", param.nId, name.c_str());
    return name;
}

// Updates the overlay's source where it still is in its scene, else makes it there.
std::wstring CLumTVWnd::PlaceTextAnimator(const std::wstring& current, const stTextInfo* text, const stAnimInfo* anim,
                                          COptionUI* tab)
{
    if (!m_pObsCore)
        return current;
    std::wstring scene = tab ? std::wstring(tab->GetText().GetData()) : std::wstring();
    const wchar_t* sceneName = tab ? scene.c_str() : nullptr;
    if (!current.empty() && m_pObsCore->SourceExists(current.c_str(), sceneName)) {
        m_pObsCore->UpdateTextAnimatorSource(current.c_str(), text, anim, sceneName);
        return current;
    }
    return Copy(m_pObsCore->AddTextAnimatorSource(text, anim, sceneName, 10));
}

void CLumTVWnd::ShowAtmosphereEffect(stTextInfo* text, stAnimInfo* anim)
{
    anim->nMarqueeId = kAtmosphereId;
    ShowMarqueeEntry(kAtmosphereId,
                     [&](stMarqueeItem& item) { return PlaceTextAnimator(item.strName, text, anim, item.pOption); });
}

// The site asks the engine to end a decorated marquee; the entry stays until the
// engine reports the end.
void CLumTVWnd::OnStopSubtitleEffect(int id)
{
    auto found = std::find_if(m_listMarquee.begin(), m_listMarquee.end(),
                              [id](const stMarqueeItem& item) { return item.nId == id; });
    if (!m_pObsCore || found == m_listMarquee.end() || !found->pOption || found->strName.empty())
        return;
    std::wstring scene = found->pOption->GetText().GetData();
    if (m_pObsCore->SourceExists(found->strName.c_str(), scene.c_str()))
        m_pObsCore->StopTextAnimator(found->strName.c_str());
}

bool CLumTVWnd::OnMarqueeDone(int id)
{
    auto found = std::find_if(m_listMarquee.begin(), m_listMarquee.end(),
                              [id](const stMarqueeItem& item) { return item.nId == id; });
    if (found == m_listMarquee.end())
        return false;
    stMarqueeItem item = *found;
    m_listMarquee.erase(found);
    return RemoveMarqueeSource(item) > 0;
}

// ---- remote overlays --------------------------------------------------------

// A picture the overlays keep in the "mobile" folder: fetched when the file is
// missing (or always, when asked); false only when a fetched picture cannot be
// stored, or a forced fetch fails.
bool CLumTVWnd::FetchOverlayPicture(const std::wstring& path, const std::string& url, bool always)
{
    if (!always && !FileMd5Hex(path).empty())
        return true;
    CreateDirectoryChain(m_strPicturesFolder + L"mobile/");
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(url, std::string(), &reply, false))
        return !always;
    if (!WriteFileAtomic(path, reply.GetData(), (size_t)reply.GetSize())) {
        MAINLOG(LOG_ERROR, L"overlay picture not stored: %ls", path.c_str());
        return false;
    }
    return true;
}

// Registers a remote overlay's engine source as an item of the current scene and
// places it; false when the engine made none or the item could not be added.
bool CLumTVWnd::AddOverlaySource(const std::wstring& name, int type, int x, int y)
{
    if (name.empty() || !AddSource(name.c_str(), false, true, 0, type, nullptr))
        return false;
    if (x >= 0)
        m_pObsCore->SetSourcePosition(name.c_str(), x, y);
    return true;
}

bool CLumTVWnd::ShowRemoteLeftTopLogo(int number)
{
    stRemoteOverlay& logo = m_remoteOverlays[kOverlayLeftTop];
    if (logo.shown || !m_pObsCore)
        return false;
    // The logo pictures by ascending pack id; the n-th counted from 1, else the first.
    if (m_vecLogoList.empty())
        return false;
    auto chosen = m_vecLogoList.begin();
    if (number >= 1 && number < (int)m_vecLogoList.size())
        std::advance(chosen, number - 1);
    std::wstring picture = GetDecorationFolder(DECORATION_LOGO) + chosen->second;
    std::wstring name = Copy(m_pObsCore->AddLogoSource(picture.c_str(), 50, 40, 11, number, true, L"右上角直播Logo", 1));
    logo.names = {name};
    logo.shown = AddOverlaySource(name, 0, -1, -1);
    return logo.shown;
}

bool CLumTVWnd::ShowRemoteRightTopLogo()
{
    stRemoteOverlay& logo = m_remoteOverlays[kOverlayRightTop];
    if (logo.shown || !m_pObsCore)
        return false;
    wchar_t folder[kObsTextChars] = {};
    CopyWideString(folder, kObsTextChars, m_strStationLogoPath.c_str(), (int)m_strStationLogoPath.size());
    const wchar_t* folders[] = {folder};
    std::wstring name = Copy(m_pObsCore->AddAnimSource(folders, 1, true, 0, 0));
    logo.names = {name};
    logo.shown = AddOverlaySource(name, 58, -1, -1);
    return false;
}

bool CLumTVWnd::ShowRemoteScore(const std::wstring& hostNameGiven, const std::wstring& guestNameGiven,
                                const std::wstring& hostScoreGiven, const std::wstring& guestScoreGiven)
{
    std::wstring hostName = RecordText(hostNameGiven), guestName = RecordText(guestNameGiven);
    std::wstring hostScore = RecordText(hostScoreGiven), guestScore = RecordText(guestScoreGiven);
    stRemoteOverlay& board = m_remoteOverlays[kOverlayScore];
    if (!m_pObsCore)
        return false;
    if (board.shown && board.names.size() == 5) {
        // names: picture, host name, guest name, host score, guest score
        auto setText = [this](const std::wstring& name, const std::wstring& text) {
            if (m_pObsCore->SetTextContent(name.c_str(), text.c_str(), nullptr) > 0)
                m_pObsCore->RefreshTextSource(name.c_str());
        };
        setText(board.names[3], hostScore);
        setText(board.names[4], guestScore);
        if (!hostName.empty()) setText(board.names[1], hostName);
        if (!guestName.empty()) setText(board.names[2], guestName);
        return true;
    }
    std::wstring path = m_strPicturesFolder + L"mobile/zsb.png";
    if (!FetchOverlayPicture(path, MakeSiteUrl("/images/zs/zsb.png"), false))
        return false;
    std::wstring picture = Copy(m_pObsCore->AddImageSource(path.c_str(), 100, false, 0xFFFFFF, 20, 20, 0));
    bool ok = AddOverlaySource(picture, 0, 503, 40);
    board.names = {picture};
    struct stPlace { const std::wstring* text; int x, y, width; } places[] = {
        {&hostName, 510, 43, 100}, {&guestName, 680, 43, 100}, {&hostScore, 603, 43, 45}, {&guestScore, 640, 43, 45}};
    for (const stPlace& place : places) {
        stTextInfo info = ScoreText(*place.text, place.width);
        std::wstring name = Copy(m_pObsCore->AddTextSource(&info, nullptr, 0));
        board.names.push_back(name);
        if (!name.empty())
            ok = AddOverlaySource(name, 0, place.x, place.y);
    }
    board.shown = ok;
    return ok;
}

// The bottom logos come from any address the service names: the file keeps the
// address's last segment as its name, which must be a plain file name.
bool CLumTVWnd::ShowRemoteBottomLogo(int which, const std::wstring& url, int x, int y)
{
    stRemoteOverlay& logo = m_remoteOverlays[which];
    if (!m_pObsCore)
        return false;
    std::wstring file = url.substr(url.rfind(L'/') == std::wstring::npos ? 0 : url.rfind(L'/') + 1);
    if (!IsSafeName(file)) {
        MAINLOG(LOG_ERROR, L"remote logo refused, no plain file name: %ls", url.c_str());
        return false;
    }
    std::wstring path = m_strPicturesFolder + L"mobile/" + file;
    if (url == logo.lastUrl)
        return PlaceBottomLogo(which, url, path, x, y);
    // A new address is fetched on a worker; the UI thread places the stored file.
    // A second request for an address being fetched is ignored.
    if (!m_setLogoFetches.insert(url).second) {
        MAINLOG(LOG_SAY, L"remote logo already being fetched: %ls", url.c_str());
        return false;
    }
    CreateDirectoryChain(m_strPicturesFolder + L"mobile/");
    std::shared_ptr<stUiWorkQueue> queue = m_pUiWork;
    std::shared_ptr<std::atomic<bool>> stop = m_pStopFetches;
    HWND window = m_hWnd;
    // The window's end stops the transfer; the program's end waits for the thread.
    CloseHandle(CreateThread([this, queue, stop, window, which, url, path, x, y] {
        CByteBuffer reply;
        bool ok = CThirdCommon::HttpRequest(WideToUtf8(url), std::string(), &reply, false, stop.get()) &&
                  !stop->load() && WriteFileAtomic(path, reply.GetData(), (size_t)reply.GetSize());
        // Runs only while the window lives: a post to a window gone is dropped.
        PostUiWork(queue, window, [this, which, url, path, x, y, ok] {
            m_setLogoFetches.erase(url);
            if (ok) PlaceBottomLogo(which, url, path, x, y);
            else MAINLOG(LOG_ERROR, L"remote logo not fetched: %ls", url.c_str());
        });
    }));
    return false;
}

bool CLumTVWnd::PlaceBottomLogo(int which, const std::wstring& url, const std::wstring& path, int x, int y)
{
    stRemoteOverlay& logo = m_remoteOverlays[which];
    if (!m_pObsCore)
        return false;
    if (logo.shown) {
        m_pObsCore->UpdateImageSource(logo.names.front().c_str(), path.c_str(), 100, false, 0xFFFFFF, 20, 20);
        return false;
    }
    std::wstring name = Copy(m_pObsCore->AddImageSource(path.c_str(), 100, false, 0xFFFFFF, 20, 20, 0));
    logo.names = {name};
    logo.shown = AddOverlaySource(name, 0, x, y);
    if (logo.shown)
        logo.lastUrl = url;
    return logo.shown;
}

bool CLumTVWnd::ShowRemoteLeftBottomLogo(const std::wstring& url)
{
    return ShowRemoteBottomLogo(kOverlayLeftBottom, url, 50, 570);
}

bool CLumTVWnd::ShowRemoteRightBottomLogo(const std::wstring& url)
{
    return ShowRemoteBottomLogo(kOverlayRightBottom, url, 1100, 570);
}

bool CLumTVWnd::ShowRemoteSubtitle(const std::wstring& given)
{
    std::wstring text = RecordText(given);
    stRemoteOverlay& strip = m_remoteOverlays[kOverlaySubtitle];
    if (!m_pObsCore)
        return false;
    if (strip.shown && strip.names.size() == 2) {
        if (m_pObsCore->SetTextContent(strip.names[1].c_str(), text.c_str(), nullptr) > 0)
            m_pObsCore->RefreshTextSource(strip.names[1].c_str());
        return false;
    }
    std::wstring path = m_strPicturesFolder + L"mobile/afaf.png";
    if (!FetchOverlayPicture(path, MakeSiteUrl("/images/zs/afaf.png"), false))
        return false;
    std::wstring picture = Copy(m_pObsCore->AddImageSource(path.c_str(), 100, false, 0xFFFFFF, 20, 20, 0));
    bool ok = AddOverlaySource(picture, 0, 250, 636);
    stTextInfo info = SubtitleText(text);
    std::wstring name = Copy(m_pObsCore->AddTextSource(&info, nullptr, 0));
    if (!name.empty())
        ok = AddOverlaySource(name, 0, 320, 653);
    strip.names = {picture, name};
    strip.shown = ok;
    return ok;
}

// Hiding removes the overlay's sources (the score board's texts before its
// picture, the strip's picture before its text) and keeps their names.
void CLumTVWnd::HideRemoteOverlay(int which)
{
    stRemoteOverlay& overlay = m_remoteOverlays[which];
    if (!overlay.shown)
        return;
    std::vector<std::wstring> order = overlay.names;
    if (which == kOverlayScore && !order.empty())
        std::rotate(order.begin(), order.begin() + 1, order.end());
    for (const std::wstring& name : order)
        if (!name.empty())
            DeleteSourceByName(name.c_str());
    overlay.shown = false;
}

void CLumTVWnd::RaiseRemoteOverlays()
{
    if (!m_pObsCore)
        return;
    static const int order[] = {kOverlayLeftTop, kOverlayRightTop, kOverlayLeftBottom, kOverlayRightBottom,
                                kOverlayScore, kOverlaySubtitle};
    for (int which : order)
        for (const std::wstring& name : m_remoteOverlays[which].names)
            if (!name.empty())
                m_pObsCore->MoveSourceToTop(name.c_str());
}

// ---- remote streams -----------------------------------------------------------

// Only a stream address the engine's player plays: a local path from the remote
// service would put a file of this machine on the broadcast. An address started
// again keeps its source while the source is there. Which streams exist, and how
// many, is the remote connection's registry's to say: it ends one past its bound.
bool CLumTVWnd::StartRemoteStream(const std::wstring& url)
{
    if (!m_pObsCore)
        return false;
    if (!ObsIsStreamAddress(url.c_str())) {
        MAINLOG(LOG_ERROR, L"Remote stream refused, not a stream address: %ls", url.c_str());
        return false;
    }
    auto same = std::find_if(m_listRemoteStream.begin(), m_listRemoteStream.end(),
                             [&](const stRemoteStream& stream) { return stream.url == url; });
    if (same != m_listRemoteStream.end()) {
        if (m_pObsCore->SourceExists(same->source.c_str(), nullptr) > 0)
            return true;
        m_listRemoteStream.erase(same);   // the host deleted it: made again below
    }
    stVideoListInfo info;
    info.AddItem(url.c_str(), (int)url.size());
    info.nVolume = 100;
    info.nSourceType = 53;
    info.bReplay = true;
    info.bNoLocalMonitor = false;
    info.bReserved4 = true;
    std::wstring name = Copy(m_pObsCore->AddVlcMediaSource(&info));
    if (name.empty())
        return false;
    if (!AddSource(name.c_str(), false, true, 0, 0, nullptr)) {
        DeleteSourceByName(name.c_str());
        return false;
    }
    m_pObsCore->MoveSourceToBottom(name.c_str());
    m_listRemoteStream.push_back({url, name, GetMediaVolume(name.c_str())});
    // Only the first stream is heard.
    if (m_listRemoteStream.size() > 1)
        SetMediaVolume(name.c_str(), 0);
    return true;
}

std::wstring CLumTVWnd::FindRemoteStreamSource(const std::wstring& url)
{
    for (const stRemoteStream& stream : m_listRemoteStream)
        if (stream.url == url)
            return stream.source;
    return std::wstring();
}

// The play position of the stream's source; a stream no source shows is at 0.
int CLumTVWnd::GetRemoteStreamTime(const std::wstring& url)
{
    std::wstring name = FindRemoteStreamSource(url);
    if (name.empty() || !m_pObsCore)
        return 0;
    return m_pObsCore->GetMediaTime(name.c_str());
}

void CLumTVWnd::OnRemoteStopStream(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(wParam));
    std::unique_ptr<std::wstring> fallback(reinterpret_cast<std::wstring*>(lParam));
    if (!url)
        return;
    std::wstring name = FindRemoteStreamSource(*url);
    if (!name.empty())
        DeleteSourceByName(name.c_str());
    for (auto stream = m_listRemoteStream.begin(); stream != m_listRemoteStream.end(); ++stream) {
        if (stream->url == *url) {
            m_listRemoteStream.erase(stream);
            break;
        }
    }
    // The stream the service falls back to is heard again.
    if (fallback)
        for (const stRemoteStream& stream : m_listRemoteStream)
            if (stream.url == *fallback)
                SetMediaVolume(stream.source.c_str(), stream.volume);
}

void CLumTVWnd::OnRemoteSwitchLens(WPARAM wParam)
{
    std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(wParam));
    if (!url || !m_pObsCore)
        return;
    // A stream no source shows (refused, or ended meanwhile) changes nothing: the
    // broadcast keeps the picture and the sound it has.
    std::wstring name = FindRemoteStreamSource(*url);
    if (name.empty()) {
        MAINLOG(LOG_ERROR, L"Remote lens switch to a stream not shown: %ls", url->c_str());
        return;
    }
    m_pObsCore->MoveSourceToTop(name.c_str());
    RaiseRemoteOverlays();
    for (const stRemoteStream& stream : m_listRemoteStream)
        SetMediaVolume(stream.source.c_str(), stream.url == *url ? stream.volume : 0);
}

// ---- the remote connection's orders, in the order they came --------------------

void CLumTVWnd::OnRemoteNewConnect(WPARAM wParam)
{
    std::unique_ptr<stRemoteConnect> connect(reinterpret_cast<stRemoteConnect*>(wParam));
    if (!connect)
        return;
    std::wstring url = Utf8ToWide(connect->strStreamUrl), key = Utf8ToWide(connect->strStreamName);
    // The new room's token and stream key are secrets from here on.
    AddSecretValue(Utf8ToWide(connect->strToken));
    AddSecretValue(key);
    DeleteAllSources();
    SetRemoteToken(connect->strToken);
    // Behind the engine calls asked before it, so that a start queued earlier does not
    // set its older address after this one.
    PostEngineCall([url, key](IObsCore* engine) { engine->SetStreamUrl(url.c_str(), key.c_str()); });
    MAINLOG(LOG_SAY, L"Recieve New Connect, RoomId:%ls, UserName:%ls \r, \t\t Room URL:%ls\\%ls\r",
            Utf8ToWide(connect->strRoomId).c_str(), Utf8ToWide(connect->strUserName).c_str(), url.c_str(), key.c_str());
}

// The engine's publishing stops in its place among the calls asked before it, and
// is no longer the host's ask: a settings restart after it does not start it again.
// The site is told nothing: the remote side cut the connection itself.
void CLumTVWnd::OnRemoteCutOff()
{
    MarkStopAsked();
    std::shared_ptr<stEngineAsks> asks = m_pEngineAsks;
    PostEngineCall([asks](IObsCore* engine) {
        asks->bPublish = false;
        engine->StopPublish();
    });
}
