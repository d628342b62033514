#include "BaseList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace DuiLib;

namespace {

double Square(double x) { return x * x; }

} // namespace

CListNode* CBaseList::NewRoot()
{
    auto* root = new CListNode;
    root->GetData().level = -1;
    root->GetData().expanded = true;
    root->GetData().rootFlag = true;
    return root;
}

CBaseList::CBaseList() : m_pRoot(NewRoot()) {}

CBaseList::~CBaseList()
{
    delete m_pRoot;
}

void CBaseList::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CVerticalLayoutUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_TIMER) OnTimer(event.wParam);
    if (event.Type == UIEVENT_TIMER && event.wParam == kGlideTimer) {
        GlideStep();
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        Wheel(LOWORD(event.wParam));
        return;
    }
    CListUI::DoEvent(event);
}

void CBaseList::GlideStep()
{
    if (m_uWheelStepsLeft == 0) return StopGlide();
    --m_uWheelStepsLeft;
    SIZE pos = GetScrollPos();
    int delta = (int)(Square((double)m_uWheelStepsLeft / m_uWheelSteps) * m_nWheelSpeed);
    if ((delta > 0 && pos.cy != 0) || (delta < 0 && pos.cy != GetScrollRange().cy)) {
        pos.cy -= delta;
        SetScrollPos(pos);
        return;
    }
    StopGlide();
}

void CBaseList::StopGlide()
{
    m_nWheelSpeed = 0;
    m_uWheelSteps = 0;
    m_uWheelStepsLeft = 0;
    if (m_pManager) m_pManager->KillTimer(this, kGlideTimer);
}

void CBaseList::Wheel(WORD direction)
{
    int residual = 0;
    if (m_uWheelSteps != 0) residual = (int)(Square((double)m_uWheelStepsLeft / m_uWheelSteps) * m_nWheelSpeed);
    if (direction == SB_LINEUP) m_nWheelSpeed = m_nWheelSpeed < 0 ? residual + 12 : residual + 8;
    else if (direction == SB_LINEDOWN) m_nWheelSpeed = m_nWheelSpeed > 0 ? residual - 12 : residual - 8;
    m_nWheelSpeed = std::clamp(m_nWheelSpeed, -100, 100);
    m_uWheelSteps = 5u * (UINT)std::sqrt((double)std::abs(m_nWheelSpeed));
    m_uWheelStepsLeft = m_uWheelSteps;
    if (m_pManager) m_pManager->SetTimer(this, kGlideTimer, 50);
}

bool CBaseList::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (!pControl || CDuiString(pControl->GetClass()).CompareNoCase(L"ListContainerElementUI") != 0) return false;
    auto* node = reinterpret_cast<CListNode*>(pControl->GetTag());
    if (!node) return CListUI::Remove(pControl, bDoNotDestroy);
    return RemoveNode(node);
}

bool CBaseList::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* control = GetItemAt(iIndex);
    return control ? CBaseList::Remove(control, bDoNotDestroy) : false;
}

void CBaseList::RemoveAll()
{
    for (int i = m_pRoot->GetChildCount() - 1; i >= 0; --i) RemoveNode(m_pRoot->GetChild(i));
    delete m_pRoot;
    m_pRoot = NewRoot();
}

bool CBaseList::RemoveNode(CListNode* node)
{
    if (!node || node == m_pRoot) return false;
    while (node->HasChildren()) RemoveNode(node->GetChild(0));
    if (CControlUI* row = node->GetData().row) CListUI::Remove(row);
    if (node->GetParent()) node->GetParent()->RemoveChild(node);
    delete node;
    return true;
}
