// The text-with-background dialog, opened by the main window's opener: against the
// recording fake engine (the grid of pack thumbnails, add mode sending nothing before
// OK, edit mode's live changes and Cancel, the numeric edits' limits, the colour
// dialog, OK's checks), a picture of it, and its OK on the real engine, whose
// composed picture then shows the pack's strip with the text.
#include "EngineWindowTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectTextBack.h"
#include "DialogTestSupport.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

using namespace startup_test;
using namespace DuiLib;

namespace {

// Each test writes its picture packs to disk, opens the main window and then hands a script of
// steps to RunTextBackDialog, which sends the menu command and runs the script from a timer,
// because that command does not return while the dialog is open. The steps act on controls found
// by name and raise the notifications a user's input would cause. On the fake engine the results
// are read back as recorded calls and as the record kept for the source. The engine test at the
// end reads pixels of the composed picture instead.
const wchar_t* const kRoom = L"10001";
// RunTextBackDialog finds the dialog by this caption, so it has to match the window's title
// exactly; otherwise the steps never run.
const wchar_t* const kTitle = L"星澜文字背景";
const wchar_t* const kSceneTab = L"OptionUI7";

using dialog_test::Click;
using dialog_test::In;
using dialog_test::Notify;

// Types into an edit and leaves it, as a host does: "textchanged", then "killfocus".
void SetEdit(WindowImplBase* dialog, const wchar_t* name, const wchar_t* text, bool leave)
{
    // The control is used without a null check, so the name must belong to an edit that the dialog
    // has.
    In<CEditUI>(dialog, name)->SetText(text);
    Notify(dialog, name, L"textchanged");
    // Passing false stops at the state where the user is still typing: a typed 250 stays in the
    // opacity edit until "killfocus" brings it to 100.
    if (leave) Notify(dialog, name, L"killfocus");
}

// Rows count from 0 but cells from 1, four to a row, so the pack's index is row * 4 + cell - 1:
// row 1, cell 2 is index 5. The result is null when the row does not exist or holds no such
// option.
COptionUI* CellOption(CWndSelectTextBack* dialog, int row, int cell)
{
    CListUI* list = In<CListUI>(dialog, L"ID_SELECT_TEXT_BACK_LIST");
    CControlUI* item = list ? list->GetItemAt(row) : nullptr;
    // The name carries no row number, so the same names recur in each row; that is why the search
    // below starts at the row's item and not at the dialog's root.
    std::wstring name = L"ID_IMAGE_OPT_BACK_" + std::to_wstring(cell);
    return item ? dynamic_cast<COptionUI*>(dialog->GetPaintManager()->FindSubControlByName(item, name.c_str())) : nullptr;
}

// The thumbnails and pack folders of the pictures folder's "textback/", as the
// decoration download leaves them; each of a pack's three pictures in a colour of its own.
class CTextBackPacks {
public:
    explicit CTextBackPacks(const std::string& talvern) : m_folder(talvern + "/download/pictures/textback/") {}
    // Returns the pack's folder without a closing slash, so that a test builds an expected path by
    // appending, for example, "/head.png".
    std::wstring Add(const std::string& name, QColor head = Qt::red, QColor body = Qt::green, QColor rear = Qt::blue)
    {
        // The folder has to exist before the pictures are saved, since QImage::save creates no
        // directories.
        CreateDirectoryChain(Utf8ToWide(m_folder + name + "/"));
        // The thumbnail lies beside the pack's folder under the same name and takes the body's
        // colour.
        Save(m_folder + name + ".png", 120, 30, body);
        Save(m_folder + name + "/head.png", 30, 60, head);
        // The body is narrower than the two ends but of the same height, 60.
        Save(m_folder + name + "/body.png", 10, 60, body);
        Save(m_folder + name + "/rear.png", 30, 60, rear);
        return Utf8ToWide(m_folder + name);
    }

private:
    static void Save(const std::string& path, int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so the fill is what makes the picture a single known
        // colour.
        image.fill(colour);
        image.save(QString::fromStdString(path), "PNG");
    }
    std::string m_folder;
};

// Opens the dialog from the text menu and runs the steps inside its modal loop once
// it shows what it read, with the pointer over it (so that option changes count as
// the host's). A dialog the steps left open is closed without Cancel. Its window.
HWND RunTextBackDialog(CLumTVWnd* wnd, const std::function<void(CWndSelectTextBack*)>& steps)
{
    // The lambda below holds these locals by reference. That works because the menu command
    // returns only after the modal loop has ended, so they outlive the ticks that use them.
    bool ran = false;
    HWND seen = nullptr;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        HWND window = FindWindowW(nullptr, kTitle);
        // The cast turns away a window that has the caption but belongs to another class.
        auto* dialog = window ? dynamic_cast<CWndSelectTextBack*>(WindowProcOf(window)) : nullptr;
        // Until the dialog exists and reports itself prepared, the tick does nothing and the next
        // one, 10 ms later, looks again.
        if (ran || !dialog || !dialog->IsPrepared()) return;
        // Set, and the timer stopped, before the steps run: steps such as StaysOpen pump events
        // themselves, and a tick arriving then would start the script a second time inside the
        // first.
        ran = true;
        timer.stop();
        seen = window;
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        steps(dialog);
        // Posted rather than sent, so the close is handled by the modal loop after this slot has
        // returned. It also ends the dialog when a failed ASSERT left the steps early, which would
        // otherwise block the test.
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    // The timer must be running before the command is sent, because nothing after that call
    // executes until the dialog has closed.
    timer.start();
    wnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_SELECT_IMG_TEXT_BACK"), 0);
    EXPECT_TRUE(ran) << "the dialog opened";
    // IsWindow(nullptr) is false, so this also passes if no dialog came up; the check of ran above
    // covers that case.
    EXPECT_FALSE(IsWindow(seen)) << "the modal loop ended with the dialog";
    return seen;
}

// SetUp does not open the main window: each test calls Open itself, once its packs, and where
// needed its source, are in place.
class TextBackDialog : public CFakeEngineWindowTest {
protected:
    TextBackDialog() : CFakeEngineWindowTest(kRoom, L"场景一", "token-abc") {}
    void SetUp() override
    {
        CFakeEngineWindowTest::SetUp();
        // The order counts: SelectItem(0) in the tests picks 黑体, while a new text starts with
        // 微软雅黑, the last of the three.
        m_engine.SetFonts({L"黑体", L"宋体", L"微软雅黑"});
    }
    void RunDialog(const std::function<void(CWndSelectTextBack*)>& steps) { RunTextBackDialog(m_pWnd, steps); }
    // Close posts its message: a dialog that refused to close is still there after a moment.
    static bool StaysOpen(CWndSelectTextBack* dialog)
    {
        // The handle is taken first so that the check does not touch the dialog object, which may
        // be gone once the window closes.
        HWND window = dialog->GetHWND();
        // PumpUntil gives true as soon as the window is gone, hence the negation; a dialog that
        // stays open costs the full 200 ms.
        return !PumpUntil([window] { return !IsWindow(window); }, 200);
    }
    // Holds the arguments of the latest call only; how often a call was made has to be checked
    // with CountCalls.
    std::vector<std::wstring> Args(const char* op) { return m_engine.LastCall(op).args; }
    std::vector<std::wstring> ItemNames()
    {
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(kSceneTab)) names.push_back(item.name.GetData());
        return names;
    }
    // The text-with-background calls made since the last clear.
    int TextBackCalls()
    {
        // Sums over the names listed here, so a new text-with-background call has to be added to
        // the list or the "nothing sent" check will miss it.
        int calls = 0;
        for (const char* op : {"AddTextBackSource", "UpdateTextBackSource", "RefreshTextBackSource",
                               "SetTextBackPictures", "SetTextBackContent", "SetTextBackFont", "SetTextBackSize",
                               "SetTextBackColor", "SetTextBackOpacity", "SetTextBackBold", "SetTextBackItalic",
                               "SetTextBackUnderline", "SetTextBackUseOutline", "SetTextBackOutlineColor",
                               "SetTextBackOutlineSize", "SetTextBackOutlineOpacity"})
            calls += m_engine.CountCalls(op);
        return calls;
    }
    // The record the fake keeps for a source.
    struct stRead {
        // Read points info at these buffers, so a stRead must not be copied: the copy's pointers
        // would still lead to the first object's arrays.
        wchar_t text[kObsTextChars] = {}, face[kObsTextChars] = {}, head[kObsTextChars] = {},
                body[kObsTextChars] = {}, rear[kObsTextChars] = {};
        stTextInfo info;
    };
    bool Read(const std::wstring& name, stRead& read)
    {
        // The pointers are set before the call because the engine fills the texts in through them;
        // the numbers and flags land in info itself.
        read.info.pText = read.text;
        read.info.pFontFace = read.face;
        read.info.pHeadPicture = read.head;
        read.info.pBodyPicture = read.body;
        read.info.pRearPicture = read.rear;
        return m_engine.GetTextBackSource(name.c_str(), &read.info) == 1;
    }
};

