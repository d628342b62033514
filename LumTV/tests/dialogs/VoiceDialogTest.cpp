// The sound board in a real main window, against the site simulator's lists and the
// recording fake engine: the atmosphere list fetched once and again when forced, the
// two shortcut files made and read, the shortcut menu, the number-pad keys, an
// atmosphere started through the main window with its kept position, and pack
// names from the shortcut files that must not lead out of the folder.
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "SiteSimulator.h"
#include "TextHelpers.h"
#include "dialogs/AtmospherePack.h"
#include "dialogs/WndSelectVoice.h"

#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";

class VoiceDialog : public TSimulatorSuite<VoiceDialog> {
protected:
    void SetUp() override
    {
        if (!s_bStarted) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(s_pSim->Reset());
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
        m_engine.AddScene(kScene);
        m_engine.SelectScene(kScene);
        ASSERT_TRUE(main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000));
    }
    void TearDown() override
    {
        if (HWND voice = ::FindWindowW(nullptr, L"星澜音效")) DestroyWindow(voice);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    CWndSelectVoice* OpenVoice()
    {
        m_pWnd->OpenVoiceDialog();
        HWND window = ::FindWindowW(nullptr, L"星澜音效");
        auto* dialog = window ? dynamic_cast<CWndSelectVoice*>(WindowProcOf(window)) : nullptr;
        EXPECT_TRUE(dialog && PumpUntil([dialog] { return dialog->IsPrepared(); }));
        return dialog;
    }
    int AtmosphereListRequests() { return (int)s_pSim->RequestPaths("/app/Decoration/list/id/9").size(); }
    std::wstring Folder(DecorationCategory category) { return GetDecorationFolder(category); }
    // An atmosphere pack on disk as a download leaves it, listed as downloaded.
    void AddAtmosphere(const std::wstring& name, const std::string& description)
    {
        std::string pack = WideToUtf8(Folder(DECORATION_ATMOSPHERE) + name) + "/";
        CreateDirectoryChain(Utf8ToWide(pack + "frames/"));
        QImage frame(16, 9, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        frame.save(QString::fromStdString(pack + "frames/000.png"), "PNG");
        std::ofstream(pack + "atmosphere.json", std::ios::binary) << description;
        m_pWnd->GetAtmosphereMap()[name] = {"http://127.0.0.1/zip", false, L""};
    }
    std::wstring Slot(CWndSelectVoice* dialog, int n)
    {
        CControlUI* button = In<CControlUI>(dialog, (L"ID_BTN_VOICE_" + std::to_wstring(n)).c_str());
        return std::wstring(button->GetText().GetData()) + L"|" + button->GetUserData().GetData();
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};

// The first opening fetches the atmosphere list and makes both shortcut files with
// "(空)"; a second opening raises the first window; only "强制刷新" fetches again.
TEST_F(VoiceDialog, TheAtmosphereListIsFetchedOnceAndAgainWhenForced)
{
    int before = AtmosphereListRequests();
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(AtmosphereListRequests(), before + 1);
    EXPECT_FALSE(m_pWnd->GetAtmosphereMap().empty()) << "the site's atmospheres are known";
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(Slot(dialog, n), L"(空)|0_0") << n;
        EXPECT_EQ(GetProfileString(dialog->GetVoiceIni(), L"voice", std::to_wstring(n)), L"(空)");
        EXPECT_EQ(GetProfileString(dialog->GetAtmosphereIni(), L"atmosphere", std::to_wstring(n)), L"(空)");
    }
    HWND first = dialog->GetHWND();
    m_pWnd->OpenVoiceDialog();
    EXPECT_EQ(::FindWindowW(nullptr, L"星澜音效"), first) << "one sound board";
    EXPECT_EQ(AtmosphereListRequests(), before + 1);

    EXPECT_FALSE(In<CControlUI>(dialog, L"ID_HOR_ATMOSPHERE_POS")->IsVisible());
    In<COptionUI>(dialog, L"ID_SELECT_OPT_ATMOSPHERE")->Selected(true);
    EXPECT_TRUE(In<CControlUI>(dialog, L"ID_HOR_ATMOSPHERE_POS")->IsVisible());
    Click(dialog, L"ID_BTN_REFRESH_ATMOSPHERE");
    EXPECT_EQ(AtmosphereListRequests(), before + 2);
    In<COptionUI>(dialog, L"ID_SELECT_OPT_VOICE")->Selected(true);
    EXPECT_FALSE(In<CControlUI>(dialog, L"ID_HOR_ATMOSPHERE_POS")->IsVisible());
}

// A slot named in both files is the atmosphere; names the site does not list are
// empty; a menu choice moves an item to its slot and empties the slot that had it;
// OK writes both files.
TEST_F(VoiceDialog, ShortcutsAreReadAssignedAndWritten)
{
    AddAtmosphere(L"81_烟花", R"({"hasAtmosphere":true,"backAtmosphere":{"atmosphereDuraion":3000,"frameDuration":40,"pngFilePath":"frames"}})");
    CreateDirectoryChain(Folder(DECORATION_SOUND));
    std::wstring voiceIni = Folder(DECORATION_SOUND) + L"VoiceList.ini", atmosphereIni = Folder(DECORATION_ATMOSPHERE) + L"AtmosphereList.ini";
    ASSERT_FALSE(m_pWnd->GetVoiceMap().empty()) << "the site's sound effects";
    std::wstring sound = m_pWnd->GetVoiceMap().begin()->first;
    m_pWnd->GetVoiceMap()[sound].bNeedDownload = false;   // as after the shop fetched it
    for (int n = 1; n <= 9; ++n) {
        WritePrivateProfileStringW(L"voice", std::to_wstring(n).c_str(), L"(空)", voiceIni.c_str());
        WritePrivateProfileStringW(L"atmosphere", std::to_wstring(n).c_str(), L"(空)", atmosphereIni.c_str());
    }
    WritePrivateProfileStringW(L"voice", L"3", sound.c_str(), voiceIni.c_str());
    WritePrivateProfileStringW(L"atmosphere", L"3", L"81_烟花", atmosphereIni.c_str());
    WritePrivateProfileStringW(L"voice", L"5", sound.c_str(), voiceIni.c_str());
    WritePrivateProfileStringW(L"voice", L"6", L"99_不再提供", voiceIni.c_str());
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Slot(dialog, 3), L"烟花|81_1") << "the atmosphere wins";
    EXPECT_EQ(dialog->GetSlot(5).nKind, 0);
    EXPECT_EQ(Slot(dialog, 6), L"(空)|0_0") << "no longer listed";

    // The sound list's first item, given to slot 2: slot 5 had it and is emptied.
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_VOICE_NATIVE");
    ASSERT_GT(list->GetCount(), 0);
    CControlUI* first = dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_1");
    ASSERT_NE(first, nullptr);
    dialog->SetMenuSubject(first);
    dialog->OnMenuCommand(L"ID_MENU_VOICE_2");
    EXPECT_EQ(dialog->GetSlot(2).strName, std::wstring(first->GetText().GetData()));
    EXPECT_EQ(Slot(dialog, 5), L"(空)|0_0");
    Click(dialog, L"ID_Lum_Button_OK_UI");
    EXPECT_EQ(GetProfileString(voiceIni, L"voice", L"2"), sound);
    EXPECT_EQ(GetProfileString(voiceIni, L"voice", L"5"), L"(空)");
    EXPECT_EQ(GetProfileString(voiceIni, L"voice", L"3"), L"(空)");
    EXPECT_EQ(GetProfileString(atmosphereIni, L"atmosphere", L"3"), L"81_烟花");
}

