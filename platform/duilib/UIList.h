// The list and its elements. SelectItem sends "itemselect" with the new index in
// wParam and the previous one in lParam, also for selections made from code.
#pragma once
#include "UIContainer.h"

namespace DuiLib {

// GetListInfo hands out a pointer to the list's own copy of these settings, so a write through it
// changes the list itself and not a snapshot.
struct TListInfoUI {
    // Passed to CPaintManagerUI::GetFont, -1 gives the manager's default font unless a font was
    // added under that id.
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding{4, 0, 4, 0};
    DWORD dwTextColor = 0xFF000000, dwBkColor = 0, dwSelectedTextColor = 0, dwSelectedBkColor = 0xFFC1E3FF;
    DWORD dwHotTextColor = 0, dwHotBkColor = 0xFFE9F5FF, dwDisabledTextColor = 0xFFA0A0A0, dwLineColor = 0;
    CDuiString sBkImage, sSelectedImage, sHotImage;
};

class IListOwnerUI {
public:
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
    virtual void DoEvent(TEventUI& event) = 0;

protected:
    // Protected and not virtual, so nobody can delete a list through this interface; it is deleted
    // as a control.
    ~IListOwnerUI() = default;
};

class IListItemUI {
public:
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    // Takes a plain control although GetOwner answers an IListOwnerUI, so an implementation has to
    // get from the control to that interface itself.
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;

protected:
    ~IListItemUI() = default;
};

// Overrides the calls that add, move or remove children because items store their positions and
// the selection is a position too. With item 3 selected, an insertion at 1 makes that same item
// number 4.
class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    LPCTSTR GetClass() const override { return L"ListUI"; }
    // With two base classes the IListOwnerUI part need not lie at the object's own address, so the
    // void* must be cast to exactly the type that was asked for.
    void* GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    void EnsureVisible(int iIndex);
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    int FindSelectable(int iIndex, bool bForward) const;
    void Reindex(int from);

    // -1 means no selection. The items hold the same fact in m_bSelected, so code that changes one
    // side has to keep the other in step.
    int m_iCurSel = -1;
    TListInfoUI m_ListInfo;
};

class CListElementUI : public CControlUI, public IListItemUI {
public:
    LPCTSTR GetClass() const override { return L"ListElementUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    void SetVisible(bool bVisible = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    int m_iIndex = -1;
    bool m_bSelected = false, m_bHot = false;
    // Not owned, and null until SetOwner has found a list.
    IListOwnerUI* m_pOwner = nullptr;
};

// Adds only measuring and text painting; selection, events and the status background come from
// CListElementUI.
class CListLabelElementUI : public CListElementUI {
public:
    LPCTSTR GetClass() const override { return L"ListLabelElementUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintText(HDC hDC) override;
};

// A list row made of other controls.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    LPCTSTR GetClass() const override { return L"ListContainerElementUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    // The same item state as in CListElementUI, repeated because this class derives from the
    // layout instead. A change to its handling there probably belongs here too.
    int m_iIndex = -1;
    bool m_bSelected = false, m_bHot = false;
    IListOwnerUI* m_pOwner = nullptr;
};

} // namespace DuiLib
