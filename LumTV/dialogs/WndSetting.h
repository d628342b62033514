// The settings window: a column of tabs on the left, one page per tab on the
// right. Pages are made while the skin is read (CreateControl), filled the first
// time they are shown, and saved by OK, which then makes the engine keep its
// configuration and, when a page changed something the engine reads only at its
// start, restarts the engine together with the running broadcast or recording.
#pragma once
#include "WndBase.h"

#include <vector>

class CLumTVWnd;
class CWndSubBase;

class CWndSetting : public CWndBase {
public:
    CWndSetting(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndSetting() override;

    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    // The page of a tab (0 video ... 5 play), null when that page is not made.
    CWndSubBase* GetPage(int index) const;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSetting"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnTabSelect(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnCancel() override;

private:
    void ApplySettings();
    void RestartEngine();
    // The system folder browser has no owner, so it outlives this window unless
    // closed here.
    static void CloseFolderBrowser();
    void InitPageAt(int index);
    CWndSubBase* CurrentPage() const;

    CLumTVWnd* m_pMain;
    DuiLib::CTabLayoutUI* m_pTabLayout = nullptr;
    std::vector<DuiLib::COptionUI*> m_tabOptions;   // by tab index
    std::vector<DuiLib::CControlUI*> m_pageControls;
    std::vector<CWndSubBase*> m_pages;              // null where a page is not made
};
