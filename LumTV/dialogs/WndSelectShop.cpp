#include "WndSelectShop.h"

#include "ByteBuffer.h"
#include "DecorationResources.h"
#include "FileHelpers.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "ThirdCommon.h"
#include "WndLogin.h"
#include "win32/Time.h"

#include <cstring>
#include <memory>

using namespace DuiLib;

#define SHOPLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kTabLayout = L"ID_SELECT_TOB_SCENE";
const wchar_t* const kCloseButton = L"ID_SELECT_BTN_CLOSE";
const wchar_t* const kGridRow = L"UIItemShopVoice.xml";
const wchar_t* const kPackRow = L"UIItemShopBackAnimator.xml";
const wchar_t* const kPackPicture = L"ID_LIST_ITEM_BACK_IMAGE";
const wchar_t* const kPackButton = L"ID_LIST_ITEM_SHOP_BTN_DOWNLOAD";
// A pack's button offers the download until one runs; its percentage shows only then.
const wchar_t* const kOfferDownload = L"下载";
const int kGridColumns = 6;
const wchar_t* const kItemButtons[kGridColumns] = {
    L"ID_LIST_ITEM_SHOP_VOICE_BTN_1", L"ID_LIST_ITEM_SHOP_VOICE_BTN_2", L"ID_LIST_ITEM_SHOP_VOICE_BTN_3",
    L"ID_LIST_ITEM_SHOP_VOICE_BTN_4", L"ID_LIST_ITEM_SHOP_VOICE_BTN_5", L"ID_LIST_ITEM_SHOP_VOICE_BTN_6"};
// Where a thumbnail sits in its control: above the title in a grid button, the
// whole picture in a pack row. Kept with the row templates' sizes.
const wchar_t* const kGridThumbArea = L"8,4,88,52";
const wchar_t* const kPackThumbArea = L"0,0,200,60";

// Tab index -> option, list, folder category and pack kind (-1: fetched here).
struct stTabSpec {
    const wchar_t* option;
    const wchar_t* list;
    DecorationCategory category;
    int kind;
    bool grid;
};
const stTabSpec kTabSpecs[CWndSelectShop::kTabCount] = {
    {L"ID_SELECT_OPT_VOICE", L"ID_SELECT_LIST_VOICE", DECORATION_SOUND, -1, true},
    {L"ID_SELECT_OPT_BACK_ANIMATOR", L"ID_SELECT_LIST_BACK_ANIMATOR", DECORATION_BACKANIMATOR,
     DECORATION_KIND_BACKANIMATOR, false},
    {L"ID_SELECT_OPT_TEXT_SCORE", L"ID_SELECT_LIST_TEXT_SCORE", DECORATION_TEXTSCORE, DECORATION_KIND_TEXTSCORE,
     false},
    {L"ID_SELECT_OPT_ATMOSPHERE", L"ID_SELECT_LIST_ATMOSPHERE", DECORATION_ATMOSPHERE, DECORATION_KIND_ATMOSPHERE,
     true},
    {L"ID_SELECT_OPT_CAME_BORDER", L"ID_SELECT_LIST_CAME_BORDER", DECORATION_CAMEBORDER,
     DECORATION_KIND_CAMEBORDER, true},
};

// "<id>_<title>" split at the first "_"; a name without one is both.
void SplitName(const std::wstring& name, std::wstring& id, std::wstring& title)
{
    size_t bar = name.find(L'_');
    id = bar == std::wstring::npos ? name : name.substr(0, bar);
    title = bar == std::wstring::npos ? name : name.substr(bar + 1);
}

// The map's name of the item a button shows: "<id>_<title>", or the id alone for a
// name without "_" (then id and title are the same text).
std::wstring ItemName(const std::wstring& id, const std::wstring& title, const DecorationMap* map)
{
    std::wstring joined = id + L"_" + title;
    if (id == title && map && !map->count(joined) && map->count(id)) return id;
    return joined;
}

