// How the main window answers its controls: clicks, sliders, options, the scene
// list's selection and menus, the live buttons and the full-screen preview.
#include "LumTVWnd.h"
#include "WndCommCtrl.h"

#include "Log.h"
#include "MainWndMessages.h"
#include "SiteUrl.h"
#include "WndMsgBoxUI.h"
#include "WndSplash.h"
#include "WndSubVideo.h"
#include "win32/CommonDialogs.h"
#include "win32/Shell.h"
#include "win32/Window.h"

using namespace DuiLib;

// A macro rather than a function, so that __FILEW__ and __LINE__ name the place of the call and
// not this one.
#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kCaption = L"星澜助手";

// Exact, case-sensitive comparison against the five scene tabs. OnSelectChanged asks this last,
// after the names that have branches of their own.
bool IsSceneTabName(const CDuiString& name)
{
    return name == L"OptionUI7" || name == L"OptionUI8" || name == L"ID_MAIN_OPT_SCENE3" ||
           name == L"ID_MAIN_OPT_SCENE4" || name == L"ID_MAIN_OPT_SCENE5";
}

} // namespace

// Sends a DuiLib notification to its handler by type, compared without regard to case. A type that
// is not listed is dropped here and does not reach the base class.
void CLumTVWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType.CompareNoCase(L"click") == 0) OnClick(msg);
    else if (msg.sType.CompareNoCase(L"valuechanged") == 0) OnValueChanged(msg);
    else if (msg.sType.CompareNoCase(L"windowinit") == 0) OnWindowInit();
    else if (msg.sType.CompareNoCase(L"selectchanged") == 0) OnSelectChanged(msg);
    else if (msg.sType.CompareNoCase(L"itemselect") == 0) OnItemSelect(msg);
    else if (msg.sType.CompareNoCase(L"menu") == 0) OnSceneListMenu(msg);
}

