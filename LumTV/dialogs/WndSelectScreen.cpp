/*
 * Offers the monitors in a combo box and keeps at most one capture for the dialog. A new selection
 * and OK both go through ApplyMonitor, which deletes the current capture before it adds the next.
 * m_strSourceName and m_nAppliedMonitor record what was made, so the same choice is not captured
 * twice and Cancel knows what to delete.
 */
#include "WndSelectScreen.h"

#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"

using namespace DuiLib;

CWndSelectScreen::CWndSelectScreen(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                   const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEditMode(!sourceName.IsEmpty())
{
}

void CWndSelectScreen::InitWindow()
{
    m_pCombo = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_Lum_Combo_Select_SCREEN"));
}

// Entry i stands for monitor i - 1. The first selection is made from no selection,
// so it captures nothing yet.
void CWndSelectScreen::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore || !m_pCombo) return;
    int count = m_pObsCore->GetMonitorCount();
    for (int i = 1; i <= count; ++i) {
        wchar_t text[32] = {};
        swprintf(text, 32, L"显示屏 %d", i);
        AddListLabelItem(m_pCombo, text);
    }
    m_pCombo->SelectItem(0);
}

bool CWndSelectScreen::ApplyMonitor(bool showMessage)
{
    int index = m_pCombo ? m_pCombo->GetCurSel() : -1;
    if (index < 0) {
        if (showMessage) ShowMsgBox(m_hWnd, L"请选择要抓取的屏幕", L"星澜助手", 0, WS_EX_APPWINDOW);
        return false;
    }
    // After a live choice, OK ends here without rebuilding the capture. At open the applied
    // monitor is -1, so OK on the untouched first entry does capture monitor 0.
    if (index == m_nAppliedMonitor) return true;
    if (!m_pObsCore || !m_pMain) return false;
    // The old capture is gone from here on, whether or not the new one comes.
    if (!m_strSourceName.IsEmpty()) {
        m_pMain->DeleteSourceByName(m_strSourceName.GetData());
        m_strSourceName.Empty();
        m_nAppliedMonitor = -1;
    }
    const wchar_t* added = m_pObsCore->AddMonitorSource(index);
    std::wstring name = added ? added : L"";
    if (name.empty()) return false;
    bool result = m_pMain->AddSource(name.c_str(), false, true, 0, 0);
    // Name and monitor are recorded even when the main window returned false, so the next choice
    // or Cancel can delete the capture.
    m_strSourceName = name.c_str();
    m_nAppliedMonitor = index;
    return result;
}

void CWndSelectScreen::OnItemSelect(TNotifyUI& msg)
{
    // For a DuiLib combo lParam is the previous selection, -1 when there was none; ApplyMonitor
    // reads the new one from the combo itself.
    if (msg.pSender == m_pCombo && (int)msg.lParam >= 0) ApplyMonitor(false);
}

// Only a capture this dialog added is taken back.
void CWndSelectScreen::OnCancel()
{
    if (!m_bEditMode && m_pMain && !m_strSourceName.IsEmpty()) m_pMain->DeleteSourceByName(m_strSourceName.GetData());
    Close(2);
}

void CWndSelectScreen::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") {
        // A failed capture keeps the dialog open for another choice.
        if (ApplyMonitor(true)) Close(1);
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") {
        OnCancel();
    }
}
