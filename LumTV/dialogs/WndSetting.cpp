#include "WndSetting.h"

#include "FileChoice.h"
#include "IObsCore.h"
#include "LumTVWnd.h"
#include "WndSubSettingDevice.h"
#include "WndSubSettingFont.h"
#include "WndSubSettingOnLine.h"
#include "WndSubSettingOther.h"
#include "WndSubSettingPlay.h"
#include "WndSubSettingVideo.h"
#include "win32/Window.h"

#include <iterator>
#include <memory>

using namespace DuiLib;

namespace {

// Tab option and page control of each tab, in tab order.
struct stTab {
    const wchar_t* option;
    const wchar_t* page;
};
const stTab kTabs[] = {
    {L"ID_Lum_Option_Setting_Tab_VideoUI", L"ID_PANEL_SETTING_VIDEO"},
    {L"ID_Lum_Option_Setting_Tab_DirectSeedingUI", L"ID_PANEL_SETTING_ONLINE"},
    {L"ID_Lum_Option_Setting_Tab_DeviceUI", L"ID_PANEL_SETTING_DEVICE"},
    {L"ID_Lum_Option_Setting_Tab_OtherUI", L"ID_PANEL_SETTING_OTHER"},
    {L"ID_Lum_Option_Setting_Tab_BarrageUI", L"ID_PANEL_SETTING_FONT"},
    {L"ID_Lum_Option_Setting_Tab_BroadcastUI", L"ID_PANEL_SETTING_PLAY"},
};
const int kTabCount = (int)std::size(kTabs);

} // namespace

CWndSetting::CWndSetting(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
}

CWndSetting::~CWndSetting() = default;

CControlUI* CWndSetting::CreateControl(LPCTSTR pstrClass)
{
    if (!pstrClass) return nullptr;
    CDuiString name(pstrClass);
    if (name.CompareNoCase(L"WndSubSettingVideo") == 0) return new CWndSubSettingVideo(m_pMain, this);
    if (name.CompareNoCase(L"WndSubSettingOnLine") == 0) return new CWndSubSettingOnLine(m_pMain);
    if (name.CompareNoCase(L"WndSubSettingDevice") == 0) return new CWndSubSettingDevice(m_pMain);
    if (name.CompareNoCase(L"WndSubSettingOther") == 0) return new CWndSubSettingOther(m_pMain, this);
    if (name.CompareNoCase(L"WndSubSettingFont") == 0) return new CWndSubSettingFont(m_pMain);
    if (name.CompareNoCase(L"WndSubSettingPlay") == 0) return new CWndSubSettingPlay(m_pMain);
    return nullptr;
}

void CWndSetting::InitWindow()
{
    m_pTabLayout = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"ID_Lum_TabLayout_Setting_SceneUI"));
    m_tabOptions.assign(kTabCount, nullptr);
    m_pageControls.assign(kTabCount, nullptr);
    for (int i = 0; i < kTabCount; ++i) {
        m_tabOptions[i] = static_cast<COptionUI*>(m_PaintManager.FindControl(kTabs[i].option));
        m_pageControls[i] = m_PaintManager.FindControl(kTabs[i].page);
    }
}

// The lists hold the tabs in tab order, so a tab's index is its page's index in the
// tab layout.
void CWndSetting::OnPrepar()
{
    m_pages.assign(kTabCount, nullptr);
    for (int i = 0; i < kTabCount; ++i) m_pages[i] = dynamic_cast<CWndSubBase*>(m_pageControls[i]);
    if (m_tabOptions[0]) m_tabOptions[0]->Selected(true);
    if (m_pTabLayout) m_pTabLayout->SelectItem(0);
    // The layout may already show tab 0 and then reports nothing: the page shown at
    // open is filled all the same.
    InitPageAt(0);
}

void CWndSetting::OnSelectChange(TNotifyUI& msg)
{
    for (int i = 0; i < (int)m_tabOptions.size(); ++i) {
        if (msg.pSender && msg.pSender == m_tabOptions[i]) {
            if (m_pTabLayout) m_pTabLayout->SelectItem(i);
            return;
        }
    }
}

