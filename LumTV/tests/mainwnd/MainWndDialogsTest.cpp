// The main window's menus and dialog openers against the recording fake engine:
// where each menu opens and what it holds, which dialog each menu item and button
// opens (title, styles, modality), which source a dialog is handed to edit, the
// dialogs that open only once, the monitor added without a dialog, the cover for
// certified hosts only, the room picture after a changed room title, the about box,
// help and the exit item.
#include "LoopbackServer.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "WndRename.h"
#include "dialogs/WndSelectFont.h"
#include "dialogs/WndSelectImg.h"
#include "dialogs/WndSelectLogo.h"
#include "dialogs/WndSelectTextBack.h"
#include "dialogs/WndSelectMediaBase.h"
#include "dialogs/WndSelectVideoList.h"
#include "dialogs/WndSelectImageStandby.h"
#include "dialogs/WndSelectTimer.h"
#include "dialogs/WndSelectAnim.h"
#include "dialogs/WndSelectBrowser.h"
#include "dialogs/WndSelectDraw.h"
#include "dialogs/WndSelectGame.h"
#include "dialogs/WndSelectTextAnimator.h"
#include "dialogs/WndSelectTextScore.h"
#include "dialogs/WndSelectVoice.h"
#include "dialogs/WndSelectCame.h"
#include "dialogs/WndSelectScreen.h"
#include "dialogs/WndSelectVideo.h"
#include "dialogs/WndSelectVideoStream.h"
#include "dialogs/WndSelectWnd.h"
#include "dialogs/WndSetObsThumb.h"
#include "dialogs/WndSetRoomHead.h"
#include "dialogs/WndSetting.h"

#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QTimer>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>
#include <typeinfo>

using namespace startup_test;
using namespace DuiLib;

