// Web pages on the real engine, served from a loopback HTTP server and rendered by
// Qt WebEngine on the program's Qt thread: a page's colour in the composed picture,
// an update to another page, a page that keeps changing, and pages that open
// pop-ups, never finish loading or allocate without end, while the engine keeps
// composing; a page stands upright and blends where it is transparent. A page's
// dialogs open no window and pages that fill their renderer's memory are stopped at
// its bound. The saved page comes back when the engine runs again in a new process.
#include "EngineFixture.h"
#include "EngineOutputSupport.h"
#include "Common/tests/LoopbackServer.h"
#include "tests/HostilePages.h"
#include "tests/ProcessTreeMemory.h"
#include "tests/UiStallMeter.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <set>

namespace {

const wchar_t kRoom[] = L"20025";
const wchar_t kScene[] = L"网页";

std::string Phase()
{
    const char* phase = std::getenv("ENGINE_BROWSER_PHASE");
    return phase ? phase : "";
}

std::string ColourPage(const char* colour)
{
    return std::string("<html><body style='margin:0;background:") + colour + "'></body></html>";
}

// A page whose colour changes with every animation frame.
const char kAnimatedPage[] =
    "<html><body style='margin:0'><script>"
    "let n = 0; function step() { n = (n + 8) % 256;"
    "document.body.style.background = 'rgb(' + n + ',0,' + (255 - n) + ')'; requestAnimationFrame(step); }"
    "requestAnimationFrame(step);</script></body></html>";

// Red above, half-transparent green below, on a page of 320 x 240.
const char kHalvesPage[] =
    "<html><body style='margin:0;background:transparent'>"
    "<div style='height:120px;background:#ff0000'></div>"
    "<div style='height:120px;background:rgba(0,255,0,0.5)'></div></body></html>";

const char kPopupPage[] =
    "<html><body style='margin:0;background:#00ff00'><script>"
    "for (let i = 0; i < 5; ++i) window.open('about:blank', '_blank', 'width=200,height=200');"
    "</script></body></html>";

// Keeps allocating until the renderer's heap gives out.
const char kHogPage[] =
    "<html><body style='margin:0;background:#0000ff'><script>"
    "let keep = []; setInterval(() => { for (let i = 0; i < 200; ++i) keep.push(new Array(100000).fill(i)); }, 10);"
    "</script></body></html>";

CLoopbackServer* g_pServer = nullptr;   // the pages, until the process ends

// The engine of a phase runs on the folder the first run gave it.
class CBrowserEngine : public CEngineEnvironment {
public:
    CBrowserEngine() : CEngineEnvironment(kRoom) {}

protected:
    std::string DataFolder() override
    {
        const char* folder = std::getenv("KAVRO_APPDATA");
        return Phase().empty() || !folder ? MakeDataFolder() : folder;
    }
    IObsCore* Start(stTestEngine& engine) override
    {
        g_pServer = new CLoopbackServer;
        httplib::Server& server = g_pServer->Server();
        server.Get("/red", [](const httplib::Request&, httplib::Response& r) { r.set_content(ColourPage("#ff0000"), "text/html"); });
        server.Get("/green", [](const httplib::Request&, httplib::Response& r) { r.set_content(ColourPage("#00ff00"), "text/html"); });
        server.Get("/halves", [](const httplib::Request&, httplib::Response& r) { r.set_content(kHalvesPage, "text/html"); });
        server.Get("/animated", [](const httplib::Request&, httplib::Response& r) { r.set_content(kAnimatedPage, "text/html"); });
        server.Get("/popup", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPopupPage, "text/html"); });
        server.Get("/hog", [](const httplib::Request&, httplib::Response& r) { r.set_content(kHogPage, "text/html"); });
        server.Get("/dialogs", [](const httplib::Request&, httplib::Response& r) { r.set_content(hostile_pages::DialogsPage("#00ff00"), "text/html"); });
        server.Get("/buffers", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(hostile_pages::FillingPage("#ff0000", hostile_pages::kFillBuffers), "text/html");
        });
        server.Get("/canvases", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(hostile_pages::FillingPage("#00ff00", hostile_pages::kFillCanvases), "text/html");
        });
        server.Get("/nodes", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(hostile_pages::FillingPage("#0000ff", hostile_pages::kFillNodes), "text/html");
        });
        // Sends the start of a page, then nothing until the server stops.
        server.Get("/never", [](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    std::string start = "<html><body style='margin:0;background:#ffff00'>";
                    return sink.write(start.data(), start.size());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.is_writable();
            });
        });
        g_pServer->Start();
        return CEngineEnvironment::Start(engine);
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CBrowserEngine);

