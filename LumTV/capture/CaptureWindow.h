// The region-capture overlay: a topmost window over the whole virtual screen that
// shows a frozen picture of the desktop, dimmed but for the window under the
// pointer or the rectangle being dragged. A click takes that window's rectangle, a
// drag the dragged one; the overlay then closes and the frame (CWndSnapTip) shows
// the choice on the live desktop. Esc closes the overlay and the frame.
//
// The snapshot waits until the minimised main window has left the screen (bounded),
// so the overlay is shown then, not at creation. The object deletes itself once its
// window is gone.
#pragma once
#include "RectTracker.h"
#include "UIlib.h"

#include <QImage>

class CLumTVWnd;
class CWndSnapTip;

class CaptureWindow : public DuiLib::CWindowWnd {
public:
    explicit CaptureWindow(CLumTVWnd* mainWnd);
    ~CaptureWindow() override;

    // Makes the window (layered, tool and topmost extended styles, pop-up); it sizes
    // itself to the virtual screen. False when no window was made (the object is
    // then the caller's to delete).
    bool Create();
    // Posts WM_CLOSE while the window lives and, when asked, handles what waits for it.
    void Close(bool dispatch);

    // For tests: the chosen rectangle so far and the frame window.
    const CRectTracker& Tracker() const { return m_tracker; }
    CWndSnapTip* FrameWnd() const { return m_pFrameWnd; }
    bool HasSnapshot() const { return !m_snapshot.isNull(); }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WINDOW:234:000"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    class CFrameUI;

    void OnCreate();
    void OnSnapshotTimer();
    void TakeSnapshot();
    void Render();
    void OnPaint(QImage& frame);
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    // The rectangle, in overlay coordinates, of the window under the pointer; the
    // whole overlay when there is none.
    RECT WindowUnderPointer() const;

    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int m_nScreenLeft = 0;
    int m_nScreenTop = 0;
    bool m_bSelecting = false;
    bool m_bSelectionMade = false;
    int m_nPressX = 0;
    int m_nPressY = 0;
    CRectTracker m_tracker;
    QImage m_tile;       // 10 x 10 black, stretched over the dimmed part
    QImage m_snapshot;   // the desktop as it was
    QImage m_frame;      // what the overlay shows
    HCURSOR m_hCross = nullptr;
    CWndSnapTip* m_pFrameWnd;
    CLumTVWnd* m_pMainWnd;
    HWND m_hMainWnd;
    DWORD m_dwSnapshotStart = 0;
    DuiLib::CPaintManagerUI m_PaintManager;
};
