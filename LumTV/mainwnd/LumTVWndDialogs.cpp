// The dialog openers of the main window: which dialog, with which title, styles and
// modality, and which source it is handed to edit. Dialogs delete themselves when
// their window is gone, but for the position editor, whose result is read after its
// loop; an opener keeps nothing of them but the camera dialog's window and the room
// title dialog's "changed" flag.
#include "LumTVWnd.h"

#include "FileHelpers.h"
#include "Log.h"
#include "WndRename.h"
#include "WndSetRoomHead.h"
#include "dialogs/WndSelectImg.h"
#include "dialogs/WndSelectFont.h"
#include "dialogs/WndSelectLogo.h"
#include "dialogs/WndSelectTextBack.h"
#include "dialogs/WndSelectTextAnimator.h"
#include "dialogs/WndSelectTextScore.h"
#include "dialogs/WndSelectVoice.h"
#include "dialogs/WndSelectCame.h"
#include "dialogs/WndSelectVideo.h"
#include "dialogs/WndSelectVideoList.h"
#include "dialogs/WndSelectVideoStream.h"
#include "dialogs/WndSelectAnim.h"
#include "dialogs/WndSelectBrowser.h"
#include "dialogs/WndSelectDraw.h"
#include "dialogs/WndSelectGame.h"
#include "dialogs/WndSelectImageStandby.h"
#include "dialogs/WndSelectScreen.h"
#include "dialogs/WndSelectShop.h"
#include "dialogs/WndSelectTimer.h"
#include "dialogs/WndSelectWnd.h"
#include "dialogs/WndSetObsThumb.h"
#include "dialogs/WndSetSourcePos.h"
#include "dialogs/WndSetting.h"
#include "win32/FileSys.h"
#include "win32/Window.h"

using namespace DuiLib;

#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kSkinFolder = L"skin";
const DWORD kVisible = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
const DWORD kPopup = WS_POPUP;
const DWORD kTool = WS_EX_TOOLWINDOW;
const DWORD kToolTopmost = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

struct stDialogSpec {
    const wchar_t* skin;
    const wchar_t* title;
    DWORD style, exStyle;
    bool modal;
};

const stDialogSpec kGameDialog = {L"select_game.xml", L"星澜游戏", kVisible, kTool, true};
const stDialogSpec kWindowDialog = {L"select_windows.xml", L"星澜窗口", kVisible, kTool, true};
const stDialogSpec kScreenDialog = {L"Select_Screen.xml", L"星澜截屏", kPopup, kTool, true};
const stDialogSpec kCameraDialog = {L"select_came.xml", L"星澜摄像头", kVisible, kTool, true};
const stDialogSpec kVoiceDialog = {L"select_voice.xml", L"星澜音效", kVisible, kToolTopmost, false};
const stDialogSpec kDrawDialog = {L"select_draw.xml", L"星澜绘画", kVisible, kToolTopmost, false};
const stDialogSpec kStreamDialog = {L"select_Video_Stream.xml", L"星澜直播流", kPopup, kTool, true};
const stDialogSpec kVideoDialog = {L"select_Video.xml", L"星澜单视频", kPopup, kTool, true};
const stDialogSpec kVideoListDialog = {L"select_Video_List.xml", L"星澜多视频", kPopup, kTool, true};
const stDialogSpec kImageDialog = {L"select_image.xml", L"星澜图片", kVisible, kTool, true};
const stDialogSpec kStandbyDialog = {L"select_image_standby.xml", L"星澜待机图片", kVisible, kTool, true};
const stDialogSpec kLogoDialog = {L"select_logo.xml", L"星澜logo", kVisible, kTool, true};
const stDialogSpec kAnimDialog = {L"select_anim.xml", L"星澜动画", kVisible, kTool, true};
const stDialogSpec kTextBackDialog = {L"select_text_back.xml", L"星澜文字背景", kPopup, kTool, true};
const stDialogSpec kTextAnimatorDialog = {L"select_text_animator.xml", L"星澜文字动画", kPopup, kTool, true};
const stDialogSpec kTextScoreDialog = {L"select_text_score.xml", L"星澜文字比分", kPopup, kTool, true};
const stDialogSpec kTextDialog = {L"select_font.xml", L"星澜普通文字", kPopup, kTool, true};
const stDialogSpec kTimerDialog = {L"select_timer.xml", L"星澜计时器", kPopup, kTool, true};
const stDialogSpec kBrowserDialog = {L"select_browser.xml", L"", kVisible, kTool, true};
const stDialogSpec kSettingDialog = {L"WndSetting.xml", L"星澜设置", kVisible, kTool, true};
const stDialogSpec kCoverDialog = {L"Selete_Thumbnail.xml", L"星澜房间海报", kVisible, kTool, true};
const stDialogSpec kRoomTitleDialog = {L"Selete_RoomHead.xml", L"星澜房间标题", kVisible, kTool, true};
const stDialogSpec kRenameDialog = {L"WndRename.xml", L"星澜重命名", kVisible, kTool, true};
const stDialogSpec kSourcePosDialog = {L"WndSetSourcePos.xml", L"星澜自定义位置", kVisible, kTool, true};

