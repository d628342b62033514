/*
 * Shows the size of the chosen region and turns a click on OK into a region capture. SetRegion
 * keeps the rectangle that OK later hands to the main window. Both buttons and the window's own
 * close request end in Finish, which restores the main window, asks the frame to close and then
 * closes the tip.
 */
#include "WndSnapTipInfo.h"
#include "LumTVWnd.h"
#include "WndSnapTip.h"

using namespace DuiLib;

CWndSnapTipInfo::CWndSnapTipInfo(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_hMainWnd(mainWnd ? mainWnd->GetHWND() : nullptr)
{
}

void CWndSnapTipInfo::InitWindow()
{
    m_pSizeLabel = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_LBE_SIZE_DIS"));
}

void CWndSnapTipInfo::SetRegion(int left, int top, int right, int bottom)
{
    if (!m_pSizeLabel) return;
    // Without the label the method has already returned, so the kept region changes only together
    // with the text shown.
    m_rcRegion = RECT{left, top, right, bottom};
    CDuiString text;
    text.Format(L"%dx%d", right - left, bottom - top);
    m_pSizeLabel->SetText(text);
}

void CWndSnapTipInfo::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_BTN_OK") {
        // The main window may have closed while the frame was up.
        if (m_pWndMain && IsWindow(m_hMainWnd))
            static_cast<CLumTVWnd*>(m_pWndMain)->AddRegionCapture(m_rcRegion.left, m_rcRegion.top, m_rcRegion.right,
                                                                  m_rcRegion.bottom);
        Finish();
    } else if (name == L"ID_BTN_CANCEL") {
        Finish();
    }
}

LRESULT CWndSnapTipInfo::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    Finish();
    bHandled = FALSE;
    return 0;
}

void CWndSnapTipInfo::Finish()
{
    // Once: its own close request comes back here.
    if (m_bFinished) return;
    // Set before Close, whose close request runs OnClose and so calls Finish again.
    m_bFinished = true;
    if (IsWindow(m_hMainWnd)) ::SendMessageW(m_hMainWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // Posted, not sent, so the frame handles it from the message loop after this method has
    // returned.
    if (m_pFrameWnd && IsWindow(m_pFrameWnd->GetHWND())) ::PostMessageW(m_pFrameWnd->GetHWND(), WM_CLOSE, 1, 0);
    Close(1);
}

void CWndSnapTipInfo::OnFinalMessage(HWND hWnd)
{
    // The frame holds a plain pointer to this tip, which would dangle once the base class deletes
    // the object.
    if (m_pFrameWnd) m_pFrameWnd->ForgetInfoTip();
    CWndBase::OnFinalMessage(hWnd);   // deletes this
}
