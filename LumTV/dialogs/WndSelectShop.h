// The decoration shop: the site's sound effects, background animations, score
// boards, atmospheres and camera borders in five tabs, each item marked when it is
// on disk. A sound effect is fetched here with one HTTP call; packs go to the main
// window's queued downloader, whose progress, completion and deletions come back as
// messages to the window titled "星澜商城". The lists are the main window's maps,
// read once when the shop opens; afterwards only the buttons change.
//
// Modeless, one at a time, opened through CLumTVWnd::ShowShopWindow; it deletes
// itself when its window is gone.
#pragma once
#include "DecorationList.h"
#include "WndBase.h"

#include <string>

class CLumTVWnd;

class CWndSelectShop : public CWndBase {
public:
    enum { kTabVoice, kTabBackAnimator, kTabTextScore, kTabAtmosphere, kTabCameBorder, kTabCount };

    CWndSelectShop(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, int& tab);
    ~CWndSelectShop() override;

    DuiLib::CListUI* GetList(int tab) const { return tab >= 0 && tab < kTabCount ? m_tabs[tab].pList : nullptr; }
    int GetShownTab() const;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectShop"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;

private:
    // One tab: its option, its list with the builder that caches the row template,
    // and the main window's map and folder of its kind.
    struct stTab {
        DuiLib::COptionUI* pOption = nullptr;
        DuiLib::CListUI* pList = nullptr;
        DuiLib::CDialogBuilder builder;
        bool bTemplateParsed = false;
        DecorationMap* pMap = nullptr;
        std::wstring strFolder;
    };

    // Opening: every entry of the tab's map, in map order.
    void FillList(int tab);
    DuiLib::CControlUI* BuildRow(int tab);
    void AddGridItem(int tab, const std::wstring& name, const stResourceItem& item);
    void AddPackItem(int tab, const std::wstring& name, const stResourceItem& item);
    void ShowTab(int tab);
    void SetPicture(DuiLib::CControlUI* control, const std::wstring& path);

    // Clicks.
    static bool IsItemButton(DuiLib::CControlUI* control);
    bool IsTabSelected(int tab) const;
    void OnPackClick(DuiLib::CControlUI* button);
    void OnItemClick(DuiLib::CControlUI* button);
    std::string AddressOf(int tab, const std::wstring& name) const;
    bool DownloadVoice(const std::wstring& id, const std::wstring& title, DecorationMap* map);

    // The main window's messages: the controls an item name stands for.
    DuiLib::CControlUI* FindPackButton(const std::wstring& name) const;
    DuiLib::CControlUI* FindGridButton(int tab, const std::wstring& name) const;
    DuiLib::CControlUI* FindVoiceButton(const std::wstring& title) const;

    CLumTVWnd* m_pMain;
    int m_nTab;
    stTab m_tabs[kTabCount];
    DuiLib::CTabLayoutUI* m_pTabLayout = nullptr;
    // The six-per-row row being filled and its next column.
    DuiLib::CControlUI* m_pRow = nullptr;
    int m_nColumn = 0;
};
