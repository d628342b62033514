// The pack list that the banner and score-board dialogs share: one item per pack of
// a decoration map that is on disk, its thumbnail as the option's picture, with a
// delete button; the checks before OK; and the deletion of a pack.
#pragma once
#include "DecorationList.h"
#include "UIlib.h"

#include <functional>
#include <string>

class CPackList {
public:
    CPackList(DuiLib::CPaintManagerUI& manager, DuiLib::CListUI* list, std::wstring folder, DecorationMap* map);

    // Every pack on disk in key order; the chosen one selected.
    void Fill(const std::wstring& chosen);
    void Refresh(const std::wstring& chosen);
    // Asks with the question; on OK marks the pack as not on disk, has remove delete
    // it and rebuilds the list. False when the host cancelled.
    bool Delete(HWND owner, const std::wstring& pack, const wchar_t* question, const std::wstring& chosen,
                const std::function<void(const std::wstring&)>& remove);
    // The shop has packs, the list has items and one is selected; else its message.
    bool Check(HWND owner) const;
    // The pack an item's option or delete button stands for.
    static std::wstring PackOf(DuiLib::CControlUI* control);
    static bool IsItemOption(DuiLib::CControlUI* control);
    static bool IsDeleteButton(DuiLib::CControlUI* control);

private:
    bool AddItem(const std::wstring& pack, bool selected);
    DuiLib::COptionUI* Option(DuiLib::CControlUI* item) const;

    DuiLib::CPaintManagerUI& m_manager;
    DuiLib::CListUI* m_pList;
    std::wstring m_strFolder;                // ends with "/"
    DecorationMap* m_pMap;
    DuiLib::CDialogBuilder m_builder;        // the item markup, parsed once
    bool m_bBuilderLoaded = false;
};