// Nine packs make rows of four, four and one; adding, nothing reaches the engine
// before OK, which adds the source once with every value the controls show.
TEST_F(TextBackDialog, AddModeSendsNothingUntilOkAddsTheSourceFromTheControls)
{
    CTextBackPacks packs(m_folders.Talvern());
    std::vector<std::wstring> pack;
    // The packs are numbered from 1 but stored from 0, so pack[5] is the folder "6_背景".
    for (int i = 1; i <= 9; ++i) pack.push_back(packs.Add(std::to_string(i) + "_背景"));
    ASSERT_TRUE(Open());
    CScriptedDialogs colours;
    // A COLORREF has red in its lowest byte: red 0x11, green 0x22, blue 0x33. The engine's value
    // puts alpha first and then red, so it must come out as 0xFF112233.
    colours.colour = 0x00332211;   // 0x00BBGGRR
    // Drops what opening the window recorded, so the counts below belong to the dialog.
    m_engine.ClearCalls();
    CBoxAnswerer boxes;

    RunDialog([&](CWndSelectTextBack* dialog) {
        CListUI* list = In<CListUI>(dialog, L"ID_SELECT_TEXT_BACK_LIST");
        // A failed ASSERT here leaves only the lambda; RunTextBackDialog then closes the dialog
        // and the checks after it still run.
        ASSERT_EQ(list->GetCount(), 3);
        for (int cell = 1; cell <= 4; ++cell) {
            EXPECT_TRUE(CellOption(dialog, 1, cell)->IsVisible());
            // A short row still has its four cell controls; the spare ones are hidden, so
            // visibility is what tells how many packs it holds.
            EXPECT_EQ(CellOption(dialog, 2, cell)->IsVisible(), cell == 1) << "the third row holds one pack";
        }
        EXPECT_TRUE(CellOption(dialog, 0, 1)->IsSelected()) << "the first pack is chosen at first";
        EXPECT_EQ(std::wstring(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->GetText().GetData()), std::wstring(L"60"));
        EXPECT_EQ(std::wstring(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->GetText().GetData()), std::wstring(L"微软雅黑"));
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->IsEnabled()) << "outline off";

        // Every kind of change, none of which may reach the engine yet.
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"欢迎来到直播间");
        Notify(dialog, L"ID_Lum_Edit_Export_WritingUI", L"killfocus");
        In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->SelectItem(0);
        In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->SelectItem(8);   // 36
        In<COptionUI>(dialog, L"ID_Lum_OptionWriting_RuleUI")->Selected(true);
        In<COptionUI>(dialog, L"ID_Lum_Option_UnderlineUI")->Selected(true);
        In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(true);
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->IsEnabled());
        Click(dialog, L"ID_BTN_DIS_COLOR");
        // Above the limit: leaving the edit turns 250 into 100, as checked below.
        SetEdit(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"250", true);
        SetEdit(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI", L"7", true);
        // An emptied opacity edit falls back to 100 when it is left.
        SetEdit(dialog, L"ID_Lum_Edit_Text_Outline_OpacityUI", L"", true);
        // Index 8 is chosen first and then index 5, in different rows, so the result shows that
        // the last choice wins across the grid.
        CellOption(dialog, 2, 1)->Selected(true);
        CellOption(dialog, 1, 2)->Selected(true);   // the sixth pack: index 5
        EXPECT_FALSE(CellOption(dialog, 0, 1)->IsSelected()) << "one cell of the whole grid";
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText().GetData()), std::wstring(L"100"));
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_Outline_OpacityUI")->GetText().GetData()), std::wstring(L"100"));
        EXPECT_EQ(TextBackCalls(), 0) << "adding, the controls alone hold the settings";
        // One entry means the colour dialog opened once, starting from the text's initial grey;
        // its three bytes are equal, so the byte order does not matter.
        EXPECT_EQ(colours.seenInitial, (std::vector<COLORREF>{0x373737}));

        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(m_engine.CountCalls("AddTextBackSource"), 1);
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u) << "the new source has its row";
    stRead read;
    ASSERT_TRUE(Read(names[0], read));
    EXPECT_STREQ(read.text, L"欢迎来到直播间");
    EXPECT_STREQ(read.face, L"黑体");
    EXPECT_EQ(read.info.nFontSize, 36);
    EXPECT_EQ(read.info.dwColor, 0xFF112233u);
    EXPECT_TRUE(read.info.bBold && read.info.bUnderline && read.info.bOutline);
    EXPECT_FALSE(read.info.bItalic);
    EXPECT_EQ(read.info.nOpacity, 100);
    EXPECT_FLOAT_EQ(read.info.fOutlineSize, 7.0f);
    EXPECT_EQ(read.info.nOutlineOpacity, 100);
    // Row 1, cell 2 gives 1 * 4 + 2 - 1 = 5, and the three paths below must come from that same
    // pack.
    EXPECT_EQ(read.info.nPictureIndex, 5);
    EXPECT_EQ(std::wstring(read.head), pack[5] + L"/head.png");
    EXPECT_EQ(std::wstring(read.body), pack[5] + L"/body.png");
    EXPECT_EQ(std::wstring(read.rear), pack[5] + L"/rear.png");
}