// The dialog's window, or null; a self-deleting dialog whose window cannot be made
// is gone with it, so null means the pointer is to be forgotten.
HWND CreateDialogWindow(CWndBase* dialog, HWND owner, const stDialogSpec& spec)
{
    return dialog->CreateWnd(owner, spec.title, spec.style, spec.exStyle) ? dialog->GetHWND() : nullptr;
}

// Modal: centred on the owner, and the loop's result is not read. Modeless: beside
// the owner and shown.
void RunDialog(CWndBase* dialog, HWND owner, const stDialogSpec& spec)
{
    if (spec.modal) {
        dialog->CenterWindow();
        dialog->ShowModal();
        return;
    }
    dialog->PlaceBesideOwner(owner);
    dialog->ShowWindow(true, true);
}

void OpenDialog(CWndBase* dialog, HWND owner, const stDialogSpec& spec)
{
    if (CreateDialogWindow(dialog, owner, spec)) RunDialog(dialog, owner, spec);
}

bool IsLiveLibraryType(int type) { return type == 5; }

} // namespace

std::wstring CLumTVWnd::SelectedSourceIf(const std::function<bool(const std::wstring&, int)>& rule)
{
    if (!m_pObsCore) return std::wstring();
    wchar_t buffer[kObsTextChars] = {};
    if (m_pObsCore->GetSelectedSourceName(buffer, kObsTextChars) <= 0) return std::wstring();
    buffer[kObsTextChars - 1] = 0;
    std::wstring name = buffer;
    return rule(name, m_pObsCore->GetSourceType(buffer)) ? name : std::wstring();
}

int CLumTVWnd::CurrentSceneItemType(const std::wstring& name, bool ignoreCase)
{
    const std::vector<stSceneItem> items = GetSceneItems(GetCurrentSceneKey());
    for (const stSceneItem& item : items) {
        bool same = ignoreCase ? item.name.CompareNoCase(name.c_str()) == 0 : item.name == name.c_str();
        if (same) return item.type;
    }
    return -1;
}

std::wstring CLumTVWnd::SelectedSourceOfKind(int kind)
{
    return SelectedSourceIf([kind](const std::wstring&, int selected) { return selected == kind; });
}

void CLumTVWnd::OpenGameDialog()
{
    OpenDialog(new CWndSelectGame(kGameDialog.skin, kSkinFolder, this), m_hWnd, kGameDialog);
}

void CLumTVWnd::OpenWindowDialog()
{
    OpenDialog(new CWndSelectWnd(kWindowDialog.skin, kSkinFolder, this, SelectedSourceOfKind(1).c_str()), m_hWnd,
               kWindowDialog);
}

// One monitor needs no choice: it is added at once.
void CLumTVWnd::OpenScreenCapture()
{
    if (!m_pObsCore) return;
    if (m_pObsCore->GetMonitorCount() <= 1) {
        const wchar_t* added = m_pObsCore->AddMonitorSource(0);
        std::wstring name = added ? added : L"";
        if (!name.empty()) AddSource(name.c_str(), false, true, 0, m_pObsCore->GetSourceTag(name.c_str(), nullptr));
        return;
    }
    OpenDialog(new CWndSelectScreen(kScreenDialog.skin, kSkinFolder, this, L""), m_hWnd, kScreenDialog);
}

// The camera dialog's window is kept (also after it closed) for the engine's
// camera failure notice.
void CLumTVWnd::OpenCameraDialog()
{
    auto* dialog = new CWndSelectCame(kCameraDialog.skin, kSkinFolder, this, SelectedSourceOfKind(10).c_str());
    HWND window = CreateDialogWindow(dialog, m_hWnd, kCameraDialog);
    if (!window) return;
    m_hCameraDialog = window;
    RunDialog(dialog, m_hWnd, kCameraDialog);
}

void CLumTVWnd::OpenVoiceDialog()
{
    if (HWND open = ::FindWindowW(nullptr, kVoiceDialog.title)) {
        MAINLOG(LOG_ERROR, L"Create WndVoice Error, The Window is Exists");
        ::SetForegroundWindow(open);
        return;
    }
    OpenDialog(new CWndSelectVoice(kVoiceDialog.skin, kSkinFolder, this), m_hWnd, kVoiceDialog);
}

