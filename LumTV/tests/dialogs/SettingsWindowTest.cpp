// The settings window and its video page on the recording fake engine, driven
// through the toolkit: the page shows the engine's values, OK stores the changed
// ones and restarts the engine as the broadcast state requires, Cancel and the
// close button store nothing, the tabs fill each page once, the bitrate text and
// the encoder choice are checked, the folder browser writes at once and is closed
// with the window; and a picture of the page.
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "LumTVWnd.h"
#include "MainWndMessages.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "ScriptedSpeedTester.h"
#include "RoomTestSupport.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSetting.h"
#include "dialogs/WndSubBase.h"
#include "dialogs/WndSubSettingOther.h"
#include "dialogs/WndSubSettingVideo.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <optional>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kTitle = L"星澜设置";
const wchar_t* const kResolution = L"ID_Lum_Combo_Setting_Video_Resolution_NumberUI";
const wchar_t* const kFrameRate = L"ID_Lum_Combo_Setting_Video_FrameNumber_NumberUI";
const wchar_t* const kBitrate = L"ID_Lum_Combo_Setting_Video_CodeRate_Value_NumberUI";
const wchar_t* const kEncoder = L"ID_Lum_Combo_Setting_Video_Coder_NumberUI";
const wchar_t* const kQuality = L"ID_Lum_Combo_Setting_Video_PictureQuality_NumberUI";
const wchar_t* const kDynamic = L"ID_Lum_Option_Setting_Video_Dynamic_CodeRateUI";
const wchar_t* const kStatic = L"ID_Lum_Option_Setting_Video_Statics_CodeRateUI";
const wchar_t* const kPath = L"ID_Lum_Edit_Setting_Other_Video_Save_PathUI";
const wchar_t* const kFlv = L"ID_SETTING_OPT_FLV";
const wchar_t* const kMp4 = L"ID_SETTING_OPT_MP4";
const wchar_t* const kOk = L"ID_Lum_Button_OK_UI";

const wchar_t* const kX264 = L"软件编码（画质较好，CPU消耗较大)";
const wchar_t* const kNvenc = L"硬件编码（使用独立显卡）";
const wchar_t* const kQsv = L"硬件编码（使用Intel CPU上的集成显卡）";

// The engine operations that store a setting or restart something, in call order.
const char* const kWrites[] = {"SetVideoWidth", "SetVideoHeight", "SetFrameRate", "SetBitrate", "SetEncoder",
                               "SetQuality", "SetRateControl", "SetRecordSettings", "SaveSettings",
                               "StopPublish", "StopRecord", "StopEngine", "StartEngine", "StartPublish",
                               "StartRecord"};

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, kRoom));
        m_strRecordFolder = m_folders.Root() + "/录像";
        std::filesystem::create_directories(m_strRecordFolder);
        m_engine.SetRecordSettings(Utf8ToWide(m_strRecordFolder).c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hDialog && IsWindow(m_hDialog)) DestroyWindow(m_hDialog);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    bool OpenMain()
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000);
    }
    // The window as its opener makes it, but without the modal loop, so that the
    // test drives it; true once it filled itself. The calls of the main window's
    // start are forgotten.
    bool OpenDialog()
    {
        if (!m_pWnd && !OpenMain()) return false;
        m_engine.ClearCalls();
        m_pDialog = new CWndSetting(L"WndSetting.xml", L"skin", m_pWnd);
        if (!m_pDialog->CreateWnd(m_pWnd->GetHWND(), kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW))
            return false;
        m_hDialog = m_pDialog->GetHWND();
        m_pDialog->CenterWindow();
        m_pDialog->ShowWindow(true, true);
        return PumpUntil([this] { return !IsWindow(m_hDialog) || Manager()->IsWindowInitSent(); }) &&
               IsWindow(m_hDialog);
    }
    CPaintManagerUI* Manager() { return m_pDialog->GetPaintManager(); }
    template <class T = CControlUI>
    T* Find(const wchar_t* name) { return static_cast<T*>(Manager()->FindControl(name)); }
    void Click(const wchar_t* name) { Manager()->SendNotify(Find(name), L"click"); }
    void Select(const wchar_t* combo, int index) { Find<CComboUI>(combo)->SelectItem(index); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText().GetData(); }
    int Row(const wchar_t* combo) { return Find<CComboUI>(combo)->GetCurSel(); }
    bool IsOn(const wchar_t* option) { return Find<COptionUI>(option)->IsSelected(); }
    std::vector<std::wstring> Items(const wchar_t* combo)
    {
        std::vector<std::wstring> items;
        auto* list = Find<CComboUI>(combo);
        for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItemAt(i)->GetText().GetData());
        return items;
    }
    // The window closed, and what it asked of the engine (a restart runs on the main
    // window's engine queue) done.
    bool Closes()
    {
        return PumpUntil([this] { return !IsWindow(m_hDialog) && (!m_pWnd || m_pWnd->WaitEngineCalls(0)); }, 5000);
    }
    // The storing and restarting calls since the window opened, as "op(args)".
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const stFakeCall& call : m_engine.GetCalls()) {
            if (std::find_if(std::begin(kWrites), std::end(kWrites),
                             [&](const char* op) { return call.op == op; }) == std::end(kWrites))
                continue;
            std::string text = call.op + "(";
            for (size_t i = 0; i < call.args.size(); ++i) text += (i ? "," : "") + WideToUtf8(call.args[i]);
            writes.push_back(text + ")");
        }
        return writes;
    }
    std::string Folder() const { return m_strRecordFolder; }
    // A real browser that never goes does not hang the test: closed after a generous bound.
    static void CloseBrowserLater(QTimer& guard)
    {
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
        });
        guard.start(15000);
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    CWndSetting* m_pDialog = nullptr;
    HWND m_hDialog = nullptr;
    std::string m_strRecordFolder;
};

} // namespace

