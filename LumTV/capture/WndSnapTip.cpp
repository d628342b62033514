/*
 * Shows the chosen region as a thin frame on the live desktop, with an info window at its lower
 * right corner. ShowRegion makes the frame's window on first use and places it, and PlaceInfoTip
 * makes the info window on demand. After that, size and move messages of the frame reach
 * PlaceInfoTip again through FollowOwnRect, so the info window follows. ShowRegion takes overlay
 * coordinates, while the placing works in desktop coordinates.
 */
#include "WndSnapTip.h"
#include "LumTVWnd.h"
#include "WndSnapTipInfo.h"

using namespace DuiLib;

namespace {

const wchar_t* const kTitle = L"星澜助手";
const DWORD kStyle = 0x10CF0000;
const DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
const int kBorder = 3;
const int kCorner = 4;

} // namespace

RECT PlaceSnapInfo(const RECT& frame, SIZE tip, const RECT& screen)
{
    // Starts below the frame with the right edges aligned. A frame ending at 300 with a tip 400
    // wide gives x = -100, which moves to 0 on a screen starting there.
    int x = frame.right - tip.cx, y = frame.bottom;
    int right = x + tip.cx, bottom = y + tip.cy;
    if (x < screen.left) {
        x = screen.left;
        right = x + tip.cx;
    }
    // Checked after the left side, so a tip wider than the screen keeps its right edge visible.
    if (right > screen.right) {
        right = screen.right;
        x = right - tip.cx;
    }
    if (bottom > screen.bottom) {
        // With the screen ending at 1080, a frame ending at 1050 and a tip 100 high, the tip goes
        // to 978 to 1078 and overlaps the frame.
        bottom = screen.bottom - 2;
        y = bottom - tip.cy;
    }
    return RECT{x, y, right, bottom};
}

CWndSnapTip::CWndSnapTip(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_nScreenWidth(GetSystemMetrics(SM_CXVIRTUALSCREEN)),
      m_nScreenHeight(GetSystemMetrics(SM_CYVIRTUALSCREEN)), m_nScreenLeft(GetSystemMetrics(SM_XVIRTUALSCREEN)),
      m_nScreenTop(GetSystemMetrics(SM_YVIRTUALSCREEN)), m_nScreenRight(m_nScreenLeft + m_nScreenWidth),
      m_nScreenBottom(m_nScreenTop + m_nScreenHeight)
{
}

// After a false result this object no longer exists, and the caller must drop its pointer.
bool CWndSnapTip::ShowRegion(int left, int top, int right, int bottom)
{
    if (!IsWindow(m_hWnd)) {
        // Not owned by the (minimised) main window: window managers hide the
        // transients of a minimised window. A failed create deletes this object.
        if (!CreateWnd(nullptr, kTitle, kStyle, kExStyle)) return false;
        ::ShowWindow(m_hWnd, SW_SHOWNA);
    }
    m_rcRegion = RECT{left, top, right, bottom};
    SetWindowPos(m_hWnd, nullptr, left + m_nScreenLeft, top + m_nScreenTop, right - left, bottom - top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    // On the first showing no info window exists yet to follow the frame's messages, so this call
    // makes it.
    PlaceInfoTip(left + m_nScreenLeft, top + m_nScreenTop, right + m_nScreenLeft, bottom + m_nScreenTop);
    return true;
}

void CWndSnapTip::PlaceInfoTip(int left, int top, int right, int bottom)
{
    if (!m_pInfoTip) {
        auto* tip = new CWndSnapTipInfo(L"WndSnapTip.xml", L"skin", static_cast<CLumTVWnd*>(m_pWndMain));
        if (!tip->CreateWnd(m_hWnd, kTitle, kStyle, kExStyle)) return;   // gone with its failed create
        // Set only once the window exists: HandleMessage takes a non-null pointer as the sign to
        // follow the frame, and after a failed create the next call tries again.
        m_pInfoTip = tip;
        tip->SetFrameWnd(this);
        ::ShowWindow(m_hWnd, SW_SHOWNA);
        RECT client{};
        GetClientRect(tip->GetHWND(), &client);
        // Measured once, from the new window; later placings reuse this size.
        m_nInfoWidth = client.right - client.left;
        m_nInfoHeight = client.bottom - client.top;
    }
    RECT at = PlaceSnapInfo(RECT{left, top, right, bottom}, SIZE{m_nInfoWidth, m_nInfoHeight},
                            RECT{m_nScreenLeft, m_nScreenTop, m_nScreenRight, m_nScreenBottom});
    SetWindowPos(m_pInfoTip->GetHWND(), nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    m_pInfoTip->SetRegion(left, top, right, bottom);
}

void CWndSnapTip::FollowOwnRect()
{
    RECT rc{};
    if (!GetWindowRect(m_hWnd, &rc)) return;
    // The window rectangle is already in desktop coordinates, so no screen origin is added.
    PlaceInfoTip(rc.left, rc.top, rc.right, rc.bottom);
}

// Only the border is window: the inside shows the live desktop and lets clicks through.
void CWndSnapTip::ShapeToBorder(int width, int height)
{
    HRGN outer = CreateRoundRectRgn(0, 0, width, height, kCorner, kCorner);
    HRGN inner = CreateRectRgn(kBorder, kBorder, width - kBorder, height - kBorder);
    // At 100 by 50 the hole runs from 3 to 97 and from 3 to 47. A frame of 6 pixels or less either
    // way has no room for a hole and stays solid.
    if (width > 2 * kBorder && height > 2 * kBorder) CombineRgn(outer, outer, inner, RGN_DIFF);
    DeleteObject(inner);
    // The system owns the outer region once it is set, so only the inner one is deleted here.
    SetWindowRgn(m_hWnd, outer, TRUE);
}

LRESULT CWndSnapTip::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Until the region is shown the window is only being made.
    bool following = m_pInfoTip != nullptr;
    if (uMsg == WM_SETCURSOR) {
        // The band that moves the frame shows the hand.
        POINT pt{};
        GetCursorPos(&pt);
        ScreenToClient(m_hWnd, &pt);
        if (IsCaptionAt(pt)) {
            ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // Handled here, so that the default processing does not put another cursor back.
            return 1;
        }
    } else if (uMsg == WM_SIZE && wParam != 1) {
        // The region does not follow the window's size by itself, so each new size needs a new
        // one; a minimised window (wParam 1) is left alone.
        ShapeToBorder(LOWORD(lParam), HIWORD(lParam));
        if (following) FollowOwnRect();
    } else if (uMsg == WM_MOVE && following) {
        RECT rc{};
        GetWindowRect(m_hWnd, &rc);
        DUI__Trace(L"CWndSnapTip::OnMove:  %d\t%d\t %d\t %d", rc.left, rc.right, rc.top, rc.bottom);
        FollowOwnRect();
    }
    // Size and move messages still go on to the base class after the frame's own work.
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
