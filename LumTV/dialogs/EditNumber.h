// A whole number typed into an edit, as the dialogs read it: its leading integer
// (0 when there is none), kept within the bounds; kNoEditBound leaves a side open.
#pragma once
#include "TextHelpers.h"
#include "WndBase.h"

#include <algorithm>

constexpr int kNoEditBound = -9999;

inline int ReadEditNumber(DuiLib::CEditUI* edit, int low, int high)
{
    int value = edit ? LeadingIntOr0(WideToUtf8(edit->GetText().GetData())) : 0;
    if (low != kNoEditBound) value = std::max(value, low);
    if (high != kNoEditBound) value = std::min(value, high);
    return value;
}
