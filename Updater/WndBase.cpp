#include "WndBase.h"

using namespace DuiLib;

CWndBase::CWndBase(CDuiString skinFile, CDuiString skinFolder, void* owner)
    : m_strSkinFile(skinFile), m_strSkinFolder(skinFolder)
{
}

CWndBase::~CWndBase() = default;

LRESULT CWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndBase::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CWndBase::OnClick(TNotifyUI& msg)
{
    WindowImplBase::OnClick(msg);
}

void CWndBase::Notify(TNotifyUI& msg)
{
    const CDuiString& type = msg.sType;
    if (type.CompareNoCase(L"click") == 0) OnClick(msg);
    else if (type.CompareNoCase(L"valuechanged") == 0) OnValueChange(msg);
    else if (type.CompareNoCase(L"selectchanged") == 0) OnSelectChange(msg);
    else if (type.CompareNoCase(L"windowinit") == 0) OnPrepar();
    else if (type.CompareNoCase(L"itemselect") == 0) OnItemSelect(msg);
    else if (type.CompareNoCase(L"tabselect") == 0) OnTabSelect(msg);
    else if (type.CompareNoCase(L"menu") == 0) OnMenu(msg);
}