namespace {

// Used both for preparing the offline host and for opening the window, so the two have to name the
// same room.
const wchar_t* const kRoom = L"10001";

// What a dialog showed of itself when it opened.
struct stSeenDialog {
    // By the time a test reads the record the window is closed, so the handle serves as an
    // identity and for IsWindow, not for asking the window anything.
    HWND window = nullptr;
    std::wstring title;
    // Points to type information that lives as long as the program, so it outlasts the dialog.
    const std::type_info* type = nullptr;   // the dialog's class
    std::wstring skin, source;      // the layout it was made with, the source handed over (where it keeps them)
    DWORD style = 0, exStyle = 0;
    bool duringCall = false;        // open before the opener returned: its modal loop ran
};

// A dialog that keeps the layout and the source name it was made with.
template <class T>
bool ReadRealDialog(HWND window, stSeenDialog& seen)
{
    // Answers false when the window belongs to another class, which lets the caller chain the
    // candidates. The strings are copied out now, because the dialog is closed soon afterwards.
    auto* dialog = dynamic_cast<T*>(WindowProcOf(window));
    if (!dialog) return false;
    seen.skin = dialog->GetSkinName().GetData();
    seen.source = DuiLib::CDuiString(dialog->GetSourceName()).GetData();
    return true;
}

// The shown top-level windows of this program.
std::set<HWND> ShownWindows()
{
    std::set<HWND> shown;
    // Hidden widgets and those without a window handle are left out, so a window created early
    // counts as new once it is shown.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (HWND window = HandleFromWidget(widget); window && widget->isVisible()) shown.insert(window);
    return shown;
}

// Watches from the test's event loop for a window of that title (and class, when
// given: the browser dialog has no title), notes it, runs onOpen while it is still
// open and then closes it. A null title watches for any window shown after the
// watch began.
class CDialogWatch {
public:
    // The windows shown at this moment are remembered, so the watch has to be built before the
    // action that may open one. A null title relies on that record.
    explicit CDialogWatch(const wchar_t* title, std::function<void(HWND)> onOpen = nullptr,
                          const wchar_t* className = nullptr)
        : m_title(title), m_onOpen(std::move(onOpen)), m_className(className), m_before(ShownWindows())
    {
        m_timer.setInterval(10);
        // The timer fires in whatever event loop is running, including a dialog's own modal loop.
        // That is how a dialog is seen and closed although its opener has not returned. The timer
        // is a member, so the callback ends with the watch it refers to.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Check(); });
        m_timer.start();
    }
    // Called by the timer and once directly by Run. It finds the window, records what it shows,
    // lets the caller act on it and asks it to close, in that order, because nothing can be read
    // from the dialog after the close.
    void Check()
    {
        // A null class name matches every class. An empty title is a real search text, not the
        // same as a null one, which switches to looking for a new window.
        HWND window = m_title ? FindWindowW(m_className, m_title) : NewWindow();
        // The dialog is still open at the next tick, as the close is just posted; without this
        // test it would be recorded and closed twice.
        if (!window || window == m_last) return;
        // Set before onOpen runs: that callback may pump events, as the room title test does, and
        // the timer then enters Check again for the same window.
        m_last = window;
        stSeenDialog seen;
        seen.window = window;
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        seen.title = title;
        // The dereferenced pointer gives the dialog's actual class rather than the interface.
        // Without a window procedure the type stays null, which the menu test asserts against.
        if (IWindowProc* proc = WindowProcOf(window)) seen.type = &typeid(*proc);
        // The standby dialog keeps a source name but no layout name, so the template below, which
        // reads both, does not fit it.
        if (auto* standby = dynamic_cast<CWndSelectImageStandby*>(WindowProcOf(window))) {
            seen.source = standby->GetSourceName().GetData();
        }
        // Stops at the first class that fits. dynamic_cast also accepts a class derived from the
        // one named, so a base in this chain covers its derived dialogs, which is how a dialog
        // absent from the chain can still report its layout and source.
        ReadRealDialog<CWndSelectImg>(window, seen) || ReadRealDialog<CWndSelectLogo>(window, seen) ||
            ReadRealDialog<CWndSelectTextBack>(window, seen) ||
            ReadRealDialog<CWndSelectMediaBase>(window, seen) || ReadRealDialog<CWndSelectVideoList>(window, seen) ||
            ReadRealDialog<CWndSelectFont>(window, seen) || ReadRealDialog<CWndSelectTimer>(window, seen) ||
            ReadRealDialog<CWndSelectAnim>(window, seen) || ReadRealDialog<CWndSelectBrowser>(window, seen) ||
            ReadRealDialog<CWndSelectDraw>(window, seen) || ReadRealDialog<CWndSelectGame>(window, seen) ||
            ReadRealDialog<WndSelectTextAnimator>(window, seen) || ReadRealDialog<WndSelectTextScore>(window, seen) ||
            ReadRealDialog<CWndSelectVoice>(window, seen);
        seen.style = (DWORD)GetWindowLongW(window, GWL_STYLE);
        seen.exStyle = (DWORD)GetWindowLongW(window, GWL_EXSTYLE);
        // True only if the timer noticed the window while the opener was still running, which
        // needs a loop inside the opener. A modeless dialog is found by Run's own Check, after the
        // flag was cleared.
        seen.duringCall = inCall;
        // The member, not the local record of the same name. Stored before onOpen, so the entry
        // exists even while the callback is still busy with the dialog.
        this->seen.push_back(seen);
        if (m_onOpen) m_onOpen(window);
        // onOpen may have closed the dialog already, as the confirmed room title does. The message
        // is posted, so the dialog closes from its own loop after Check has returned.
        if (IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    std::vector<stSeenDialog> seen;
    bool inCall = false;

private:
    HWND NewWindow() const
    {
        // The set is ordered by handle value, so with several new windows the one with the lowest
        // handle is taken, not the one opened first.
        for (HWND window : ShownWindows())
            if (!m_before.count(window)) return window;
        return nullptr;
    }

    // Kept as a plain pointer, so the text has to outlive the watch; the callers pass literals.
    const wchar_t* m_title;
    std::function<void(HWND)> m_onOpen;
    const wchar_t* m_className;
    std::set<HWND> m_before;
    QTimer m_timer;
    HWND m_last = nullptr;
};

// Clicks a control of the dialog of that window.
void ClickIn(HWND window, const wchar_t* control)
{
    auto* dialog = dynamic_cast<WindowImplBase*>(WindowProcOf(window));
    // A failed ASSERT leaves this function and not the test that called it; the failure is still
    // counted.
    ASSERT_NE(dialog, nullptr);
    CPaintManagerUI* manager = dialog->GetPaintManager();
    // Sends the notification a click would cause, with no mouse involved. For a modal opener it
    // returns only when the dialog has closed.
    manager->SendNotify(manager->FindControl(control), L"click");
}

// A test fills the fake engine, opens the window, then triggers menu items and buttons by name.
// Run is the centre: it surrounds one action with a CDialogWatch and returns what the dialog
// showed. Sources added before Open are listed at the start; later ones put straight into the
// engine are unknown to the window.
class MainWndDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // On the X server: the menus' places are checked on a real screen.
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, kRoom));
        // The scene has to exist and be selected before the window opens, since the tests expect
        // the sources already in it to have their rows from the start.
        m_engine.AddScene(L"场景一");
        m_engine.SelectScene(L"场景一");
    }
    void TearDown() override
    {
        // The window goes first, while the engine and the folders it uses still exist as members.
        main_wnd_test::EndMainWnd(m_pWnd);
        // These test hooks are static and would outlive the fixture, so they are cleared for the
        // next test.
        CWndMsgBoxUI::SetInputForTest(nullptr, nullptr);
    }
    // With hoster false the window opens for a host who is not certified, which the cover test
    // needs; the other tests take the default.
    bool Open(bool hoster = true)
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; },
                                          kRoom, 15000, "token-abc", hoster);
    }
    // The item's name travels as a heap string inside the WPARAM, the form in which a menu reports
    // its choice. It is handed over with the call and not freed here.
    void Menu(const wchar_t* item) { m_pWnd->OnMenuCommand((WPARAM) new CDuiString(item), 0); }
    CControlUI* Control(const wchar_t* name) { return m_pWnd->GetMainPaintManager()->FindControl(name); }
    void Click(const wchar_t* name) { m_pWnd->GetMainPaintManager()->SendNotify(Control(name), L"click"); }

    // Runs the action with a watch on the title (see CDialogWatch); a dialog still open
    // when the action returned (modeless) is closed then. The first dialog seen, or an
    // empty record.
    stSeenDialog Run(const wchar_t* title, const std::function<void()>& action,
                     std::function<void(HWND)> onOpen = nullptr, const wchar_t* className = nullptr)
    {
        // Built before the action, so that a watch without a title knows which windows were there
        // already.
        CDialogWatch watch(title, std::move(onOpen), className);
        watch.inCall = true;
        action();
        watch.inCall = false;
        // A modeless dialog is open when the action returns, but the timer may not have fired yet.
        // Checking directly finds it at once, with inCall already false.
        watch.Check();
        // Nothing opened: the record's window is null, which the tests use as the sign for that.
        if (watch.seen.empty()) return stSeenDialog{};
        HWND window = watch.seen.front().window;
        // The close was only posted, so the events have to run until the window is gone. Otherwise
        // the next search by title could find this dialog again.
        EXPECT_TRUE(PumpUntil([window] { return !IsWindow(window); }, 5000)) << "the dialog closes";
        return watch.seen.front();
    }
    std::vector<std::wstring> ItemNames()
    {
        std::vector<std::wstring> names;
        // OptionUI7 stands for the fixture's single scene: the monitor test compares these names
        // with the engine's list for "场景一".
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7")) names.push_back(item.name.GetData());
        return names;
    }
    std::wstring Log() { return LogText(m_folders.AppData()); }
    // Writes a real 40 x 30 PNG, so the path names an existing picture. The tag decides the kind
    // of picture: the edit rules treat 61 as a standby picture and 0 as an ordinary one. Returns
    // the name the engine gave the source.
    std::wstring AddPicture(const wchar_t* file, int tag)
    {
        std::wstring path = Utf8ToWide(m_folders.Root()) + L"/" + file;
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(QString::fromStdWString(path), "PNG");
        return m_engine.AddImageSource(path.c_str(), 100, false, 0, 0, 0, tag);
    }
    std::wstring AddMedia(const wchar_t* url, int type, bool list = false)
    {
        stVideoListInfo record;
        // The length is counted in characters, without the closing zero.
        record.AddItem(url, (int)wcslen(url));
        record.nSourceType = type;
        // The same record makes either a play list or a single video; the type in it later decides
        // which dialog may edit the source.
        return list ? m_engine.AddMediaListSource(&record) : m_engine.AddMediaSource(nullptr, &record);
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};

} // namespace

