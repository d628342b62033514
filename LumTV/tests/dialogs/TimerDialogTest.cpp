// The timer dialog opened by the main window's opener and driven through its
// controls inside its modal loop: on the recording fake engine, add mode (the
// controls only collect until a time button or OK makes the source), edit mode (the
// record shown, each change sent at once, Cancel writing the record back), the
// fields' limits, the background picture's refusals and Alt+F4; a picture of the
// dialog under the build folder; and on the real engine a timer added through the
// dialog shows in the composed picture and counts.
#include "DialogTestSupport.h"
#include "EngineTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectTimer.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace startup_test;
using namespace DuiLib;

namespace {

// Room and scene the fixture's window is opened for. The test on the real engine prepares its host
// with the same room.
const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
// Key passed to GetSceneItems for the list the main window keeps for the scene. The engine is
// asked by the scene's own name instead, so the two lists are checked apart from each other.
const wchar_t* const kSceneTab = L"OptionUI7";
// RunTimerDialog finds the dialog by this title alone, so it must equal the window's caption
// exactly; otherwise the steps never run.
const wchar_t* const kTitle = L"星澜计时器";

// Names handed to FindControl. They must match the names in the dialog's layout letter for letter,
// odd spellings such as CTRRENT included, since a name that differs finds no control.
const wchar_t* const kHour = L"ID_Timer_Edit_Font_HourUI";
const wchar_t* const kMinute = L"ID_Timer_Edit_Font_MinuteUI";
const wchar_t* const kSecond = L"ID_Timer_Edit_Font_SecondUI";
const wchar_t* const kSet = L"ID_Timer_Button_Timing_ResetUI";
const wchar_t* const kStart = L"ID_Timer_Button_Timing_BeginUI";
const wchar_t* const kClock = L"ID_TIMER_BTN_CTRRENT_TIMER";
const wchar_t* const kFont = L"ID_Timer_Combo_Select_Font_TypeUI";
const wchar_t* const kSize = L"ID_Timer_Combo_Select_Font_SizeUI";
const wchar_t* const kColor = L"ID_Timer_Button_Font_ColorUI";
const wchar_t* const kOpacity = L"ID_Timer_Edit_Font_OpacityUI";
const wchar_t* const kCountUp = L"ID_Timer_Option_Positive_CountdownUI";
const wchar_t* const kShowHour = L"ID_Timer_Option_SHOW_HOUR";
const wchar_t* const kBold = L"ID_Timer_Option_Writing_BoldUI";
const wchar_t* const kItalic = L"ID_Timer_Option_Writing_ItalicUI";
const wchar_t* const kUnderline = L"ID_Timer_Option_UnderlineUI";
const wchar_t* const kUseBack = L"ID_Timer_Option_Select_Back_ImageUI";
const wchar_t* const kBackPath = L"ID_Timer_RichEdit_Back_Image_PathUI";
const wchar_t* const kBrowse = L"ID_Timer_Button_Back_Image_BrowseUI";
const wchar_t* const kUseOutline = L"ID_Timer_Option_Use_OutlineUI";
const wchar_t* const kOutlineColor = L"ID_Timer_Button_Outline_ColorUI";
const wchar_t* const kOutlineSize = L"ID_Timer_Edit_Text_Outline_SizeUI";
const wchar_t* const kOutlineOpacity = L"ID_Timer_Edit_Text_Outline_OpacityUI";
const wchar_t* const kOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kCancel = L"ID_Lum_Button_Cancel_UI";

// Gives null when the dialog has no control of that name; the helpers below check for this, while
// direct uses in the tests rely on the name existing.
CControlUI* Find(WindowImplBase& dialog, const wchar_t* name)
{
    return dialog.GetPaintManager()->FindControl(name);
}

std::wstring TextOf(WindowImplBase& dialog, const wchar_t* name)
{
    CControlUI* control = Find(dialog, name);
    // A missing control reads as "<missing>", so a comparison fails with a readable text and the
    // remaining checks still run.
    return control ? std::wstring(control->GetText().GetData()) : L"<missing>";
}

bool IsOn(WindowImplBase& dialog, const wchar_t* name)
{
    auto* option = dynamic_cast<COptionUI*>(Find(dialog, name));
    // Only a true answer proves the control exists: a missing control, one that is not an option
    // and an option that is off all give false.
    return option && option->IsSelected();
}

// Sends the click notification straight to the dialog's handlers, without mouse input. That suits
// buttons; an option has to go through HostToggles, because the notification by itself does not
// flip its selected state.
void ClickIn(WindowImplBase& dialog, const wchar_t* name)
{
    CControlUI* control = Find(dialog, name);
    // A failed ASSERT leaves only this helper. The calling step goes on, with the failure
    // recorded.
    ASSERT_NE(control, nullptr) << WideToUtf8(name);
    dialog.GetPaintManager()->SendNotify(control, L"click");
}

// The host clicks an option with the mouse, which toggles it.
void HostToggles(WindowImplBase& dialog, const wchar_t* name)
{
    CControlUI* control = Find(dialog, name);
    ASSERT_NE(control, nullptr) << WideToUtf8(name);
    dialog_test::MouseClick(static_cast<CWndBase*>(&dialog), control);
}

// The host types into an edit (after some mouse input in the window) and leaves it.
void HostTypes(WindowImplBase& dialog, const wchar_t* name, const wchar_t* text, bool leave = true)
{
    CControlUI* control = Find(dialog, name);
    ASSERT_NE(control, nullptr) << WideToUtf8(name);
    const RECT& at = control->GetPos();
    // The move lands on the middle of the control: one reaching from x 100 to 140 gets x 120.
    // MAKELPARAM packs x into the low word and y into the high word.
    SendMessageW(dialog.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    // The text has to be in place before the notification, because the handler reads it from the
    // control. With leave false the killfocus is held back, so a test sees what typing alone
    // sends, without the second sending that leaving the edit causes.
    control->SetText(text);
    dialog.GetPaintManager()->SendNotify(control, L"textchanged");
    if (leave) dialog.GetPaintManager()->SendNotify(control, L"killfocus");
}

// The host picks an entry of a combo (after another one was selected).
void HostPicks(WindowImplBase& dialog, const wchar_t* name, const wchar_t* text)
{
    auto* combo = dynamic_cast<CComboUI*>(Find(dialog, name));
    ASSERT_NE(combo, nullptr) << WideToUtf8(name);
    // Entries are matched by their visible text, so a test does not depend on their order. A text
    // that is not in the list is a recorded failure and leaves the selection as it was.
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetItemAt(i)->GetText() == text) {
            combo->SelectItem(i);
            return;
        }
    ADD_FAILURE() << "no entry " << WideToUtf8(text);
}

// Lets posted messages (a Close) reach the window.
bool StillOpenAfterPosts(HWND window)
{
    // OK, Cancel and the system keys close the window through posted messages, so the handle may
    // still be valid right after the click. Several rounds also give a turn to messages posted
    // while earlier ones were handled.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return IsWindow(window);
}

// Opens the dialog with the main window's opener; the steps run inside its modal
// loop, and one still open after them is destroyed by a WM_CLOSE of the program.
bool RunTimerDialog(CLumTVWnd* wnd, const std::function<void(CWndSelectTimer&, HWND)>& steps)
{
    // Doubles as the guard against a second run and as the result: false tells the caller that no
    // prepared dialog was ever found, so the checks in the steps did not happen.
    bool ran = false;
    QTimer timer;
    // OpenTimerDialog does not return until the dialog is gone, so the steps need something that
    // fires inside its modal loop. This timer polls every 10 ms for the window.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        HWND window = FindWindowW(nullptr, kTitle);
        auto* dialog = window ? dynamic_cast<CWndSelectTimer*>(WindowProcOf(window)) : nullptr;
        // The title may already be found while the dialog is still being built, or belong to a
        // window of another class. Such a tick does nothing and the next one looks again.
        if (ran || !dialog || !dialog->IsPrepared()) return;
        // Both the flag and the stop come before the steps, because the steps pump events
        // themselves; a tick arriving then would otherwise start them a second time inside the
        // first run.
        ran = true;
        timer.stop();
        steps(*dialog, window);
        // Needed also when an ASSERT in the steps fails: it returns from the steps only, and
        // without this close the modal loop would keep the test waiting.
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    // Must be started before the opener is called, since the line after that call is reached only
    // once the dialog has closed.
    timer.start();
    wnd->OpenTimerDialog();
    EXPECT_FALSE(FindWindowW(nullptr, kTitle)) << "the modal loop ended with the dialog";
    return ran;
}

// A timer record with its strings.
struct stTimer {
    // The record holds pointers, not text. The constructor aims them at the two buffers below, so
    // the engine can read the strings from there when a timer is added and write them there when
    // one is read back.
    stTimerInfo info;
    wchar_t face[kObsTextChars] = {};
    wchar_t back[kObsTextChars] = {};
    stTimer()
    {
        info.pFontFace = face;
        info.pBackImage = back;
    }
    // A copy would keep pointers into the buffers of the object it was copied from, which may be
    // gone by the time they are used.
    stTimer(const stTimer&) = delete;
};

// Fixture for the tests on the fake engine. m_engine records the calls the dialog causes and holds
// the resulting timers, m_dialogs answers the colour and file pickers, and m_pWnd is the main
// window that opens the dialog.
class TimerDialog : public CFakeEngineWindowTest {
protected:
    TimerDialog() : CFakeEngineWindowTest(kRoom, kScene) {}
    void SetUp() override
    {
        CFakeEngineWindowTest::SetUp();
        // The tests rely on these names: the last is the font add mode shows at first, the other
        // two are picked or shown in edit mode, and HostPicks fails for a font that is not
        // offered.
        m_engine.SetFonts({L"宋体", L"黑体", L"微软雅黑"});
        // RGB() puts red in the lowest byte, giving 0x563412, while the dialog and engine use
        // 0xFF123456. Three different bytes make a mix-up of red and blue visible, as it would
        // give 0xFF563412.
        m_dialogs.colour = RGB(0x12, 0x34, 0x56);
    }
    bool Run(const std::function<void(CWndSelectTimer&, HWND)>& steps) { return RunTimerDialog(m_pWnd, steps); }
    // What the engine holds for the timer.
    void Read(const std::wstring& name, stTimer& timer)
    {
        // The engine answers 1 when it knows the timer. The strings arrive in timer.face and
        // timer.back through the pointers in info, so the object must outlive their use.
        ASSERT_EQ(m_engine.GetTimerSource(name.c_str(), &timer.info), 1) << WideToUtf8(name);
    }
    // The main window's own list for the scene. Comparing it with the engine's source names shows
    // whether a source was registered or removed on both sides.
    std::vector<stSceneItem> Items() { return m_pWnd->GetSceneItems(kSceneTab); }
    std::wstring MakeFile(const std::string& name)
    {
        std::string path = m_folders.Root() + "/" + name;
        // The content is just a word, not image data. That is enough for these tests, because the
        // dialog accepts or refuses the file by its extension.
        EXPECT_TRUE(WriteFile(path, "picture"));
        return Utf8ToWide(path);
    }

