// The engine publishing to a local RTMP server (nginx with its RTMP module): the
// online notice, the stream the server records (H.264 at the canvas size and frame
// rate whose decoded frames show the scene and its changes, AAC sound even without a
// sound server), the statistics, the stop, a lost
// server, refused and bad push addresses, recording while live, stream keys kept
// out of the log, and stops and releases that do not wait for a server that
// answers late, never answers or denies the push (a relay in front of nginx). The engine posts to this program's window, whose layer the
// program exports for the module.
#include "EngineOutputSupport.h"
#include "tests/RateLimitRelay.h"
#include "tests/UiTestApp.h"
#include "win32/Process.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <fstream>
#include <functional>
#include <iostream>
#include <link.h>
#include <poll.h>
#include <thread>
#include <utility>

namespace {

const int kWidth = 640, kHeight = 360, kFps = 30;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Posted by the test behind the engine's notices: once it arrives, every notice
// posted before it has arrived too.
const UINT kTestMark = WM_USER + 990;

class CNoticeWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == OBS_ONLINE_SUCCESS) ++online;
        if (message == WM_OBS_DISCONNECTED) ++disconnected;
        if (message == kTestMark) ++marks;
        if (message == WM_OBS_RECORD_FAILED) recordFailures.push_back({(int)wParam, (int)lParam});
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::atomic<int> online{0}, disconnected{0}, marks{0};
    std::vector<std::pair<int, int>> recordFailures;   // why, what; on the pumping thread
};

class CPlainWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

struct stEngineHolder {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string dataFolder;
    std::string failure;
    CNoticeWindow mainProc;
    CPlainWindow paneProc;
    HWND main = nullptr;
    HWND pane = nullptr;
    stTestScene scene;
};

stEngineHolder* g_pEngine = nullptr;

// The engine on the pane of the test's window, with its scene: at the start and
// again after a case released it.
bool StartPublishingEngine()
{
    stEngineHolder* e = g_pEngine;
    IObsCore* core = e->core = LoadEngine(e->loader);
    if (!e->pane || !core) {
        e->failure = "no window or OBS.so could not be loaded from the program folder";
        return false;
    }
    bool ok = core->Init(e->pane, L"token", L"2.2.1.1", L"40002") > 0 && core->SetVideoWidth(kWidth) > 0 &&
              core->SetVideoHeight(kHeight) > 0 && core->SetFrameRate(kFps) > 0 && core->SetBitrate(800) > 0 &&
              core->StartEngine() > 0 && core->AddScene(L"场景一") >= 0 && core->SelectScene(L"场景一") == 1;
    if (!ok) {
        e->failure = "the engine did not start";
        return false;
    }
    if (!AddTestScene(core, e->dataFolder, &e->scene)) {
        e->failure = "the engine does not show its scene: " + LookMismatch(CurrentPicture(core), e->scene.look);
        return false;
    }
    return true;
}

class PublishEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_pEngine = new stEngineHolder;
        if (!HasDisplay()) return;
        g_pEngine->dataFolder = MakeDataFolder();
        setenv("KAVRO_APPDATA", g_pEngine->dataFolder.c_str(), 1);
        EnsureUiTestApp(true);
        HWND main = g_pEngine->main = CreateWindowExW(0, L"TestMain", L"publish test", WS_POPUP | WS_VISIBLE, 0, 0,
                                                     320, 180, nullptr, &g_pEngine->mainProc);
        g_pEngine->pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 160, 90, main,
                                          &g_pEngine->paneProc);
        StartPublishingEngine();
    }
    void TearDown() override
    {
        if (g_pEngine->core) g_pEngine->core->Release();
        g_pEngine->core = nullptr;
        if (g_pEngine->main) DestroyWindow(g_pEngine->main);
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new PublishEnvironment);

class EnginePublish : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pEngine->core, nullptr) << g_pEngine->failure;
        ASSERT_TRUE(g_pEngine->failure.empty()) << g_pEngine->failure;
        core = g_pEngine->core;
        scene = &g_pEngine->scene;
        notices = &g_pEngine->mainProc;
        notices->online = 0;
        notices->disconnected = 0;
        notices->recordFailures.clear();
    }
    void TearDown() override
    {
        if (!core) return;
        core->StopPublish();
        core->StopRecord();
        core->SetRecordWhileLive(false);
        core->SetSourceVisible(scene->picture.c_str(), true);
    }
    // Pumps the window's messages for a while (the engine posts to it meanwhile).
    void Pump(int ms)
    {
        PumpUntil([] { return false; }, ms);
    }
    IObsCore* core = nullptr;
    const stTestScene* scene = nullptr;
    CNoticeWindow* notices = nullptr;
};

TEST_F(EnginePublish, PublishesToTheServerUntilStopped)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"secret-key-4711"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs)) << "no OBS_ONLINE_SUCCESS";
    Pump(2500);
    QImage current = CurrentPicture(core);
    int shownUntil = core->GetStreamTime();
    Pump(2500);
    const std::string recording = server.Recording("secret-key-4711");
    EXPECT_TRUE(PumpUntil([&] { return FileSize(recording) > 50000; }, kEngineWaitMs)) << "the server holds no stream";
    EXPECT_GE(core->GetStreamTime(), 4500);
    // Frames counted as sent: a busy machine composes fewer than the rate, and an
    // encoder that fell behind catches up in a burst.
    stOutputRates rates = MeasureOutputRates(core, [this](int ms) { Pump(ms); });
    EXPECT_GE(rates.fps, 1);
    EXPECT_LE(rates.fps, kFps * 3 / 2);
    EXPECT_GT(rates.bytesPerSecond, 0);
    EXPECT_LT(rates.bytesPerSecond, 800 * 1000 / 8 * 4);
    EXPECT_GE(core->GetStatDroppedFrames(), 0);
    EXPECT_EQ(core->StartPublish(), 1);   // already live: goes on and says so again
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 1; }, kEngineWaitMs)) << "no second OBS_ONLINE_SUCCESS";
    // The viewers see a change of the scene as the preview does.
    int hiddenFrom = core->GetStreamTime();
    ASSERT_EQ(core->SetSourceVisible(scene->picture.c_str(), false), 1);
    // The server holds a second and a half of the hidden picture, however slowly it came.
    ASSERT_TRUE(PumpUntil([&] { return VideoSecondsWritten(recording) >= hiddenFrom / 1000.0 + 1.5; }, kEngineWaitMs))
        << "the stream stopped growing";

    ASSERT_EQ(core->StopPublish(), 1);
    EXPECT_EQ(core->GetStreamTime(), 0);
    Pump(500);
    EXPECT_EQ(notices->online, 2);
    EXPECT_EQ(notices->disconnected, 0) << "a stop asked for is no lost connection";
    server.Stop();   // the recording is complete

    auto video = Probe(recording, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], std::to_string(kWidth));
    EXPECT_EQ(video["height"], std::to_string(kHeight));
    EXPECT_EQ(video["r_frame_rate"], std::to_string(kFps) + "/1");
    EXPECT_EQ(Probe(recording, "a:0")["codec_name"], "aac");
    EXPECT_GE(MediaSeconds(recording), 5.0);
    // The stream carries the scene from its start, and the hidden picture later on.
    for (double at : {0.3, shownUntil / 2000.0, shownUntil / 1000.0})
        EXPECT_EQ(FrameMismatchAt(recording, at, scene->look), "");
    EXPECT_EQ(FrameMismatchAt(recording, hiddenFrom / 1000.0 + 1.0, scene->hidden), "");
    EXPECT_EQ(FrameMismatchAt(recording, MediaSeconds(recording) - 0.3, scene->hidden), "");
    std::cout << "frame beside the preview: "
              << SaveSideBySide(DecodeFrameAt(recording, shownUntil / 1000.0), current, "published_frame.png")
              << std::endl;

    EXPECT_TRUE(EngineLogContains(g_pEngine->dataFolder, L"OBS StartPublish")) << "the engine's log was not found";
    EXPECT_FALSE(EngineLogContains(g_pEngine->dataFolder, L"secret-key-4711")) << "the stream key is in the log";
}