// The page shows what the engine holds; OK with nothing changed keeps the
// configuration and writes quality and rate control only, without a restart.
TEST_F(SettingsWindow, VideoPageShowsTheEngineValuesAndOkWithoutChangeDoesNotRestart)
{
    m_engine.SetVideoWidth(1920);
    m_engine.SetVideoHeight(1080);
    m_engine.SetFrameRate(30);
    m_engine.SetBitrate(2000);
    m_engine.SetEncoderAvailability(true, true);
    m_engine.SetEncoder(L"NVENC");
    m_engine.SetQuality(2);
    m_engine.SetRateControl(2);
    m_engine.SetRecordSettings(Utf8ToWide(Folder()).c_str(), 2);
    ASSERT_TRUE(OpenDialog());

    EXPECT_TRUE(IsOn(L"ID_Lum_Option_Setting_Tab_VideoUI"));
    EXPECT_EQ(Find<CTabLayoutUI>(L"ID_Lum_TabLayout_Setting_SceneUI")->GetCurSel(), 0);
    EXPECT_EQ(Items(kResolution), (std::vector<std::wstring>{L"1280*720(16:9) 720P(推荐)", L"1920*1080(16:9) 1080P",
                                                            L"960*540(16:9) 540P", L"864*480(16:9) 480P",
                                                            L"640*360(16:9) 360P"}));
    EXPECT_EQ(Row(kResolution), 1);
    EXPECT_EQ(Items(kFrameRate),
              (std::vector<std::wstring>{L"20fps", L"25fps(推荐)", L"30fps", L"40fps", L"50fps"}));
    EXPECT_EQ(Row(kFrameRate), 2);
    EXPECT_EQ(Items(kBitrate).size(), 26u);
    EXPECT_EQ(Items(kBitrate)[13], L"1500(推荐)");
    EXPECT_EQ(Text(kBitrate), L"2000");
    EXPECT_EQ(Row(kBitrate), 18);
    EXPECT_EQ(Items(kEncoder), (std::vector<std::wstring>{kX264, kNvenc, kQsv}));
    EXPECT_EQ(Text(kEncoder), kNvenc);
    EXPECT_EQ(Text(kQuality), L"低（CPU消耗低）");
    EXPECT_TRUE(IsOn(kDynamic));
    EXPECT_FALSE(IsOn(kStatic));
    EXPECT_EQ(Text(kPath), Utf8ToWide(Folder()));
    EXPECT_TRUE(IsOn(kMp4));
    EXPECT_FALSE(IsOn(kFlv));

    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(Writes(), (std::vector<std::string>{"SetQuality(2)", "SetRateControl(2)", "SaveSettings()"}));
    EXPECT_TRUE(m_engine.IsStarted());
}

// Values the tables do not hold, and encoders the machine lacks: what the page
// shows, and that OK without touching them leaves the engine's values alone.
TEST_F(SettingsWindow, ValuesOutsideTheTablesShowAFallbackRowAndSurviveOk)
{
    struct stCase {
        const char* why;
        int width, height, bitrate, quality;
        bool nvenc, qsv;
        const wchar_t* encoder;
        int resolutionRow;
        std::wstring bitrateText;
        int bitrateRow;
        std::vector<std::wstring> encoders;
        const wchar_t* encoderShown;
        const wchar_t* qualityShown;
        std::vector<std::string> writes;
    } cases[] = {
        {"864 x 486 is the 480P row", 864, 486, 1500, 5, false, false, L"x264", 3, L"1500(推荐)", 13, {kX264}, kX264,
         L"中（CPU消耗一般）", {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
        {"854 x 480 is no row: row 0 shown, the size kept", 854, 480, 1500, 5, false, false, L"x264", 0,
         L"1500(推荐)", 13, {kX264}, kX264, L"中（CPU消耗一般）",
         {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
        {"a bitrate that is no row shows as its number and is not resent", 1280, 720, 1234, 5, false, false,
         L"x264", 0, L"1234", -1, {kX264}, kX264, L"中（CPU消耗一般）",
         {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
        {"qsv in other letters without NVENC: x264 and QSV listed, QSV chosen, not resent", 1280, 720, 1500, 5,
         false, true, L"qsv", 0, L"1500(推荐)", 13, {kX264, kQsv}, kQsv, L"中（CPU消耗一般）",
         {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
        {"NVENC the machine lacks: x264 shown, nothing set", 1280, 720, 1500, 5, false, false, L"NVENC", 0,
         L"1500(推荐)", 13, {kX264}, kX264, L"中（CPU消耗一般）",
         {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
        {"quality 7 is no row: the middle row, written as 5", 1280, 720, 1500, 7, false, false, L"x264", 0,
         L"1500(推荐)", 13, {kX264}, kX264, L"中（CPU消耗一般）",
         {"SetQuality(5)", "SetRateControl(1)", "SaveSettings()"}},
    };
    ASSERT_TRUE(OpenMain());
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetVideoWidth(c.width);
        m_engine.SetVideoHeight(c.height);
        m_engine.SetBitrate(c.bitrate);
        m_engine.SetQuality(c.quality);
        m_engine.SetEncoderAvailability(c.nvenc, c.qsv);
        m_engine.SetEncoder(c.encoder);
        ASSERT_TRUE(OpenDialog());
        EXPECT_EQ(Row(kResolution), c.resolutionRow);
        EXPECT_EQ(Text(kBitrate), c.bitrateText);
        EXPECT_EQ(Row(kBitrate), c.bitrateRow);
        EXPECT_EQ(Items(kEncoder), c.encoders);
        EXPECT_EQ(Text(kEncoder), c.encoderShown);
        EXPECT_EQ(Text(kQuality), c.qualityShown);
        Click(kOk);
        EXPECT_TRUE(Closes());
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(m_engine.GetVideoWidth(), c.width);
        EXPECT_EQ(m_engine.GetVideoHeight(), c.height);
    }
}

// Every changed value reaches the engine with OK, and the engine restarts; Cancel
// and the close button, after the same changes, store nothing at all.
TEST_F(SettingsWindow, OkStoresTheChangesAndCancelStoresNothing)
{
    m_engine.SetEncoderAvailability(true, false);
    std::filesystem::create_directories(m_folders.Root() + "/其他");
    CScriptedDialogs browser;
    auto change = [this] {
        Select(kResolution, 2);
        Select(kFrameRate, 2);
        Find<CComboUI>(kBitrate)->SetText(L"2500");
        Select(kEncoder, 1);
        Select(kQuality, 0);
        Find<COptionUI>(kDynamic)->Selected(true);
        Find<COptionUI>(kMp4)->Selected(true);
    };
    for (const wchar_t* button : {L"ID_Lum_Button_Cancel_UI", L"ID_SETTING_BTN_CLOSE"}) {
        SCOPED_TRACE(WideToUtf8(button));
        ASSERT_TRUE(OpenDialog());
        change();
        Click(button);
        EXPECT_TRUE(Closes());
        EXPECT_TRUE(Writes().empty());
    }

    ASSERT_TRUE(OpenDialog());
    change();
    Click(kOk);
    EXPECT_TRUE(Closes());
    std::string folder = Folder();
    EXPECT_EQ(Writes(), (std::vector<std::string>{"SetVideoWidth(960)", "SetVideoHeight(540)", "SetFrameRate(30)",
                                                  "SetBitrate(2500)", "SetEncoder(NVENC)", "SetQuality(10)",
                                                  "SetRateControl(2)", "SetRecordSettings(" + folder + ",2)",
                                                  "SaveSettings()", "StopEngine()", "StartEngine()"}));
    EXPECT_EQ(m_engine.GetBitrate(), 2500);
    EXPECT_EQ(m_engine.GetRecordFormat(), 2);
    EXPECT_TRUE(m_engine.IsStarted());
}

// A change restarts what runs: the broadcast while live (also when recording as
// well), else the recording, else the engine alone.
TEST_F(SettingsWindow, RestartFollowsTheBroadcastState)
{
    struct stCase {
        const char* why;
        bool live, recording;
        std::vector<std::string> restart;
    } cases[] = {
        {"idle: the engine only", false, false, {"StopEngine()", "StartEngine()"}},
        {"live: the publishing stops first and starts last", true, false,
         {"StopPublish()", "StopEngine()", "StartEngine()", "StartPublish()"}},
        {"recording: the recording likewise, with an empty path", false, true,
         {"StopRecord()", "StopEngine()", "StartEngine()", "StartRecord()"}},
        {"live and recording: the live branch alone", true, true,
         {"StopPublish()", "StopEngine()", "StartEngine()", "StartPublish()"}},
    };
    ASSERT_TRUE(OpenMain());
    m_engine.SetStreamUrl(L"rtmp://127.0.0.1:1/live", L"room_key");
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.live) {
            PostMessageW(m_pWnd->GetHWND(), WM_START_PUBLISH, 0, 0);
            m_pWnd->SetLive(true);   // as the site's answer makes it
        }
        if (c.recording) m_pWnd->StartRecording();
        ASSERT_TRUE(PumpUntil([&] { return m_engine.IsPublishing() == c.live && m_pWnd->WaitEngineCalls(0); }));
        ASSERT_TRUE(OpenDialog());
        Select(kFrameRate, 4);
        Click(kOk);
        EXPECT_TRUE(Closes());
        std::vector<std::string> writes = Writes();
        auto saved = std::find(writes.begin(), writes.end(), "SaveSettings()");
        ASSERT_NE(saved, writes.end());
        EXPECT_EQ(std::vector<std::string>(saved + 1, writes.end()), c.restart);
        EXPECT_EQ(writes.front(), "SetFrameRate(50)");
        if (c.recording && !c.live)
            EXPECT_EQ(m_engine.LastCall("StartRecord").args, std::vector<std::wstring>{L""}) << "an empty narrow path";
        if (c.recording) {
            EXPECT_TRUE(m_pWnd->IsRecording()) << "the main window's flag is left as it was";
            m_pWnd->StopRecording();
        }
        EXPECT_EQ(m_pWnd->IsLive(), c.live);
        if (c.live) PostMessageW(m_pWnd->GetHWND(), WM_STOP_PUBLISH, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !m_engine.IsPublishing() && m_pWnd->WaitEngineCalls(0); }));
        m_engine.SetFrameRate(25);
    }
}

// The restart's stops wait, in the engine, for a recording that still ends: the
// dialog closes and the main window goes on answering while they are held, and the
// restart reaches the engine whole, after the recording's start asked before it.
TEST_F(SettingsWindow, ARestartThatWaitsInTheEngineLeavesTheWindowsAnswering)
{
    ASSERT_TRUE(OpenMain());
    {
        CFakeEngineHold hold(m_engine, "StartRecord");
        m_pWnd->StartRecording();
        ASSERT_TRUE(PumpUntil([this] { return m_engine.CallsHeld("StartRecord") == 1; }));
        ASSERT_TRUE(OpenDialog());
        Select(kFrameRate, 4);
        Click(kOk);
        EXPECT_TRUE(PumpUntil([this] { return !IsWindow(m_hDialog); }, 5000)) << "the dialog waited for the engine";
        EXPECT_EQ(m_engine.CallsHeld("StartRecord"), 1) << "still held while the windows answered";
        EXPECT_FALSE(m_pWnd->WaitEngineCalls(0));
    }
    ASSERT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }));
    std::vector<std::string> writes = Writes();
    auto saved = std::find(writes.begin(), writes.end(), "SaveSettings()");
    ASSERT_NE(saved, writes.end());
    EXPECT_EQ(std::vector<std::string>(saved + 1, writes.end()),
              (std::vector<std::string>{"StartRecord()", "StopRecord()", "StopEngine()", "StartEngine()", "StartRecord()"}))
        << "the recording's start first, then the restart whole";
    EXPECT_TRUE(m_engine.IsRecording());
    EXPECT_TRUE(m_pWnd->IsRecording());
    m_pWnd->StopRecording();
    EXPECT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0) && !m_engine.IsRecording(); }));
}