    // Scripted replies for the common dialogs: colour and files are what the next picker returns,
    // while seenFilter and LastInitial tell how it was opened.
    CScriptedDialogs m_dialogs;
};

} // namespace

// Add mode: the defaults are shown and changes only collect; "开始" makes the source
// from the controls, registers and starts it; the button then pauses and starts it
// again; Cancel removes the source.
TEST_F(TimerDialog, AddModeCollectsUntilStartMakesTheSourceAndCancelRemovesIt)
{
    ASSERT_TRUE(Open());
    std::wstring made;
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND) {
        EXPECT_TRUE(IsOn(dialog, kCountUp));
        EXPECT_TRUE(IsOn(dialog, kShowHour));
        EXPECT_FALSE(IsOn(dialog, kUseOutline));
        for (const wchar_t* edit : {kHour, kMinute, kSecond}) EXPECT_EQ(TextOf(dialog, edit), L"0");
        EXPECT_EQ(TextOf(dialog, kOpacity), L"100");
        EXPECT_EQ(TextOf(dialog, kOutlineSize), L"2");
        EXPECT_EQ(TextOf(dialog, kOutlineOpacity), L"100");
        EXPECT_EQ(TextOf(dialog, kSize), L"32");
        EXPECT_EQ(TextOf(dialog, kFont), L"微软雅黑");
        EXPECT_EQ(static_cast<CComboUI*>(Find(dialog, kSize))->GetCount(), 41);
        EXPECT_EQ(TextOf(dialog, kStart), L"开始");
        // The outline and background options are off in a new timer, and the controls belonging to
        // them are disabled with them.
        EXPECT_FALSE(Find(dialog, kOutlineSize)->IsEnabled());
        EXPECT_FALSE(Find(dialog, kBrowse)->IsEnabled());

        HostToggles(dialog, kBold);
        HostToggles(dialog, kUseOutline);
        EXPECT_TRUE(Find(dialog, kOutlineSize)->IsEnabled()) << "the outline's controls follow the option";
        EXPECT_TRUE(Find(dialog, kOutlineColor)->IsEnabled());
        HostPicks(dialog, kSize, L"48");
        HostTypes(dialog, kOpacity, L"70");
        ClickIn(dialog, kColor);
        // The picker is opened on the button's present colour. The grey default has three equal
        // bytes, so it reads the same in either byte order.
        EXPECT_EQ(m_dialogs.LastInitial(), 0x373737u);
        EXPECT_EQ(Find(dialog, kColor)->GetBkColor(), 0xFF123456u);
        // Proves that the recorder took calls at all; without it the zero counts below would also
        // pass on a recorder that records nothing.
        EXPECT_TRUE(m_engine.GetCalls().size() > 0);
        for (const char* op : {"AddTimerSource", "SetTimerBold", "SetTimerUseOutline", "SetTimerFontSize",
                               "SetTimerOpacity", "SetTimerColor"})
            EXPECT_EQ(m_engine.CountCalls(op), 0) << op << ": nothing goes out before the source exists";

        ClickIn(dialog, kStart);
        // The source is made by this first press, before it is started, so the working name is
        // known only from here on.
        ASSERT_EQ(m_engine.CountCalls("AddTimerSource"), 1);
        made = dialog.GetWorkingSourceName().GetData();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(m_engine.LastCall("StartTimer").args, std::vector<std::wstring>{made});
        EXPECT_EQ(TextOf(dialog, kStart), L"暂停");
        EXPECT_TRUE(m_engine.IsTimerRunning(made.c_str()));
        stTimer stored;
        Read(made, stored);
        EXPECT_STREQ(stored.face, L"微软雅黑");
        // 48 and 70 were collected from the controls before the source existed, so they must
        // arrive inside the record given to AddTimerSource and not as separate calls.
        EXPECT_EQ(stored.info.nFontSize, 48);
        EXPECT_EQ(stored.info.nOpacity, 70);
        EXPECT_EQ(stored.info.dwColor, 0xFF123456u);
        EXPECT_TRUE(stored.info.bBold);
        EXPECT_TRUE(stored.info.bCountUp);
        EXPECT_TRUE(stored.info.bUseOutline);
        EXPECT_EQ(stored.info.nOutlineSize, 2);
        // The three time fields were left at 0, which makes 0 ms.
        EXPECT_EQ(stored.info.nTimeMs, 0);
        ASSERT_EQ(Items().size(), 1u);
        EXPECT_EQ(Items()[0].name, made);

        ClickIn(dialog, kStart);
        EXPECT_EQ(m_engine.CountCalls("PauseTimer"), 1);
        EXPECT_EQ(TextOf(dialog, kStart), L"开始");
        ClickIn(dialog, kStart);
        // The count includes the very first start, so two means one further start after the pause.
        EXPECT_EQ(m_engine.CountCalls("StartTimer"), 2);
        EXPECT_EQ(m_engine.CountCalls("AddTimerSource"), 1) << "one source";
        ClickIn(dialog, kCancel);
    }));
    // Checked after Run has returned, when the dialog has finished its cancelling; the engine and
    // the window's list must both be empty.
    EXPECT_TRUE(m_engine.GetSourceNames(kScene).empty()) << "Cancel removed what the dialog made";
    EXPECT_TRUE(Items().empty());
}

