// KavroTVPlus going live under X with the real engine, the site simulator and an
// RTMP server (nginx) behind the simulator's push address: the start with the room
// title dialog, the requests in order, the room picture, the stream nginx records,
// the replay switch while live, recording while live, the record view, the stop,
// and a server that goes away while live.
#include "IObsCore.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "win32/Process.h"
#include "modules/obs/tests/EngineOutputSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>

namespace {

using startup_test::AnswerMsgBoxOf;
using startup_test::ClickAt;
using startup_test::FindWindowOf;
using startup_test::GrabWindow;
using startup_test::WaitFor;
using startup_test::WindowGeometry;

const int kBoundMs = 90000;   // only ends a failure: the program starts slowly on a loaded machine
const char* const kToken = "a0e69ff2e3a174ce956c19f6";
const char* const kKey = "room10001_f104916a";
const QColor kQuadrants[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 210), QColor(230, 220, 40)};

// From the skin (1120 x 814): the control panel's row at y 754..804; the start and
// stop options at its right end, "同步录制" under the mode tabs, the live clock,
// and the record view's start and stop buttons at the right end.
const startup_test::stPoint kStartOption = {1048, 779};
const startup_test::stPoint kReplayTab = {95, 766};
const startup_test::stPoint kRecordTab = {151, 766};
const startup_test::stPoint kRecordWhileLive = {40, 792};
const startup_test::stPoint kRecordButton = {1083, 779};
const startup_test::stPoint kRoomTitleOk = {282, 189};   // the room title dialog's OK
// The title bar's 弹幕 (the chat overlay): 60 wide, left of 房间, 直播库 and five
// small buttons from the right edge.
const startup_test::stPoint kBarrageButton = {790, 30};
const QRect kClock(666, 754, 80, 50);

bool IsNear(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string path = entry.path().string();
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(path);
    }
    return found;
}

class GoLiveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!startup_test::UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        std::string program = startup_test::DistDir() + "/KavroTVPlus";
        if (!startup_test::Exists(program) || !startup_test::Exists(startup_test::DistDir() + "/OBS.so"))
            GTEST_SKIP() << "this build has no program or engine";
        if (!startup_test::Exists("/usr/sbin/nginx")) GTEST_SKIP() << "needs nginx with its RTMP module";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(m_rtmp.Start());
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        std::string url = QString::fromStdWString(m_rtmp.Url()).toStdString();
        ASSERT_TRUE(m_sim.Call("POST", "/config", "{\"pushUrl\":\"" + url + "\"}").isObject());
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        PutQuadrantsIntoTheEngine();
        // The engine records under $HOME/Videos: the test folder's.
        m_env = {{"HOME", m_folders.Root()}, {"KAVRO_CHAT_PORT", std::to_string(m_sim.EventsPort())}};
        ASSERT_TRUE(m_child.Start(program, {"NoNeedUpdate"}, m_env));
        Login();
    }
    void TearDown() override
    {
        if (m_child.Pid() > 0) m_child.Kill();
    }
    // The scene of four coloured quadrants, made before the program starts.
    void PutQuadrantsIntoTheEngine()
    {
        std::string path = m_folders.Root() + "/quadrants.png";
        QImage picture(1280, 720, QImage::Format_RGB32);
        for (int q = 0; q < 4; ++q)
            for (int y = (q / 2) * 360; y < (q / 2 + 1) * 360; ++y)
                for (int x = (q % 2) * 640; x < (q % 2 + 1) * 640; ++x) picture.setPixel(x, y, kQuadrants[q].rgb());
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        CDllLoader loader;
        auto* engine = static_cast<IObsCore*>(
            loader.LoadAndCreate(QString::fromStdString(startup_test::DistDir() + "/OBS.so").toStdWString(), "CreateInstance"));
        ASSERT_NE(engine, nullptr);
        ASSERT_GT(engine->Init(nullptr, L"token", L"2.2.1.1", L"10001"), 0);
        engine->StartEngine();
        engine->AddScene(L"场景一");
        engine->SelectScene(L"场景一");
        ASSERT_FALSE(std::wstring(engine->AddImageSource(QString::fromStdString(path).toStdWString().c_str(), 100, false,
                                                         0, 0, 0, 0)).empty());
        engine->SaveSettings();
        engine->Release();
    }
    void Login()
    {
        unsigned long login = FindWindowOf(m_child.Pid(), "星澜登录", kBoundMs);
        ASSERT_NE(login, 0u);
        ClickIn(login, startup_test::kAccountEdit);
        ASSERT_TRUE(startup_test::TypeAscii("host1"));
        ClickIn(login, startup_test::kPasswordEdit);
        ASSERT_TRUE(startup_test::TypeAscii("pass1"));
        ClickIn(login, startup_test::kLoginButton);
        ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1));   // no tutorial
        ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 0));   // the broadcasting rules, OK
        ASSERT_TRUE(WaitFor([&] {
            m_main = FindWindowOf(m_child.Pid(), "星澜助手", 500);
            int x, y, w = 0, h;
            return m_main && WindowGeometry(m_main, x, y, w, h) && w == 1120;
        }, kBoundMs));
        ASSERT_TRUE(WaitFor([&] { return Log().find(L"Init  Frame Alert duration") != std::wstring::npos; }, kBoundMs));
    }
    void ClickIn(unsigned long window, startup_test::stPoint at)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(window, x, y, w, h));
        ClickAt(x + at.x, y + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The start option, and the room title dialog closed (nothing published before).
    // Recording while live needs more than 5 GB free where the engine records; with
    // less the program asks first, and Cancel goes live without recording.
    void GoLive()
    {
        ClickIn(m_main, kStartOption);
        unsigned long title = 0;
        ASSERT_TRUE(WaitFor([&] {
            if (FindWindowOf(m_child.Pid(), "星澜提示框", 50)) {
                m_recordedWhileLive = false;
                AnswerMsgBoxOf(m_child.Pid(), 1);
            }
            return (title = FindWindowOf(m_child.Pid(), "星澜房间标题", 50)) != 0;
        }, kBoundMs)) << "the room title dialog opens";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(Count("/app/room/notify/act/startbroadcast/", true), m_starts) << "nothing published while it is open";
        ASSERT_TRUE(WaitFor([&] {
            if (!FindWindowOf(m_child.Pid(), "星澜房间标题", 100)) return true;
            ClickIn(title, kRoomTitleOk);
            return false;
        }, kBoundMs));
    }
    Json::Value Requests(const std::string& path, bool prefix = false)
    {
        return m_sim.Call("GET", std::string("/requests?") + (prefix ? "prefix=" : "path=") + path)["requests"];
    }
    int Count(const std::string& path, bool prefix = false) { return (int)Requests(path, prefix).size(); }
    std::vector<std::string> FlowCommands()
    {
        std::vector<std::string> commands;
        for (const Json::Value& r : Requests("/vesk/add-anchor-flow")) commands.push_back(r["form"]["command"].asString());
        return commands;
    }
    std::vector<std::string> RemoteLogLines()
    {
        std::vector<std::string> lines;
        for (const Json::Value& r : Requests("/app/room/liveveskaddlog"))
            lines.push_back(UrlDecode(r["form"]["logContent"].asString()));
        return lines;
    }
    bool HasRemoteLine(const std::string& text)
    {
        for (const std::string& line : RemoteLogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    QImage Clock() { return GrabWindow(m_main).copy(kClock); }
    std::wstring Log() { return startup_test::LogText(m_folders.AppData()); }
    // A recording that grows over a second: the server takes the stream (a new
    // publication of the same key starts the file anew).
    bool Grows(const std::string& path)
    {
        return WaitFor([&] {
            long before = FileSize(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            return before > 0 && FileSize(path) > before + 10000;
        }, kBoundMs);
    }

    startup_test::CTestFolders m_folders;
    CSiteSimulator m_sim;
    CRtmpServer m_rtmp;
    startup_test::CChild m_child;
    std::vector<std::pair<std::string, std::string>> m_env;
    unsigned long m_main = 0;
    int m_starts = 0;
    bool m_recordedWhileLive = true;
};

} // namespace

TEST_F(GoLiveEndToEnd, PublishesReportsSwitchesToReplayAndStops)
{
    // The idle clock as it stays: on a loaded machine the window may still be painting
    // its first frames (the panel behind the clock black until its pictures arrive),
    // and a half-painted clock is never seen again.
    QImage idleClock;
    ASSERT_TRUE(WaitFor([&] {
        QImage before = Clock();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idleClock = Clock();
        return !idleClock.isNull() && idleClock == before && qGray(idleClock.pixel(0, 0)) != 0;
    }, kBoundMs));
    ClickIn(m_main, kRecordWhileLive);   // "同步录制"
    GoLive();
    ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == 1 && FlowCommands().size() == 1; }, kBoundMs))
        << QString::fromStdWString(Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0)).toStdString();
    m_starts = 1;

    Json::Value push = Requests("/stream/get-push-stream");
    ASSERT_EQ(push.size(), 1u);
    EXPECT_EQ(push[0]["body"].asString(), std::string("roomNum=10001&token=") + kToken + "&live=1");
    Json::Value start = Requests("/app/room/notify/act/startbroadcast/", true);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["path"].asString(), std::string("/app/room/notify/act/startbroadcast/token/") + kToken);
    Json::Value upload = Requests("/app/room/notify/act/upimg/", true);
    ASSERT_EQ(upload.size(), 1u);
    QImage picture = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(upload[0]["bodyBase64"].asString())), "JPG");
    ASSERT_EQ(picture.size(), QSize(640, 360));
    const QPoint centres[4] = {{160, 90}, {480, 90}, {160, 270}, {480, 270}};
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(IsNear(picture.pixel(centres[q]), kQuadrants[q])) << "quadrant " << q;
    Json::Value sign = Requests("/anchor-sign-log")[0];
    EXPECT_GT(sign["seq"].asInt(), upload[0]["seq"].asInt());
    EXPECT_EQ(sign["body"].asString().substr(0, 9), "anchorIp=");
    EXPECT_EQ(sign["form"]["anchorPlug"].asString(), QString::fromStdWString(m_rtmp.Url()).toStdString());
    EXPECT_EQ(sign["form"]["anchorPlugName"].asString(), kKey);
    EXPECT_EQ(sign["form"]["anchorRoom"].asString(), "10001");
    ASSERT_TRUE(WaitFor([&] { return Count("/app/room/updatelivestatus") == 1; }, kBoundMs));
    EXPECT_EQ(Requests("/app/room/updatelivestatus")[0]["body"].asString(),
              std::string("token=") + kToken + "&live_status=0");
    EXPECT_GT(Requests("/app/room/updatelivestatus")[0]["seq"].asInt(), start[0]["seq"].asInt());

    // Live: the clock runs, nginx takes the stream.
    ASSERT_TRUE(Grows(m_rtmp.Recording(kKey))) << "nginx records the stream";
    QImage firstClock = Clock();
    EXPECT_TRUE(WaitFor([&] { return Clock() != firstClock; }, kBoundMs)) << "TextUI1 runs";
    EXPECT_NE(Clock(), idleClock);
    GrabWindow(m_main).save(QString::fromStdString(startup_test::DistDir() + "/../golive_live.png"));

    // The replay tab while live, Yes: the replay address, published without a new start.
    ClickIn(m_main, kReplayTab);
    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), -1));
    ASSERT_TRUE(WaitFor([&] { return Count("/stream/get-push-stream") == 2; }, kBoundMs));
    EXPECT_EQ(Requests("/stream/get-push-stream")[1]["form"]["live"].asString(), "0");
    ASSERT_TRUE(WaitFor([&] { return startup_test::Exists(m_rtmp.Recording(std::string(kKey) + "_rec")); }, kBoundMs));
    EXPECT_TRUE(Grows(m_rtmp.Recording(std::string(kKey) + "_rec")));
    EXPECT_EQ(Count("/app/room/notify/act/startbroadcast/", true), 1);
    EXPECT_NE(Log().find(L"Recevie OBS_ONLINE_SUCCESS, but had published"), std::wstring::npos) << "still live";

    // The stop option of the replay mode, OK.
    ClickIn(m_main, kStartOption);
    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), -1));
    ASSERT_TRUE(WaitFor([&] { return FlowCommands().size() == 2; }, kBoundMs));
    EXPECT_EQ(FlowCommands(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Count(std::string("/app/room/notify/act/stopbroadcast/token/") + kToken), 1);
    if (!WaitFor([&] { return Clock() == idleClock; }, kBoundMs)) {
        ADD_FAILURE() << "TextUI1 back at 00:00:00 (the clocks are saved beside the program folder)";
        idleClock.save(QString::fromStdString(startup_test::DistDir() + "/../golive_idle_clock.png"));
        Clock().save(QString::fromStdString(startup_test::DistDir() + "/../golive_stopped_clock.png"));
    }

    for (const std::string& key : {std::string(kKey), std::string(kKey) + "_rec"}) {
        EXPECT_EQ(Probe(m_rtmp.Recording(key), "v:0")["codec_name"], "h264") << key;
        EXPECT_EQ(Probe(m_rtmp.Recording(key), "a:0")["codec_name"], "aac") << key;
    }
    // Recorded while live ("同步录制"), unless the disk had no room for it.
    std::vector<std::string> local = FilesUnder(m_folders.Root() + "/Videos", ".flv");
    if (m_recordedWhileLive) {
        ASSERT_FALSE(local.empty()) << "recorded while live";
        EXPECT_EQ(Probe(local[0], "v:0")["codec_name"], "h264");
    } else {
        EXPECT_TRUE(local.empty()) << "asked about the disk and told to go on without recording";
        std::cout << "[ NOTE ] less than 5 GB free: went live without recording, as the host chose\n";
    }

    // The record view: start and stop give a file ffprobe reads.
    ClickIn(m_main, kRecordTab);
    ClickIn(m_main, kRecordButton);
    // Stopped once the file holds pictures: a loaded machine may take seconds for the first.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> files = FilesUnder(m_folders.Root() + "/Videos", ".flv");
        return files.size() == local.size() + 1 && std::any_of(files.begin(), files.end(), [&](const std::string& f) {
                   return std::find(local.begin(), local.end(), f) == local.end() && FileSize(f) > 50000;
               });
    }, kBoundMs)) << "the recording grows";
    ClickIn(m_main, kRecordButton);
    ASSERT_TRUE(WaitFor([&] { return FilesUnder(m_folders.Root() + "/Videos", ".flv").size() == local.size() + 1; }, kBoundMs));
    for (const std::string& file : FilesUnder(m_folders.Root() + "/Videos", ".flv"))
        EXPECT_EQ(Probe(file, "a:0")["codec_name"], "aac") << file;

    // Neither token nor stream key in a local or remote log line.
    std::wstring log = Log();
    EXPECT_EQ(log.find(Utf8ToWide(kToken)), std::wstring::npos);
    EXPECT_EQ(log.find(Utf8ToWide(kKey)), std::wstring::npos);
    for (const std::string& line : RemoteLogLines()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
}