// Modeless and top-most, centred rather than placed beside its opener.
CWndSelectShop* CLumTVWnd::ShowShopWindow(HWND owner, int& tab)
{
    if (HWND open = ::FindWindowW(nullptr, kShopTitle)) {
        ::SetForegroundWindow(open);
        return open == m_hShop ? m_pShop : nullptr;
    }
    const stDialogSpec spec = {L"select_shop.xml", kShopTitle, kPopup, kTool, false};
    auto* shop = new CWndSelectShop(spec.skin, kSkinFolder, this, tab);
    HWND window = CreateDialogWindow(shop, owner, spec);
    if (!window) return nullptr;
    m_hShop = window;
    m_pShop = shop;
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    shop->CenterWindow();
    shop->ShowWindow(true, true);
    return shop;
}

void CLumTVWnd::OpenDrawDialog()
{
    if (HWND open = ::FindWindowW(nullptr, kDrawDialog.title)) {
        MAINLOG(LOG_ERROR, L"Create WndDraw Error, The Window is Exists");
        ::ShowWindow(open, SW_SHOW);
        return;
    }
    auto* dialog = new CWndSelectDraw(kDrawDialog.skin, kSkinFolder, this);
    if (!CreateDialogWindow(dialog, m_hWnd, kDrawDialog)) {
        MAINLOG(LOG_ERROR, L"Create WndDraw Error, CreateWnd retun false");
        return;
    }
    RunDialog(dialog, m_hWnd, kDrawDialog);
}

// A live-library stream (type 5) is the library's own: it is never edited here.
void CLumTVWnd::OpenStreamDialog()
{
    std::wstring name = SelectedSourceIf([this](const std::wstring& selected, int kind) {
        int type = kind == 8 ? CurrentSceneItemType(selected, true) : -1;
        return type >= 0 && !IsLiveLibraryType(type);
    });
    OpenDialog(new CWndSelectVideoStream(kStreamDialog.skin, kSkinFolder, this, name.c_str()), m_hWnd, kStreamDialog);
}

// Only media files (types 53 to 56) are edited; any other selection adds a new one.
void CLumTVWnd::OpenVideoDialog()
{
    std::wstring name = SelectedSourceIf([this](const std::wstring& selected, int) {
        int type = CurrentSceneItemType(selected, false);
        return type >= 53 && type <= 56;
    });
    OpenDialog(new CWndSelectVideo(kVideoDialog.skin, kSkinFolder, this, name.c_str()), m_hWnd, kVideoDialog);
}

void CLumTVWnd::OpenVideoListDialog()
{
    std::wstring name = SelectedSourceIf([this](const std::wstring& selected, int kind) {
        int type = kind == 15 ? CurrentSceneItemType(selected, false) : -1;
        return type >= 0 && !IsLiveLibraryType(type);
    });
    OpenDialog(new CWndSelectVideoList(kVideoListDialog.skin, kSkinFolder, this, name.c_str()), m_hWnd,
               kVideoListDialog);
}

// A standby picture (tag 61) belongs to the standby dialog: the picture dialog
// then opens empty.
void CLumTVWnd::OpenImageDialog()
{
    std::wstring name = SelectedSourceIf([this](const std::wstring& selected, int kind) {
        return kind == 3 && m_pObsCore->GetSourceTag(selected.c_str(), nullptr) != 61;
    });
    OpenDialog(new CWndSelectImg(kImageDialog.skin, kSkinFolder, this, name.c_str()), m_hWnd, kImageDialog);
}

// The scene's standby picture is edited whatever is selected; one dialog at a time.
void CLumTVWnd::OpenStandbyDialog()
{
    if (HWND open = ::FindWindowW(nullptr, kStandbyDialog.title)) {
        ::SetForegroundWindow(open);
        return;
    }
    std::wstring name;
    if (m_pObsCore) {
        const std::vector<stSceneItem> items = GetSceneItems(GetCurrentSceneKey());
        for (const stSceneItem& item : items) {
            if (item.type == 61 && m_pObsCore->GetSourceType(item.name) == 3) {
                name = item.name.GetData();
                break;
            }
        }
    }
    OpenDialog(new CWndSelectImageStandby(kStandbyDialog.skin, kSkinFolder, this, name.c_str()), m_hWnd,
               kStandbyDialog);
}

void CLumTVWnd::OpenLogoDialog()
{
    OpenDialog(new CWndSelectLogo(kLogoDialog.skin, kSkinFolder, this, SelectedSourceOfKind(17).c_str()), m_hWnd,
               kLogoDialog);
}

