// Start-up of KavroTVPlus against "obs --multi", the front end that Debian ships
// with the engine's library.
//
//   KavroTVPlus -kavro_offline NoNeedUpdate, in a fresh data folder whose settings
//   already answer the first-start questions: timed from the click on the login
//   window's offline button until the main window is mapped and its initialisation
//   logged its last line.
//   obs --multi, in a fresh home whose settings skip the first-run wizard: timed from
//   the spawn until its main window is mapped and its log says start-up completed.
//
// Both run on one private Xvfb with software GL, their proxies on a closed loopback
// port (nothing leaves the machine). The peak resident size of each process tree is
// read 5 s after it was ready. One warm-up run each, then the median of 5.
#include "OfflineProgram.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace startup_test;
namespace fs = std::filesystem;

namespace {

const int kRuns = 5;
const int kLoginBoundMs = 60000;
const int kReadyBoundMs = 120000;
const int kSettleMs = 5000;
const double kTimeTarget = 1.0;
const double kMemoryTarget = 1.2;
// Port 9 (discard) on loopback: nothing listens there.
const char* const kClosedProxy = "http://127.0.0.1:9";

using Clock = std::chrono::steady_clock;

struct stRun {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    std::string why;
};

// True once the process is gone or a zombie (it is reaped by CChild).
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    return close == std::string::npos || line.find('Z', close) == close + 2;
}

std::vector<std::pair<std::string, std::string>> ProxyEnv()
{
    std::vector<std::pair<std::string, std::string>> env;
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        env.emplace_back(name, kClosedProxy);
    env.emplace_back("no_proxy", "");
    env.emplace_back("NO_PROXY", "");
    return env;
}

// Waits until the process's main window is mapped and logged() holds; then, after the
// settling time, reads the tree's peak size. The run's clock starts at start.
stRun WaitReady(CChild& child, const std::string& title, const std::function<bool()>& logged, Clock::time_point start)
{
    stRun run;
    auto until = start + std::chrono::milliseconds(kReadyBoundMs);
    unsigned long window = 0;
    while (true) {
        // One look at the X server; a miss pauses the loop for a moment.
        if (!window) window = FindWindowOf(child.Pid(), title, 0);
        if (window && logged()) break;
        if (Ended(child.Pid())) {
            int code = child.Wait(1000);
            run.why = "it ended (exit " + std::to_string(code) + ") before " +
                      (window ? "its start-up line was logged" : "its main window showed");
            return run;
        }
        if (Clock::now() > until) {
            run.why = window ? "its start-up line was not logged in time" : "its main window did not show in time";
            return run;
        }
        if (window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    if (Ended(child.Pid())) {
        run.why = "it ended within " + std::to_string(kSettleMs / 1000) + " s of its start-up";
        return run;
    }
    run.peakKb = TreePeakRssKb(child.Pid());
    run.ok = true;
    return run;
}

stRun RunProgram(const std::string& program)
{
    stRun run;
    CTestFolders folders;   // fresh data and runtime folders, the site on a closed port
    if (!folders.Ready()) {
        run.why = "no folder under /tmp";
        return run;
    }
    if (!WriteOfflineSettings(folders)) {
        run.why = "cannot write the settings";
        return run;
    }
    auto env = ProxyEnv();
    env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
    CChild child;
    if (!StartQuiet(child, program, {"-kavro_offline", "NoNeedUpdate"}, env)) {
        run.why = "cannot start it";
        return run;
    }
    unsigned long login = FindWindowOf(child.Pid(), "星澜登录", kLoginBoundMs);
    int x = 0, y = 0, w = 0, h = 0;
    if (!login || !WindowGeometry(login, x, y, w, h) || w != kLoginWindowWidth) {
        run.why = login ? "the login window has another size" : "the login window did not show";
        EndTree(child);
        return run;
    }
    LogInOffline(x, y);
    Clock::time_point clicked = Clock::now();
    std::string appData = folders.AppData();
    run = WaitReady(child, "星澜助手", [&] { return LogText(appData).find(L"Init  Frame Alert duration") != std::wstring::npos; },
                    clicked);
    if (!run.ok && FindWindowOf(child.Pid(), "星澜提示框", 0)) run.why += " (a message box is open)";
    EndTree(child);
    return run;
}

bool AnyLogHolds(const std::string& folder, const std::string& text)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (ReadFile(entry.path().string()).find(text) != std::string::npos) return true;
    return false;
}

stRun RunReference()
{
    stRun run;
    CTestFolders folders;   // only its fresh folder is used, as the reference's home
    std::string home = folders.Root() + "/home";
    std::string config = home + "/.config";
    // Without FirstRun=false a set-up wizard opens in front of the main window.
    if (!folders.Ready() || !WriteFile(config + "/obs-studio/global.ini", "[General]\nFirstRun=false\n")) {
        run.why = "cannot write its settings";
        return run;
    }
    auto env = ProxyEnv();
    env.emplace_back("HOME", home);
    env.emplace_back("XDG_CONFIG_HOME", config);
    CChild child;
    Clock::time_point spawned = Clock::now();
    if (!StartQuiet(child, "/usr/bin/obs", {"--multi"}, env)) {
        run.why = "cannot start it";
        return run;
    }
    std::string logs = config + "/obs-studio/logs";
    run = WaitReady(child, "", [&] { return AnyLogHolds(logs, "Startup complete"); }, spawned);
    EndTree(child);
    return run;
}

// Runs one side: a warm-up, then kRuns timed runs; false (with the reason printed)
// at the first run that fails.
bool RunSide(const char* name, const std::function<stRun()>& once, std::vector<stRun>& runs)
{
    for (int i = 0; i <= kRuns; ++i) {
        stRun run = once();
        if (!run.ok) {
            printf("  %s: run %d failed: %s\n", name, i, run.why.c_str());
            return false;
        }
        if (i > 0) runs.push_back(run);
    }
    return true;
}

void PrintSide(const char* name, const std::vector<stRun>& runs, double& seconds, double& peakMb)
{
    std::vector<double> times, sizes;
    std::string each;
    for (const stRun& run : runs) {
        times.push_back(run.seconds);
        sizes.push_back(run.peakKb / 1024.0);
        char text[64];
        snprintf(text, sizeof text, " %.2f s/%.0f MB", run.seconds, run.peakKb / 1024.0);
        each += text;
    }
    seconds = Median(times);
    peakMb = Median(sizes);
    printf("  %-22s %7.3f s  %7.1f MB   (runs:%s)\n", name, seconds, peakMb, each.c_str());
}

} // namespace

