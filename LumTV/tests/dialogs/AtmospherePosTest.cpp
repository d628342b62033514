// Atmosphere packs: the description "atmosphere.json" as read for playback and the
// editor (wrong types, names leading out of the pack), the positions kept in
// "AtmospherePos.ini", and the position editor over the main window with the fake
// engine: the pack defaults, the edits' limits, saving in the pack's proportions,
// restoring, and which controls the custom-position option enables.
#include "DialogTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/AtmospherePack.h"
#include "dialogs/WndAtmospherePos.h"

#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <fstream>

using namespace startup_test;
using namespace DuiLib;
using dialog_test::Click;
using dialog_test::In;
using dialog_test::Notify;

namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class AtmospherePacks : public CFakeEngineWindowTest {
protected:
    AtmospherePacks() : CFakeEngineWindowTest(L"10001", L"场景一", "token-abc") {}
    std::string Folder() { return WideToUtf8(GetDecorationFolder(DECORATION_ATMOSPHERE)); }
    std::wstring AddPack(const std::string& name, const std::string& description, bool listed = true)
    {
        std::string pack = Folder() + name + "/";
        CreateDirectoryChain(Utf8ToWide(pack + "frames/"));
        QImage thumb(40, 24, QImage::Format_ARGB32);
        thumb.fill(Qt::magenta);
        thumb.save(QString::fromStdString(Folder() + name + ".png"), "PNG");
        thumb.save(QString::fromStdString(pack + "thumb.png"), "PNG");
        WriteFile(pack + "atmosphere.json", description);
        if (listed && m_pWnd) m_pWnd->GetAtmosphereMap()[Utf8ToWide(name)] = {"http://127.0.0.1/zip", false, L""};
        return Utf8ToWide(pack);
    }
    std::wstring Ini() { return Utf8ToWide(Folder()) + L"AtmospherePos.ini"; }
    // Runs the editor from a test window, the steps inside its modal loop.
    void RunEditor(const std::function<void(CWndAtmospherePos*)>& steps)
    {
        bool ran = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(nullptr, L"星澜气氛位置");
            auto* editor = window ? dynamic_cast<CWndAtmospherePos*>(WindowProcOf(window)) : nullptr;
            if (ran || !editor || !editor->IsPrepared()) return;
            ran = true;
            timer.stop();
            SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
            steps(editor);
            if (IsWindow(window)) Click(editor, L"ID_Lum_Button_Cancel_UI");
        });
        timer.start();
        EXPECT_EQ(CWndAtmospherePos::Run(m_pWnd, m_pWnd->GetHWND()), 2);
        EXPECT_TRUE(ran);
    }
};

const char kPack800[] = R"({"atmosphereX":100,"atmosphereY":50,"atmosphereWidth":800,"atmosphereHeight":200,)"
                        R"("animatonThumbnail":"thumb.png","hasVoice":true,"voiceFileName":"voice.wav",)"
                        R"("hasAtmosphere":true,"backAtmosphere":{"atmosphereDuraion":3000,"frameDuration":40,"pngFilePath":"frames"}})";

// The description's values, and what happens to wrong types and names from outside.
TEST_F(AtmospherePacks, TheDescriptionIsReadWithItsFilesKeptInsideThePack)
{
    CreateDirectoryChain(GetDecorationFolder(DECORATION_ATMOSPHERE));
    std::wstring pack = AddPack("81_烟花", kPack800, false);
    stAtmosphereInfo info;
    ASSERT_TRUE(ReadAtmosphereInfo(pack, info));
    EXPECT_EQ(info.nX, 100);
    EXPECT_EQ(info.nWidth, 800);
    EXPECT_EQ(info.strThumbnail, pack + L"thumb.png");
    EXPECT_TRUE(info.bHasVoice);
    EXPECT_EQ(info.strVoice, pack + L"voice.wav");
    EXPECT_TRUE(info.bHasAtmosphere);
    EXPECT_EQ(info.nDuration, 3000);
    EXPECT_EQ(info.nFrameDuration, 40);
    EXPECT_EQ(info.strFrames, pack + L"frames");

    struct stCase { const char* json; bool read, voice, atmosphere; int width; const char* why; } cases[] = {
        {R"({"atmosphereWidth":"800","hasVoice":"true","voiceFileName":"v.wav"})", true, false, false, 0, "wrong types are missing"},
        {R"({"hasVoice":true,"voiceFileName":"../../../../etc/passwd"})", true, false, false, 0, "a voice outside the pack"},
        {R"({"hasVoice":true,"voiceFileName":"/etc/passwd"})", true, false, false, 0, "an absolute voice"},
        {R"({"hasAtmosphere":true,"backAtmosphere":{"pngFilePath":"../.."}})", true, false, false, 0, "frames outside"},
        {R"({"hasAtmosphere":true,"backAtmosphere":[1,2]})", true, false, false, 0, "a block that is no object"},
        {R"([1,2,3])", false, false, false, 0, "no object"},
        {R"({"atmosphereWidth":)", false, false, false, 0, "no JSON"},
    };
    for (const stCase& c : cases) {
        WriteFile(WideToUtf8(pack) + "atmosphere.json", c.json);
        stAtmosphereInfo read;
        read.nWidth = 7;
        EXPECT_EQ(ReadAtmosphereInfo(pack, read), c.read) << c.why;
        EXPECT_EQ(read.bHasVoice, c.voice) << c.why;
        EXPECT_EQ(read.bHasAtmosphere, c.atmosphere) << c.why;
        EXPECT_EQ(read.nWidth, c.read ? c.width : 7) << c.why;
    }
    WriteFile(WideToUtf8(pack) + "atmosphere.json", std::string(70 * 1024, ' ') + "{}");
    EXPECT_FALSE(ReadAtmosphereInfo(pack, info)) << "a description beyond 64 KB";
}

