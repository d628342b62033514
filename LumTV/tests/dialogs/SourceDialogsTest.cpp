// The animation, web page, game and drawing dialogs against the recording fake
// engine, inside a real main window: what each sends to the engine and the scene
// list, their refusals and edge cases, and a picture of each on the screen.
#include "DialogTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectAnim.h"
#include "dialogs/WndSelectBrowser.h"
#include "dialogs/WndSelectDraw.h"
#include "dialogs/WndSelectGame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
const DWORD kVisible = WS_VISIBLE | WS_OVERLAPPEDWINDOW;

class SourceDialogs : public CFakeEngineWindowTest {
protected:
    SourceDialogs() : CFakeEngineWindowTest(kRoom, kScene) {}

    int RunAnim(const std::wstring& name, const std::function<void(CWndSelectAnim*)>& script)
    {
        auto* dialog = new CWndSelectAnim(L"select_anim.xml", L"skin", m_pWnd, name.c_str());
        return RunModal(dialog, m_pWnd->GetHWND(), L"星澜动画", kVisible, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectAnim*>(d)); });
    }
    int RunBrowser(const std::wstring& name, const std::function<void(CWndSelectBrowser*)>& script)
    {
        auto* dialog = new CWndSelectBrowser(L"select_browser.xml", L"skin", m_pWnd, name.c_str());
        return RunModal(dialog, m_pWnd->GetHWND(), L"", kVisible, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectBrowser*>(d)); });
    }
    int RunDraw(const std::function<void(CWndSelectDraw*)>& script)
    {
        auto* dialog = new CWndSelectDraw(L"select_draw.xml", L"skin", m_pWnd);
        return RunModal(dialog, m_pWnd->GetHWND(), L"星澜绘画", kVisible, WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                        [script](CWndBase* d) { script(static_cast<CWndSelectDraw*>(d)); });
    }
    int RunGame(const std::function<void(CWndSelectGame*)>& script)
    {
        auto* dialog = new CWndSelectGame(L"select_game.xml", L"skin", m_pWnd);
        return RunModal(dialog, m_pWnd->GetHWND(), L"星澜游戏", kVisible, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectGame*>(d)); });
    }
    // The drawing operations called, in order, with their first argument.
    std::vector<std::wstring> DrawCalls()
    {
        std::vector<std::wstring> calls;
        for (const stFakeCall& call : m_engine.GetCalls()) {
            if (call.op.find("Draw") == std::string::npos) continue;
            calls.push_back(QString::fromStdString(call.op).toStdWString() + (call.args.empty() ? L"" : L" " + call.args[0]));
        }
        return calls;
    }
    static std::wstring Field(CWndBase* dialog, const wchar_t* name) { return ControlOf(dialog, name)->GetText().GetData(); }
    static void SetField(CWndBase* dialog, const wchar_t* name, const wchar_t* text) { ControlOf(dialog, name)->SetText(text); }
    std::vector<std::pair<std::wstring, int>> Rows()
    {
        std::vector<std::pair<std::wstring, int>> rows;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7")) rows.push_back({item.name.GetData(), item.type});
        return rows;
    }
    // A folder holding one picture frame, under the test's folder.
    std::wstring FramesFolder(const char* name)
    {
        std::string folder = m_folders.Root() + "/" + name;
        QDir().mkpath(QString::fromStdString(folder));
        QImage frame(8, 8, QImage::Format_ARGB32);
        frame.fill(Qt::green);
        frame.save(QString::fromStdString(folder + "/0001.png"), "PNG");
        return Utf8ToWide(folder);
    }
    void Shoot(CWndBase* dialog, const char* file)
    {
        QImage shot = ShootWindow(dialog->GetHWND(), BuildFolder() + file);
        if (getenv("DISPLAY")) {
            EXPECT_FALSE(shot.isNull()) << "a picture of the dialog";
        }
    }
};

} // namespace