TEST_F(EnginePublish, ALostServerPostsDisconnected)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"lost"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs)) << "no OBS_ONLINE_SUCCESS";
    Pump(1000);
    server.Stop();
    EXPECT_TRUE(PumpUntil([&] { return notices->disconnected > 0; }, kEngineWaitMs)) << "no WM_OBS_DISCONNECTED";
    EXPECT_EQ(core->GetStreamTime(), 0);
    EXPECT_EQ(core->StopPublish(), 1);
    Pump(300);
    EXPECT_EQ(notices->disconnected, 1);
}

TEST_F(EnginePublish, RefusedAndBadAddressesFail)
{
    // Nothing listens: the start may be under way, then the connection fails.
    int port = FreeLoopbackPort();
    std::wstring refused = L"rtmp://127.0.0.1:" + std::to_wstring(port) + L"/live";
    ASSERT_EQ(core->SetStreamUrl(refused.c_str(), L"key"), 1);
    int result = core->StartPublish();
    if (result > 0) {
        EXPECT_TRUE(PumpUntil([&] { return notices->disconnected > 0; }, kEngineWaitMs)) << "no failure notice";
    }
    Pump(300);
    EXPECT_EQ(notices->online, 0);
    EXPECT_EQ(core->GetStreamTime(), 0);
    core->StopPublish();

    // An address without its application: the key must still stay out of the log.
    ASSERT_EQ(core->SetStreamUrl((L"rtmp://127.0.0.1:" + std::to_wstring(port)).c_str(), L"bare-key-0815"), 1);
    if (core->StartPublish() > 0) PumpUntil([&] { return notices->disconnected > 1; }, kEngineWaitMs);
    core->StopPublish();
    EXPECT_TRUE(EngineLogContains(g_pEngine->dataFolder, L"OBS StartPublish"));
    EXPECT_FALSE(EngineLogContains(g_pEngine->dataFolder, L"bare-key-0815")) << "the stream key is in the log";

    const wchar_t* const bad[] = {L"", L"http://127.0.0.1/live", L"127.0.0.1/live", L"rtmp:/broken"};
    for (const wchar_t* url : bad) {
        ASSERT_EQ(core->SetStreamUrl(url, L"key"), 1);
        EXPECT_LE(core->StartPublish(), 0) << "url " << std::string(url, url + wcslen(url));
    }
    EXPECT_EQ(core->StopPublish(), -1);   // nothing runs

    // The engine still publishes afterwards.
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"after"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    EXPECT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    EXPECT_EQ(core->StopPublish(), 1);
}

TEST_F(EnginePublish, RecordsWhileLiveWhenAsked)
{
    std::string folder = g_pEngine->dataFolder + "/live-records";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 2), 1);
    ASSERT_EQ(core->SetRecordWhileLive(true), 1);
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"with-record"), 1);
    auto started = std::chrono::steady_clock::now();
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    // The recording started before the stream reached the server: once the stream
    // holds 2.5 s of pictures, so does the recording, however slowly they came.
    ASSERT_TRUE(PumpUntil([&] { return VideoSecondsWritten(server.Recording("with-record")) >= 2.5; }, kEngineWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return FilesIn(folder).size() == 1; }, kEngineWaitMs));
    // Switched off while live: that recording ends, the stream goes on.
    ASSERT_EQ(core->SetRecordWhileLive(false), 1);
    double recordedAtMost = SecondsSince(started);
    EXPECT_GT(core->GetStreamTime(), 2000);
    Pump(500);
    ASSERT_EQ(core->StopPublish(), 1);
    ASSERT_TRUE(RecordingsWritten());
    std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".mp4");
    EXPECT_EQ(Probe(files[0], "v:0")["codec_name"], "h264");
    EXPECT_EQ(Probe(files[0], "a:0")["codec_name"], "aac");
    // The recording starts with the publishing (not with the server's answer) and
    // ends when switched off.
    EXPECT_GE(MediaSeconds(files[0]), 2.0);
    EXPECT_LE(MediaSeconds(files[0]), recordedAtMost + 0.5);
    EXPECT_EQ(RecordedSceneMismatch(files[0], scene->look), "");
    EXPECT_TRUE(core->GetRecordWhileLive() == false);
}

// A stop sends the viewers what was composed up to it: the stream's tail (its
// encoders' delay) still reaches a server that takes it, and no connection is cut.
TEST_F(EnginePublish, AStopSendsTheViewersWhatWasComposedBeforeIt)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"whole-tail"), 1);
    const int cutBefore = EngineLogCount(g_pEngine->dataFolder, L"connections cut");
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    const std::string copy = server.Recording("whole-tail");
    ASSERT_TRUE(PumpUntil([&] { return VideoSecondsWritten(copy) >= 1.0; }, kEngineWaitMs));
    // The last second and a half before the stop shows the hidden picture.
    ASSERT_EQ(core->SetSourceVisible(scene->picture.c_str(), false), 1);
    Pump(1500);
    const int endedBefore = EngineLogCount(g_pEngine->dataFolder, L"OBS output kavro stream ended");
    ASSERT_EQ(core->StopPublish(), 1);
    ASSERT_TRUE(PumpUntil([&] {
        return EngineLogCount(g_pEngine->dataFolder, L"OBS output kavro stream ended") > endedBefore;
    }, kEngineWaitMs));
    server.Stop();

    EXPECT_EQ(EngineLogCount(g_pEngine->dataFolder, L"connections cut"), cutBefore)
        << "a server that took the stream was cut";
    // The server's copy ends with that second and a half, not before it.
    double sent = VideoSecondsWritten(copy);
    for (double before : {0.1, 1.1})
        EXPECT_EQ(FrameMismatchAt(copy, sent - before, scene->hidden), "") << before << " s before the end of " << sent;
}

