// The engine's recording under a real X display: FLV and MP4 files that ffprobe
// reads with the canvas size, the frame rate, H.264 and AAC and the recorded
// length, whose decoded frames show the scene; encoder settings that reach the
// encoder; the statistics of a running output; the sound devices. One engine
// serves every case of this program.
#include "EngineOutputSupport.h"
#include "tests/UiTestApp.h"
#include "win32/Process.h"
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace {

const int kWidth = 640, kHeight = 360, kFps = 30;

struct stEngineHolder {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string dataFolder;
    std::string failure;
    stTestScene scene;
};

stEngineHolder* g_pEngine = nullptr;

class RecordEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_pEngine = new stEngineHolder;
        if (!HasDisplay()) return;
        EnsureUiTestApp(true);   // the scene's text is painted through the host's Qt application
        g_pEngine->dataFolder = MakeDataFolder();
        setenv("KAVRO_APPDATA", g_pEngine->dataFolder.c_str(), 1);
        IObsCore* core = g_pEngine->core = LoadEngine(g_pEngine->loader);
        if (!core) {
            g_pEngine->failure = "OBS.so could not be loaded from the program folder";
            return;
        }
        bool ok = core->Init(nullptr, L"token", L"2.2.1.1", L"30001") > 0 && core->SetVideoWidth(kWidth) > 0 &&
                  core->SetVideoHeight(kHeight) > 0 && core->SetFrameRate(kFps) > 0 && core->StartEngine() > 0 &&
                  core->AddScene(L"场景一") == 1 && core->SelectScene(L"场景一") == 1;
        ok = ok && AddTestScene(core, g_pEngine->dataFolder, &g_pEngine->scene);
        if (!ok) g_pEngine->failure = "the engine did not start with its scene";
    }
    void TearDown() override
    {
        if (g_pEngine->core) g_pEngine->core->Release();
        g_pEngine->core = nullptr;
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new RecordEnvironment);

class EngineRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pEngine->core, nullptr) << g_pEngine->failure;
        ASSERT_TRUE(g_pEngine->failure.empty()) << g_pEngine->failure;
        core = g_pEngine->core;
    }
    std::string NewFolder(const char* name)
    {
        std::string folder = g_pEngine->dataFolder + "/" + name;
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Runs until the engine's clock passes ms (bounded); the recorded time comes back.
    int RunFor(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + 10000);
        while (core->GetStreamTime() < ms && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return core->GetStreamTime();
    }
    IObsCore* core = nullptr;
};

struct stRecordCase {
    int format;
    const char* extension;
    int quality;
    int rateControl;
    int bitrate;
    const wchar_t* encoder;
    const char* subme;       // x264's motion search of the quality's preset
    const char* rate;        // x264's rate control of the setting
};

TEST_F(EngineRecord, WritesEachFormatWithTheSettingsApplied)
{
    const stRecordCase cases[] = {
        {1, ".flv", 10, 1, 1200, L"x264", "subme=6", "rc=cbr"},
        {2, ".mp4", 2, 2, 800, L"x264", "subme=1", "rc=crf"},
        {2, ".mp4", 5, 1, 1000, L"QSV", "subme=2", "rc=cbr"},   // not on this machine: x264 encodes
    };
    int index = 0;
    for (const stRecordCase& c : cases) {
        SCOPED_TRACE(std::string("case ") + std::to_string(index));
        std::string folder = NewFolder(("record" + std::to_string(index++)).c_str());
        ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), c.format), 1);
        ASSERT_EQ(core->SetQuality(c.quality), 1);
        ASSERT_EQ(core->SetRateControl(c.rateControl), 1);
        ASSERT_EQ(core->SetBitrate(c.bitrate), 1);
        ASSERT_EQ(core->SetEncoder(c.encoder), 1);
        ASSERT_GT(core->StartRecord(""), 0);
        int recordedMs = RunFor(3000);
        ASSERT_GE(recordedMs, 3000);
        ASSERT_EQ(core->StopRecord(), 1);
        EXPECT_EQ(core->GetStreamTime(), 0);
        ASSERT_TRUE(RecordingsWritten());

        std::vector<std::string> files = FilesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        const std::string& file = files[0];
        EXPECT_EQ(file.substr(file.size() - 4), c.extension);
        auto video = Probe(file, "v:0");
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["width"], std::to_string(kWidth));
        EXPECT_EQ(video["height"], std::to_string(kHeight));
        EXPECT_EQ(video["r_frame_rate"], std::to_string(kFps) + "/1");
        EXPECT_EQ(Probe(file, "a:0")["codec_name"], "aac");
        EXPECT_NEAR(MediaSeconds(file), recordedMs / 1000.0, 1.0);
        EXPECT_EQ(RecordedSceneMismatch(file, g_pEngine->scene.look), "");
        // x264 writes its options into the stream.
        std::string bytes = ReadWholeFile(file);
        EXPECT_NE(bytes.find(c.subme), std::string::npos) << c.subme;
        EXPECT_NE(bytes.find(c.rate), std::string::npos) << c.rate;
        if (c.rateControl == 1) {
            EXPECT_NE(bytes.find("bitrate=" + std::to_string(c.bitrate)), std::string::npos);
        }
    }
}

