/*
 * Shows the downloaded packs of a map as selectable rows with a delete button. Fill and Refresh
 * build the rows from the map, and AddItem stores the pack's name in the option and the button of
 * its row, from which PackOf reads it back in an event. Delete marks the pack as not downloaded
 * and rebuilds the list, so the map decides what is shown.
 */
#include "PackList.h"

#include "WndMsgBoxUI.h"

using namespace DuiLib;

namespace {

const wchar_t* const kItemLayout = L"UIItemListTextAnimator.xml";
const wchar_t* const kItemOption = L"ID_OPT_LIST_TEXT_ANIMATOR";
const wchar_t* const kItemDelete = L"ID_BTN_LIST_BTN_DELETE";
const wchar_t* const kCaption = L"星澜助手";
const DWORD kAppWindow = 0x40000;

} // namespace

CPackList::CPackList(CPaintManagerUI& manager, CListUI* list, std::wstring folder, DecorationMap* map)
    : m_manager(manager), m_pList(list), m_strFolder(std::move(folder)), m_pMap(map)
{
}

void CPackList::Fill(const std::wstring& chosen)
{
    if (!m_pMap) return;
    for (const auto& [pack, item] : *m_pMap)
        if (!item.bNeedDownload) AddItem(pack, pack == chosen);
}

void CPackList::Refresh(const std::wstring& chosen)
{
    if (m_pList) m_pList->RemoveAll();
    Fill(chosen);
}

bool CPackList::AddItem(const std::wstring& pack, bool selected)
{
    if (!m_pList) return false;
    // The layout file is loaded for the first row only; later rows come from the builder's loaded
    // copy. The flag is set after a success, so a failed first load is tried again from the file.
    CControlUI* item = m_bBuilderLoaded ? m_builder.Create(nullptr, &m_manager)
                                        : m_builder.Create(kItemLayout, nullptr, nullptr, &m_manager);
    if (!item) return false;
    m_bBuilderLoaded = true;
    if (COptionUI* option = Option(item)) {
        option->SetBkImage(ImageFileString((m_strFolder + pack + L".png").c_str()));
        option->SetUserData(pack.c_str());
        option->Selected(selected, false);
    }
    if (CControlUI* remove = m_manager.FindSubControlByName(item, kItemDelete)) {
        remove->SetUserData(pack.c_str());
        // The button carries the address of its row, which is of use only until Refresh replaces
        // the rows.
        remove->SetTag((UINT_PTR)item);
    }
    m_pList->Add(item);
    return true;
}

COptionUI* CPackList::Option(CControlUI* item) const
{
    // A control of that name but of another type gives null, just as a missing one does.
    return item ? dynamic_cast<COptionUI*>(m_manager.FindSubControlByName(item, kItemOption)) : nullptr;
}

bool CPackList::Delete(HWND owner, const std::wstring& pack, const wchar_t* question, const std::wstring& chosen,
                       const std::function<void(const std::wstring&)>& remove)
{
    if (ShowMsgBox(owner, question, L"警告", 1, kAppWindow) == IDCANCEL) return false;
    // Marked before Refresh, because Fill skips packs that need a download; otherwise the deleted
    // pack would come back as a row. A name the map lacks gets an entry here.
    if (m_pMap) (*m_pMap)[pack].bNeedDownload = true;
    remove(pack);
    Refresh(chosen);
    return true;
}

bool CPackList::Check(HWND owner) const
{
    // The tests run from the broadest cause to the narrowest and stop at the first that applies,
    // so the user sees one message at most. The last one relies on the list being present and
    // filled.
    const wchar_t* failure = nullptr;
    if (!m_pMap || m_pMap->empty()) failure = L"特效商城里没有东西，请期待后续更新！";
    else if (!m_pList || m_pList->GetCount() == 0) failure = L"你还没有下载动画，请前往特效商城下载后，刷新列表";
    else {
        bool any = false;
        for (int i = 0; i < m_pList->GetCount() && !any; ++i) {
            COptionUI* option = Option(m_pList->GetItemAt(i));
            // A row without an option counts as not selected.
            any = option && option->IsSelected();
        }
        if (!any) failure = L"请选中需要显示的动画！";
    }
    if (failure) ShowMsgBox(owner, failure, kCaption, 0, kAppWindow);
    return !failure;
}

std::wstring CPackList::PackOf(CControlUI* control)
{
    return control ? std::wstring(control->GetUserData().GetData()) : std::wstring();
}

bool CPackList::IsItemOption(CControlUI* control)
{
    // Every row's option has this same name, so it tells only the kind of control; PackOf tells
    // which pack.
    return control && control->GetName() == kItemOption;
}

bool CPackList::IsDeleteButton(CControlUI* control)
{
    return control && control->GetName() == kItemDelete;
}
