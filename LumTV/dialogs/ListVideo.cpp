#include "ListVideo.h"

using namespace DuiLib;

bool CListVideo::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    return CListUI::Remove(pControl, bDoNotDestroy);
}

bool CListVideo::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

// The rows carry no nodes, so there is no tree to move along with them.
void CListVideo::MoveItem(int to, int from)
{
    int count = GetCount();
    if (count <= 0 || to < 0 || to > count || from < 0 || from >= count) return;
    CControlUI* row = GetItemAt(from);
    if (!row) return;
    if (to == count) to = count - 1;
    SetItemIndex(row, to);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        SetScrollPos(SIZE{GetScrollPos().cx, to * row->GetFixedHeight()});
}