// "设置" sends hours, minutes and seconds as milliseconds (making the source first);
// OK keeps it; opened again on it, the time comes back in the three fields; "当前时间"
// sends the clock's time that the fields then show, with hours shown.
TEST_F(TimerDialog, SetTimeSendsMillisecondsThatEditModeShowsAgain)
{
    ASSERT_TRUE(Open());
    std::wstring made;
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        HostTypes(dialog, kHour, L"1");
        HostTypes(dialog, kMinute, L"2");
        HostTypes(dialog, kSecond, L"3");
        ClickIn(dialog, kSet);
        ASSERT_EQ(m_engine.CountCalls("AddTimerSource"), 1);
        made = dialog.GetWorkingSourceName().GetData();
        // 1 h, 2 min and 3 s are 3600000 + 120000 + 3000 = 3723000 ms.
        EXPECT_EQ(m_engine.LastCall("SetTimerTime").args, (std::vector<std::wstring>{made, L"3723000"}));
        EXPECT_EQ(m_engine.CountCalls("StartTimer"), 0) << "setting the time does not start it";
        ClickIn(dialog, kOK);
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    ASSERT_EQ(m_engine.GetSourceNames(kScene), std::vector<std::wstring>{made});
    EXPECT_EQ(m_engine.CountCalls("AddTimerSource"), 1) << "OK adds nothing more";

    // The selection decides the mode: with a timer selected the opener edits it, and GetSourceName
    // then returns its name.
    ASSERT_EQ(m_engine.SelectSource(made.c_str()), 1);
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        EXPECT_EQ(dialog.GetSourceName().GetData(), made);
        EXPECT_EQ(TextOf(dialog, kHour), L"1");
        EXPECT_EQ(TextOf(dialog, kMinute), L"2");
        EXPECT_EQ(TextOf(dialog, kSecond), L"3");
        // Hours are switched off first, so that finding them on again after the clock button
        // proves the button did it.
        HostToggles(dialog, kShowHour);
        EXPECT_FALSE(IsOn(dialog, kShowHour));
        ClickIn(dialog, kClock);
        // The expected time is worked out from the fields, not from a clock read here, because a
        // second could pass between two readings. Fields of 14, 5 and 9 give 50400000 + 300000 +
        // 9000 = 50709000 ms.
        int shown = std::stoi(TextOf(dialog, kHour)) * 3600000 + std::stoi(TextOf(dialog, kMinute)) * 60000 +
                    std::stoi(TextOf(dialog, kSecond)) * 1000;
        EXPECT_EQ(m_engine.LastCall("SetTimerTime").args,
                  (std::vector<std::wstring>{made, std::to_wstring(shown)}));
        EXPECT_TRUE(IsOn(dialog, kShowHour));
        EXPECT_EQ(m_engine.CountCalls("AddTimerSource"), 1) << "the edited source takes the time";
        ClickIn(dialog, kOK);
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    // OK leaves the changes sent during editing in place, so the hours switched on by the clock
    // button are still in the engine's record.
    stTimer stored;
    Read(made, stored);
    EXPECT_TRUE(stored.info.bShowHour);
}