TEST_F(MainWndDialogs, MenuItemsAndButtonsOpenTheirDialogs)
{
    // With two monitors the full-screen item has to ask which one, so its dialog opens. With one
    // it adds the source directly, as a test below shows.
    m_engine.SetMonitorCount(2);
    ASSERT_TRUE(Open());
    // The style check masks the popup and caption bits and compares both at once. kVisible
    // therefore stands for a window with a caption that is no popup, kPopup for a popup without a
    // caption.
    const DWORD kVisible = WS_CAPTION, kPopup = WS_POPUP;
    const DWORD kTool = WS_EX_TOOLWINDOW, kToolTopmost = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    struct stCase {
        const wchar_t* item;     // a menu item, or a button when click is set
        bool click;
        const wchar_t* title;    // nullptr: nothing opens
        const std::type_info* type;
        const wchar_t* skin;     // nullptr: the dialog keeps no layout name
        DWORD style, exStyle;
        bool modal;
    } cases[] = {
        {L"ID_MAINMENU_SETTING", false, L"星澜设置", &typeid(CWndSetting), nullptr, kVisible, kTool, true},
        {L"ID_CAPTUREMENU_FULL_SCREEN", false, L"星澜截屏", &typeid(CWndSelectScreen), nullptr, kPopup, kTool, true},
        {L"ID_CAPTUREMENU_BROWSER", false, L"", &typeid(CWndSelectBrowser), L"select_browser.xml", kVisible, kTool, true},
        {L"ID_SELECT_IMG_VIDEO_STREAM", false, L"星澜直播流", &typeid(CWndSelectVideoStream), L"select_Video_Stream.xml",
         kPopup, kTool, true},
        {L"ID_SELECT_IMG_VIDEO", false, L"星澜单视频", &typeid(CWndSelectVideo), L"select_Video.xml", kPopup, kTool, true},
        {L"ID_SELECT_IMG_VIDEO_LIST", false, L"星澜多视频", &typeid(CWndSelectVideoList), L"select_Video_List.xml", kPopup,
         kTool, true},
        {L"ID_SELECT_IMG_IMG", false, L"星澜图片", &typeid(CWndSelectImg), L"select_image.xml", kVisible, kTool, true},
        {L"ID_SELECT_IMG_STANDBY", false, L"星澜待机图片", &typeid(CWndSelectImageStandby), nullptr, kVisible, kTool, true},
        {L"ID_SELECT_IMG_LOGO", false, L"星澜logo", &typeid(CWndSelectLogo), L"select_logo.xml", kVisible, kTool, true},
        {L"ID_SELECT_IMG_ANIM", false, L"星澜动画", &typeid(CWndSelectAnim), L"select_anim.xml", kVisible, kTool, true},
        {L"ID_SELECT_IMG_TEXT", false, L"星澜普通文字", &typeid(CWndSelectFont), L"select_font.xml", kPopup, kTool, true},
        {L"ID_SELECT_IMG_TIME", false, L"星澜计时器", &typeid(CWndSelectTimer), L"select_timer.xml", kPopup, kTool, true},
        {L"ID_SELECT_IMG_TEXT_BACK", false, L"星澜文字背景", &typeid(CWndSelectTextBack), L"select_text_back.xml", kPopup,
         kTool, true},
        {L"ID_SELECT_IMG_TEXT_ANIMATOR", false, L"星澜文字动画", &typeid(WndSelectTextAnimator),
         L"select_text_animator.xml", kPopup, kTool, true},
        {L"ID_SELECT_IMG_TEXT_SCORE", false, L"星澜文字比分", &typeid(WndSelectTextScore), L"select_text_score.xml", kPopup,
         kTool, true},
        {L"ID_SELECT_ROOM_THUMBNAIL", false, L"星澜房间海报", &typeid(CWndSetObsThumb), nullptr, kVisible, kTool, true},
        {L"ID_SELECT_ROOM_HEAD", false, L"星澜房间标题", &typeid(CWndSetRoomHead), nullptr, kVisible, kTool, true},
        {L"ID_SELECT_HEARTRATE", false, nullptr, nullptr, nullptr, 0, 0, false},
        {L"ID_NO_SUCH_ITEM", false, nullptr, nullptr, nullptr, 0, 0, false},
        {L"ButtonUI1", true, L"星澜游戏", &typeid(CWndSelectGame), L"select_game.xml", kVisible, kTool, true},
        {L"ButtonUI3", true, L"星澜窗口", &typeid(CWndSelectWnd), nullptr, kVisible, kTool, true},
        {L"ButtonUI5", true, L"星澜摄像头", &typeid(CWndSelectCame), nullptr, kVisible, kTool, true},
        {L"ButtonUI4", true, nullptr, nullptr, nullptr, 0, 0, false},
        {L"ID_BTN_MAIN_VOICE", true, L"星澜音效", &typeid(CWndSelectVoice), L"select_voice.xml", kVisible, kToolTopmost,
         false},
        {L"ID_BTN_MAIN_DRAW", true, L"星澜绘画", &typeid(CWndSelectDraw), L"select_draw.xml", kVisible, kToolTopmost, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(testing::Message() << QString::fromWCharArray(c.item).toStdString());
        auto action = [&] {
            if (c.click) Click(c.item);
            else Menu(c.item);
        };
        // The browser dialog has an empty title, which other windows may share, so it is searched
        // by its class as well.
        bool untitled = c.title && !*c.title;
        stSeenDialog seen = Run(c.title, action, nullptr, untitled ? L"WndSelectBrowser" : nullptr);
        if (!c.title) {
            // The null title made Run watch for any new window, so this shows that nothing opened
            // at all, not just that one particular dialog stayed away.
            EXPECT_EQ(seen.window, nullptr) << "no window opens";
            // The checks below need a dialog and the row's type, and this row has neither.
            continue;
        }
        ASSERT_NE(seen.window, nullptr) << "the dialog opened";
        EXPECT_EQ(seen.title, c.title);
        ASSERT_NE(seen.type, nullptr);
        // Compares the type_info objects themselves and not their addresses, which need not be
        // unique for one class.
        EXPECT_TRUE(*seen.type == *c.type) << "opened " << seen.type->name();
        if (c.skin) EXPECT_EQ(seen.skin, c.skin);
        EXPECT_EQ(seen.source, L"") << "nothing is selected: the dialog adds";
        EXPECT_EQ(seen.style & (WS_POPUP | WS_CAPTION), c.style);
        EXPECT_TRUE(seen.style & WS_VISIBLE) << "shown";
        EXPECT_EQ(seen.exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), c.exStyle);
        // The rows for sound effects and drawing expect false: their openers return while the
        // dialog stays open.
        EXPECT_EQ(seen.duringCall, c.modal) << "a modal loop runs until the dialog closes";
        if (std::wstring(c.item) == L"ButtonUI5") {
            // The dialog has closed by now, so only the value of the kept handle is compared.
            EXPECT_EQ(m_pWnd->GetCameraDialogWindow(), seen.window) << "kept for the engine's camera failure";
        }
    }
}