// The bitrate as typed: no number (or none above 0) counts as the first row's
// 200, a number is read from the text's start, one the engine cannot take is cut
// to its largest; a row's name reads as its number.
TEST_F(SettingsWindow, BitrateTextIsReadAsANumberWithinTheEnginesRange)
{
    struct stCase {
        const wchar_t* text;
        int sent;   // 0: nothing sent, no change
    } cases[] = {
        {L"", 200},          {L"abc", 200},       {L"-5", 200},           {L"0", 200},
        {L"2500kbps", 2500}, {L"999999999", 100000}, {L"1500(推荐)", 0},
        {L"1500", 0},        {L"8000", 8000},
    };
    ASSERT_TRUE(OpenMain());
    for (const stCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        m_engine.SetBitrate(1500);
        ASSERT_TRUE(OpenDialog());
        Find<CComboUI>(kBitrate)->SetText(c.text);
        Click(kOk);
        EXPECT_TRUE(Closes());
        if (c.sent) {
            EXPECT_EQ(m_engine.LastCall("SetBitrate").args, std::vector<std::wstring>{std::to_wstring(c.sent)});
            EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1) << "a change";
            EXPECT_EQ(m_engine.GetBitrate(), c.sent);
        } else {
            EXPECT_EQ(m_engine.CountCalls("SetBitrate"), 0);
            EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0);
        }
    }
}

// With no encoder chosen the page says so and stores nothing after the bitrate;
// what it stored before stays, and the window closes without a restart.
TEST_F(SettingsWindow, NoEncoderChosenIsToldAndStopsThatPage)
{
    ASSERT_TRUE(OpenDialog());
    Select(kResolution, 4);
    Select(kEncoder, -1);
    CBoxAnswerer answerer;
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(answerer.texts, std::vector<std::wstring>{L"请选择编码器类别！"});
    EXPECT_EQ(Writes(), (std::vector<std::string>{"SetVideoWidth(640)", "SetVideoHeight(360)", "SaveSettings()"}));
}