// Edit mode: every field shows the record (a size not in the list shows 60), the
// running timer's button reads "暂停"; each change goes to the engine at once; Cancel
// writes the record read at open back in one update.
TEST_F(TimerDialog, EditModeShowsTheRecordSendsEachChangeAndCancelRestores)
{
    std::wstring back = MakeFile("back.png");
    // Nearly every value differs from the add mode defaults, so a field that was not filled from
    // the record shows up as a wrong value.
    stTimer given;
    wcscpy(given.face, L"黑体");
    wcscpy(given.back, back.c_str());
    // 125000 ms, which the dialog has to split into 0 h, 2 min and 5 s.
    given.info.nTimeMs = 2 * 60000 + 5000;
    given.info.nFontSize = 33;
    given.info.dwColor = 0xFF00FF00;
    given.info.nOpacity = 80;
    given.info.bCountUp = false;
    given.info.bBold = true;
    given.info.bShowHour = false;
    given.info.bUseOutline = true;
    given.info.nOutlineSize = 5;
    given.info.dwOutlineColor = 0xFF0000FF;
    given.info.nOutlineOpacity = 60;
    given.info.bUseBackImage = true;
    // The timer exists and runs before the main window is opened, so the dialog meets a source it
    // did not make.
    std::wstring name = m_engine.AddTimerSource(&given.info);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(m_engine.StartTimer(name.c_str()), 1);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    // Drops the calls made while preparing, above all the AddTimerSource above; the counts below
    // then concern the dialog only.
    m_engine.ClearCalls();
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        EXPECT_EQ(TextOf(dialog, kFont), L"黑体");
        EXPECT_EQ(TextOf(dialog, kSize), L"60") << "33 is not offered";
        EXPECT_EQ(TextOf(dialog, kHour), L"0");
        EXPECT_EQ(TextOf(dialog, kMinute), L"2");
        EXPECT_EQ(TextOf(dialog, kSecond), L"5");
        EXPECT_EQ(TextOf(dialog, kOpacity), L"80");
        EXPECT_EQ(TextOf(dialog, kOutlineSize), L"5");
        EXPECT_EQ(TextOf(dialog, kOutlineOpacity), L"60");
        EXPECT_EQ(TextOf(dialog, kBackPath), back);
        EXPECT_EQ(Find(dialog, kColor)->GetBkColor(), 0xFF00FF00u);
        EXPECT_EQ(Find(dialog, kOutlineColor)->GetBkColor(), 0xFF0000FFu);
        EXPECT_FALSE(IsOn(dialog, kCountUp));
        EXPECT_TRUE(IsOn(dialog, kBold));
        EXPECT_FALSE(IsOn(dialog, kShowHour));
        EXPECT_TRUE(IsOn(dialog, kUseOutline));
        EXPECT_TRUE(IsOn(dialog, kUseBack));
        EXPECT_TRUE(Find(dialog, kBrowse)->IsEnabled());
        EXPECT_EQ(TextOf(dialog, kStart), L"暂停") << "the timer runs";
        // Filling the combo selects 60 in place of the unlisted 33. If that selection were sent,
        // merely opening the dialog would change the timer.
        EXPECT_EQ(m_engine.CountCalls("SetTimerFontSize"), 0) << "filling sends nothing";

        // One user action with the engine call it must cause, that call's arguments, and whether a
        // RefreshTimerSource has to come with it.
        struct stChange {
            std::function<void()> act;
            const char* op;
            std::vector<std::wstring> args;
            bool refreshes;
        };
        // Options are sent as 1 or 0, the opposite of what the record held: bold was on, so its
        // toggle sends 0. A typed outline size of 70 is limited to 50 before it is sent, even
        // without leaving the edit. Colours are compared as decimal text, 0xFF123456 being
        // 4279383126. The option and pause entries expect no refresh, the others exactly one.
        const stChange changes[] = {
            {[&] { HostToggles(dialog, kCountUp); }, "SetTimerCountdown", {name, L"1"}, false},
            {[&] { HostToggles(dialog, kShowHour); }, "SetTimerShowHour", {name, L"1"}, false},
            {[&] { HostToggles(dialog, kBold); }, "SetTimerBold", {name, L"0"}, false},
            {[&] { HostToggles(dialog, kItalic); }, "SetTimerItalic", {name, L"1"}, false},
            {[&] { HostToggles(dialog, kUnderline); }, "SetTimerUnderline", {name, L"1"}, false},
            {[&] { HostToggles(dialog, kUseBack); }, "SetTimerUseBackImage", {name, L"0"}, false},
            {[&] { HostToggles(dialog, kUseOutline); }, "SetTimerUseOutline", {name, L"0"}, false},
            {[&] { HostPicks(dialog, kFont, L"宋体"); }, "SetTimerFont", {name, L"宋体"}, true},
            {[&] { HostPicks(dialog, kSize, L"40"); }, "SetTimerFontSize", {name, L"40"}, true},
            {[&] { HostTypes(dialog, kOpacity, L"55", false); }, "SetTimerOpacity", {name, L"55"}, true},
            {[&] { HostTypes(dialog, kOutlineSize, L"70", false); }, "SetTimerOutlineSize", {name, L"50"}, true},
            {[&] { HostTypes(dialog, kOutlineOpacity, L"30", false); }, "SetTimerOutlineOpacity", {name, L"30"}, true},
            {[&] { ClickIn(dialog, kColor); }, "SetTimerColor", {name, std::to_wstring(0xFF123456u)}, true},
            {[&] { ClickIn(dialog, kOutlineColor); }, "SetTimerOutlineColor", {name, std::to_wstring(0xFF123456u)}, true},
            {[&] { ClickIn(dialog, kStart); }, "PauseTimer", {name}, false},
        };
        for (const stChange& c : changes) {
            SCOPED_TRACE(c.op);
            // Counted anew before the action, so the difference belongs to this change alone.
            // Leaving the edit would send and refresh again, which is why the table types with
            // leave set to false.
            int refreshes = m_engine.CountCalls("RefreshTimerSource");
            c.act();
            ASSERT_EQ(m_engine.LastCall(c.op).args, c.args);
            EXPECT_EQ(m_engine.CountCalls("RefreshTimerSource") - refreshes, c.refreshes ? 1 : 0);
        }
        // Up to here the changes went out one by one; the whole record is written only by the
        // Cancel below.
        EXPECT_EQ(m_engine.CountCalls("UpdateTimerSource"), 0);
        EXPECT_EQ(m_engine.CountCalls("AddTimerSource"), 0);
        ClickIn(dialog, kCancel);
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    EXPECT_EQ(m_engine.CountCalls("UpdateTimerSource"), 1);
    stTimer stored;
    Read(name, stored);
    EXPECT_STREQ(stored.face, L"黑体");
    EXPECT_STREQ(stored.back, back.c_str());
    EXPECT_EQ(stored.info.nTimeMs, 125000);
    // Cancel must take the size from the record read at opening, not from the combo: 33 comes
    // back, neither the 60 shown at first nor the 40 picked later.
    EXPECT_EQ(stored.info.nFontSize, 33);
    EXPECT_EQ(stored.info.dwColor, 0xFF00FF00u);
    EXPECT_EQ(stored.info.nOpacity, 80);
    EXPECT_TRUE(stored.info.bBold);
    EXPECT_FALSE(stored.info.bItalic);
    EXPECT_FALSE(stored.info.bShowHour);
    EXPECT_TRUE(stored.info.bUseOutline);
    EXPECT_EQ(stored.info.nOutlineSize, 5);
    EXPECT_EQ(stored.info.dwOutlineColor, 0xFF0000FFu);
    EXPECT_TRUE(stored.info.bUseBackImage);
    // Cancel removes only a source the dialog itself made.
    EXPECT_EQ(m_engine.GetSourceNames(kScene), std::vector<std::wstring>{name}) << "an edited source stays";
}

