// The animated text banner and score-board dialogs, opened by the main window's text
// menu, against the recording fake engine: their edits' limits, the checks before
// OK, what OK hands the engine (positions, sizes, the pack's description, the used
// score items), Cancel, the pack list with its deletion, and descriptions from
// outside that must not lead anywhere else.
#include "DialogTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectTextAnimator.h"
#include "dialogs/WndSelectTextScore.h"
#include "DecorationResources.h"

#include "win32/FileSys.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <fstream>

using namespace startup_test;
using namespace DuiLib;
using dialog_test::Click;
using dialog_test::In;
using dialog_test::Notify;

namespace {

// The room number the fixture's constructor passes to its base class.
const wchar_t* const kRoom = L"10001";
// The tab whose rows ItemNames reads; a banner or board added through a dialog is expected to turn
// up here.
const wchar_t* const kSceneTab = L"OptionUI7";

// Paints one flat colour and saves it as PNG. QImage::save creates no folders and its result is
// not checked here, so the callers create the pack's folder chain first.
void SavePicture(const std::string& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path), "PNG");
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// dialog can read it. Binary mode keeps the UTF-8 bytes as given. The folder must exist already,
// as nothing here creates it or reports a failure.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A background-animation pack as the decoration download leaves it.
std::string BannerDescription(int width, int height, const std::string& backPath = "back")
{
    // The pack has one middle animation with a back layer and a text box. The expectations below
    // trace back to these values: animationWidth 400 is read as nWidth 400, and the text's cx 280
    // as nTextBoxWidth 280. backPath goes into the JSON unescaped, so it must hold no quote or
    // backslash; tests use it to point the picture folder outside the pack.
    return R"({"animationWidth":)" + std::to_string(width) + R"(,"animationHeight":)" + std::to_string(height) +
           R"(,"animatonThumbnail":"thumb.png","hasMiddleAnimation":true,"middleAnimation":{"animationDuraion":8000,)"
           R"("hasBackAnimation":true,"backAnimation":{"frameDuration":80,"pngFilePath":")" + backPath + R"("}},)"
           R"("hasText":true,"text":{"font":"微软雅黑","fontSize":28,"fontColor":-1,"x":60,"y":20,"cx":280,"cy":40}})";
}

// Puts items after a trailing comma, so it must be at least one whole JSON member, several joined
// by commas and without outer braces. An empty string would leave that comma before the closing
// brace and make the JSON invalid.
std::string TextScoreDescription(const std::string& items)
{
    return R"({"textscoreX":100,"textscoreY":20,"textscoreWidth":400,"textscoreHeight":60,"textscorePath":"bg.png",)" +
           items + "}";
}

// Builds one member for TextScoreDescription. n counts from 1 and is padded to two digits, so
// ScoreItem(3, true) gives the key textscore03 at x 30, and the board holds it as items[2].
std::string ScoreItem(int n, bool hastext, const std::string& font = "黑体")
{
    char key[16];
    snprintf(key, sizeof key, "textscore%02d", n);
    return std::string("\"") + key + R"(":{"hastext":)" + (hastext ? "true" : "false") + R"(,"font":")" + font +
           R"(","fontSize":24,"fontColor":-1,"fontAlign":1,"x":)" + std::to_string(10 * n) +
           R"(,"y":10,"cx":120,"cy":40})";
}

// Opens a dialog from the text menu and runs the steps inside its modal loop once it
// shows what it read, with the pointer over it. A dialog left open is closed.
template <class TDialog>
void RunDialog(CLumTVWnd* wnd, const wchar_t* menuItem, const wchar_t* title, const std::function<void(TDialog*)>& steps)
{
    // OnMenuCommand returns only after the dialog's modal loop has ended, so the steps cannot
    // simply follow the call. The timer is started first and fires inside that loop, where it runs
    // them.
    bool ran = false;
    HWND seen = nullptr;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The window is found by its title alone, so the title passed in must be the dialog's own.
        // The cast gives null for a window of another class, and the next tick then tries again.
        HWND window = FindWindowW(nullptr, title);
        auto* dialog = window ? dynamic_cast<TDialog*>(WindowProcOf(window)) : nullptr;
        if (ran || !dialog || !dialog->IsPrepared()) return;
        // Set, and the timer stopped, before the steps run: they pump messages and open message
        // boxes, and a further tick during that time would otherwise start them a second time.
        ran = true;
        timer.stop();
        seen = window;
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        steps(dialog);
        // Steps that ended with an accepted OK or with Cancel may have destroyed the window
        // already. In the other cases, such as an ASSERT that returned early from the steps, this
        // close lets the modal loop end so that the test does not hang.
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    timer.start();
    // The menu item's name travels as a pointer to a heap string in the WPARAM; this function
    // neither keeps nor frees it.
    wnd->OnMenuCommand((WPARAM) new CDuiString(menuItem), 0);
    EXPECT_TRUE(ran) << "the dialog opened";
    // If the steps never ran, seen is still null, which is no window, so only the expectation
    // above fails.
    EXPECT_FALSE(IsWindow(seen)) << "the modal loop ended with the dialog";
}