void CLumTVWnd::OpenAnimDialog()
{
    OpenDialog(new CWndSelectAnim(kAnimDialog.skin, kSkinFolder, this, SelectedSourceOfKind(12).c_str()), m_hWnd,
               kAnimDialog);
}

void CLumTVWnd::OpenTextBackDialog()
{
    OpenDialog(new CWndSelectTextBack(kTextBackDialog.skin, kSkinFolder, this, SelectedSourceOfKind(16).c_str()),
               m_hWnd, kTextBackDialog);
}

void CLumTVWnd::OpenTextAnimatorDialog()
{
    OpenDialog(new WndSelectTextAnimator(kTextAnimatorDialog.skin, kSkinFolder, this,
                                         SelectedSourceOfKind(13).c_str()),
               m_hWnd, kTextAnimatorDialog);
}

void CLumTVWnd::OpenTextScoreDialog()
{
    OpenDialog(new WndSelectTextScore(kTextScoreDialog.skin, kSkinFolder, this, SelectedSourceOfKind(19).c_str()),
               m_hWnd, kTextScoreDialog);
}

void CLumTVWnd::OpenTextDialog()
{
    OpenDialog(new CWndSelectFont(kTextDialog.skin, kSkinFolder, this, SelectedSourceOfKind(6).c_str()), m_hWnd,
               kTextDialog);
}

void CLumTVWnd::OpenTimerDialog()
{
    OpenDialog(new CWndSelectTimer(kTimerDialog.skin, kSkinFolder, this, SelectedSourceOfKind(14).c_str()), m_hWnd,
               kTimerDialog);
}

void CLumTVWnd::OpenBrowserDialog()
{
    // Only a web page is edited: any other selected source opens the dialog to add one.
    OpenDialog(new CWndSelectBrowser(kBrowserDialog.skin, kSkinFolder, this, SelectedSourceOfKind(9).c_str()), m_hWnd,
               kBrowserDialog);
}

void CLumTVWnd::OpenSettingDialog()
{
    OpenDialog(new CWndSetting(kSettingDialog.skin, kSkinFolder, this), m_hWnd, kSettingDialog);
}

void CLumTVWnd::OpenCoverDialog()
{
    if (!CheckHostRight()) return;
    OpenDialog(new CWndSetObsThumb(kCoverDialog.skin, kSkinFolder, this), m_hWnd, kCoverDialog);
}

// The flag lives here for the modal loop; the dialog sets it when the room's title
// or type changed, and only then is a new room picture due.
void CLumTVWnd::OpenRoomTitleDialog(bool uploadIfChanged)
{
    bool changed = false;
    OpenDialog(new CWndSetRoomHead(kRoomTitleDialog.skin, kSkinFolder, this, &changed), m_hWnd, kRoomTitleDialog);
    if (uploadIfChanged && changed) UploadRoomPicLater();
}

void CLumTVWnd::OpenRenameDialog()
{
    int index = SelectedRowIndex();
    const std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (index < 0 || index >= (int)items.size()) return;
    OpenDialog(new CWndRename(kRenameDialog.skin, kSkinFolder, this, items[(size_t)index].name), m_hWnd,
               kRenameDialog);
}

std::wstring CLumTVWnd::SourcePosBackgroundPath()
{
    return GetAppDataPath() + L"/TALVERN/user/obsbkimage.jpg";
}

// The editor is not self-deleting: its result is read after the loop. A still that
// cannot be taken leaves no older one behind, so the canvas never shows a stale
// picture.
bool CLumTVWnd::ShowSetSourcePos(HWND parent, CDuiString picture, POINT* position, const SIZE* packSize, SIZE* size)
{
    auto* editor = new CWndSetSourcePos(kSourcePosDialog.skin, kSkinFolder, this, false);
    if (!editor->CreateWnd(parent, kSourcePosDialog.title, kSourcePosDialog.style, kSourcePosDialog.exStyle)) {
        delete editor;
        return false;
    }
    editor->CenterWindow();
    std::wstring background = SourcePosBackgroundPath();
    if (!SaveObsBkImage(background)) DeleteFileW(background.c_str());
    int width = m_pObsCore ? m_pObsCore->GetVideoWidth() : 0;
    int height = m_pObsCore ? m_pObsCore->GetVideoHeight() : 0;
    POINT place = position ? *position : POINT{-1, -1};
    editor->SetSourceInfo(background.c_str(), picture, width, height, place.x, place.y, packSize, size);
    bool confirmed = editor->ShowModal() == 1;
    if (confirmed) editor->GetSourcePos(position, size);
    if (IsWindow(editor->GetHWND())) DestroyWindow(editor->GetHWND());
    delete editor;
    return confirmed;
}