// A recording that cannot write fails its start with the reason, leaves no file and
// posts nothing: the caller has the answer. Read-only and full disks are small tmpfs
// mounts (root, as in CI); a folder under a plain file needs none.
TEST_F(EnginePublish, ARecordingThatCannotWriteFailsItsStart)
{
    std::string base = g_pEngine->dataFolder + "/unwritable";
    std::filesystem::create_directories(base);
    std::ofstream(base + "/plain-file") << "x";
    CSmallDisk readOnly(base + "/read-only", 1 << 20, true);
    CSmallDisk full(base + "/full", 1 << 20);
    if (!readOnly.Ready() || !full.Ready()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(full.FillBut(16 << 10));
    const struct {
        const char* why;
        std::string folder;
        int answer;
    } cases[] = {
        {"a read-only disk", base + "/read-only", -OBS_RECORD_NOT_WRITABLE},
        {"a folder that cannot be made", base + "/plain-file/below", -OBS_RECORD_NOT_WRITABLE},
        {"a full disk", base + "/full", -OBS_RECORD_DISK_FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(core->SetRecordSettings(Widen(c.folder).c_str(), 2), 1);
        EXPECT_EQ(core->StartRecord(""), c.answer);
        EXPECT_EQ(core->GetStreamTime(), 0) << "nothing records";
        EXPECT_TRUE(RunningMuxers().empty());
        EXPECT_EQ(core->StopRecord(), -1) << "nothing is being recorded";
        std::vector<std::string> left;
        for (const std::string& file : FilesIn(c.folder))
            if (file.find("/.filler") == std::string::npos) left.push_back(file);
        EXPECT_TRUE(left.empty()) << left.front();
    }
    int marks = notices->marks;
    PostMessageW(g_pEngine->main, kTestMark, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->marks > marks; }));
    EXPECT_TRUE(notices->recordFailures.empty()) << "a failed start is answered, not posted";
}

// A recording whose writing ends before the host's stop (its muxer killed, its disk
// full), alone or beside the stream: the engine posts why, logs the file as cut at the
// error level, records no more, and the stream goes on; the file plays up to the cut,
// or, cut before it held a picture (an MP4's muxer killed before its first fragment),
// is posted as keeping nothing. The next start on the full disk fails. A
// recording beside the stream that cannot start is posted too: the stream's start
// answers only for the stream.
TEST_F(EnginePublish, ARecordingThatEndsByItselfOrDoesNotStartBesideTheStreamIsPosted)
{
    IgnoreBrokenPipe();   // as the program does
    std::string base = g_pEngine->dataFolder + "/records-that-end";
    CSmallDisk fills(base + "/fills", 4 << 20);
    CSmallDisk readOnly(base + "/read-only", 1 << 20, true);
    if (!fills.Ready() || !readOnly.Ready()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(fills.FillBut(400 << 10));   // a few seconds at the engine's 800 kb/s
    enum { kKill, kKillAtOnce, kFill, kNone };
    const struct {
        const char* why;
        bool live;
        int format;
        std::string folder;
        int ending;
        int failure;
        int what;
    } cases[] = {
        {"its muxer killed", false, 1, base + "/killed", kKill, OBS_RECORD_MUXER_ENDED, OBS_RECORD_CUT},
        {"its disk full", false, 1, base + "/fills/records", kFill, OBS_RECORD_DISK_FULL, OBS_RECORD_CUT},
        {"an MP4, its muxer killed", false, 2, base + "/killed-mp4", kKill, OBS_RECORD_MUXER_ENDED, OBS_RECORD_CUT},
        {"an MP4 cut before its first fragment", false, 2, base + "/killed-at-once", kKillAtOnce,
         OBS_RECORD_MUXER_ENDED, OBS_RECORD_CUT | OBS_RECORD_KEPT_NOTHING},
        {"beside the stream, its muxer killed", true, 1, base + "/killed-live", kKill, OBS_RECORD_MUXER_ENDED,
         OBS_RECORD_CUT | OBS_RECORD_WITH_STREAM},
        {"beside the stream, a read-only disk", true, 1, base + "/read-only", kNone, OBS_RECORD_NOT_WRITABLE,
         OBS_RECORD_WITH_STREAM},
    };
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        notices->recordFailures.clear();
        notices->online = 0;
        ASSERT_EQ(core->SetRecordSettings(Widen(c.folder).c_str(), c.format), 1);
        if (c.live) {
            ASSERT_EQ(core->SetRecordWhileLive(true), 1);
            ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"records-that-end"), 1);
            ASSERT_GT(core->StartPublish(), 0);
            ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
        } else {
            ASSERT_GT(core->StartRecord(""), 0);
        }
        if (c.ending == kKill) {
            int muxer = -1;
            ASSERT_TRUE(PumpUntil([&] {
                std::vector<int> muxers = RunningMuxers();
                muxer = muxers.size() == 1 ? muxers[0] : -1;
                return muxer > 0 && FilesIn(c.folder).size() == 1 && VideoSecondsWritten(FilesIn(c.folder)[0]) > 1.0;
            }, kEngineWaitMs)) << "no muxer writes a file that plays";
            ASSERT_EQ(kill(muxer, SIGKILL), 0);
        } else if (c.ending == kKillAtOnce) {
            // Held as soon as it has made its file, the muxer has written no fragment
            // (one holds a second), nor does it write one before it is killed.
            std::vector<int> muxers = RunningMuxers();
            ASSERT_EQ(muxers.size(), 1u);
            ASSERT_TRUE(WaitUntil([&] { return FilesIn(c.folder).size() == 1; }, kEngineWaitMs));
            ASSERT_EQ(kill(muxers[0], SIGSTOP), 0);
            ASSERT_TRUE(WaitUntil([&] { return StateOf(muxers[0]) == 'T'; }));
            ASSERT_EQ(DecodedFrames(FilesIn(c.folder)[0], "v:0"), 0) << "the muxer wrote before it was held";
            ASSERT_EQ(kill(muxers[0], SIGKILL), 0);
        }
        ASSERT_TRUE(PumpUntil([&] { return !notices->recordFailures.empty(); }, kEngineWaitMs)) << "nothing posted";
        EXPECT_EQ(notices->recordFailures[0], std::make_pair(c.failure, c.what));
        if (c.live) {
            int before = core->GetStreamTime();
            EXPECT_TRUE(PumpUntil([&] { return core->GetStreamTime() > before + 500; }, kEngineWaitMs))
                << "the stream goes on";
            ASSERT_EQ(core->StopPublish(), 1);
            ASSERT_EQ(core->SetRecordWhileLive(false), 1);
        } else {
            EXPECT_EQ(core->GetStreamTime(), 0) << "nothing records any more";
        }
        ASSERT_TRUE(RecordingsWritten());
        EXPECT_EQ(notices->recordFailures.size(), 1u);
        std::vector<std::string> files = FilesIn(c.folder);
        if (!(c.what & OBS_RECORD_CUT)) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(EngineLogContains(g_pEngine->dataFolder, L"[Error]|OBS record " + Widen(files[0]) + L" cut"));
        EXPECT_FALSE(EngineLogContains(g_pEngine->dataFolder, L"OBS record " + Widen(files[0]) + L" written"));
        if (c.what & OBS_RECORD_KEPT_NOTHING) {
            EXPECT_EQ(DecodedFrames(files[0], "v:0"), 0) << "a file said to play nothing plays";
        } else {
            // A cut file keeps no length in its header: its packets tell it.
            EXPECT_GT(VideoSecondsWritten(files[0]), 0.5) << "the file plays up to the cut";
            EXPECT_EQ(FrameMismatchAt(files[0], 0.3, scene->look), "");
        }
        if (c.ending == kFill) {
            EXPECT_EQ(core->StartRecord(""), -OBS_RECORD_DISK_FULL) << "the next start on the full disk";
            EXPECT_EQ(FilesIn(c.folder).size(), 1u) << "an empty file was left";
        }
    }
}

