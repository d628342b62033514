// The drawing tool: a small window beside the main window while the host draws on
// the picture in the preview. It switches the engine's tool (line, pencil, eraser),
// colour and pen size, erases everything, and keeps the main window's drawing mode
// (0 pen or line, 1 eraser, 2 closed) that the preview's cursor follows. However the
// tool closes, drawing ends.
#pragma once
#include "WndBase.h"

#include <cstdint>

class CLumTVWnd;
class IObsCore;

class CWndSelectDraw : public CWndBase {
public:
    CWndSelectDraw(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndSelectDraw() override;

    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return DuiLib::CDuiString(); }
    // The pen size of a position of the size list (0 to 4), and back (-1: none).
    static int SizeOfPosition(int position);
    static int PositionOfSize(int size);

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectDraw"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    // Ends the drawing and the main window's drawing mode.
    void OnCancel() override;

private:
    // The main window's engine now; null once it is released.
    IObsCore* Engine() const { return m_ppObsCore ? *m_ppObsCore : nullptr; }
    void ChooseColour();
    void EndDrawing();

    DuiLib::CButtonUI* m_pBtnLine = nullptr;
    DuiLib::CButtonUI* m_pBtnPen = nullptr;
    DuiLib::CButtonUI* m_pBtnEraser = nullptr;
    DuiLib::CButtonUI* m_pBtnColor = nullptr;
    DuiLib::CComboUI* m_pComboSize = nullptr;
    DuiLib::CButtonUI* m_pBtnEmpty = nullptr;
    IObsCore** m_ppObsCore = nullptr;
    CLumTVWnd* m_pMain;
    bool m_bDrawing = false;   // BeginDraw sent and EndDraw not yet
};
