#include "StandInDialog.h"

#include "win32/Window.h"

using namespace DuiLib;

namespace {
// One layout serves every stand-in; the layout each was made for is only kept.
const wchar_t* const kSharedLayout = L"StandInDialog.xml";
}

CStandInDialog::CStandInDialog(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName,
                               const wchar_t* purpose)
    : CWndBase(kSharedLayout, skinFolder, mainWnd, true), m_strSkinName(skinFile), m_strSourceName(sourceName),
      m_strPurpose(purpose ? purpose : L"")
{
}

void CStandInDialog::OnPrepar()
{
    wchar_t title[256] = {};
    GetWindowTextW(m_hWnd, title, 256);
    if (CControlUI* label = m_PaintManager.FindControl(L"ID_STANDIN_TITLE")) label->SetText(title);
    if (CControlUI* label = m_PaintManager.FindControl(L"ID_STANDIN_PURPOSE")) label->SetText(m_strPurpose.c_str());
    if (CControlUI* label = m_PaintManager.FindControl(L"ID_STANDIN_SOURCE")) {
        if (m_strSourceName.IsEmpty()) label->SetVisible(false);
        else label->SetText((std::wstring(L"编辑：") + m_strSourceName.GetData()).c_str());
    }
}

void CStandInDialog::OnClick(TNotifyUI& msg)
{
    if (msg.pSender && msg.pSender->GetName() == L"closebtn") OnCloseBtn();
}