class EngineBrowser : public CEngineTest {
protected:
    void SetUp() override
    {
        CEngineTest::SetUp();
        if (!Ready()) return;
        ASSERT_GE(core->AddScene(kScene), 0);
        ASSERT_EQ(core->SelectScene(kScene), 1);
    }
    void TearDown() override
    {
        if (!core || !Phase().empty()) return;
        for (const std::wstring& name : SceneSourceNames(core, kScene)) core->RemoveSource(name.c_str(), kScene);
    }
    std::wstring Url(const char* path) { return Widen(g_pServer->Base() + path); }

    // The pixel at a point, read while the Qt thread runs (it renders the pages).
    stPixel Pixel(int x, int y)
    {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        return picture.empty() ? stPixel{-1, -1, -1, -1} : PixelAt(picture, rowBytes, x, y);
    }
    // Runs Qt's loop until the condition holds; the bound only ends a failure (a
    // case's first page also starts the web engine's processes, slow on a loaded
    // machine). The longest turn of the loop is kept: the Qt thread is the programs'
    // UI thread.
    template <class F>
    bool Pump(F condition, int boundMs = 2 * kEngineWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > boundMs) return false;
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            longestTurnMs = std::max(longestTurnMs, turn.elapsed());
        }
        return true;
    }
    qint64 longestTurnMs = 0;
    // The page renderers this program runs now (the web engine's processes of
    // type "renderer" among its descendants).
    static int Renderers()
    {
        int count = 0;
        for (pid_t pid : process_tree::Members(getpid()))
            if (process_tree::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline").find("--type=renderer") !=
                std::string::npos)
                ++count;
        return count;
    }
    bool WaitForColour(int x, int y, QColor colour, std::string* seen)
    {
        return Pump([&] {
            stPixel p = Pixel(x, y);
            *seen = std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b);
            return Near(p, colour, 12);
        });
    }
};

} // namespace

// A one-colour page fills the source's rectangle of the picture, and only that; an
// update to another page changes it.
TEST_F(EngineBrowser, APageFillsItsSourceAndFollowsAnUpdate)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    std::wstring name = core->AddBrowserSource(Url("/red").c_str(), 320, 240, -1);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_BROWSER);
    std::string seen;
    EXPECT_TRUE(WaitForColour(160, 120, QColor(255, 0, 0), &seen)) << seen;
    EXPECT_TRUE(WaitForColour(318, 238, QColor(255, 0, 0), &seen)) << "the page's last corner: " << seen;
    EXPECT_TRUE(WaitForColour(400, 300, QColor(0, 0, 0), &seen)) << "outside the page: " << seen;
    ASSERT_EQ(core->UpdateBrowserSource(name.c_str(), Url("/green").c_str(), 640, 360), 1);
    EXPECT_TRUE(WaitForColour(600, 340, QColor(0, 255, 0), &seen)) << "the new page at its new size: " << seen;
}

// The page stands the right way up, and what it leaves half transparent lets half of
// the (black) canvas through: neither a background of the page's view nor darker, as
// a premultiplied picture blended as a plain one would be.
TEST_F(EngineBrowser, APageIsUprightAndItsTransparencyBlends)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    ASSERT_FALSE(std::wstring(core->AddBrowserSource(Url("/halves").c_str(), 320, 240, -1)).empty());
    std::string seen;
    EXPECT_TRUE(WaitForColour(160, 60, QColor(255, 0, 0), &seen)) << "the page's top: " << seen;
    EXPECT_TRUE(WaitForColour(160, 180, QColor(0, 128, 0), &seen)) << "the half-transparent bottom: " << seen;
}

