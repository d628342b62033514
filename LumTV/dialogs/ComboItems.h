// Filling the source dialogs' combos with items that carry a key of their own.
#pragma once
#include "UIlib.h"

#include <string>

class IObsCore;

// The text on one line: control characters (a window title may hold CR LF) as spaces.
std::wstring OneLineText(const std::wstring& text);

// Appends a label item with the text (on one line) and the user data at the end of
// the list or combo; false for a missing control or when the item is not taken.
bool AddComboItem(DuiLib::CContainerUI* list, const DuiLib::CDuiString& text, const DuiLib::CDuiString& userData);

// Fills the combo with the engine's installed faces (at most 4096, each ended within
// its buffer) and answers the row of the wanted face. A wanted face the system lacks
// (a record may name a Windows face) comes first, so that opening a dialog never
// changes a source's face and the engine draws it with the face standing in for it;
// with no faces at all the wanted face is the only row.
int AddFaceItems(DuiLib::CComboUI* combo, IObsCore* engine, const std::wstring& wanted);