namespace {

// What each descriptor of a process refers to ("pipe:[123]", "socket:[456]", a path).
std::map<int, std::string> DescriptorsOf(int pid)
{
    std::map<int, std::string> found;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied)) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error) found[std::stoi(entry.path().filename().string())] = target;
    }
    return found;
}

} // namespace

// The muxer libobs starts for a recording while live holds none of this process's
// descriptors (a pipe of ours that is not close-on-exec, the push's socket, the
// display's connection) beyond the input libobs hands it; after the run every
// descriptor here is close-on-exec.
TEST_F(EnginePublish, TheMuxerHoldsNoneOfOurDescriptors)
{
    int held[2];
    ASSERT_EQ(pipe(held), 0);   // as libobs and libraries leave theirs
    std::string folder = g_pEngine->dataFolder + "/muxer-descriptors";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 1), 1);
    ASSERT_EQ(core->SetRecordWhileLive(true), 1);
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"muxer-fds"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return FilesIn(folder).size() == 1 && FileSize(FilesIn(folder)[0]) > 10000; },
                          kEngineWaitMs));
    int muxer = -1;
    ASSERT_TRUE(PumpUntil([&] {
        for (int pid : Descendants())
            if (ExeName(pid) == "obs-ffmpeg-mux") muxer = pid;
        return muxer > 0;
    }, kEngineWaitMs)) << "no muxer runs";

    std::map<int, std::string> ours = DescriptorsOf(getpid());
    std::set<std::string> ourTargets;
    for (const auto& [fd, target] : ours)
        if (target.rfind("pipe:", 0) == 0 || target.rfind("socket:", 0) == 0) ourTargets.insert(target);
    std::map<int, std::string> itsOwn = DescriptorsOf(muxer);
    ASSERT_TRUE(itsOwn.count(0)) << "its input";
    for (const auto& [fd, target] : itsOwn)
        if (fd != 0) {
            EXPECT_EQ(ourTargets.count(target), 0u) << "the muxer's descriptor " << fd << " is ours: " << target;
        }

    ASSERT_EQ(core->StopPublish(), 1);
    ASSERT_EQ(core->SetRecordWhileLive(false), 1);
    close(held[0]);
    close(held[1]);
    for (const auto& [fd, target] : DescriptorsOf(getpid()))
        if (fd > 2) {
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " (" << target << ")";
        }
    ASSERT_TRUE(RecordingsWritten());
    EXPECT_GT(MediaSeconds(FilesIn(folder)[0]), 0.0);
}

// A recording whose muxer takes nothing more (stopped, as one behind a disk that
// hangs): the stop does not wait for it, other calls go on meanwhile, the next start
// completes while it is still held, and nothing ends it: let go, it finishes its file.
TEST_F(EnginePublish, AMuxerThatTakesNothingHoldsNeitherCallersNorTheNextStart)
{
    IgnoreBrokenPipe();   // as the program does
    std::string folder = g_pEngine->dataFolder + "/stuck-muxer";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 1), 1);
    ASSERT_EQ(core->SetRecordWhileLive(true), 1);
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"stuck-first"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    int muxer = -1;
    ASSERT_TRUE(PumpUntil([&] {
        for (int pid : Descendants())
            if (ExeName(pid) == "obs-ffmpeg-mux") muxer = pid;
        return muxer > 0 && FilesIn(folder).size() == 1 && FileSize(FilesIn(folder)[0]) > 10000;
    }, kEngineWaitMs)) << "no muxer runs";
    ASSERT_EQ(kill(muxer, SIGSTOP), 0);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(muxer) == 'T'; }, kEngineWaitMs));

    // The stop on a worker, as the window's end thread makes it: it returns while the
    // muxer still takes nothing, and the engine answers another caller meanwhile.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        core->StopPublish();
        stopped = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return stopped.load(); }, kEngineWaitMs))
        << "the stop waited for the recording's end";
    EXPECT_EQ(StateOf(muxer), 'T') << "the muxer was let go before the stop returned";
    EXPECT_GE(core->GetStreamTime(), 0);

    // Live again while the old muxer is still held.
    ASSERT_EQ(core->SetRecordWhileLive(false), 1);
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"stuck-second"), 1);
    std::atomic<int> started{0};
    std::thread starter([&] { started = core->StartPublish(); });
    EXPECT_TRUE(PumpUntil([&] { return started != 0 && notices->online > 1; }, 3 * kEngineWaitMs))
        << "the second start did not complete";
    EXPECT_GT(started.load(), 0);
    EXPECT_TRUE(PumpUntil([&] { return FileSize(server.Recording("stuck-second")) > 10000; }, kEngineWaitMs))
        << "the second stream did not reach the server";
    EXPECT_EQ(StateOf(muxer), 'T') << "the old muxer was ended";
    kill(muxer, SIGCONT);
    stopper.join();
    starter.join();
    ASSERT_TRUE(RecordingsWritten());
    std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(MediaSeconds(files[0]), 0.5);
    EXPECT_EQ(RecordedSceneMismatch(files[0], scene->look), "");
}

TEST_F(EnginePublish, TheDelayHoldsTheStreamBack)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetDelay(4), 1);
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"delayed"), 1);
    auto started = std::chrono::steady_clock::now();
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    std::string recording = server.Recording("delayed");
    // The connection is made at once; the pictures follow when the delay is over.
    ASSERT_TRUE(PumpUntil([&] { return FileSize(recording) > 5000; }, kEngineWaitMs)) << "the stream never arrived";
    EXPECT_GE(SecondsSince(started), 3.5) << "the first pictures came before the delay was over";
    // Then the stream flows on: two seconds of pictures, however slowly they came.
    EXPECT_TRUE(PumpUntil([&] { return VideoSecondsWritten(recording) >= 2.0; }, kEngineWaitMs)) << "the stream stopped";
    EXPECT_GT(FileSize(recording), 50000);
    EXPECT_EQ(core->StopPublish(), 1);
    EXPECT_EQ(core->GetStreamTime(), 0);
    ASSERT_EQ(core->SetDelay(0), 1);
    server.Stop();
    EXPECT_EQ(Probe(recording, "v:0")["codec_name"], "h264");
    EXPECT_EQ(RecordedSceneMismatch(recording, scene->look), "");
}

// What a stop or a release must not exceed: below the shortest of the connect's own
// time-outs (8 to 30 s) that it must not wait out, with all the room below it for a
// loaded machine under the sanitizer (about 1 s is wanted).
const int kStopCeilingMs = 6000;
const int kConnectTimeoutMs = 30000;   // libobs' RTMP output's own

