#include "WndSelectVoice.h"

#include "AtmospherePack.h"
#include "DecorationResources.h"
#include "FileHelpers.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndAtmospherePos.h"
#include "WndMsgBoxUI.h"

#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <cwchar>

using namespace DuiLib;

namespace {

const wchar_t* const kEmpty = L"(空)";
const wchar_t* const kRowLayout = L"UIItemListVoice.xml";
const wchar_t* const kMenuFile = L"MenuSelectVoice.xml";
const int kColumns = 5;
const int kNarrow = 280, kWide = 740, kHeight = 420;
const int kShopVoiceTab = 0, kShopAtmosphereTab = 3;

std::wstring Numbered(const wchar_t* format, int n)
{
    wchar_t text[64];
    swprintf(text, 64, format, n);
    return text;
}

// The integer before and after the first "_" of a user data "id_kind".
std::pair<int, int> SplitUserData(const std::wstring& data)
{
    size_t split = data.find(L'_');
    int first = (int)std::wcstol(data.c_str(), nullptr, 10);
    int second = split == std::wstring::npos ? 0 : (int)std::wcstol(data.c_str() + split + 1, nullptr, 10);
    return {first, second};
}

bool IsPlayButton(const CDuiString& name)
{
    for (int n = 1; n <= kColumns; ++n)
        if (name == Numbered(L"ID_LIST_ITEM_VOICE_BTN_%d", n).c_str()) return true;
    return false;
}

bool IsDeleteButton(const CDuiString& name)
{
    for (int n = 1; n <= kColumns; ++n)
        if (name == Numbered(L"ID_LIST_ITEM_VOICE_BTN_DELETE_%d", n).c_str()) return true;
    return false;
}

// 1 to 9 for a shortcut button, else 0.
int SlotOf(const CDuiString& name)
{
    for (int n = 1; n <= CWndSelectVoice::kSlots; ++n)
        if (name == Numbered(L"ID_BTN_VOICE_%d", n).c_str()) return n;
    return 0;
}

std::wstring TitleOf(const std::wstring& name)
{
    size_t split = name.find(L'_');
    return split == std::wstring::npos ? name : name.substr(split + 1);
}

} // namespace

CWndSelectVoice::CWndSelectVoice(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
    m_strVoiceFolder = GetDecorationFolder(DECORATION_SOUND);
    m_strAtmosphereFolder = GetDecorationFolder(DECORATION_ATMOSPHERE);
    if (m_pMain) {
        m_pVoiceMap = &m_pMain->GetVoiceMap();
        m_pAtmosphereMap = &m_pMain->GetAtmosphereMap();
    }
    RefreshAtmosphereList(false);
}

CWndSelectVoice::~CWndSelectVoice()
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice Release Start: %d\r\n", (int)GetTickCount());
    m_player.Uninit();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice Release End: %d\r\n", (int)GetTickCount());
}

bool CWndSelectVoice::RefreshAtmosphereList(bool force)
{
    return m_pMain && m_pMain->RefreshAtmosphereMap(force);
}

void CWndSelectVoice::InitWindow()
{
    m_pLabelShortcut = m_PaintManager.FindControl(L"ID_LABEL_VOICE_SHORTCUT");
    m_pSlider = dynamic_cast<CSliderUI*>(m_PaintManager.FindControl(L"ID_SLIDER_VOICE_AUDIO"));
    m_pBtnExpand = m_PaintManager.FindControl(L"ID_BTN_VOICE_EXPAND");
    m_pBtnSpread = m_PaintManager.FindControl(L"ID_BTN_VOICE_SPREAD");
    m_pOptVoice = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_SELECT_OPT_VOICE"));
    m_pOptAtmosphere = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_SELECT_OPT_ATMOSPHERE"));
    m_pTab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"ID_SELECT_TOB_VOICE"));
    m_pAtmosphereButtons = m_PaintManager.FindControl(L"ID_HOR_ATMOSPHERE_POS");
    m_pVoiceList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"ID_LIST_VOICE_NATIVE"));
    m_pAtmosphereList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"ID_LIST_ATMOSPHERE"));
}

