// The size tip under the region frame: the region's size and the buttons OK (add
// the region as a capture source) and Cancel. Either restores the main window and
// closes the frame and the tip. Deletes itself once its window is gone.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class CWndSnapTip;

class CWndSnapTipInfo : public CWndBase {
public:
    CWndSnapTipInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    void SetFrameWnd(CWndSnapTip* frame) { m_pFrameWnd = frame; }
    // Screen coordinates; shows "<width>x<height>".
    void SetRegion(int left, int top, int right, int bottom);
    void Finish();

    RECT Region() const { return m_rcRegion; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSnapTipInfo"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    CWndSnapTip* m_pFrameWnd = nullptr;
    RECT m_rcRegion{};
    DuiLib::CLabelUI* m_pSizeLabel = nullptr;
    HWND m_hMainWnd;
    bool m_bFinished = false;
};
