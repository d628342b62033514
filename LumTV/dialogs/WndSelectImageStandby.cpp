#include "WndSelectImageStandby.h"

#include "DecorationResources.h"
#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"

#include <chrono>
#include <thread>

using namespace DuiLib;

namespace {

const wchar_t* const kRowLayout = L"UIItemListStandbyPicture.xml";
const wchar_t* const kCellNames[3] = {L"ID_OPT_LIST_STANDBY_PICTURE_1", L"ID_OPT_LIST_STANDBY_PICTURE_2",
                                      L"ID_OPT_LIST_STANDBY_PICTURE_3"};
const int kStandbyTag = 61;

// "<id>_<title>" shows its title; a name without "_" shows whole.
std::wstring TitleOf(const std::wstring& baseName)
{
    size_t bar = baseName.find(L'_');
    return bar == std::wstring::npos ? baseName : baseName.substr(bar + 1);
}

} // namespace

CWndSelectImageStandby::CWndSelectImageStandby(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                               const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName.GetData()),
      m_bEditMode(!sourceName.IsEmpty())
{
    if (!m_pMain) return;
    m_strStandbyFolder = m_pMain->GetPicturesFolder() + L"standby/";
    m_pStandbyMap = &m_pMain->GetStandbyMap();
    LoadStandbyList(false);
}

void CWndSelectImageStandby::InitWindow()
{
    m_pList = static_cast<CListUI*>(m_PaintManager.FindControl(L"ID_SELECT_LIST_STANDBY_PICTURE"));
}

// Once per run unless forced; the packs that are not on disk yet are queued.
void CWndSelectImageStandby::LoadStandbyList(bool force)
{
    if (m_pMain) m_pMain->RequestDecorationList(DECORATION_STANDBY, force);
}

void CWndSelectImageStandby::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    if (m_bEditMode) {
        wchar_t path[kObsTextChars] = {};
        int opacity = 100, similarity = 0, smoothness = 0;
        bool keyOn = false;
        uint32_t keyColor = 0;
        if (m_pObsCore->GetImageSource(m_strSourceName.c_str(), path, &opacity, &keyOn, &keyColor, &similarity,
                                       &smoothness) > 0) {
            path[kObsTextChars - 1] = 0;
            m_strPath = path;
            m_nOpacity = opacity;
            m_bKeyOn = keyOn;
            m_uKeyColor = keyColor;
            m_nSimilarity = similarity;
            m_nSmoothness = smoothness;
        }
    }
    m_strChosenPath = m_strPath;
    RebuildPictureList();
}

std::wstring CWndSelectImageStandby::PicturePath(const std::wstring& baseName) const
{
    return m_strStandbyFolder + baseName + L"/standbypicture.jpg";
}

// The packs on disk in name order, three to a row.
void CWndSelectImageStandby::RebuildPictureList()
{
    if (!m_pList || !m_pStandbyMap) return;
    m_pList->RemoveAll();
    m_pRow = nullptr;
    for (const auto& [baseName, item] : *m_pStandbyMap)
        if (!item.bNeedDownload) AddPictureCell(baseName);
}

void CWndSelectImageStandby::AddPictureCell(const std::wstring& baseName)
{
    if (!m_pRow) {
        m_nNextCell = 0;
        m_pRow = m_bRowLayoutParsed ? m_rowBuilder.Create(nullptr, &m_PaintManager)
                                    : m_rowBuilder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
        if (!m_pRow) return;
        m_bRowLayoutParsed = true;
        m_pList->Add(m_pRow);
    }
    auto* cell = static_cast<COptionUI*>(m_PaintManager.FindSubControlByName(m_pRow, kCellNames[m_nNextCell]));
    if (cell) {
        // The thumbnail above, the pack's name under it. It is decoded on the toolkit's
        // workers at the cell's size and kept until its file changes (fetched again
        // under the same name), so opening again or a refresh decodes nothing anew.
        std::wstring thumbnail = m_strStandbyFolder + baseName + L".png";
        CDuiString image = ImageFileString(thumbnail.c_str());
        cell->SetBkImage(image.IsEmpty() ? image : image + L" dest='0,0,160,56'");
        cell->SetUserData(baseName.c_str());
        cell->SetText(TitleOf(baseName).c_str());
        cell->SetToolTip(TitleOf(baseName).c_str());
        cell->SetTag((UINT_PTR)m_pRow);
        cell->SetVisible(true);
        // The current picture is shown chosen; selecting it here is no choice of the host's.
        if (m_strChosenPath.find(L"/" + baseName + L"/") != std::wstring::npos) cell->Selected(true, false);
    }
    if (++m_nNextCell == 3) m_pRow = nullptr;
}

bool CWndSelectImageStandby::IsPictureCell(CControlUI* control) const
{
    if (!control) return false;
    for (const wchar_t* name : kCellNames)
        if (control->GetName() == name) return true;
    return false;
}

// Until the window has had mouse input the toolkit reports (-1, -1): such a change
// comes from building the grid, not from the host.
void CWndSelectImageStandby::OnSelectChange(TNotifyUI& msg)
{
    if (msg.ptMouse.x == -1 || msg.ptMouse.y == -1) return;
    if (!IsPictureCell(msg.pSender)) return;
    std::wstring baseName = msg.pSender->GetUserData().GetData();
    m_strChosenPath = PicturePath(baseName);
    m_strChosenTitle = msg.pSender->GetToolTip().GetData();
}

void CWndSelectImageStandby::OnOK()
{
    if (m_strChosenPath.empty()) {
        ShowMsgBox(m_hWnd, L"请选中图片后，再点击确认！", L"星澜助手", 0, WS_EX_APPWINDOW);
        return;
    }
    // Without an engine there is nothing to add to.
    if (!m_pObsCore || !m_pMain) {
        Close(2);
        return;
    }
    std::wstring name = m_strSourceName;
    if (!m_bEditMode) {
        const wchar_t* added = m_pObsCore->AddImageSource(m_strChosenPath.c_str(), m_nOpacity, m_bKeyOn, m_uKeyColor,
                                                          m_nSimilarity, m_nSmoothness, kStandbyTag);
        name = added ? added : L"";
        if (!name.empty()) m_pMain->AddSource(name.c_str(), false, true, 0, kStandbyTag);
    } else {
        m_pObsCore->UpdateImageSource(name.c_str(), m_strChosenPath.c_str(), m_nOpacity, m_bKeyOn, m_uKeyColor,
                                      m_nSimilarity, m_nSmoothness);
        m_pMain->SelectSource(name.c_str());
    }
    // The picture is applied under the name it has now: a title taken in another
    // scene gives the name made unique, and a refused renaming keeps the old one.
    std::wstring applied = name;
    if (!m_strChosenTitle.empty() && m_strChosenTitle != name) {
        std::wstring unique;
        m_pMain->MakeUniqueSourceName(m_strChosenTitle.c_str(), unique);
        if (m_pMain->RenameSource(name.c_str(), m_strChosenTitle.c_str())) applied = unique;
    }
    if (!m_strChosenTitle.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_pObsCore->ApplyStandbyPicture(applied.c_str());
    }
    Close(1);
}

void CWndSelectImageStandby::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_SELECT_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") {
        Close(2);
    } else if (name == L"ID_Lum_Button_OK_UI") {
        OnOK();
    } else if (name == L"ID_BTN_REFRESH_PICTURE") {
        LoadStandbyList(true);
        RebuildPictureList();
    }
}

LRESULT CWndSelectImageStandby::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg != WM_STANDBY_READY) return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    RebuildPictureList();
    bHandled = TRUE;
    return 0;
}
