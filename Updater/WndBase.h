// The updater's own window base: binds a window to its skin in the updater's skin
// zip, gives one handler per notification type (matched without regard to letter
// case) and deletes the object once its window is gone.
#pragma once
#include "UIlib.h"

class CWndBase : public DuiLib::WindowImplBase {
public:
    CWndBase(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* owner);
    ~CWndBase() override;

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBase"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override {}
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CDuiString GetSkinFolder() override { return m_strSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return m_strSkinFile; }
    UINT GetResourceID() const override { return 101; }

    virtual void OnPrepar() {}
    virtual void OnValueChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnSelectChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnTabSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnMenu(DuiLib::TNotifyUI& msg) {}

    DuiLib::CDuiString m_strSkinFile;
    DuiLib::CDuiString m_strSkinFolder;
};
