// The position editor: the host places and sizes an overlay's picture on a still
// of the engine's output before the overlay is added. The caller speaks canvas
// units (the engine's output pixels); the canvas on screen is 640 x 360 control
// pixels, and the item's rectangle there is the editor's only state until OK
// turns it back into canvas units. The opener deletes the window after reading
// the result.
#pragma once
#include "WndBase.h"

class CContainerPosUI;
class CLumTVWnd;

class CWndSetSourcePos : public CWndBase {
public:
    CWndSetSourcePos(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                     bool deleteOnFinalMessage);

    // "ContainerPos" (any letter case) is the item's control.
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // Before the window runs: the pictures, the canvas size and the item's place and
    // sizes in canvas units. x and y both -1 ask for the default place: centred,
    // 30 units above the bottom. A null size counts as 0 x 0.
    void SetSourceInfo(DuiLib::CDuiString canvasPicture, DuiLib::CDuiString itemPicture, int canvasWidth,
                       int canvasHeight, int x, int y, const SIZE* naturalSize, const SIZE* size);
    // The item's place and size in canvas units (as given until OK converted them).
    void GetSourcePos(POINT* position, SIZE* size) const;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSetSourcePos"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void OnOK();
    // The item's rectangle relative to the canvas (control pixels).
    RECT ItemInCanvas() const;
    void PlaceItem(const RECT& inCanvas);
    void CenterHorizontally();
    void CenterVertically();
    void RestoreNaturalSize();
    void MoveToDefaultPosition();

    CContainerPosUI* m_pItem = nullptr;
    DuiLib::CControlUI* m_pCanvas = nullptr;
    int m_nX = 0;
    int m_nY = 0;
    int m_nNaturalRight = 0;
    int m_nNaturalBottom = 0;
    int m_nItemWidth = 0;
    int m_nItemHeight = 0;
    int m_nCanvasWidth = 0;
    int m_nCanvasHeight = 0;
    int m_nControlWidth = 0;    // the canvas control's size at "windowinit", and again at OK
    int m_nControlHeight = 0;
};