// A row's buttons beyond its items stay as the template left them, without a row
// in their tag. (Visibility would not tell: the pages not shown hide their buttons.)
bool HoldsItem(CControlUI* button)
{
    return button && button->GetTag() != 0;
}

// The main window's messages to the shop; each carries a new item name.
bool CarriesItemName(UINT message)
{
    switch (message) {
    case WM_RES_DOWNLOAD_PROGRESS: case WM_SHOP_PACK_READY: case WM_SHOP_ATMOSPHERE_READY:
    case WM_SHOP_VOICE_DELETED: case WM_SHOP_PACK_DELETED: case WM_SHOP_ATMOSPHERE_DELETED:
    case WM_SHOP_CAMEBORDER_READY: case WM_SHOP_CAMEBORDER_DELETED:
        return true;
    default:
        return false;
    }
}

// A RIFF file of the WAVE form: "RIFF", its size, "WAVE".
bool IsWaveFile(const CByteBuffer& bytes)
{
    const char* data = bytes.GetData();
    return bytes.GetSize() >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WAVE", 4) == 0;
}

} // namespace

CWndSelectShop::CWndSelectShop(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, int& tab)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_nTab(tab)
{
}

CWndSelectShop::~CWndSelectShop()
{
    SHOPLOG(LOG_SAY, L"CWndSelectShop Release End: %d\r\n", (int)GetTickCount());
}

LRESULT CWndSelectShop::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndSelectShop::InitWindow()
{
    m_pTabLayout = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(kTabLayout));
    for (int i = 0; i < kTabCount; ++i) {
        m_tabs[i].pOption = static_cast<COptionUI*>(m_PaintManager.FindControl(kTabSpecs[i].option));
        m_tabs[i].pList = static_cast<CListUI*>(m_PaintManager.FindControl(kTabSpecs[i].list));
    }
}

// ---- opening -------------------------------------------------------------------------

void CWndSelectShop::OnPrepar()
{
    if (m_pMain) {
        // These lists are fetched when first wanted, which may be here, before the
        // sound board or the camera dialog ever opened.
        m_pMain->RequestDecorationList(DECORATION_ATMOSPHERE, false);
        m_pMain->RequestDecorationList(DECORATION_CAMEBORDER, false);
        DecorationMap* maps[kTabCount] = {&m_pMain->GetVoiceMap(), &m_pMain->GetBackAnimatorMap(),
                                          &m_pMain->GetTextScoreMap(), &m_pMain->GetAtmosphereMap(),
                                          &m_pMain->GetCameBorderMap()};
        for (int i = 0; i < kTabCount; ++i) {
            m_tabs[i].strFolder = GetDecorationFolder(kTabSpecs[i].category);
            m_tabs[i].pMap = maps[i];
        }
        for (int i = 0; i < kTabCount; ++i) FillList(i);
    }
    ShowTab(m_nTab);
}

void CWndSelectShop::FillList(int tab)
{
    stTab& t = m_tabs[tab];
    if (!t.pList || !t.pMap) return;
    t.pList->RemoveAll();
    m_pRow = nullptr;
    for (const auto& [name, item] : *t.pMap) {
        // The name becomes a file name (thumbnail, pack), and so does a sound's title
        // alone: anything else is not offered.
        std::wstring id, title;
        SplitName(name, id, title);
        if (!IsSafePackName(name) || (tab == kTabVoice && !IsSafeName(title))) {
            SHOPLOG(LOG_ERROR, L"shop: item name refused: %ls\n", name.c_str());
            continue;
        }
        if (kTabSpecs[tab].grid)
            AddGridItem(tab, name, item);
        else
            AddPackItem(tab, name, item);
    }
    m_pRow = nullptr;
}