// The record folder: a folder chosen in the browser reaches the engine at once with
// the format shown; a cancelled or vanished choice changes nothing; "打开" opens
// only a folder that exists.
TEST_F(SettingsWindow, BrowsedRecordFolderReachesTheEngineAtOnce)
{
    CScriptedDialogs browser;
    ASSERT_TRUE(OpenDialog());
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_EQ(browser.folderTitles, std::vector<std::wstring>{L"选择路径"});
    EXPECT_EQ(browser.folderOwners, std::vector<HWND>{nullptr}) << "no owner: the window stays usable";
    EXPECT_EQ(browser.folderStarts, std::vector<std::wstring>{Utf8ToWide(Folder())}) << "opens in the record folder";
    EXPECT_TRUE(Writes().empty()) << "cancelled";

    browser.folder = Utf8ToWide(m_folders.Root() + "/不存在");
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_TRUE(Writes().empty()) << "a folder that does not exist";
    EXPECT_EQ(Text(kPath), Utf8ToWide(Folder()));

    // A folder whose path is longer than the program's folder fields take: the host
    // is told why, and nothing changes.
    std::string deep = m_folders.Root();
    while (deep.size() < 300) deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    browser.folder = Utf8ToWide(deep);
    {
        CBoxAnswerer told;
        Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
        EXPECT_EQ(told.texts, std::vector<std::wstring>{L"所选文件夹的路径过长，请选择路径较短的文件夹！"});
    }
    EXPECT_TRUE(Writes().empty()) << "a folder too long for the fields";
    EXPECT_EQ(Text(kPath), Utf8ToWide(Folder()));

    std::string chosen = m_folders.Root() + "/新录像";
    std::filesystem::create_directories(chosen);
    browser.folder = Utf8ToWide(chosen);
    Find<COptionUI>(kMp4)->Selected(true);
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_EQ(Writes(), std::vector<std::string>{"SetRecordSettings(" + chosen + ",2)"});
    EXPECT_EQ(Text(kPath), Utf8ToWide(chosen));
    browser.folder.clear();
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_EQ(browser.folderStarts.back(), Utf8ToWide(chosen)) << "the next browse opens in the folder chosen";

    // Saving writes it again: it differs from the folder at open.
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 2);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1);
}

// A record path that does not exist is ignored when saving, silently.
TEST_F(SettingsWindow, MissingRecordPathIsIgnoredOnSave)
{
    ASSERT_TRUE(OpenDialog());
    std::filesystem::remove_all(Folder());
    Find<COptionUI>(kMp4)->Selected(true);
    CBoxAnswerer answerer;
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 0);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0);
    EXPECT_TRUE(answerer.texts.empty());
}

// A fresh machine: the engine's record folder does not exist yet. The page makes it,
// so that the format the host chose is stored.
TEST_F(SettingsWindow, RecordFormatIsStoredWhenTheRecordFolderIsNew)
{
    std::string fresh = m_folders.Root() + "/新机器/Videos";
    m_engine.SetRecordSettings(Utf8ToWide(fresh).c_str(), 1);
    ASSERT_TRUE(OpenDialog());
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    Find<COptionUI>(kMp4)->Selected(true);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetRecordSettings").args, (std::vector<std::wstring>{Utf8ToWide(fresh), L"2"}));
}

// The real browser shows the record folder when it opens, not the program's folder;
// and a picture of it for a person to look at.
TEST_F(SettingsWindow, TheFolderBrowserOpensInTheRecordFolder)
{
    std::filesystem::create_directories(Folder() + "/第一场");
    ASSERT_TRUE(OpenDialog());
    QString shown;
    QImage shot;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                continue;
            look.stop();
            shown = dialog->directory().absolutePath();
            for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 10);   // let the listing land
            shot = dialog->grab().toImage();
            shot.save(QString::fromStdString(dialog_test::BuildFolder() + "record_folder_browser.png"));
            if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
        }
    });
    look.start();
    QTimer guard;
    CloseBrowserLater(guard);
    // Runs the browser's own loop until the look closed it.
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_EQ(shown.toStdString(), Folder());
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 0) << "nothing was chosen";
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}

// 浏览 clicked again while the real browser is open opens no second one: the
// window's Cancel closes the one there is, and no choice is left unheard.
TEST_F(SettingsWindow, ASecondBrowseWhileTheBrowserIsOpenOpensNoOther)
{
    ASSERT_TRUE(OpenDialog());
    auto shownBrowsers = [] {
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(widget) && widget->isVisible()) ++shown;
        return shown;
    };
    int most = 0;
    bool clickedAgain = false;
    // A timer does not fire inside its own slot: the second click and the look are two.
    QTimer again, look;
    again.setInterval(20);
    QObject::connect(&again, &QTimer::timeout, [&] {
        if (!shownBrowsers()) return;
        again.stop();
        clickedAgain = true;
        Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    });
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        most = std::max(most, shownBrowsers());
        if (clickedAgain)
            if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
    });
    again.start();
    look.start();
    QTimer guard;
    CloseBrowserLater(guard);
    // Runs the first browser's own loop until the look closed it.
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_TRUE(clickedAgain);
    EXPECT_EQ(most, 1) << "browsers open at once";
    EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 0) << "nothing was chosen";
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}

// The real folder browser, still open, goes with the window: OK, Cancel and the
// close button close it first.
TEST_F(SettingsWindow, OpenFolderBrowserClosesWithTheWindow)
{
    ASSERT_TRUE(OpenMain());
    for (const wchar_t* button : {kOk, L"ID_Lum_Button_Cancel_UI", L"ID_SETTING_BTN_CLOSE"}) {
        SCOPED_TRACE(WideToUtf8(button));
        ASSERT_TRUE(OpenDialog());
        bool browserSeen = false, windowBlocked = true;
        QTimer press;
        press.setInterval(20);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!FindWindowW(nullptr, L"浏览文件夹")) return;
            press.stop();
            browserSeen = true;
            // The browser has no owner: nothing modal keeps the host's mouse from the window.
            windowBlocked = QGuiApplication::modalWindow() != nullptr;
            Click(button);
        });
        press.start();
        // A browser that never shows or never goes does not hang the test.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
            if (IsWindow(m_hDialog)) PostMessageW(m_hDialog, WM_CLOSE, 0, 0);
        });
        guard.start(15000);
        // Runs the browser's own loop; it returns once the button closed the browser.
        Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
        EXPECT_TRUE(browserSeen);
        EXPECT_FALSE(windowBlocked);
        EXPECT_EQ(FindWindowW(nullptr, L"浏览文件夹"), nullptr);
        EXPECT_TRUE(Closes());
        EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 0) << "nothing was chosen";
    }
}