void CWndSelectVoice::OnPrepar()
{
    m_bInited = true;
    if (!m_pMain) return;
    SetIcon(109);
    // A shortcut may name an atmosphere still being listed: the slots wait for the list.
    if (!m_pMain->IsAtmosphereListFetching()) LoadShortcuts();
    BroadcastVoice(L"", 0);   // binds the player
    m_player.SetVol((float)(m_pSlider ? m_pSlider->GetValue() : 20) / 100.0f);
    ReloadVoiceList();
    ReloadAtmosphereList();
    if (m_pTab) m_pTab->SelectItem(0, false);
}

// ---- the lists -----------------------------------------------------------------------

void CWndSelectVoice::ReloadVoiceList()
{
    if (m_pVoiceList) m_pVoiceList->RemoveAll();
    m_voiceRows.filling = nullptr;
    FillList(m_pVoiceList, m_pVoiceMap, 0);
}

void CWndSelectVoice::ReloadAtmosphereList()
{
    if (m_pAtmosphereList) m_pAtmosphereList->RemoveAll();
    m_atmosphereRows.filling = nullptr;
    FillList(m_pAtmosphereList, m_pAtmosphereMap, 1);
}

// A pack came (downloaded, or listed with its thumbnail); the end of a list fetch
// also lets the slots be read.
void CWndSelectVoice::OnAtmosphereReady()
{
    ReloadAtmosphereList();
    if (m_bInited && !m_bShortcutsLoaded && m_pMain && !m_pMain->IsAtmosphereListFetching()) LoadShortcuts();
}

void CWndSelectVoice::FillList(CListUI* list, DecorationMap* map, int kind)
{
    if (!list || !map) return;
    for (const auto& [name, item] : *map)
        if (!item.bNeedDownload) AddItem(list, name, kind);
}

void CWndSelectVoice::AddItem(CListUI* list, const std::wstring& name, int kind)
{
    stRows& rows = kind == 0 ? m_voiceRows : m_atmosphereRows;
    if (!rows.filling || list->GetCount() == 0) {
        CControlUI* row = rows.loaded ? rows.builder.Create(nullptr, &m_PaintManager)
                                      : rows.builder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
        if (!row) return;
        rows.loaded = true;
        list->Add(row);
        rows.filling = row;
        rows.column = 0;
    }
    int n = rows.column + 1;
    CControlUI* play = m_PaintManager.FindSubControlByName(rows.filling, Numbered(L"ID_LIST_ITEM_VOICE_BTN_%d", n).c_str());
    CControlUI* remove =
        m_PaintManager.FindSubControlByName(rows.filling, Numbered(L"ID_LIST_ITEM_VOICE_BTN_DELETE_%d", n).c_str());
    size_t split = name.find(L'_');
    std::wstring id = split == std::wstring::npos ? name : name.substr(0, split);
    if (play) {
        play->SetText(TitleOf(name).c_str());
        play->SetUserData((id + L"_" + std::to_wstring(kind)).c_str());
        if (kind == 1) play->SetBkImage(ImageFileString((m_strAtmosphereFolder + name + L".png").c_str()));
        play->SetVisible(true);
        play->SetTag((UINT_PTR)rows.filling);
    }
    if (remove) {
        remove->SetUserData(name.c_str());
        remove->SetVisible(true);
        remove->SetTag((UINT_PTR)rows.filling);
    }
    if (++rows.column >= kColumns) rows.filling = nullptr;
}

// ---- clicks and notifications -----------------------------------------------------------

