/*
 * Lists the engine's capturable windows in a combo and passes the chosen one back to the engine as
 * a new or updated capture source. OnPrepar runs the setup in a fixed order: the engine is
 * fetched, the list filled, the edited capture read, and only then is a row matched and selected.
 * A combo row and an entry of m_pWindows share one index, so neither may be reordered alone.
 * ApplyWindow serves both a changed selection and OK, and m_strSourceName decides whether it adds
 * or updates.
 */
#include "WndSelectWnd.h"
#include "ComboItems.h"
#include "EditCancel.h"

#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"

using namespace DuiLib;

namespace {

// A text the engine wrote is read only up to the end of its buffer.
CDuiString Bounded(std::array<wchar_t, kObsWindowTextChars>& text)
{
    text.back() = 0;
    return CDuiString(text.data());
}

} // namespace

// The mode is fixed here because ApplyWindow later stores a name in m_strSourceName in add mode
// too; testing that name afterwards would mistake an added capture for an edited one.
CWndSelectWnd::CWndSelectWnd(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                             const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEditMode(!sourceName.IsEmpty())
{
}

void CWndSelectWnd::InitWindow()
{
    m_pCombo = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_Lum_Combo_Select_WindowsUI"));
}

// The engine fills at most the 20 entries it is given; a count it reports beyond
// them is not believed.
void CWndSelectWnd::ListWindows()
{
    m_pWindows = std::make_unique<stWindowList>();
    // The engine takes arrays of pointers, so these point into the buffers of m_pWindows, entry i
    // of each belonging to the same window.
    wchar_t* titles[kObsEnumEntries];
    wchar_t* classes[kObsEnumEntries];
    for (int i = 0; i < kObsEnumEntries; ++i) {
        titles[i] = m_pWindows->titles[(size_t)i].data();
        classes[i] = m_pWindows->classes[(size_t)i].data();
    }
    // Goes in as the room available and comes back as the number of windows reported.
    int count = kObsEnumEntries;
    m_pObsCore->EnumCaptureWindows(titles, classes, m_pWindows->values.data(), &count);
    m_nCount = count < 0 ? 0 : count > kObsEnumEntries ? kObsEnumEntries : count;
    // Every buffer is ended, whatever the count, before anything reads it as a string.
    for (int i = 0; i < kObsEnumEntries; ++i) {
        m_pWindows->titles[(size_t)i].back() = 0;
        m_pWindows->classes[(size_t)i].back() = 0;
    }
    // The program's own windows are no capture: the preview would show itself.
    int kept = 0;
    for (int i = 0; i < m_nCount; ++i) {
        if (FindWindowW(nullptr, m_pWindows->titles[(size_t)i].data())) continue;
        // Packs the list in place: kept never passes i, so no unread entry is overwritten. With
        // entries 0, 1, 2 and 1 dropped, entry 2 moves to 1 and the count becomes 2.
        if (kept != i) {
            m_pWindows->titles[(size_t)kept] = m_pWindows->titles[(size_t)i];
            m_pWindows->classes[(size_t)kept] = m_pWindows->classes[(size_t)i];
            m_pWindows->values[(size_t)kept] = m_pWindows->values[(size_t)i];
        }
        ++kept;
    }
    m_nCount = kept;
}

// The first listed window with both texts of the edited capture (letter case aside).
int CWndSelectWnd::MatchOpenWindow() const
{
    // Without an opening title there is nothing to compare; -1 makes OnPrepar fall back to the
    // first row.
    if (!m_bEditMode || m_strOpenTitle.IsEmpty()) return -1;
    for (int i = 0; i < m_nCount; ++i) {
        CDuiString title(m_pWindows->titles[(size_t)i].data()), windowClass(m_pWindows->classes[(size_t)i].data());
        if (title.CompareNoCase(m_strOpenTitle) == 0 && windowClass.CompareNoCase(m_strOpenClass) == 0) return i;
    }
    return -1;
}

// The first selection is made from no selection, so it captures nothing yet.
void CWndSelectWnd::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    ListWindows();
    if (m_bEditMode) {
        WindowText title{}, windowClass{};
        if (m_pObsCore->GetWindowSource(m_strSourceName, title.data(), windowClass.data(), 0) > 0) {
            m_strOpenTitle = Bounded(title);
            m_strOpenClass = Bounded(windowClass);
            // The call yields the two texts but no value, so 0 stands unless the window is found
            // in the list below.
            m_nOpenValue = 0;
            m_bOpenedRead = true;
        }
    }
    // One row per entry, in order. Only the row's text goes through OneLineText; the engine is
    // later given the title as listed.
    for (int i = 0; i < m_nCount; ++i) AddListLabelItem(m_pCombo, OneLineText(m_pWindows->titles[(size_t)i].data()).c_str());
    int match = MatchOpenWindow();
    if (match >= 0) m_nOpenValue = m_pWindows->values[(size_t)match];
    if (m_pCombo) m_pCombo->SelectItem(match >= 0 ? match : 0);
}

bool CWndSelectWnd::ApplyWindow(bool showMessage)
{
    // Nothing to choose counts as success, so OK can still close the dialog.
    if (m_nCount == 0 || !m_pCombo || m_pCombo->GetCount() == 0) return true;
    int index = m_pCombo->GetCurSel();
    if (index < 0 || index >= m_nCount) {
        if (showMessage) ShowMsgBox(m_hWnd, L"请选择列表项", L"星澜助手", 0, WS_EX_APPWINDOW);
        return false;
    }
    if (!m_pObsCore || !m_pMain) return false;
    const wchar_t* title = m_pWindows->titles[(size_t)index].data();
    const wchar_t* windowClass = m_pWindows->classes[(size_t)index].data();
    int value = m_pWindows->values[(size_t)index];
    if (!m_strSourceName.IsEmpty()) return m_pObsCore->UpdateWindowSource(m_strSourceName, title, windowClass, value) > 0;
    const wchar_t* added = m_pObsCore->AddWindowSource(title, windowClass, value);
    // Copied into a string of our own, a null answer becoming the empty name that is refused next.
    std::wstring name = added ? added : L"";
    if (name.empty()) return false;
    bool result = m_pMain->AddSource(name.c_str(), false, true, 0, 0);
    // Kept whatever AddSource returned, so the next choice updates this source instead of adding a
    // second one.
    m_strSourceName = name.c_str();
    return result;
}

void CWndSelectWnd::OnItemSelect(TNotifyUI& msg)
{
    // In DuiLib lParam carries the previous selection, -1 when there was none; that is what keeps
    // the SelectItem of OnPrepar from capturing.
    if (msg.pSender == m_pCombo && (int)msg.lParam >= 0) ApplyWindow(false);
}

// Edit mode shows the window of the opening again; add mode removes what it added.
void CWndSelectWnd::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEditMode, m_bOpenedRead, !m_strSourceName.IsEmpty());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        m_pObsCore->UpdateWindowSource(m_strSourceName, m_strOpenTitle, m_strOpenClass, m_nOpenValue);
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strSourceName.GetData());
    }
    Close(2);
}

void CWndSelectWnd::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") {
        // Applied again even if a selection did so already: the row preselected at opening has not
        // been captured yet. A failure leaves the dialog open.
        if (ApplyWindow(true)) Close(1);
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") {
        OnCancel();
    }
}