// The settings window as the main menu opens it, modal to the whole program, and the
// toolkit's real folder browser from its 浏览, both used with the host's mouse through
// the X server: the window still takes clicks while the browser is open, and the
// folder picked in the browser is taken at once with the format ticked meanwhile.
TEST_F(SettingsWindow, TheRealFolderBrowserTakesAFolderWhileTheModalWindowStaysUsable)
{
    ASSERT_TRUE(OpenMain());
    std::string picked = Folder() + "/picked";
    std::filesystem::create_directories(picked);
    m_engine.ClearCalls();
    HWND settings = nullptr;
    CPaintManagerUI* manager = nullptr;
    bool modal = false, browsed = false, tickedWhileBrowsing = false;
    std::wstring shownPath;
    // While the browser shows: the format ticked with the host's click on the window.
    dialog_test::CFolderPick pick("picked", [&](QFileDialog*) {
        auto* mp4 = static_cast<COptionUI*>(manager->FindControl(kMp4));
        if (mp4->IsSelected()) return tickedWhileBrowsing = true;
        RECT window{}, rc = mp4->GetPos();
        GetWindowRect(settings, &window);
        if (window.right > dialog_test::CFolderPick::Place().left()) return false;   // the two side by side
        startup_test::ClickAt(window.left + (rc.left + rc.right) / 2, window.top + (rc.top + rc.bottom) / 2);
        return false;
    });
    QTimer drive;
    drive.setInterval(30);
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (!settings) {
            settings = FindWindowW(nullptr, kTitle);
            auto* dialog = settings ? dynamic_cast<CWndSetting*>(WindowProcOf(settings)) : nullptr;
            QWidget* widget = WidgetFromHandle(settings);
            if (!dialog || !dialog->GetPaintManager()->IsWindowInitSent() || !widget->windowHandle() ||
                !widget->windowHandle()->isExposed()) {
                settings = nullptr;
                return;
            }
            manager = dialog->GetPaintManager();
            modal = QGuiApplication::modalWindow() == widget->windowHandle();
            SetWindowPos(settings, nullptr, 0, 0, -1, -1, SWP_NOSIZE | SWP_NOZORDER);
            // The browser's own loop runs inside this click, after this call returns.
            QTimer::singleShot(0, [&] {
                manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI"), L"click");
                browsed = true;
            });
        } else if (browsed && IsWindow(settings)) {
            drive.stop();
            shownPath = manager->FindControl(kPath)->GetText().GetData();
            manager->SendNotify(manager->FindControl(kOk), L"click");
        }
    });
    drive.start();
    // Clicks that never reach their window do not hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
        if (HWND window = FindWindowW(nullptr, kTitle)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    guard.start(30000);
    // Returns once the settings window closed.
    m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_MAINMENU_SETTING"), 0);
    EXPECT_TRUE(modal) << "the settings window was not modal: the case shows nothing";
    EXPECT_TRUE(tickedWhileBrowsing) << "the settings window took no click while the browser was open";
    EXPECT_TRUE(pick.Accepted()) << "the browser took no click";
    EXPECT_EQ(shownPath, Utf8ToWide(picked));
    ASSERT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }));
    std::vector<std::string> writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "SetRecordSettings(" + picked + ",2)") << "taken at once, with the format ticked";
    wchar_t folder[260] = {};
    ASSERT_GT(m_engine.GetRecordFolder(folder, 260), 0);
    EXPECT_EQ(std::wstring(folder), Utf8ToWide(picked)) << "the engine records there";
}

// The host exits through the main window while the browser is open: the exit takes
// the settings window, and the browser with it, so no folder chosen afterwards
// reaches the freed page (the sanitizer build sees any use of it).
TEST_F(SettingsWindow, TheMainWindowsExitClosesAnOpenFolderBrowser)
{
    ASSERT_TRUE(OpenDialog());
    HWND main = m_pWnd->GetHWND();
    std::string late = m_folders.Root() + "/迟选";
    std::filesystem::create_directories(late);
    CDialogCloser exitPrompt(L"星澜logo", nullptr, kOk);
    bool asked = false, browserLeft = false;
    QTimer exitOnBrowser;
    exitOnBrowser.setInterval(20);
    QObject::connect(&exitOnBrowser, &QTimer::timeout, [&] {
        HWND browser = FindWindowW(nullptr, L"浏览文件夹");
        if (!asked && browser) {
            asked = true;
            PostMessageW(main, WM_CLOSE, 0, 0);
        } else if (asked && !IsWindow(main)) {
            exitOnBrowser.stop();
            // A browser left behind: the host chooses a folder in it.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible()) continue;
                browserLeft = true;
                dialog->setDirectory(QString::fromStdString(m_folders.Root()));
                dialog->selectFile(QString::fromStdString(late));
                QMetaObject::invokeMethod(dialog, "accept");
            }
            if (HWND left = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(left, WM_CLOSE, 0, 0);
        }
    });
    exitOnBrowser.start();
    QTimer guard;
    CloseBrowserLater(guard);
    // Runs the browser's own loop, inside which the exit runs.
    Click(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI");
    EXPECT_TRUE(asked);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(m_hDialog));
    EXPECT_FALSE(browserLeft) << "the browser went with the settings window";
    EXPECT_EQ(m_engine.CountCalls("SetRecordSettings"), 0);
}

// The tabs switch the pages; a page is filled once however often it is shown.
TEST_F(SettingsWindow, TabsSwitchPagesAndFillEachOnce)
{
    ASSERT_TRUE(OpenDialog());
    auto* tabs = Find<CTabLayoutUI>(L"ID_Lum_TabLayout_Setting_SceneUI");
    CWndSubBase* video = m_pDialog->GetPage(0);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->IsInited());
    EXPECT_EQ(m_engine.CountCalls("GetVideoWidth"), 1);
    struct stTab {
        const wchar_t* option;
        int index;
    } order[] = {{L"ID_Lum_Option_Setting_Tab_DeviceUI", 2},  {L"ID_Lum_Option_Setting_Tab_VideoUI", 0},
                 {L"ID_Lum_Option_Setting_Tab_OtherUI", 3},   {L"ID_Lum_Option_Setting_Tab_BroadcastUI", 5},
                 {L"ID_Lum_Option_Setting_Tab_VideoUI", 0}};
    for (const stTab& tab : order) {
        Find<COptionUI>(tab.option)->Selected(true);
        EXPECT_EQ(tabs->GetCurSel(), tab.index) << WideToUtf8(tab.option);
        EXPECT_TRUE(tabs->GetItemAt(tab.index)->IsVisible());
    }
    EXPECT_TRUE(m_pDialog->GetPage(2)->IsInited()) << "the device page, once shown";
    EXPECT_TRUE(m_pDialog->GetPage(5)->IsInited());
    EXPECT_FALSE(m_pDialog->GetPage(1)->IsInited()) << "never shown";
    EXPECT_FALSE(m_pDialog->GetPage(4)->IsInited());
    EXPECT_EQ(m_engine.CountCalls("GetCurrentMicrophone"), 1);
    Select(kFrameRate, 0);
    EXPECT_EQ(m_engine.CountCalls("GetVideoWidth"), 1) << "filled once";
    EXPECT_EQ(Row(kFrameRate), 0) << "the host's choice survives the tab changes";
    // A menu item handed to a page that has no menus is dropped.
    PostMessageW(m_hDialog, WM_MENU_COMMAND, (WPARAM) new CDuiString(L"ID_MENU_ITEM"), 0);
    EXPECT_TRUE(dialog_test::StaysOpen(m_hDialog));
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}