void CWndSelectVoice::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    CDuiString name = sender ? sender->GetName() : CDuiString();
    if (sender && sender == m_pBtnExpand) {
        Resize(true);
    } else if (sender && sender == m_pBtnSpread) {
        Resize(false);
    } else if (name == L"ID_BTN_VOICE_SHOP") {
        int tab = m_pOptAtmosphere && m_pOptAtmosphere->IsSelected() ? kShopAtmosphereTab : kShopVoiceTab;
        if (m_pMain) m_pMain->ShowShopWindow(m_hWnd, tab);
    } else if (name == L"ID_BTN_REFRESH_ATMOSPHERE") {
        if (RefreshAtmosphereList(true)) ReloadAtmosphereList();
    } else if (name == L"ID_BTN_ATMOSPHERE_POS") {
        CWndAtmospherePos::Run(m_pMain, m_hWnd);
    } else if (name == L"ID_SELECT_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") {
        Close(8);
    } else if (name == L"ID_Lum_Button_OK_UI") {
        SaveShortcuts();
        Close(1);
    } else if (SlotOf(name) > 0) {
        PlayButton(sender->GetUserData().GetData(), sender->GetText().GetData());
    } else if (IsDeleteButton(name)) {
        // A pack download or the shop may rebuild the list while the question is open,
        // freeing this button, and the owner's end may take this window: the item is
        // named before the question, and only a window still there deletes it.
        std::wstring item = sender->GetUserData().GetData();
        HWND self = m_hWnd;
        if (ShowMsgBox(self, L"确定要当前的音效从本地移除吗？", L"警告", 1, 0x40000) == IDOK && IsWindow(self))
            DeleteItem(item);
    } else if (IsPlayButton(name)) {
        PlayButton(sender->GetUserData().GetData(), sender->GetText().GetData());
    } else {
        CWndBase::OnClick(msg);
    }
}

