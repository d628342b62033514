// Filling the source dialogs' combos with items that carry a key of their own.
#pragma once
#include "UIlib.h"

// Appends a label item with the text and the user data at the end of the list or
// combo; false for a missing control or when the item is not taken.
bool AddComboItem(DuiLib::CContainerUI* list, const DuiLib::CDuiString& text, const DuiLib::CDuiString& userData);
