#include "WndAtmospherePos.h"

#include "AtmospherePack.h"
#include "ComboItems.h"
#include "EditNumber.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"

#include "win32/Time.h"
#include "win32/Window.h"

#include <algorithm>
#include <climits>
#include <cwchar>

using namespace DuiLib;

namespace {

const wchar_t* const kCombo = L"ID_COM_ATMOSPHER_IMAGE_LIST";
const wchar_t* const kOptCustom = L"ID_OPT_ATMOSPHER_OPEN_POS";
const wchar_t* const kBtnPreview = L"ID_BTN_ATMOSPHER_PREVIEW_POS";
const wchar_t* const kThumbnail = L"ID_LAB_ATMOSPHER_IMAGE_BACK";
const wchar_t* const kEditX = L"ID_EDIT_ATMOSPHER_POS_X";
const wchar_t* const kEditY = L"ID_EDIT_ATMOSPHER_POS_Y";
const wchar_t* const kEditCx = L"ID_EDIT_ATMOSPHER_POS_CX";
const wchar_t* const kBtnSave = L"ID_BTN_ATMOSPHER_SAVE_POS";
const wchar_t* const kBtnRestore = L"ID_BTN_ATMOSPHER_RESTORE_POS";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const int kOpen = kNoEditBound;

template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<T*>(manager.FindControl(name));
}

int ReadInt(const CDuiString& text)
{
    long value = std::wcstol(text.GetData(), nullptr, 10);
    return (int)std::clamp(value, (long)INT_MIN, (long)INT_MAX);
}

void Show(CEditUI* edit, int value)
{
    if (edit) edit->SetText(std::to_wstring(value).c_str());
}

} // namespace

CWndAtmospherePos::CWndAtmospherePos(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, false), m_pMain(mainWnd)
{
    if (m_pMain) {
        m_strFolder = GetDecorationFolder(DECORATION_ATMOSPHERE);
        m_strPosFile = m_strFolder + L"AtmospherePos.ini";
        m_pMap = &m_pMain->GetAtmosphereMap();
    }
}

CWndAtmospherePos::~CWndAtmospherePos() = default;

int CWndAtmospherePos::Run(CLumTVWnd* mainWnd, HWND owner)
{
    auto* editor = new CWndAtmospherePos(L"select_atmosphere_pos.xml", L"skin", mainWnd);
    if (!editor->CreateWnd(owner, L"星澜气氛位置", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW)) {
        delete editor;
        return 0;
    }
    editor->CenterWindow();
    int result = (int)editor->ShowModal();
    if (IsWindow(editor->GetHWND())) DestroyWindow(editor->GetHWND());
    delete editor;
    return result;
}

void CWndAtmospherePos::InitWindow()
{
    m_pCombo = Find<CComboUI>(m_PaintManager, kCombo);
    m_pOptCustom = Find<COptionUI>(m_PaintManager, kOptCustom);
    m_pBtnPreview = m_PaintManager.FindControl(kBtnPreview);
    m_pThumbnail = m_PaintManager.FindControl(kThumbnail);
    m_pEditX = Find<CEditUI>(m_PaintManager, kEditX);
    m_pEditY = Find<CEditUI>(m_PaintManager, kEditY);
    m_pEditCx = Find<CEditUI>(m_PaintManager, kEditCx);
    m_pBtnSave = m_PaintManager.FindControl(kBtnSave);
    m_pBtnRestore = m_PaintManager.FindControl(kBtnRestore);
}

void CWndAtmospherePos::OnPrepar()
{
    m_bInited = true;
    if (m_pMap && m_pCombo)
        for (const auto& [pack, item] : *m_pMap) {
            if (item.bNeedDownload) continue;
            size_t split = pack.find(L'_');
            AddComboItem(m_pCombo, (split == std::wstring::npos ? pack : pack.substr(split + 1)).c_str(), pack.c_str());
        }
    if (m_pOptCustom) m_pOptCustom->Selected(false, false);
    EnableCustom(false);
    if (!m_pCombo || m_pCombo->GetCount() == 0) return;
    m_pCombo->SelectItem(0, false, false);
    CDuiString first = m_pCombo->GetItemAt(0)->GetUserData();
    m_pCombo->SetUserData(first);
    SetAtmosphereInfo(first.GetData());
}

void CWndAtmospherePos::EnableCustom(bool on)
{
    if (m_pBtnPreview) m_pBtnPreview->SetEnabled(!on);
    for (CControlUI* control : {(CControlUI*)m_pEditX, (CControlUI*)m_pEditY, (CControlUI*)m_pEditCx, m_pBtnSave})
        if (control) control->SetEnabled(on);
}