// Leaving an edit puts its number back within its range; an empty opacity becomes
// 100; with a source the opacities and the outline size go to the engine again.
TEST_F(TimerDialog, LeavingAnEditKeepsItsNumberInRange)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND) {
        // The time fields, hours included, are held to 0 to 59, so 75 becomes 59 and -3 becomes 0.
        // An empty time field becomes 0 but an empty opacity 100, and "7x" keeps the digits before
        // the first other character, giving 7.
        struct stCase {
            const wchar_t* edit;
            const wchar_t* typed;
            const wchar_t* shown;
        } cases[] = {
            {kMinute, L"75", L"59"},     {kHour, L"75", L"59"},        {kSecond, L"60", L"59"},
            {kSecond, L"", L"0"},        {kHour, L"-3", L"0"},         {kOpacity, L"", L"100"},
            {kOpacity, L"250", L"100"},  {kOutlineSize, L"80", L"50"}, {kOutlineOpacity, L"", L"100"},
            {kOutlineOpacity, L"7x", L"7"},
        };
        for (const stCase& c : cases) {
            HostTypes(dialog, c.edit, c.typed);
            EXPECT_EQ(TextOf(dialog, c.edit), c.shown) << WideToUtf8(c.edit) << " typed " << WideToUtf8(c.typed);
        }
        // The cases above changed opacities and the outline size, yet there was no source to send
        // them to.
        EXPECT_EQ(m_engine.CountCalls("SetTimerOpacity"), 0) << "no source yet";
        ClickIn(dialog, kStart);
        std::wstring made = dialog.GetWorkingSourceName().GetData();
        // The same empty text as in the table, but now a source exists, so the corrected 100 is
        // also sent to it.
        HostTypes(dialog, kOpacity, L"");
        EXPECT_EQ(m_engine.LastCall("SetTimerOpacity").args, (std::vector<std::wstring>{made, L"100"}));
        ClickIn(dialog, kOK);
    }));
}