// Serves both dialogs, as their lists and row options have the same names. Only downloaded packs
// take a row, and the rows follow the number that starts the pack's name: with 51_ to 56_ listed,
// row 0 is 51_ and row 5 is 56_. Gives null when the list or the row is missing.
COptionUI* PackOption(WindowImplBase* dialog, int index)
{
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME");
    CControlUI* item = list ? list->GetItemAt(index) : nullptr;
    return item ? dynamic_cast<COptionUI*>(dialog->GetPaintManager()->FindSubControlByName(item, L"ID_OPT_LIST_TEXT_ANIMATOR"))
                : nullptr;
}

// Each row's delete button has the same name, so it is searched for below the row's item and not
// in the whole dialog. Gives null for a missing row.
CControlUI* PackDelete(WindowImplBase* dialog, int index)
{
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME");
    CControlUI* item = list ? list->GetItemAt(index) : nullptr;
    return item ? dialog->GetPaintManager()->FindSubControlByName(item, L"ID_BTN_LIST_BTN_DELETE") : nullptr;
}

// Setting the text does not by itself stand for the user leaving the edit; the killfocus notice
// does, and the range is applied at that point.
void SetEdit(WindowImplBase* dialog, const wchar_t* name, const wchar_t* text)
{
    In<CEditUI>(dialog, name)->SetText(text);
    Notify(dialog, name, L"killfocus");
}

// Returns a copy, so the text can still be compared after the dialog has changed or closed. The
// named edit must exist in the dialog.
std::wstring EditText(WindowImplBase* dialog, const wchar_t* name)
{
    return In<CEditUI>(dialog, name)->GetText().GetData();
}

// Each test gets a main window on the fake engine, puts packs on disk and in the window's maps,
// drives a dialog through Banner or Score, and then asks the engine what it holds. Open must come
// before the packs are added, as the maps belong to the main window.
class DecoratedTextDialogs : public CFakeEngineWindowTest {
protected:
    DecoratedTextDialogs() : CFakeEngineWindowTest(kRoom, L"场景一", "token-abc") {}
    void SetUp() override
    {
        CFakeEngineWindowTest::SetUp();
        // The score-board tests depend on this list: it holds "Noto Sans CJK SC" for the match in
        // other letter case and 微软雅黑 as the default face, and lacks 没有这个字体, which must fall back
        // to that default.
        m_engine.SetFonts({L"黑体", L"宋体", L"微软雅黑", L"Noto Sans CJK SC"});
    }
    // The result ends in a slash. For each pack it holds a folder with the pack's name and, beside
    // that folder, the thumbnail and the archive under the same name with .png and .zip.
    std::string Folder(const char* kind) { return m_folders.Talvern() + "/download/pictures/" + kind + "/"; }
    // A pack on disk with its thumbnail, listed in the main window's map as downloaded.
    std::wstring AddBannerPack(const std::string& name, const std::string& description)
    {
        std::string pack = Folder("backanimator") + name + "/";
        // Creates the pack's folder and its back folder in one go; the files saved below would be
        // lost without them.
        CreateDirectoryChain(Utf8ToWide(pack + "back/"));
        SavePicture(Folder("backanimator") + name + ".png", 40, 24, Qt::blue);
        SavePicture(pack + "thumb.png", 40, 24, Qt::blue);
        SavePicture(pack + "back/000.png", 40, 20, Qt::green);
        WriteFile(pack + "animation.json", description);
        // false means that no download is needed, which is what gives the pack its row. An entry
        // of the same name is replaced. An open dialog does not show the new pack until its list
        // is refreshed or it gets WM_PACK_LIST_CHANGED.
        m_pWnd->GetBackAnimatorMap()[Utf8ToWide(name)] = {"http://127.0.0.1/zip", false, L""};
        return Utf8ToWide(pack);
    }
    std::wstring AddScorePack(const std::string& name, const std::string& description)
    {
        // The same layout as a banner pack, but the description is textscore.json and the only
        // picture inside is bg.png, which TextScoreDescription names as the background. Returns
        // the pack's folder with a trailing slash.
        std::string pack = Folder("textscore") + name + "/";
        CreateDirectoryChain(Utf8ToWide(pack));
        SavePicture(Folder("textscore") + name + ".png", 40, 24, Qt::red);
        SavePicture(pack + "bg.png", 400, 60, Qt::red);
        WriteFile(pack + "textscore.json", description);
        m_pWnd->GetTextScoreMap()[Utf8ToWide(name)] = {"http://127.0.0.1/zip", false, L""};
        return Utf8ToWide(pack);
    }
    void Banner(const std::function<void(WndSelectTextAnimator*)>& steps)
    {
        RunDialog<WndSelectTextAnimator>(m_pWnd, L"ID_SELECT_IMG_TEXT_ANIMATOR", L"星澜文字动画", steps);
    }
    void Score(const std::function<void(WndSelectTextScore*)>& steps)
    {
        RunDialog<WndSelectTextScore>(m_pWnd, L"ID_SELECT_IMG_TEXT_SCORE", L"星澜文字比分", steps);
    }
    static bool StaysOpen(CWndBase* dialog)
    {
        // The handle is copied first, because the dialog object may be gone once its window is. A
        // dialog that does stay open costs the full wait of 200, since only the window's end stops
        // the pumping early.
        HWND window = dialog->GetHWND();
        return !PumpUntil([window] { return !IsWindow(window); }, 200);
    }
    std::vector<std::wstring> ItemNames()
    {
        // The names are in row order and double as the engine's source names, so a test can pass
        // them straight to the engine to read a record back.
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(kSceneTab)) names.push_back(item.name.GetData());
        return names;
    }
    // Gives the two records the text memory they only point to: one vector cut into seven parts of
    // kObsTextChars characters. With 512 characters a part, pPackPath starts at 1024. The pointers
    // lead into this object's own vector, so a copy would still point at the buffers of the object
    // it was copied from.
    struct stBanner {
        std::vector<wchar_t> buffers = std::vector<wchar_t>(7 * kObsTextChars, 0);
        stTextInfo text;
        stAnimInfo anim;
        stBanner()
        {
            text.pText = &buffers[0];
            text.pFontFace = &buffers[kObsTextChars];
            anim.pPackPath = &buffers[2 * kObsTextChars];
            anim.pBeginPictures = &buffers[3 * kObsTextChars];
            anim.pFrontPictures = &buffers[4 * kObsTextChars];
            anim.pBackPictures = &buffers[5 * kObsTextChars];
            anim.pEndPictures = &buffers[6 * kObsTextChars];
        }
    };
    bool ReadBanner(const std::wstring& name, stBanner& banner)
    {
        // The engine fills the caller's buffers, so one stBanner can be read into again and again.
        // Check the result first: on false the fields need not say anything about the source.
        return m_engine.GetTextAnimatorSource(name.c_str(), &banner.text, &banner.anim) == 1;
    }
};

