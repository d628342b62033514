// A web page as a source: an animated page as a 1280 x 720 source of the engine
// composing at 30 fps for 60 s, against the same page in a plain Qt WebEngine window
// for the same time, in the same run. Prints the CPU seconds per second of both
// (this process and its page renderers, the event loop asleep when idle, as in a
// program), their ratio, and the frames each delivers: on both sides the frames the
// page itself drew during the timed run (its own count, asked before and after),
// and for the engine the distinct pictures of the page found in the composed picture
// read 100 times a second over 3 s after the timed run (256 colours: a count above
// 256 in 3 s reads low). Xvfb's own work for the window is not counted. Needs an
// X display.
#include "EngineTestSupport.h"
#include "BenchSupport.h"
#include "win32/Application.h"
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

int kSeconds = 60;   // KAVRO_BENCH_SECONDS changes it for quick looks
const int kWidth = 1280, kHeight = 720, kFps = 30;

// The page's red channel counts its frames, so each new frame is a new colour.
const char kPage[] =
    "<html><body style='margin:0'><script>window.frames_drawn = 0;"
    "function step() { ++window.frames_drawn; const n = window.frames_drawn % 256;"
    "document.body.style.background = 'rgb(' + n + ',40,' + (255 - n) + ')'; requestAnimationFrame(step); }"
    "requestAnimationFrame(step);</script></body></html>";

double TreeCpuSeconds()
{
    double total = 0;
    long ticks = sysconf(_SC_CLK_TCK);
    for (pid_t pid : ProcessTree(getpid())) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / (double)ticks;
    }
    return total;
}

// Runs the event loop as a program does, asleep while nothing is to be done (a loop
// of processEvents would spin and count a whole core on both sides), until the time
// is up or done says so (asked every 10 ms).
void Pump(int milliseconds, const std::function<bool()>& done = nullptr)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QTimer check;
    if (done) {
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        check.start(10);
    }
    loop.exec();
}

// The frames the page itself has drawn (its own count); -1 when it does not answer.
double FramesDrawn(QWebEnginePage* page)
{
    double frames = -1;
    bool answered = false;
    page->runJavaScript("window.frames_drawn", [&](const QVariant& value) {
        frames = value.toDouble();
        answered = true;
    });
    Pump(5000, [&] { return answered; });
    return frames;
}

// The engine's page: its view is a hidden window of this process.
QWebEnginePage* EnginePage()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<QWebEngineView*>(widget)) return view->page();
    return nullptr;
}

struct stRun {
    bool ok = false;
    double cpuPerSecond = 0;
    double pageFramesPerSecond = 0;   // drawn by the page, by its own count
    double shownFramesPerSecond = 0;  // the engine's: new pictures of the page in the composed picture
    double readsPerSecond = 0;        // ... found in so many reads of it
};

// CPU and the page's frames over the timed run.
void Measure(QWebEnginePage* page, stRun* run)
{
    double framesBefore = FramesDrawn(page), before = TreeCpuSeconds();
    Pump(kSeconds * 1000);
    run->cpuPerSecond = (TreeCpuSeconds() - before) / kSeconds;
    run->pageFramesPerSecond = (FramesDrawn(page) - framesBefore) / kSeconds;
    run->ok = framesBefore >= 0;
}

// The distinct pictures of the page (its red channel) in the composed picture, read
// 100 times a second for 3 s from another thread; the pages render on this one,
// whose loop goes on meanwhile.
double ShownFramesPerSecond(IObsCore* core, double* readsPerSecond)
{
    std::set<int> pictures;
    int reads = 0;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            int rowBytes = 0, height = 0;
            std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
            if (!picture.empty()) pictures.insert(PixelAt(picture, rowBytes, 10, 10).r);
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sampling = false;
    });
    Pump(60000, [&] { return !sampling; });
    sampler.join();
    *readsPerSecond = reads / 3.0;
    return (double)pictures.size() / 3.0;
}

stRun RunEngine(const std::string& page)
{
    stRun run;
    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    if (!core) return run;
    bool ok = core->Init(nullptr, L"token", L"2.2.1.1", L"90025") > 0 && core->SetVideoWidth(kWidth) > 0 &&
              core->SetVideoHeight(kHeight) > 0 && core->SetFrameRate(kFps) > 0 && core->StartEngine() > 0 &&
              core->AddScene(L"场景一") >= 0 && core->SelectScene(L"场景一") == 1;
    std::wstring name = ok ? core->AddBrowserSource(Widen(page).c_str(), kWidth, kHeight, -1) : L"";
    if (!name.empty()) {
        Pump(5000);   // the page starts
        if (QWebEnginePage* view = EnginePage()) {
            Measure(view, &run);
            run.shownFramesPerSecond = ShownFramesPerSecond(core, &run.readsPerSecond);
        }
    }
    core->Release();
    return run;
}

stRun RunWindow(const std::string& page)
{
    stRun run;
    QWebEngineView view;
    view.resize(kWidth, kHeight);
    view.setUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
    view.show();
    Pump(5000);
    Measure(view.page(), &run);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* seconds = getenv("KAVRO_BENCH_SECONDS")) kSeconds = std::max(1, atoi(seconds));
    if (!getenv("DISPLAY")) {
        printf("browser: needs an X display\n");
        return 1;
    }
    EnsureQtApplication(&argc, argv, "xcb");
    bool own = false;
    std::string folder = BenchFolder(argc, argv, "browser", &own);
    std::string page = folder + "/animated.html";
    std::ofstream(page) << kPage;
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    stRun engine = RunEngine(page);
    stRun window = RunWindow(page);
    if (own) std::filesystem::remove_all(folder);
    if (!engine.ok || !window.ok) {
        printf("browser: the %s run failed\n", engine.ok ? "window" : "engine");
        return 1;
    }
    auto perFrame = [](const stRun& run) {
        return run.pageFramesPerSecond > 0 ? 1000.0 * run.cpuPerSecond / run.pageFramesPerSecond : 0.0;
    };
    printf("browser: %d s of a %dx%d animated page\n", kSeconds, kWidth, kHeight);
    printf("  engine source at %d fps: %.3f CPU s/s; the page drew %.1f frames/s (%.1f CPU ms each), "
           "%.1f new frames/s in the composed picture (read %.0f times a second)\n",
           kFps, engine.cpuPerSecond, engine.pageFramesPerSecond, perFrame(engine), engine.shownFramesPerSecond,
           engine.readsPerSecond);
    printf("  plain Qt WebEngine window: %.3f CPU s/s; the page drew %.1f frames/s (%.1f CPU ms each)\n",
           window.cpuPerSecond, window.pageFramesPerSecond, perFrame(window));
    printf("  CPU ratio engine/window: %.2f (target at most 1.5); engine frames/s target at least 28\n",
           window.cpuPerSecond > 0 ? engine.cpuPerSecond / window.cpuPerSecond : 0.0);
    return 0;
}
