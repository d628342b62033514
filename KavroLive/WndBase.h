// The base of KavroLive's two windows: binds a window to its layout in the
// program's skin zip, turns each notification type (letter case aside) into one
// handler, and routes timers to OnTimer. Enter and Esc do nothing.
#pragma once
#include "UIlib.h"

class CWndBase : public DuiLib::WindowImplBase {
public:
    CWndBase(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CWndBase* owner);

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBase"; }
    // Runs during creation, once the skin's controls exist, so an override can look them up here.
    // Their positions are not settled until OnPrepar.
    void InitWindow() override {}
    // DuiLib's version serves its standard caption buttons; an override that does not call it, as
    // in both windows, gives that up.
    void OnClick(DuiLib::TNotifyUI& msg) override { WindowImplBase::OnClick(msg); }
    DuiLib::CDuiString GetSkinFolder() override { return m_strSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return m_strSkinFile; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    UINT GetResourceID() const override { return 105; }
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // An override reports through bHandled alone, because HandleCustomMessage discards the result.
    virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) { return 0; }
    virtual void OnReturn(DuiLib::TNotifyUI& msg) {}
    // Answers "windowinit", which DuiLib sends with the first layout, so control positions can be
    // read here, as both windows do to place their browsers.
    virtual void OnPrepar() {}
    virtual void OnValueChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnSelectChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnItemClick(DuiLib::TNotifyUI& msg) {}
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnTabSelect(DuiLib::TNotifyUI& msg) {}
    virtual void OnMenu(DuiLib::TNotifyUI& msg) {}
    virtual void OnKillFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnSetFocusNotify(DuiLib::TNotifyUI& msg) {}
    virtual void OnTextChange(DuiLib::TNotifyUI& msg) {}
    virtual void OnMouseEnter(DuiLib::TNotifyUI& msg) {}
    virtual void OnMouseLeave(DuiLib::TNotifyUI& msg) {}

    // Must be set before Create: DuiLib fetches both names through the getters while it builds the
    // window.
    DuiLib::CDuiString m_strSkinFile;
    DuiLib::CDuiString m_strSkinFolder;
    // Null for the chat window; the library window passes the chat window. This class does not
    // delete it.
    CWndBase* m_pOwner;
};
