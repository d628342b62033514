// The sound board in a real main window, against the site simulator's lists and the
// recording fake engine: the atmosphere list fetched once and again when forced, the
// two shortcut files made and read, the shortcut menu, the number-pad keys, an
// atmosphere started through the main window with its kept position, and pack
// names from the shortcut files that must not lead out of the folder.
#include "VoiceDialogTestSupport.h"

#include "FileHelpers.h"
#include "tests/UiStallMeter.h"
#include "win32/Profile.h"

#include <QElapsedTimer>

using namespace DuiLib;
using namespace dialog_test;
using namespace startup_test;

namespace {

using VoiceDialog = CVoiceDialogFixture;

// The first opening fetches the atmosphere list (off the UI thread) and makes both
// shortcut files with "(空)"; a second opening raises the first window; only
// "强制刷新" fetches again.
TEST_F(VoiceDialog, TheAtmosphereListIsFetchedOnceAndAgainWhenForced)
{
    int before = AtmosphereListRequests();
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(ShowsProgramIcon(dialog));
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
    EXPECT_TRUE(PumpUntil([&] { return AtmosphereListRequests() == before + 2; }));
    EXPECT_TRUE(PumpUntil([&] { return !m_pWnd->IsAtmosphereListFetching(); }));
    In<COptionUI>(dialog, L"ID_SELECT_OPT_VOICE")->Selected(true);
    EXPECT_FALSE(In<CControlUI>(dialog, L"ID_HOR_ATMOSPHERE_POS")->IsVisible());
}

// Six thumbnails that never answer: the board opens at once and keeps answering
// while they are waited for, its slots wait for the list (OK writes nothing
// meanwhile), and closing the main window ends the fetch without waiting out the site.
TEST_F(VoiceDialog, ThumbnailsThatNeverAnswerLeaveTheBoardAnswering)
{
    CreateDirectoryChain(Folder(DECORATION_ATMOSPHERE));
    ASSERT_TRUE(WritePrivateProfileStringW(L"atmosphere", L"1", L"81_慢0", AtmosphereIni().c_str()));
    Json::Value list;
    list["status"] = 200;
    for (int i = 0; i < 6; ++i) {
        Json::Value item;
        item["id"] = std::to_string(81 + i);
        item["title"] = "慢" + std::to_string(i);
        item["thumb"] = "/never/" + std::to_string(i) + ".png";
        item["thumb_code"] = "0123456789abcdef0123456789abcdef";
        item["img_zip"] = "/never/" + std::to_string(i) + ".zip";
        item["check_code"] = "0123456789abcdef0123456789abcdef";
        list["data"]["list"].append(item);
    }
    Json::Value script;
    script["path"] = "/app/Decoration/list/id/9";
    script["body"] = list;
    ASSERT_TRUE(s_pSim->Script(script));
    Json::Value never;
    never["path"] = "/never/";
    never["prefix"] = true;
    never["delayMs"] = 600000;
    never["times"] = 6;
    ASSERT_TRUE(s_pSim->Script(never));

    QElapsedTimer opening;
    opening.start();
    CWndSelectVoice* dialog = OpenVoice(false);
    ASSERT_NE(dialog, nullptr);
    qint64 openMs = opening.elapsed();
    CUiStallMeter wait;
    wait.Restart();
    ASSERT_TRUE(PumpUntil([&] { return !s_pSim->RequestPaths("/never/0.png").empty(); }));
    PumpUntil([] { return false; }, 2000);   // a thumbnail is being waited for
    qint64 longest = wait.LongestMs();
    printf("six silent thumbnails: the board opened in %lld ms, then the longest wait %lld ms\n", (long long)openMs,
           (long long)longest);
    // Opening waited 10 s per thumbnail before.
    EXPECT_LT(openMs, kUiHangCeilingMs);
    EXPECT_LT(longest, kUiHangCeilingMs);
    EXPECT_TRUE(m_pWnd->IsAtmosphereListFetching());
    EXPECT_FALSE(dialog->AreShortcutsLoaded());
    Click(dialog, L"ID_Lum_Button_OK_UI");
    EXPECT_EQ(GetProfileString(AtmosphereIni(), L"atmosphere", L"1"), L"81_慢0") << "not overwritten";

    QElapsedTimer closing;
    closing.start();
    main_wnd_test::EndMainWnd(m_pWnd);
    EXPECT_LT(closing.elapsed(), 10000) << "the fetch ended, not waited out";
}

// A slot named in both files is the atmosphere; names the site does not list are
// empty; a menu choice moves an item to its slot and empties the slot that had it;
// OK writes both files.
TEST_F(VoiceDialog, ShortcutsAreReadAssignedAndWritten)
{
    AddAtmosphere(L"81_烟花", R"({"hasAtmosphere":true,"backAtmosphere":{"atmosphereDuraion":3000,"frameDuration":40,"pngFilePath":"frames"}})");
    EmptyShortcuts();
    std::wstring voiceIni = VoiceIni(), atmosphereIni = AtmosphereIni();
    ASSERT_FALSE(m_pWnd->GetVoiceMap().empty()) << "the site's sound effects";
    std::wstring sound = m_pWnd->GetVoiceMap().begin()->first;
    m_pWnd->GetVoiceMap()[sound].bNeedDownload = false;   // as after the shop fetched it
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

// An atmosphere download finishing while the shortcut menu is open rebuilds the list
// and frees its rows: the menu's choice still gives the right-clicked item to the
// slot (the sanitizer build sees any use of the freed row).
TEST_F(VoiceDialog, AMenuChoiceAfterTheListWasRebuiltGivesTheItemStill)
{
    AddAtmosphere(L"82_彩带", R"({"hasAtmosphere":true})");
    EmptyShortcuts();
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_ATMOSPHERE");
    auto firstRow = [&] {
        return list->GetCount() ? dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_1")
                                : nullptr;
    };
    CControlUI* before = firstRow();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(std::wstring(before->GetText().GetData()), L"彩带");
    dialog->SetMenuSubject(before);

    // A pack that sorts first arrives: the rebuilt list shows it where the subject was.
    AddAtmosphere(L"81_烟花", R"({"hasAtmosphere":true})");
    SendMessageW(dialog->GetHWND(), WM_ATMOSPHERE_READY, 0, 0);
    PumpUntil([] { return false; }, 100);   // the freed rows' delayed deletion runs
    ASSERT_EQ(std::wstring(firstRow()->GetText().GetData()), L"烟花");
    dialog->OnMenuCommand(L"ID_MENU_VOICE_4");
    EXPECT_EQ(Slot(dialog, 4), L"彩带|82_1");

    // An item deleted meanwhile is given to no slot.
    dialog->SetMenuSubject(firstRow());
    m_pWnd->GetAtmosphereMap()[L"81_烟花"].bNeedDownload = true;
    SendMessageW(dialog->GetHWND(), WM_ATMOSPHERE_READY, 0, 0);
    dialog->OnMenuCommand(L"ID_MENU_VOICE_5");
    EXPECT_EQ(Slot(dialog, 5), L"(空)|0_0");
}

// A pack download finishing while the delete question is open rebuilds the list and
// frees the asked button: OK still deletes the pack that was asked about, and only it
// (the sanitizer build sees any use of the freed button).
TEST_F(VoiceDialog, ADeleteAnsweredAfterTheListWasRebuiltDeletesTheAskedPack)
{
    AddAtmosphere(L"82_彩带", R"({"hasAtmosphere":true})");
    EmptyShortcuts();
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    In<COptionUI>(dialog, L"ID_SELECT_OPT_ATMOSPHERE")->Selected(true);
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_ATMOSPHERE");
    ASSERT_GT(list->GetCount(), 0);
    CControlUI* remove =
        dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_DELETE_1");
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(std::wstring(remove->GetUserData().GetData()), L"82_彩带");

    std::wstring folder = Folder(DECORATION_ATMOSPHERE);
    CBoxAnswerer boxes([&](const std::wstring&) {
        // A pack that sorts first arrives: the rebuilt list holds it where the asked one was.
        AddAtmosphere(L"81_烟花", R"({"hasAtmosphere":true})");
        SendMessageW(dialog->GetHWND(), WM_ATMOSPHERE_READY, 0, 0);
        PumpUntil([] { return false; }, 100);   // the freed rows' delayed deletion runs
        return 0;                                // OK
    });
    dialog->GetPaintManager()->SendNotify(remove, L"click");
    ASSERT_EQ(boxes.texts, std::vector<std::wstring>{L"确定要当前的音效从本地移除吗？"});
    EXPECT_FALSE(PathFileExistsW((folder + L"82_彩带").c_str())) << "the asked pack is gone";
    EXPECT_TRUE(m_pWnd->GetAtmosphereMap()[L"82_彩带"].bNeedDownload);
    EXPECT_TRUE(PathFileExistsW((folder + L"81_烟花/atmosphere.json").c_str())) << "the other pack stays";
    EXPECT_FALSE(m_pWnd->GetAtmosphereMap()[L"81_烟花"].bNeedDownload);
    ASSERT_EQ(list->GetCount(), 1);
    CControlUI* left = dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_1");
    EXPECT_EQ(std::wstring(left->GetText().GetData()), L"烟花");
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

// An atmosphere whose title holds "=" shows its thumbnail in the list and on its slot.
TEST_F(VoiceDialog, AtmosphereThumbnailsShowWhateverTheTitleHolds)
{
    AddAtmosphere(L"81_甲=乙", R"({"hasAtmosphere":true})");
    QImage thumb(40, 24, QImage::Format_ARGB32);
    thumb.fill(Qt::magenta);
    ASSERT_TRUE(thumb.save(QString::fromStdWString(Folder(DECORATION_ATMOSPHERE) + L"81_甲=乙.png"), "PNG"));
    EmptyShortcuts();
    WritePrivateProfileStringW(L"atmosphere", L"2", L"81_甲=乙", AtmosphereIni().c_str());
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    CListUI* list = In<CListUI>(dialog, L"ID_LIST_ATMOSPHERE");
    ASSERT_GT(list->GetCount(), 0);
    EXPECT_TRUE(ShowsPicture(dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(0), L"ID_LIST_ITEM_VOICE_BTN_1")));
    EXPECT_TRUE(ShowsPicture(In<CControlUI>(dialog, L"ID_BTN_VOICE_2")));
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

namespace {

// WavFile.so is not beside this test program: the board still works, an
// atmosphere's animation shows, the log says the player could not be loaded, and a
// sound server of the test's own hears nothing from either key.
TEST_F(VoiceDialog, WithoutThePlayerModuleTheAnimationShowsInSilence)
{
    sound_test::CTestSoundServer server;
    if (!server.Start(m_folders.Root()) || sound_test::FindProgram("parec").empty())
        GTEST_SKIP() << "no sound server program (pulseaudio, pactl, parec) to test against";
    EmptyShortcuts();
    AddSoundEffect(1, 440.0);
    AddVoicedAtmosphere(L"83_礼花", 4, 880.0);
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    std::string recording = m_folders.Root() + "/silence.raw";
    ASSERT_TRUE(server.StartRecording(recording));
    SendMessageW(dialog->GetHWND(), WM_KEYDOWN, 0x61, 0);   // VK_NUMPAD1
    SendMessageW(dialog->GetHWND(), WM_KEYDOWN, 0x64, 0);   // VK_NUMPAD4
    EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 1) << "the atmosphere's animation";
    EXPECT_NE(LogText(m_folders.AppData()).find(L"can't load dll"), std::wstring::npos);
    // A second of the sink's output after both keys: no stream, no sound.
    ASSERT_TRUE(sound_test::CTestSoundServer::RecordFurther(recording, 1000));
    EXPECT_TRUE(sound_test::CTestSoundServer::Quiet());
    server.StopRecording();
    std::vector<int16_t> heard = sound_test::ReadSamples(recording);
    EXPECT_GT(heard.size(), (size_t)sound_test::CTestSoundServer::kRate / 2);
    EXPECT_EQ(sound_test::PeakOf(heard), 0);
    EXPECT_TRUE(IsWindow(dialog->GetHWND()));
}

} // namespace