// The menus open where their buttons are and hold their items, the hidden ones
// hidden; each button's menu is the one its layout names.
TEST_F(MainWndDialogs, MenusOpenBesideTheirButtonsWithTheirItems)
{
    // Without an X server there is no screen to place the menus on, so the coordinates below would
    // mean nothing.
    if (!getenv("DISPLAY")) GTEST_SKIP() << "the menus' places need a screen of 1920 x 1080";
    ASSERT_TRUE(Open());
    struct stItem {
        const wchar_t* name;
        const wchar_t* text;
        bool shown;
    };
    struct stCase {
        const wchar_t* button;
        // A dx other than 0 marks the main menu, which hangs below its button. The other menus
        // open above theirs, and dy in the table is 25 for each item shown plus 8: two give 58,
        // four 108 and six 158. Items that are hidden do not add to it, so changing what a menu
        // shows changes its dy.
        int dx, dy;              // from the button's left and top, or right - 134 and bottom for the main menu
        std::vector<stItem> items;
    } cases[] = {
        {L"menubtn", -134, 0,
         {{L"ID_MAINMENU_SETTING", L"设置", true}, {L"ID_MAINMENU_ABOUT", L"关于星澜助手", true},
          {L"ID_MAINMENU_HELP", L"直播帮助", true}, {L"ID_MAINMENU_FEEDBACK", L"建议反馈", true},
          {L"ID_MAINMENU_EXIT", L"退出账号", true}}},
        {L"ButtonUI2", 0, 58,
         {{L"ID_CAPTUREMENU_FULL_SCREEN", L"全屏录制", true}, {L"ID_CAPTUREMENU_CAP_WND", L"截屏录制", true},
          {L"ID_CAPTUREMENU_BROWSER", L"浏览器", false}}},
        {L"ButtonUI6", 0, 58,
         {{L"ID_SELECT_IMG_VIDEO_STREAM", L"直播流添加", false}, {L"ID_SELECT_IMG_VIDEO", L"单视频添加", true},
          {L"ID_SELECT_IMG_VIDEO_LIST", L"多视频列表", true}}},
        {L"ButtonUI7", 0, 158,
         {{L"ID_SELECT_IMG_TIME", L"添加计时器", true}, {L"ID_SELECT_IMG_TEXT_SCORE", L"文字比分", true},
          {L"ID_SELECT_IMG_TEXT_ANIMATOR", L"文字动画背景", true}, {L"ID_SELECT_IMG_TEXT_BACK", L"带背景文字", true},
          {L"ID_SELECT_IMG_TEXT", L"添加文本", true}, {L"ID_SELECT_HEARTRATE", L"添加心率设备", true}}},
        {L"ButtonUI8", 0, 108,
         {{L"ID_SELECT_IMG_ANIM", L"添加动画", true}, {L"ID_SELECT_IMG_LOGO", L"添加LOGO", true},
          {L"ID_SELECT_IMG_IMG", L"添加图片", true}, {L"ID_SELECT_IMG_STANDBY", L"待机图片", true}}},
        {L"ID_MAIN_BTN_SET_ROOM_WALLPAPER", 0, 58,
         {{L"ID_SELECT_ROOM_THUMBNAIL", L"房间海报", true}, {L"ID_SELECT_ROOM_HEAD", L"房间标题", true}}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(testing::Message() << QString::fromWCharArray(c.button).toStdString());
        Click(c.button);
        // Searched by class, as the menus are not told apart by title. There is no pumping first:
        // the menu exists when the click returns.
        HWND menu = FindWindowW(L"MenuWnd", nullptr);
        ASSERT_NE(menu, nullptr);
        const RECT& button = Control(c.button)->GetPos();
        // With the main menu button's right edge at 1000 and its bottom at 40, the menu is
        // expected at 866, 40. For ButtonUI7 it is the button's left edge and 158 above its top.
        POINT expected = c.dx ? POINT{button.right + c.dx, button.bottom} : POINT{button.left, button.top - c.dy};
        // Control positions are relative to the window's client area, while GetWindowRect answers
        // in screen coordinates.
        ClientToScreen(m_pWnd->GetHWND(), &expected);
        RECT at{};
        ASSERT_TRUE(GetWindowRect(menu, &at));
        EXPECT_EQ(at.left, expected.x);
        EXPECT_EQ(at.top, expected.y);

        CPaintManagerUI* manager = dynamic_cast<WindowImplBase*>(WindowProcOf(menu))->GetPaintManager();
        for (const stItem& item : c.items) {
            CControlUI* element = manager->FindControl(item.name);
            // A hidden item is still part of the layout, so it has to be found too; only its
            // visibility differs.
            ASSERT_NE(element, nullptr) << QString::fromWCharArray(item.name).toStdString();
            EXPECT_EQ(std::wstring(element->GetText().GetData()), item.text);
            EXPECT_EQ(element->IsVisible(), item.shown);
        }
        DestroyWindow(menu);
        // The next round searches for the same window class and would find this menu if it were
        // still there.
        ASSERT_TRUE(PumpUntil([menu] { return !IsWindow(menu); }));
    }
}

// Which source each dialog is handed: the selection when the opener's rule holds,
// else none (the dialog adds a new source).
TEST_F(MainWndDialogs, EditRulesHandTheSelectedSourceOnlyWhenTheyHold)
{
    // Maps the table's short labels to the names the engine chose, which are known only at run
    // time.
    std::map<std::wstring, std::wstring> names;
    names[L"picture"] = AddPicture(L"p.png", 0);
    names[L"standby"] = AddPicture(L"s.png", 61);
    // The numbers in these labels are the source types the dialogs' rules look at. One address per
    // source keeps them apart.
    names[L"file53"] = AddMedia(L"rtmp://127.0.0.1/live/a", 53);
    names[L"net54"] = AddMedia(L"rtmp://127.0.0.1/live/b", 54);
    names[L"library5"] = AddMedia(L"rtmp://127.0.0.1/live/c", 5);
    names[L"list60"] = AddMedia(L"rtmp://127.0.0.1/live/d", 60, true);
    names[L"list5"] = AddMedia(L"rtmp://127.0.0.1/live/e", 5, true);
    stTextInfo text;
    // The field wants a writable pointer, but the text is a literal and must not be written to.
    text.pText = const_cast<wchar_t*>(L"你好");
    names[L"text"] = m_engine.AddTextSource(&text, nullptr, 0);
    names[L"textback"] = m_engine.AddTextBackSource(&text, nullptr, 0);
    stTimerInfo timer;
    names[L"timer"] = m_engine.AddTimerSource(&timer);
    names[L"page"] = m_engine.AddBrowserSource(L"http://127.0.0.1/page.html", 320, 240, -1);
    // Opened after the sources were added, so that each of them gets its row; the count below
    // confirms it.
    ASSERT_TRUE(Open());
    ASSERT_EQ(ItemNames().size(), names.size());
    // An engine source the window never listed: no row.
    names[L"unlisted"] = AddPicture(L"u.png", 0);

    struct stCase {
        const wchar_t* selected;   // nullptr: nothing selected
        const wchar_t* item;
        const wchar_t* title;      // nullptr: nothing opens
        const wchar_t* edited;     // nullptr: the dialog adds
        const char* why;
    } cases[] = {
        {L"picture", L"ID_SELECT_IMG_IMG", L"星澜图片", L"picture", "a picture is edited"},
        {L"standby", L"ID_SELECT_IMG_IMG", L"星澜图片", nullptr, "a standby picture is not the picture dialog's"},
        {nullptr, L"ID_SELECT_IMG_IMG", L"星澜图片", nullptr, "no selection"},
        {L"text", L"ID_SELECT_IMG_IMG", L"星澜图片", nullptr, "another kind"},
        {L"picture", L"ID_SELECT_IMG_STANDBY", L"星澜待机图片", L"standby", "the scene's standby, though not selected"},
        {nullptr, L"ID_SELECT_IMG_STANDBY", L"星澜待机图片", L"standby", "the scene's standby, nothing selected"},
        {L"net54", L"ID_SELECT_IMG_VIDEO_STREAM", L"星澜直播流", L"net54", "a network stream"},
        {L"library5", L"ID_SELECT_IMG_VIDEO_STREAM", L"星澜直播流", nullptr, "a live-library item (type 5)"},
        {L"file53", L"ID_SELECT_IMG_VIDEO_STREAM", L"星澜直播流", nullptr, "a video file is kind 7"},
        {L"list60", L"ID_SELECT_IMG_VIDEO_LIST", L"星澜多视频", L"list60", "a play list"},
        {L"list5", L"ID_SELECT_IMG_VIDEO_LIST", L"星澜多视频", nullptr, "a live-library play list (type 5)"},
        {L"file53", L"ID_SELECT_IMG_VIDEO", L"星澜单视频", L"file53", "type 53"},
        {L"net54", L"ID_SELECT_IMG_VIDEO", L"星澜单视频", L"net54", "type 54"},
        {L"library5", L"ID_SELECT_IMG_VIDEO", L"星澜单视频", nullptr, "type 5"},
        {L"list60", L"ID_SELECT_IMG_VIDEO", L"星澜单视频", nullptr, "type 60"},
        {L"text", L"ID_SELECT_IMG_TEXT", L"星澜普通文字", L"text", "a text"},
        {L"picture", L"ID_SELECT_IMG_TEXT", L"星澜普通文字", nullptr, "another kind"},
        {L"textback", L"ID_SELECT_IMG_TEXT_BACK", L"星澜文字背景", L"textback", "a text with background"},
        {L"text", L"ID_SELECT_IMG_TEXT_BACK", L"星澜文字背景", nullptr, "a plain text is another kind"},
        {L"timer", L"ID_SELECT_IMG_TIME", L"星澜计时器", L"timer", "a timer"},
        {L"text", L"ID_SELECT_IMG_TIME", L"星澜计时器", nullptr, "another kind"},
        {L"page", L"ID_CAPTUREMENU_BROWSER", L"", L"page", "a web page is edited"},
        {L"picture", L"ID_CAPTUREMENU_BROWSER", L"", nullptr, "only a web page is edited"},
        // Editing the selection ("设置" of the scene list) picks the dialog by the kind.
        {L"picture", L"ID_MENU_SCENE_RES_SETTING", L"星澜图片", L"picture", "kind 3"},
        {L"standby", L"ID_MENU_SCENE_RES_SETTING", L"星澜待机图片", L"standby", "kind 3, type 61"},
        {L"file53", L"ID_MENU_SCENE_RES_SETTING", L"星澜单视频", L"file53", "kind 7"},
        {L"net54", L"ID_MENU_SCENE_RES_SETTING", L"星澜单视频", L"net54", "kind 8"},
        {L"list60", L"ID_MENU_SCENE_RES_SETTING", L"星澜多视频", L"list60", "kind 15"},
        {L"text", L"ID_MENU_SCENE_RES_SETTING", L"星澜普通文字", L"text", "kind 6"},
        {L"textback", L"ID_MENU_SCENE_RES_SETTING", L"星澜文字背景", L"textback", "kind 16"},
        {L"timer", L"ID_MENU_SCENE_RES_SETTING", L"星澜计时器", L"timer", "kind 14"},
        {L"library5", L"ID_MENU_SCENE_RES_SETTING", nullptr, nullptr, "an official type"},
        {L"unlisted", L"ID_MENU_SCENE_RES_SETTING", nullptr, nullptr, "no row"},
        {nullptr, L"ID_MENU_SCENE_RES_SETTING", nullptr, nullptr, "no selection"},
    };
    // The dialogs are closed without being confirmed, so no case changes a source and the rows do
    // not depend on their order.
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The selection is made in the engine and not in the window's list. The label has to be
        // one set above: an unknown one would be added to the map as an empty name.
        if (c.selected) ASSERT_EQ(m_engine.SelectSource(names[c.selected].c_str()), 1);
        else m_engine.ClearSelection();
        bool untitled = c.title && !*c.title;
        stSeenDialog seen = Run(c.title, [&] { Menu(c.item); }, nullptr, untitled ? L"WndSelectBrowser" : nullptr);
        if (!c.title) {
            EXPECT_EQ(seen.window, nullptr);
            continue;
        }
        ASSERT_NE(seen.window, nullptr);
        // An empty name means that the dialog was given nothing to edit and will add a source.
        EXPECT_EQ(seen.source, c.edited ? names[c.edited] : L"");
    }
}

