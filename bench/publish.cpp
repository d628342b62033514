// Publishing: 60 s of a 1280 x 720, 30 fps scene (a picture and a text) from the
// engine to a local RTMP server (nginx with its RTMP module), against ffmpeg pushing
// its test picture of the same size with libx264 veryfast at the same bitrate to the
// same server. Checks that the published frames show the scene, then prints the
// engine's dropped and lagged frames, the CPU seconds per second of video of both
// as a ratio, and the engine's split by part (composition, conversion and
// read-back, encoder, sound, output), the software renderer's threads shown apart so
// that a machine with a graphics card can be compared.
#include "BenchSupport.h"
#include "EngineOutputSupport.h"
#include <QGuiApplication>
#include <algorithm>
#include <sstream>
#include <sys/resource.h>

namespace {

int kSeconds = 60;   // KAVRO_BENCH_SECONDS changes it for quick looks
const int kWidth = 1280, kHeight = 720, kFps = 30, kBitrate = 2500;

double CpuSeconds(const rusage& usage)
{
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           (double)usage.ru_stime.tv_usec / 1e6;
}

double SelfCpu()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// The engine's CPU by part, from the CPU time of this process's threads and their
// names. A thread takes the name of the one that started it unless it names itself:
// the encoder's workers, started from this program's thread at the stream's start,
// carry the program's name and count with the encoder.
enum ePart { kComposition, kSoftwareGl, kEncoder, kSound, kOutput, kOther, kParts };

using ThreadTable = std::map<pid_t, stThreadCpu>;

ThreadTable ReadThreads() { return ThreadsCpu(getpid()); }

ePart PartOfThread(pid_t id, const std::string& name, const ThreadTable& older)
{
    struct {
        const char* prefix;
        ePart part;
    } const rules[] = {
        {"libobs: graphic", kComposition}, {"llvmpipe", kSoftwareGl}, {"video-io", kEncoder},
        {"audio-io", kSound},              {"rtmp-stream", kOutput},
    };
    for (const auto& rule : rules)
        if (name.rfind(rule.prefix, 0) == 0) return rule.part;
    static const std::string program = ReadThreads()[getpid()].name;
    bool startedSince = older.find(id) == older.end();
    return id != getpid() && name == program && startedSince ? kEncoder : kOther;
}

struct stPartCpu {
    double seconds[kParts] = {};
};

// CPU seconds per second of each part from one reading to the next; older holds the
// threads that lived before the output started.
stPartCpu PartsPerSecond(const ThreadTable& from, const ThreadTable& to, const ThreadTable& older, double seconds)
{
    stPartCpu rate;
    for (const auto& [id, thread] : to) {
        auto before = from.find(id);
        double used = thread.seconds - (before == from.end() ? 0 : before->second.seconds);
        rate.seconds[PartOfThread(id, thread.name, older)] += used / seconds;
    }
    return rate;
}

struct stEngineRun {
    bool ok = false;
    double cpu = 0, videoSeconds = 0, renderCpu = 0;
    stPartCpu sceneParts, publishParts;   // per second, the scene alone and publishing
    int dropped = 0, fps = 0, bytesPerSecond = 0;
    uint32_t lagged = 0, frames = 0;
};

stEngineRun RunEngine(const CRtmpServer& server, const std::string& folder, stTestScene* scene)
{
    stEngineRun run;
    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    if (!core) return run;
    bool ok = core->Init(nullptr, L"token", L"2.2.1.1", L"90001") > 0 && core->SetVideoWidth(kWidth) > 0 &&
              core->SetVideoHeight(kHeight) > 0 && core->SetFrameRate(kFps) > 0 && core->SetBitrate(kBitrate) > 0 &&
              core->SetQuality(5) > 0 && core->SetRateControl(1) > 0 && core->SetEncoder(L"x264") > 0 &&
              core->StartEngine() > 0 && core->AddScene(L"场景一") == 1 && core->SelectScene(L"场景一") == 1;
    ok = ok && AddTestScene(core, folder, scene);
    // The scene alone, for the share of composing the picture.
    double before = SelfCpu();
    ThreadTable sceneStart = ReadThreads();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    run.renderCpu = (SelfCpu() - before) / 5.0;
    ThreadTable sceneEnd = ReadThreads();
    run.sceneParts = PartsPerSecond(sceneStart, sceneEnd, sceneStart, 5.0);
    ok = ok && core->SetStreamUrl(server.Url().c_str(), L"engine") > 0 && core->StartPublish() > 0;
    for (int waited = 0; ok && core->GetStreamTime() == 0; waited += 10) {
        if (waited > 15000) ok = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ok) {
        uint32_t lagged = ObsCounter("obs_get_lagged_frames"), frames = ObsCounter("obs_get_total_frames");
        double cpu = SelfCpu();
        ThreadTable publishStart = ReadThreads();
        auto start = std::chrono::steady_clock::now();
        while (core->GetStreamTime() < kSeconds * 1000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            core->GetStatFps();   // the program's statistics panel reads them every second
            core->GetStatBytesPerSecond();
        }
        run.fps = core->GetStatFps();
        run.bytesPerSecond = core->GetStatBytesPerSecond();
        run.videoSeconds = core->GetStreamTime() / 1000.0;
        run.cpu = SelfCpu() - cpu;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.publishParts = PartsPerSecond(publishStart, ReadThreads(), sceneEnd, seconds);
        run.dropped = core->GetStatDroppedFrames();
        run.lagged = ObsCounter("obs_get_lagged_frames") - lagged;
        run.frames = ObsCounter("obs_get_total_frames") - frames;
        run.ok = core->StopPublish() > 0;
    }
    core->Release();
    return run;
}

// ffmpeg's CPU seconds for the same push; negative when it failed.
double RunFfmpeg(const CRtmpServer& server)
{
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string source = "testsrc=size=" + size + ":rate=" + std::to_string(kFps);
    std::string rate = std::to_string(kBitrate) + "k";
    std::string url = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live/ffmpeg";
    std::string duration = std::to_string(kSeconds), keyint = std::to_string(kFps * 2);
    pid_t pid = fork();
    if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", source.c_str(),
               "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", duration.c_str(), "-c:v", "libx264",
               "-preset", "veryfast", "-b:v", rate.c_str(), "-maxrate", rate.c_str(), "-bufsize", rate.c_str(), "-g",
               keyint.c_str(), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "flv", url.c_str(),
               (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return CpuSeconds(usage);
}

// The engine's CPU per second of video by part. Composition is what the graphics
// thread and the software renderer spend on the scene alone; the rest of their
// time while publishing is the picture's conversion and read-back for the encoder.
void PrintSplit(const stEngineRun& run)
{
    const double* scene = run.sceneParts.seconds;
    const double* live = run.publishParts.seconds;
    double composition = scene[kComposition] + scene[kSoftwareGl];
    double conversion = live[kComposition] + live[kSoftwareGl] - composition;
    printf("engine split, CPU s per s: composition %.3f, conversion and read-back %.3f, encoder %.3f, sound %.3f, "
           "output %.3f, other %.3f\n",
           composition, conversion, live[kEncoder], live[kSound], live[kOutput], live[kOther]);
    // The engine has the software renderer draw on the graphics thread unless
    // LP_NUM_THREADS says otherwise; its share has threads of its own only then.
    if (live[kSoftwareGl] > 0)
        printf("engine split, software renderer's threads: %.3f of the composition, %.3f of all while publishing\n",
               scene[kSoftwareGl], live[kSoftwareGl]);
    else
        printf("engine split: no software renderer's threads (a graphics card, or the software renderer on the "
               "graphics thread: inside composition and conversion)\n");
}

} // namespace

int main()
{
    if (!HasDisplay()) {
        fprintf(stderr, "bench_publish needs an X display (DISPLAY is unset)\n");
        return 1;
    }
    // The scene's text is painted through the host's Qt application, as in the programs.
    static int argc = 1;
    static char name[] = "bench_publish";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    if (const char* seconds = getenv("KAVRO_BENCH_SECONDS")) kSeconds = std::max(5, atoi(seconds));
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    CRtmpServer server;
    if (!server.Start()) {
        fprintf(stderr, "nginx with the RTMP module did not start\n");
        return 1;
    }
    stTestScene scene;
    stEngineRun engine = RunEngine(server, folder, &scene);
    if (!engine.ok) {
        fprintf(stderr, "the engine did not publish\n");
        return 1;
    }
    double ffmpegCpu = RunFfmpeg(server);
    if (ffmpegCpu <= 0) {
        fprintf(stderr, "ffmpeg did not push\n");
        return 1;
    }
    // A figure for empty frames would mean nothing: what was published must show the scene.
    server.Stop();
    std::string mismatch = RecordedSceneMismatch(server.Recording("engine"), scene.look);
    if (!mismatch.empty()) {
        fprintf(stderr, "the published frames do not show the scene: %s\n", mismatch.c_str());
        return 1;
    }
    double enginePerSecond = engine.cpu / engine.videoSeconds, ffmpegPerSecond = ffmpegCpu / kSeconds;
    printf("publish %dx%d@%d %d kbps, %d s\n", kWidth, kHeight, kFps, kBitrate, kSeconds);
    printf("engine: %.1f s of video, %u frames rendered, %d dropped, %u lagged, %d fps, %d kbps at the end\n",
           engine.videoSeconds, engine.frames, engine.dropped, engine.lagged, engine.fps,
           engine.bytesPerSecond * 8 / 1000);
    printf("engine: %.3f CPU s per second composing the scene alone (no output)\n", engine.renderCpu);
    PrintSplit(engine);
    printf("engine: %.3f CPU s per video s; ffmpeg: %.3f CPU s per video s\n", enginePerSecond, ffmpegPerSecond);
    printf("ratio engine/ffmpeg CPU: %.2f (target at most 1.40; dropped and lagged target 0)\n",
           enginePerSecond / ffmpegPerSecond);
    return 0;
}