TEST_F(GoLiveEndToEnd, TheServerGoesAwayWhileLive)
{
    GoLive();
    ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == 1; }, kBoundMs));
    ASSERT_TRUE(Grows(m_rtmp.Recording(kKey)));

    // Gone, and the host does not reconnect: the broadcast ends.
    m_rtmp.Stop();
    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1));
    ASSERT_TRUE(WaitFor([&] { return FlowCommands().size() == 2; }, kBoundMs));
    ASSERT_TRUE(WaitFor([&] { return HasRemoteLine("用户没有选择重连，停止推流!"); }, kBoundMs));
    EXPECT_TRUE(HasRemoteLine("网络断开,询问是否重连?"));
    EXPECT_EQ(Count("/app/room/notify/act/stopbroadcast/", true), 1);

    // Live again; gone again, back before the host answers Yes: publishing resumes
    // without a new start notification.
    ASSERT_TRUE(m_rtmp.Launch());
    m_starts = 1;
    GoLive();
    ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == 2; }, kBoundMs));
    ASSERT_TRUE(Grows(m_rtmp.Recording(kKey)));
    m_rtmp.Stop();
    ASSERT_NE(FindWindowOf(m_child.Pid(), "星澜提示框", kBoundMs), 0u);
    ASSERT_TRUE(m_rtmp.Launch());
    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), -1));
    ASSERT_TRUE(WaitFor([&] { return HasRemoteLine("开始重连......"); }, kBoundMs));
    EXPECT_TRUE(Grows(m_rtmp.Recording(kKey))) << "publishing resumes";
    EXPECT_EQ(Count("/app/room/notify/act/startbroadcast/", true), 2);
    EXPECT_EQ(Count("/app/room/notify/act/stopbroadcast/", true), 1);
}

