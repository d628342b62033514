// A window object: makes its window, receives its messages, runs it modally, and
// hears OnFinalMessage once the window is gone (it may delete itself there).
#pragma once
#include "UIDefine.h"
#include "win32/WindowHandle.h"

namespace DuiLib {

class CWindowWnd : public IWindowProc {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd() = default;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Styles map to the window layer (TOPMOST, TOOLWINDOW, NOACTIVATE, TRANSPARENT).
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, void* hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc);
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a nested loop until it is destroyed; the result is
    // the wParam of its last WM_CLOSE (Close's code), 0 when none came.
    UINT ShowModal();
    void Close(UINT nRet = IDOK);
    // On the owner when it is shown and not minimised, else on the work area.
    void CenterWindow();
    // The window icon: the skin picture "ICON_<nRes>.png".
    void SetIcon(UINT nRes);
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ResizeClient(int cx = -1, int cy = -1);

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd) {}

    LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    HWND m_hWnd = nullptr;
};

} // namespace DuiLib
