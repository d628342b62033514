// The base of the program's dialogs: binds a dialog to its skin, keeps the owner
// object, gives one handler per notification type (matched without regard to
// letter case), closes with 1 (OK) or 2 (Cancel, close button), and deletes
// itself after its window is gone when asked to.
#pragma once
#include "UIlib.h"

class CWndBase : public DuiLib::WindowImplBase {
public:
    CWndBase(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* pWndMain, bool deleteOnFinalMessage);
    ~CWndBase() override;

    // Hidden, without a maximise box, sized by the skin; the caller places and shows it.
    bool CreateWnd(HWND parent, LPCTSTR title, DWORD style, DWORD exStyle);
    void OnOK() { Close(1); }
    // The dialog's Cancel: its Cancel and close buttons and the window system's close
    // (Alt+F4, the window manager's) all come here. A dialog with more to undo than
    // closing with 2 overrides it.
    virtual void OnCancel() { Close(2); }
    void OnCloseBtn() { Close(2); }
    // Beside the owner (or the window's own owner): right of it, vertically centred,
    // kept inside the nearest work area; neither sized nor activated.
    void PlaceBesideOwner(HWND owner);
    int GetWidth() const { return m_nWidth; }

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBase"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override {}
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CDuiString GetSkinFolder() override { return m_strSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return m_strSkinFile; }
    // Enter and Esc are taken and do nothing: no key closes a dialog by itself.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    UINT GetResourceID() const override { return 110; }
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    virtual void OnPrepar() {}
    virtual void OnValueChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnSelectChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnTabSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnMenu(DuiLib::TNotifyUI& msg) {}
    virtual void OnKillFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnSetFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnTextChange(DuiLib::TNotifyUI& msg) {}

    void* m_pWndMain;
    bool m_bInited = false;   // free for subclasses
    int m_nWidth = 0;
    int m_nHeight = 0;
    DuiLib::CDuiString m_strSkinFile;
    DuiLib::CDuiString m_strSkinFolder;
    bool m_bDeleteOnFinalMessage;
};

// Where PlaceBesideOwner puts a window of the given size: beside the reference
// rectangle (the owner's, or the work area when there is none), kept inside it.
POINT PlaceBesideRect(SIZE window, const RECT* ownerRect, const RECT& workArea);