void CWndSelectVoice::Resize(bool wide)
{
    if (m_pBtnExpand) m_pBtnExpand->SetVisible(!wide);
    if (m_pBtnSpread) m_pBtnSpread->SetVisible(wide);
    SetWindowPos(m_hWnd, nullptr, 0, 0, wide ? kWide : kNarrow, kHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWndSelectVoice::OnSelectChange(TNotifyUI& msg)
{
    bool atmosphere = msg.pSender && msg.pSender == m_pOptAtmosphere && m_pOptAtmosphere->IsSelected();
    bool voice = msg.pSender && msg.pSender == m_pOptVoice && m_pOptVoice->IsSelected();
    if (!atmosphere && !voice) return;
    if (m_pTab) m_pTab->SelectItem(atmosphere ? 1 : 0, false);
    if (m_pAtmosphereButtons) m_pAtmosphereButtons->SetVisible(atmosphere);
}

void CWndSelectVoice::OnValueChange(TNotifyUI& msg)
{
    if (msg.pSender != m_pSlider || !m_pSlider || msg.ptMouse.x == -1 || msg.ptMouse.y == -1) return;
    m_player.SetVol((float)m_pSlider->GetValue() / 100.0f);
}

LRESULT CWndSelectVoice::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_RBUTTONDOWN:
        OnShortcutMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MENU_COMMAND: {
        auto* item = reinterpret_cast<CDuiString*>(wParam);
        if (item) OnMenuCommand(item->GetData());
        delete item;
        return 0;
    }
    case WM_KEYDOWN:
        if (OnKeyDown(wParam)) return 0;
        break;
    case WM_SETFOCUS:
        if (m_pLabelShortcut) m_pLabelShortcut->SetText(L"(已激活)");
        break;
    case WM_KILLFOCUS:
        if (m_pLabelShortcut) m_pLabelShortcut->SetText(L"");
        break;
    default:
        break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWndSelectVoice::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_VOICE_LIST_CHANGED) ReloadVoiceList();
    else if (uMsg == WM_ATMOSPHERE_READY) OnAtmosphereReady();
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

bool CWndSelectVoice::OnKeyDown(WPARAM key)
{
    if (key >= 0x61 && key <= 0x69) {
        PlayShortcut((int)key - 0x60);
        return true;
    }
    return false;
}

// ---- shortcuts ------------------------------------------------------------------------

CControlUI* CWndSelectVoice::SlotButton(int slot)
{
    return m_PaintManager.FindControl(Numbered(L"ID_BTN_VOICE_%d", slot).c_str());
}

std::pair<std::wstring, int> CWndSelectVoice::ParseShortcutValue(const std::wstring& value) const
{
    bool known = (m_pVoiceMap && m_pVoiceMap->count(value)) || (m_pAtmosphereMap && m_pAtmosphereMap->count(value));
    size_t split = value.find(L'_');
    if (value == kEmpty || !known || split == std::wstring::npos) return {kEmpty, 0};
    return {value.substr(split + 1), (int)std::wcstol(value.c_str(), nullptr, 10)};
}

void CWndSelectVoice::LoadShortcuts()
{
    auto isFolder = [](const std::wstring& path) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    m_bShortcutsLoaded = true;
    if (!isFolder(m_strVoiceFolder) || !isFolder(m_strAtmosphereFolder)) return;
    struct { std::wstring file; const wchar_t* section; int kind; } files[] = {
        {GetVoiceIni(), L"voice", 0}, {GetAtmosphereIni(), L"atmosphere", 1}};
    for (const auto& f : files) {
        bool exists = PathFileExistsW(f.file.c_str());
        for (int n = 1; n <= kSlots; ++n) {
            std::wstring key = std::to_wstring(n);
            if (!exists) {
                WritePrivateProfileStringW(f.section, key.c_str(), kEmpty, f.file.c_str());
                if (f.kind == 0) m_slots[n] = stVoiceShortcut();
                continue;
            }
            wchar_t value[512] = {};
            GetPrivateProfileStringW(f.section, key.c_str(), L"", value, 512, f.file.c_str());
            auto [title, id] = ParseShortcutValue(value);
            if (f.kind == 0) m_slots[n] = {id, title, 0};
            else if (id != 0) m_slots[n] = {id, title, 1};
        }
    }
    for (int n = 1; n <= kSlots; ++n) LabelSlot(n);
}

void CWndSelectVoice::LabelSlot(int slot)
{
    CControlUI* button = SlotButton(slot);
    if (!button) return;
    const stVoiceShortcut& s = m_slots[slot];
    button->SetText(s.strName.c_str());
    button->SetUserData(Numbered(L"%d_", s.nId).append(std::to_wstring(s.nKind)).c_str());
    button->SetBkImage(s.nKind == 1
                           ? ImageFileString((m_strAtmosphereFolder + std::to_wstring(s.nId) + L"_" + s.strName + L".png").c_str())
                           : CDuiString());
}

void CWndSelectVoice::SaveShortcuts()
{
    if (!m_bShortcutsLoaded) return;   // the buttons do not hold the files' values yet
    for (int n = 1; n <= kSlots; ++n) {
        CControlUI* button = SlotButton(n);
        if (!button) continue;
        auto [id, kind] = SplitUserData(button->GetUserData().GetData());
        std::wstring text = button->GetText().GetData();
        std::wstring value = id == 0 ? text : std::to_wstring(id) + L"_" + text;
        std::wstring key = std::to_wstring(n);
        WritePrivateProfileStringW(L"voice", key.c_str(), kind == 0 ? value.c_str() : kEmpty, GetVoiceIni().c_str());
        WritePrivateProfileStringW(L"atmosphere", key.c_str(), kind == 1 ? value.c_str() : kEmpty,
                                   GetAtmosphereIni().c_str());
    }
}

void CWndSelectVoice::ClearShortcut(const std::wstring& title, int slot)
{
    for (auto& [n, s] : m_slots) {
        if (s.strName != title || n == slot) continue;
        s = stVoiceShortcut();
        if (CControlUI* button = SlotButton(n)) {
            button->SetText(kEmpty);
            button->SetUserData(L"0_0");
            button->SetBkImage(L"");
        }
        if (slot != 0) continue;
        WritePrivateProfileStringW(L"voice", std::to_wstring(n).c_str(), kEmpty, GetVoiceIni().c_str());
        break;
    }
}

void CWndSelectVoice::OnShortcutMenu(POINT point)
{
    CControlUI* control = m_PaintManager.FindControl(point);
    if (!control || !IsPlayButton(control->GetName()) || !m_pMain) return;
    SetMenuSubject(control);
    m_pMain->ShowMenu(m_hWnd, kMenuFile, point, &m_PaintManager);
}

// A play button's item name is kept by the delete button of its column.
void CWndSelectVoice::SetMenuSubject(CControlUI* button)
{
    m_menuSubject = stMenuSubject();
    CControlUI* row = button ? reinterpret_cast<CControlUI*>(button->GetTag()) : nullptr;
    if (!row) return;
    for (int n = 1; n <= kColumns; ++n) {
        if (button->GetName() != Numbered(L"ID_LIST_ITEM_VOICE_BTN_%d", n).c_str()) continue;
        CControlUI* remove = m_PaintManager.FindSubControlByName(row, Numbered(L"ID_LIST_ITEM_VOICE_BTN_DELETE_%d", n).c_str());
        if (remove) m_menuSubject = {SplitUserData(button->GetUserData().GetData()).second, remove->GetUserData().GetData()};
    }
}

// The play button of a listed item in the list as it is now; null when it is gone.
CControlUI* CWndSelectVoice::FindListButton(int kind, const std::wstring& name)
{
    CListUI* list = kind == 0 ? m_pVoiceList : kind == 1 ? m_pAtmosphereList : nullptr;
    for (int row = 0; list && row < list->GetCount(); ++row) {
        for (int n = 1; n <= kColumns; ++n) {
            CControlUI* item = list->GetItemAt(row);
            CControlUI* remove = m_PaintManager.FindSubControlByName(item, Numbered(L"ID_LIST_ITEM_VOICE_BTN_DELETE_%d", n).c_str());
            if (remove && remove->IsVisible() && name == remove->GetUserData().GetData())
                return m_PaintManager.FindSubControlByName(item, Numbered(L"ID_LIST_ITEM_VOICE_BTN_%d", n).c_str());
        }
    }
    return nullptr;
}

void CWndSelectVoice::OnMenuCommand(const std::wstring& item)
{
    int slot = 0;
    for (int n = 1; n <= kSlots && !slot; ++n)
        if (item == Numbered(L"ID_MENU_VOICE_%d", n)) slot = n;
    CControlUI* button = SlotButton(slot);
    CControlUI* subject = FindListButton(m_menuSubject.kind, m_menuSubject.name);
    if (!slot || !subject || !button) return;
    button->SetText(subject->GetText());
    button->SetUserData(subject->GetUserData());
    button->SetBkImage(subject->GetBkImage());
    auto [id, kind] = SplitUserData(subject->GetUserData().GetData());
    m_slots[slot] = {id, subject->GetText().GetData(), kind};
    ClearShortcut(m_slots[slot].strName, slot);
}

// ---- playing ---------------------------------------------------------------------------

void CWndSelectVoice::PlayShortcut(int slot)
{
    const stVoiceShortcut& s = m_slots[slot];
    std::wstring name = s.nKind != 0 ? std::to_wstring(s.nId) + L"_" + s.strName : s.strName;
    BroadcastVoice(name, s.nKind);
}

void CWndSelectVoice::PlayButton(const std::wstring& userData, const std::wstring& text)
{
    size_t split = userData.find(L'_');
    int kind = split == std::wstring::npos ? 0 : (int)std::wcstol(userData.c_str() + split + 1, nullptr, 10);
    std::wstring name = kind != 0 && split != std::wstring::npos ? userData.substr(0, split + 1) + text : text;
    BroadcastVoice(name, kind);
}

void CWndSelectVoice::BroadcastVoice(const std::wstring& name, int kind)
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice::BroadcastVoice Start: %d\r\n", (int)GetTickCount());
    // An atmosphere's animation shows whether or not the player module is there;
    // only its sound needs the module.
    std::wstring path = kind == 0 ? GetVoicePathName(name) : kind == 1 ? GetAtmospherePathName(name) : std::wstring();
    if ((kind == 0 || kind == 1) && m_player.Init(GetExeFolder() + L"WavFile.dll")) m_player.PlayFile(path);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice::BroadcastVoice End: %d\r\n", (int)GetTickCount());
}