// A muxer held (as behind a slow disk) past any bound a stop once waited: the stop
// returns while it is still held, a recording to a new file starts and runs beside it
// for longer, and once let go the held muxer finishes its file, which plays whole.
TEST_F(EngineRecord, AHeldMuxerIsLetFinishItsFile)
{
    IgnoreBrokenPipe();   // as the programs do: a muxer's input whose reader went fails where it is written
    const struct {
        int format;
        const char* name;
    } cases[] = {{1, "held-flv"}, {2, "held-mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = NewFolder(c.name);
        ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), c.format), 1);
        ASSERT_GT(core->StartRecord(""), 0);
        int firstMs = RunFor(3000);
        ASSERT_GE(firstMs, 3000);
        std::vector<int> muxers = RunningMuxers();
        ASSERT_EQ(muxers.size(), 1u);
        int held = muxers[0];
        ASSERT_EQ(kill(held, SIGSTOP), 0);
        ASSERT_TRUE(WaitUntil([&] { return StateOf(held) == 'T'; }));

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            core->StopRecord();
            stopped = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return stopped.load(); }));
        stopper.join();
        EXPECT_EQ(StateOf(held), 'T') << "the stop waited for the held muxer, or ended it";

        // The next recording goes to a file of its own and runs while the first
        // muxer is still held, longer than a stop ever waited for one.
        ASSERT_GT(core->StartRecord(""), 0);
        int secondMs = RunFor(10000);
        ASSERT_GE(secondMs, 10000);
        EXPECT_EQ(StateOf(held), 'T');
        ASSERT_EQ(core->StopRecord(), 1);
        kill(held, SIGCONT);
        ASSERT_TRUE(RecordingsWritten()) << "a muxer did not finish";

        std::vector<std::string> files = FilesIn(folder);
        ASSERT_EQ(files.size(), 2u);
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return MediaSeconds(a) < MediaSeconds(b);
        });
        EXPECT_NEAR(MediaSeconds(files[0]), firstMs / 1000.0, 1.0) << files[0];
        EXPECT_NEAR(MediaSeconds(files[1]), secondMs / 1000.0, 1.0) << files[1];
        for (const std::string& file : files) {
            EXPECT_EQ(Probe(file, "v:0")["codec_name"], "h264") << file;
            EXPECT_EQ(Probe(file, "a:0")["codec_name"], "aac") << file;
            EXPECT_EQ(RecordedSceneMismatch(file, g_pEngine->scene.look), "");
        }
    }
}

// The program ends while its recording's muxer is held: the engine's end neither
// kills the muxer nor waits for it, and once let go, after the program has gone, the
// muxer finishes the file, which plays whole. The program is this one run again,
// which records, holds its own muxer and ends with the recording running.
const char kEndPhase[] = "ENGINE_RECORD_END_PHASE";

