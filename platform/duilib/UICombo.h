// The drop-down list: holds list elements, shows the selected one's text, and
// opens a pop-up list on click. SelectItem sends "itemselect" like the list.
#pragma once
#include "UIList.h"

class QListWidget;

namespace DuiLib {

class CComboUI : public CContainerUI, public IListOwnerUI {
public:
    CComboUI();
    ~CComboUI() override;
    LPCTSTR GetClass() const override { return L"ComboUI"; }
    void* GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    // The selected row's text; with no row selected, the text set from code (a value
    // that is not one of the rows).
    CDuiString GetText() const override;
    // Shows a text of its own: the selection is cleared.
    void SetText(LPCTSTR pstrText) override;
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    bool Activate() override;   // opens the pop-up list
    void CloseDropDown();
    QWidget* GetDropDown() const { return m_pDropDown; }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

private:
    int DropDownHeight(QListWidget* list) const;

    int m_iCurSel = -1;
    TListInfoUI m_ListInfo;
    UINT m_uButtonState = 0;
    SIZE m_szDropBox{0, 150};
    RECT m_rcTextPadding{4, 0, 20, 0};
    DWORD m_dwTextColor = 0xFF000000;
    int m_iFont = -1;
    CDuiString m_sNormalImage, m_sHotImage, m_sPushedImage, m_sDisabledImage;
    QWidget* m_pDropDown = nullptr;
};

} // namespace DuiLib
