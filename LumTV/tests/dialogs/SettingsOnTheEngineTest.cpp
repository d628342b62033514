// The settings window's OK on the real engine: a new output size, frame rate and
// bitrate, and a record folder and type chosen on the video page, hold after the
// engine's restart: the composed picture has the new size with the scene still in
// it, and a recording made afterwards has that size and rate (ffprobe); a change
// while recording splits the recording at the restart. A record folder picked in the
// toolkit's real folder browser receives the recordings. libobs is one per process:
// each case runs in a process of its own.
#include "EngineOutputSupport.h"
#include "EngineWindowTestSupport.h"
#include "ScriptedCommonDialogs.h"
#include "TextHelpers.h"
#include "dialogs/WndSetting.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace startup_test;
using namespace DuiLib;

class SettingsOnTheEngine : public CEngineWindowTest {
protected:
    // Opens the settings window from the main menu, lets change() work on it once it
    // is filled, then presses OK; true once the window closed and the restart it
    // asked for ran.
    bool RunSettings(const std::function<void(CPaintManagerUI*)>& change)
    {
        return RunMenuDialog<CWndSetting>(
            L"ID_MAINMENU_SETTING", L"星澜设置",
            [](CWndSetting* dialog) { return dialog->GetPaintManager()->IsWindowInitSent(); },
            [&](CWndSetting* dialog) {
                CPaintManagerUI* manager = dialog->GetPaintManager();
                change(manager);
                manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
            },
            10000) &&
               PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }, kEngineWaitMs);
    }
    static CComboUI* Combo(CPaintManagerUI* manager, const wchar_t* name)
    {
        return static_cast<CComboUI*>(manager->FindControl(name));
    }
};

TEST_F(SettingsOnTheEngine, OkRestartsTheEngineOnTheNewSizeRateAndBitrate)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    ASSERT_EQ(m_pEngine->GetVideoWidth(), 1280);
    ASSERT_EQ(m_pEngine->GetVideoHeight(), 720);
    // Left part red, right part blue: after the restart each side keeps its colour.
    QImage image(1280, 720, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 480, 720, Qt::red);
    std::string file = m_folders.Root() + "/两色.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    ASSERT_NE(std::wstring(m_pEngine->AddImageSource(Utf8ToWide(file).c_str(), 100, false, 0, 0, 0, 0)), L"");
    std::string folder = m_folders.Root() + "/录像";
    std::filesystem::create_directories(folder);
    CScriptedDialogs host;
    host.folder = Utf8ToWide(folder);

    ASSERT_TRUE(RunSettings([](CPaintManagerUI* manager) {
        Combo(manager, L"ID_Lum_Combo_Setting_Video_Resolution_NumberUI")->SelectItem(2);   // 960 x 540
        Combo(manager, L"ID_Lum_Combo_Setting_Video_FrameNumber_NumberUI")->SelectItem(2);  // 30 fps
        Combo(manager, L"ID_Lum_Combo_Setting_Video_CodeRate_Value_NumberUI")->SetText(L"900");
        static_cast<COptionUI*>(manager->FindControl(L"ID_SETTING_OPT_MP4"))->Selected(true);
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI"), L"click");
    })) << "OK closed the window";

    EXPECT_EQ(m_pEngine->GetVideoWidth(), 960);
    EXPECT_EQ(m_pEngine->GetVideoHeight(), 540);
    EXPECT_EQ(m_pEngine->GetFrameRate(), 30);
    EXPECT_EQ(m_pEngine->GetBitrate(), 900);
    EXPECT_EQ(m_pEngine->GetRecordFormat(), 2);
    std::string report;
    EXPECT_TRUE(PixelsShow({{120, 270, Qt::red}, {840, 270, Qt::blue}}, &report)) << report;
    QImage picture = CurrentPicture(m_pEngine);
    EXPECT_EQ(picture.size(), QSize(960, 540)) << "the composed picture has the new size";

    // A recording made now has the new size and rate, in the chosen folder and type.
    // Three seconds from the recording's start, however late a busy machine starts it.
    m_pWnd->StartRecording();
    EXPECT_TRUE(PumpUntil([&] { return m_pEngine->GetStreamTime() >= 3000; }, kEngineWaitMs)) << "no recording runs";
    m_pWnd->StopRecording();
    std::vector<std::string> files;
    PumpUntil([&] {
        files = FilesIn(folder);
        return !files.empty() && FileSize(files[0]) > 0;
    }, 10000);
    ASSERT_EQ(files.size(), 1u) << "one recording in the chosen folder";
    std::string recording = files[0];
    EXPECT_EQ(std::filesystem::path(recording).extension(), ".mp4");
    ASSERT_TRUE(PumpUntil([] { return RunningMuxers().empty(); }, kEngineWaitMs)) << "the recording's file is not finished";
    std::map<std::string, std::string> video = Probe(recording, "v:0");
    EXPECT_EQ(video["width"], "960");
    EXPECT_EQ(video["height"], "540");
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    QImage frame = DecodeFrameAt(recording, 1.0);
    ASSERT_FALSE(frame.isNull());
    auto near = [](QColor seen, QColor wanted) {
        return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
               std::abs(seen.blue() - wanted.blue()) < 40;
    };
    EXPECT_TRUE(near(AverageAround(frame, 120, 270), Qt::red)) << "the scene is in the recording";
    EXPECT_TRUE(near(AverageAround(frame, 840, 270), Qt::blue));

    // A change while recording ends that recording and starts another on the new
    // size: the part before is 960 x 540, the part after 640 x 360.
    m_pWnd->StartRecording();
    EXPECT_TRUE(PumpUntil([&] { return m_pEngine->GetStreamTime() >= 2000; }, kEngineWaitMs)) << "no recording runs";
    ASSERT_TRUE(RunSettings([](CPaintManagerUI* manager) {
        Combo(manager, L"ID_Lum_Combo_Setting_Video_Resolution_NumberUI")->SelectItem(4);   // 640 x 360
    }));
    EXPECT_TRUE(m_pWnd->IsRecording());
    EXPECT_EQ(m_pEngine->GetVideoWidth(), 640);
    EXPECT_TRUE(PumpUntil([&] { return m_pEngine->GetStreamTime() >= 2500; }, kEngineWaitMs)) << "no recording runs";
    m_pWnd->StopRecording();
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && RunningMuxers().empty(); }, kEngineWaitMs))
        << "the recordings' files are not finished";
    std::vector<std::string> parts;
    for (const std::string& path : FilesIn(folder))
        if (path != recording) parts.push_back(path);
    ASSERT_EQ(parts.size(), 2u) << "the recording was stopped and started again";
    std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    EXPECT_EQ(Probe(parts[0], "v:0")["width"], "960");
    EXPECT_EQ(Probe(parts[1], "v:0")["width"], "640");
    EXPECT_EQ(Probe(parts[1], "v:0")["height"], "360");
}