// An animated page keeps changing the picture frame after frame.
TEST_F(EngineBrowser, AnAnimatedPageKeepsChanging)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    ASSERT_FALSE(std::wstring(core->AddBrowserSource(Url("/animated").c_str(), 320, 240, -1)).empty());
    std::set<int> reds;
    EXPECT_TRUE(Pump([&] {
        stPixel p = Pixel(100, 100);
        if (p.b > 0 && p.r + p.b > 200) reds.insert(p.r);   // the page's own colours only
        return reds.size() >= 10;
    })) << reds.size() << " different pictures";
}

// Pop-ups open no window and the page still shows; while a page never finishes
// loading and another allocates without end (until its renderer's heap gives out),
// the engine keeps composing: a picture beside them still follows its changes.
TEST_F(EngineBrowser, BadPagesNeitherOpenWindowsNorStopThePicture)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    int renderers = Renderers();
    std::wstring popup = core->AddBrowserSource(Url("/popup").c_str(), 200, 200, -1);
    std::wstring never = core->AddBrowserSource(Url("/never").c_str(), 200, 200, -1);
    std::wstring hog = core->AddBrowserSource(Url("/hog").c_str(), 200, 200, -1);
    ASSERT_FALSE(popup.empty() || never.empty() || hog.empty());
    ASSERT_EQ(core->SetSourcePosition(popup.c_str(), 0, 0), 1);
    ASSERT_EQ(core->SetSourcePosition(never.c_str(), 300, 0), 1);
    ASSERT_EQ(core->SetSourcePosition(hog.c_str(), 600, 0), 1);
    std::string seen;
    EXPECT_TRUE(WaitForColour(100, 100, QColor(0, 255, 0), &seen)) << "the pop-up page: " << seen;
    int shownWindows = 0;   // the pages' own views are never on the screen
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->testAttribute(Qt::WA_DontShowOnScreen)) ++shownWindows;
    EXPECT_EQ(shownWindows, 0) << "no pop-up window";

    // Pictures on top, changed in turn: each change reaches the composed picture.
    std::wstring red = WritePicture(folder, "red.png", 50, 50, QColor(255, 0, 0));
    std::wstring blue = WritePicture(folder, "blue.png", 50, 50, QColor(0, 0, 255));
    std::wstring marker = core->AddImageSource(red.c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_EQ(core->SetSourcePosition(marker.c_str(), 900, 500), 1);
    for (int round = 0; round < 6; ++round) {
        const std::wstring& path = round % 2 ? red : blue;
        ASSERT_EQ(core->UpdateImageSource(marker.c_str(), path.c_str(), 100, false, 0, 1, 1), 1);
        EXPECT_TRUE(WaitForColour(920, 520, round % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255), &seen))
            << "round " << round << ": " << seen;
    }
    // Removed, the pages leave no renderer behind; the hog's, dying of its heap, must
    // not end inside the next case, which measures the Qt thread's turns.
    for (const std::wstring& name : {popup, never, hog}) core->RemoveSource(name.c_str(), kScene);
    EXPECT_TRUE(Pump([&] { return Renderers() <= renderers; })) << Renderers() << " renderers, " << renderers
                                                                 << " before the pages";
}

namespace {

size_t LogCount(const std::string& folder, const std::wstring& text)
{
    std::wstring log = ReadLogFiles(folder + "/TALVERN/Logs");
    size_t n = 0;
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Closes whatever modal box stays open for a second, counting them: without it a box
// of Qt's would hold the test for good.
class CBoxCloser {
public:
    CBoxCloser()
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box != m_seen) {
                m_seen = box;
                m_since.start();
                if (box) ++opened;
            } else if (m_since.elapsed() >= 1000) {
                box->close();
            }
        });
        m_timer.start();
    }
    int opened = 0;

private:
    QTimer m_timer;
    QWidget* m_seen = nullptr;
    QElapsedTimer m_since;
};

} // namespace