// The background picture: a ".JPEG" file is taken, a ".gif" refused with the
// message and the path kept; with a source the picture goes to the engine.
TEST_F(TimerDialog, BackgroundPictureMustBeAPicture)
{
    std::wstring jpeg = MakeFile("back.JPEG"), gif = MakeFile("moving.gif");
    ASSERT_TRUE(Open());
    // Lives around the whole modal run, because the refusal's message box appears inside the steps
    // and would hold them up if nothing answered it.
    CBoxAnswerer boxes;
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND) {
        // Browsing belongs to the background option, which is off in add mode; switching it on
        // also puts bUseBackImage into the record made later.
        HostToggles(dialog, kUseBack);
        m_dialogs.files = {jpeg};
        ClickIn(dialog, kBrowse);
        EXPECT_EQ(TextOf(dialog, kBackPath), jpeg);
        EXPECT_NE(m_dialogs.seenFilter.find(L"*.png; *.bmp; *.jpg; *.jpeg"), std::wstring::npos);
        EXPECT_EQ(m_engine.CountCalls("SetTimerBackImage"), 0) << "no source yet";
        ClickIn(dialog, kStart);
        std::wstring made = dialog.GetWorkingSourceName().GetData();
        stTimer stored;
        Read(made, stored);
        EXPECT_STREQ(stored.back, jpeg.c_str()) << "the source is made with the chosen picture";
        EXPECT_TRUE(stored.info.bUseBackImage);

        // The file does exist, so the refusal is about its type and not about a missing file.
        m_dialogs.files = {gif};
        ClickIn(dialog, kBrowse);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"选择的不是图片文件，请选择正确文件！"});
        EXPECT_EQ(TextOf(dialog, kBackPath), jpeg) << "the path stays";
        // Still zero: the first picture travelled within AddTimerSource, and the refused one was
        // never sent.
        EXPECT_EQ(m_engine.CountCalls("SetTimerBackImage"), 0);
        m_dialogs.files = {jpeg};
        ClickIn(dialog, kBrowse);
        EXPECT_EQ(m_engine.LastCall("SetTimerBackImage").args, (std::vector<std::wstring>{made, jpeg}));
        // One refresh for the one accepted change; neither the start nor the refused file caused
        // any.
        EXPECT_EQ(m_engine.CountCalls("RefreshTimerSource"), 1);
        ClickIn(dialog, kOK);
    }));
    EXPECT_EQ(m_engine.GetSourceNames(kScene).size(), 1u);
}

