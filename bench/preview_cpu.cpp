// KavroTVPlus's CPU while it shows a host's usual scene, against the engine alone
// composing the same scene without a program around it.
//
//   The scene: a picture, a text, a count-up timer running and a looping video, in
//   the room of an offline login, on the engine's own canvas and frame rate.
//   The engine alone: this benchmark run again with --make-scene loads OBS.so,
//   builds the scene (the engine keeps it in the room's folder), and measures its
//   own CPU (user + system, from /proc) while composing it.
//   KavroTVPlus: started offline in the same data folder, logged in, its main window
//   showing the scene in the preview; measured alike once it settled.
//
// One private Xvfb, software GL (Mesa llvmpipe). Printed: CPU seconds per minute of
// each, their ratio, the machine's load average before and after each, and the
// program's threads that used most.
#include "EngineTestSupport.h"
#include "OfflineProgram.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

using namespace startup_test;

namespace {

int kSeconds = 60;   // KAVRO_BENCH_SECONDS changes it for quick looks
const int kSettleMs = 10000;
const int kLoginBoundMs = 60000;
const int kReadyBoundMs = 120000;
const wchar_t* const kScene = L"场景一";   // the program's first scene tab
const char* const kAloneMark = "engine alone: ";   // the line the scene's maker reports on

std::string LoadAverage()
{
    std::string text = ReadFile("/proc/loadavg");
    size_t third = 0;
    for (int i = 0; i < 3 && third != std::string::npos; ++i) third = text.find(' ', third + 1);
    return third == std::string::npos ? text : text.substr(0, third);
}

struct stMeasure {
    double perMinute = 0;
    std::string loadBefore, loadAfter;
    std::map<std::string, double> byName;   // thread name: CPU seconds per minute
};

// Settles, then measures the process for kSeconds. Threads that started or ended
// meanwhile count with what they used while seen.
stMeasure Measure(pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    stMeasure m;
    m.loadBefore = LoadAverage();
    auto from = ThreadsCpu(pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    auto to = ThreadsCpu(pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.loadAfter = LoadAverage();
    for (const auto& [id, thread] : to) {
        auto before = from.find(id);
        double used = thread.seconds - (before == from.end() ? 0 : before->second.seconds);
        m.byName[thread.name] += used * 60.0 / seconds;
        m.perMinute += used * 60.0 / seconds;
    }
    return m;
}

// The scene, built by the engine in this process; then the engine alone measured.
// Prints the CPU seconds per minute on the last line.
int MakeScene(const std::string& folder)
{
    static int argc = 1;
    static char name[] = "bench_preview_cpu";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);   // the engine paints texts through Qt
    CDllLoader loader;
    std::string failure;
    IObsCore* core = StartEngineForRoom(loader, Widen(kOfflineRoom).c_str(), &failure);
    if (!core) {
        fprintf(stderr, "bench_preview_cpu: %s\n", failure.c_str());
        return 1;
    }
    bool ok = core->AddScene(kScene) >= 0 && core->SelectScene(kScene) == 1;
    ok = ok && !std::wstring(core->AddImageSource(WritePicture(folder, "picture.png", 480, 270, QColor(40, 120, 200)).c_str(),
                                                  100, false, 0, 20, 20, 0)).empty();
    wchar_t text[] = L"欢迎来到直播间 LIVE";
    wchar_t face[] = L"微软雅黑";
    stTextInfo info;
    info.pText = text;
    info.pFontFace = face;
    info.nFontSize = 48;
    std::wstring words = ok ? core->AddTextSource(&info, nullptr, 0) : L"";
    ok = ok && !words.empty() && core->SetSourcePosition(words.c_str(), 40, 560) == 1;
    stTimerInfo timer;
    timer.pFontFace = face;
    timer.bCountUp = true;
    timer.nFontSize = 44;
    std::wstring clock = ok ? core->AddTimerSource(&timer) : L"";
    ok = ok && !clock.empty() && core->SetSourcePosition(clock.c_str(), 900, 40) == 1 && core->StartTimer(clock.c_str()) == 1;
    ok = ok && MakeClip(folder + "/clip.mp4", "testsrc=size=640x360:rate=25", 10);
    std::wstring clip = Widen(folder + "/clip.mp4");
    stVideoListInfo media;
    media.AddItem(clip.c_str(), (int)clip.size());
    media.nSourceType = 53;
    media.nVolume = 100;
    media.bReplay = true;
    media.bNoLocalMonitor = true;
    std::wstring video = ok ? core->AddMediaSource(nullptr, &media) : L"";
    ok = ok && !video.empty() && core->SetSourcePosition(video.c_str(), 600, 300) == 1;
    if (!ok) {
        fprintf(stderr, "bench_preview_cpu: the scene could not be built\n");
        core->Release();
        return 1;
    }
    stMeasure alone = Measure(getpid());
    core->Release();   // keeps the scene in the room's folder
    printf("%s%s|%s|%.3f\n", kAloneMark, alone.loadBefore.c_str(), alone.loadAfter.c_str(), alone.perMinute);
    return 0;
}

// Runs a program with its output in a file (the programs' own log lines would drown
// the report); its exit code, -1 when it did not end in time.
int RunTo(const std::string& program, const std::vector<std::string>& args, const std::string& output, int boundMs)
{
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDOUT_FILENO);
    CChild child;
    bool started = child.Start(program, args);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    return started ? child.Wait(boundMs) : -1;
}

void PrintTop(const stMeasure& m)
{
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, seconds] : m.byName) threads.emplace_back(seconds, name);
    std::sort(threads.rbegin(), threads.rend());
    for (size_t i = 0; i < threads.size() && i < 8; ++i)
        printf("    %-20s %6.1f s/min\n", threads[i].second.c_str(), threads[i].first);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* seconds = getenv("KAVRO_BENCH_SECONDS")) kSeconds = std::max(5, atoi(seconds));
    if (argc == 3 && std::string(argv[1]) == "--make-scene") return MakeScene(argv[2]);
    std::string program = DistDir() + "/KavroTVPlus";
    if (!Exists(program)) {
        fprintf(stderr, "bench_preview_cpu: no %s (build the programs first)\n", program.c_str());
        return 1;
    }
    if (!UsePrivateDisplay()) {
        fprintf(stderr, "bench_preview_cpu: cannot start Xvfb\n");
        return 1;
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    CTestFolders folders;   // fresh data folder (KAVRO_APPDATA), the site on a closed port
    if (!folders.Ready() || !WriteOfflineSettings(folders)) {
        fprintf(stderr, "bench_preview_cpu: cannot write the settings\n");
        return 1;
    }
    printf("bench_preview_cpu: a picture, a text, a running timer and a looping video; %d s measured after %d s; "
           "one Xvfb, software GL\n",
           kSeconds, kSettleMs / 1000);

    std::string report = folders.Root() + "/alone.txt";
    if (RunTo("/proc/self/exe", {"--make-scene", folders.Root()}, report, (kSeconds + 120) * 1000) != 0) {
        fprintf(stderr, "bench_preview_cpu: the engine alone did not run\n");
        return 1;
    }
    std::string line = ReadFile(report);
    size_t mark = line.find(kAloneMark);
    line = mark == std::string::npos ? "" : line.substr(mark + strlen(kAloneMark));
    line = line.substr(0, line.find('\n'));
    size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
    double alone = bar2 == std::string::npos ? 0 : atof(line.c_str() + bar2 + 1);
    if (alone <= 0) {
        std::string said = ReadFile(report);
        fprintf(stderr, "bench_preview_cpu: no measure of the engine alone; it said:\n%s\n",
                said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
        return 1;
    }
    printf("  engine alone:  %6.1f CPU s/min   (load %s before, %s after)\n", alone,
           line.substr(0, bar1).c_str(), line.substr(bar1 + 1, bar2 - bar1 - 1).c_str());

    CChild child;
    if (!StartQuiet(child, program, {"-kavro_offline", "NoNeedUpdate"}, {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}})) {
        fprintf(stderr, "bench_preview_cpu: cannot start KavroTVPlus\n");
        return 1;
    }
    unsigned long login = FindWindowOf(child.Pid(), "星澜登录", kLoginBoundMs);
    int x = 0, y = 0, w = 0, h = 0;
    if (!login || !WindowGeometry(login, x, y, w, h)) {
        fprintf(stderr, "bench_preview_cpu: the login window did not show\n");
        EndTree(child);
        return 1;
    }
    LogInOffline(x, y);
    std::string appData = folders.AppData();
    bool ready = FindWindowOf(child.Pid(), "星澜助手", kReadyBoundMs) &&
                 WaitFor([&] { return LogText(appData).find(L"Init  Frame Alert duration") != std::wstring::npos; },
                         kReadyBoundMs);
    if (!ready) {
        fprintf(stderr, "bench_preview_cpu: the main window did not start\n");
        EndTree(child);
        return 1;
    }
    stMeasure ours = Measure(child.Pid());
    if (const char* shot = getenv("KAVRO_BENCH_SHOT")) {
        unsigned long main = FindWindowOf(child.Pid(), "星澜助手", 0);
        QImage picture = main ? GrabWindow(main) : QImage();
        if (!picture.isNull()) picture.save(QString::fromUtf8(shot));
    }
    EndTree(child);
    printf("  KavroTVPlus:   %6.1f CPU s/min   (load %s before, %s after)\n", ours.perMinute, ours.loadBefore.c_str(),
           ours.loadAfter.c_str());
    PrintTop(ours);
    printf("ratio: %.2f (KavroTVPlus over the engine alone)\n", ours.perMinute / alone);
    return 0;
}