void CWndAtmospherePos::SetAtmosphereInfo(const std::wstring& pack)
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::SetAtmosphereInfo Start: %d\r\n", (int)GetTickCount());
    std::wstring packFolder = m_strFolder + pack + L"/";
    stAtmosphereInfo info;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::GetAtmospherePos Start: %d\r\n", (int)GetTickCount());
    // An unreadable description keeps the defaults shown before.
    if (ReadAtmosphereInfo(packFolder, info)) {
        m_defaults = {info.nX, info.nY, info.nWidth == 0 ? -1 : info.nWidth, info.nHeight == 0 ? -1 : info.nHeight};
        m_strThumbnail = info.strThumbnail.empty() ? packFolder : info.strThumbnail;
    } else {
        m_strThumbnail = packFolder;
    }
    m_strPack = pack;
    stValues saved;
    m_current = LoadAtmospherePos(saved.x, saved.y, saved.cx, saved.cy, pack, m_strPosFile) ? saved : m_defaults;
    Show(m_pEditX, m_current.x);
    Show(m_pEditY, m_current.y);
    Show(m_pEditCx, m_current.cx);
    if (m_pThumbnail) m_pThumbnail->SetBkImage(ImageFileString((m_strFolder + pack + L".png").c_str()));
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::SetAtmosphereInfo End: %d\r\n", (int)GetTickCount());
}

void CWndAtmospherePos::OnItemSelect(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || msg.pSender != m_pCombo || !m_pCombo) return;
    CControlUI* item = m_pCombo->GetItemAt(m_pCombo->GetCurSel());
    if (!item) return;
    m_pCombo->SetUserData(item->GetUserData());
    SetAtmosphereInfo(item->GetUserData().GetData());
}

void CWndAtmospherePos::OnSelectChange(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || msg.pSender != m_pOptCustom || !m_pOptCustom) return;
    EnableCustom(m_pOptCustom->IsSelected());
}

void CWndAtmospherePos::OnKillFocusNotify(TNotifyUI& msg)
{
    auto* edit = dynamic_cast<CEditUI*>(msg.pSender);
    if (!edit) return;
    struct { CEditUI* edit; int empty, low, high; } limits[] = {
        {m_pEditX, m_defaults.x, -1920, 1920}, {m_pEditY, m_defaults.y, -1080, 1080}, {m_pEditCx, m_defaults.cx, 20, 1920}};
    for (const auto& l : limits)
        if (edit == l.edit) Show(edit, ReadEditNumber(edit, l.low, l.high, l.empty));
}

void CWndAtmospherePos::RefreshEditsAndSave()
{
    Show(m_pEditX, m_current.x);
    Show(m_pEditY, m_current.y);
    Show(m_pEditCx, m_current.cx);
    std::wstring pack = m_pCombo ? std::wstring(m_pCombo->GetUserData().GetData()) : std::wstring();
    if (m_strPack.empty() || pack.empty()) return;
    SaveAtmospherePos(m_current.x, m_current.y, m_current.cx, m_current.cy, pack, m_strPosFile);
}

void CWndAtmospherePos::Preview()
{
    if (!m_pMain || m_strPack.empty()) return;
    POINT pos = {m_current.x, m_current.y};
    SIZE packSize = {m_defaults.cx, m_defaults.cy}, size = {m_current.cx, m_current.cy};
    if (m_pMain->ShowSetSourcePos(m_hWnd, m_strThumbnail.c_str(), &pos, &packSize, &size))
        m_current = {(int)pos.x, (int)pos.y, (int)size.cx, (int)size.cy};
    RefreshEditsAndSave();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::OnClick AtmospherPreviewPos: %d\r\n", (int)GetTickCount());
}

// The height follows the pack's proportions; without a usable pack width it is
// left to the frames (-1).
void CWndAtmospherePos::SaveInput()
{
    m_current.x = m_pEditX ? ReadInt(m_pEditX->GetText()) : m_current.x;
    m_current.y = m_pEditY ? ReadInt(m_pEditY->GetText()) : m_current.y;
    m_current.cx = m_pEditCx ? ReadInt(m_pEditCx->GetText()) : m_current.cx;
    m_current.cy = m_defaults.cx > 0 && m_defaults.cy > 0
                       ? (int)((long long)m_current.cx * m_defaults.cy / m_defaults.cx)
                       : -1;
    RefreshEditsAndSave();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::OnClick AtmospherSavePos: %d\r\n", (int)GetTickCount());
}

void CWndAtmospherePos::Restore()
{
    if (ShowMsgBox(m_hWnd, L"是否还原默认的气氛位置！", L"气氛", 1, 0x40000) == IDCANCEL) return;
    m_current = m_defaults;
    RefreshEditsAndSave();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndAtmospherePos::OnClick AtmospherRestorePos: %d\r\n", (int)GetTickCount());
}

void CWndAtmospherePos::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kBtnPreview) Preview();
    else if (name == kBtnSave) SaveInput();
    else if (name == kBtnRestore) Restore();
    else if (name == kBtnClose || name == kBtnCancel) Close(2);
    else if (name == kBtnOK) Close(1);
}