std::wstring CWndSelectVoice::GetVoicePathName(const std::wstring& name) const
{
    return m_strVoiceFolder + name + L".wav";
}

std::wstring CWndSelectVoice::GetAtmospherePathName(const std::wstring& pack)
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice::GetAtmospherePathName Start: %d\r\n", (int)GetTickCount());
    stAtmosphereInfo info;
    std::wstring packFolder = m_strAtmosphereFolder + pack + L"/";
    // A pack name from a shortcut file that would leave the folder plays nothing.
    std::wstring checked;
    if (pack.empty() || !PackFilePath(m_strAtmosphereFolder, WideToUtf8(pack), checked) ||
        !ReadAtmosphereInfo(packFolder, info))
        return L"";
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSelectVoice::GetAtmospherePathName End: %d\r\n", (int)GetTickCount());
    if (info.bHasAtmosphere && m_pMain) {
        std::vector<wchar_t> buffers(7 * (size_t)kObsTextChars, L'\0');
        stTextInfo text;
        text.pText = &buffers[0];
        text.pFontFace = &buffers[kObsTextChars];
        text.bMarqueeFlag = true;
        stAnimInfo anim;
        anim.pPackPath = &buffers[2 * (size_t)kObsTextChars];
        anim.pBeginPictures = &buffers[3 * (size_t)kObsTextChars];
        anim.pFrontPictures = &buffers[4 * (size_t)kObsTextChars];
        anim.pBackPictures = &buffers[5 * (size_t)kObsTextChars];
        anim.pEndPictures = &buffers[6 * (size_t)kObsTextChars];
        anim.nX = info.nX;
        anim.nY = info.nY;
        anim.nAreaWidth = info.nWidth;
        anim.nAreaHeight = info.nHeight;
        int x, y, cx, cy;
        if (LoadAtmospherePos(x, y, cx, cy, pack, m_strAtmosphereFolder + L"AtmospherePos.ini")) {
            anim.nX = x;
            anim.nY = y;
            anim.nAreaWidth = cx;
            anim.nAreaHeight = cy;
        }
        anim.nMiddleDuration = info.nDuration;
        anim.nBackFrameDuration = info.nFrameDuration;
        ObsCopyText(anim.pBackPictures, kObsTextChars, info.strFrames.c_str());
        anim.nAtmosphere = 1;
        m_pMain->ShowAtmosphereEffect(&text, &anim);
        SetForegroundWindow(m_hWnd);   // the number-pad keys keep working
    }
    return info.bHasVoice ? info.strVoice : std::wstring();
}

void CWndSelectVoice::DeleteItem(const std::wstring& name)
{
    bool atmosphere = m_pOptAtmosphere && m_pOptAtmosphere->IsSelected();
    DecorationMap* map = atmosphere ? m_pAtmosphereMap : m_pVoiceMap;
    if (!map || !m_pMain) return;
    (*map)[name].bNeedDownload = true;
    ClearShortcut(TitleOf(name), 0);
    if (atmosphere) {
        m_pMain->DeleteAtmosphereRes(name);
        ReloadAtmosphereList();
    } else {
        m_pMain->DeleteVoiceRes(TitleOf(name));
        ReloadVoiceList();
    }
}
