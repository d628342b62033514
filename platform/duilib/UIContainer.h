// Containers: the plain container, vertical and horizontal layouts, the tab layout
// and the child layout that loads its children from another layout file.
#pragma once
#include "UIControl.h"

#include <vector>

namespace DuiLib {

class CScrollBarUI;

// Keeps the child-list calls apart from CControlUI, so code can change children without knowing
// the container's class. The protected, non-virtual destructor stops a delete through this pointer
// from compiling; a container is deleted through CControlUI, whose destructor is virtual.
class IContainerUI {
public:
    virtual CControlUI* GetItemAt(int iIndex) const = 0;
    virtual int GetItemIndex(CControlUI* pControl) const = 0;
    virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* pControl) = 0;
    virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) = 0;
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false) = 0;
    virtual void RemoveAll() = 0;

protected:
    ~IContainerUI() = default;
};

// With two polymorphic bases, the IContainerUI and CControlUI addresses of one object differ. A
// pointer that went through the void* of GetInterface must be cast back to the very type it was
// given out as, and only then converted to the other base.
class CContainerUI : public CControlUI, public IContainerUI {
public:
    CContainerUI();
    ~CContainerUI() override;
    LPCTSTR GetClass() const override { return L"ContainerUI"; }
    void* GetInterface(LPCTSTR pstrName) override;

    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    // Indexes here are int, so the vector's unsigned size is narrowed in this one place. Valid
    // positions run from 0 to this value minus 1.
    int GetCount() const override { return (int)m_items.size(); }
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    RECT GetInset() const { return m_rcInset; }
    void SetInset(RECT rcInset);
    int GetChildPadding() const { return m_iChildPadding; }
    void SetChildPadding(int iPadding);
    bool IsAutoDestroy() const { return m_bAutoDestroy; }
    void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
    bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
    void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
    bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }
    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    // Scrolling: cy is the vertical position, 0 at the top.
    virtual SIZE GetScrollPos() const;
    virtual SIZE GetScrollRange() const;
    virtual void SetScrollPos(SIZE szPos);
    virtual void LineUp();
    virtual void LineDown();
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    // Null as long as no bar has been made, since the field starts as null; check the result
    // before using it.
    virtual CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) override;
    void DoEvent(TEventUI& event) override;
    // Child widgets are placed relative to this control's rectangle (see CControlUI::PlaceWidget),
    // so an override has to store its own rectangle before it places any child. If left moves from
    // 0 to 100, a child at 120 placed too early gets widget x 120 instead of 20.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    RECT InnerRect() const;
    void SetFloatPos(int iIndex);
    // Shows or hides the vertical bar for the needed height; true when that changed
    // the room left for the items (the caller lays them out again).
    bool ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
    void Release(CControlUI* pControl, bool bDoNotDestroy);

    // Raw pointers in child-index order; erasing an entry or clearing the vector frees no control
    // by itself.
    std::vector<CControlUI*> m_items;
    RECT m_rcInset{0, 0, 0, 0};
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true, m_bDelayedDestroy = true, m_bMouseChildEnabled = true;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
};

// Adds no state: it differs from the plain container only in its names and in how SetPos places
// the children.
class CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return L"VerticalLayoutUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return L"HorizontalLayoutUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Shows one child at a time; SelectItem sends "tabselect" (wParam new, lParam old).
class CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return L"TabLayoutUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const { return m_iCurSel; }
    // A plain 0 picks this overload, nullptr the pointer one. A subclass that overrides only this
    // form hides the other unless it adds a using declaration.
    virtual bool SelectItem(int iIndex, bool bTriggerEvent = true);
    bool SelectItem(CControlUI* pControl, bool bTriggerEvent = true);
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    // -1 means that no child is selected; real indexes start at 0.
    int m_iCurSel = -1;
};

// Loads its children from the layout file named by "xmlfile" when it joins a window.
class CChildLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return L"ChildLayoutUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    // CControlUI::SetManager calls Init as its last step, and only with bInit true and a parent
    // set, so the manager and parent can be used here.
    void Init() override;
    // Only stores the name, so it has to be set before the control joins a window; a later change
    // loads nothing by itself.
    void SetChildLayoutXML(CDuiString pXML) { m_pstrXMLFile = pXML; }
    CDuiString GetChildLayoutXML() const { return m_pstrXMLFile; }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

private:
    CDuiString m_pstrXMLFile;
};

} // namespace DuiLib