// Runs the first branch whose control name matches. The exact ButtonUI names must stay above the
// test for the bare "ButtonUI" prefix, which would otherwise take their clicks. A name that
// matches nothing goes to WindowImplBase.
void CLumTVWnd::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    CDuiString name = sender->GetName();
    MAINLOG(LOG_SAY, L"CLumTVWnd::OnClick：响应点击 %ls %ls 按钮", name.GetData(), sender->GetToolTip().GetData());
    // Gets the first look at the click: when it returns true, none of the names below are
    // compared.
    if (OnRoomOrBarrageClick(sender)) return;
    if (name == L"ID_MAIN_BTN_HELP") {
        OpenSitePage(L"/news/3");
    } else if (name == L"ID_APP_LOGO") {
        OpenSitePage(L"/index");
    } else if (name == L"ID_PLAY_PANEL_BTN_PAUSE") {
        PauseRowMedia(sender);
    } else if (name == L"ID_PLAY_PANEL_BTN_PLAY") {
        PlayRowMedia(sender);
    } else if (name == L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL") {
        if (!m_pListScene) return;
        // The row's own button handling runs first. Its result is not needed here because this
        // button sets the volume to 0 whatever it was.
        m_pListScene->OnRowButton(sender);
        CDuiString source = m_pListScene->GetRowSourceName(sender);
        if (!source.IsEmpty()) SetRowMediaVolume(sender, source, 0);
    } else if (name == L"ID_PLAY_PANEL_BTN_AUDIO_SILENT") {
        if (!m_pListScene) return;
        // Here the result of OnRowButton is the volume to set. A negative one leaves the media
        // alone, while 0 is a real volume and is still applied.
        int volume = m_pListScene->OnRowButton(sender);
        CDuiString source = m_pListScene->GetRowSourceName(sender);
        if (volume >= 0 && !source.IsEmpty()) SetRowMediaVolume(sender, source, volume);
    } else if (name == L"ID_SCENE_LIST_BTN_DELETE") {
        // The button's tag holds its row. The index is looked up from the row at the time of the
        // click, since deleting or moving rows shifts the positions; a row that is no longer in
        // the list gives a negative index.
        auto* row = reinterpret_cast<CControlUI*>(sender->GetTag());
        if (!row || !m_pListScene) return;
        int index = m_pListScene->GetItemIndex(row);
        if (index < 0) return;
        MAINLOG(LOG_SAY, L"click btn to delete source");
        DeleteSourceAt(index);
    } else if (name == L"ButtonUI13") {
        // Goes the same way as the menu's settings item. The string must come from new, because
        // OnMenuCommand deletes it.
        OnMenuCommand((WPARAM) new CDuiString(L"ID_MAINMENU_SETTING"), 0);
    } else if (name == L"OptionUI3") {
        OnMuteClick(true);
    } else if (name == L"OptionUI4") {
        OnMuteClick(false);
    } else if (name == L"OptionUI5" || name == L"ID_OPT_MAIN_START_PLAY_VIDEO") {
        GoLive();
    } else if (name == L"OptionUI6" || name == L"ID_OPT_MAIN_END_PLAY_VIDEO") {
        OnStopClick();
    } else if (name == L"OptionUI2" || name == L"ID_OPT_MAIN_PLAY_VIDEO" || name == L"OptionUI1") {
        OnModeTabClick(sender);
    } else if (name == L"ID_MAIN_BTN_START_REC") {
        StartRecording();
    } else if (name == L"ID_MAIN_BTN_STOP_REC") {
        StopRecording();
    } else if (name == L"ID_MAIN_BTN_MANAGER_REC_VIDEO") {
        OpenRecordFolder();
    } else if (name == L"closebtn") {
        PostClose();
    } else if (name == L"ID_MAIN_CLOSE_BARRAG_WND") {
        KillBarrageTool();
        ShowBarrageButtons(true, false);
    } else if (name == L"ID_MAIN_BTN_LIVE_LIB") {
        // The right is checked first, so CheckHostRight runs even when there is no m_pWndCommCtrl
        // to show the library.
        if (CheckHostRight() && m_pWndCommCtrl) m_pWndCommCtrl->ShowWndLib(true);
    } else if (name == L"menubtn") {
        ShowMainMenu();
    } else if (name == L"ButtonUI1") {
        OpenGameDialog();
    } else if (name == L"ButtonUI2") {
        ShowCaptureMenu();
    } else if (name == L"ButtonUI3") {
        OpenWindowDialog();
    } else if (name == L"ButtonUI4") {
        // The stream button does nothing.
    } else if (name == L"ButtonUI6") {
        ShowVideoMenu();
    } else if (name == L"ButtonUI5") {
        OpenCameraDialog();
    } else if (name == L"ButtonUI7") {
        ShowTextMenu();
    } else if (name == L"ButtonUI8") {
        ShowImageMenu();
    } else if (name == L"ID_MAIN_BTN_SET_ROOM_WALLPAPER") {
        ShowRoomMenu();
    } else if (name == L"ID_BTN_MAIN_VOICE") {
        OpenVoiceDialog();
    } else if (name == L"ID_BTN_MAIN_DRAW") {
        OpenDrawDialog();
    } else if (name.Left(8) == L"ButtonUI" || name == L"ID_MAIN_BTN_TOOM_ACTIVITIES") {
        // The room pages and the barrage tool are their own work: the request is noted.
        RecordCall("OpenRequest", name.GetData());
    } else {
        WindowImplBase::OnClick(msg);
    }
}

// The click comes before the option changes: a ticked option is being unticked.
void CLumTVWnd::OnMuteClick(bool desktop)
{
    auto* option = Find<COptionUI>(desktop ? L"OptionUI3" : L"OptionUI4");
    auto* slider = Find<CSliderUI>(desktop ? L"SliderUI1" : L"SliderUI2");
    // A reference, so the assignment below writes straight to the member that OnValueChanged also
    // keeps up to date.
    int& remembered = desktop ? m_nSpeakerVolume : m_nMicVolume;
    // Still ticked means the click is about to untick it, so the sound comes back at the
    // remembered volume.
    if (option && option->IsSelected()) {
        if (desktop) ApplySpeakerVolume(remembered, true);
        else ApplyMicVolume(remembered, true);
        return;
    }
    // The volume must be stored before 0 is applied, or there is nothing to return to. With the
    // slider at 70, 70 is kept and 0 applied; the next click finds the option ticked and applies
    // 70, unless a slider change has stored another value since. Without a slider the earlier
    // value stays.
    remembered = slider ? slider->GetValue() : remembered;
    if (desktop) ApplySpeakerVolume(0, true);
    else ApplyMicVolume(0, true);
}

