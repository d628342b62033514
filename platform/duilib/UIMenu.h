// Pop-up menus from XML (<Menu> of <MenuElement name text [checkitem] [line]>).
// A chosen item is posted to the owner window as WM_MENU_COMMAND with a heap
// CDuiString holding the item's name in wParam (the receiver deletes it) and the
// item's new check state in lParam. Check items keep their state in the shared
// check-state map, which the caller owns.
#pragma once
#include "UIList.h"
#include "WindowImplBase.h"

#include <map>

#define WM_MENU_COMMAND (WM_USER + 121)

namespace DuiLib {

typedef std::map<CDuiString, bool> CMenuCheckInfo;

enum MenuAlignment {
    eMenuAlignment_Left = 1 << 1,
    eMenuAlignment_Top = 1 << 2,
    eMenuAlignment_Right = 1 << 3,
    eMenuAlignment_Bottom = 1 << 4,
};

class CMenuUI : public CListUI {
public:
    LPCTSTR GetClass() const override { return L"MenuUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
};

class CMenuElementUI : public CListContainerElementUI {
public:
    CMenuElementUI();
    LPCTSTR GetClass() const override { return L"MenuElementUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    bool IsCheckItem() const { return m_bCheckItem; }
    bool GetChecked() const;
    bool IsLine() const { return m_bLine; }
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

private:
    bool m_bCheckItem = false, m_bLine = false;
};

class CMenuWnd : public WindowImplBase {
public:
    // Opens the menu at point (screen coordinates) for the window of
    // pMainPaintManager; null when the layout cannot be built.
    static CMenuWnd* CreateMenu(CMenuElementUI* pOwner, LPCTSTR xml, POINT point, CPaintManagerUI* pMainPaintManager,
                                CMenuCheckInfo* pMenuCheckInfo = nullptr,
                                DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
    static CMenuCheckInfo* GetMenuCheckInfo();
    static void SetMenuCheckInfo(CMenuCheckInfo* pInfo);

    HWND GetOwnerWindow() const { return m_hOwner; }
    // Posts the item's command to the owner and closes the menu.
    void Choose(CMenuElementUI* pItem);

protected:
    LPCTSTR GetWindowClassName() const override { return L"MenuWnd"; }
    CDuiString GetSkinFolder() override { return L"skin"; }
    CDuiString GetSkinFile() override { return m_sXml; }
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    CMenuWnd() = default;
    CDuiString m_sXml;
    HWND m_hOwner = nullptr;
    POINT m_ptBase{0, 0};
    DWORD m_dwAlignment = 0;
};

} // namespace DuiLib
