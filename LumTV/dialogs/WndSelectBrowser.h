// The web page dialog: the address of a page and the size the engine renders it at,
// added to the current scene or written to the edited page on OK.
#pragma once
#include "WndBase.h"

#include <string>

class CLumTVWnd;

class CWndSelectBrowser : public CWndBase {
public:
    // Empty name: OK adds a page.
    CWndSelectBrowser(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                      DuiLib::CDuiString sourceName);

    // The fields' texts from a reply of the engine (its characters up to a NUL or
    // the buffer's end): address, width and height; false when it does not read as
    // JSON. A value missing or of another type reads as empty text or 0.
    static bool ReadSettings(const wchar_t* reply, int capacity, std::wstring& url, std::wstring& width,
                             std::wstring& height);
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectBrowser"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void OnOK();

    CLumTVWnd* m_pMain;
    DuiLib::CDuiString m_strUrl;
    int m_nWidth = 0;
    int m_nHeight = 0;
    DuiLib::CEditUI* m_pEditUrl = nullptr;
    DuiLib::CEditUI* m_pEditWidth = nullptr;
    DuiLib::CEditUI* m_pEditHeight = nullptr;
    DuiLib::CDuiString m_strSourceName;
};