int MsSince(std::chrono::steady_clock::time_point start)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The time this thread has spent neither on a core nor ready for one, in ns, as the
// kernel counts it: asleep on a lock or a wait. A busy machine that keeps a ready
// thread from a core adds nothing to it.
int64_t ThreadAsleepNs(std::chrono::steady_clock::time_point since, const int64_t sinceCounts[2])
{
    int64_t counts[2] = {0, 0};
    std::ifstream("/proc/thread-self/schedstat") >> counts[0] >> counts[1];
    int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count();
    return wall - (counts[0] - sinceCounts[0]) - (counts[1] - sinceCounts[1]);
}

// Calls the engine from a thread of its own over and over, reading what the window's
// timers read (the live clock, the push status and the online statistics), and keeps
// the longest call and the longest time a call was held asleep inside the engine.
class CCallWatch {
public:
    explicit CCallWatch(IObsCore* core)
        : m_thread([this, core] {
              const std::function<int()> reads[] = {
                  [core] { return core->GetVideoWidth(); },       [core] { return core->GetStreamTime(); },
                  [core] { return core->GetStatFps(); },          [core] { return core->GetStatBytesPerSecond(); },
                  [core] { return core->GetStatDroppedFrames(); },
              };
              while (!m_stop) {
                  for (const auto& read : reads) {
                      int64_t counts[2] = {0, 0};
                      std::ifstream("/proc/thread-self/schedstat") >> counts[0] >> counts[1];
                      auto start = std::chrono::steady_clock::now();
                      read();
                      int64_t asleep = ThreadAsleepNs(start, counts);
                      m_longestMs = std::max(m_longestMs.load(), MsSince(start));
                      m_longestAsleepMs = std::max(m_longestAsleepMs.load(), (int)(asleep / 1000000));
                  }
                  ++m_rounds;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~CCallWatch() { Stop(); }
    int Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_longestMs;
    }
    int LongestAsleepMs() const { return m_longestAsleepMs; }
    int Rounds() const { return m_rounds; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_longestMs{0};
    std::atomic<int> m_longestAsleepMs{0};
    std::atomic<int> m_rounds{0};
    std::thread m_thread;
};

// A push that is still connecting (its server answers late, never answers, or
// denies it) is stopped or released at once: nothing waits for the connect, no
// online notice comes after the stop, and the server records nothing.
TEST_F(EnginePublish, AStopOrReleaseDoesNotWaitForTheConnect)
{
    enum ePeer { kLate, kSilent, kDenies };
    struct stCase {
        const char* why;
        ePeer peer;
        bool release;
    };
    const stCase cases[] = {
        {"the server answers after the stop", kLate, false},
        {"the server never answers", kSilent, false},
        {"the server denies the push", kDenies, false},
        {"released while the server has not answered; it answers later", kLate, true},
        {"released while the server never answers", kSilent, true},
    };
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    int row = 0;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NE(core, nullptr);
        std::string key = "stop-row-" + std::to_string(++row);
        CRateLimitRelay relay;
        ASSERT_TRUE(relay.Start(server.Port(), 1000000));
        relay.Hold(c.peer != kDenies);
        std::wstring url = L"rtmp://127.0.0.1:" + std::to_wstring(relay.Port()) + (c.peer == kDenies ? L"/closed" : L"/live");
        ASSERT_EQ(core->SetStreamUrl(url.c_str(), Widen(key).c_str()), 1);
        notices->online = 0;
        notices->disconnected = 0;
        auto watch = std::make_unique<CCallWatch>(core);
        ASSERT_GT(core->StartPublish(), 0);
        if (c.peer == kDenies)
            ASSERT_TRUE(PumpUntil([&] { return notices->disconnected > 0; }, kEngineWaitMs)) << "no WM_OBS_DISCONNECTED";
        else
            ASSERT_TRUE(WaitUntil([&] { return relay.Waiting() > 0; })) << "the push never reached the server";

        // Another thread's calls run beside the stop; a release ends the engine, so
        // nothing may call it from then on.
        int longestCallMs = c.release ? watch->Stop() : 0;
        auto start = std::chrono::steady_clock::now();
        if (c.release)
            core->Release();
        else
            EXPECT_EQ(core->StopPublish(), 1);
        int stopMs = MsSince(start);
        EXPECT_LT(stopMs, kStopCeilingMs);
        RecordProperty(std::string("stop_ms_") + std::to_string(row), stopMs);

        // The engine hangs up the connect it stopped: libobs' connect thread ends
        // rather than waiting out its 30 s time-out (half of it is the bound).
        EXPECT_TRUE(WaitUntil([&] { return relay.Waiting() == 0; }, kConnectTimeoutMs / 2))
            << "the stopped push still waits for the server";
        // Then the server answers after all, or gives up.
        if (c.peer == kLate) relay.Hold(false);
        if (c.peer == kSilent) relay.Cut();
        EXPECT_TRUE(WaitUntil([&] { return relay.Waiting() == 0 && relay.Open() == 0; })) << "the push never ended";
        if (!c.release) {
            EXPECT_EQ(core->GetStreamTime(), 0);
            longestCallMs = watch->Stop();
        }
        EXPECT_LT(longestCallMs, kStopCeilingMs) << "another thread's engine call waited behind the connect";
        RecordProperty(std::string("longest_call_ms_") + std::to_string(row), longestCallMs);

        PostMessageW(g_pEngine->main, kTestMark, 0, 0);
        int marks = notices->marks;
        ASSERT_TRUE(PumpUntil([&] { return notices->marks > marks; }));
        EXPECT_EQ(notices->online, 0) << "an online notice for a push that was stopped or denied";
        EXPECT_EQ(notices->disconnected, c.peer == kDenies ? 1 : 0);
        EXPECT_EQ(MediaPacketsIn(server.Recording(key)), 0) << "the server recorded a stream after the stop";

        if (c.release) {
            core = g_pEngine->core = nullptr;
            ASSERT_TRUE(StartPublishingEngine()) << g_pEngine->failure;
            core = g_pEngine->core;
        }
    }
    // The engine publishes afterwards.
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"after-the-stops"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    EXPECT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    EXPECT_TRUE(PumpUntil([&] { return MediaPacketsIn(server.Recording("after-the-stops")) > 0; }, kEngineWaitMs));
    EXPECT_EQ(core->StopPublish(), 1);
}

// The address of a function the loaded module keeps to itself, from its file's symbol
// table (the build keeps one); null when the module or the name is not found.
void* ModuleInternal(const char* moduleEnd, const char* symbol)
{
    struct stFound {
        const char* end;
        std::string path;
        ElfW(Addr) base = 0;
    } found{moduleEnd, "", 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* f = static_cast<stFound*>(data);
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.size() < strlen(f->end) || name.compare(name.size() - strlen(f->end), std::string::npos, f->end) != 0)
                return 0;
            f->path = name;
            f->base = info->dlpi_addr;
            return 1;
        },
        &found);
    std::string elf = found.path.empty() ? std::string() : ReadWholeFile(found.path);
    if (elf.size() < sizeof(ElfW(Ehdr))) return nullptr;
    auto* header = reinterpret_cast<const ElfW(Ehdr)*>(elf.data());
    auto* sections = reinterpret_cast<const ElfW(Shdr)*>(elf.data() + header->e_shoff);
    if (header->e_shoff + (size_t)header->e_shnum * sizeof(ElfW(Shdr)) > elf.size()) return nullptr;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB || sections[i].sh_link >= header->e_shnum) continue;
        const ElfW(Shdr)& names = sections[sections[i].sh_link];
        auto* symbols = reinterpret_cast<const ElfW(Sym)*>(elf.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(ElfW(Sym)); ++k)
            if (symbols[k].st_name < names.sh_size && strcmp(elf.data() + names.sh_offset + symbols[k].st_name, symbol) == 0)
                return reinterpret_cast<void*>(found.base + symbols[k].st_value);
    }
    return nullptr;
}