// Asks, then hands the stop over as a posted message, so the work starts from the message loop
// after this click has been dealt with.
void CLumTVWnd::OnStopClick()
{
    if (ShowMsgBox(m_hWnd, L"您是否要停止直播？", kCaption, MB_OKCANCEL, 0x40000) == IDCANCEL) return;
    // Disabled so that a second click cannot post another stop while the first is under way.
    // ShowLiveButtons enables it again.
    if (CControlUI* stop = Find<CControlUI>(m_bReplayMode ? L"ID_OPT_MAIN_END_PLAY_VIDEO" : L"OptionUI6"))
        stop->SetEnabled(false);
    if (CControlUI* wait = Find<CControlUI>(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER")) wait->SetVisible(true);
    ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0);
}

// Chooses between recording (OptionUI2), live (OptionUI1) and replay (ID_OPT_MAIN_PLAY_VIDEO).
// Returning early does not keep the clicked tab from being ticked, as the option changes after the
// click; OnSelectChanged then puts the tick back on the tab that fits the state.
void CLumTVWnd::OnModeTabClick(CControlUI* sender)
{
    auto* tab = static_cast<COptionUI*>(sender);
    // The tab is already the current one, so there is no mode to change and nothing to ask.
    if (tab->IsSelected()) return;
    CDuiString name = sender->GetName();
    if (name == L"OptionUI2") {
        if (IsLive()) {
            ShowMsgBox(m_hWnd, m_bReplayMode ? L"请先停止录播再切换功能" : L"请先停止直播再切换功能", kCaption, MB_OK, 0x40000);
            return;
        }
        ShowModeControls(false);
        return;
    }
    // Reached for the live and replay tabs: a running recording must end before its tab can be
    // left.
    if (m_bRecording) {
        ShowMsgBox(m_hWnd, L"请先停止录制再切换功能", kCaption, MB_OK, 0x40000);
        return;
    }
    bool toReplay = name == L"ID_OPT_MAIN_PLAY_VIDEO";
    // Set ahead of the question and of StartLive. Each way out that does not switch must set it
    // back, because OnSelectChanged reads it to decide which tab and button to correct.
    m_bReplayMode = toReplay;
    // Switching on air, from live to replay: toReplay is true, StartLive gets false, and
    // ShowLiveButtons(true, false) leaves the replay stop button showing. An answer other than
    // yes, or a failed start, returns m_bReplayMode to false.
    if (IsLive()) {
        UINT answer = ShowMsgBox(m_hWnd, toReplay ? L"正在直播中，是否转化为录播状态!" : L"正在录播中，是否转化为直播状态!",
                                 kCaption, MB_YESNO, 8);
        if (answer != IDYES) {
            m_bReplayMode = !toReplay;
        } else if (StartLive(!toReplay)) {
            ShowLiveButtons(true, !toReplay);
        } else {
            m_bReplayMode = !toReplay;
            ShowMsgBox(m_hWnd, L"切换推流模式失败，请重试!", kCaption, MB_OK, 8);
        }
        return;
    }
    ShowModeControls(true);
}

void CLumTVWnd::OnValueChanged(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    // The cast checks nothing. The pointer may be used only inside the branches whose names belong
    // to sliders.
    auto* slider = static_cast<CSliderUI*>(msg.pSender);
    if (name == L"SliderUI1") {
        // Stored as well as applied, so that OnMuteClick later returns to the last position
        // dragged to, not to an older one.
        m_nSpeakerVolume = slider->GetValue();
        ApplySpeakerVolume(m_nSpeakerVolume, false);
    } else if (name == L"SliderUI2") {
        m_nMicVolume = slider->GetValue();
        ApplyMicVolume(m_nMicVolume, false);
    } else if (name == L"ID_PLAY_PANEL_AUDIO_PROCESS" || name == L"ID_PLAY_PANEL_PROCESS") {
        OnRowSliderChanged(msg);
    }
}

// Serves both sliders of a media row, the volume and the play position. The row updates itself
// first, then the value goes to the source, if the row has one.
void CLumTVWnd::OnRowSliderChanged(TNotifyUI& msg)
{
    if (!m_pListScene) return;
    auto* slider = static_cast<CSliderUI*>(msg.pSender);
    int value = slider->GetValue();
    m_pListScene->OnRowSlider(slider);
    CDuiString source = m_pListScene->GetRowSourceName(slider);
    if (msg.pSender->GetName() == L"ID_PLAY_PANEL_AUDIO_PROCESS") {
        if (!source.IsEmpty()) SetRowMediaVolume(slider, source, value);
        // The volume is also written to the current scene's item, even when the row gives no
        // source name. The rows and the items are separate lists, hence the check of the index
        // against both ends.
        int index = m_pListScene->RowIndexOfControl(slider);
        std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
        if (index >= 0 && index < (int)items.size()) items[index].volume = value;
        return;
    }
    // The engine takes the position as a fraction of the bar: value 25 with a maximum of 200 seeks
    // to 0.125. The cast to float comes before the division, which in whole numbers would give 0.
    // A maximum of 0 or less is replaced by 100, so there is no division by zero.
    MAINLOG(LOG_TRACE, L"strCtrlName == kListSceneitemVideoSliderPlay   %d", value);
    // The end of the bar is where a drag lands when overshooting: no seek there.
    if (!source.IsEmpty() && value != 100 && m_pObsCore)
        m_pObsCore->SeekMedia(source, (float)value / (float)(slider->GetMaxValue() > 0 ? slider->GetMaxValue() : 100));
}

// Runs after an option's tick has changed. Some branches act on the new state; those for the live
// buttons and mode tabs correct the tick instead. They pass false as the second argument of
// Selected so that the correction does not raise this notification again.
void CLumTVWnd::OnSelectChanged(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    auto* option = static_cast<COptionUI*>(msg.pSender);
    if (name == L"ID_SCENE_LIST_OPT_SELECT") {
        auto* row = reinterpret_cast<CControlUI*>(msg.pSender->GetTag());
        // As with the delete button, the tag leads to the row and the row to its present index.
        // The eye box changes nothing when either is missing.
        if (!row || !m_pListScene) return;
        int index = m_pListScene->GetItemIndex(row);
        if (index < 0) return;
        m_pListScene->OnEyeBoxChanged(option);
        SetSourceShownAt(index, option->IsSelected());
    } else if (name == L"OptionUI5" || name == L"ID_OPT_MAIN_START_PLAY_VIDEO") {
        // A click ticks the start option before the stream is known to run. Until it does, the
        // tick is taken off again.
        if (!IsLive())
            if (auto* start = Find<COptionUI>(m_bReplayMode ? L"ID_OPT_MAIN_START_PLAY_VIDEO" : L"OptionUI5"))
                start->Selected(false, false);
    } else if (name == L"OptionUI6" || name == L"ID_OPT_MAIN_END_PLAY_VIDEO") {
        // The counterpart for stopping: the stop was merely requested, or was cancelled in the
        // box, so while the stream is on the option does not keep the tick from the click.
        if (IsLive())
            if (auto* stop = Find<COptionUI>(m_bReplayMode ? L"ID_OPT_MAIN_END_PLAY_VIDEO" : L"OptionUI6"))
                stop->Selected(false, false);
    } else if (name == L"OptionUI2" || name == L"ID_OPT_MAIN_PLAY_VIDEO" || name == L"OptionUI1") {
        // On air the tick returns to the tab of the current mode, whichever was clicked. This is
        // why OnModeTabClick must leave m_bReplayMode right on every path.
        if (IsLive()) {
            if (auto* mode = Find<COptionUI>(m_bReplayMode ? L"ID_OPT_MAIN_PLAY_VIDEO" : L"OptionUI1"))
                mode->Selected(true, false);
        } else if (m_bRecording) {
            if (auto* record = Find<COptionUI>(L"OptionUI2")) record->Selected(true, false);
        }
    } else if (name == L"OptionUI9") {
        // Disk space is checked only when ticking; unticking has to work on a full disk too.
        if (option->IsSelected() && !HasEnoughDiskSpace()) {
            MAINLOG(LOG_SAY, L"No disk space to write video!");
            ShowMsgBox(m_hWnd, L"磁盘空间不足5G,请设置录像磁盘路径！", kCaption, MB_OK, 0x40000);
            option->Selected(false);   // its own change turns recording while live off
            return;
        }
        bool record = option->IsSelected();
        if (record) {
            // The lambda captures nothing and works on the engine pointer it is handed, so it does
            // not depend on this window's members when it runs.
            if (m_pObsCore) PostEngineCall([](IObsCore* engine) { engine->SetRecordWhileLive(true); });
            return;
        }
        MAINLOG(LOG_SAY, L"Stop to save video");
        // The box tells of a stop made: the engine stops first, and the box then shows
        // unless the host ticked the option again meanwhile.
        if (!m_pObsCore) return ShowRecordWhileLiveStopped();
        PostEngineCall([](IObsCore* engine) { engine->SetRecordWhileLive(false); },
                       [this] { ShowRecordWhileLiveStopped(); });
    } else if (IsSceneTabName(name) && option->IsSelected()) {
        // A switch of tabs can notify for the tab losing the tick as well as for the one gaining
        // it. The IsSelected test lets only the latter change the scene.
        SwitchScene(option);
    }
}

void CLumTVWnd::ShowRecordWhileLiveStopped()
{
    auto* option = Find<COptionUI>(L"OptionUI9");
    // This can run some time after the untick, when the window may already be closing; a message
    // box would then hold the closing up.
    if (m_bClosing || (option && option->IsSelected())) return;
    ShowMsgBox(m_hWnd, L"您已经停止录制视频！", kCaption, MB_OK, 0x40000);
}

// Makes the source of the chosen row the engine's selected one, so that picking in the list and
// picking in the picture agree.
void CLumTVWnd::OnItemSelect(TNotifyUI& msg)
{
    if (msg.pSender != m_pListScene || !m_pListScene || !m_pObsCore) return;
    // Selections reported with a negative mouse position are not passed on to the engine.
    if (msg.ptMouse.x < 0 || msg.ptMouse.y < 0) return;
    int index = m_pListScene->GetCurSel();
    if (index < 0) return;
    CControlUI* row = m_pListScene->GetItemAt(index);
    // A row's tag holds its CListNode, whose data carries the source name. A row without a node is
    // skipped.
    auto* node = row ? reinterpret_cast<CListNode*>(row->GetTag()) : nullptr;
    if (node) m_pObsCore->SelectSource(node->GetData().name);
}

void CLumTVWnd::OnSceneListMenu(TNotifyUI& msg)
{
    int index = SelectedRowIndex();
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    // The index comes from the list but is used on the scene's items, so it must fit those; with
    // no row selected no menu opens.
    if (index < 0 || index >= (int)items.size()) return;
    const wchar_t* menu = IsLiveLogoSource(items[index]) ? L"MenuSceneListItemLogo.xml" : L"MenuSceneListItem.xml";
    ShowMenu(m_hWnd, menu, msg.ptMouse, &m_PaintManager);
}

// Opens a menu at a point given in the owner's client coordinates. The point is passed by value,
// so converting it to screen coordinates leaves the caller's copy alone.
void CLumTVWnd::ShowMenu(HWND owner, LPCTSTR menuFile, POINT point, CPaintManagerUI* manager)
{
    // Made at the first menu and then shared by the later ones, so check marks kept in it outlast
    // a single menu.
    if (!m_pMenuCheckInfo) m_pMenuCheckInfo = new CMenuCheckInfo();
    ClientToScreen(owner, &point);
    CMenuWnd::CreateMenu(nullptr, menuFile, point, manager, m_pMenuCheckInfo);
}

void CLumTVWnd::ShowMainMenu()
{
    MAINLOG(LOG_SAY, L"Click btn main menu");
    CControlUI* button = Find<CControlUI>(L"menubtn");
    if (!button) return;
    const RECT& at = button->GetPos();
    // Placed by the button's right edge so that the menu extends to the left: a button ending at x
    // 1000 and y 30 opens it at 866, 30.
    ShowMenu(m_hWnd, L"MenuSetting.xml", POINT{at.right - 134, at.bottom}, &m_PaintManager);
}

// The button's menu opens dy pixels above the button's top, at its left edge.
void CLumTVWnd::ShowButtonMenu(const wchar_t* button, const wchar_t* menuFile, int dy)
{
    CControlUI* control = Find<CControlUI>(button);
    if (!control) return;
    const RECT& at = control->GetPos();
    // With the button's top left at 200, 600 and dy 158, the menu opens at 200, 442 in client
    // coordinates; ShowMenu does the conversion.
    ShowMenu(m_hWnd, menuFile, POINT{at.left, at.top - dy}, &m_PaintManager);
}

// The last number is a fixed height per menu file and is not measured from it. When items are
// added to a file, its number here has to be adjusted by hand.
void CLumTVWnd::ShowCaptureMenu() { ShowButtonMenu(L"ButtonUI2", L"MenuCaptureWnd.xml", 58); }
void CLumTVWnd::ShowVideoMenu() { ShowButtonMenu(L"ButtonUI6", L"MenuSelectVideo.xml", 58); }
void CLumTVWnd::ShowTextMenu() { ShowButtonMenu(L"ButtonUI7", L"MenuSelectText.xml", 158); }
void CLumTVWnd::ShowImageMenu() { ShowButtonMenu(L"ButtonUI8", L"MenuSelectImage.xml", 108); }
void CLumTVWnd::ShowRoomMenu() { ShowButtonMenu(L"ID_MAIN_BTN_SET_ROOM_WALLPAPER", L"MenuSelectRoomSetting.xml", 58); }

// Every menu's chosen item, compared exactly; the first match runs.
void CLumTVWnd::OnMenuCommand(WPARAM wParam, LPARAM lParam)
{
    // The sender gives up the string: it is copied and deleted here before any branch can return,
    // so it must have been made with new and must not be used afterwards.
    auto* item = reinterpret_cast<CDuiString*>(wParam);
    if (!item) return;
    CDuiString name = *item;
    delete item;
    // The tray's items are tried first; a true result ends the search.
    if (OnTrayMenuCommand(name)) return;
    if (name == L"ID_MAINMENU_SETTING") {
        OpenSettingDialog();
    } else if (name == L"ID_MAINMENU_ABOUT") {
        ShowAboutBox();
    } else if (name == L"ID_MAINMENU_HELP" || name == L"ID_MAINMENU_FEEDBACK") {
        OpenSitePage(L"");
    } else if (name == L"ID_MAINMENU_EXIT") {
        PostClose();
    } else if (name == L"ID_CAPTUREMENU_FULL_SCREEN") {
        OpenScreenCapture();
    } else if (name == L"ID_CAPTUREMENU_CAP_WND") {
        OpenRegionCapture();
    } else if (name == L"ID_CAPTUREMENU_BROWSER") {
        OpenBrowserDialog();
    } else if (name == L"ID_SELECT_IMG_VIDEO_STREAM") {
        OpenStreamDialog();
    } else if (name == L"ID_SELECT_IMG_VIDEO") {
        OpenVideoDialog();
    } else if (name == L"ID_SELECT_IMG_VIDEO_LIST") {
        OpenVideoListDialog();
    } else if (name == L"ID_SELECT_IMG_IMG") {
        OpenImageDialog();
    } else if (name == L"ID_SELECT_IMG_STANDBY") {
        OpenStandbyDialog();
    } else if (name == L"ID_SELECT_IMG_LOGO") {
        OpenLogoDialog();
    } else if (name == L"ID_SELECT_IMG_ANIM") {
        OpenAnimDialog();
    } else if (name == L"ID_SELECT_IMG_TEXT") {
        OpenTextDialog();
    } else if (name == L"ID_SELECT_IMG_TIME") {
        OpenTimerDialog();
    } else if (name == L"ID_SELECT_IMG_TEXT_BACK") {
        OpenTextBackDialog();
    } else if (name == L"ID_SELECT_IMG_TEXT_ANIMATOR") {
        OpenTextAnimatorDialog();
    } else if (name == L"ID_SELECT_IMG_TEXT_SCORE") {
        OpenTextScoreDialog();
    } else if (name == L"ID_SELECT_HEARTRATE") {
        // No heart-rate device is offered.
    } else if (name == L"ID_SELECT_ROOM_HEAD") {
        OpenRoomTitleDialog(true);
    } else if (name == L"ID_SELECT_ROOM_THUMBNAIL") {
        OpenCoverDialog();
    } else if (name == L"ID_MENU_SCENE_RES_FITSCREEN") {
        // These source commands name no source and leave the choice to the engine, which
        // OnItemSelect tells of the selected row.
        if (m_pObsCore) m_pObsCore->FitSourceToScreen();
    } else if (name == L"ID_MENU_SCENE_RES_1_1") {
        if (m_pObsCore) m_pObsCore->ResetSourceSize(L"");
    } else if (name == L"ID_MENU_SCENE_RES_DIS_CENTER") {
        if (m_pObsCore) m_pObsCore->CenterSource(nullptr);
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_TOP") {
        MoveSelectedSourceToTop();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_BOTTOM") {
        MoveSelectedSourceToBottom();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_TOP_ONE") {
        MoveSelectedSourceUp();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_BOTTOM_ONE") {
        MoveSelectedSourceDown();
    } else if (name == L"ID_MENU_SCENE_RES_RENAME") {
        OpenRenameDialog();
    } else if (name == L"ID_MENU_SCENE_RES_SETTING") {
        EditSelectedSource();
    }
}

void CLumTVWnd::ShowAboutBox()
{
    wchar_t text[128] = {};
    swprintf(text, 128, L"%ls当前版本：%s", kCaption, CWndSplash::AppVersion);
    ShowMsgBox(m_hWnd, text, kCaption, MB_OK, WS_EX_APPWINDOW);
}

// Shows exactly one of the four start and stop buttons. With started and liveMode both true,
// OptionUI6 is visible and ticked and the other three are hidden; with started false it is
// OptionUI5, unticked.
void CLumTVWnd::ShowLiveButtons(bool started, bool liveMode)
{
    auto set = [this](const wchar_t* name, bool ticked, bool visible) {
        if (auto* option = Find<COptionUI>(name)) {
            // Changed without a notification, because OnSelectChanged would otherwise correct the
            // ticks being set here.
            option->Selected(ticked, false);
            option->SetVisible(visible);
            option->SetEnabled(true);
        }
    };
    if (liveMode) {
        set(L"OptionUI5", false, !started);
        set(L"OptionUI6", true, started);
        set(L"ID_OPT_MAIN_START_PLAY_VIDEO", false, false);
        set(L"ID_OPT_MAIN_END_PLAY_VIDEO", false, false);
    } else {
        set(L"OptionUI5", false, false);
        set(L"OptionUI6", false, false);
        set(L"ID_OPT_MAIN_START_PLAY_VIDEO", false, !started);
        set(L"ID_OPT_MAIN_END_PLAY_VIDEO", true, started);
    }
}

// Everything but the picture makes room in full screen; the preview column and the
// picture area lose their fixed sizes (0: take what is left) and the picture its
// side margins, so the picture fills the screen.
void CLumTVWnd::LayOutFullScreenPreview(bool on)
{
    // These parts are switched before the check below, so they hide and return even when the
    // preview column or the picture cannot be found.
    for (const wchar_t* name : {L"ID_MAIN_PANEL_CAPTION", L"ID_MAIN_PANEL_CONTROL", L"ID_MAIN_PANEL_SCENE_TABS",
                                L"ID_MAIN_SCENE1_LIST", L"ID_MAIN_PANEL_ADD_SOURCE"})
        if (CControlUI* part = Find<CControlUI>(name)) part->SetVisible(!on);
    CControlUI* column = Find<CControlUI>(L"ID_MAIN_PANEL_PREVIEW");
    // m_pVideoArea need not be a container, and the inset exists only on one; the cast also gives
    // null for a null pointer.
    auto* picture = dynamic_cast<CContainerUI*>(m_pVideoArea);
    if (!column || !picture) return;
    if (on) {
        // The sizes must be saved before they are set to 0. Entering twice without leaving in
        // between would save the zeros, so the calls have to alternate.
        m_szPreviewLayout = {column->GetFixedWidth(), picture->GetFixedHeight()};
        m_rcPreviewInset = picture->GetInset();
        column->SetFixedWidth(0);
        picture->SetFixedHeight(0);
        picture->SetInset(RECT{});
    } else if (m_szPreviewLayout.cx > 0) {
        // A saved width above 0 shows that full screen was entered before. Without it, leaving
        // changes no sizes, so a first call with false does not collapse the layout.
        column->SetFixedWidth(m_szPreviewLayout.cx);
        picture->SetFixedHeight(m_szPreviewLayout.cy);
        picture->SetInset(m_rcPreviewInset);
    }
}

// Appends a text row to the list and tells whether it is there. False means there was no list or
// it refused the row.
bool AddListLabelItem(CContainerUI* list, const CDuiString& text)
{
    if (!list) return false;
    auto* item = new CListLabelElementUI;
    item->SetText(text);
    // From a successful AddAt on, the list owns the item. If it is refused, it still belongs to
    // this function and is deleted below.
    if (list->AddAt(item, list->GetCount())) return true;
    delete item;
    return false;
}