// Kept positions: missing values read -1, widths and heights of 0 read -1, and a
// pack whose four values are -1 has none.
TEST_F(AtmospherePacks, KeptPositionsReadBackAsWritten)
{
    CreateDirectoryChain(GetDecorationFolder(DECORATION_ATMOSPHERE));
    int x = 0, y = 0, cx = 0, cy = 0;
    EXPECT_FALSE(LoadAtmospherePos(x, y, cx, cy, L"81_烟花", Ini()));
    EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({-1, -1, -1, -1}));
    struct stCase { int x, y, cx, cy; bool kept; std::vector<int> read; const char* why; } cases[] = {
        {10, 20, 400, 100, true, {10, 20, 400, 100}, "as written"},
        {10, 20, 0, 0, true, {10, 20, -1, -1}, "no size: the frames' own"},
        {-1, -1, 0, -1, false, {-1, -1, -1, -1}, "all -1 is none"},
        {-1920, 1080, 20, 5, true, {-1920, 1080, 20, 5}, "the edges"},
    };
    for (const stCase& c : cases) {
        ASSERT_TRUE(SaveAtmospherePos(c.x, c.y, c.cx, c.cy, L"81_烟花", Ini()));
        EXPECT_EQ(LoadAtmospherePos(x, y, cx, cy, L"81_烟花", Ini()), c.kept) << c.why;
        EXPECT_EQ(std::vector<int>({x, y, cx, cy}), c.read) << c.why;
    }
    // A pack name may hold "[": its place reads back after saving twice.
    for (int round = 0; round < 2; ++round) ASSERT_TRUE(SaveAtmospherePos(7, 8, 90, 30, L"84_[烟花", Ini()));
    EXPECT_TRUE(LoadAtmospherePos(x, y, cx, cy, L"84_[烟花", Ini()));
    EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({7, 8, 90, 30}));
    WritePrivateProfileStringW(L"82_彩带", L"x", L"abc", Ini().c_str());
    EXPECT_TRUE(LoadAtmospherePos(x, y, cx, cy, L"82_彩带", Ini())) << "a value without a number reads 0";
    EXPECT_EQ(x, 0);
}

