// The text source dialog, opened by the main window's opener against the recording
// fake engine: the new source's record on OK, the fields filled from an edited
// source, each live change and its refresh, Cancel's write-back, OK's checks and
// messages, the text file's choice, Alt+F4, and a picture of the dialog.
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "DialogTestSupport.h"
#include "dialogs/EditNumber.h"
#include "dialogs/WndSelectFont.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <fstream>
#include <optional>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kTitle = L"星澜普通文字";
const wchar_t* const kMenuItem = L"ID_SELECT_IMG_TEXT";

using dialog_test::Click;
using dialog_test::In;
using dialog_test::Notify;

// The text typed or pasted, then the edit left.
void EnterText(WindowImplBase* dialog, const wchar_t* name, const wchar_t* text)
{
    In<CEditUI>(dialog, name)->SetText(text);
    Notify(dialog, name, L"killfocus");
}

// Gives the edit the focus as a click would, then presses the keys into it as the
// keyboard would ("\r" is Enter).
void Type(CRichEditUI* edit, const std::wstring& keys)
{
    auto* input = edit->GetWidget()->findChild<QPlainTextEdit*>();
    ASSERT_NE(input, nullptr);
    if (edit->GetManager()->GetFocus() != edit) edit->GetManager()->SetFocus(edit);
    for (wchar_t c : keys) {
        Qt::Key key = c == L'\r' ? Qt::Key_Return : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar((char16_t)c)));
        QCoreApplication::sendEvent(input, &press);
    }
}

// A text record as the engine keeps it, read back through its interface.
struct stReadText {
    wchar_t text[kObsTextChars] = {}, face[kObsTextChars] = {}, path[kObsTextChars] = {};
    stTextInfo info;
    int result = -1;
    stReadText(IObsCore& engine, const std::wstring& name)
    {
        info.pText = text;
        info.pFontFace = face;
        info.pFilePath = path;
        result = engine.GetTextSource(name.c_str(), &info);
    }
};

// The record's fields other than its strings, in its order.
std::vector<double> Fields(const stTextInfo& i)
{
    return {(double)i.nFontSize, (double)i.dwColor, (double)i.nEngineValue, (double)i.nScrollSpeed, (double)i.bBold,
            (double)i.bItalic, (double)i.nFromFile, (double)i.nOpacity, (double)i.bUnderline, (double)i.bVertical,
            (double)i.nBackOpacity, (double)i.dwBackColor, (double)i.bOutline, (double)i.fOutlineSize,
            (double)i.dwOutlineColor, (double)i.nOutlineOpacity, (double)i.bCustomExtent, (double)i.nExtentWidth,
            (double)i.nExtentHeight, (double)i.bWrap, (double)i.bVAlignMode, (double)i.nAlign,
            (double)i.nTextBoxWidth, (double)i.nTextBoxHeight, (double)i.bPointFilter, (double)i.bMarqueeFlag,
            (double)i.nPictureIndex};
}

class TextDialog : public CFakeEngineWindowTest {
protected:
    TextDialog() : CFakeEngineWindowTest(kRoom, L"场景一", "token-abc") {}
    void SetUp() override
    {
        CFakeEngineWindowTest::SetUp();
        m_engine.SetFonts({L"Noto Sans", L"微软雅黑", L"宋体"});
    }
    // A text source the dialog will edit: not what a new one gets anywhere.
    std::wstring AddEditedText()
    {
        wchar_t text[] = L"旧的文字", face[] = L"Unlisted Face", path[] = L"/tmp/old.txt";
        stTextInfo info;
        info.pText = text;
        info.pFontFace = face;
        info.pFilePath = path;
        info.nFontSize = 35;
        info.dwColor = 0xFF00FF00;
        info.nScrollSpeed = -20;
        info.bBold = true;
        info.nFromFile = 1;
        info.nOpacity = 80;
        info.bUnderline = true;
        info.nBackOpacity = 40;
        info.dwBackColor = 0xFF101010;
        info.bOutline = true;
        info.fOutlineSize = 7.0f;
        info.dwOutlineColor = 0xFF0000FF;
        info.nOutlineOpacity = 60;
        info.bCustomExtent = true;
        info.nExtentWidth = 300;
        info.nExtentHeight = 90;
        info.bWrap = false;
        info.bVAlignMode = true;
        info.nAlign = 2;
        info.bPointFilter = true;
        std::wstring name = m_engine.AddTextSource(&info, nullptr, 0);
        m_engine.SelectSource(name.c_str());
        return name;
    }
    void Menu(const wchar_t* item) { m_pWnd->OnMenuCommand((WPARAM) new CDuiString(item), 0); }