// Selects the row in the window's list without touching the engine's selection, so the name shown
// in the dialog can only come from the row.
TEST_F(MainWndDialogs, RenameTakesTheSelectedRow)
{
    AddPicture(L"a.png", 0);
    AddPicture(L"b.png", 0);
    ASSERT_TRUE(Open());
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 2u);
    m_pWnd->GetListScene()->SelectItem(1);
    std::wstring shown;
    stSeenDialog seen = Run(L"星澜重命名", [&] { Menu(L"ID_MENU_SCENE_RES_RENAME"); }, [&](HWND window) {
        auto* dialog = dynamic_cast<CWndRename*>(WindowProcOf(window));
        // Read while the dialog is open; after Run has returned the edit control no longer exists.
        if (dialog) shown = dialog->GetPaintManager()->FindControl(L"ID_RENAME_EDIT")->GetText().GetData();
    });
    ASSERT_NE(seen.window, nullptr);
    EXPECT_TRUE(seen.duringCall);
    EXPECT_EQ(shown, names[1]) << "the row's name, not the engine's selection";

    // -1 clears the row selection, and with no row there is nothing to rename.
    m_pWnd->GetListScene()->SelectItem(-1);
    EXPECT_EQ(Run(L"星澜重命名", [&] { Menu(L"ID_MENU_SCENE_RES_RENAME"); }).window, nullptr) << "no row selected";
}