// OK needs an existing folder: an empty path, a file or a folder gone since it was
// chosen say "请选择动画路径！" and keep the dialog open; then a folder of frames is
// added once, with the loop option, and registered as an animation row.
TEST_F(SourceDialogs, AnimationNeedsAFolderAndIsAddedOnce)
{
    ASSERT_TRUE(Open());
    std::wstring frames = FramesFolder("frames");
    std::wstring file = frames + L"/0001.png";
    std::wstring gone = FramesFolder("gone");
    CScriptedDialogs pickers;
    CBoxAnswerer boxes;
    struct stCase { const char* why; std::wstring chosen; bool removeFirst; };
    const stCase refused[] = {
        {"nothing chosen", L"", false},
        {"a file, not a folder", file, false},
        {"a folder removed after it was chosen", gone, true},
    };
    std::vector<bool> stayedOpen;
    std::wstring fieldAtOpen = L"<unread>";
    int result = RunAnim(L"", [&](CWndSelectAnim* dialog) {
        fieldAtOpen = In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->GetText().GetData();
        for (const stCase& c : refused) {
            pickers.folder = c.chosen;
            if (!c.chosen.empty()) Click(dialog, L"ID_Lum_Button_Select_ImageUI");
            if (c.removeFirst) QDir(QString::fromStdWString(c.chosen)).removeRecursively();
            Click(dialog, L"ID_Lum_Button_OK_UI");
            stayedOpen.push_back(StaysOpen(dialog->GetHWND()));
        }
        pickers.folder = frames;
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        In<COptionUI>(dialog, L"ID_ANIM_OPT_REPLAY")->Selected(true);
        Shoot(dialog, "select_anim.png");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fieldAtOpen, L"");
    EXPECT_EQ(stayedOpen, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>(3, L"请选择动画路径！"));
    EXPECT_EQ(pickers.folderTitles.size(), 3u);
    EXPECT_EQ(pickers.folderTitles.front(), L"选择动画路径");
    EXPECT_EQ(pickers.folderStarts, (std::vector<std::wstring>{L"", file, gone})) << "each opens where the field points";
    ASSERT_EQ(m_engine.CountCalls("AddAnimSource"), 1);
    EXPECT_EQ(m_engine.LastCall("AddAnimSource").args,
              (std::vector<std::wstring>{frames, L"1", L"1", L"0", L"0", L"-1"}));
    ASSERT_EQ(m_engine.GetSourceNames().size(), 1u);
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, int>>{{m_engine.GetSourceNames()[0], 58}}));
}

