/*
 * Lets the user type a new name for a source and has the main window apply it. The old name
 * arrives at construction, fills the edit box and is compared again at OK, where the checks run in
 * order and the rename itself comes last.
 */
#include "WndRename.h"

#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"

using namespace DuiLib;

CWndRename::CWndRename(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString oldName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strOldName(oldName)
{
}

void CWndRename::InitWindow()
{
    m_pEdit = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_RENAME_EDIT"));
}

void CWndRename::OnPrepar()
{
    if (m_pEdit) m_pEdit->SetText(m_strOldName);
}

void CWndRename::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_SELECT_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") Close(2);
    else if (name == L"ID_Lum_Button_OK_UI") OnOK();
}

void CWndRename::Tell(const wchar_t* text)
{
    ShowMsgBox(m_hWnd, text, L"星澜助手", 0, 0x40000);
}

void CWndRename::OnOK()
{
    CDuiString text = m_pEdit ? m_pEdit->GetText() : CDuiString();
    // Must come before the check for a taken name, which would find the source itself under its
    // unchanged name.
    if (text == m_strOldName) {
        Close(1);
    } else if (text.IsEmpty()) {
        Tell(L"资源名称不能为空");
    } else if (m_pMain && m_pMain->SourceNameExists(text.GetData())) {
        Tell(L"该资源名称已存在，请重新命名！");
    } else if (!m_pMain || !m_pMain->RenameSource(m_strOldName.GetData(), text.GetData())) {
        Tell(L"重命名失败，请重试！");
    } else {
        Close(1);
    }
}