TEST_F(MainWndDialogs, OneMonitorIsAddedWithoutADialog)
{
    m_engine.SetMonitorCount(1);
    ASSERT_TRUE(Open());
    // Watches for any new window, not for the monitor dialog's title alone.
    EXPECT_EQ(Run(nullptr, [&] { Menu(L"ID_CAPTUREMENU_FULL_SCREEN"); }).window, nullptr);
    ASSERT_EQ(m_engine.CountCalls("AddMonitorSource"), 1);
    // The single monitor has index 0, passed to the engine without asking.
    EXPECT_EQ(m_engine.LastCall("AddMonitorSource").args[0], L"0");
    std::vector<std::wstring> sources = m_engine.GetSourceNames(L"场景一");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(ItemNames(), sources) << "the new source has its row";
}

// The sound-effect and drawing dialogs (modeless) and the standby dialog (modal,
// asked again from inside its own loop) are never open twice.
TEST_F(MainWndDialogs, OneAtATimeDialogsAreNeverDoubled)
{
    ASSERT_TRUE(Open());
    Click(L"ID_BTN_MAIN_VOICE");
    HWND voice = FindWindowW(nullptr, L"星澜音效");
    ASSERT_NE(voice, nullptr);
    Click(L"ID_BTN_MAIN_VOICE");
    // The same handle shows that the first one is still found, not that it is alone. The search
    // after closing both settles that.
    EXPECT_EQ(FindWindowW(nullptr, L"星澜音效"), voice);
    EXPECT_NE(Log().find(L"Create WndVoice Error, The Window is Exists"), std::wstring::npos);

    Click(L"ID_BTN_MAIN_DRAW");
    HWND draw = FindWindowW(nullptr, L"星澜绘画");
    ASSERT_NE(draw, nullptr);
    // Hidden first, so that the second click has an effect that can be seen.
    ShowWindow(draw, SW_HIDE);
    Click(L"ID_BTN_MAIN_DRAW");
    EXPECT_TRUE(IsWindowVisible(draw)) << "the open one is shown again";
    EXPECT_NE(Log().find(L"Create WndDraw Error, The Window is Exists"), std::wstring::npos);

    for (HWND window : {voice, draw}) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([window] { return !IsWindow(window); }));
    }
    EXPECT_EQ(FindWindowW(nullptr, L"星澜音效"), nullptr) << "no second one was behind the first";
    EXPECT_EQ(FindWindowW(nullptr, L"星澜绘画"), nullptr);

    bool stillOne = false;
    // The callback runs inside the standby dialog's modal loop. Were the second request to open
    // another modal dialog, the nested call would not return until that one closed.
    stSeenDialog standby = Run(L"星澜待机图片", [&] { Menu(L"ID_SELECT_IMG_STANDBY"); }, [&](HWND first) {
        Menu(L"ID_SELECT_IMG_STANDBY");   // returns at once: the open one is brought forward
        // Noted in a variable, because the dialog is gone when the checks below run.
        stillOne = FindWindowW(nullptr, L"星澜待机图片") == first;
    });
    ASSERT_NE(standby.window, nullptr);
    EXPECT_TRUE(stillOne);
    EXPECT_EQ(FindWindowW(nullptr, L"星澜待机图片"), nullptr);
}

