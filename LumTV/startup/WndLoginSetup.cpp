#include "WndLoginSetup.h"

#include "Log.h"

using namespace DuiLib;

CWndLoginSetup::CWndLoginSetup(CDuiString skinFile, CDuiString skinFolder)
    : m_strSkinFile(skinFile), m_strSkinFolder(skinFolder)
{
}

CWndLoginSetup::~CWndLoginSetup() = default;

void CWndLoginSetup::SetOptions(bool deleteSource, bool deleteProperty)
{
    m_bDeleteSource = deleteSource;
    m_bDeleteProperty = deleteProperty;
}

void CWndLoginSetup::GetOptions(bool& deleteSource, bool& deleteProperty) const
{
    deleteSource = m_bDeleteSource;
    deleteProperty = m_bDeleteProperty;
}

LRESULT CWndLoginSetup::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndLoginSetup::InitWindow()
{
    m_pDeleteSource = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_SOURCE"));
    m_pDeleteProperty = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_PROPERTY"));
}

void CWndLoginSetup::Notify(TNotifyUI& msg)
{
    const CDuiString& type = msg.sType;
    if (type.CompareNoCase(DUI_MSGTYPE_CLICK) == 0) OnClick(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_WINDOWINIT) == 0) OnPrepar();
    else if (type.CompareNoCase(DUI_MSGTYPE_SETFOCUS) == 0) OnSetFocusNotify(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_KILLFOCUS) == 0) OnKillFocusNotify(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_ITEMSELECT) == 0) OnItemSelect(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_TEXTCHANGED) == 0) OnTextChange(msg);
}

void CWndLoginSetup::OnPrepar()
{
    SetIcon(109);
    if (m_pDeleteSource) m_pDeleteSource->Selected(m_bDeleteSource);
    if (m_pDeleteProperty) m_pDeleteProperty->Selected(m_bDeleteProperty);
}

void CWndLoginSetup::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    if (name == L"ID_BTN_OK") {
        if (m_pDeleteSource) m_bDeleteSource = m_pDeleteSource->IsSelected();
        if (m_pDeleteProperty) m_bDeleteProperty = m_pDeleteProperty->IsSelected();
        LogOptions();
        Close(1);
    } else if (name == L"ID_BTN_CLOSE" || name == L"ID_BTN_CANCEL") {
        CancelClose();
    }
}

void CWndLoginSetup::CancelClose()
{
    LogOptions();
    Close(2);
}

void CWndLoginSetup::LogOptions()
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndLoginSetup OnClose, DeleteSource:%d、DeleteProperty:%d\n",
                               (int)m_bDeleteSource, (int)m_bDeleteProperty);
}

LRESULT CWndLoginSetup::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE) {
        CancelClose();
        return TRUE;
    }
    return wParam == VK_RETURN;
}

LRESULT CWndLoginSetup::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_SYSKEYDOWN && wParam == VK_F4) {
        CancelClose();
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
