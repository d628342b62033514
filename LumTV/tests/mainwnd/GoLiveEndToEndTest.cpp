// KavroTVPlus going live under X with the real engine, the site simulator and an
// RTMP server (nginx) behind the simulator's push address: the start with the room
// title dialog, the requests in order, the room picture, the stream nginx records,
// the replay switch while live, recording while live, the record view, the stop,
// and a server that goes away while live.
#include "GoLiveTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

using namespace golive_test;

namespace {

class GoLiveEndToEnd : public CGoLiveTest {};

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

namespace {

struct stTerminalSignal {
    const char* why;
    bool group;    // to the process group, as the terminal sends it
    int signal;
    int code;      // the program's exit code
};

void PrintTo(const stTerminalSignal& c, std::ostream* out) { *out << c.why; }

const stTerminalSignal kTerminalSignals[] = {
    {"CtrlC_SigintToTheGroup", true, SIGINT, 0},
    {"AClosedTerminal_SighupToTheGroup", true, SIGHUP, 0},
    {"Killed_SigkillToTheProgramAlone", false, SIGKILL, 128 + SIGKILL},
};

// The program as a terminal's job: in a process group of its own, recording MP4.
class GoLiveAsATerminalsJob : public CGoLiveTest, public ::testing::WithParamInterface<stTerminalSignal> {
protected:
    stStartAs StartAs() const override { return {true, true}; }
};

} // namespace

// Recording in the record view, the program started from a terminal is ended by
// Ctrl-C or by the terminal's closing (the signal goes to its whole process group):
// it ends as its close does, and the recording's muxer, which the terminal's signals
// do not reach, finishes the file: it plays. Killed outright, the program leaves a
// muxer that finishes the file once its input ends.
TEST_P(GoLiveAsATerminalsJob, TheTerminalsSignalsLeaveARecordingThatPlays)
{
    const stTerminalSignal& c = GetParam();
    const std::string videos = m_folders.Root() + "/Videos";
    ASSERT_EQ(getpgid(m_child.Pid()), m_child.Pid()) << "the program leads its own group";
    ClickIn(m_main, kRecordTab);
    ClickIn(m_main, kRecordButton);
    auto clicked = std::chrono::steady_clock::now();
    std::string file;
    pid_t muxer = 0;
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> files = FilesUnder(videos, ".mp4");
        file = files.empty() ? "" : files[0];
        muxer = startup_test::ChildProcessNamed(m_child.Pid(), "obs-ffmpeg-mux");
        return muxer && files.size() == 1 && FileSize(file) > 100000;
    }, kBoundMs)) << "the recording grows";
    if (c.group) kill(-m_child.Pid(), c.signal);
    else kill(m_child.Pid(), c.signal);
    int code = m_child.Wait(60000);
    double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    EXPECT_EQ(code, c.code) << "-1: still running; above 128: by a signal";
    if (code == -1) m_child.Kill();
    if (c.code == 0) {
        EXPECT_NE(Log().find(L"m_pObsCore Release "), std::wstring::npos) << "the close's steps ran";
    }
    // The muxer finishes the file by itself, after the program if need be.
    ASSERT_TRUE(WaitFor([&] { return startup_test::ProcessEnded(muxer); }, kBoundMs)) << "the muxer never ended";
    int pictures = DecodedFrames(file, "v:0"), sounds = DecodedFrames(file, "a:0");
    double seconds = MediaSeconds(file);
    std::cout << c.why << ": " << pictures << " pictures, " << sounds << " sound frames, " << seconds << " s of " << ran
              << " s" << std::endl;
    EXPECT_GT(pictures, 0) << file;
    EXPECT_GT(sounds, 0) << file;
    EXPECT_GT(seconds, 0.5) << file;
    EXPECT_LT(seconds, ran + 0.5) << file;
}

INSTANTIATE_TEST_SUITE_P(Signals, GoLiveAsATerminalsJob, ::testing::ValuesIn(kTerminalSignals),
                         [](const ::testing::TestParamInfo<stTerminalSignal>& info) { return info.param.why; });