// OK refuses an empty text (silently when adding); Cancel after an add that did not
// close the dialog removes the source the add made.
TEST_F(TextBackDialog, EmptyTextKeepsTheDialogAndCancelRemovesAnAddThatDidNotClose)
{
    CTextBackPacks packs(m_folders.Talvern());
    packs.Add("1_背景");
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    RunDialog([&](CWndSelectTextBack* dialog) {
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen(dialog));
        EXPECT_EQ(m_engine.CountCalls("AddTextBackSource"), 0);
        EXPECT_TRUE(boxes.texts.empty()) << "adding, no message";

        // A source the dialog added but did not close over is the dialog's: Cancel removes it.
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"一次");
        // Commit is called directly because a click on OK would also close the dialog; this leaves
        // it open with a source it has already added.
        EXPECT_TRUE(dialog->Commit(false)) << "added and registered";
        std::wstring added = dialog->GetWorkingSourceName().GetData();
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{added}));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
        // Read from the engine's record and not from the dialog, which may already be closing
        // after the click.
        EXPECT_EQ(Args("RemoveSource").at(0), added);
    });
    EXPECT_TRUE(ItemNames().empty());

    // Editing, an emptied text brings the message and the dialog stays.
    wchar_t text[] = L"已有";
    stTextInfo info;
    info.pText = text;
    // The source is put straight into the engine, without the dialog, so it counts as one that
    // existed before the dialog opened.
    std::wstring name = m_engine.AddTextBackSource(&info, nullptr, 0);
    // With this source selected, the same menu command opens the dialog for editing instead of
    // adding.
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    RunDialog([&](CWndSelectTextBack* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"");
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen(dialog));
        // The box recorder is shared with the first half, where it stayed empty, so exactly one
        // message comes from this click.
        EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"请编辑要添加的文字！"}));
    });
}

