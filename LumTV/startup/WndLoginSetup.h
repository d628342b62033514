// The login settings: two options that take effect once, right after the next
// successful account or web login of this run (the login window keeps the flags
// and carries out the deletions). Closes with 1 (OK) or 2 (Cancel, close, Esc, Alt+F4).
#pragma once
#include "UIlib.h"

class CWndLoginSetup : public DuiLib::WindowImplBase {
public:
    CWndLoginSetup(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder);
    ~CWndLoginSetup() override;

    // After Create and before ShowModal.
    void SetOptions(bool deleteSource, bool deleteProperty);
    // After ShowModal returned 1.
    void GetOptions(bool& deleteSource, bool& deleteProperty) const;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndLoginSetup"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CDuiString GetSkinFolder() override { return m_strSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return m_strSkinFile; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    virtual void OnPrepar();
    virtual void OnSetFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnKillFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnTextChange(DuiLib::TNotifyUI& msg) {}

private:
    void CancelClose();
    void LogOptions();

    DuiLib::CDuiString m_strSkinFile, m_strSkinFolder;
    bool m_bDeleteSource = false;
    bool m_bDeleteProperty = false;
    DuiLib::COptionUI* m_pDeleteSource = nullptr;
    DuiLib::COptionUI* m_pDeleteProperty = nullptr;
};