TEST_F(EngineRecord, AMuxerHeldAtTheProgramsEndFinishesItsFileAfterIt)
{
    if (const char* phase = getenv(kEndPhase)) {
        IgnoreBrokenPipe();   // as the programs do
        std::string folder = std::string(phase).substr(2);
        ASSERT_EQ(core->SetRecordSettings(Widen(folder + "/records").c_str(), phase[0] - '0'), 1);
        ASSERT_GT(core->StartRecord(""), 0);
        ASSERT_GE(RunFor(3000), 3000);
        std::vector<int> muxers = RunningMuxers();
        ASSERT_EQ(muxers.size(), 1u);
        ASSERT_EQ(kill(muxers[0], SIGSTOP), 0);
        ASSERT_TRUE(WaitUntil([&] { return StateOf(muxers[0]) == 'T'; }));
        std::ofstream(folder + "/muxer") << muxers[0];
        return;   // the program ends, its engine released with the recording running
    }
    // What the program leaves is adopted here, in its session, as a desktop's service
    // manager adopts it: a process group left with a stopped member and no parent in
    // the session would be sent a hang-up by the system, which the held muxer stands
    // for here and a muxer behind a slow disk (not stopped) never meets.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const char* format : {"1", "2"}) {
        SCOPED_TRACE(format);
        std::string folder = MakeDataFolder();
        ASSERT_EQ(RunTestPhase("EngineRecord.AMuxerHeldAtTheProgramsEndFinishesItsFileAfterIt", kEndPhase,
                               std::string(format) + ":" + folder, folder),
                  0);
        int muxer = 0;
        std::ifstream(folder + "/muxer") >> muxer;
        ASSERT_GT(muxer, 0);
        EXPECT_EQ(StateOf(muxer), 'T') << "the muxer was ended with the program";
        kill(muxer, SIGCONT);
        // It is no child of the program that started it: once it has ended it is a
        // zombie of this one, which took it.
        ASSERT_TRUE(WaitUntil([&] { return StateOf(muxer) == 0 || StateOf(muxer) == 'Z'; }));
        int status = 0;
        EXPECT_EQ(waitpid(muxer, &status, 0), muxer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the muxer's end: " << status;
        std::vector<std::string> files = FilesIn(folder + "/records");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_GE(MediaSeconds(files[0]), 2.5);
        EXPECT_EQ(Probe(files[0], "a:0")["codec_name"], "aac");
        EXPECT_EQ(RecordedSceneMismatch(files[0], g_pEngine->scene.look), "");
    }
}