void CWndSetting::OnTabSelect(TNotifyUI& msg)
{
    if (msg.pSender == m_pTabLayout) InitPageAt((int)msg.wParam);
}

void CWndSetting::InitPageAt(int index)
{
    if (index < 0 || index >= (int)m_pages.size()) return;
    CWndSubBase* page = m_pages[index];
    if (page && !page->IsInited()) page->InitPage();
}

CWndSubBase* CWndSetting::GetPage(int index) const
{
    return index >= 0 && index < (int)m_pages.size() ? m_pages[index] : nullptr;
}

CWndSubBase* CWndSetting::CurrentPage() const
{
    return m_pTabLayout ? GetPage(m_pTabLayout->GetCurSel()) : nullptr;
}

void CWndSetting::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_SETTING_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") {
        OnCancel();
    } else if (name == L"ID_Lum_Button_OK_UI") {
        ApplySettings();
    } else if (CWndSubBase* page = CurrentPage()) {
        page->OnPageClick(msg.pSender);
    }
}

// The menu hands over its item's name on the heap; it is freed here whoever takes it.
LRESULT CWndSetting::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_MENU_COMMAND) {
        std::unique_ptr<CDuiString> item(reinterpret_cast<CDuiString*>(wParam));
        CDuiString name = item ? *item : CDuiString();
        item.reset();
        if (CWndSubBase* page = CurrentPage()) page->OnPageMenuCommand(name, 0);
        bHandled = FALSE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// However the window goes (its buttons, the main window's exit closing it or taking
// it along), an open folder browser goes first.
LRESULT CWndSetting::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    CloseFolderBrowser();
    return CWndBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void CWndSetting::OnKillFocusNotify(TNotifyUI& msg)
{
    for (CWndSubBase* page : m_pages)
        if (page && page->IsInited()) page->OnPageKillFocus(msg);
}

// Every filled page is saved, also after one reported a change; the engine keeps
// its configuration even when nothing needs a restart.
void CWndSetting::ApplySettings()
{
    CloseFolderBrowser();
    bool changed = false;
    for (CWndSubBase* page : m_pages)
        if (page && page->IsInited() && page->SavePage()) changed = true;
    IObsCore* engine = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (engine) {
        engine->SaveSettings();
        if (changed) RestartEngine();
    }
    Close(1);
}

// The engine reads its video and encoder settings only when it starts; what was
// running is stopped first and started again on the new settings. A broadcast that
// records as well restarts as a broadcast. The engine's start waits for the stopped
// outputs to end: on the main window's engine queue, after what it was asked before;
// what runs is what the host asked by then, not when the window closed.
void CWndSetting::RestartEngine()
{
    std::shared_ptr<stEngineAsks> asks = m_pMain->GetEngineAsks();
    // The recording the window shows is started again as its next one; beside a
    // broadcast it runs on, and is then the one the window shows.
    std::function<void(IObsCore*)> startRecord = m_pMain->IsRecording() ? m_pMain->NewRecordStart() : nullptr;
    std::function<void()> keepRecord = startRecord ? m_pMain->RecordAskKept() : nullptr;
    m_pMain->PostEngineCall([asks, startRecord, keepRecord](IObsCore* engine) {
        bool live = asks->bPublish;
        bool recording = !live && asks->bRecord;
        if (live) engine->StopPublish();
        if (recording) engine->StopRecord();
        engine->StopEngine();
        engine->StartEngine();
        if (live) engine->StartPublish();
        if (recording && startRecord) startRecord(engine);
        else if (keepRecord) keepRecord();
    });
}

void CWndSetting::CloseFolderBrowser()
{
    HWND browser = FindWindowW(nullptr, kFolderBrowserTitle);
    if (browser && IsWindow(browser)) ::SendMessageW(browser, WM_CLOSE, 0, 0);
}
