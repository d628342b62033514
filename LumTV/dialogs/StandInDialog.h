// The dialogs the main window opens whose own windows are still to come. Each one
// opens a small window made from one shared layout: its title, a line saying what
// it will be for, the source name it was given (edit mode) and a close button.
// It keeps the layout name and the source name it was made with, so that a caller
// can see what its opener handed over while it is open.
#pragma once
#include "WndBase.h"

class CLumTVWnd;

class CStandInDialog : public CWndBase {
public:
    // Deletes itself once its window is gone, like every dialog of the main window.
    CStandInDialog(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                   DuiLib::CDuiString sourceName, const wchar_t* purpose);

    DuiLib::CDuiString GetSkinName() const { return m_strSkinName; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"StandInDlg"; }
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::CDuiString m_strSkinName;
    DuiLib::CDuiString m_strSourceName;
    std::wstring m_strPurpose;
};