// Alt+F4 and the window manager's close are Cancel (the source the dialog made goes);
// another system key does nothing.
TEST_F(TimerDialog, AltF4IsCancelAndOtherSystemKeysAreTaken)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        // Makes a source, so that the closing has something to remove; with an empty scene the
        // check afterwards would prove nothing.
        ClickIn(dialog, kStart);
        ASSERT_EQ(m_engine.GetSourceNames(kScene).size(), 1u);
        ::PostMessageW(window, WM_SYSKEYDOWN, VK_F10, 0);
        EXPECT_TRUE(StillOpenAfterPosts(window));
        ::PostMessageW(window, WM_SYSKEYDOWN, VK_F4, 0);
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    EXPECT_TRUE(m_engine.GetSourceNames(kScene).empty());

    // The window manager's close is Cancel too.
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        ClickIn(dialog, kStart);
        ASSERT_EQ(m_engine.GetSourceNames(kScene).size(), 1u);
        // Closes through the Qt widget instead of a key message, the path a click on the frame's
        // close button takes.
        WidgetFromHandle(window)->close();
        // Waits for the handle to become invalid, for at most 5 seconds, as the close need not be
        // finished when close() returns.
        EXPECT_TRUE(PumpUntil([window] { return !IsWindow(window); }, 5000));
    }));
    EXPECT_TRUE(m_engine.GetSourceNames(kScene).empty()) << "the source the dialog made goes";
    EXPECT_TRUE(Items().empty());
}

// An engine that gives no name: OK stays open and nothing is registered.
TEST_F(TimerDialog, OkStaysOpenWhenTheEngineMakesNoTimer)
{
    ASSERT_TRUE(Open());
    m_engine.SetAddFails(true);
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        ClickIn(dialog, kOK);
        EXPECT_TRUE(StillOpenAfterPosts(window));
        // The engine was asked and gave no name, so it is the failed making that keeps the dialog
        // open.
        EXPECT_EQ(m_engine.CountCalls("AddTimerSource"), 1);
        ClickIn(dialog, kCancel);
    }));
    EXPECT_TRUE(Items().empty());
}

// F10, F11 and F12 start, pause and reset the upper timer of the current scene only;
// without a timer, or with wParam 0, they do nothing.
TEST_F(TimerDialog, HotkeysDriveTheUpperTimerOfTheScene)
{
    ASSERT_TRUE(Open());
    HWND main = m_pWnd->GetHWND();
    ::SendMessageW(main, WM_OBS_HOTKEY, 1, VK_F12);
    // The key was sent with wParam 1, so only the lack of a timer can explain the missing call.
    EXPECT_EQ(m_engine.CountCalls("SetTimerTime"), 0) << "no timer in the scene";
    // The window is ended and opened again so that it takes up the two timers added in between.
    // Its handle changes with that, which is why main is fetched again before the next key.
    main_wnd_test::EndMainWnd(m_pWnd);

    stTimer timer;
    // The source added later lies above the earlier one, so the second name is the one the keys
    // must reach.
    std::wstring lower = m_engine.AddTimerSource(&timer.info);
    std::wstring upper = m_engine.AddTimerSource(&timer.info);
    ASSERT_TRUE(Open());
    m_engine.ClearCalls();
    ::SendMessageW(main = m_pWnd->GetHWND(), WM_OBS_HOTKEY, 0, VK_F10);
    EXPECT_EQ(m_engine.CountCalls("StartTimer"), 0) << "wParam 0";
    // F12 passes -1 as the time, the value this call uses for a reset, whereas the dialog's set
    // button sends milliseconds from 0 up.
    struct stCase {
        UINT key;
        const char* op;
        std::vector<std::wstring> args;
    } cases[] = {
        {VK_F10, "StartTimer", {upper}},
        {VK_F11, "PauseTimer", {upper}},
        {VK_F12, "SetTimerTime", {upper, L"-1"}},
    };
    for (const stCase& c : cases) {
        ::SendMessageW(main, WM_OBS_HOTKEY, 1, c.key);
        // Exactly one call per key, and the arguments below name the upper timer; together they
        // rule out a second call to the lower one.
        EXPECT_EQ(m_engine.CountCalls(c.op), 1) << c.op;
        EXPECT_EQ(m_engine.LastCall(c.op).args, c.args) << c.op;
    }
    EXPECT_FALSE(m_engine.IsTimerRunning(lower.c_str()));
}

