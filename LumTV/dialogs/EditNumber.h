// A whole number typed into an edit, as the dialogs read it: its leading integer
// (0 when there is none), kept within the bounds; kNoEditBound leaves a side open.
// An empty edit reads as whenEmpty when one is given: the field's default.
#pragma once
#include "TextHelpers.h"
#include "WndBase.h"

#include <algorithm>
#include <optional>
#include <string>

constexpr int kNoEditBound = -9999;

inline int EditNumber(const std::wstring& text, int low, int high, std::optional<int> whenEmpty = std::nullopt)
{
    if (text.empty() && whenEmpty) return *whenEmpty;
    int value = LeadingIntOr0(WideToUtf8(text));
    if (low != kNoEditBound) value = std::max(value, low);
    if (high != kNoEditBound) value = std::min(value, high);
    return value;
}

inline int ReadEditNumber(DuiLib::CEditUI* edit, int low, int high, std::optional<int> whenEmpty = std::nullopt)
{
    return EditNumber(edit ? edit->GetText().GetData() : L"", low, high, whenEmpty);
}