// A row from the tab's template: read from the file once, then from the builder's markup.
CControlUI* CWndSelectShop::BuildRow(int tab)
{
    stTab& t = m_tabs[tab];
    const wchar_t* layout = kTabSpecs[tab].grid ? kGridRow : kPackRow;
    CControlUI* row = t.bTemplateParsed ? t.builder.Create(nullptr, &m_PaintManager)
                                        : t.builder.Create(layout, nullptr, nullptr, &m_PaintManager);
    if (row) t.bTemplateParsed = true;
    return row;
}

void CWndSelectShop::AddGridItem(int tab, const std::wstring& name, const stResourceItem& item)
{
    stTab& t = m_tabs[tab];
    if (!m_pRow) {
        m_nColumn = 0;
        m_pRow = BuildRow(tab);
        if (!m_pRow) return;
        t.pList->Add(m_pRow);
    }
    CControlUI* button = m_PaintManager.FindSubControlByName(m_pRow, kItemButtons[m_nColumn]);
    if (button) {
        std::wstring id, title;
        SplitName(name, id, title);
        button->SetVisible(true);
        button->SetText(title.c_str());
        button->SetUserData(id.c_str());
        button->SetTag((UINT_PTR)m_pRow);
        button->SetEnabled(item.bNeedDownload);
        // Sound effects keep the template's picture.
        if (tab != kTabVoice) SetPicture(button, t.strFolder + name + L".png");
    }
    if (++m_nColumn == kGridColumns) m_pRow = nullptr;
}

void CWndSelectShop::AddPackItem(int tab, const std::wstring& name, const stResourceItem& item)
{
    stTab& t = m_tabs[tab];
    CControlUI* row = BuildRow(tab);
    if (!row) return;
    if (CControlUI* picture = m_PaintManager.FindSubControlByName(row, kPackPicture))
        SetPicture(picture, t.strFolder + name + L".png");
    if (CControlUI* button = m_PaintManager.FindSubControlByName(row, kPackButton)) {
        button->SetUserData(name.c_str());
        button->SetEnabled(item.bNeedDownload);
        button->SetText(item.bNeedDownload ? kOfferDownload : L"100%");
    }
    t.pList->Add(row);
}

// A thumbnail fetched again under the same name is read again. A path no quote can
// close (holding both) shows no picture.
void CWndSelectShop::SetPicture(CControlUI* control, const std::wstring& path)
{
    CDuiString file = ImageFileString(path.c_str());
    if (file.IsEmpty()) return;
    m_PaintManager.RemoveImage(path.c_str());
    const wchar_t* area = control->GetName() == kPackPicture ? kPackThumbArea : kGridThumbArea;
    control->SetBkImage((std::wstring(file.GetData()) + L" dest='" + area + L"'").c_str());
}

void CWndSelectShop::ShowTab(int tab)
{
    if (tab < 0 || tab >= kTabCount) tab = kTabVoice;
    if (m_tabs[tab].pOption) m_tabs[tab].pOption->Selected(true);
    if (m_pTabLayout) m_pTabLayout->SelectItem(tab);
}

int CWndSelectShop::GetShownTab() const
{
    return m_pTabLayout ? m_pTabLayout->GetCurSel() : -1;
}

void CWndSelectShop::OnSelectChange(TNotifyUI& msg)
{
    for (int i = 0; i < kTabCount; ++i) {
        if (msg.pSender && msg.pSender == m_tabs[i].pOption) {
            if (m_pTabLayout) m_pTabLayout->SelectItem(i);
            return;
        }
    }
}

// ---- clicks --------------------------------------------------------------------------

void CWndSelectShop::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kCloseButton) {
        Close();
    } else if (name == kPackButton) {
        OnPackClick(msg.pSender);
    } else if (IsItemButton(msg.pSender)) {
        OnItemClick(msg.pSender);
    } else {
        CWndBase::OnClick(msg);
    }
}

bool CWndSelectShop::IsItemButton(CControlUI* control)
{
    if (!control) return false;
    for (const wchar_t* name : kItemButtons)
        if (control->GetName() == name) return true;
    return false;
}