// The device page lists the engine's devices with the one in use chosen (the later
// of two of that name; the first row when none has it); OK stores a device other
// than the one in use at open, and only then restarts the engine.
TEST_F(SettingsWindow, DevicePageStoresAnotherDeviceOnly)
{
    const wchar_t* const kMicrophones = L"ID_Lum_Text_Setting_Device_Microphone_AdjustUI";
    const wchar_t* const kSpeakers = L"ID_Lum_Text_Setting_Device_Volume_AdjustUI";
    const wchar_t* const kDeviceTab = L"ID_Lum_Option_Setting_Tab_DeviceUI";
    ASSERT_TRUE(OpenMain());
    m_engine.SetAudioDevices(0, {L"内置麦克风", L"USB 麦克风", L"USB 麦克风"}, L"USB 麦克风");
    m_engine.SetAudioDevices(1, {L"扬声器", L"耳机"}, L"耳机");

    // Untouched: nothing stored, no restart.
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kDeviceTab)->Selected(true);
    EXPECT_EQ(Items(kMicrophones), (std::vector<std::wstring>{L"内置麦克风", L"USB 麦克风", L"USB 麦克风"}));
    EXPECT_EQ(Row(kMicrophones), 2);
    EXPECT_EQ(Row(kSpeakers), 1);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.CountCalls("SetAudioDevice"), 0);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0);

    // Another microphone chosen.
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kDeviceTab)->Selected(true);
    Select(kMicrophones, 0);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetAudioDevice").args, (std::vector<std::wstring>{L"内置麦克风", L"0"}));
    EXPECT_EQ(m_engine.CountCalls("SetAudioDevice"), 1);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1);

    // A speaker in use that the list lacks: the first row is shown and stored; no
    // microphones at all: an empty list and nothing stored.
    m_engine.SetAudioDevices(0, {}, L"");
    m_engine.SetAudioDevices(1, {L"扬声器", L"耳机"}, L"HDMI");
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kDeviceTab)->Selected(true);
    EXPECT_TRUE(Items(kMicrophones).empty());
    EXPECT_EQ(Row(kMicrophones), -1);
    EXPECT_EQ(Row(kSpeakers), 0);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetAudioDevice").args, (std::vector<std::wstring>{L"扬声器", L"1"}));
    EXPECT_EQ(m_engine.CountCalls("SetAudioDevice"), 1);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1);
}

// The "其他" page after an offline login: the push address rows show the main
// window's address, IP optimisation is hidden; OK hands a new address to the main
// window and the engine, stores the delay, Aero, player and frozen-picture choices,
// and restarts only for the address or the delay.
TEST_F(SettingsWindow, OtherPageStoresAddressDelayAndChoices)
{
    const wchar_t* const kUrl = L"ID_EDIT_SETTING_OTHER_STREAM_URL";
    const wchar_t* const kName = L"ID_EDIT_SETTING_OTHER_STREAM_NAME";
    const wchar_t* const kDelay = L"ID_EDIT_SETTING_OTHER_DELAYED";
    const wchar_t* const kOtherTab = L"ID_Lum_Option_Setting_Tab_OtherUI";
    ASSERT_TRUE(OpenMain());
    m_pWnd->FunSetStreamURL(L"rtmp://127.0.0.1:1935/live", L"old-key");
    m_pWnd->SetUsingVlc(true);
    m_engine.SetDelay(5);
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kOtherTab)->Selected(true);
    EXPECT_TRUE(Find(L"ID_HLA_SETTING_OTHER_STREAM_URL")->IsVisible());
    EXPECT_TRUE(Find(L"ID_HLA_SETTING_OTHER_STREAM_NAME")->IsVisible());
    EXPECT_FALSE(Find(L"ID_Lum_Option_Setting_Other_START_BEST_IP")->IsVisible());
    EXPECT_EQ(Text(kUrl), L"rtmp://127.0.0.1:1935/live");
    EXPECT_EQ(Text(kName), L"old-key");
    EXPECT_EQ(Text(kDelay), L"5");
    EXPECT_TRUE(IsOn(L"ID_SETTING_OPT_VIFEO_VLC"));
    EXPECT_FALSE(IsOn(L"ID_SETTING_OPT_VIFEO_FFPLAY"));

    // The delay edit, on losing the focus: no number or a negative one is 0; a
    // number keeps its leading digits and has no upper bound.
    struct stDelay {
        const wchar_t* typed;
        const wchar_t* shown;
    } delays[] = {{L"-5", L"0"}, {L"", L"0"}, {L"abc", L"0"}, {L"12ab", L"12"}, {L"7000", L"7000"}};
    for (const stDelay& d : delays) {
        Find(kDelay)->SetText(d.typed);
        Manager()->SendNotify(Find(kDelay), L"killfocus");
        EXPECT_EQ(Text(kDelay), d.shown) << WideToUtf8(d.typed);
    }

    Find(kUrl)->SetText(L"rtmp://127.0.0.1:1935/other");
    Find(kName)->SetText(L"new-key");
    Find(kDelay)->SetText(L"30");
    EXPECT_FALSE(Find(L"ID_Lum_Option_Setting_Other_AERO_EFFECT")->IsVisible()) << "no Aero on this system";
    Find<COptionUI>(L"ID_Lum_Option_Setting_Other_Monitor_Freezing_Pic")->Selected(true);
    Find<COptionUI>(L"ID_SETTING_OPT_VIFEO_FFPLAY")->Selected(true);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_pWnd->GetPushUrl(), L"rtmp://127.0.0.1:1935/other");
    EXPECT_EQ(m_pWnd->GetPushName(), L"new-key");
    EXPECT_EQ(m_engine.GetStreamUrl(), L"rtmp://127.0.0.1:1935/other");
    EXPECT_EQ(m_engine.LastCall("SetDelay").args, std::vector<std::wstring>{L"30"});
    EXPECT_EQ(m_engine.CountCalls("SetAeroDisabled"), 0) << "no Aero on this system";
    EXPECT_TRUE(m_pWnd->IsMonitorFreezingPic());
    EXPECT_FALSE(m_pWnd->IsUsingVlc());
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1);

    // A negative delay typed just before OK counts as 0.
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kOtherTab)->Selected(true);
    Find(kDelay)->SetText(L"-20");
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetDelay").args, std::vector<std::wstring>{L"0"});
    m_engine.SetDelay(30);

    // Shown again and left as it is: nothing that restarts.
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(kOtherTab)->Selected(true);
    EXPECT_TRUE(IsOn(L"ID_SETTING_OPT_VIFEO_FFPLAY"));
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.CountCalls("SetDelay"), 0);
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 0);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0);
}

// After a site login the address rows stay hidden and IP optimisation shows; a
// changed choice is announced before it is applied, and restarts the engine only
// when the main window reports a new push address.
TEST_F(SettingsWindow, OtherPageAfterASiteLoginAppliesIpOptimisationAfterTheNotice)
{
    ASSERT_TRUE(OpenMain());
    m_pWnd->FunSetStreamURL(L"rtmp://127.0.0.1:1935/live", L"key");
    m_pWnd->SetOfflineLogin(false);
    bool before = m_pWnd->IsUsingBestIp();
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(L"ID_Lum_Option_Setting_Tab_OtherUI")->Selected(true);
    EXPECT_FALSE(Find(L"ID_HLA_SETTING_OTHER_STREAM_URL")->IsVisible());
    EXPECT_FALSE(Find(L"ID_HLA_SETTING_OTHER_ROOM_URL")->IsVisible());
    EXPECT_TRUE(Find(L"ID_Lum_Option_Setting_Other_START_BEST_IP")->IsVisible());
    EXPECT_EQ(IsOn(L"ID_Lum_Option_Setting_Other_START_BEST_IP"), before);
    Find<COptionUI>(L"ID_Lum_Option_Setting_Other_START_BEST_IP")->Selected(!before);
    bool appliedWhenTold = true;
    CBoxAnswerer answerer([&](const std::wstring&) {
        appliedWhenTold = m_pWnd->IsUsingBestIp() != before;
        return 0;
    });
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(answerer.texts, std::vector<std::wstring>{L"改变IP优化配置，需要重新添加视频流"});
    EXPECT_FALSE(appliedWhenTold) << "told first";
    EXPECT_EQ(m_pWnd->IsUsingBestIp(), !before);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0) << "the address stayed the same";
}