    // Opens the dialog from the menu and runs the steps inside its modal loop once
    // it shows what it read. A dialog the steps left open is closed without Cancel.
    void RunDialog(const std::function<void(CWndSelectFont*)>& steps)
    {
        bool ran = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(nullptr, kTitle);
            auto* dialog = window ? dynamic_cast<CWndSelectFont*>(WindowProcOf(window)) : nullptr;
            if (ran || !dialog || !dialog->IsPrepared()) return;
            ran = true;
            timer.stop();
            m_dialogWindow = window;
            steps(dialog);
            if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
        });
        timer.start();
        Menu(kMenuItem);
        EXPECT_TRUE(ran) << "the dialog opened";
        EXPECT_FALSE(IsWindow(m_dialogWindow)) << "the modal loop ended with the dialog";
    }
    bool StaysOpen() { return !PumpUntil([this] { return !IsWindow(m_dialogWindow); }, 200); }
    std::vector<std::wstring> ItemNames()
    {
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7")) names.push_back(item.name.GetData());
        return names;
    }
    std::vector<std::wstring> Args(const char* op) { return m_engine.LastCall(op).args; }

    HWND m_dialogWindow = nullptr;
};

} // namespace

TEST(TextDialogRules, NumbersLineEndsAndFileNames)
{
    // The dialogs' one reader of a number edit (the text dialog's fields among them).
    struct stNumber {
        const wchar_t* text;
        std::optional<int> whenEmpty;
        int minimum, maximum, expected;
    } numbers[] = {
        {L"", 100, 0, 100, 100},         {L"150", 100, 0, 100, 100}, {L"-5", 0, 0, 100, 0},
        {L"-250", 0, -100, 100, -100},   {L"abc", 0, -100, 100, 0},  {L"", 34, 34, 4096, 34},
        {L"12", 34, 34, 4096, 34},       {L"99999999999", 34, 34, 4096, 4096},
        {L"42px", 0, 0, 50, 42},
        {L"", std::nullopt, 5, 10, 5},                  // no default: empty reads as 0, then bounded
        {L"123456", 0, 0, kNoEditBound, 123456},        // a side left open
        {L"-7", 0, kNoEditBound, kNoEditBound, -7},
    };
    for (const stNumber& c : numbers)
        EXPECT_EQ(EditNumber(c.text, c.minimum, c.maximum, c.whenEmpty), c.expected) << WideToUtf8(c.text);

    EXPECT_EQ(CWndSelectFont::EngineLineEnds(L"一\r\n二\r三\n四"), L"一\n二\n三\n四");

    struct stName {
        const wchar_t* path;
        bool text;
    } names[] = {
        {L"/a/b.txt", true}, {L"/a/a.png", false}, {L"/a/a.PNG", true}, {L"/a/a.jpeg", false},
        {L"/a/a.bmp", false}, {L"/a/a.jpg", false}, {L"/a/README", true}, {L"/a.png/notes", true},
    };
    for (const stName& c : names) EXPECT_EQ(CWndSelectFont::IsTextFileName(c.path), c.text) << WideToUtf8(c.path);
}