// A recording cut before the host's stop (its muxer killed, its disk full) keeps what
// was written, in each format offered: all that was on the disk at the kill still
// plays, all the disk took but a torn last fragment plays, and its last seconds show
// the scene. (What the muxer held unwritten is lost with it; on a busy machine that can
// be seconds, so the cut is measured on the disk, not on the engine's clock.) One the host stopped plays
// whole, with its length, and a seek lands where it was asked. The full disk is a
// small tmpfs (root, as in CI); elsewhere those cases are left out.
TEST_F(EngineRecord, EachFormatPlaysToWhereItWasCut)
{
    IgnoreBrokenPipe();   // as the programs do
    enum { kStop, kKill, kFill };
    const struct {
        const char* why;
        int format;
        int ending;
    } cases[] = {
        {"an FLV stopped", 1, kStop},        {"an MP4 stopped", 2, kStop},
        {"an FLV's muxer killed", 1, kKill}, {"an MP4's muxer killed", 2, kKill},
        {"an FLV's disk full", 1, kFill},    {"an MP4's disk full", 2, kFill},
    };
    const long kTornTail = 192 << 10;     // a fragment of 1 s at 800 kb/s, its sound and indexes
    const long kFullDiskRoom = 8 << 10;   // two pages of the tmpfs
    ASSERT_EQ(core->SetBitrate(800), 1);
    bool mounted = true;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string folder = g_pEngine->dataFolder + "/cut" + std::to_string(index++);
        std::unique_ptr<CSmallDisk> disk;
        if (c.ending == kFill) {
            disk = std::make_unique<CSmallDisk>(folder, 4 << 20);
            mounted = mounted && disk->Ready();
            if (!disk->Ready()) continue;
            ASSERT_TRUE(disk->FillBut(1 << 20));   // several seconds at 800 kb/s
        }
        ASSERT_EQ(core->SetRecordSettings(Widen(folder).c_str(), c.format), 1);
        ASSERT_GT(core->StartRecord(""), 0);
        int cutMs = 0;
        double seenPicture = 0, seenSound = 0;   // on the disk at the kill
        if (c.ending == kFill) {
            // The file is cut when the disk fills, which the muxer may learn later; the
            // recording then ends by itself.
            int lastMs = 0;
            ASSERT_TRUE(WaitUntil([&] {
                int ms = core->GetStreamTime();
                lastMs = std::max(lastMs, ms);
                if (!cutMs && disk->FreeBytes() < kFullDiskRoom) cutMs = ms;
                return ms == 0 && lastMs > 0;
            })) << "the recording did not end on the full disk";
            // The tmpfs may refuse a last write a whole large page at a time, leaving
            // some room: the file then ended when that write found none.
            if (!cutMs) cutMs = lastMs;
            ASSERT_GE(cutMs, 4000) << "the disk filled sooner than the test needs";
        } else {
            ASSERT_GE(RunFor(8000), 8000);
            std::vector<int> muxers = RunningMuxers();
            ASSERT_EQ(muxers.size(), 1u);
            if (c.ending == kKill) {
                std::vector<std::string> files = FilesIn(folder);
                ASSERT_EQ(files.size(), 1u);
                seenPicture = SecondsWritten(files[0], "v:0");
                seenSound = SecondsWritten(files[0], "a:0");
                ASSERT_GT(seenPicture, 3.0) << "too little was written for the test";
            }
            cutMs = core->GetStreamTime();   // after the looks above, which take a while
            if (c.ending == kKill) {
                ASSERT_EQ(kill(muxers[0], SIGKILL), 0);
                ASSERT_TRUE(WaitUntil([&] { return core->GetStreamTime() == 0; })) << "it records on";
            }
        }
        core->StopRecord();   // a recording that ended by itself lets its encoders go
        ASSERT_TRUE(RecordingsWritten());

        std::vector<std::string> files;
        for (const std::string& file : FilesIn(folder))
            if (file.find("/.filler") == std::string::npos) files.push_back(file);
        ASSERT_EQ(files.size(), 1u);
        const std::string& file = files[0];
        if (c.ending == kFill) EXPECT_GE(FileSize(file), (1 << 20) - kTornTail) << "it ended before the disk filled";
        double cut = cutMs / 1000.0;
        double picture = SecondsWritten(file, "v:0"), sound = SecondsWritten(file, "a:0");
        long unread = UnreadBytes(file);
        printf("%s: cut at %.2f s; %.2f s of picture and %.2f s of sound play; %ld bytes of %ld unread\n", c.why,
               cut, picture, sound, unread, FileSize(file));
        if (c.ending == kStop) {
            EXPECT_NEAR(MediaSeconds(file), cut, 1.0);
            EXPECT_NEAR(picture, cut, 1.0);
            EXPECT_NEAR(sound, cut, 1.0);
            double landed = VideoTimeAfterSeek(file, cut - 2.5);   // keyframes lie 2 s apart
            EXPECT_GE(landed, cut - 4.6) << "a seek to " << cut - 2.5 << " s";
            EXPECT_LE(landed, cut - 2.4) << "a seek to " << cut - 2.5 << " s";
        } else {
            EXPECT_LE(unread, kTornTail) << "what the disk took does not play";
            EXPECT_GE(picture, seenPicture) << "what was on the disk at the kill";
            EXPECT_GE(sound, seenSound) << "what was on the disk at the kill";
            EXPECT_LE(picture, cut + 1.0);
            EXPECT_LE(sound, cut + 1.0);
        }
        EXPECT_EQ(FrameMismatchAt(file, std::max(0.0, picture - 1.0), g_pEngine->scene.look), "");
        EXPECT_EQ(FrameMismatchAt(file, 0.3, g_pEngine->scene.look), "");
    }
    if (!mounted) GTEST_SKIP() << "the full disks need a tmpfs, which needs root: those cases were left out";
}

TEST_F(EngineRecord, ReportsTheStatisticsOfTheRecording)
{
    ASSERT_EQ(core->SetRecordSettings(Widen(NewFolder("stats")).c_str(), 1), 1);
    ASSERT_EQ(core->SetBitrate(1000), 1);
    EXPECT_EQ(core->GetStreamTime(), 0);
    EXPECT_EQ(core->GetStatBytesPerSecond(), 0);
    ASSERT_GT(core->StartRecord(""), 0);
    EXPECT_EQ(core->StartRecord(""), 1);   // already recording: the same recording goes on
    RunFor(2000);
    int before = core->GetStreamTime();
    stOutputRates rates = MeasureOutputRates(core, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    int fps = rates.fps, bytes = rates.bytesPerSecond;
    // Frames counted as written: a busy machine composes fewer than the rate (under
    // the sanitizers on two loaded cores, 8 of 30), and an encoder that fell behind
    // catches up in a burst, so a measured second may hold a few more than the rate.
    EXPECT_GE(fps, 1);
    EXPECT_LE(fps, kFps * 3 / 2);
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 1000 * 1000 / 8 * 4);
    EXPECT_EQ(core->GetStatDroppedFrames(), 0);
    EXPECT_GT(core->GetStreamTime(), before);
    ASSERT_EQ(core->StopRecord(), 1);
    EXPECT_EQ(core->StopRecord(), -1);
    EXPECT_EQ(core->GetStreamTime(), 0);
    EXPECT_EQ(core->GetStatBytesPerSecond(), 0);
}