// The room number fetches the room's push address from the site into the two
// edits (the "record_" pair with "直播" ticked), only after the host confirms; a
// refusal shows the site's text and changes nothing; nothing reaches the engine
// before OK.
TEST_F(SettingsWindow, RoomNumberFetchesThePushAddressIntoTheEdits)
{
    const std::string kPath = "/app/user/getroomstream";
    room_test::CRoomSite site;
    m_folders.PointSiteAt(site.Port());
    site.Set(kPath, R"({"status":"200","data":{"rtmp":"rtmp://127.0.0.1/live","stream_key":"k1",)"
                    R"("record_rtmp":"rtmp://127.0.0.1/rec","record_stream_key":"k2"}})");
    ASSERT_TRUE(OpenDialog());
    Find<COptionUI>(L"ID_Lum_Option_Setting_Tab_OtherUI")->Selected(true);
    auto* page = dynamic_cast<CWndSubSettingOther*>(m_pDialog->GetPage(3));
    ASSERT_NE(page, nullptr);
    Find(L"ID_EDIT_SETTING_OTHER_ROOM_URL")->SetText(L"10002&x=1");
    std::wstring url = Text(L"ID_EDIT_SETTING_OTHER_STREAM_URL");
    {
        CBoxAnswerer cancel([](const std::wstring&) { return 1; });
        EXPECT_EQ(page->SetRoomUrl(false), L"");
        EXPECT_TRUE(site.Bodies(kPath).empty()) << "cancelled: nothing asked";
    }
    struct stCase {
        bool live;
        const wchar_t *url, *name;
    } cases[] = {{false, L"rtmp://127.0.0.1/live", L"k1"}, {true, L"rtmp://127.0.0.1/rec", L"k2"}};
    for (const stCase& c : cases) {
        CBoxAnswerer ok;
        EXPECT_EQ(page->SetRoomUrl(c.live), L"");
        EXPECT_EQ(ok.texts, std::vector<std::wstring>{L"此操作会直接更新该房间的推流地址，点击确认继续"});
        EXPECT_EQ(Text(L"ID_EDIT_SETTING_OTHER_STREAM_URL"), c.url);
        EXPECT_EQ(Text(L"ID_EDIT_SETTING_OTHER_STREAM_NAME"), c.name);
    }
    EXPECT_EQ(site.Bodies(kPath).back(), "roomNum=10002%26x%3D1") << "the typed number cannot add fields";

    site.Set(kPath, R"({"status":404,"data":"房间不存在"})");
    Find(L"ID_EDIT_SETTING_OTHER_STREAM_URL")->SetText(L"rtmp://127.0.0.1/mine");
    CBoxAnswerer ok;
    Click(L"ID_BTN_SETTING_OTHER_ROOM_URL");
    EXPECT_EQ(ok.texts, (std::vector<std::wstring>{L"此操作会直接更新该房间的推流地址，点击确认继续", L"房间不存在"}));
    EXPECT_EQ(Text(L"ID_EDIT_SETTING_OTHER_STREAM_URL"), L"rtmp://127.0.0.1/mine");
    // Replies the page cannot read: each is the parse failure, none ends the program.
    for (const char* hostile : {"not json", "[200,{\"rtmp\":\"x\"}]", "\"200\"", "{\"status\":200,\"data\":[1]}",
                                "{\"status\":200,\"data\":\"rtmp://x\"}", "{\"status\":200}"}) {
        site.Set(kPath, hostile);
        EXPECT_EQ(page->SetRoomUrl(false), L"返回数据解析失败") << hostile;
        EXPECT_EQ(Text(L"ID_EDIT_SETTING_OTHER_STREAM_URL"), L"rtmp://127.0.0.1/mine") << hostile;
    }
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 0) << "nothing before OK";
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
    EXPECT_NE(m_pWnd->GetPushUrl(), L"rtmp://127.0.0.1/mine");
}

// The pages whose tabs the skin hides: the on-line page shows the engine's mouse
// value and stores it (its Aero option is hidden and never sent); once any of them
// was shown, OK restarts the engine even when nothing changed. The barrage page knows the preset colours.
TEST_F(SettingsWindow, HiddenPagesOnceShownRestartTheEngine)
{
    const wchar_t* const kMouse = L"ID_Lum_Option_Setting_DirectSeeding_Show_MouseUI";
    const wchar_t* const kAero = L"ID_Lum_Option_Setting_DirectSeeding_Close_Win7AeroUI";
    ASSERT_TRUE(OpenMain());
    m_engine.SetShowMouse(true);
    ASSERT_TRUE(OpenDialog());
    EXPECT_FALSE(Find(L"ID_Lum_Option_Setting_Tab_DirectSeedingUI")->IsVisible());
    Find<COptionUI>(L"ID_Lum_Option_Setting_Tab_DirectSeedingUI")->Selected(true);
    EXPECT_TRUE(IsOn(kMouse));
    EXPECT_FALSE(Find(kAero)->IsVisible());
    Find<COptionUI>(kMouse)->Selected(false);
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetShowMouse").args, std::vector<std::wstring>{L"0"});
    EXPECT_EQ(m_engine.CountCalls("SetAeroDisabled"), 0);
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1);

    for (const wchar_t* tab : {L"ID_Lum_Option_Setting_Tab_BarrageUI", L"ID_Lum_Option_Setting_Tab_BroadcastUI"}) {
        SCOPED_TRACE(WideToUtf8(tab));
        ASSERT_TRUE(OpenDialog());
        Find<COptionUI>(tab)->Selected(true);
        Click(kOk);
        EXPECT_TRUE(Closes());
        EXPECT_EQ(m_engine.CountCalls("StartEngine"), 1) << "a restart with nothing stored";
        EXPECT_EQ(m_engine.CountCalls("SetShowMouse"), 0);
    }

    ASSERT_TRUE(OpenDialog());
    CWndSubBase* barrage = m_pDialog->GetPage(4);
    ASSERT_NE(barrage, nullptr);
    EXPECT_TRUE(barrage->OnPageMenuCommand(L"0xFFFFE400", 0));
    EXPECT_FALSE(barrage->OnPageMenuCommand(L"0xFF000000", 0));
    EXPECT_FALSE(barrage->OnPageMenuCommand(L"", 0));
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}

