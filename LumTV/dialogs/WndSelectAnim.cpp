#include "WndSelectAnim.h"

#include "FileChoice.h"
#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"
#include "win32/FileSys.h"

#include <array>

using namespace DuiLib;

namespace {

bool IsFolder(const CDuiString& path)
{
    if (path.IsEmpty()) return false;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

CWndSelectAnim::CWndSelectAnim(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_bEditMode(!sourceName.IsEmpty()),
      m_strSourceName(sourceName)
{
}

void CWndSelectAnim::InitWindow()
{
    m_pEditPath = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"ID_Lum_Edit_Image_Path_NameUI"));
    m_pEditInterval = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"ID_ANIM_EDIT_REPLAY_SLAP"));
    m_pLabelInterval = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_ANIM_REPLAY_TEXT_SLAP"));
    m_pOptLoop = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_ANIM_OPT_REPLAY"));
}

// Nothing is read from the engine, in edit mode either: the path starts empty.
void CWndSelectAnim::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    if (m_pOptLoop) m_pOptLoop->Selected(false);
}

void CWndSelectAnim::ChooseFolder()
{
    std::wstring current = m_pEditPath ? m_pEditPath->GetText().GetData() : L"", folder;
    if (ChooseExistingFolder(m_hWnd, L"选择动画路径", current, folder) && m_pEditPath)
        m_pEditPath->SetText(folder.c_str());
}

bool CWndSelectAnim::ApplyAnim(bool showMessage)
{
    CDuiString path = m_pEditPath ? m_pEditPath->GetText() : CDuiString();
    if (!IsFolder(path)) {
        if (showMessage) ShowMsgBox(m_hWnd, L"请选择动画路径！", L"星澜助手", 0, WS_EX_APPWINDOW);
        return false;
    }
    if (!m_strSourceName.IsEmpty()) return true;
    if (!m_pObsCore || !m_pMain) return false;
    // The engine reads one zeroed block per folder; a longer path is refused, not cut.
    if (path.GetLength() >= kObsTextChars) return false;
    std::array<wchar_t, kObsTextChars> folder{};
    wcsncpy(folder.data(), path.GetData(), folder.size() - 1);
    const wchar_t* folders[1] = {folder.data()};
    const wchar_t* added = m_pObsCore->AddAnimSource(folders, 1, m_pOptLoop && m_pOptLoop->IsSelected(), 0, 0, -1);
    std::wstring name = added ? added : L"";
    if (name.empty()) return false;
    bool result = m_pMain->AddSource(name.c_str(), false, true, 0, 58);
    m_strSourceName = name.c_str();
    return result;
}

void CWndSelectAnim::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_Select_ImageUI") {
        ChooseFolder();
    } else if (name == L"ID_ANIM_BTN_MARK") {
        if (m_pEditPath && m_pMain) m_pEditPath->SetText(m_pMain->GetStationLogoPath().c_str());
        if (m_pOptLoop) m_pOptLoop->Selected(true);
    } else if (name == L"ID_Lum_Button_OK_UI") {
        if (ApplyAnim(true)) Close(1);
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") {
        Close(2);
    }
}