bool CWndSelectShop::IsTabSelected(int tab) const
{
    return m_tabs[tab].pOption && m_tabs[tab].pOption->IsSelected();
}

// Disabled until the main window's messages tell how the download goes.
void CWndSelectShop::OnPackClick(CControlUI* button)
{
    button->SetEnabled(false);
    std::wstring name = button->GetUserData().GetData();
    for (int tab : {kTabBackAnimator, kTabTextScore}) {
        if (!IsTabSelected(tab)) continue;
        if (m_pMain) m_pMain->DownloadDecoration({name, AddressOf(tab, name), kTabSpecs[tab].kind, L""});
        return;
    }
}

void CWndSelectShop::OnItemClick(CControlUI* button)
{
    std::wstring id = button->GetUserData().GetData();
    std::wstring title = button->GetText().GetData();
    if (IsTabSelected(kTabVoice)) {
        // A failure leaves the button as it was, for another try.
        if (!DownloadVoice(id, title, m_tabs[kTabVoice].pMap)) return;
        button->SetEnabled(false);
        if (m_pMain) m_pMain->NotifyVoiceWindow(ItemName(id, title, m_tabs[kTabVoice].pMap));
        return;
    }
    // Atmospheres and borders stay enabled until their ready message arrives.
    for (int tab : {kTabAtmosphere, kTabCameBorder}) {
        if (!IsTabSelected(tab)) continue;
        std::wstring name = ItemName(id, title, m_tabs[tab].pMap);
        if (m_pMain) m_pMain->DownloadDecoration({name, AddressOf(tab, name), kTabSpecs[tab].kind, L""});
        return;
    }
}

// An item the map no longer holds has no address; the map is not grown by asking.
std::string CWndSelectShop::AddressOf(int tab, const std::wstring& name) const
{
    const DecorationMap* map = m_tabs[tab].pMap;
    auto entry = map ? map->find(name) : DecorationMap::const_iterator();
    return map && entry != map->end() ? entry->second.strUrl : std::string();
}

// Synchronous on the UI thread: one GET of the sound, stored as folder + title +
// ".wav". The title names the file, so only a safe one is used; and only a 2xx
// answer that is a RIFF/WAVE file, with the list's digest where it gives one, is
// stored, so an error page never becomes a sound.
bool CWndSelectShop::DownloadVoice(const std::wstring& id, const std::wstring& title, DecorationMap* map)
{
    if (!map || !IsSafeName(title)) {
        SHOPLOG(LOG_ERROR, L"shop: sound effect refused: %ls\n", title.c_str());
        return false;
    }
    auto entry = map->find(ItemName(id, title, map));
    if (entry == map->end()) return false;
    CByteBuffer reply;
    long status = 0;
    if (!CThirdCommon::HttpRequest(entry->second.strUrl, std::string(), &reply, false, nullptr, &status)) return false;
    if (status < 200 || status > 299 || !IsWaveFile(reply)) {
        SHOPLOG(LOG_ERROR, L"shop: sound effect %ls is no sound (HTTP %ld)\n", title.c_str(), status);
        return false;
    }
    const std::wstring& digest = entry->second.strCheckCode;
    if (!digest.empty() && !SameDigest(Md5Hex(reply.GetData(), (size_t)reply.GetSize()), digest)) {
        SHOPLOG(LOG_ERROR, L"shop: sound effect %ls does not match its digest\n", title.c_str());
        return false;
    }
    if (!SaveBufferToFile(m_tabs[kTabVoice].strFolder + title + L".wav", &reply)) return false;
    entry->second.bNeedDownload = false;
    return true;
}

// ---- the main window's messages ------------------------------------------------------