// A release while a push still connects, past the engine's wait for it, leaves libobs
// running for the next Init. The engine's picture worker still ends with the release,
// not with the process after the host's Qt application is gone: no thread of it is
// left, and work posted to it after is refused. The next engine opens it again.
TEST_F(EnginePublish, AReleaseThatLeavesLibobsRunningEndsThePictureWorker)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    CRateLimitRelay relay;
    ASSERT_TRUE(relay.Start(server.Port(), 1000000));
    relay.Hold(true);
    // 0.0.0.0 reaches the relay on 127.0.0.1, where the stop's cut, which matches the
    // push's own address, does not look: the push goes on connecting past the release.
    std::wstring url = L"rtmp://0.0.0.0:" + std::to_wstring(relay.Port()) + L"/live";
    ASSERT_EQ(core->SetStreamUrl(url.c_str(), L"left-running"), 1);
    ASSERT_GT(core->StartPublish(), 0);
    ASSERT_TRUE(WaitUntil([&] { return relay.Waiting() > 0; })) << "the push never reached the server";
    ASSERT_GT(ThreadsNamed("kavro-pictures"), 0) << "the scene's pictures were decoded on the worker";

    core->Release();
    core = g_pEngine->core = nullptr;
    auto libobsRuns = reinterpret_cast<bool (*)()>(dlsym(dlopen("libobs.so.0", RTLD_LAZY | RTLD_NOLOAD), "obs_initialized"));
    ASSERT_NE(libobsRuns, nullptr);
    ASSERT_TRUE(libobsRuns()) << "the release under test, with libobs left running, was not reached";
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0) << "the picture worker outlived the release";
    auto post = reinterpret_cast<bool (*)(std::function<void()>)>(
        ModuleInternal("/OBS.so", "_Z15PostPictureWorkSt8functionIFvvEE"));
    ASSERT_NE(post, nullptr) << "OBS.so's symbol table holds no PostPictureWork";
    std::atomic<bool> ran{false};
    EXPECT_FALSE(post([&] { ran = true; })) << "work is taken after the release";
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);
    EXPECT_FALSE(ran);

    // The push ends once its server goes; the next engine ends the libobs left running
    // and decodes its scene's pictures on a worker of its own.
    relay.Cut();
    EXPECT_TRUE(WaitUntil([&] { return relay.Waiting() == 0 && relay.Open() == 0; })) << "the push never ended";
    ASSERT_TRUE(StartPublishingEngine()) << g_pEngine->failure;
    core = g_pEngine->core;
    EXPECT_TRUE(WaitUntil([] { return ThreadsNamed("kavro-pictures") == 1; }));
}

// A TCP end on a loopback address ("127.0.0.2", "::1") for the connections beside a
// push: a listener, or one side of a connection; closed with it.
class CLoopbackSocket {
public:
    CLoopbackSocket() = default;
    explicit CLoopbackSocket(int fd) : m_fd(fd) {}
    CLoopbackSocket(CLoopbackSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CLoopbackSocket& operator=(CLoopbackSocket&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~CLoopbackSocket()
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool Valid() const { return m_fd >= 0; }

    // Listens on address:port (port 0: a free one).
    bool Listen(const char* address, int port)
    {
        sockaddr_storage peer;
        socklen_t length = Address(address, port, &peer);
        m_fd = length ? socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        int one = 1;
        if (peer.ss_family == AF_INET6) setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        return m_fd >= 0 && bind(m_fd, (sockaddr*)&peer, length) == 0 && listen(m_fd, 8) == 0;
    }
    int Port() const
    {
        sockaddr_storage own;
        socklen_t length = sizeof own;
        if (getsockname(m_fd, (sockaddr*)&own, &length) != 0) return 0;
        return ntohs(own.ss_family == AF_INET ? ((sockaddr_in*)&own)->sin_port : ((sockaddr_in6*)&own)->sin6_port);
    }
    static CLoopbackSocket Connect(const char* address, int port)
    {
        sockaddr_storage peer;
        socklen_t length = Address(address, port, &peer);
        int fd = length ? socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd >= 0 && connect(fd, (sockaddr*)&peer, length) != 0) {
            close(fd);
            fd = -1;
        }
        return CLoopbackSocket(fd);
    }
    // The next connection to this listener, within the bound.
    CLoopbackSocket Accept(int boundMs = kEngineWaitMs)
    {
        if (!Readable(boundMs)) return CLoopbackSocket();
        return CLoopbackSocket(accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // Whether the peer hung up (or the connection was cut) within the bound; what it
    // sent before is read and dropped.
    bool HungUp(int boundMs = kEngineWaitMs)
    {
        char chunk[4096];
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (Readable(std::max(0, (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now()).count())))
            if (recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return true;
        return false;
    }
    // Sends a text to the other end and reads it there; "" when it came whole, else what failed.
    std::string SendTo(CLoopbackSocket& other, const std::string& text)
    {
        if (send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != (ssize_t)text.size())
            return std::string("send: ") + strerror(errno);
        std::string got(text.size(), '\0');
        if (!other.Readable(kEngineWaitMs)) return "nothing arrived";
        ssize_t n = recv(other.m_fd, got.data(), got.size(), MSG_WAITALL);
        if (n <= 0) return n == 0 ? "recv: the connection ended" : std::string("recv: ") + strerror(errno);
        return got == text ? "" : "recv: other bytes";
    }

private:
    bool Readable(int boundMs)
    {
        pollfd wait = {m_fd, POLLIN, 0};
        return m_fd >= 0 && poll(&wait, 1, boundMs) == 1;
    }
    static socklen_t Address(const char* address, int port, sockaddr_storage* peer)
    {
        *peer = {};
        auto* v4 = (sockaddr_in*)peer;
        auto* v6 = (sockaddr_in6*)peer;
        if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons((uint16_t)port);
            return sizeof *v4;
        }
        if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons((uint16_t)port);
            return sizeof *v6;
        }
        return 0;
    }
    int m_fd = -1;
};

// Live again at once under the same name, as a restart or a quick second start makes
// it: the stop returns before the old stream has left the server, and a server takes
// one publisher of a name; the new stream still comes online and stays.
TEST_F(EnginePublish, LiveAgainAtOnceUnderTheSameNameComesOnline)
{
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"again-at-once"), 1);
    notices->online = 0;
    notices->disconnected = 0;
    ASSERT_GT(core->StartPublish(), 0);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(PumpUntil([&] { return notices->online >= round; }, kEngineWaitMs)) << "not online";
        ASSERT_EQ(core->StopPublish(), 1);
        ASSERT_GT(core->StartPublish(), 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return notices->online >= 5; }, kEngineWaitMs)) << "the last start not online";
    int before = core->GetStreamTime();
    EXPECT_TRUE(PumpUntil([&] { return core->GetStreamTime() > before + 1000 || notices->disconnected > 0; },
                          kEngineWaitMs));
    EXPECT_EQ(notices->disconnected, 0) << "a start refused by the server while the old stream left it";
    ASSERT_EQ(core->StopPublish(), 1);
}