// The editor: the first downloaded pack with its defaults; the edits' limits; saving
// a width keeps the pack's proportions; restoring writes the defaults; the option
// switches between preview and input.
TEST_F(AtmospherePacks, TheEditorSavesInThePacksProportionsAndRestores)
{
    ASSERT_TRUE(Open());
    AddPack("81_烟花", kPack800);
    AddPack("82_彩带", R"({"atmosphereX":0,"atmosphereY":0,"atmosphereWidth":0,"atmosphereHeight":0})");
    m_pWnd->GetAtmosphereMap()[L"83_未下载"] = {"http://127.0.0.1/zip", true, L""};
    std::vector<std::wstring> asked;
    {
        CBoxAnswerer boxes;
        RunEditor([&](CWndAtmospherePos* editor) {
            CComboUI* combo = In<CComboUI>(editor, L"ID_COM_ATMOSPHER_IMAGE_LIST");
            ASSERT_EQ(combo->GetCount(), 2) << "only downloaded packs";
            EXPECT_EQ(std::wstring(combo->GetText().GetData()), L"烟花");
            EXPECT_EQ(std::wstring(In<CEditUI>(editor, L"ID_EDIT_ATMOSPHER_POS_CX")->GetText().GetData()), L"800");
            EXPECT_TRUE(In<CControlUI>(editor, L"ID_BTN_ATMOSPHER_PREVIEW_POS")->IsEnabled());
            EXPECT_FALSE(In<CControlUI>(editor, L"ID_BTN_ATMOSPHER_SAVE_POS")->IsEnabled());
            In<COptionUI>(editor, L"ID_OPT_ATMOSPHER_OPEN_POS")->Selected(true);
            EXPECT_FALSE(In<CControlUI>(editor, L"ID_BTN_ATMOSPHER_PREVIEW_POS")->IsEnabled());
            EXPECT_TRUE(In<CControlUI>(editor, L"ID_EDIT_ATMOSPHER_POS_X")->IsEnabled());

            struct { const wchar_t* edit; const wchar_t* typed; const wchar_t* shown; } edits[] = {
                {L"ID_EDIT_ATMOSPHER_POS_X", L"5000", L"1920"}, {L"ID_EDIT_ATMOSPHER_POS_X", L"", L"100"},
                {L"ID_EDIT_ATMOSPHER_POS_Y", L"-2000", L"-1080"}, {L"ID_EDIT_ATMOSPHER_POS_CX", L"5", L"20"},
                {L"ID_EDIT_ATMOSPHER_POS_CX", L"12ab", L"20"}, {L"ID_EDIT_ATMOSPHER_POS_CX", L"400", L"400"},
            };
            for (const auto& e : edits) {
                In<CEditUI>(editor, e.edit)->SetText(e.typed);
                Notify(editor, e.edit, L"killfocus");
                EXPECT_EQ(std::wstring(In<CEditUI>(editor, e.edit)->GetText().GetData()), std::wstring(e.shown)) << e.typed;
            }
            Click(editor, L"ID_BTN_ATMOSPHER_SAVE_POS");
            int x, y, cx, cy;
            EXPECT_TRUE(LoadAtmospherePos(x, y, cx, cy, L"81_烟花", Ini()));
            EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({100, -1080, 400, 100}));

            combo->SelectItem(1);
            EXPECT_EQ(std::wstring(In<CEditUI>(editor, L"ID_EDIT_ATMOSPHER_POS_CX")->GetText().GetData()), L"-1")
                << "a pack of width 0 shows -1";
            In<CEditUI>(editor, L"ID_EDIT_ATMOSPHER_POS_CX")->SetText(L"300");
            Click(editor, L"ID_BTN_ATMOSPHER_SAVE_POS");
            EXPECT_TRUE(LoadAtmospherePos(x, y, cx, cy, L"82_彩带", Ini()));
            EXPECT_EQ(cy, -1) << "without a pack width the height is the frames'";

            combo->SelectItem(0);
            EXPECT_EQ(std::wstring(In<CEditUI>(editor, L"ID_EDIT_ATMOSPHER_POS_Y")->GetText().GetData()), L"-1080")
                << "the kept position replaces the defaults";
            Click(editor, L"ID_BTN_ATMOSPHER_RESTORE_POS");
            EXPECT_TRUE(LoadAtmospherePos(x, y, cx, cy, L"81_烟花", Ini()));
            EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({100, 50, 800, 200}));
        });
        asked = boxes.texts;
    }
    EXPECT_EQ(asked, std::vector<std::wstring>{L"是否还原默认的气氛位置！"});
    // Each pack's description is read between the two lines of its choice.
    std::wstring log = LogText(m_folders.AppData());
    size_t at = 0;
    for (int choice = 0; choice < 3; ++choice) {
        for (const wchar_t* line : {L"CWndAtmospherePos::SetAtmosphereInfo Start: ", L"CWndAtmospherePos::GetAtmospherePos Start: ",
                                    L"CWndAtmospherePos::SetAtmosphereInfo End: "}) {
            at = log.find(line, at);
            ASSERT_NE(at, std::wstring::npos) << "choice " << choice << ": " << WideToUtf8(line);
        }
    }
}

// A pack whose title holds "=" shows its thumbnail.
TEST_F(AtmospherePacks, TheThumbnailShowsWhateverTheTitleHolds)
{
    ASSERT_TRUE(Open());
    AddPack("81_甲=乙", kPack800);
    RunEditor([&](CWndAtmospherePos* editor) {
        EXPECT_TRUE(dialog_test::ShowsPicture(In<CControlUI>(editor, L"ID_LAB_ATMOSPHER_IMAGE_BACK")));
    });
}

} // namespace

namespace {

TEST_F(AtmospherePacks, Screenshot)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    ASSERT_TRUE(Open());
    AddPack("81_烟花", kPack800);
    AddPack("82_彩带", kPack800);
    RunEditor([&](CWndAtmospherePos* editor) {
        QImage shot = dialog_test::ShootWindow(editor->GetHWND(), dialog_test::BuildFolder() + "atmosphere_pos_dialog.png");
        EXPECT_EQ(shot.size(), QSize(429, 260));
    });
}

} // namespace