// Nothing reaches the engine before OK; OK makes the source from the controls and
// gives it its row.
TEST_F(TextDialog, AddModeMakesTheSourceOnOkWithTheDefaults)
{
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    RunDialog([&](CWndSelectFont* dialog) {
        auto* sizes = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE");
        EXPECT_EQ(sizes->GetCount(), 41);
        EXPECT_EQ(sizes->GetText(), L"28");
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->GetText(), L"微软雅黑");
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_AlignUI")->GetText(), L"靠左对齐");
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->GetText(), L"");
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_Lum_Option_Selete_FontUI")->IsSelected());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Button_Select_TextUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Extent_WidthUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Combo_AlignUI")->IsEnabled());

        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen()) << "no text yet";
        In<COptionUI>(dialog, L"ID_Lum_OptionWriting_RuleUI")->Selected(true);
        In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(true);
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->IsEnabled());
        EnterText(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"150");
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText(), L"100");
        EnterText(dialog, L"ID_Lum_Edit_Export_WritingUI", L"第一行\r\n第二行\r第三行");
        EXPECT_EQ(m_engine.CountCalls("AddTextSource"), 0);
        EXPECT_EQ(m_engine.CountCalls("SetTextBold") + m_engine.CountCalls("SetTextContent") +
                      m_engine.CountCalls("SetTextOpacity") + m_engine.CountCalls("RefreshTextSource"),
                  0)
            << "no source: nothing goes live";

        m_engine.SetAddFails(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen()) << "the engine made nothing";
        m_engine.SetAddFails(false);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StaysOpen());
    });
    EXPECT_TRUE(boxes.texts.empty()) << "an empty text in add mode is not told";
    ASSERT_EQ(m_engine.CountCalls("AddTextSource"), 2);
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一"), names);
    stReadText read(m_engine, names[0]);
    ASSERT_EQ(read.result, 1);
    EXPECT_STREQ(read.text, L"第一行\n第二行\n第三行");
    EXPECT_STREQ(read.face, L"微软雅黑");
    EXPECT_STREQ(read.path, L"");
    EXPECT_EQ(read.info.nFontSize, 28);
    EXPECT_EQ(read.info.dwColor, 0xFFFFFFFFu);
    EXPECT_EQ(read.info.nOpacity, 100);
    EXPECT_EQ(read.info.nBackOpacity, 0);
    EXPECT_EQ(read.info.dwBackColor, 0xFFFFFFFFu);
    EXPECT_TRUE(read.info.bBold);
    EXPECT_TRUE(read.info.bOutline);
    EXPECT_EQ(read.info.fOutlineSize, 2.0f);
    EXPECT_EQ(read.info.nOutlineOpacity, 100);
    EXPECT_FALSE(read.info.bCustomExtent);
    EXPECT_EQ(read.info.nExtentWidth, 34);
    EXPECT_EQ(read.info.nExtentHeight, 34);
    EXPECT_EQ(read.info.nAlign, 0);
    EXPECT_EQ(read.info.nFromFile, 0);
    EXPECT_EQ(read.info.nEngineValue, stTextInfo().nEngineValue) << "left at the record's default";
}

// A text longer than the record holds is cut at 511 characters; Cancel after an
// OK the engine refused leaves nothing behind.
TEST_F(TextDialog, LongTextIsCutAndCancelInAddModeLeavesNothing)
{
    ASSERT_TRUE(Open());
    RunDialog([&](CWndSelectFont* dialog) {
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(std::wstring(600, L'字').c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StaysOpen());
    });
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::wstring(stReadText(m_engine, names[0]).text), std::wstring(511, L'字'));

    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"不要");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(m_engine.CountCalls("AddTextSource"), 0);
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
    EXPECT_EQ(ItemNames(), names);
}

TEST_F(TextDialog, EditModeFillsTheControlsFromTheSource)
{
    std::wstring name = AddEditedText();
    ASSERT_TRUE(Open());
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        EXPECT_EQ(dialog->GetSourceName(), name.c_str());
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->GetText(), L"60") << "35 is not listed";
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->GetCurSel(), 0);
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->GetText(), L"Unlisted Face")
            << "a face the system lacks is kept, first";
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_AlignUI")->GetText(), L"靠右对齐");
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_BTN_DIS_COLOR")->GetBkColor(), 0xFF00FF00u);
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_Lum_Button_Background_ColorUI")->GetBkColor(), 0xFF101010u);
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_Lum_Button_Outline_ColorUI")->GetBkColor(), 0xFF0000FFu);
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->GetText(), L"旧的文字");
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_RichEdit_Text_PathUI")->GetText(), L"/tmp/old.txt");
        struct stEdit {
            const wchar_t* name;
            const wchar_t* text;
        } edits[] = {
            {L"ID_Lum_Edit_Text_Scroll_SpeedUI", L"-20"},  {L"ID_Lum_Edit_Text_OpacityUI", L"80"},
            {L"ID_Lum_Edit_Background_OpacityUI", L"40"},  {L"ID_Lum_Edit_Text_Outline_SizeUI", L"7"},
            {L"ID_Lum_Edit_Text_Outline_OpacityUI", L"60"}, {L"ID_Lum_Edit_Text_Extent_WidthUI", L"300"},
            {L"ID_Lum_Edit_Text_Extent_HeightUI", L"90"},
        };
        for (const stEdit& e : edits) EXPECT_EQ(In<CEditUI>(dialog, e.name)->GetText(), e.text) << WideToUtf8(e.name);
        struct stOption {
            const wchar_t* name;
            bool selected, enabled;
        } options[] = {
            {L"ID_Lum_Option_Selete_TextUI", true, true},     {L"ID_Lum_Option_Selete_FontUI", false, true},
            {L"ID_Lum_OptionWriting_RuleUI", true, true},     {L"ID_Lum_Option_Writing_ItalicUI", false, true},
            {L"ID_Lum_Option_UnderlineUI", true, true},       {L"ID_Lum_Option_VerticalUI", false, true},
            {L"ID_Lum_Option_Point_FilteringUI", true, true}, {L"ID_Lum_Option_Use_OutlineUI", true, true},
            {L"ID_Lum_Option_Use_ExtentsUI", true, true},     {L"ID_Lum_Option_WrapUI", false, true},
            {L"ID_Lum_Option_Scroll_ModeUI", true, false},
        };
        for (const stOption& o : options) {
            EXPECT_EQ(In<COptionUI>(dialog, o.name)->IsSelected(), o.selected) << WideToUtf8(o.name);
            EXPECT_EQ(In<COptionUI>(dialog, o.name)->IsEnabled(), o.enabled) << WideToUtf8(o.name);
        }
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->IsEnabled()) << "read from the file";
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Button_Select_TextUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Combo_AlignUI")->IsEnabled()) << "no wrapping";
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Extent_WidthUI")->IsEnabled());
    });
    for (const stFakeCall& call : m_engine.GetCalls())
        EXPECT_TRUE(call.op.rfind("SetText", 0) != 0 && call.op != "UpdateTextSource" && call.op != "RefreshTextSource")
            << "opening changes nothing: " << call.op;
}