// Editing, each change reaches the engine at once with a refresh; Cancel (and
// Alt+F4) writes back the record read at open.
TEST_F(TextBackDialog, EditModeShowsTheRecordSendsEachChangeAndCancelRestoresIt)
{
    CTextBackPacks packs(m_folders.Talvern());
    std::vector<std::wstring> pack;
    for (int i = 1; i <= 6; ++i) pack.push_back(packs.Add(std::to_string(i) + "_背景"));
    // This path lies outside the packs folder, so it can come back after Cancel only from the
    // record read at open, not from the grid.
    wchar_t text[] = L"原来的字", face[] = L"宋体", head[] = L"/gone/head.png";
    stTextInfo info;
    info.pText = text;
    info.pFontFace = face;
    info.pHeadPicture = head;
    // A size the combo does not offer: it shows 60, yet Cancel has to bring back 61.
    info.nFontSize = 61;
    info.dwColor = 0xFF102030;
    info.bBold = true;
    info.nOpacity = 80;
    info.fOutlineSize = 3.0f;
    info.nOutlineOpacity = 40;
    info.nPictureIndex = 5;
    std::wstring name = m_engine.AddTextBackSource(&info, nullptr, 0);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    CScriptedDialogs colours;
    // Red is the low byte of a COLORREF but follows alpha in the engine's value, so 0x000000FF is
    // expected as 0xFFFF0000.
    colours.colour = 0x000000FF;   // red

    RunDialog([&](CWndSelectTextBack* dialog) {
        EXPECT_EQ(std::wstring(In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->GetText().GetData()), std::wstring(L"原来的字"));
        EXPECT_EQ(std::wstring(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->GetText().GetData()), std::wstring(L"宋体"));
        EXPECT_EQ(In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->GetCurSel(), 20) << "61 is not offered: 60";
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_Lum_OptionWriting_RuleUI")->IsSelected());
        EXPECT_EQ(In<CControlUI>(dialog, L"ID_BTN_DIS_COLOR")->GetBkColor(), 0xFF102030u);
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText().GetData()), std::wstring(L"80"));
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->GetText().GetData()), std::wstring(L"3"));
        EXPECT_FALSE(In<CControlUI>(dialog, L"ID_Lum_Button_Outline_ColorUI")->IsEnabled()) << "outline off";
        EXPECT_TRUE(CellOption(dialog, 1, 2)->IsSelected()) << "index 5: second row, second cell";
        // Forgets the calls made while opening, so that what is recorded from here on comes from
        // the steps.
        m_engine.ClearCalls();

        // One change: what to do, the engine call it must cause and that call's exact arguments,
        // the source's name first.
        struct stStep {
            const char* what;
            std::function<void()> act;
            const char* op;
            std::vector<std::wstring> args;
        };
        // The steps run in this order on one dialog and build on each other: the outline is
        // switched on before its colour, size and opacity are changed, as its controls start
        // disabled.
        const std::vector<stStep> steps = {
            {"size", [&] { In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT_SIZE")->SelectItem(8); },
             "SetTextBackSize", {name, L"36"}},
            {"face", [&] { In<CComboUI>(dialog, L"ID_Lum_Combo_Select_FONT")->SelectItem(0); },
             "SetTextBackFont", {name, L"黑体"}},
            {"bold", [&] { In<COptionUI>(dialog, L"ID_Lum_OptionWriting_RuleUI")->Selected(false); },
             "SetTextBackBold", {name, L"0"}},
            {"italic", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_Writing_ItalicUI")->Selected(true); },
             "SetTextBackItalic", {name, L"1"}},
            {"underline", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_UnderlineUI")->Selected(true); },
             "SetTextBackUnderline", {name, L"1"}},
            {"outline", [&] { In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(true); },
             "SetTextBackUseOutline", {name, L"1"}},
            {"colour", [&] { Click(dialog, L"ID_BTN_DIS_COLOR"); }, "SetTextBackColor", {name, std::to_wstring(0xFFFF0000u)}},
            {"outline colour", [&] { Click(dialog, L"ID_Lum_Button_Outline_ColorUI"); },
             "SetTextBackOutlineColor", {name, std::to_wstring(0xFFFF0000u)}},
            {"text", [&] {
                 In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"新的字");
                 // The text is sent when the edit is left, so this notification is what triggers
                 // the call.
                 Notify(dialog, L"ID_Lum_Edit_Export_WritingUI", L"killfocus");
             }, "SetTextBackContent", {name, L"新的字", L"<null>"}},
            {"opacity emptied and left", [&] { SetEdit(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"", true); },
             "SetTextBackOpacity", {name, L"100"}},
            {"outline size typed", [&] { SetEdit(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI", L"12", false); },
             "SetTextBackOutlineSize", {name, L"12"}},
            {"outline opacity typed", [&] { SetEdit(dialog, L"ID_Lum_Edit_Text_Outline_OpacityUI", L"55", false); },
             "SetTextBackOutlineOpacity", {name, L"55"}},
            {"pack", [&] { CellOption(dialog, 0, 3)->Selected(true); }, "SetTextBackPictures",
             {name, L"2", pack[2] + L"/head.png", pack[2] + L"/body.png", pack[2] + L"/rear.png"}},
        };
        for (const stStep& step : steps) {
            SCOPED_TRACE(step.what);
            // Counted before the step so that exactly one more is required. The emptied opacity
            // raises both "textchanged" and "killfocus" and must still refresh only once.
            int refreshes = m_engine.CountCalls("RefreshTextBackSource");
            step.act();
            EXPECT_EQ(Args(step.op), step.args);
            EXPECT_EQ(m_engine.CountCalls("RefreshTextBackSource"), refreshes + 1) << "and a refresh";
        }
        EXPECT_TRUE(In<CControlUI>(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI")->IsEnabled());

        // Typing 250 sends 100 but leaves the edit as typed until it is left.
        SetEdit(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"250", false);
        EXPECT_EQ(Args("SetTextBackOpacity"), (std::vector<std::wstring>{name, L"100"}));
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText().GetData()), std::wstring(L"250"));
        Notify(dialog, L"ID_Lum_Edit_Text_OpacityUI", L"killfocus");
        EXPECT_EQ(std::wstring(In<CEditUI>(dialog, L"ID_Lum_Edit_Text_OpacityUI")->GetText().GetData()), std::wstring(L"100"));
        SetEdit(dialog, L"ID_Lum_Edit_Text_Outline_SizeUI", L"99", true);
        // The outline size stops at 50, so 99 is sent as 50.
        EXPECT_EQ(Args("SetTextBackOutlineSize"), (std::vector<std::wstring>{name, L"50"}));

        stRead changed;
        // Shows that the engine's record really differs before the cancel; without this the
        // restored values below would prove nothing.
        ASSERT_TRUE(Read(name, changed));
        EXPECT_STREQ(changed.text, L"新的字");
        EXPECT_EQ(changed.info.nPictureIndex, 2);

        // From here only the cancel is recorded, which lets the counts after the dialog ask for
        // exactly one update and one refresh.
        m_engine.ClearCalls();
        ::SendMessageW(dialog->GetHWND(), WM_SYSKEYDOWN, VK_F4, 0);   // Alt+F4 cancels
    });
    // The whole record goes back in a single update rather than through the separate setters.
    EXPECT_EQ(m_engine.CountCalls("UpdateTextBackSource"), 1);
    EXPECT_EQ(m_engine.CountCalls("RefreshTextBackSource"), 1);
    stRead read;
    ASSERT_TRUE(Read(name, read));
    EXPECT_STREQ(read.text, L"原来的字");
    EXPECT_STREQ(read.face, L"宋体");
    // 61 and not the 60 the combo showed: the values come from the saved record, not from the
    // controls.
    EXPECT_EQ(read.info.nFontSize, 61);
    EXPECT_EQ(read.info.dwColor, 0xFF102030u);
    EXPECT_TRUE(read.info.bBold);
    EXPECT_FALSE(read.info.bItalic || read.info.bUnderline || read.info.bOutline);
    EXPECT_EQ(read.info.nOpacity, 80);
    EXPECT_FLOAT_EQ(read.info.fOutlineSize, 3.0f);
    EXPECT_EQ(read.info.nOutlineOpacity, 40);
    EXPECT_EQ(read.info.nPictureIndex, 5);
    EXPECT_STREQ(read.head, L"/gone/head.png") << "the pictures the source had, not the grid's";
    EXPECT_EQ(ItemNames().size(), 1u) << "the edited source stays";
}

