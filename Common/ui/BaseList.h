// The list base of the row trees: rows belong to CListNode records (removing a
// node removes its row and its sub-rows), a list mode for subclasses, and a
// mouse-wheel glide that slows along a quadratic curve.
#pragma once
#include "ListNode.h"

class CBaseList : public DuiLib::CListUI {
public:
    CBaseList();
    ~CBaseList() override;

    CListNode* GetRootNode() const { return m_pRoot; }
    virtual void SetListMode(int mode) { m_nListMode = mode; }
    virtual int GetListMode() const { return m_nListMode; }
    // Called for every timer event of the control before anything else.
    virtual void OnTimer(UINT_PTR id) {}

    void DoEvent(DuiLib::TEventUI& event) override;
    // Only list rows: a row without node goes as in the plain list, a row with a
    // node goes with its node and sub-rows.
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    // Every node's rows; rows without node stay. The root is made anew.
    void RemoveAll() override;
    bool RemoveNode(CListNode* node);

    int GetWheelSpeed() const { return m_nWheelSpeed; }
    UINT GetWheelSteps() const { return m_uWheelSteps; }
    UINT GetWheelStepsLeft() const { return m_uWheelStepsLeft; }

protected:
    DuiLib::CDialogBuilder m_builder;   // for the subclasses' rows, parsed once

private:
    static const UINT kGlideTimer = 10;
    static CListNode* NewRoot();
    void GlideStep();
    void Wheel(WORD direction);
    void StopGlide();

    CListNode* m_pRoot;
    int m_nListMode = 2;
    int m_nWheelSpeed = 0;
    UINT m_uWheelSteps = 0;
    UINT m_uWheelStepsLeft = 0;
};