// The record folder picked with the host's mouse in the toolkit's real folder browser,
// opened from the settings window while the main menu runs it modally: a recording
// made afterwards lands in that folder and holds the scene.
TEST_F(SettingsOnTheEngine, ARecordingLandsInTheFolderPickedInTheRealBrowser)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    QImage image(m_pEngine->GetVideoWidth(), m_pEngine->GetVideoHeight(), QImage::Format_ARGB32);
    image.fill(Qt::green);
    std::string file = m_folders.Root() + "/绿.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    ASSERT_NE(std::wstring(m_pEngine->AddImageSource(Utf8ToWide(file).c_str(), 100, false, 0, 0, 0, 0)), L"");
    // The browser opens in the record folder, where the host picks a folder of it.
    std::string start = m_folders.Root() + "/录像";
    std::string picked = start + "/picked";
    std::filesystem::create_directories(picked);
    m_pEngine->SetRecordSettings(Utf8ToWide(start).c_str(), 2);
    dialog_test::CFolderPick pick("picked");
    // A browser that takes no click does not hang the test: closed after a generous bound.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (HWND browser = FindWindowW(nullptr, L"浏览文件夹")) PostMessageW(browser, WM_CLOSE, 0, 0);
    });
    guard.start(30000);
    std::wstring shown;
    ASSERT_TRUE(RunSettings([&](CPaintManagerUI* manager) {
        // The browser's own loop runs inside this click, until the pick accepted it.
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI"), L"click");
        shown = manager->FindControl(L"ID_Lum_Edit_Setting_Other_Video_Save_PathUI")->GetText().GetData();
    })) << "OK closed the window";
    EXPECT_TRUE(pick.Accepted()) << "the browser took no click";
    EXPECT_EQ(shown, Utf8ToWide(picked));
    wchar_t folder[260] = {};
    ASSERT_GT(m_pEngine->GetRecordFolder(folder, 260), 0);
    EXPECT_EQ(std::wstring(folder), Utf8ToWide(picked));

    m_pWnd->StartRecording();
    EXPECT_TRUE(PumpUntil([&] { return m_pEngine->GetStreamTime() >= 1500; }, kEngineWaitMs)) << "no recording runs";
    m_pWnd->StopRecording();
    std::vector<std::string> files;
    // Probed once the muxer finished the file (an MP4 tells its length only then).
    EXPECT_TRUE(PumpUntil([&] {
        files = FilesIn(picked);
        return files.size() == 1 && MediaSeconds(files[0]) >= 1.0;
    }, kEngineWaitMs)) << "no whole recording in the folder picked";
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".mp4");
    EXPECT_TRUE(FilesIn(start).size() == 1) << "nothing in the folder before: only the folder picked";
    QImage frame = DecodeFrameAt(files[0], 0.5);
    ASSERT_FALSE(frame.isNull());
    QColor middle = AverageAround(frame, frame.width() / 2, frame.height() / 2);
    EXPECT_TRUE(middle.green() > 150 && middle.red() < 90 && middle.blue() < 90) << "the scene is in the recording";
}