TEST_F(MainWndDialogs, CoverOnlyForACertifiedHost)
{
    ASSERT_TRUE(Open(false));
    // Collects the texts of the message boxes and answers them, so the refusal does not wait for a
    // user.
    CBoxAnswerer boxes;
    EXPECT_EQ(Run(L"星澜房间海报", [&] { Menu(L"ID_SELECT_ROOM_THUMBNAIL"); }).window, nullptr);
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"您的账户还未进行直播认证，请先登陆官网申请认证！"}));
    m_pWnd->SetIsHoster(true);
    EXPECT_NE(Run(L"星澜房间海报", [&] { Menu(L"ID_SELECT_ROOM_THUMBNAIL"); }).window, nullptr);
    // Still the one text from the first attempt: the certified host gets the dialog without a
    // message.
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// The room menu's "房间标题" uploads a new room picture only when the dialog says the
// title changed; the go-live path (false) never does.
TEST_F(MainWndDialogs, RoomTitleUploadsThePictureOnlyWhenChanged)
{
    CLoopbackServer site;
    // The site's handlers run on the server's threads while the test reads the uploads on its own,
    // so both sides take this lock.
    std::mutex lock;
    std::vector<std::string> uploads;
    // A pattern, because the token follows as part of the path.
    site.Server().Post(R"(/app/room/notify/act/upimg/token/.*)", [&](const httplib::Request& request, httplib::Response& reply) {
        std::lock_guard<std::mutex> guard(lock);
        uploads.push_back(request.body);
        reply.set_content(R"({"status":200})", "application/json");
    });
    site.Server().Post("/app/user/getroomtitle", [](const httplib::Request&, httplib::Response& reply) {
        // The reply is the old title at each request, whatever was saved before. A later dialog
        // therefore starts from "旧标题" again, and the same new title counts as a change once more.
        reply.set_content(R"({"status":200,"data":{"title":"旧标题"}})", "application/json");
    });
    site.Server().Post("/app/user/alterroomtitle", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(R"({"status":200,"data":"ok"})", "application/json");
    });
    site.Start();
    // The port is known only after the server has started, and the window has to open with the
    // address already set.
    m_folders.PointSiteAt(site.Port());
    // Four bytes a pixel: 1280 * 720 * 4 = 3686400. The engine needs a frame, since the uploaded
    // picture is made from it.
    std::vector<uint8_t> frame(1280 * 720 * 4);
    for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 40, frame[i + 1] = 180, frame[i + 2] = 220, frame[i + 3] = 255;
    m_engine.SetFrame(1280, 720, frame);
    ASSERT_TRUE(Open());
    auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return uploads.size();
    };

    // The host confirms, once the dialog showed the old title, after typing a new one or not.
    auto confirmTitle = [](const wchar_t* typed) {
        // The returned callback keeps the pointer to the typed text; null means to confirm the
        // title as it was shown.
        return [typed](HWND window) {
            auto* dialog = dynamic_cast<WindowImplBase*>(WindowProcOf(window));
            ASSERT_NE(dialog, nullptr);
            CPaintManagerUI* manager = dialog->GetPaintManager();
            // Before its initialisation the dialog has not shown the old title yet, so typing and
            // confirming would act on an unfinished dialog. Waiting pumps events, which lets the
            // watch's timer fire again meanwhile.
            ASSERT_TRUE(PumpUntil([manager] { return manager->IsWindowInitSent(); }));
            if (typed) manager->FindControl(L"ID_LUM_EDIT_SETTING_ROOM_HEADUI")->SetText(typed);
            // Confirming closes the dialog, so the watch may find the window gone when the
            // callback returns.
            ClickIn(window, L"ID_Lum_Button_OK_UI");
        };
    };
    auto changeTitle = confirmTitle(L"新标题");
    Run(L"星澜房间标题", [&] { Menu(L"ID_SELECT_ROOM_HEAD"); }, confirmTitle(nullptr));
    // Checked at once, without waiting. A late upload would still show up, as the next step
    // expects exactly one in total.
    EXPECT_EQ(count(), 0u) << "confirmed without a change";
    Run(L"星澜房间标题", [&] { Menu(L"ID_SELECT_ROOM_HEAD"); }, changeTitle);
    // The upload runs off the UI thread.
    ASSERT_TRUE(PumpUntil([&] { return count() == 1u; }, 60000)) << "changed: one upload";
    // The request body is the bare JPEG, without a form around it. The 1280 x 720 frame is
    // expected at half size, 640 x 360.
    QImage picture = QImage::fromData(QByteArray::fromStdString(uploads[0]), "JPG");
    EXPECT_EQ(picture.size(), QSize(640, 360));

    // The same change as before, starting from the old title again, so the argument false is the
    // only difference from the case that uploaded.
    Run(L"星澜房间标题", [&] { m_pWnd->OpenRoomTitleDialog(false); }, changeTitle);
    EXPECT_EQ(count(), 1u) << "the go-live path uploads its picture itself";
}

