// Filling the source and settings dialogs' lists and combos with text items.
#pragma once
#include "UIlib.h"

// Appends a label item with the text at the end of the list or combo; false for a
// missing control or when the item is not taken.
bool AddListLabelItem(DuiLib::CContainerUI* list, const DuiLib::CDuiString& text);
// The same with the item's user data.
bool AddComboItem(DuiLib::CContainerUI* list, const DuiLib::CDuiString& text, const DuiLib::CDuiString& userData);
