/*
 * Freezes the desktop into a picture and turns a click or drag on it into a rectangle for the
 * frame window. OnCreate only prepares the images and starts a timer; the timer takes the snapshot
 * and shows the overlay, and mouse input is ignored until then because m_snapshot is still null.
 * Render then composes m_frame afresh for pointer moves, and the one control paints it. Positions
 * are relative to the top left of the virtual screen, not to the desktop's origin.
 */
#include "CaptureWindow.h"
#include "LumTVWnd.h"
#include "WndSnapTip.h"

#include "win32/Time.h"
#include "win32/WindowHandle.h"

#include <QPainter>

using namespace DuiLib;

namespace {

const UINT_PTR kSnapshotTimer = 1;
const UINT kSnapshotPollMs = 10;
// Window managers unmap a minimised window at once; one that keeps it mapped gets a
// snapshot after this bound all the same.
const DWORD kSnapshotWaitMs = 1000;

const QColor kHighlightColour(66, 159, 238);
const int kDimAlpha = 96;

// Right and bottom are exclusive: 10 to 30 gives a width of 20. An inverted RECT gives a negative
// size, which the caller has to normalise.
QRect ToQRect(const RECT& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

} // namespace

// The overlay's one control: paints the composed frame.
class CaptureWindow::CFrameUI : public CControlUI {
public:
    explicit CFrameUI(const QImage& frame) : m_frame(frame) {}
    LPCTSTR GetClass() const override { return L"CaptureFrameUI"; }
    void DoPaint(HDC hDC, const RECT&) override
    {
        if (!m_frame.isNull()) hDC->drawImage(m_rcItem.left, m_rcItem.top, m_frame);
    }

private:
    // A reference, not a copy: Render redraws the image in place and only has to invalidate. The
    // owner's image must outlive this control.
    const QImage& m_frame;
};

CaptureWindow::CaptureWindow(CLumTVWnd* mainWnd)
    : m_pFrameWnd(new CWndSnapTip(L"WndSnapFrame.xml", L"skin", mainWnd)), m_pMainWnd(mainWnd),
      m_hMainWnd(mainWnd ? mainWnd->GetHWND() : nullptr)
{
}

CaptureWindow::~CaptureWindow()
{
    // A frame that never got a window (Esc before a choice) has nobody else to end it.
    if (m_pFrameWnd && !IsWindow(m_pFrameWnd->GetHWND())) delete m_pFrameWnd;
}

bool CaptureWindow::Create()
{
    // No owner on X: window managers keep the transients of a minimised window hidden.
    return CWindowWnd::Create(nullptr, L"", WS_POPUP, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0) !=
           nullptr;
}

// With dispatch set, the object may already be deleted when this returns, so the caller must not
// use it afterwards.
void CaptureWindow::Close(bool dispatch)
{
    if (!IsWindow(m_hWnd)) return;
    HWND self = m_hWnd;
    ::PostMessageW(self, WM_CLOSE, 0, 0);
    // The close waits in the queue; handling it now ends the window at once.
    if (dispatch) ::SendMessageW(self, WM_CLOSE, 0, 0);
}

void CaptureWindow::OnCreate()
{
    m_tile = QImage(10, 10, QImage::Format_ARGB32);
    m_tile.fill(Qt::black);
    m_hCross = LoadCursorW(nullptr, IDC_CROSS);
    m_nScreenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    m_nScreenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The origin is negative when a monitor lies to the left of or above the primary one.
    m_nScreenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    m_nScreenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    m_frame = QImage(m_nScreenWidth, m_nScreenHeight, QImage::Format_RGB32);
    m_frame.fill(Qt::black);
    SetWindowPos(m_hWnd, nullptr, m_nScreenLeft, m_nScreenTop, m_nScreenWidth, m_nScreenHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AttachDialog(new CFrameUI(m_frame));
    m_dwSnapshotStart = GetTickCount();
    SetTimer(m_hWnd, kSnapshotTimer, kSnapshotPollMs, nullptr);
}

void CaptureWindow::OnSnapshotTimer()
{
    // The windows floating over the preview leave with it; the snapshot shows neither.
    bool mainGone = !IsWindow(m_hMainWnd) ||
                    (!IsWindowOnScreen(m_hMainWnd) && (!m_pMainWnd || m_pMainWnd->AreFloatingWindowsOffScreen()));
    // The ticks are unsigned, so their difference stays right when the counter wraps.
    if (!mainGone && GetTickCount() - m_dwSnapshotStart < kSnapshotWaitMs) return;
    KillTimer(m_hWnd, kSnapshotTimer);
    // The snapshot comes before the window is shown, or the overlay would be in its own picture;
    // Render comes before it too, so that the first paint has a composed frame.
    TakeSnapshot();
    Render();
    ::ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);   // Esc comes here
}

void CaptureWindow::TakeSnapshot()
{
    RECT all{m_nScreenLeft, m_nScreenTop, m_nScreenLeft + m_nScreenWidth, m_nScreenTop + m_nScreenHeight};
    if (!GrabScreen(all, &m_snapshot)) {
        // A failed grab gives a black picture, not a null one: with a null snapshot the mouse
        // would stay ignored and no region could be chosen.
        m_snapshot = QImage(m_nScreenWidth, m_nScreenHeight, QImage::Format_RGB32);
        m_snapshot.fill(Qt::black);
    }
}

void CaptureWindow::Render()
{
    if (m_snapshot.isNull()) return;
    OnPaint(m_frame);
    if (CControlUI* root = m_PaintManager.GetRoot()) root->Invalidate();
}

RECT CaptureWindow::WindowUnderPointer() const
{
    POINT pt{};
    RECT rc{};
    GetCursorPos(&pt);
    // The overlay itself is passed over: it is the topmost window everywhere.
    if (WindowRectFromPoint(pt, m_hWnd, &rc)) {
        // From desktop to overlay coordinates: with the virtual screen starting at -1920, a window
        // edge at -1900 becomes 20.
        rc = RECT{rc.left - m_nScreenLeft, rc.top - m_nScreenTop, rc.right - m_nScreenLeft, rc.bottom - m_nScreenTop};
        DUI__Trace(L"CaptureWindow::OnPaint L: %d, T:%d, R:%d, B:%d", rc.left, rc.top, rc.right, rc.bottom);
        return rc;
    }
    return RECT{0, 0, m_nScreenWidth, m_nScreenHeight};
}

void CaptureWindow::OnPaint(QImage& frame)
{
    QPainter painter(&frame);
    painter.drawImage(0, 0, m_snapshot);
    // Starts as the whole overlay; whatever is cut out of it below keeps its full brightness.
    QRegion dimmed(0, 0, m_nScreenWidth, m_nScreenHeight);
    if (!m_bSelecting) {
        RECT highlight = WindowUnderPointer();
        QPen pen(kHighlightColour, 3);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ToQRect(highlight));
        dimmed -= QRegion(ToQRect(highlight));
    }
    // Dragging up or to the left inverts the rectangle, so it is normalised before it is cut out.
    if (m_bSelectionMade) dimmed -= QRegion(ToQRect(m_tracker.m_rect).normalized());
    painter.setClipRegion(dimmed);
    // Black at 96/255 leaves about 62 percent of the brightness: a white pixel of 255 becomes 159.
    painter.setOpacity(kDimAlpha / 255.0);
    painter.drawImage(QRect(0, 0, m_nScreenWidth, m_nScreenHeight), m_tile);
    painter.setOpacity(1.0);
    // The handles reach into the bright selection, which the clip leaves out, so clipping must end
    // before the tracker paints.
    painter.setClipping(false);
    if (m_bSelectionMade) m_tracker.Paint(&painter);
}

