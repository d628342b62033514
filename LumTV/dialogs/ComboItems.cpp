#include "ComboItems.h"

using namespace DuiLib;

bool AddComboItem(CContainerUI* list, const CDuiString& text, const CDuiString& userData)
{
    if (!list) return false;
    auto* item = new CListLabelElementUI;
    item->SetText(text);
    item->SetUserData(userData);
    if (list->AddAt(item, list->GetCount())) return true;
    delete item;
    return false;
}