// Each change goes to the engine at once, followed by a refresh; Cancel writes
// back the record read at open.
TEST_F(TextDialog, EditModeAppliesEachChangeLiveAndCancelRestoresTheSource)
{
    std::wstring name = AddEditedText();
    stReadText before(m_engine, name);
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    host.colour = RGB(0x12, 0x34, 0x56);
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        struct stChange {
            const char* why;
            std::function<void()> act;
            const char* op;
            std::vector<std::wstring> args;
        } changes[] = {
            {"typed text chosen", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_Selete_FontUI")->Selected(true); },
             "SetTextContent", {name, L"旧的文字", L"<null>"}},
            {"typed text left", [&] { EnterText(dialog, L"ID_Lum_Edit_Export_WritingUI", L"甲\r\n乙"); },
             "SetTextContent", {name, L"甲\n乙", L"<null>"}},
            {"bold off", [&] { In<COptionUI>(dialog, L"ID_Lum_OptionWriting_RuleUI")->Selected(false); },
             "SetTextBold", {name, L"0"}},
            {"italic on", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_Writing_ItalicUI")->Selected(true); },
             "SetTextItalic", {name, L"1"}},
            {"wrap on", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_WrapUI")->Selected(true); },
             "SetTextWrap", {name, L"1"}},
            {"size", [&] { In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->SelectItem(0); },
             "SetTextSize", {name, L"20"}},
            {"face",
             [&] {
                 auto* fonts = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT");
                 for (int i = 0; i < fonts->GetCount(); ++i)
                     if (fonts->GetItemAt(i)->GetText() == L"宋体") fonts->SelectItem(i);
             },
             "SetTextFont", {name, L"宋体"}},
            {"alignment", [&] { In<CComboUI>(dialog, L"ID_Lum_Combo_AlignUI")->SelectItem(1); },
             "SetTextAlign", {name, L"1"}},
            {"opacity over 100", [&] { EnterText(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"150"); },
             "SetTextOpacity", {name, L"100"}},
            {"emptied width", [&] { EnterText(dialog, L"ID_Lum_Edit_Text_Extent_WidthUI", L""); },
             "SetTextExtentWidth", {name, L"34"}},
            {"scroll typed",
             [&] {
                 In<CEditUI>(dialog, L"ID_Lum_Edit_Text_Scroll_SpeedUI")->SetText(L"-250");
                 Notify(dialog, L"ID_Lum_Edit_Text_Scroll_SpeedUI", L"textchanged");
             },
             "SetTextScrollSpeed", {name, L"-100"}},
            {"text colour", [&] { Click(dialog, L"ID_BTN_DIS_COLOR"); }, "SetTextColor",
             {name, std::to_wstring(0xFF123456u)}},
            {"outline off", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(false); },
             "SetTextUseOutline", {name, L"0"}},
        };
        for (const stChange& c : changes) {
            SCOPED_TRACE(c.why);
            int refreshes = m_engine.CountCalls("RefreshTextSource");
            c.act();
            EXPECT_EQ(Args(c.op), c.args);
            EXPECT_EQ(m_engine.CountCalls("RefreshTextSource"), refreshes + 1);
        }
        EXPECT_EQ(Args("SetTextUseFile"), (std::vector<std::wstring>{name, L"0"}));
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText(), L"100");
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_Extent_WidthUI")->GetText(), L"34");
        EXPECT_EQ(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_Scroll_SpeedUI")->GetText(), L"-250") << "not rewritten";
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_BTN_DIS_COLOR")->GetBkColor(), 0xFF123456u);
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Button_Select_TextUI")->IsEnabled());
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_OpacityUI")->IsEnabled());
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Combo_AlignUI")->IsEnabled()) << "wrapping in a custom area";
        stReadText live(m_engine, name);
        EXPECT_STREQ(live.text, L"甲\n乙");
        EXPECT_EQ(live.info.nFromFile, 0);
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(host.seenInitial, std::vector<COLORREF>{0x373737});
    ASSERT_EQ(m_engine.CountCalls("UpdateTextSource"), 1);
    EXPECT_EQ(m_engine.LastCall("UpdateTextSource").args[0], name);
    EXPECT_EQ(m_engine.GetCalls().back().op, "RefreshTextSource");
    stReadText after(m_engine, name);
    EXPECT_STREQ(after.text, before.text);
    EXPECT_STREQ(after.face, before.face);
    EXPECT_STREQ(after.path, before.path);
    EXPECT_EQ(Fields(after.info), Fields(before.info)) << "every other field as read at open";
    EXPECT_EQ(after.info.nFromFile, 1);
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
}