// A failed add keeps the dialog open without a message and is tried again; the
// station mark button fills in the mark's folder and turns the loop on; in edit mode
// the path starts empty and OK sends nothing.
TEST_F(SourceDialogs, AnimationRetriesMarksAndEdits)
{
    ASSERT_TRUE(Open());
    std::wstring frames = FramesFolder("mark");
    CBoxAnswerer boxes;
    CScriptedDialogs pickers;
    pickers.folder = frames;
    bool openAfterRefusal = false;
    int result = RunAnim(L"", [&](CWndSelectAnim* dialog) {
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        m_engine.SetAddFails(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        openAfterRefusal = StaysOpen(dialog->GetHWND());
        m_engine.SetAddFails(false);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(m_engine.CountCalls("AddAnimSource"), 2);
    EXPECT_EQ(m_engine.LastCall("AddAnimSource").args[2], L"0") << "the loop option starts off";
    std::wstring added = m_engine.GetSourceNames()[0];

    m_engine.ClearCalls();
    std::wstring markPath, editPathAtOpen = L"<unread>";
    bool loopAfterMark = false;
    result = RunAnim(added, [&](CWndSelectAnim* dialog) {
        editPathAtOpen = In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->GetText().GetData();
        Click(dialog, L"ID_ANIM_BTN_MARK");
        markPath = In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->GetText().GetData();
        loopAfterMark = In<COptionUI>(dialog, L"ID_ANIM_OPT_REPLAY")->IsSelected();
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(frames.c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(editPathAtOpen, L"") << "nothing is read from the engine";
    EXPECT_EQ(markPath, m_pWnd->GetStationLogoPath());
    EXPECT_TRUE(loopAfterMark);
    EXPECT_EQ(m_engine.CountCalls("AddAnimSource"), 0) << "edit mode changes nothing";
    EXPECT_EQ(m_engine.GetSourceNames().size(), 1u);
}

// The engine's reply is read within its buffer: a reply filling all 5120 characters
// without a NUL, comments, values missing or of another type.
TEST(WebPageSettings, RepliesAreReadWithinTheBuffer)
{
    std::wstring full = L"{\"Url\":\"http://127.0.0.1/a\",\"Width\":320,\"Height\":200}";
    full.resize(kObsBrowserJsonChars, L' ');
    std::wstring cut = L"{\"Url\":\"http://127.0.0.1/" + std::wstring(kObsBrowserJsonChars, L'a') + L"\"}";
    struct stCase {
        const char* why;
        std::wstring reply;
        bool read;
        std::wstring url, width, height;
    } cases[] = {
        {"a reply that fills the buffer without its NUL", full, true, L"http://127.0.0.1/a", L"320", L"200"},
        {"a reply cut by the buffer's end", cut, false, L"", L"", L""},
        {"comments are allowed", L"// page\n{\"Url\":\"file:///tmp/p.html\", /* size */ \"Width\":640,\"Height\":360}", true,
         L"file:///tmp/p.html", L"640", L"360"},
        {"no Width", L"{\"Url\":\"http://127.0.0.1/\",\"Height\":360}", true, L"http://127.0.0.1/", L"0", L"360"},
        {"values of other types", L"{\"Url\":7,\"Width\":\"640\",\"Height\":[1]}", true, L"", L"0", L"0"},
        {"a UTF-8 address", L"{\"Url\":\"http://127.0.0.1/页面\",\"Width\":1,\"Height\":2}", true, L"http://127.0.0.1/页面", L"1", L"2"},
        {"no JSON", L"Url=http://127.0.0.1/", false, L"", L"", L""},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<wchar_t> buffer(kObsBrowserJsonChars + 8, L'}');   // what lies beyond is never read
        std::copy_n(c.reply.begin(), std::min(c.reply.size(), (size_t)kObsBrowserJsonChars), buffer.begin());
        if (c.reply.size() < (size_t)kObsBrowserJsonChars) buffer[c.reply.size()] = 0;
        std::wstring url, width, height;
        EXPECT_EQ(CWndSelectBrowser::ReadSettings(buffer.data(), kObsBrowserJsonChars, url, width, height), c.read);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// OK adds the page with the fields' leading numbers ("640px" 640, empty 0) and
// registers it; in edit mode the fields show the page's settings and OK updates it;
// Cancel sends nothing.
TEST_F(SourceDialogs, WebPageIsAddedOrUpdatedFromItsFields)
{
    ASSERT_TRUE(Open());
    std::wstring shownUrl = L"<unread>";
    int result = RunBrowser(L"", [&](CWndSelectBrowser* dialog) {
        shownUrl = Field(dialog, L"ID_Lum_Edit_Browser_URLUI");
        SetField(dialog, L"ID_Lum_Edit_Browser_URLUI", L"http://127.0.0.1:9/页面.html");
        SetField(dialog, L"ID_Lum_Edit_Browser_WidthUI", L"640px");
        SetField(dialog, L"ID_Lum_Edit_Browser_HeightUI", L"");
        Shoot(dialog, "select_browser.png");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownUrl, L"");
    EXPECT_EQ(m_engine.LastCall("AddBrowserSource").args,
              (std::vector<std::wstring>{L"http://127.0.0.1:9/页面.html", L"640", L"0", L"-1"}));
    ASSERT_EQ(m_engine.GetSourceNames().size(), 1u);
    std::wstring page = m_engine.GetSourceNames()[0];
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, int>>{{page, 0}}));

    std::vector<std::wstring> shown;
    result = RunBrowser(page, [&](CWndSelectBrowser* dialog) {
        for (const wchar_t* f : {L"ID_Lum_Edit_Browser_URLUI", L"ID_Lum_Edit_Browser_WidthUI", L"ID_Lum_Edit_Browser_HeightUI"})
            shown.push_back(Field(dialog, f));
        SetField(dialog, L"ID_Lum_Edit_Browser_WidthUI", L"1280");
        SetField(dialog, L"ID_Lum_Edit_Browser_HeightUI", L"720 高");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"http://127.0.0.1:9/%E9%A1%B5%E9%9D%A2.html", L"640", L"600"}))
        << "the engine's settings: the address as it loads it, an empty height its 600";
    EXPECT_EQ(m_engine.LastCall("UpdateBrowserSource").args,
              (std::vector<std::wstring>{page, L"http://127.0.0.1:9/%E9%A1%B5%E9%9D%A2.html", L"1280", L"720"}));
    EXPECT_EQ(m_engine.CountCalls("AddBrowserSource"), 1);

    m_engine.ClearCalls();
    result = RunBrowser(L"", [&](CWndSelectBrowser* dialog) {
        SetField(dialog, L"ID_Lum_Edit_Browser_URLUI", L"http://127.0.0.1/x");
        Click(dialog, L"ID_SELECT_BTN_CLOSE");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(m_engine.CountCalls("AddBrowserSource") + m_engine.CountCalls("UpdateBrowserSource"), 0);
}

// The longest address the engine reports shows whole in edit mode, and OK hands it
// back whole.
TEST_F(SourceDialogs, WebPageKeepsTheLongestAddressWhole)
{
    ASSERT_TRUE(Open());
    const std::wstring prefix = L"http://127.0.0.1/";
    const std::wstring longest = prefix + std::wstring(kObsBrowserUrlChars - prefix.size(), L'a');
    std::wstring page = m_engine.AddBrowserSource(L"http://127.0.0.1/x", 640, 360, -1);
    ASSERT_FALSE(page.empty());
    m_engine.SetBrowserReply(page.c_str(), L"{\"Url\":\"" + longest + L"\",\"Width\":640,\"Height\":360}");
    std::wstring shown;
    EXPECT_EQ(RunBrowser(page, [&](CWndSelectBrowser* dialog) {
        shown = Field(dialog, L"ID_Lum_Edit_Browser_URLUI");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    }), 1);
    EXPECT_EQ(shown.size(), longest.size());
    std::wstring sent = m_engine.LastCall("UpdateBrowserSource").args.at(1);
    EXPECT_TRUE(sent == longest) << "sent " << sent.size() << " characters";
}

// The engine refuses what is no page address; the dialog still closes and nothing is
// registered.
TEST_F(SourceDialogs, WebPageRefusedAddressesAddNothing)
{
    ASSERT_TRUE(Open());
    for (const wchar_t* url : {L"javascript:alert(1)", L"data:text/html,<b>x</b>", L""}) {
        SCOPED_TRACE(QString::fromWCharArray(url).toStdString());
        int result = RunBrowser(L"", [&](CWndSelectBrowser* dialog) {
            SetField(dialog, L"ID_Lum_Edit_Browser_URLUI", url);
            SetField(dialog, L"ID_Lum_Edit_Browser_WidthUI", L"100000");
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m_engine.LastCall("AddBrowserSource").args.at(0), url);
        EXPECT_TRUE(m_engine.GetSourceNames().empty());
        EXPECT_TRUE(Rows().empty());
    }
}

// Opening readies and starts drawing in order; the size list shows the engine's size
// when the list has it (4 is "三号"), else "一号", whose 2 then goes to the engine.
// The engine's size is read before the list's first selection sends 2.
TEST_F(SourceDialogs, DrawingToolOpensOnTheEnginesPen)
{
    ASSERT_TRUE(Open());
    struct stCase { int engineSize; const wchar_t* shown; std::vector<std::wstring> calls; int sizeAfter; } cases[] = {
        {4, L"三号", {L"InitDraw 16", L"GetDrawSize", L"SetDrawSize 2", L"SetDrawSize 4", L"GetDrawColor", L"BeginDraw"}, 4},
        {7, L"一号", {L"InitDraw 16", L"GetDrawSize", L"SetDrawSize 2", L"GetDrawColor", L"BeginDraw"}, 2},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.engineSize);
        m_engine.SetDrawSize(c.engineSize);
        m_engine.SetDrawColor(0xFF00FF00);
        m_engine.ClearCalls();
        std::wstring shown;
        DWORD colour = 0;
        bool drawingWhileOpen = false, programIcon = false;
        int modeWhileOpen = -1;
        int result = RunDraw([&](CWndSelectDraw* dialog) {
            modeWhileOpen = m_pWnd->GetDrawMode();
            programIcon = ShowsProgramIcon(dialog);
            shown = In<CComboUI>(dialog, L"ID_COMBO_DRAW_SIZE")->GetText().GetData();
            colour = In<CButtonUI>(dialog, L"ID_BTN_DRAW_COLOR")->GetBkColor();
            drawingWhileOpen = m_engine.IsDrawing();
            if (c.engineSize == 4) Shoot(dialog, "select_draw.png");
            Click(dialog, L"ID_SELECT_BTN_CLOSE");
        });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(colour, 0xFF00FF00u);
        EXPECT_TRUE(drawingWhileOpen);
        EXPECT_TRUE(programIcon);
        EXPECT_EQ(modeWhileOpen, 0) << "the pane draws from the start, not selects";
        std::vector<std::wstring> expected = c.calls;
        expected.push_back(L"EndDraw");
        EXPECT_EQ(DrawCalls(), expected);
        EXPECT_EQ(m_engine.GetDrawSize(), c.sizeAfter);
        EXPECT_FALSE(m_engine.IsDrawing());
        EXPECT_EQ(m_pWnd->GetDrawMode(), 2);
    }
}

// The tools set the engine's tool and the drawing mode the preview's cursor follows;
// the colour chooser always starts at dark grey and pure red goes out as 0xFFFF0000;
// a cancelled chooser changes nothing; closing the tool any way ends drawing.
TEST_F(SourceDialogs, DrawingToolsColourAndClosing)
{
    ASSERT_TRUE(Open());
    CScriptedDialogs pickers;
    std::vector<int> modes;
    DWORD shownColour = 0;
    int result = RunDraw([&](CWndSelectDraw* dialog) {
        m_engine.ClearCalls();
        for (const wchar_t* button : {L"ID_BTN_DRAW_LINE", L"ID_BTN_DRAW_ERASER", L"ID_BTN_DRAW_PEN"}) {
            Click(dialog, button);
            modes.push_back(m_pWnd->GetDrawMode());
        }
        In<CComboUI>(dialog, L"ID_COMBO_DRAW_SIZE")->SelectItem(4, true);
        pickers.colour = RGB(255, 0, 0);
        Click(dialog, L"ID_BTN_DRAW_COLOR");
        shownColour = In<CButtonUI>(dialog, L"ID_BTN_DRAW_COLOR")->GetBkColor();
        pickers.colour = 0;
        Click(dialog, L"ID_BTN_DRAW_COLOR");
        Click(dialog, L"ID_BTN_DRAW_EMPTY");
        ::PostMessageW(dialog->GetHWND(), WM_CLOSE, 0, 0);   // as the main window closes its dialogs
    });
    EXPECT_NE(result, -1);
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(DrawCalls(), (std::vector<std::wstring>{L"SelectDrawLine", L"SelectDrawEraser", L"SelectDrawPen",
                                                       L"SetDrawSize 6", L"SetDrawColor 4294901760", L"ClearDrawing",
                                                       L"EndDraw"}));
    EXPECT_EQ(shownColour, 0xFFFF0000u);
    EXPECT_EQ(pickers.seenInitial, (std::vector<COLORREF>{RGB(55, 55, 55), RGB(55, 55, 55)}));
    EXPECT_FALSE(m_engine.IsDrawing());
    EXPECT_EQ(m_pWnd->GetDrawMode(), 2);
}

// The list shows at most 20 games; the chosen entry's three texts go back to the
// engine, whose source is registered; no game adds nothing and says nothing.
TEST_F(SourceDialogs, GameListIsClampedAndTheChosenEntryIsCaptured)
{
    ASSERT_TRUE(Open());
    std::vector<CFakeObsCore::stGameEntry> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({L"游戏" + std::to_wstring(i), L"Class" + std::to_wstring(i), std::to_wstring(7000 + i)});
    m_engine.SetGames(many);
    int entries = 0;
    std::wstring firstShown;
    int result = RunGame([&](CWndSelectGame* dialog) {
        CComboUI* combo = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_GameUI");
        entries = combo->GetCount();
        firstShown = combo->GetText().GetData();
        Shoot(dialog, "select_game.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(entries, 20);
    EXPECT_EQ(firstShown, L"游戏0");
    EXPECT_EQ(m_engine.LastCall("EnumGames").args.at(3), L"20");
    EXPECT_EQ(m_engine.CountCalls("AddGameSource"), 0);

    // A title holding CR LF is one line; the engine gets it back as it gave it.
    m_engine.SetGames({{L"甲", L"A", L"1"}, {L"乙\r\n二", L"B", L"2"}, {L"丙", L"C", L"3"}});
    std::wstring shown;
    for (int round = 0; round < 2; ++round) {
        result = RunGame([&](CWndSelectGame* dialog) {
            In<CComboUI>(dialog, L"ID_Lum_Combo_Select_GameUI")->SelectItem(1);
            shown = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_GameUI")->GetText().GetData();
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(shown, L"乙  二");
    EXPECT_EQ(m_engine.LastCall("AddGameSource").args, (std::vector<std::wstring>{L"乙\r\n二", L"B", L"2", L"-1"}));
    ASSERT_EQ(m_engine.GetSourceNames().size(), 2u);
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, int>>{{m_engine.GetSourceNames()[0], 0},
                                                                  {m_engine.GetSourceNames()[1], 0}}));

    m_engine.SetGames({});
    m_engine.ClearCalls();
    CBoxAnswerer boxes;
    result = RunGame([&](CWndSelectGame* dialog) { Click(dialog, L"ID_Lum_Button_OK_UI"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_engine.CountCalls("AddGameSource"), 0);
    EXPECT_TRUE(boxes.texts.empty()) << "no game, no message";
}

// With no game running the list opens as one blank row at most, not as a large
// blank box, and closes again; a picture of it open for a person to look at.
TEST_F(SourceDialogs, AnEmptyGameListOpensNoTallerThanOneRow)
{
    ASSERT_TRUE(Open());
    int oneGame = 0, noGame = 0;
    for (bool any : {true, false}) {
        if (any) m_engine.SetGames({{L"甲", L"A", L"1"}});
        else m_engine.SetGames({});
        RunGame([&](CWndSelectGame* dialog) {
            auto* combo = In<CComboUI>(dialog, L"ID_Lum_Combo_Select_GameUI");
            QListWidget* list = OpenDropDown(combo);
            ASSERT_TRUE(list);
            // One row with the list's frame: the most an empty list may take.
            if (any) oneGame = list->visualItemRect(list->item(0)).height() + 2 * list->frameWidth();
            else noGame = list->height();
            if (!any) ShootScreen(BuildFolder() + "select_game_empty_list_open.png");
            combo->CloseDropDown();
            EXPECT_TRUE(PumpUntil([&] { return !combo->GetDropDown() && !QApplication::activePopupWidget(); }));
            Click(dialog, L"ID_Lum_Button_Cancel_UI");
        });
    }
    EXPECT_GT(noGame, 0);
    EXPECT_LE(noGame, oneGame);
}
