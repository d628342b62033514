// The play list's rows in the video list dialog (layout element "ListLive"): plain
// rows without tree nodes, removed as the toolkit's list removes them, and moved
// one place at a time.
#pragma once
#include "BaseList.h"

class CListVideo : public CBaseList {
public:
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    // Moves the row at from to the place to; a place at the end leaves the last row
    // last. Out-of-range places do nothing.
    void MoveItem(int to, int from);
};