// A stop cuts the push's own connection only: connections of the same process to the
// push's port on other addresses, opened while the push waits for its server, go on
// sending and receiving (an rtmps push shares port 443 with every HTTPS connection).
TEST_F(EnginePublish, AStopCutsOnlyThePushsOwnConnection)
{
    struct stCase {
        const char* why;
        const char* push;                  // the silent server's address
        std::vector<const char*> others;   // servers on the same port, reached after the start
    };
    const stCase cases[] = {
        {"an IPv4 push beside another IPv4 host and IPv6", "127.0.0.1", {"127.0.0.2", "::1"}},
        {"an IPv6 push beside two IPv4 hosts", "::1", {"127.0.0.1", "127.0.0.2"}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        // One port free on every address.
        CLoopbackSocket silent;
        std::vector<CLoopbackSocket> listeners;
        int port = 0;
        for (int attempt = 0; attempt < 20 && !port; ++attempt) {
            silent = CLoopbackSocket();
            listeners = std::vector<CLoopbackSocket>(c.others.size());
            bool all = silent.Listen(c.push, 0);
            for (size_t i = 0; all && i < c.others.size(); ++i) all = listeners[i].Listen(c.others[i], silent.Port());
            if (all) port = silent.Port();
        }
        ASSERT_NE(port, 0) << "no port free on every address";
        std::string host = strchr(c.push, ':') ? std::string("[") + c.push + "]" : c.push;
        std::wstring url = Widen("rtmp://" + host + ":" + std::to_string(port) + "/live");
        ASSERT_EQ(core->SetStreamUrl(url.c_str(), L"only-its-own"), 1);
        ASSERT_GT(core->StartPublish(), 0);
        CLoopbackSocket push = silent.Accept();   // it connects; the server never answers
        ASSERT_TRUE(push.Valid()) << "the push never reached its server";

        std::vector<CLoopbackSocket> clients, servers;
        for (size_t i = 0; i < c.others.size(); ++i) {
            clients.push_back(CLoopbackSocket::Connect(c.others[i], port));
            servers.push_back(listeners[i].Accept());
            ASSERT_TRUE(clients.back().Valid() && servers.back().Valid()) << c.others[i];
        }
        EXPECT_EQ(core->StopPublish(), 1);
        EXPECT_TRUE(push.HungUp()) << "the push's own connection was not cut";
        for (size_t i = 0; i < c.others.size(); ++i) {
            EXPECT_EQ(clients[i].SendTo(servers[i], "to the server"), "") << c.others[i];
            EXPECT_EQ(servers[i].SendTo(clients[i], "to the program"), "") << c.others[i];
        }
    }
}


// The engine's calls run one at a time on a thread of their own, in the order asked,
// as the window's engine queue runs them: a call waits for those asked before it.
class CAskQueue {
public:
    CAskQueue() : m_thread([this] { Run(); }) {}
    ~CAskQueue()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_asks.push_back(std::move(call));
        }
        m_changed.notify_all();
    }
    // Whether every call asked so far has returned within the bound.
    bool Done(int boundMs = kEngineWaitMs)
    {
        std::unique_lock<std::mutex> wait(m_lock);
        return m_changed.wait_for(wait, std::chrono::milliseconds(boundMs), [&] { return m_asks.empty() && !m_busy; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_closed || !m_asks.empty(); });
            if (m_asks.empty()) return;
            std::function<void()> call = std::move(m_asks.front());
            m_asks.pop_front();
            m_busy = true;
            hold.unlock();
            call();
            hold.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_asks;
    bool m_busy = false, m_closed = false;
    std::thread m_thread;
};

// What a recording that plays holds, checked by decoding it.
std::string PlayMismatch(const std::string& file)
{
    int pictures = DecodedFrames(file, "v:0"), sounds = DecodedFrames(file, "a:0");
    if (pictures > 0 && sounds > 0) return "";
    return file + ": " + std::to_string(pictures) + " pictures and " + std::to_string(sounds) + " sound frames decoded";
}

// The recordings in a folder, in the order they were started (named by their start).
std::vector<std::string> RecordingsIn(const std::string& folder)
{
    std::vector<std::string> files = FilesIn(folder);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        struct stat ia = {}, ib = {};
        stat(a.c_str(), &ia);
        stat(b.c_str(), &ib);
        return ia.st_ctim.tv_sec != ib.st_ctim.tv_sec ? ia.st_ctim.tv_sec < ib.st_ctim.tv_sec
                                                      : ia.st_ctim.tv_nsec < ib.st_ctim.tv_nsec;
    });
    return files;
}

// How far a recording's length may lie from the asks that bound it.
const double kLengthSlackSeconds = 0.3;
// What a reader of the engine may be held asleep inside a call while a stop runs.
// A busy machine that keeps the reader from a core does not count (ThreadAsleepNs);
// a stop that held the engine through its outputs' ends held readers 0.8 s and more.
const int kReaderHeldCeilingMs = 300;

// A stop of a broadcast recorded while live: the window's readers are answered
// while both outputs end, and the recording ends with the stream, at the host's ask.
TEST_F(EnginePublish, AStopWithItsRecordingHoldsNoReaderAndEndsTheRecordingAtTheAsk)
{
    std::string folder = g_pEngine->dataFolder + "/stop-with-record";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 2), 1);
    ASSERT_EQ(core->SetRecordWhileLive(true), 1);
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), L"stop-with-record"), 1);
    auto startAsked = std::chrono::steady_clock::now();
    ASSERT_GT(core->StartPublish(), 0);
    auto startDone = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return notices->online > 0; }, kEngineWaitMs));
    // An MP4 is read only once whole: the stream at the server shows how far both are.
    ASSERT_TRUE(PumpUntil([&] { return VideoSecondsWritten(server.Recording("stop-with-record")) >= 3.0; }, kEngineWaitMs));
    ASSERT_EQ(FilesIn(folder).size(), 1u);
    CCallWatch readers(core);
    ASSERT_TRUE(WaitUntil([&] { return readers.Rounds() > 3; }));

    auto stopAsked = std::chrono::steady_clock::now();
    ASSERT_EQ(core->StopPublish(), 1);
    int roundsAtStop = readers.Rounds();
    // Read on until both outputs have ended and the muxer has finished the file.
    ASSERT_TRUE(RecordingsWritten());
    ASSERT_TRUE(WaitUntil([&] { return readers.Rounds() > roundsAtStop + 3; }));
    readers.Stop();
    std::cout << "longest reader call during the stop: " << readers.LongestAsleepMs() << " ms asleep" << std::endl;
    EXPECT_LT(readers.LongestAsleepMs(), kReaderHeldCeilingMs) << "a reader of the engine waited for the stop";

    std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    double recorded = MediaSeconds(files[0]);
    double liveAtMost = std::chrono::duration<double>(stopAsked - startAsked).count();
    double liveAtLeast = std::chrono::duration<double>(stopAsked - startDone).count();
    std::cout << "recorded " << recorded << " s while live " << liveAtLeast << " to " << liveAtMost << " s" << std::endl;
    EXPECT_GE(recorded, liveAtLeast - kLengthSlackSeconds);
    EXPECT_LE(recorded, liveAtMost + kLengthSlackSeconds) << "the recording went on past the stop";
    EXPECT_EQ(PlayMismatch(files[0]), "");
    EXPECT_EQ(RecordedSceneMismatch(files[0], scene->look), "");
    ASSERT_EQ(core->SetRecordWhileLive(false), 1);
}