CControlUI* CWndSelectShop::FindPackButton(const std::wstring& name) const
{
    for (int tab : {kTabBackAnimator, kTabTextScore}) {
        CListUI* list = m_tabs[tab].pList;
        for (int row = 0; list && row < list->GetCount(); ++row) {
            CControlUI* button = m_PaintManager.FindSubControlByName(list->GetItemAt(row), kPackButton);
            if (button && button->GetUserData() == name.c_str()) return button;
        }
    }
    return nullptr;
}

CControlUI* CWndSelectShop::FindGridButton(int tab, const std::wstring& name) const
{
    CListUI* list = m_tabs[tab].pList;
    for (int row = 0; list && row < list->GetCount(); ++row) {
        for (const wchar_t* buttonName : kItemButtons) {
            CControlUI* button = m_PaintManager.FindSubControlByName(list->GetItemAt(row), buttonName);
            if (!HoldsItem(button)) continue;
            if (ItemName(button->GetUserData().GetData(), button->GetText().GetData(), m_tabs[tab].pMap) == name)
                return button;
        }
    }
    return nullptr;
}

CControlUI* CWndSelectShop::FindVoiceButton(const std::wstring& title) const
{
    CListUI* list = m_tabs[kTabVoice].pList;
    for (int row = 0; list && row < list->GetCount(); ++row) {
        for (const wchar_t* buttonName : kItemButtons) {
            CControlUI* button = m_PaintManager.FindSubControlByName(list->GetItemAt(row), buttonName);
            if (HoldsItem(button) && button->GetText() == title.c_str()) return button;
        }
    }
    return nullptr;
}

// The item name is freed here whether or not a control shows it. The ready messages also follow a failed download: the map, which the main window
// updated before posting, tells which, so a failure is offered again.
LRESULT CWndSelectShop::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (!CarriesItemName(uMsg)) return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    std::unique_ptr<std::wstring> payload(reinterpret_cast<std::wstring*>(wParam));
    const std::wstring name = payload ? *payload : std::wstring();
    payload.reset();
    auto stillWanted = [this](int tab, const std::wstring& item) {
        const DecorationMap* map = m_tabs[tab].pMap;
        auto entry = map ? map->find(item) : DecorationMap::const_iterator();
        return map && entry != map->end() && entry->second.bNeedDownload;
    };
    CControlUI* control = nullptr;
    switch (uMsg) {
    case WM_RES_DOWNLOAD_PROGRESS:
        if ((control = FindPackButton(name))) {
            wchar_t text[32] = {};
            swprintf(text, 32, L"%d%%", (int)lParam);
            control->SetText(text);
            control->SetEnabled(false);
        }
        break;
    case WM_SHOP_PACK_READY:
        if ((control = FindPackButton(name))) {
            bool failed = stillWanted(kTabBackAnimator, name) || stillWanted(kTabTextScore, name);
            control->SetText(failed ? kOfferDownload : L"100%");
            control->SetEnabled(failed);
        }
        break;
    case WM_SHOP_ATMOSPHERE_READY:
        if ((control = FindGridButton(kTabAtmosphere, name))) control->SetEnabled(stillWanted(kTabAtmosphere, name));
        break;
    case WM_SHOP_CAMEBORDER_READY:
        if ((control = FindGridButton(kTabCameBorder, name))) control->SetEnabled(stillWanted(kTabCameBorder, name));
        break;
    case WM_SHOP_VOICE_DELETED:
        if ((control = FindVoiceButton(name))) control->SetEnabled(true);
        break;
    case WM_SHOP_PACK_DELETED:
        if ((control = FindPackButton(name))) {
            control->SetEnabled(true);
            control->SetText(kOfferDownload);
        }
        break;
    case WM_SHOP_ATMOSPHERE_DELETED:
        if ((control = FindGridButton(kTabAtmosphere, name))) control->SetEnabled(true);
        break;
    case WM_SHOP_CAMEBORDER_DELETED:
        if ((control = FindGridButton(kTabCameBorder, name))) control->SetEnabled(true);
        break;
    default: break;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