// The edits keep to their ranges when left; the four checks come in order; an add
// without the position editor hands the engine -1 for place and size, the interval
// in milliseconds and the pack's description.
TEST_F(DecoratedTextDialogs, BannerEditsChecksAndAnAddWithoutThePositionEditor)
{
    ASSERT_TRUE(Open());
    // Filled from the answerer at the end of the block, so the texts outlive it and can be
    // compared after the dialog has closed.
    std::vector<std::wstring> shown;
    {
        CBoxAnswerer boxes;
        Banner([&](WndSelectTextAnimator* dialog) {
            // The order of the rows matters beyond this loop: the last value of each edit is what
            // OK later hands over. The speed is left at -100, raised from -250, and the interval
            // at 15 seconds, which the engine gets as 15000 milliseconds.
            struct { const wchar_t* edit; const wchar_t* typed; const wchar_t* shown; const char* why; } edits[] = {
                {L"ID_EDIT_ANIMATOR_SCROLL_SPEED", L"", L"100", "an emptied speed is the fastest"},
                {L"ID_EDIT_ANIMATOR_SCROLL_SPEED", L"-250", L"-100", "raised to the lowest"},
                {L"ID_EDIT_ANIMATOR_INTERVAL", L"900", L"600", "lowered to ten minutes"},
                {L"ID_EDIT_ANIMATOR_INTERVAL", L"", L"0", "an emptied interval is none"},
                {L"ID_EDIT_ANIMATOR_INTERVAL", L"15", L"15", "in range"},
            };
            for (const auto& e : edits) {
                SetEdit(dialog, e.edit, e.typed);
                EXPECT_EQ(EditText(dialog, e.edit), std::wstring(e.shown)) << e.why;
            }
            // From here each OK gets one check further than the one before, because only the
            // missing condition it complained about is put right in between.
            Click(dialog, L"ID_Lum_Button_OK_UI");   // no text
            In<CEditUI>(dialog, L"ID_EDIT_ANIMATOR_TEXT")->SetText(L"欢迎");
            Click(dialog, L"ID_Lum_Button_OK_UI");   // no packs in the shop
            // true marks the pack as still to be downloaded, so the shop is no longer empty but
            // the dialog has nothing to list.
            m_pWnd->GetBackAnimatorMap()[L"51_金色飘带"] = {"http://127.0.0.1/zip", true, L""};
            Click(dialog, L"ID_Lum_Button_OK_UI");   // none downloaded
            AddBannerPack("52_火焰", BannerDescription(400, 80));
            // The dialog read the map when it opened; without the refresh the new pack would have
            // no row. The pack 51_ still needs its download and takes none, so 52_ is row 0.
            Click(dialog, L"ID_BTN_ANIMATOR_List_REFRESH");
            ASSERT_NE(PackOption(dialog, 0), nullptr);
            // Makes sure that no pack is chosen, so that the next OK reaches the last of the four
            // checks.
            PackOption(dialog, 0)->Selected(false, false);
            Click(dialog, L"ID_Lum_Button_OK_UI");   // none selected
            EXPECT_TRUE(StaysOpen(dialog));
            EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 0);
            PackOption(dialog, 0)->Selected(true);
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        shown = boxes.texts;
    }
    // Comparing the whole vector checks the order of the messages and also that the last, accepted
    // OK brought none.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"请编辑要添加的文字！", L"特效商城里没有东西，请期待后续更新！",
                                                L"你还没有下载动画，请前往特效商城下载后，刷新列表",
                                                L"请选中需要显示的动画！"}));
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u) << "the banner has its row";
    stBanner banner;
    ASSERT_TRUE(ReadBanner(names[0], banner));
    EXPECT_STREQ(banner.text.pText, L"欢迎");
    EXPECT_EQ(banner.text.nScrollSpeed, -100);
    EXPECT_EQ(banner.anim.nInterval, 15000);
    EXPECT_EQ(banner.anim.nX, -1);
    EXPECT_EQ(banner.anim.nY, -1);
    EXPECT_EQ(banner.anim.nAreaWidth, -1);
    EXPECT_EQ(banner.anim.nAreaHeight, -1);
    EXPECT_STREQ(banner.anim.pPackPath, L"52_火焰");
    EXPECT_EQ(banner.anim.nWidth, 400);
    EXPECT_EQ(banner.text.nTextBoxWidth, 280);
    EXPECT_TRUE(banner.anim.bHasBack);
    // The description says only "back"; the engine gets it joined to the pack's folder.
    EXPECT_EQ(std::wstring(banner.anim.pBackPictures), Utf8ToWide(Folder("backanimator")) + L"52_火焰/back");
}