// Recordings asked through a queue as the window asks them: a start right behind a
// stop starts at its ask, and a quick run of starts and stops leaves files that all
// play, each as long as it was asked.
TEST_F(EnginePublish, RecordingsStartAtTheirAskRightAfterAStop)
{
    std::string folder = g_pEngine->dataFolder + "/quick-records";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 2), 1);
    CAskQueue asks;
    IObsCore* engine = core;
    asks.Post([engine] { engine->StartRecord(""); });
    // An MP4 is read only once whole: the engine's clock and the file's growth say it records.
    auto recording = [&](size_t files) {
        return FilesIn(folder).size() == files && FileSize(RecordingsIn(folder).back()) > 20000 &&
               core->GetStreamTime() >= 1500;
    };
    ASSERT_TRUE(WaitUntil([&] { return recording(1); }));
    // The stop and the next start asked together.
    auto restartAsked = std::chrono::steady_clock::now();
    asks.Post([engine] { engine->StopRecord(); });
    asks.Post([engine] { engine->StartRecord(""); });
    ASSERT_TRUE(WaitUntil([&] { return recording(2); }));
    auto stopAsked = std::chrono::steady_clock::now();
    asks.Post([engine] { engine->StopRecord(); });
    ASSERT_TRUE(asks.Done());
    ASSERT_TRUE(RecordingsWritten());
    std::vector<std::string> files = RecordingsIn(folder);
    ASSERT_EQ(files.size(), 2u);
    double asked = std::chrono::duration<double>(stopAsked - restartAsked).count();
    std::cout << "the second recording holds " << MediaSeconds(files[1]) << " s of " << asked << " s asked" << std::endl;
    EXPECT_NEAR(MediaSeconds(files[1]), asked, kLengthSlackSeconds) << "the start waited for the stop";
    for (const std::string& file : files) EXPECT_EQ(PlayMismatch(file), "");
    EXPECT_EQ(RecordedSceneMismatch(files[1], scene->look), "");

    // Ten starts and stops, each asked 0.3 s after the one before (the host's pace;
    // nothing waits for the engine here).
    std::string quick = g_pEngine->dataFolder + "/quick-pairs";
    ASSERT_EQ(core->SetRecordSettings(Widen(quick).c_str(), 2), 1);
    const int kPairs = 10;
    const auto kPace = std::chrono::milliseconds(300);
    std::vector<double> askedSeconds;   // from each start's ask to its stop's
    for (int pair = 0; pair < kPairs; ++pair) {
        asks.Post([engine] { engine->StartRecord(""); });
        auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kPace);
        asks.Post([engine] { engine->StopRecord(); });
        askedSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        std::this_thread::sleep_for(kPace);
    }
    ASSERT_TRUE(asks.Done());
    ASSERT_TRUE(RecordingsWritten());
    files = RecordingsIn(quick);
    ASSERT_EQ(files.size(), (size_t)kPairs);
    for (int pair = 0; pair < kPairs; ++pair) {
        const std::string& file = files[pair];
        EXPECT_EQ(PlayMismatch(file), "");
        std::cout << file.substr(file.rfind('/') + 1) << ": " << MediaSeconds(file) << " s of " << askedSeconds[pair]
                  << " s asked, " << DecodedFrames(file, "v:0") << " pictures" << std::endl;
        EXPECT_LE(MediaSeconds(file), askedSeconds[pair] + kLengthSlackSeconds) << file;
    }

    // A stop asked with its start, before the encoders' first packets: the file still
    // holds a picture and a sound.
    std::string instant = g_pEngine->dataFolder + "/instant-pair";
    ASSERT_EQ(core->SetRecordSettings(Widen(instant).c_str(), 2), 1);
    asks.Post([engine] {
        engine->StartRecord("");
        engine->StopRecord();
    });
    ASSERT_TRUE(asks.Done());
    ASSERT_TRUE(RecordingsWritten());
    files = FilesIn(instant);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(PlayMismatch(files[0]), "");
}

// Start, stop and start again asked at once, with the recording beside the stream, as
// a remote start, a reconnect or quick clicks ask it: the first stream is stopped
// while it still connects, and the server takes one publisher of a name. The stopped
// stream leaves the server first: every second start goes live and stays live.
TEST_F(EnginePublish, AStartRightAfterAStopWhileConnectingGoesLive)
{
    std::string folder = g_pEngine->dataFolder + "/start-stop-start";
    ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), 2), 1);
    ASSERT_EQ(core->SetRecordWhileLive(true), 1);
    CRtmpServer server;
    ASSERT_TRUE(server.Start());
    CAskQueue asks;
    IObsCore* engine = core;
    const int kPairs = 12;
    int refused = 0;
    for (int pair = 1; pair <= kPairs; ++pair) {
        SCOPED_TRACE(pair);
        const std::string key = "again-" + std::to_string(pair);
        ASSERT_EQ(core->SetStreamUrl(server.Url().c_str(), Widen(key).c_str()), 1);
        notices->online = 0;
        notices->disconnected = 0;
        asks.Post([engine] {
            engine->StartPublish();
            engine->StopPublish();
            engine->StartPublish();
        });
        ASSERT_TRUE(asks.Done());
        // Live: online, no lost connection, and the server holds a second of its
        // pictures, however slowly they came.
        bool live = PumpUntil([&] { return notices->online > 0 || notices->disconnected > 0; }, kEngineWaitMs) &&
                    PumpUntil([&] {
                        return notices->disconnected > 0 || VideoSecondsWritten(server.Recording(key)) >= 1.0;
                    }, kEngineWaitMs);
        PostMessageW(g_pEngine->main, kTestMark, 0, 0);
        int marks = notices->marks;
        ASSERT_TRUE(PumpUntil([&] { return notices->marks > marks; }));
        live = live && notices->disconnected == 0 && notices->online == 1 && core->GetStreamTime() > 0;
        EXPECT_TRUE(live) << "the second start did not go live: " << notices->online << " online, "
                          << notices->disconnected << " disconnected notices";
        if (!live) ++refused;
        asks.Post([engine] { engine->StopPublish(); });
        ASSERT_TRUE(asks.Done());
    }
    std::cout << refused << " of " << kPairs << " second starts refused" << std::endl;
    ASSERT_TRUE(RecordingsWritten());
    ASSERT_EQ(core->SetRecordWhileLive(false), 1);
}

} // namespace