// A picture of the dialog as the host sees it, beside the program folder.
TEST_F(TimerDialog, Screenshot)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Run([&](CWndSelectTimer& dialog, HWND window) {
        HostTypes(dialog, kMinute, L"5");
        HostToggles(dialog, kUseOutline);
        std::string path = dialog_test::BuildFolder() + "timer_dialog.png";
        QImage shot = dialog_test::ShootWindow(window, path);
        // The picture is also compared in size, so a layout that is cut off or scaled fails
        // without anyone looking at the file.
        EXPECT_EQ(shot.size(), QSize(580, 390)) << path;
        ClickIn(dialog, kCancel);
    }));
}

// On the real engine (OBS.so loaded here, one per process): a timer added through
// the dialog and started shows white digits at the canvas' top left, and they count.
TEST(TimerDialogOnTheEngine, AStartedTimerShowsAndCounts)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    CTestFolders folders;
    ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(folders, kRoom));
    CDllLoader loader;
    IObsCore* engine = nullptr;
    CLumTVWnd* wnd = nullptr;
    // The window asks for its engine through the lambda, which also keeps the pointer for the
    // checks below. Both must be there within 30 seconds, as the rest uses them without further
    // tests.
    ASSERT_TRUE(main_wnd_test::OpenHostWnd(wnd, [&]() -> IObsCore* { return engine = LoadEngine(loader); }, kRoom,
                                           30000) &&
                engine)
        << "the window or the engine did not start";
    // OK follows the start, so the source stays in the scene and keeps counting after the dialog
    // has gone.
    ASSERT_TRUE(RunTimerDialog(wnd, [](CWndSelectTimer& dialog, HWND) {
        HostPicks(dialog, kSize, L"80");
        HostToggles(dialog, kUseOutline);
        HostToggles(dialog, kUnderline);
        ClickIn(dialog, kStart);
        ClickIn(dialog, kOK);
    }));
    std::vector<stSceneItem> items = wnd->GetSceneItems(kSceneTab);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(engine->GetSourceType(items[0].name), OBS_KIND_TIMER);
    EXPECT_TRUE(engine->IsTimerRunning(items[0].name));

    // The digits' area: white pixels, and a different picture of them a little later.
    auto digits = [&] {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(engine, &rowBytes, &height);
        std::vector<uint8_t> area;
        for (int y = 0; y < 110 && !picture.empty(); ++y)
            area.insert(area.end(), picture.begin() + (long)y * rowBytes, picture.begin() + (long)y * rowBytes + 460 * 4);
        return area;
    };
    // Counts pixels whose three colour bytes are all above 200; the fourth byte is ignored.
    auto whites = [](const std::vector<uint8_t>& area) {
        int count = 0;
        for (size_t i = 0; i + 3 < area.size(); i += 4)
            count += area[i] > 200 && area[i + 1] > 200 && area[i + 2] > 200 ? 1 : 0;
        return count;
    };
    std::vector<uint8_t> first;
    // The predicate stores its grab in first, so the picture that passed is the one compared
    // against later. An empty grab has no white pixels and simply leads to another try.
    EXPECT_TRUE(PumpUntil([&] { return whites(first = digits()) > 100; }, kEngineWaitMs)) << "no digits drawn";
    int changed = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
            std::vector<uint8_t> now = digits();
            // Reset in each round, as changed lives outside the predicate for the sake of the
            // failure message and must hold the last comparison only.
            changed = 0;
            // Compares one colour byte per pixel; for white digits that is enough. A pixel going
            // from 255 to 20 differs by 235 and counts, small differences up to 100 do not. Areas
            // of unequal size, such as an empty grab, count as unchanged.
            for (size_t i = 0; i + 3 < now.size() && now.size() == first.size(); i += 4)
                changed += std::abs(now[i] - first[i]) > 100 ? 1 : 0;
            return changed > 100;
        },
        kEngineWaitMs))
        << "the digits did not count; " << changed << " pixels changed";
    // The picture, for a person to look at, beside the program folder.
    int rowBytes = 0, height = 0;
    std::vector<uint8_t> picture = GrabPicture(engine, &rowBytes, &height);
    // QImage uses the vector's memory without copying it, so picture has to live until copy() has
    // taken its own 480 by 140 pixels.
    if (!picture.empty())
        QImage(picture.data(), rowBytes / 4, height, rowBytes, QImage::Format_RGB32)
            .copy(0, 0, 480, 140)
            .save(QString::fromStdString(dialog_test::BuildFolder() + "timer_on_engine.png"));
    // The window has to end while the engine's library is still loaded; loader and folders are
    // destroyed only when the test returns.
    main_wnd_test::EndMainWnd(wnd);
}
