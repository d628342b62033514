#include "UICombo.h"
#include "UIManager.h"
#include "UIRender.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

namespace DuiLib {

namespace {

IListItemUI* ItemOf(CControlUI* c)
{
    return c ? static_cast<IListItemUI*>(c->GetInterface(L"ListItem")) : nullptr;
}

// A pop-up holds the pointer and the keyboard while it is open, so it must close by
// itself on a press outside it and on Esc, whatever it holds (an empty list too): a
// bare item view does neither.
class CDropDownCloser final : public QObject {
public:
    explicit CDropDownCloser(QWidget* list) : QObject(list), m_pList(list) { list->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_pList) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (m_pList->rect().contains(press->pos())) return false;
        } else if (event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        } else return false;
        m_pList->close();
        return true;
    }

private:
    QWidget* m_pList;
};

} // namespace

CComboUI::CComboUI()
{
    m_ListInfo.dwSelectedBkColor = 0xFFC1E3FF;
}

CComboUI::~CComboUI()
{
    CloseDropDown();
}

void* CComboUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Combo") == 0) return this;
    if (pstrName && wcscmp(pstrName, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

bool CComboUI::Add(CControlUI* pControl)
{
    return AddAt(pControl, GetCount());
}

bool CComboUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = ItemOf(pControl)) item->SetOwner(this);
    for (int i = iIndex; i < GetCount(); ++i)
        if (IListItemUI* item = ItemOf(GetItemAt(i))) item->SetIndex(i);
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    return true;
}

bool CComboUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int index = GetItemIndex(pControl);
    if (index < 0 || !CContainerUI::RemoveAt(index, bDoNotDestroy)) return false;
    for (int i = index; i < GetCount(); ++i)
        if (IListItemUI* item = ItemOf(GetItemAt(i))) item->SetIndex(i);
    if (index == m_iCurSel) m_iCurSel = -1;
    else if (index < m_iCurSel) --m_iCurSel;
    Invalidate();
    return true;
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* c = GetItemAt(iIndex);
    return c ? CComboUI::Remove(c, bDoNotDestroy) : false;
}

void CComboUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
    Invalidate();
}

CDuiString CComboUI::GetText() const
{
    CControlUI* c = GetItemAt(m_iCurSel);
    return c ? c->GetText() : m_sText;
}

void CComboUI::SetText(LPCTSTR pstrText)
{
    if (m_iCurSel >= 0) {
        if (IListItemUI* item = ItemOf(GetItemAt(m_iCurSel))) item->Select(false);
        m_iCurSel = -1;
    }
    m_sText = pstrText ? pstrText : L"";
    Invalidate();
}

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent)
{
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    if (m_iCurSel >= 0) {
        if (IListItemUI* item = ItemOf(GetItemAt(m_iCurSel))) item->Select(false);
        m_iCurSel = -1;
    }
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    CControlUI* c = GetItemAt(iIndex);
    IListItemUI* item = ItemOf(c);
    if (!item || !c->IsEnabled()) return false;
    m_iCurSel = iIndex;
    item->Select(true);
    if (bTakeFocus) SetFocus();
    Invalidate();
    if (m_pManager && bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, old);
    return true;
}

bool CComboUI::Activate()
{
    if (!CControlUI::Activate() || !m_pWidget) return false;
    CloseDropDown();
    auto* list = new QListWidget();
    list->setWindowFlags(Qt::Popup);
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->setFont(m_pManager ? m_pManager->GetFont(m_ListInfo.nFont) : CPaintManagerUI::GetDefaultFont());
    for (int i = 0; i < GetCount(); ++i) {
        auto* row = new QListWidgetItem(QString::fromStdWString(GetItemAt(i)->GetText().Str()), list);
        if (GetItemAt(i)->GetFixedHeight() > 0) row->setSizeHint(QSize(0, GetItemAt(i)->GetFixedHeight()));
    }
    list->setCurrentRow(m_iCurSel);
    int width = m_szDropBox.cx > 0 ? m_szDropBox.cx : GetWidth();
    list->setGeometry(QRect(m_pWidget->mapToGlobal(QPoint(0, GetHeight())), QSize(width, DropDownHeight(list))));
    new CDropDownCloser(list);
    QObject::connect(list, &QListWidget::itemClicked, [this, list](QListWidgetItem* item) {
        int row = list->row(item);
        list->close();
        m_pDropDown = nullptr;
        SelectItem(row, true);
    });
    QObject::connect(list, &QObject::destroyed, [this, list] {
        if (m_pDropDown == list) m_pDropDown = nullptr;
        // The press that opened the list ends inside it, never on the box.
        m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
    });
    m_pDropDown = list;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    list->show();
    return true;
}