// Editing: OK keeps the size the engine reported for the same pack and takes
// another pack's own size; a pack not on disk, and descriptions that name pictures
// outside the pack or have wrong types, bring the load message and change nothing;
// Cancel hands back what was read at open.
TEST_F(DecoratedTextDialogs, BannerEditKeepsOrTakesThePackSizeAndRefusesBadPacks)
{
    ASSERT_TRUE(Open());
    AddBannerPack("51_金色飘带", BannerDescription(400, 80));
    AddBannerPack("52_火焰", BannerDescription(300, 50));
    AddBannerPack("53_越界", BannerDescription(300, 50, "../../../escape"));
    AddBannerPack("54_绝对", BannerDescription(300, 50, "/etc"));
    AddBannerPack("55_类型", R"({"animationWidth":"wide","hasText":true,"text":[1]})");
    // In the map as downloaded but with nothing on disk, so it has a row, the sixth, and fails to
    // load.
    m_pWnd->GetBackAnimatorMap()[L"56_未下载"] = {"http://127.0.0.1/zip", false, L""};
    stBanner given;
    ASSERT_TRUE(LoadAnimationJson(&given.text, &given.anim, Utf8ToWide(Folder("backanimator")) + L"51_金色飘带/"));
    ObsCopyText(given.text.pText, kObsTextChars, L"原来的");
    ObsCopyText(given.anim.pPackPath, kObsTextChars, L"51_金色飘带");
    // The area of 123 by 45 differs on purpose from the pack's own 400 by 80, so the result shows
    // which of the two sizes OK used.
    given.anim.nX = 10;
    given.anim.nY = 20;
    given.anim.nAreaWidth = 123;
    given.anim.nAreaHeight = 45;
    std::wstring name = m_engine.AddTextAnimatorSource(&given.text, &given.anim, nullptr, 0);
    ASSERT_FALSE(name.empty());
    // The selected source makes the menu item open the dialog for editing. No other source is
    // selected in this test, so the later dialogs edit the same banner.
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);

    Banner([&](WndSelectTextAnimator* dialog) {
        EXPECT_EQ(EditText(dialog, L"ID_EDIT_ANIMATOR_TEXT"), L"原来的");
        EXPECT_TRUE(PackOption(dialog, 0)->IsSelected()) << "the banner's pack is chosen";
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    stBanner read;
    ASSERT_TRUE(ReadBanner(name, read));
    EXPECT_EQ(read.anim.nAreaWidth, 123) << "the same pack keeps the engine's size";
    EXPECT_EQ(read.anim.nX, 10);

    std::vector<std::wstring> texts;
    {
        CBoxAnswerer boxes;
        Banner([&](WndSelectTextAnimator* dialog) {
            // Set once before the refused packs: the text has to survive three failed OKs and then
            // arrive with the good pack, cut to fit its buffer.
            In<CEditUI>(dialog, L"ID_EDIT_ANIMATOR_TEXT")->SetText(std::wstring(600, L'长').c_str());
            // Rows 2 and 3 name picture folders outside their pack, and row 5 has no files. Row 4,
            // the pack with values of wrong types, is left out because its description does load,
            // as the direct LoadAnimationJson call further down shows.
            for (int bad : {2, 3, 5}) {
                PackOption(dialog, bad)->Selected(true);
                Click(dialog, L"ID_Lum_Button_OK_UI");
            }
            EXPECT_TRUE(StaysOpen(dialog));
            // Row 1 is 52_火焰 with its own 300 by 50, which must replace the 123 by 45 kept so far.
            PackOption(dialog, 1)->Selected(true);
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        texts = boxes.texts;
    }
    // Exactly three messages, one for each refused pack; the fourth OK went through.
    EXPECT_EQ(texts, std::vector<std::wstring>(3, L"加载资源文件失败，请删除重新下载！"));
    ASSERT_TRUE(ReadBanner(name, read));
    EXPECT_STREQ(read.anim.pPackPath, L"52_火焰");
    EXPECT_EQ(read.anim.nAreaWidth, 300) << "another pack takes its own size";
    EXPECT_EQ(read.anim.nAreaHeight, 50);
    EXPECT_EQ(wcslen(read.text.pText), (size_t)kObsTextChars - 1) << "a text of 600 is cut to 511";

    // Values of another type read as missing: the record keeps its defaults.
    stBanner typed;
    // "wide" is no number and [1] is no object, yet loading reports success; the width of 100 and
    // the text box width of 34 come from the record's defaults.
    EXPECT_TRUE(LoadAnimationJson(&typed.text, &typed.anim, Utf8ToWide(Folder("backanimator")) + L"55_类型/"));
    EXPECT_EQ(typed.anim.nWidth, 100);
    EXPECT_EQ(typed.text.nTextBoxWidth, 34);

    // Cancel after a failed OK hands back what was read at open, not the failed pack.
    Banner([&](WndSelectTextAnimator* dialog) {
        CBoxAnswerer boxes;
        In<CEditUI>(dialog, L"ID_EDIT_ANIMATOR_TEXT")->SetText(L"不要");
        // The pack without files: OK fails, and the dialog is left with a changed text and another
        // pack chosen when Cancel is clicked.
        PackOption(dialog, 5)->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    ASSERT_TRUE(ReadBanner(name, read));
    EXPECT_STREQ(read.anim.pPackPath, L"52_火焰");
    EXPECT_EQ(wcslen(read.text.pText), (size_t)kObsTextChars - 1);
}

// Deleting a pack asks first, removes its folder and archive (the thumbnail stays)
// and rebuilds the list; a cancelled question changes nothing.
TEST_F(DecoratedTextDialogs, DeletingAPackAsksAndRemovesItsFiles)
{
    ASSERT_TRUE(Open());
    std::wstring pack = AddBannerPack("51_金色飘带", BannerDescription(400, 80));
    AddBannerPack("52_火焰", BannerDescription(300, 50));
    // The archive lies beside the pack's folder, not in it, so deletion has to remove it
    // separately.
    WriteFile(Folder("backanimator") + "51_金色飘带.zip", "zip");
    std::vector<std::wstring> texts;
    // Captured by reference and read at each question, so the steps can change the reply between
    // two clicks: 1 cancels the deletion and 0 confirms it.
    int answer = 1;
    CBoxAnswerer boxes([&](const std::wstring&) { return answer; });
    Banner([&](WndSelectTextAnimator* dialog) {
        // The notice is sent with the button itself, as a name would not tell one row's button
        // from another's.
        dialog->GetPaintManager()->SendNotify(PackDelete(dialog, 0), L"click");
        EXPECT_EQ(In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME")->GetCount(), 2) << "cancelled";
        answer = 0;
        dialog->GetPaintManager()->SendNotify(PackDelete(dialog, 0), L"click");
        EXPECT_EQ(In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME")->GetCount(), 1);
        // The list was rebuilt, so the remaining pack has moved up to row 0.
        EXPECT_EQ(CPackList::PackOf(PackOption(dialog, 0)), L"52_火焰");
    });
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>(2, L"确定要删除该背景动画！"));
    // The map now marks the pack as one to download again, the same state as a pack that was never
    // fetched.
    EXPECT_TRUE(m_pWnd->GetBackAnimatorMap()[L"51_金色飘带"].bNeedDownload);
    EXPECT_FALSE(PathFileExistsW(pack.c_str()));
    EXPECT_FALSE(PathFileExistsW(Utf8ToWide(Folder("backanimator") + "51_金色飘带.zip").c_str()));
    EXPECT_TRUE(PathFileExistsW(Utf8ToWide(Folder("backanimator") + "51_金色飘带.png").c_str()));
}

// A pack downloaded while a dialog of its kind is open (from the shop the dialog
// opened) is listed at the main window's notice, without 刷新列表.
TEST_F(DecoratedTextDialogs, APackDownloadedMeanwhileIsListedAtOnce)
{
    ASSERT_TRUE(Open());
    AddScorePack("61_足球比分", TextScoreDescription(ScoreItem(1, true)));
    AddBannerPack("51_金色飘带", BannerDescription(400, 80));
    Score([&](WndSelectTextScore* dialog) {
        CListUI* list = In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME");
        ASSERT_EQ(list->GetCount(), 1);
        // Files and map entry come first, as the dialog reads them again when it handles the
        // notice posted next.
        AddScorePack("62_篮球比分", TextScoreDescription(ScoreItem(1, true)));
        ::PostMessageW(dialog->GetHWND(), WM_PACK_LIST_CHANGED, 0, 0);
        // The notice is posted, not sent, so it is handled only while messages are pumped.
        EXPECT_TRUE(PumpUntil([&] { return list->GetCount() == 2; }));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    Banner([&](WndSelectTextAnimator* dialog) {
        CListUI* list = In<CListUI>(dialog, L"ID_LIST_ANIMATOR_BACK_INAME");
        ASSERT_EQ(list->GetCount(), 1);
        AddBannerPack("52_火焰", BannerDescription(300, 50));
        ::PostMessageW(dialog->GetHWND(), WM_PACK_LIST_CHANGED, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return list->GetCount() == 2; }));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
}

// Only the items the description marks are used, with their edits' texts and their
// index as number; a listed face in other letter case is the listed face, an
// unlisted one the default; item 15 is never touched.
TEST_F(DecoratedTextDialogs, ScoreBoardUsesTheItemsItsDescriptionMarks)
{
    ASSERT_TRUE(Open());
    // Five cases in one pack: items 1 and 3 are marked, item 2 is marked as unused, item 4 is no
    // object, and item 5 has the string "yes" where a boolean belongs. Only items 1 and 3 count as
    // used.
    AddScorePack("61_足球比分", TextScoreDescription(ScoreItem(1, true, "黑体") + "," + ScoreItem(2, false) + "," +
                                                      ScoreItem(3, true, "noto sans cjk sc") + "," +
                                                      R"("textscore04":"not an object","textscore05":{"hastext":"yes"})"));
    Score([&](WndSelectTextScore* dialog) {
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_OPT_SCORE_EFFECT_IN")->IsSelected());
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_OPT_SCORE_EFFECT_OUT")->IsSelected());
        for (int i = 1; i <= 14; ++i) {
            wchar_t edit[32];
            swprintf(edit, 32, L"ID_EDIT_SCORE_TEXT%02d", i);
            EXPECT_EQ(In<CEditUI>(dialog, edit)->IsEnabled(), i == 1 || i == 3) << "only the pack's texts take values: " << i;
            // The disabled edits are given a text as well, so the empty texts expected further
            // down show that OK skips these items and does not just find their edits empty.
            In<CEditUI>(dialog, edit)->SetText(i == 3 ? std::wstring(600, L'分').c_str() : (L"文字" + std::to_wstring(i)).c_str());
        }
        // Both effects start selected and only this one is switched off, so a mix-up of the two
        // would show in bFadeIn and bFadeOut.
        In<COptionUI>(dialog, L"ID_OPT_SCORE_EFFECT_IN")->Selected(false);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    auto board = std::make_unique<stTextScoreInfo>();
    ASSERT_EQ(m_engine.GetTextScoreSource(names[0].c_str(), board.get()), 1);
    EXPECT_FALSE(board->bFadeIn);
    EXPECT_TRUE(board->bFadeOut);
    EXPECT_EQ(board->nX, 100);
    EXPECT_EQ(board->nWidth, 400);
    EXPECT_STREQ(board->szPackName, L"61_足球比分");
    EXPECT_EQ(std::wstring(board->szBackImage), Utf8ToWide(Folder("textscore")) + L"61_足球比分/bg.png");
    // Numbers count from 0 while the keys and edits count from 1: textscore01 is items[0] with
    // number 0, and textscore03 is items[2] with number 2. An unused item has -1.
    EXPECT_EQ(board->items[0].nNumber, 0);
    EXPECT_STREQ(board->items[0].text.szText, L"文字1");
    EXPECT_STREQ(board->items[0].text.szFace, L"黑体");
    EXPECT_EQ(board->items[0].nAlign, 1);
    EXPECT_EQ(board->items[2].nNumber, 2);
    EXPECT_STREQ(board->items[2].text.szFace, L"Noto Sans CJK SC") << "the listed face, not the pack's spelling";
    EXPECT_EQ(wcslen(board->items[2].text.szText), (size_t)kObsTextChars - 1) << "600 characters cut to 511";
    // Index 1 is the item with hastext false, 3 the one that is no object, 4 the one with "yes"; 5
    // and 13 do not occur in the description at all.
    for (int unused : {1, 3, 4, 5, 13}) {
        EXPECT_EQ(board->items[unused].nNumber, -1) << unused;
        EXPECT_STREQ(board->items[unused].text.szText, L"") << unused;
    }
    EXPECT_EQ(board->items[14].nNumber, -1) << "item 15 keeps its default";
}

// A face no engine font matches draws in the default face; a description that
// names a picture outside the pack, or is missing, brings the load message and adds
// nothing; editing, Cancel hands back the record read at open.
TEST_F(DecoratedTextDialogs, ScoreBoardRefusesBadPacksAndCancelKeepsTheBoard)
{
    ASSERT_TRUE(Open());
    AddScorePack("61_足球比分", TextScoreDescription(ScoreItem(1, true, "没有这个字体")));
    std::wstring climbing = AddScorePack("62_越界", R"({"textscorePath":"../../../../x.png"})");
    // Listed as downloaded but without a folder, so its description is missing when OK wants to
    // load it.
    m_pWnd->GetTextScoreMap()[L"63_未下载"] = {"http://127.0.0.1/zip", false, L""};
    std::vector<std::wstring> texts;
    {
        CBoxAnswerer boxes;
        Score([&](WndSelectTextScore* dialog) {
            // Row 1 climbs out of its pack and row 2 has no files; row 0, used afterwards, is the
            // good pack with the unknown font.
            for (int bad : {1, 2}) {
                PackOption(dialog, bad)->Selected(true);
                Click(dialog, L"ID_Lum_Button_OK_UI");
            }
            EXPECT_TRUE(StaysOpen(dialog));
            EXPECT_EQ(m_engine.CountCalls("AddTextScoreSource"), 0);
            PackOption(dialog, 0)->Selected(true);
            In<CEditUI>(dialog, L"ID_EDIT_SCORE_TEXT01")->SetText(L"主队");
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
        texts = boxes.texts;
    }
    EXPECT_EQ(texts, std::vector<std::wstring>(2, L"加载资源文件失败，请删除重新下载！"));
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    auto board = std::make_unique<stTextScoreInfo>();
    ASSERT_EQ(m_engine.GetTextScoreSource(names[0].c_str(), board.get()), 1);
    EXPECT_STREQ(board->items[0].text.szFace, L"微软雅黑");

    // Selecting the new board makes the next Score call open it for editing instead of adding
    // another.
    ASSERT_EQ(m_engine.SelectSource(names[0].c_str()), 1);
    Score([&](WndSelectTextScore* dialog) {
        EXPECT_EQ(EditText(dialog, L"ID_EDIT_SCORE_TEXT01"), L"主队");
        In<CEditUI>(dialog, L"ID_EDIT_SCORE_TEXT01")->SetText(L"客队");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    // Reads into the same record, so 主队 here is what the engine holds after Cancel and not the 客队
    // typed in the dialog.
    ASSERT_EQ(m_engine.GetTextScoreSource(names[0].c_str(), board.get()), 1);
    EXPECT_STREQ(board->items[0].text.szText, L"主队");
    // Still the one add from the first dialog; editing and cancelling did not create a second
    // board.
    EXPECT_EQ(m_engine.CountCalls("AddTextScoreSource"), 1);
}

} // namespace

namespace {

// Saves a picture of each dialog to the build folder for viewing by eye; the test itself checks
// only the pixel sizes, so a change of a dialog's layout size needs new numbers here.
TEST_F(DecoratedTextDialogs, Screenshots)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    ASSERT_TRUE(Open());
    AddBannerPack("51_金色飘带", BannerDescription(400, 80));
    AddBannerPack("52_火=焰", BannerDescription(300, 50));   // its thumbnail shows too
    AddScorePack("61_足球比分", TextScoreDescription(ScoreItem(1, true)));
    AddScorePack("62_篮球比分", TextScoreDescription(ScoreItem(1, true)));
    Banner([&](WndSelectTextAnimator* dialog) {
        In<CEditUI>(dialog, L"ID_EDIT_ANIMATOR_TEXT")->SetText(L"欢迎来到直播间");
        QImage shot = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "text_animator_dialog.png");
        EXPECT_EQ(shot.size(), QSize(629, 459));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    Score([&](WndSelectTextScore* dialog) {
        In<CEditUI>(dialog, L"ID_EDIT_SCORE_TEXT01")->SetText(L"主队 2");
        QImage shot = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "text_score_dialog.png");
        EXPECT_EQ(shot.size(), QSize(729, 594));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
}

} // namespace

namespace {

// A banner or board that cannot be read when the dialog opens (gone meanwhile):
// Cancel writes nothing back to that name.
TEST_F(DecoratedTextDialogs, CancelAfterAFailedReadAtOpenWritesNothing)
{
    ASSERT_TRUE(Open());
    // The counts at the end must cover only the two dialogs, not what opening the main window
    // called.
    m_engine.ClearCalls();
    // Opens the dialog directly and not through the menu, so that it can be given a source name
    // the engine does not have. An ASSERT in here leaves only this lambda, and the second dialog
    // is still tried.
    auto run = [&](CWndBase* dialog, const wchar_t* title) {
        ASSERT_TRUE(dialog->CreateWnd(m_pWnd->GetHWND(), title, WS_POPUP, WS_EX_TOOLWINDOW));
        QTimer timer;
        timer.setInterval(10);
        // Started before ShowModal, as in RunDialog, so that the click on Cancel happens inside
        // the modal loop.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(nullptr, title);
            if (!window) return;
            timer.stop();
            Click(dynamic_cast<WindowImplBase*>(WindowProcOf(window)), L"ID_Lum_Button_Cancel_UI");
        });
        timer.start();
        // 2 is the modal result of Cancel.
        EXPECT_EQ(dialog->ShowModal(), 2u);
    };
    run(new WndSelectTextAnimator(L"select_text_animator.xml", L"skin", m_pWnd, L"已经没有"), L"星澜文字动画");
    run(new WndSelectTextScore(L"select_text_score.xml", L"skin", m_pWnd, L"已经没有"), L"星澜文字比分");
    // Exactly one read for each dialog shows that the read at open was really tried, so the
    // missing updates below are not simply due to a dialog that did nothing.
    EXPECT_EQ(m_engine.CountCalls("GetTextAnimatorSource"), 1);
    EXPECT_EQ(m_engine.CountCalls("GetTextScoreSource"), 1);
    EXPECT_EQ(m_engine.CountCalls("UpdateTextAnimatorSource"), 0);
    EXPECT_EQ(m_engine.CountCalls("UpdateTextScoreSource"), 0);
}

// A pack whose name holds "=" or a quote shows its thumbnail in both lists.
TEST_F(DecoratedTextDialogs, PackThumbnailsShowWhateverTheTitleHolds)
{
    ASSERT_TRUE(Open());
    AddBannerPack("51_甲=乙", BannerDescription(400, 80));
    AddBannerPack("52_it's", BannerDescription(400, 80));
    AddScorePack("61_比=分", TextScoreDescription(ScoreItem(1, true)));
    Banner([&](WndSelectTextAnimator* dialog) {
        // Row 0 is the title with "=" and row 1 the one with the quote, each checked separately so
        // that the message names the row that failed.
        for (int row : {0, 1}) EXPECT_TRUE(dialog_test::ShowsPicture(PackOption(dialog, row))) << row;
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    Score([&](WndSelectTextScore* dialog) {
        EXPECT_TRUE(dialog_test::ShowsPicture(PackOption(dialog, 0)));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
}

// The window manager's close is Cancel: what the dialog read at open goes back to
// the engine, as the Cancel button does.
TEST_F(DecoratedTextDialogs, TheWindowManagersCloseIsCancel)
{
    ASSERT_TRUE(Open());
    AddBannerPack("51_金色飘带", BannerDescription(400, 80));
    AddScorePack("61_足球比分", TextScoreDescription(ScoreItem(1, true)));
    // Nothing was added before, so these two dialogs add one banner and one board through OK; the
    // loop below then opens each for editing.
    Banner([&](WndSelectTextAnimator* dialog) {
        PackOption(dialog, 0)->Selected(true);
        In<CEditUI>(dialog, L"ID_EDIT_ANIMATOR_TEXT")->SetText(L"横幅");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    Score([&](WndSelectTextScore* dialog) {
        PackOption(dialog, 0)->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 2u);
    // Drops the calls made while adding, so the update counts at the end belong to the two closes
    // alone.
    m_engine.ClearCalls();
    for (const std::wstring& name : names) {
        ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
        auto close = [](WindowImplBase* dialog) {
            HWND window = dialog->GetHWND();
            // Closes the Qt widget itself, the way a window manager's close arrives, and not with
            // the WM_CLOSE message that RunDialog posts to dialogs left open.
            WidgetFromHandle(window)->close();
            // Waits until the window is gone, so that RunDialog finds nothing left to close and
            // its own WM_CLOSE cannot be what ends the dialog.
            EXPECT_TRUE(PumpUntil([window] { return !IsWindow(window); }, 5000));
        };
        // The source's kind decides which dialog to open, so the loop does not depend on the order
        // of the rows.
        if (m_engine.GetSourceType(name.c_str()) == OBS_KIND_TEXT_ANIMATOR)
            Banner([&](WndSelectTextAnimator* dialog) { close(dialog); });
        else
            Score([&](WndSelectTextScore* dialog) { close(dialog); });
    }
    // One update for each kind is the write-back of Cancel; none would mean that the close skipped
    // it, and two that it ran twice.
    EXPECT_EQ(m_engine.CountCalls("UpdateTextAnimatorSource"), 1);
    EXPECT_EQ(m_engine.CountCalls("UpdateTextScoreSource"), 1);
}

} // namespace