// OK in edit mode keeps what went live and asks for what is missing.
TEST_F(TextDialog, EditModeOkTellsWhatIsMissingAndKeepsTheChanges)
{
    std::wstring name = AddEditedText();
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        In<CEditUI>(dialog, L"ID_Lum_RichEdit_Text_PathUI")->SetText(L"");
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen());
        In<COptionUI>(dialog, L"ID_Lum_Option_Selete_FontUI")->Selected(true);
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"");
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen());
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"新的");
        In<COptionUI>(dialog, L"ID_Lum_Option_Writing_ItalicUI")->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StaysOpen());
    });
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"请添加文本的路径！", L"请编辑要添加的文字！"}));
    EXPECT_EQ(m_engine.CountCalls("UpdateTextSource"), 0);
    stReadText after(m_engine, name);
    EXPECT_STREQ(after.text, L"新的") << "the text still in its edit when OK came";
    EXPECT_TRUE(after.info.bItalic);
    EXPECT_EQ(after.info.nFromFile, 0);
}

// Enter starts a new line in the typed text; leaving the edit sends the lines.
TEST_F(TextDialog, TypedLinesGoLiveWhenTheEditIsLeft)
{
    std::wstring name = AddEditedText();
    ASSERT_TRUE(Open());
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        In<COptionUI>(dialog, L"ID_Lum_Option_Selete_FontUI")->Selected(true);
        auto* edit = In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI");
        edit->SetText(L"");
        int sent = m_engine.CountCalls("SetTextContent");
        Type(edit, L"甲\r乙");
        EXPECT_EQ(m_engine.CountCalls("SetTextContent"), sent) << "not while typing";
        EXPECT_TRUE(IsWindow(dialog->GetHWND())) << "Enter does not close the dialog";
        dialog->GetPaintManager()->SetFocus(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI"));
        EXPECT_EQ(Args("SetTextContent"), (std::vector<std::wstring>{name, L"甲\n乙", L"<null>"}));
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_STREQ(stReadText(m_engine, name).text, L"甲\n乙");
}

// Pictures are refused by their lower-case extension only; a chosen file goes live.
TEST_F(TextDialog, TheTextFileIsChosenAndPicturesAreRefused)
{
    std::wstring name = AddEditedText();
    std::string folder = m_folders.Root();
    for (const char* file : {"a.png", "a.PNG", "notes.txt"}) std::ofstream(folder + "/" + file) << "文字";
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    CBoxAnswerer boxes;
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        auto* path = In<CEditUI>(dialog, L"ID_Lum_RichEdit_Text_PathUI");
        host.files = {Utf8ToWide(folder + "/a.png")};
        Click(dialog, L"ID_Lum_Button_Select_TextUI");
        EXPECT_EQ(path->GetText(), L"/tmp/old.txt");
        EXPECT_EQ(m_engine.CountCalls("SetTextFilePath"), 0);
        host.files = {Utf8ToWide(folder + "/a.PNG")};
        Click(dialog, L"ID_Lum_Button_Select_TextUI");
        EXPECT_EQ(path->GetText(), host.files[0].c_str());
        host.files = {Utf8ToWide(folder + "/notes.txt")};
        Click(dialog, L"ID_Lum_Button_Select_TextUI");
        EXPECT_EQ(Args("SetTextFilePath"), (std::vector<std::wstring>{name, host.files[0]}));
        EXPECT_EQ(m_engine.CountCalls("RefreshTextSource"), 2);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"选择的不是文本文件，请选择正确文件！"});
    EXPECT_EQ(host.seenTitle, L"星澜助手");
    EXPECT_NE(host.seenFilter.find(L"*.txt"), std::wstring::npos) << WideToUtf8(host.seenFilter);
    EXPECT_STREQ(stReadText(m_engine, name).path, Utf8ToWide(folder + "/notes.txt").c_str());
}