TEST_F(MainWndDialogs, AboutHelpAndExit)
{
    ASSERT_TRUE(Open());
    {
        // The block ends the answerer's life right after the about box, so it has no part in the
        // exit prompt below.
        CBoxAnswerer boxes;
        Menu(L"ID_MAINMENU_ABOUT");
        EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"星澜助手当前版本：2.2.1.1"}));
    }

    // Help and feedback open the site's home through a recording xdg-open.
    std::string bin = m_folders.Root() + "/bin", opened = m_folders.Root() + "/opened.txt";
    mkdir(bin.c_str(), 0700);
    // Appends its first argument as one line, so two openings leave two lines and the count can be
    // checked together with the addresses.
    ASSERT_TRUE(WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n"));
    // Without the execute bit the search through PATH would pass over the script and could find
    // the system's own xdg-open.
    chmod((bin + "/xdg-open").c_str(), 0700);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The script's folder comes first in PATH, so the name xdg-open leads to it. The rest stays,
    // since the script itself still needs the system's commands and shell.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    Menu(L"ID_MAINMENU_HELP");
    Menu(L"ID_MAINMENU_FEEDBACK");
    std::string home = MakeSiteUrl("");
    // The opener runs as another process, so the lines appear some time after the menu calls. The
    // result is kept, so that PATH is put back before anything is judged.
    bool both = WaitFor([&] { return ReadFile(opened) == home + "\n" + home + "\n"; }, 5000);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(both) << ReadFile(opened);

    // Exit asks through the exit prompt (closed here: the window stays).
    CDialogWatch prompt(L"星澜logo");
    // The watch is built first and the call returns with nothing seen yet. The prompt appears once
    // events are pumped, and the watch's timer then finds and closes it.
    Menu(L"ID_MAINMENU_EXIT");
    EXPECT_TRUE(prompt.seen.empty()) << "posted, not run inside the menu's handler";
    ASSERT_TRUE(PumpUntil([&] { return !prompt.seen.empty(); }));
    // The watch has to stay alive until here, since its timer does the closing. That the main
    // window then still exists shows that closing the prompt does not count as agreeing to leave.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(prompt.seen[0].window); }));
    EXPECT_TRUE(IsWindow(m_pWnd->GetHWND()));
}