// A page asking alert, confirm and prompt in a loop: the engine answers them itself
// (the confirm refused, the prompt empty, which the page shows in green), no window
// opens, the Qt thread never waits long and the log keeps a few lines of it.
TEST_F(EngineBrowser, APagesDialogsOpenNoWindowAndAreAnsweredByTheEngine)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    CBoxCloser closer;
    std::wstring name = core->AddBrowserSource(Url("/dialogs").c_str(), 200, 200, -1);
    ASSERT_FALSE(name.empty());
    std::string seen;
    EXPECT_TRUE(WaitForColour(100, 100, QColor(0, 255, 0), &seen)) << "confirm false, prompt empty: " << seen;
    longestTurnMs = 0;   // from here on the page only asks (making its page took long on a busy machine)
    // The page keeps asking for a while; a window it opened would show meanwhile.
    const std::wstring answered = L"answered without a window";
    EXPECT_TRUE(Pump([&] { return LogCount(folder, answered) >= 5; })) << "the first dialogs are logged";
    QElapsedTimer asking;
    asking.start();
    int shownWindows = 0;
    Pump([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->testAttribute(Qt::WA_DontShowOnScreen)) ++shownWindows;
        return asking.elapsed() > 3000;
    });
    EXPECT_EQ(closer.opened, 0) << "modal boxes";
    EXPECT_EQ(shownWindows, 0) << "windows on the screen";
    // A thread held while renderers fill gigabytes is held for seconds; a loaded
    // machine (three renderers beside the test on two busy cores) stretches a turn
    // past a second. The figure is printed below for a person to read.
    EXPECT_LT(longestTurnMs, kUiHangCeilingMs) << "the Qt thread's longest turn, ms";
    std::cout << "longest turn of the Qt thread while the page asked: " << longestTurnMs << " ms\n";
    // Hundreds of dialogs, a handful of lines.
    EXPECT_LE(LogCount(folder, answered), 6u);
    EXPECT_TRUE(WaitForColour(100, 100, QColor(0, 255, 0), &seen)) << "still drawn: " << seen;
}