// Alt+F4 is Cancel: the source gets back what was read.
TEST_F(TextDialog, AltF4CancelsTheEdit)
{
    std::wstring name = AddEditedText();
    ASSERT_TRUE(Open());
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        In<COptionUI>(dialog, L"ID_Lum_Option_VerticalUI")->Selected(true);
        EXPECT_TRUE(stReadText(m_engine, name).info.bVertical);
        ::SendMessageW(dialog->GetHWND(), WM_SYSKEYDOWN, VK_F4, 0);
        EXPECT_FALSE(StaysOpen());
    });
    EXPECT_EQ(m_engine.CountCalls("UpdateTextSource"), 1);
    EXPECT_FALSE(stReadText(m_engine, name).info.bVertical);
}

// With no faces from the engine only the default face is offered, selected; the new
// source gets it, and choosing it again changes nothing.
TEST_F(TextDialog, NoFontsOfferTheDefaultFace)
{
    m_engine.SetFonts({});
    ASSERT_TRUE(Open());
    RunDialog([&](CWndSelectFont* dialog) {
        auto* fonts = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT");
        ASSERT_EQ(fonts->GetCount(), 1);
        EXPECT_EQ(fonts->GetItemAt(0)->GetText(), L"微软雅黑");
        EXPECT_EQ(fonts->GetCurSel(), 0);
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"字");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(stReadText(m_engine, names[0]).face, L"微软雅黑");
    m_engine.SelectSource(names[0].c_str());
    m_engine.ClearCalls();
    RunDialog([&](CWndSelectFont* dialog) {
        In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->SelectItem(0);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(m_engine.CountCalls("SetTextFont"), 0) << "the face it has";
}

// A picture of the dialog for a person to look at, and proof that it is drawn.
TEST_F(TextDialog, Screenshot)
{
    ASSERT_TRUE(Open());
    QImage shot;
    RunDialog([&](CWndSelectFont* dialog) {
        In<CEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"欢迎来到直播间");
        shot = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "text_dialog.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    if (shot.isNull()) GTEST_SKIP() << "no picture could be taken";
    EXPECT_EQ(shot.size(), QSize(729, 529));
    EXPECT_EQ(QColor(shot.pixel(300, 20)), QColor(0x1F, 0x6F, 0xD1)) << "the caption bar";
}

// The alignment list opens as tall as its three choices, not as a box of blank rows;
// a picture of it open for a person to look at.
TEST_F(TextDialog, TheAlignmentListIsAsTallAsItsThreeChoices)
{
    ASSERT_TRUE(Open());
    int rows = 0, blank = -1;
    RunDialog([&](CWndSelectFont* dialog) {
        ::SendMessageW(dialog->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        In<COptionUI>(dialog, L"ID_Lum_Option_Use_ExtentsUI")->Selected(true);
        In<COptionUI>(dialog, L"ID_Lum_Option_WrapUI")->Selected(true);
        auto* align = In<CComboUI>(dialog, L"ID_Lum_Combo_AlignUI");
        ASSERT_TRUE(align->IsEnabled()) << "the alignment goes with wrapping in a custom area";
        QListWidget* list = dialog_test::OpenDropDown(align);
        ASSERT_TRUE(list);
        rows = list->count();
        blank = dialog_test::BlankUnderRows(list);
        dialog_test::ShootScreen(dialog_test::BuildFolder() + "text_dialog_alignment_open.png");
        align->CloseDropDown();
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(rows, 3);
    EXPECT_GE(blank, 0) << "a choice is cut";
    EXPECT_LE(blank, 1) << "a blank box under the choices";
}
