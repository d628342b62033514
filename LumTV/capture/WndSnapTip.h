// The red frame that shows the chosen region on the live desktop: movable by its
// top band, resizable by its border, see-through inside (a window shape, so no
// compositor is needed). The size tip (CWndSnapTipInfo) follows it. Deletes itself
// once its window is gone.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class CWndSnapTipInfo;

class CWndSnapTip : public CWndBase {
public:
    CWndSnapTip(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    // The region in the overlay's coordinates (the virtual screen's top-left is 0, 0).
    // False when the window could not be made: this object is gone then.
    bool ShowRegion(int left, int top, int right, int bottom);
    // Puts the size tip under the frame's bottom-right corner, kept on the virtual
    // screen; screen coordinates.
    void PlaceInfoTip(int left, int top, int right, int bottom);

    CWndSnapTipInfo* InfoTip() const { return m_pInfoTip; }
    // The size tip's window is gone (it goes before the frame or with it).
    void ForgetInfoTip() { m_pInfoTip = nullptr; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSnapTip"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    void FollowOwnRect();
    void ShapeToBorder(int width, int height);

    CWndSnapTipInfo* m_pInfoTip = nullptr;
    RECT m_rcRegion{};
    int m_nScreenWidth;
    int m_nScreenHeight;
    int m_nScreenLeft;
    int m_nScreenTop;
    int m_nScreenRight;
    int m_nScreenBottom;
    int m_nInfoWidth = 0;
    int m_nInfoHeight = 0;
};

// Where the size tip of width x height goes for a frame (screen coordinates) on the
// virtual screen: under the frame's bottom-right corner, moved inside the screen.
RECT PlaceSnapInfo(const RECT& frame, SIZE tip, const RECT& screen);
