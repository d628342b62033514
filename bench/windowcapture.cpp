// The engine's CPU while it captures a window that covers the screen, against the
// same engine capturing the whole screen with libobs' own screen capture (the same
// pixels read from the same X server). Where libobs' composite capture cannot draw
// (software GL), the window capture is the engine's own: it reads the window whole
// every frame and fits it to the canvas when larger. Checks both show the window's
// colour, then prints the CPU seconds per minute of each and their ratio. The X
// server's own CPU is not counted. Then the same for a window of 8192 x 8192, with
// the memory the engine took for it: what a huge window costs stays bounded.
#include "BenchSupport.h"
#include "BenchEngine.h"
#include <sys/resource.h>
#include <fstream>

namespace {

int kSeconds = 20;   // KAVRO_BENCH_SECONDS changes it
const QColor kColour(30, 140, 200);

double CpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The process' resident memory in megabytes.
long ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// The index of the window of title in the capture list, -1 when it never showed.
int ListedWindow(IObsCore* core, stWindowLists& lists, std::vector<int>& values, const wchar_t* title)
{
    int index = -1;
    WaitUntil([&] {
        int count = kObsEnumEntries;
        core->EnumCaptureWindows(lists.columns[0].data(), lists.columns[1].data(), values.data(), &count);
        for (int i = 0; i < count && index < 0; ++i)
            if (std::wstring(lists.columns[0][(size_t)i]) == title) index = i;
        return index >= 0;
    });
    return index;
}

// CPU seconds per minute while the current scene shows the source alone; negative
// when its picture never showed the window's colour.
double MeasureScene(IObsCore* core, const wchar_t* scene, const std::function<std::wstring()>& add,
                    const std::function<void()>& measured = nullptr)
{
    if (core->AddScene(scene) < 0 || core->SelectScene(scene) != 1) return -1;
    std::wstring name = add();
    std::string report;
    // Away from the screen's centre, where the pointer rests and both captures draw it:
    // the window, fitted to the canvas, puts the screen's centre at the canvas' centre.
    if (name.empty() || !WaitForPixels(core, {{320, 200, kColour}}, &report)) {
        fprintf(stderr, "%ls: %s\n", scene, name.empty() ? "no source" : report.c_str());
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));   // settled
    double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    double used = CpuSeconds() - before;
    if (measured) measured();
    core->RemoveSource(name.c_str(), nullptr);
    return used * 60 / kSeconds;
}

} // namespace

int main()
{
    if (!HasDisplay()) {
        fprintf(stderr, "bench_windowcapture needs an X display (DISPLAY is unset)\n");
        return 1;
    }
    if (const char* seconds = std::getenv("KAVRO_BENCH_SECONDS")) kSeconds = std::max(1, atoi(seconds));
    CBenchEngine engine("bench_windowcapture", L"90043");
    IObsCore* core = engine.Core();
    if (!core) return 1;
    CChildProgram window(ColouredWindowArgs("全屏窗口", kColour, 0, 0, 1920, 1080));
    stWindowLists lists;
    std::vector<int> values(kObsEnumEntries);
    int index = ListedWindow(core, lists, values, L"全屏窗口");
    double screen = MeasureScene(core, L"屏幕", [&] { return std::wstring(core->AddMonitorSource(0)); });
    double captured = index < 0 ? -1 : MeasureScene(core, L"窗口", [&] {
        size_t i = (size_t)index;
        return std::wstring(core->AddWindowSource(lists.columns[0][i], lists.columns[1][i], values[i]));
    });
    int status = 0;
    if (screen < 0 || captured < 0) {
        fprintf(stderr, "a capture did not show the window\n");
        status = 1;
    } else {
        printf("1920x1080 window, %d s each: window capture %.1f CPU s/min, libobs' screen capture %.1f CPU s/min, "
               "ratio %.2f\n",
               kSeconds, captured, screen, captured / screen);
    }

    CChildProgram huge(ColouredWindowArgs("巨大窗口", kColour, 0, 0, 8192, 8192));
    int hugeIndex = ListedWindow(core, lists, values, L"巨大窗口");
    long residentBefore = ResidentMegabytes(), resident = 0;
    double hugeCpu = hugeIndex < 0 ? -1 : MeasureScene(core, L"巨大", [&] {
        size_t i = (size_t)hugeIndex;
        std::wstring name = core->AddWindowSource(lists.columns[0][i], lists.columns[1][i], values[i]);
        core->SetSourcePosition(name.c_str(), 0, 0);
        return name;
    }, [&] { resident = ResidentMegabytes(); });
    if (hugeCpu < 0) {
        fprintf(stderr, "the capture of the 8192x8192 window did not show it\n");
        status = 1;
    } else {
        printf("8192x8192 window, %d s: window capture %.1f CPU s/min, resident memory %+ld MB while shown\n",
               kSeconds, hugeCpu, resident - residentBefore);
    }
    return status;
}