TEST_F(EngineRecord, AFolderThatCannotBeMadeFailsTheStart)
{
    std::string file = g_pEngine->dataFolder + "/plain-file";
    std::ofstream(file) << "x";
    ASSERT_EQ(core->SetRecordSettings(Widen(file + "/below").c_str(), 2), 1);
    EXPECT_EQ(core->StartRecord(""), -OBS_RECORD_NOT_WRITABLE);
    EXPECT_EQ(core->StopRecord(), -1);
    EXPECT_EQ(core->GetStreamTime(), 0);
}

TEST_F(EngineRecord, OffersX264AndTheHardwareEncodersOnlyWhereTheyExist)
{
    void* nvidia = dlopen("libnvidia-encode.so.1", RTLD_LAZY);
    EXPECT_EQ(core->IsNvencAvailable(), nvidia != nullptr);
    if (nvidia) dlclose(nvidia);
    EXPECT_FALSE(core->IsQsvAvailable());
    ASSERT_EQ(core->SetEncoder(L"NVENC"), 1);
    wchar_t encoder[kObsShortNameChars];
    ASSERT_EQ(core->GetEncoder(encoder), 1);
    EXPECT_EQ(std::wstring(encoder), L"NVENC");   // the choice is kept; the start falls back
    ASSERT_EQ(core->SetEncoder(L"x264"), 1);
}

bool SoundServerAnswers()
{
    return system("pactl info >/dev/null 2>&1") == 0;
}

TEST_F(EngineRecord, SoundDevicesComeFromTheSoundServer)
{
    wchar_t current[kObsShortNameChars];
    int count = core->GetAudioDeviceCount(0);
    if (!SoundServerAnswers()) {
        // No server: empty lists, no current device, selections refused, the mixer kept.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(core->GetAudioDeviceCount(1), 0);
        wchar_t name[kObsTextChars] = L"x";
        wchar_t* names[1] = {name};
        EXPECT_EQ(core->GetAudioDeviceNames(names, 0, 1), 0);
        EXPECT_EQ(core->GetCurrentMicrophone(current), -1);
        EXPECT_EQ(current[0], L'\0');
        EXPECT_EQ(core->GetCurrentSpeaker(current), -1);
        EXPECT_EQ(core->SetAudioDevice(L"默认", 0), -1);
    } else {
        ASSERT_GT(count, 0);
        std::vector<std::vector<wchar_t>> buffers((size_t)count, std::vector<wchar_t>(kObsTextChars, 0));
        std::vector<wchar_t*> names;
        for (auto& b : buffers) names.push_back(b.data());
        ASSERT_EQ(core->GetAudioDeviceNames(names.data(), 0, count), count);
        ASSERT_EQ(core->GetCurrentMicrophone(current), 1);
        bool listed = false;
        for (auto& b : buffers) listed = listed || std::wstring(b.data()) == current;
        EXPECT_TRUE(listed);
        EXPECT_EQ(core->SetAudioDevice(names.back(), 0), 1);
        ASSERT_EQ(core->GetCurrentMicrophone(current), 1);
        EXPECT_EQ(std::wstring(current), std::wstring(names.back()));
    }
    EXPECT_EQ(core->SetAudioDevice(L"no such device", 1), -1);
    EXPECT_EQ(core->SetAudioDevice(nullptr, 0), -1);
    EXPECT_EQ(core->SetAudioDevice(L"默认", 7), -1);
    EXPECT_EQ(core->SetMicVolume(0.25f), 1);
    EXPECT_FLOAT_EQ(core->GetMicVolume(), 0.25f);
    EXPECT_EQ(core->SetDesktopVolume(0.5f), 1);
    EXPECT_FLOAT_EQ(core->GetDesktopVolume(), 0.5f);
    EXPECT_EQ(core->SetMicVolume(1.5f), -1);
    EXPECT_EQ(core->SetDesktopVolume(-0.1f), -1);
    EXPECT_FLOAT_EQ(core->GetMicVolume(), 0.25f);
}

} // namespace