// The speed test's advice lands in the lists, not in the engine; -1 is no advice.
TEST_F(SettingsWindow, RecommendationFillsTheListsUntilOk)
{
    ASSERT_TRUE(OpenDialog());
    auto* page = dynamic_cast<CWndSubSettingVideo*>(m_pDialog->GetPage(0));
    ASSERT_NE(page, nullptr);
    page->SetRecommended(-1, -1, -1);
    EXPECT_EQ(Row(kResolution), 0);
    EXPECT_EQ(Text(kBitrate), L"1500(推荐)");
    page->SetRecommended(2, 0, 900);
    EXPECT_EQ(Row(kResolution), 2);
    EXPECT_EQ(Row(kFrameRate), 0);
    EXPECT_EQ(Text(kBitrate), L"900");
    EXPECT_TRUE(Writes().empty());
    Click(kOk);
    EXPECT_TRUE(Closes());
    EXPECT_EQ(Writes(), (std::vector<std::string>{"SetVideoWidth(960)", "SetVideoHeight(540)", "SetFrameRate(20)",
                                                  "SetBitrate(900)", "SetQuality(5)", "SetRateControl(1)",
                                                  "SaveSettings()", "StopEngine()", "StartEngine()"}));
}

// "网络设置" asks first while live: No leaves the broadcast alone and opens nothing,
// Yes stops it before the speed window opens (modally, over the settings window).
TEST_F(SettingsWindow, NetworkSettingStopsTheBroadcastOnlyWhenTheHostAgrees)
{
    const struct {
        const char* why;
        bool live;
        int answer;   // 0 Yes, 1 No
        bool opened;
    } cases[] = {
        {"idle: no question", false, 0, true},
        {"live, No: nothing happens", true, 1, false},
        {"live, Yes: the broadcast stops first", true, 0, true},
    };
    ASSERT_TRUE(OpenMain());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_pWnd->SetLive(c.live);
        ASSERT_TRUE(OpenDialog());
        CBoxAnswerer answerer([&](const std::wstring&) { return c.answer; });
        bool stoppedBeforeOpen = false;
        CDialogCloser speed(L"星澜测速", [&] { stoppedBeforeOpen = m_engine.CountCalls("StopPublish") == 1; },
                            L"ID_Lum_Button_Cancel_UI");
        Click(L"ID_Lum_Button_Setting_Video_Network_SettingUI");
        // Idle, the speed window ran modally in the click; live, it opens once the stop
        // has reached the engine.
        if (c.opened) {
            EXPECT_TRUE(PumpUntil([&] { return speed.opened == 1 && !FindWindowW(nullptr, L"星澜测速"); }));
        }
        EXPECT_EQ(answerer.texts.size(), c.live ? 1u : 0u);
        if (c.live) {
            EXPECT_EQ(answerer.texts[0], L"您现在正在直播，如果测试带宽，需要停止直播，是否继续测试？");
        }
        EXPECT_EQ(speed.opened, c.opened ? 1 : 0);
        EXPECT_EQ(m_pWnd->IsLive(), c.live && !c.opened);
        EXPECT_EQ(stoppedBeforeOpen, c.live && c.opened);
        Click(L"ID_Lum_Button_Cancel_UI");
        EXPECT_TRUE(Closes());
    }
}

// A speed window that cannot be made (its layout missing) deleted itself with its
// failed create: the page frees nothing again (the sanitizer build sees a double
// free) and the settings window goes on.
TEST_F(SettingsWindow, ASpeedWindowThatCannotBeMadeIsFreedOnce)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenProgramSkinWithout(m_folders.Root(), {"WndSpeed.xml"}));
    ASSERT_TRUE(OpenDialog());
    Click(L"ID_Lum_Button_Setting_Video_Network_SettingUI");
    EXPECT_EQ(FindWindowW(nullptr, L"星澜测速"), nullptr);
    EXPECT_TRUE(IsWindow(m_hDialog));
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
    ASSERT_TRUE(OpenProgramSkin());
}

// The speed test's advice through its window's OK: the page's lists show it, and
// the settings window's OK stores it (864 x 486 for the "854*480" text).
TEST_F(SettingsWindow, SpeedTestAdviceReachesTheEngineWithOk)
{
    ASSERT_TRUE(OpenDialog());
    auto* page = dynamic_cast<CWndSubSettingVideo*>(m_pDialog->GetPage(0));
    ASSERT_NE(page, nullptr);
    DWORD now = 1000;
    CScriptedTester tester(&now);
    tester.average = 850;
    auto* speed = new CWndSpeed(L"WndSpeed.xml", L"skin", m_pWnd, page);
    speed->SetClockForTest([&now] { return now; });
    speed->SetTesterForTest(&tester);
    ASSERT_TRUE(speed->CreateWnd(m_hDialog, L"星澜测速", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW));
    HWND window = speed->GetHWND();
    speed->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return speed->GetPaintManager()->IsWindowInitSent(); }));
    EXPECT_EQ(speed_test::StepUntilEnded(speed, now, 1000), 10100);
    dialog_test::Click(speed, L"ID_Lum_Button_OK_UI");
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 5000));
    EXPECT_EQ(Row(kResolution), 3);
    EXPECT_EQ(Row(kFrameRate), 0);
    EXPECT_EQ(Text(kBitrate), L"649");
    EXPECT_TRUE(Writes().empty()) << "nothing reaches the engine before OK";
    Click(kOk);
    EXPECT_TRUE(Closes());
    std::vector<std::string> writes = Writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 4),
              (std::vector<std::string>{"SetVideoWidth(864)", "SetVideoHeight(486)", "SetFrameRate(20)",
                                        "SetBitrate(649)"}));
}

// Pictures of the pages for a person to look at: the window is drawn, and each
// page looks different from the one before it.
TEST_F(SettingsWindow, PagePictures)
{
    m_engine.SetAudioDevices(0, {L"内置麦克风", L"USB 麦克风"}, L"USB 麦克风");
    ASSERT_TRUE(OpenDialog());
    struct stPage {
        const wchar_t* tab;
        const char* file;
    } pages[] = {{L"ID_Lum_Option_Setting_Tab_VideoUI", "settings_video_page.png"},
                 {L"ID_Lum_Option_Setting_Tab_DeviceUI", "settings_device_page.png"},
                 {L"ID_Lum_Option_Setting_Tab_OtherUI", "settings_other_page.png"},
                 {L"ID_Lum_Option_Setting_Tab_DirectSeedingUI", "settings_online_page.png"},
                 {L"ID_Lum_Option_Setting_Tab_BarrageUI", "settings_barrage_page.png"},
                 {L"ID_Lum_Option_Setting_Tab_BroadcastUI", "settings_play_page.png"}};
    QImage previous;
    for (const stPage& page : pages) {
        SCOPED_TRACE(page.file);
        Find<COptionUI>(page.tab)->Selected(true);
        QImage shot = dialog_test::ShootWindow(m_hDialog, dialog_test::BuildFolder() + page.file);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), QSize(629, 419));
        EXPECT_EQ(QColor(shot.pixel(300, 20)), QColor(0x1F, 0x6F, 0xD1)) << "the title bar";
        EXPECT_NE(shot, previous) << "another page shows";
        previous = shot;
    }
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}