TEST_F(TextBackDialog, Screenshot)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    CTextBackPacks packs(m_folders.Talvern());
    packs.Add("1_红绿蓝");
    // The colours are head, body and rear in that order; the second one also colours the thumbnail
    // in the grid.
    packs.Add("2_金色", QColor(200, 150, 40), QColor(240, 200, 80), QColor(200, 150, 40));
    packs.Add("3_紫色", QColor(120, 40, 160), QColor(170, 90, 210), QColor(120, 40, 160));
    packs.Add("4_青色", QColor(20, 120, 140), QColor(60, 180, 200), QColor(20, 120, 140));
    packs.Add("5_灰色", QColor(90, 90, 90), QColor(160, 160, 160), QColor(90, 90, 90));
    ASSERT_TRUE(Open());
    RunDialog([&](CWndSelectTextBack* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"欢迎来到直播间");
        In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(true);
        QImage shot = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "text_back_dialog.png");
        // A failed capture gives a null image of size 0 x 0, so this check catches that as well as
        // a changed layout.
        EXPECT_EQ(shot.size(), QSize(729, 459));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
}

// OK on the real engine: the chosen pack's strip with the text shows in the picture.
class TextBackDialogOnTheEngine : public CEngineWindowTest {};

TEST_F(TextBackDialogOnTheEngine, OkPutsTheStripWithItsTextIntoThePicture)
{
    CTextBackPacks packs(m_folders.Talvern());
    // The all-white pack comes first and is therefore the one chosen at open; if the choice below
    // had no effect, the red, green and blue runs would be missing.
    packs.Add("1_白", Qt::white, Qt::white, Qt::white);
    packs.Add("2_红绿蓝");
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    RunTextBackDialog(m_pWnd, [](CWndSelectTextBack* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Export_WritingUI")->SetText(L"直播");
        CellOption(dialog, 0, 2)->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    std::vector<stSceneItem> items = m_pWnd->GetSceneItems(kSceneTab);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(m_pEngine->GetSourceType(items[0].name), OBS_KIND_TEXT_BACK);

    // Along a row above the text: the red head, the green body, the blue rear, then
    // the canvas; somewhere on the body the white text.
    std::string row;
    bool text = false;
    // The strip may take some frames to appear, so a picture is grabbed and judged again until it
    // fits or the time runs out.
    PumpUntil([&] {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &height);
        if (picture.empty()) return false;
        // Reset on each attempt, so that after a timeout the message shows the last picture's
        // colours and not a mixture.
        row.clear();
        int green = -1;
        for (int x = 0; x < 600; ++x) {
            stPixel p = PixelAt(picture, rowBytes, x, 3);
            // The tolerance of 40 allows for small colour shifts in composing; a pixel near none
            // of the four becomes '?'.
            char hue = Near(p, Qt::red, 40) ? 'R' : Near(p, Qt::green, 40) ? 'G' : Near(p, Qt::blue, 40) ? 'B'
                     : Near(p, Qt::black, 40) ? 'K' : '?';
            // The first green pixel marks where the body starts, which is where the search for the
            // text begins.
            if (hue == 'G' && green < 0) green = x;
            // Only a change of colour adds a letter, and blended '?' pixels at the seams are
            // skipped: R R ? G G B K K becomes "RGBK".
            if (hue != '?' && (row.empty() || row.back() != hue)) row += hue;
        }
        text = false;
        // Searches up to 120 x 120 pixels from the body's left edge and stops at the first white
        // one. The chosen pack has no white, so white there is the text; with no green found the
        // search is skipped.
        for (int y = 0; y < 120 && green >= 0 && !text; ++y)
            for (int x = green; x < green + 120 && !text; ++x) text = Near(PixelAt(picture, rowBytes, x, y), Qt::white, 30);
        return row == "RGBK" && text;
    }, kEngineWaitMs);
    // Checked again outside the loop so that a failure prints the colours that were found.
    EXPECT_EQ(row, "RGBK");
    EXPECT_TRUE(text) << "the text over the body";
}

} // namespace