// A press on an existing selection drags it and a press beside it is ignored, so a new selection
// starts only while there is none.
void CaptureWindow::OnLButtonDown(int x, int y)
{
    bool hit = m_tracker.FindHit(x, y) != CRectTracker::hitNothing;
    if (hit && m_bSelectionMade) {
        Render();
        m_tracker.BeginDrag(x, y, true);
        return;
    }
    if (hit || m_bSelectionMade) return;
    m_nPressX = x;
    m_nPressY = y;
    m_bSelecting = true;
    m_bSelectionMade = true;
    // Starts four pixels wide and high so that there is something to draw before the pointer
    // moves.
    m_tracker.m_rect = RECT{x, y, x + 4, y + 4};
    Render();
}

void CaptureWindow::OnMouseMove(int x, int y)
{
    // A new selection is anchored four pixels right of and below the press: pressed at (100, 50)
    // with the pointer at (300, 200) it is 104, 54, 300, 200. With the pointer at (20, 20) it is
    // inverted, left 104 and right 20.
    if (m_tracker.IsDragging()) m_tracker.DragTo(x, y);
    else if (m_bSelecting) m_tracker.m_rect = RECT{m_nPressX + 4, m_nPressY + 4, x, y};
    Render();
}

void CaptureWindow::OnLButtonUp(int x, int y)
{
    if (m_tracker.IsDragging()) {
        m_tracker.DragTo(x, y);
        m_tracker.EndDrag(false);
    }
    ::ShowWindow(m_hWnd, SW_HIDE);
    // Only posts the close: the members are still needed below, and handling it now would delete
    // the object.
    Close(false);
    RECT region;
    // A release on the very pixel of the press is a click and takes the window under the pointer;
    // otherwise the tracked rectangle counts.
    if (x == m_nPressX && y == m_nPressY) {
        region = WindowUnderPointer();
    } else {
        const RECT& t = m_tracker.m_rect;
        // Puts the edges in order: left 104 and right 20 become 20 to 104.
        region = RECT{std::min(t.left, t.right), std::min(t.top, t.bottom), std::max(t.left, t.right),
                      std::max(t.top, t.bottom)};
    }
    // False means that the failed create has deleted the frame object, so the pointer is dropped
    // and the destructor does not touch it.
    if (m_pFrameWnd && !m_pFrameWnd->ShowRegion(region.left, region.top, region.right, region.bottom))
        m_pFrameWnd = nullptr;
}

LRESULT CaptureWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Signed extraction, since mouse coordinates can be negative; the values mean nothing for the
    // other messages.
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (uMsg) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_TIMER:
        if (wParam == kSnapshotTimer) OnSnapshotTimer();
        return 0;
    case WM_SETCURSOR:
        ::SetCursor(m_hCross);
        return 1;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            Close(false);
            if (m_pFrameWnd && IsWindow(m_pFrameWnd->GetHWND())) DestroyWindow(m_pFrameWnd->GetHWND());
        }
        return 1;
    case WM_MOUSEMOVE:
        if (!m_snapshot.isNull()) OnMouseMove(x, y);
        break;
    case WM_LBUTTONDOWN:
        if (!m_snapshot.isNull()) OnLButtonDown(x, y);
        break;
    case WM_LBUTTONUP:
        // A release without its press here (a press before the overlay showed) is no choice.
        if (!m_snapshot.isNull() && m_bSelectionMade) OnLButtonUp(x, y);
        break;
    default:
        break;
    }
    LRESULT result = 0;
    // Mouse messages go on to the paint manager after the overlay's own handling; the object still
    // lives here because the close was only posted.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CaptureWindow::OnFinalMessage(HWND)
{
    // Requires an object made with new, and nothing may touch it after this.
    delete this;
}