// As tall as its rows, up to the drop box's height; an empty list is one blank row
// tall, enough to show there is nothing to choose.
int CComboUI::DropDownHeight(QListWidget* list) const
{
    int bound = m_szDropBox.cy > 0 ? m_szDropBox.cy : 150;
    int rows = 0;
    for (int i = 0; i < list->count(); ++i) rows += list->sizeHintForRow(i);
    if (list->count() == 0) {
        list->addItem(QString());
        rows = list->sizeHintForRow(0);
        delete list->takeItem(0);
    }
    return std::min(rows + 2 * list->frameWidth(), bound);
}

void CComboUI::CloseDropDown()
{
    if (m_pDropDown) {
        QWidget* w = m_pDropDown;
        m_pDropDown = nullptr;
        // The list is deleted later, maybe after this box: it calls back no more.
        QObject::disconnect(w, &QObject::destroyed, nullptr, nullptr);
        w->close();
    }
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // The items live in the pop-up, never inside the box.
    CControlUI::SetPos(rc, bNeedInvalidate);
    for (CControlUI* c : m_items) c->SetPos(RECT{rc.left, rc.top, rc.left, rc.top}, false);
}

void CComboUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:   // a quick press after the list closed opens it again
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED;
            Invalidate();
            Activate();
        }
        return;
    case UIEVENT_BUTTONUP:
        m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        if (event.chKey == VK_UP) SelectItem(std::max(0, m_iCurSel - 1));
        else if (event.chKey == VK_DOWN) SelectItem(std::min(GetCount() - 1, m_iCurSel + 1));
        return;
    case UIEVENT_SCROLLWHEEL:
        if (LOWORD(event.wParam) == SB_LINEUP && m_iCurSel > 0) SelectItem(m_iCurSel - 1);
        else if (LOWORD(event.wParam) == SB_LINEDOWN && m_iCurSel + 1 < GetCount()) SelectItem(m_iCurSel + 1);
        return;
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        CControlUI::DoEvent(event);
    }
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"textpadding") m_rcTextPadding = ParseRect(pstrValue);
    else if (name == L"normalimage") m_sNormalImage = pstrValue;
    else if (name == L"hotimage") m_sHotImage = pstrValue;
    else if (name == L"pushedimage") m_sPushedImage = pstrValue;
    else if (name == L"disabledimage") m_sDisabledImage = pstrValue;
    else if (name == L"dropboxsize") m_szDropBox = ParseSize(pstrValue);
    else if (name == L"textcolor") m_dwTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"font") m_iFont = (int)wcstol(pstrValue, nullptr, 10);
    else if (name == L"itemfont") m_ListInfo.nFont = (int)wcstol(pstrValue, nullptr, 10);
    else if (name == L"itemtextcolor") m_ListInfo.dwTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemselectedbkcolor") m_ListInfo.dwSelectedBkColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemhotbkcolor") m_ListInfo.dwHotBkColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"dropbox" || name == L"itemalign" || name == L"itemtextpadding") {
        // The pop-up list draws its rows in one plain style.
    } else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CComboUI::PaintStatusImage(HDC hDC)
{
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    if (!m_sNormalImage.IsEmpty() && DrawImage(hDC, m_sNormalImage)) return;
    // Without pictures: a frame and a downward arrow, row by row (9 pixels wide at
    // the top, one at the tip), greyed while disabled.
    CRenderEngine::DrawRect(hDC, m_rcItem, 1, 0xFFA0A0A0);
    int centre = m_rcItem.right - 12, top = (m_rcItem.top + m_rcItem.bottom) / 2 - 2;
    DWORD colour = IsEnabled() ? 0xFF606060 : 0xFFB8B8B8;
    for (int row = 0; row < 5; ++row) {
        RECT line{centre - (4 - row), top + row, centre + (4 - row) + 1, top + row + 1};
        CRenderEngine::DrawColor(hDC, line, colour);
    }
}

void CComboUI::PaintText(HDC hDC)
{
    CDuiString text = GetText();
    if (text.IsEmpty()) return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, IsEnabled() ? m_dwTextColor : 0xFFA0A0A0, m_iFont,
                            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

} // namespace DuiLib