// Three pages fill their renderers outside the script heap (buffers, canvases, the
// document): each is stopped past the bound the environment sets (300 MB), logged,
// and shows nothing from then on (the canvas is black there); the whole process tree
// stays below the start plus three bounds and their overshoot, gives the memory back,
// and the Qt thread keeps turning.
TEST_F(EngineBrowser, PagesFillingTheirMemoryAreStoppedAtTheBound)
{
    if (!Phase().empty()) GTEST_SKIP() << "a phase of another case";
    const long long mb = 1024 * 1024, bound = 300 * mb;
    setenv("KAVRO_PAGE_MEMORY_MB", "300", 1);
    const long long start = process_tree::TreeBytes(getpid());
    // Three bounds, each passed by up to a check's worth of filling, and the pages' own start.
    const long long ceiling = start + 3 * (bound + 200 * mb);
    struct stCase {
        const char* path;
        int x;
        QColor colour;
    } cases[] = {{"/buffers", 0, QColor(255, 0, 0)}, {"/canvases", 300, QColor(0, 255, 0)}, {"/nodes", 600, QColor(0, 0, 255)}};
    std::vector<std::wstring> names;
    for (const stCase& c : cases) {
        names.push_back(core->AddBrowserSource(Url(c.path).c_str(), 200, 200, -1));
        ASSERT_FALSE(names.back().empty());
        ASSERT_EQ(core->SetSourcePosition(names.back().c_str(), c.x, 0), 1);
    }
    long long highest = start;
    QElapsedTimer sampled;
    sampled.start();
    auto sample = [&] {
        if (sampled.elapsed() < 200) return;
        highest = std::max(highest, process_tree::TreeBytes(getpid()));
        sampled.restart();
    };
    // Each page shows before it fills; its start (a process, on a busy machine a long
    // turn of the Qt thread) is not the event measured.
    std::string seen;
    for (const stCase& c : cases)
        ASSERT_TRUE(Pump([&] {
            sample();
            return Near(Pixel(c.x + 100, 100), c.colour, 12);
        })) << c.path;
    unsetenv("KAVRO_PAGE_MEMORY_MB");   // read as the pages were made, on the Qt thread
    longestTurnMs = 0;
    // The line names the source and the page's origin, never its path.
    auto stopped = [&](size_t i) {
        return EngineLogContains(folder, L"OBS web page source " + names[i] + L": web page " + Url("") +
                                             L" stopped: its renderer held");
    };
    bool allStopped = Pump([&] {
        sample();
        return highest > ceiling || (stopped(0) && stopped(1) && stopped(2));
    }, 120000);
    if (highest > ceiling)
        for (const std::wstring& name : names) core->RemoveSource(name.c_str(), kScene);   // spare the machine
    ASSERT_LE(highest, ceiling) << "MB at start " << start / mb << ", highest " << highest / mb;
    ASSERT_TRUE(allStopped) << "buffers " << stopped(0) << ", canvases " << stopped(1) << ", nodes " << stopped(2);
    for (const stCase& c : cases) EXPECT_TRUE(WaitForColour(c.x + 100, 100, QColor(0, 0, 0), &seen)) << c.path << ": " << seen;
    // A crashed page comes back after 5 s; a stopped one stays empty, its memory given back.
    QElapsedTimer watched;
    watched.start();
    Pump([&] { return watched.elapsed() > 8000; });
    for (const stCase& c : cases) {
        stPixel p = Pixel(c.x + 100, 100);
        EXPECT_TRUE(Near(p, QColor(0, 0, 0), 12)) << c.path << " came back: " << p.r << " " << p.g << " " << p.b;
    }
    long long after = process_tree::TreeBytes(getpid());
    EXPECT_LT(after, start + bound) << "MB at start " << start / mb << ", after " << after / mb;
    // A thread held while renderers fill gigabytes is held for seconds; a loaded
    // machine (three renderers beside the test on two busy cores) stretches a turn
    // past a second. The figure is printed below for a person to read.
    EXPECT_LT(longestTurnMs, kUiHangCeilingMs) << "the Qt thread's longest turn, ms";
    std::cout << "tree MB: start " << start / mb << ", highest " << highest / mb << ", after " << after / mb
              << "; longest turn of the Qt thread " << longestTurnMs << " ms\n";
}

// Saved with the scenes, the page comes back drawn when the engine runs again.
TEST_F(EngineBrowser, ComesBackWhenTheEngineRunsAgain)
{
    std::string phase = Phase();
    if (phase.empty()) {
        core->Release();   // the room folder is shared with the phases, one engine at a time
        TestEngine().core = core = nullptr;
        const char* test = "EngineBrowser.ComesBackWhenTheEngineRunsAgain";
        EXPECT_EQ(RunTestPhase(test, "ENGINE_BROWSER_PHASE", "save", folder), 0);
        EXPECT_EQ(RunTestPhase(test, "ENGINE_BROWSER_PHASE", "load", folder), 0);
        return;
    }
    std::string seen;
    if (phase == "save") {
        // A file page: the loopback server's port changes from run to run.
        std::string page = folder + "/red.html";
        std::ofstream(page) << ColourPage("#ff0000");
        std::wstring name = core->AddBrowserSource(Widen(page).c_str(), 300, 200, -1);
        ASSERT_EQ(name, L"浏览器");
        ASSERT_TRUE(WaitForColour(150, 100, QColor(255, 0, 0), &seen)) << seen;
        ASSERT_EQ(core->SaveSettings(), 1);
        return;
    }
    EXPECT_EQ(core->GetSourceType(L"浏览器"), OBS_KIND_BROWSER);
    wchar_t json[kObsBrowserJsonChars] = {};
    ASSERT_EQ(core->GetBrowserSource(L"浏览器", json), 1);
    EXPECT_NE(std::wstring(json).find(L"\"Width\":300,\"Height\":200"), std::wstring::npos) << std::wstring(json).size();
    EXPECT_TRUE(WaitForColour(150, 100, QColor(255, 0, 0), &seen)) << seen;
}