int main()
{
    std::string program = DistDir() + "/KavroTVPlus";
    if (!Exists(program)) {
        fprintf(stderr, "bench_startup: no %s (build the programs first)\n", program.c_str());
        return 1;
    }
    if (access("/usr/bin/obs", X_OK) != 0) {
        fprintf(stderr, "bench_startup: no /usr/bin/obs (Debian's obs-studio package)\n");
        return 1;
    }
    if (!UsePrivateDisplay()) {
        fprintf(stderr, "bench_startup: cannot start Xvfb\n");
        return 1;
    }
    // Software GL for both sides alike.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);

    printf("bench_startup: KavroTVPlus -kavro_offline (offline button clicked until its main window is mapped and "
           "initialised) against obs --multi (spawned until its main window is mapped and started); one Xvfb, "
           "software GL; peak resident size of each process tree %d s later; a warm-up run, median of %d\n",
           kSettleMs / 1000, kRuns);
    std::vector<stRun> ours, reference;
    bool oursOk = RunSide("KavroTVPlus", [&] { return RunProgram(program); }, ours);
    bool referenceOk = RunSide("obs --multi", RunReference, reference);
    double ourSeconds = 0, ourMb = 0, referenceSeconds = 0, referenceMb = 0;
    if (oursOk) PrintSide("KavroTVPlus:", ours, ourSeconds, ourMb);
    if (referenceOk) PrintSide("obs --multi:", reference, referenceSeconds, referenceMb);
    if (!oursOk || !referenceOk) return 1;

    double timeRatio = ourSeconds / referenceSeconds;
    double memoryRatio = ourMb / referenceMb;
    printf("time ratio:   %.2f (ours over obs's; target <= %.1f: %s)\n", timeRatio, kTimeTarget,
           timeRatio <= kTimeTarget ? "met" : "NOT met");
    printf("memory ratio: %.2f (ours over obs's; target <= %.1f: %s)\n", memoryRatio, kMemoryTarget,
           memoryRatio <= kMemoryTarget ? "met" : "NOT met");
    return 0;
}