// Recording while live, the chat overlay opened from the title bar, stop, live again:
// the overlay holds none of the main program's descriptors (the recording's muxer
// sees its input end, the recording is whole), and the second live reaches the server.
TEST_F(GoLiveEndToEnd, LiveAgainWithTheChatOverlayOpen)
{
    const std::string overlay = startup_test::DistDir() + "/KavroTVBarrageTool/KavroTVBarrageTool";
    if (!startup_test::Exists(overlay)) GTEST_SKIP() << "the chat overlay is not built here";
    ClickIn(m_main, kRecordWhileLive);   // "同步录制"
    GoLive();
    ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == 1; }, kBoundMs));
    m_starts = 1;
    ASSERT_TRUE(Grows(m_rtmp.Recording(kKey))) << "the first live reaches the server";

    ClickIn(m_main, kBarrageButton);
    int overlayPid = -1;
    ASSERT_TRUE(WaitFor([&] {
        for (int pid : FindProcessesByExeName(L"KavroTVBarrageTool"))
            if (WideToUtf8(GetProcessExePath(pid)) == std::filesystem::canonical(overlay).string()) overlayPid = pid;
        return overlayPid > 0;
    }, kBoundMs)) << "the overlay starts";

    // Stop: the recording ends whole; live again with the overlay still open.
    ClickIn(m_main, kStartOption);
    if (FindWindowOf(m_child.Pid(), "星澜提示框", 2000)) AnswerMsgBoxOf(m_child.Pid(), -1);
    ASSERT_TRUE(WaitFor([&] { return FlowCommands().size() == 2; }, kBoundMs)) << "stopped";
    GoLive();
    ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == 2; }, kBoundMs)) << "the second go-live completes";
    EXPECT_TRUE(Grows(m_rtmp.Recording(kKey))) << "the second live reaches the server";
    EXPECT_EQ(kill(overlayPid, 0), 0) << "the overlay stayed open throughout";

    if (!m_recordedWhileLive) {
        std::cout << "[ NOTE ] less than 5 GB free: went live without recording, as the host chose\n";
        return;
    }
    std::vector<std::string> recordings = FilesUnder(m_folders.Root() + "/Videos", ".flv");
    std::sort(recordings.begin(), recordings.end());   // named by their start
    ASSERT_FALSE(recordings.empty()) << "recorded while live";
    EXPECT_GT(MediaSeconds(recordings[0]), 0.0) << recordings[0];
}