// Number-pad 4 on an atmosphere slot shows it through the main window under 99999,
// placed where the host kept it (a kept width of 0 leaves the frames' own size).
TEST_F(VoiceDialog, ANumberPadKeyStartsTheAtmosphereWhereTheHostKeptIt)
{
    AddAtmosphere(L"82_彩带", R"({"atmosphereX":100,"atmosphereY":50,"atmosphereWidth":640,"atmosphereHeight":360,"hasVoice":false,)"
                              R"("hasAtmosphere":true,"backAtmosphere":{"atmosphereDuraion":3000,"frameDuration":40,"pngFilePath":"frames"}})");
    ASSERT_TRUE(SaveAtmospherePos(30, 40, 0, 0, L"82_彩带", Folder(DECORATION_ATMOSPHERE) + L"AtmospherePos.ini"));
    CreateDirectoryChain(Folder(DECORATION_SOUND));
    WritePrivateProfileStringW(L"atmosphere", L"4", L"82_彩带", (Folder(DECORATION_ATMOSPHERE) + L"AtmosphereList.ini").c_str());
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    m_engine.ClearCalls();
    SendMessageW(dialog->GetHWND(), WM_KEYDOWN, 0x64, 0);   // VK_NUMPAD4
    ASSERT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 1);
    std::vector<std::wstring> names = m_engine.GetSourceNames();
    ASSERT_FALSE(names.empty());
    std::vector<wchar_t> buffers(7 * kObsTextChars, 0);
    stTextInfo text;
    stAnimInfo anim;
    text.pText = &buffers[0];
    anim.pBackPictures = &buffers[kObsTextChars];
    ASSERT_EQ(m_engine.GetTextAnimatorSource(names[0].c_str(), &text, &anim), 1);
    EXPECT_EQ(anim.nMarqueeId, 99999);
    EXPECT_EQ(anim.nAtmosphere, 1);
    EXPECT_EQ(anim.nX, 30);
    EXPECT_EQ(anim.nY, 40);
    EXPECT_EQ(anim.nAreaWidth, -1) << "a kept width of 0 is no size";
    EXPECT_EQ(anim.nMiddleDuration, 3000);
    EXPECT_EQ(std::wstring(anim.pBackPictures), Folder(DECORATION_ATMOSPHERE) + L"82_彩带/frames");

    // A name from outside the folder plays nothing.
    EXPECT_EQ(dialog->GetAtmospherePathName(L"../../etc"), L"");
    EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource") + m_engine.CountCalls("UpdateTextAnimatorSource"), 1);
}

} // namespace

namespace {

TEST_F(VoiceDialog, Screenshots)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    AddAtmosphere(L"81_烟花", R"({"hasAtmosphere":true})");
    AddAtmosphere(L"82_彩带", R"({"hasAtmosphere":true})");
    for (auto& [name, item] : m_pWnd->GetVoiceMap()) item.bNeedDownload = false;
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    QImage narrow = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "voice_dialog_narrow.png");
    EXPECT_EQ(narrow.size(), QSize(280, 420));
    // Beside the main window the widened board may leave the screen: the picture is taken at the left.
    SetWindowPos(dialog->GetHWND(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Click(dialog, L"ID_BTN_VOICE_EXPAND");
    PumpUntil([] { return false; }, 200);
    QImage wide = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "voice_dialog_wide.png");
    EXPECT_EQ(wide.size(), QSize(740, 420));
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_VOICE_NATIVE");
    ASSERT_GT(list->GetCount(), 0);
    CControlUI* first = dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_1");
    RECT at = first->GetPos();
    dialog->OnShortcutMenu(POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2});
    PumpUntil([] { return false; }, 300);
    QImage menu = dialog_test::ShootWindow(dialog->GetHWND(), dialog_test::BuildFolder() + "voice_dialog_menu.png");
    EXPECT_FALSE(menu.isNull());
}

} // namespace
