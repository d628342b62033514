// Screen, region, window and game capture under the test's X server, with and
// without a window manager (see modules/obs/CMakeLists.txt): coloured windows of
// known titles, each of a program of its own, are put on the screen, listed and
// captured, and their colours are looked for in the composed picture.
#include "EngineTestSupport.h"
#include "Common/tests/LogCapture.h"
#include "tests/HeldPeer.h"
#include "win32/LogSink.h"
#include "tests/UiTestApp.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWidget>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/res.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

const QColor kGreen(0, 200, 0), kBlue(0, 0, 220), kRed(220, 0, 0), kBlack(0, 0, 0);
const char kRestartPhase[] = "ENGINE_CAPTURE_RESTART_PHASE";

struct stCaptureEngine {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string folder;
    std::unique_ptr<CChildProgram> green, blue;
    QWidget* own = nullptr;   // a window of the test's own program
    std::string startFolder;
    std::filesystem::path previousFolder;
    std::string failure;   // why there is no engine
};

QWidget* ShowColouredWindow(const QString& title, QColor color, int x, int y)
{
    QWidget* window = new QWidget;
    window->setWindowTitle(title);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, color);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setGeometry(x, y, 300, 200);
    window->show();
    return window;
}

class EngineCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HasDisplay()) return;
        s_pEngine = new stCaptureEngine;
        if (WindowManagerAsked() && !WindowManagerRuns()) {
            s_pEngine->failure = "KAVRO_DISPLAY_WM is set and no window manager runs";
            return;
        }
        // The restarted engine of a case that restarts runs on that case's data folder.
        s_pEngine->folder = std::getenv(kRestartPhase) ? std::getenv("KAVRO_APPDATA") : MakeDataFolder();
        setenv("KAVRO_APPDATA", s_pEngine->folder.c_str(), 1);
        EnsureUiTestApp(true);
        s_pEngine->green = std::make_unique<CChildProgram>(ColouredWindowArgs("捕获测试绿", kGreen, 0, 0, 300, 200));
        s_pEngine->blue = std::make_unique<CChildProgram>(ColouredWindowArgs("捕获测试蓝", kBlue, 400, 0, 300, 200));
        s_pEngine->own = ShowColouredWindow(QString::fromUtf8("捕获测试自己"), kBlue, 1000, 700);
        PumpUntil([] { return s_pEngine->own->isVisible(); });
        // Started from a folder of its own, so that anything the engine writes
        // outside the data folder shows there.
        s_pEngine->startFolder = s_pEngine->folder + "/started-from";
        std::filesystem::create_directories(s_pEngine->startFolder);
        s_pEngine->previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(s_pEngine->startFolder);
        s_pEngine->core = StartEngineForRoom(s_pEngine->loader, L"60001", &s_pEngine->failure);
    }
    static void TearDownTestSuite()
    {
        if (!s_pEngine) return;
        if (s_pEngine->core) s_pEngine->core->Release();
        if (!s_pEngine->previousFolder.empty()) std::filesystem::current_path(s_pEngine->previousFolder);
        delete s_pEngine->own;
        delete s_pEngine;
        s_pEngine = nullptr;
    }
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(s_pEngine->core, nullptr) << s_pEngine->failure;
        core = s_pEngine->core;
        // The two programs' windows are on the screen before the first case looks.
        static const bool shown = PumpUntil([&] {
            std::vector<stListed> list = ListWindows();
            return Find(list, L"捕获测试蓝") && Find(list, L"捕获测试绿");
        }, 60000);
        ASSERT_TRUE(shown) << "the coloured windows' programs did not show them";
    }
    void UseScene(const wchar_t* scene)
    {
        ASSERT_GE(core->AddScene(scene), 0);
        ASSERT_EQ(core->SelectScene(scene), 1);
    }
    // The picture shows every colour; Qt keeps painting while the engine is waited for.
    bool Shows(const std::vector<stExpectedPixel>& expected, std::string* report)
    {
        bool ok = false;
        PumpUntil([&] { return ok = WaitForPixels(core, expected, report, 30); }, kEngineWaitMs);
        return ok;
    }
    // The window list as texts, classes and values.
    struct stListed {
        std::wstring title, windowClass;
        int value = 0;
    };
    std::vector<stListed> ListWindows(int capacity = kObsEnumEntries)
    {
        std::vector<std::vector<wchar_t>> t(kObsEnumEntries, std::vector<wchar_t>(kObsWindowTextChars, 0));
        std::vector<std::vector<wchar_t>> c = t;
        std::vector<wchar_t*> titles, classes;
        for (int i = 0; i < kObsEnumEntries; ++i) {
            titles.push_back(t[(size_t)i].data());
            classes.push_back(c[(size_t)i].data());
        }
        int values[kObsEnumEntries] = {};
        int count = capacity;
        core->EnumCaptureWindows(titles.data(), classes.data(), values, &count);
        std::vector<stListed> list;
        for (int i = 0; i < count; ++i) list.push_back({titles[(size_t)i], classes[(size_t)i], values[i]});
        // Entries past the count stay untouched.
        for (int i = std::max(count, 0); i < kObsEnumEntries; ++i) EXPECT_EQ(t[(size_t)i][0], L'\0');
        return list;
    }
    const stListed* Find(const std::vector<stListed>& list, const wchar_t* title)
    {
        for (const stListed& e : list)
            if (e.title == title) return &e;
        return nullptr;
    }

    static stCaptureEngine* s_pEngine;
    IObsCore* core = nullptr;
};

stCaptureEngine* EngineCapture::s_pEngine = nullptr;

// The threads of this process, the engine's among them.
int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The X server's clients, counted by the server (XRes) on a new connection; -1 when
// the server refuses the connection.
int XClientCount()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int count = -1;
    if (!xcb_connection_has_error(connection)) {
        xcb_res_query_clients_reply_t* reply =
            xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr);
        if (reply) count = (int)reply->num_clients;
        free(reply);
    }
    xcb_disconnect(connection);
    return count;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
long StatusMegabytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1) / 1024;
    return -1;
}

TEST_F(EngineCapture, TheMonitorSourceShowsTheScreen)
{
    UseScene(L"截屏一");
    int monitors = core->GetMonitorCount();
    ASSERT_GE(monitors, 1);
    EXPECT_EQ(std::wstring(core->AddMonitorSource(-1)), L"");
    EXPECT_EQ(std::wstring(core->AddMonitorSource(monitors)), L"");
    std::wstring name = core->AddMonitorSource(0);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_MONITOR);
    std::string report;
    EXPECT_TRUE(Shows({{150, 100, kGreen}, {550, 100, kBlue}}, &report)) << report;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineCapture, TheRegionSourceShowsItsRectangleOnly)
{
    UseScene(L"截屏二");
    // Across the two windows' border: the left half green, the right half blue.
    std::wstring name = core->AddRegionSource(250, 50, 200, 100);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_REGION);
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 600, 400), 1);
    std::string report;
    EXPECT_TRUE(Shows({{620, 450, kGreen}, {780, 450, kBlue}, {820, 450, QColor(0, 0, 0)},
                       {620, 520, QColor(0, 0, 0)}},
                      &report))
        << report;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);

    struct stCase {
        const char* why;
        int x, y, w, h;
    };
    const stCase bad[] = {{"left of the screen", -1, 0, 10, 10}, {"no width", 0, 0, 0, 10},
                          {"no height", 0, 0, 10, 0},            {"wider than the screen", 0, 0, 100000, 10},
                          {"past the bottom", 0, 100000, 10, 10}, {"overflowing sum", 2147483000, 0, 2000, 10}};
    for (const stCase& c : bad) EXPECT_EQ(std::wstring(core->AddRegionSource(c.x, c.y, c.w, c.h)), L"") << c.why;
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 0);
}

TEST_F(EngineCapture, TheWindowListOffersTheWindowsAndTheCaptureShowsOne)
{
    UseScene(L"截屏三");
    std::vector<stListed> list = ListWindows();
    const stListed* blue = Find(list, L"捕获测试蓝");
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(Find(list, L"捕获测试绿"), nullptr);
    EXPECT_EQ(Find(list, L"捕获测试自己"), nullptr) << "a window of the capturing program itself";
    EXPECT_FALSE(blue->windowClass.empty());
    EXPECT_NE(blue->value, 0);
    EXPECT_EQ(ListWindows(1).size(), 1u);   // the count given bounds the list
    EXPECT_EQ(ListWindows(0).size(), 0u);

    std::wstring name = core->AddWindowSource(blue->title.c_str(), blue->windowClass.c_str(), blue->value);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_WINDOW);
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 100, 300), 1);
    std::string report;
    EXPECT_TRUE(Shows({{250, 400, kBlue}, {50, 400, QColor(0, 0, 0)}}, &report)) << report;

    wchar_t title[kObsWindowTextChars + 4], windowClass[kObsWindowTextChars + 4];
    std::fill(std::begin(title), std::end(title), L'#');
    std::fill(std::begin(windowClass), std::end(windowClass), L'#');
    EXPECT_EQ(core->GetWindowSource(name.c_str(), title, windowClass, 0), 1);
    EXPECT_EQ(std::wstring(title), L"捕获测试蓝");
    EXPECT_EQ(std::wstring(windowClass), blue->windowClass);
    EXPECT_EQ(title[kObsWindowTextChars], L'#');

    // Switched to the green window, the source shows green.
    const stListed* green = Find(list, L"捕获测试绿");
    EXPECT_EQ(core->UpdateWindowSource(name.c_str(), green->title.c_str(), green->windowClass.c_str(), green->value), 1);
    EXPECT_TRUE(Shows({{250, 400, kGreen}}, &report)) << report;
    EXPECT_EQ(core->UpdateWindowSource(name.c_str(), L"没有这个窗口", L"", 0), -1);
    EXPECT_EQ(core->GetWindowSource(name.c_str(), title, windowClass, 0), 1);
    EXPECT_EQ(std::wstring(title), L"捕获测试绿");

    std::wstring oversize(600, L'x');
    for (const wchar_t* t : {(const wchar_t*)nullptr, L"", L"没有这个窗口", oversize.c_str()})
        EXPECT_EQ(std::wstring(core->AddWindowSource(t, L"", 0)), L"");
    for (const wchar_t* n : {(const wchar_t*)nullptr, L"", L"no such source", oversize.c_str()}) {
        EXPECT_EQ(core->GetWindowSource(n, title, windowClass, 0), -1);
        EXPECT_EQ(title[0], L'\0');
        EXPECT_EQ(core->UpdateWindowSource(n, green->title.c_str(), green->windowClass.c_str(), green->value), -1);
    }
    int count = 5;
    EXPECT_EQ(core->EnumCaptureWindows(nullptr, nullptr, nullptr, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(core->EnumCaptureWindows(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Plug-ins keep their configuration under the data folder, not where the program
// was started from.
TEST_F(EngineCapture, NothingIsWrittenInTheFolderTheProgramWasStartedFrom)
{
    EXPECT_TRUE(std::filesystem::is_empty(s_pEngine->startFolder));
}

// The program's own windows are never games (the game rule is tested with a GL
// program of its own in EngineCanvasToolsTest); a game's texts name its window, whose
// capture shows it.
TEST_F(EngineCapture, AGameIsCapturedThroughItsWindow)
{
    UseScene(L"截屏四");
    std::vector<std::vector<wchar_t>> blocks(3 * kObsEnumEntries, std::vector<wchar_t>(kObsWindowTextChars, 0));
    std::vector<wchar_t*> first, second, third;
    for (int i = 0; i < kObsEnumEntries; ++i) {
        first.push_back(blocks[(size_t)i].data());
        second.push_back(blocks[(size_t)(kObsEnumEntries + i)].data());
        third.push_back(blocks[(size_t)(2 * kObsEnumEntries + i)].data());
    }
    int count = kObsEnumEntries;
    core->EnumGames(first.data(), second.data(), third.data(), &count);
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(std::wstring(first[(size_t)i]), L"捕获测试绿") << "a plain window is no game";
        EXPECT_NE(std::wstring(first[(size_t)i]), L"捕获测试自己") << "a window of the capturing program itself";
    }
    std::vector<stListed> windows = ListWindows();
    const stListed* green = Find(windows, L"捕获测试绿");
    ASSERT_NE(green, nullptr);
    std::wstring id = std::to_wstring((unsigned)green->value);
    std::wstring name = core->AddGameSource(green->title.c_str(), green->windowClass.c_str(), id.c_str(), -1);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_GAME);
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 700, 400), 1);
    std::string report;
    EXPECT_TRUE(Shows({{850, 500, kGreen}}, &report)) << report;
    EXPECT_EQ(std::wstring(core->AddGameSource(L"没有这个游戏", L"", L"1", -1)), L"");
    EXPECT_EQ(std::wstring(core->AddGameSource(nullptr, nullptr, nullptr, -1)), L"");
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Titles are read in the text type their program gave: older programs set WM_NAME
// alone, as Latin-1 (STRING) or, outside Latin-1, as compound text.
TEST_F(EngineCapture, TitlesAreReadInTheTypeTheirProgramGave)
{
    struct stCase {
        const char* why;
        const char* titleType;
        const wchar_t* title;
    };
    const stCase cases[] = {
        {"Latin-1 bytes, not UTF-8", "string", L"été"},
        {"compound text, mixed character sets", "compound", L"捕获 été"},
        {"UTF-8 in both names", "utf8", L"捕获 été 2"},
    };
    for (const stCase& c : cases) {
        std::string utf8 = QString::fromWCharArray(c.title).toStdString();
        CChildProgram program(ColouredWindowArgs(utf8, kRed, 1200, 300, 120, 80, c.titleType));
        std::vector<stListed> list;
        bool listed = PumpUntil([&] { return Find(list = ListWindows(), c.title) != nullptr; }, kEngineWaitMs);
        std::string seen;
        for (const stListed& e : list) seen += QString::fromStdWString(e.title).toStdString() + "; ";
        EXPECT_TRUE(listed) << c.why << "; listed: " << seen;
    }
}

// The capture shows the window's own pixels: where another window covers it, and of
// the window its program shows anew (ids change) once the first went, nothing between.
TEST_F(EngineCapture, TheCaptureShowsItsWindowWhereCoveredAndFindsItAgain)
{
    UseScene(L"截屏五");
    auto program = std::make_unique<CChildProgram>(ColouredWindowArgs("捕获测试红", kRed, 800, 300, 300, 200));
    const stListed* red = nullptr;
    std::vector<stListed> list;
    ASSERT_TRUE(PumpUntil([&] { return (red = Find(list = ListWindows(), L"捕获测试红")) != nullptr; }, kEngineWaitMs));
    std::wstring name = core->AddWindowSource(red->title.c_str(), red->windowClass.c_str(), red->value);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 900, 400), 1);
    std::string report;
    EXPECT_TRUE(Shows({{1050, 500, kRed}, {895, 500, kBlack}, {1050, 605, kBlack}}, &report))
        << "the window at its own size: " << report;

    // A window of this program over it, placed and raised by itself.
    QWidget* cover = new QWidget(nullptr, Qt::X11BypassWindowManagerHint);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, kBlue);
    cover->setPalette(palette);
    cover->setAutoFillBackground(true);
    cover->setGeometry(0, 0, 1920, 1080);
    cover->show();
    cover->raise();
    QScreen* screen = QGuiApplication::primaryScreen();
    auto covered = [&] { return screen->grabWindow(0, 950, 400, 1, 1).toImage().pixelColor(0, 0) == kBlue; };
    EXPECT_TRUE(PumpUntil(covered, kEngineWaitMs)) << "the cover is on the screen";
    // A cut of the screen where the window lies shows when the picture is of the
    // covered screen; the window's capture in that same picture shows the window.
    std::wstring cut = core->AddRegionSource(940, 390, 20, 20);
    ASSERT_FALSE(cut.empty());
    ASSERT_EQ(core->SetSourcePosition(cut.c_str(), 100, 600), 1);
    EXPECT_TRUE(Shows({{110, 610, kBlue}, {1050, 500, kRed}}, &report)) << "covered: " << report;
    EXPECT_EQ(core->RemoveSource(cut.c_str(), nullptr), 1);
    delete cover;

    program.reset();
    EXPECT_TRUE(Shows({{1050, 500, kBlack}}, &report)) << "its program ended: " << report;
    program = std::make_unique<CChildProgram>(ColouredWindowArgs("捕获测试红", kGreen, 700, 500, 300, 200));
    EXPECT_TRUE(Shows({{1050, 500, kGreen}}, &report)) << "the program's new window: " << report;

    // A window destroyed and another made at once under its id, as the server hands
    // ids out again (a game started again often gets its old ones).
    program = std::make_unique<CChildProgram>(
        ColouredWindowArgs("捕获测试红", kRed, 700, 500, 300, 200, "utf8", {"again=" + HexColour(kBlue)}));
    EXPECT_TRUE(Shows({{1050, 500, kRed}}, &report)) << "the window to be made again: " << report;
    program->Signal(SIGUSR1);
    EXPECT_TRUE(Shows({{1050, 500, kBlue}}, &report)) << "the window made again under the same id: " << report;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// The pointer is drawn where it lies over the captured window while the setting
// asks for it, and not once it does not.
TEST_F(EngineCapture, ThePointerIsDrawnOverTheWindowByTheSetting)
{
    UseScene(L"截屏七");
    std::vector<stListed> list = ListWindows();
    const stListed* blue = Find(list, L"捕获测试蓝");
    ASSERT_NE(blue, nullptr);
    bool showMouse = core->GetShowMouse();
    ASSERT_EQ(core->SetShowMouse(true), 1);
    std::wstring name = core->AddWindowSource(blue->title.c_str(), blue->windowClass.c_str(), blue->value);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 100, 300), 1);
    // The pointer at (150, 100) of the window: (250, 400) in the picture.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_warp_pointer(connection, XCB_NONE, (xcb_window_t)blue->value, 0, 0, 0, 0, 150, 100);
    xcb_flush(connection);
    // Pixels of the pointer's picture near its point; the rest of the window stays blue.
    auto pointerPixels = [&] {
        int rowBytes = 0, height = 0, count = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        if (picture.empty() || !Near(PixelAt(picture, rowBytes, 120, 320), kBlue)) return -1;
        for (int y = 396; y < 420; ++y)
            for (int x = 246; x < 270; ++x) count += Near(PixelAt(picture, rowBytes, x, y), kBlue) ? 0 : 1;
        return count;
    };
    EXPECT_TRUE(PumpUntil([&] { return pointerPixels() >= 10; }, kEngineWaitMs)) << pointerPixels();
    ASSERT_EQ(core->SetShowMouse(false), 1);
    EXPECT_TRUE(PumpUntil([&] { return pointerPixels() == 0; }, kEngineWaitMs)) << pointerPixels();
    // Out of the way of the other cases' windows.
    xcb_warp_pointer(connection, XCB_NONE, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, 0, 0, 0, 0,
                     1919, 1079);
    xcb_flush(connection);   // a disconnect drops what was not sent
    xcb_disconnect(connection);
    core->SetShowMouse(showMouse);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// A window capture saved as libobs' composite capture (where the driver could draw
// it) or, by earlier versions without a window manager, as the cut of the screen the
// window covered, loads as a capture that shows its window where the composite one
// cannot: found by its title (ids change with a restart), not where it once lay.
TEST_F(EngineCapture, ASavedWindowCaptureShowsItsWindowAfterARestart)
{
    if (const char* form = std::getenv(kRestartPhase)) {
        ASSERT_EQ(core->SelectScene(L"截屏六"), 1);
        EXPECT_EQ(core->GetSourceType(L"窗口"), OBS_KIND_WINDOW) << form;
        std::string report;
        EXPECT_TRUE(Shows({{150, 400, kGreen}}, &report)) << form << ": " << report;
        return;
    }
    UseScene(L"截屏六");
    std::vector<stListed> list = ListWindows();
    const stListed* green = Find(list, L"捕获测试绿");
    ASSERT_NE(green, nullptr);
    std::wstring name = core->AddWindowSource(green->title.c_str(), green->windowClass.c_str(), green->value);
    ASSERT_EQ(name, L"窗口");
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 0, 300), 1);
    ASSERT_EQ(core->SaveSettings(), 1);
    std::map<std::string, QByteArray> savedFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s_pEngine->folder)) {
        if (entry.path().parent_path().filename() != "sceneCollection" || entry.path().extension() != ".json") continue;
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        savedFiles[entry.path().string()] = file.readAll();
    }
    QString window =
        QString("%1\r\n捕获测试绿\r\n%2").arg(green->value).arg(QString::fromStdWString(green->windowClass));
    // The cut lies where the blue window is: as if the green one had moved since.
    QJsonObject cut{{"relative", false}, {"left", 400}, {"top", 0}, {"cx", 300}, {"cy", 200}};
    struct stForm {
        const char* why;
        const char* type;
        QJsonObject settings;
        QJsonArray filters;
    };
    const stForm forms[] = {
        {"composite", "xcomposite_input", QJsonObject{{"capture_window", window}, {"show_cursor", false}}, QJsonArray()},
        {"screen-cut", "xshm_input", QJsonObject{{"screen", 0}, {"show_cursor", false}},
         QJsonArray{QJsonObject{{"id", "crop_filter"}, {"versioned_id", "crop_filter"}, {"name", "kavro_window_cut"},
                                {"enabled", true}, {"settings", cut}}}},
    };
    for (const stForm& form : forms) {
        int rewritten = 0;
        for (const auto& [path, bytes] : savedFiles) {
            QJsonObject collection = QJsonDocument::fromJson(bytes).object();
            QJsonArray sources = collection["sources"].toArray();
            for (QJsonValueRef saved : sources) {
                QJsonObject source = saved.toObject();
                if (source["private_settings"].toObject()["window_title"].toString() != QString::fromUtf8("捕获测试绿"))
                    continue;
                source["id"] = source["versioned_id"] = form.type;
                source["settings"] = form.settings;
                source["filters"] = form.filters;
                saved = source;
                ++rewritten;
            }
            collection["sources"] = sources;
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(collection).toJson());
        }
        ASSERT_EQ(rewritten, 1) << form.why;
        EXPECT_EQ(RunTestPhase("EngineCapture.ASavedWindowCaptureShowsItsWindowAfterARestart", kRestartPhase, form.why,
                               s_pEngine->folder),
                  0)
            << form.why;
    }
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

} // namespace

namespace {

// Hundreds of captures of one window share the engine's one capture thread and X
// connection: the X server, which takes a few hundred clients in all, keeps taking
// new ones while they run, the engine's threads do not grow with them, and both are
// back where they were once the captures are gone.
TEST_F(EngineCapture, HundredsOfCapturesShareOneThreadAndOneConnection)
{
    UseScene(L"截屏八");
    std::vector<stListed> list = ListWindows();
    const stListed* blue = Find(list, L"捕获测试蓝");
    ASSERT_NE(blue, nullptr);
    int threadsBefore = ThreadCount(), clientsBefore = XClientCount();
    ASSERT_GT(clientsBefore, 0);
    const int kCaptures = 300;
    std::vector<std::wstring> names;
    for (int i = 0; i < kCaptures; ++i) {
        std::wstring name = core->AddWindowSource(blue->title.c_str(), blue->windowClass.c_str(), blue->value);
        ASSERT_FALSE(name.empty()) << "capture " << i << " of the window; X clients " << XClientCount();
        names.push_back(name);
    }
    ASSERT_EQ(core->SetSourcePosition(names.front().c_str(), 100, 300), 1);
    ASSERT_EQ(core->SetSourcePosition(names.back().c_str(), 600, 600), 1);
    std::string report;
    EXPECT_TRUE(Shows({{150, 350, kBlue}, {650, 650, kBlue}, {50, 400, kBlack}}, &report))
        << "the first and the last capture show the window: " << report;
    int threads = ThreadCount(), clients = XClientCount();
    printf("%d captures of one window: %d more threads, %d more X clients\n", kCaptures, threads - threadsBefore,
           clients - clientsBefore);
    EXPECT_GT(clients, 0) << "the X server takes a new client";
    EXPECT_LE(clients - clientsBefore, 2);
    EXPECT_LE(threads - threadsBefore, 2);
    for (const std::wstring& name : names) EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    // libobs destroys removed sources on a thread of its own, soon after.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore && XClientCount() <= clientsBefore; }))
        << "threads " << ThreadCount() << " (were " << threadsBefore << "), X clients " << XClientCount() << " (were "
        << clientsBefore << ")";
}

// A window larger than the canvas is handed over scaled, its proportions kept, to fit
// the canvas: the whole window shows, each of its four coloured quarters where it
// falls at the fitted size, and nothing past it. The composed frames' rate, the
// time of one read of the picture and the memory held meanwhile are printed.
TEST_F(EngineCapture, AWindowLargerThanTheCanvasIsScaledToFitIt)
{
    UseScene(L"截屏九");
    const QColor kWhite(255, 255, 255);
    const int kSide = 8192;
    long residentBefore = StatusMegabytes("VmRSS");
    CChildProgram program(
        ColouredWindowArgs("捕获测试大", kRed, 0, 0, kSide, kSide, "utf8", {QuartersOption(kGreen, kBlue, kWhite)}));
    const stListed* large = nullptr;
    std::vector<stListed> list;
    ASSERT_TRUE(PumpUntil([&] { return (large = Find(list = ListWindows(), L"捕获测试大")) != nullptr; }, kEngineWaitMs));
    std::wstring name = core->AddWindowSource(large->title.c_str(), large->windowClass.c_str(), large->value);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 0, 0), 1);
    // The square window fits the canvas at its height.
    int fitted = std::min(core->GetVideoWidth(), core->GetVideoHeight()), quarter = fitted / 4;
    ASSERT_LT(fitted + 20, core->GetVideoWidth());
    std::string report;
    EXPECT_TRUE(Shows({{quarter, quarter, kRed},
                       {3 * quarter, quarter, kGreen},
                       {quarter, 3 * quarter, kBlue},
                       {3 * quarter, 3 * quarter, kWhite},
                       {fitted - 3, fitted - 3, kWhite},
                       {fitted + 10, fitted / 2, kBlack}},
                      &report))
        << report;

    // Fifty composed frames, timed.
    uint32_t framesBefore = ObsCounter("obs_get_total_frames"), laggedBefore = ObsCounter("obs_get_lagged_frames");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil([&] { return ObsCounter("obs_get_total_frames") - framesBefore >= 50; }, kEngineWaitMs));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint32_t frames = ObsCounter("obs_get_total_frames") - framesBefore;
    uint32_t lagged = ObsCounter("obs_get_lagged_frames") - laggedBefore;
    int rowBytes = 0, height = 0;
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GrabPicture(core, &rowBytes, &height).empty());
    double pictureMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long resident = StatusMegabytes("VmRSS");
    printf("%dx%d window on a %dx%d canvas: %.1f frames/s composed (%u lagged), GetCurrentPic %.0f ms, resident "
           "memory %ld MB (%+ld MB), peak %ld MB\n",
           kSide, kSide, core->GetVideoWidth(), core->GetVideoHeight(), frames / seconds, lagged, pictureMs, resident,
           resident - residentBefore, StatusMegabytes("VmHWM"));
    // Its picture alone is 256 MB; libobs kept several unscaled ones (1.5 GB).
    EXPECT_LT(resident - residentBefore, 1024);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

} // namespace

namespace {

// Windows that change size every 3 ms (across the canvas' size, so that one picture
// is fitted to the canvas and the next is not) and windows with an alpha channel, at
// their size and larger than the canvas, show their colour, and nothing once their
// program ended.
TEST_F(EngineCapture, ResizingAndAlphaWindowsShowTheirColour)
{
    UseScene(L"截屏十");
    struct stCase {
        const char* why;
        std::vector<std::string> options;
        int width, height;
    };
    const stCase cases[] = {
        {"resized every 3 ms, past the canvas and back", {"resize=1600x1000"}, 300, 200},
        {"an alpha channel", {"depth=32"}, 300, 200},
        {"an alpha channel, larger than the canvas", {"depth=32"}, 2560, 1440},
        {"an alpha channel, resized every 3 ms past the canvas and back", {"depth=32", "resize=2000x900"}, 300, 200},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        auto program = std::make_unique<CChildProgram>(
            ColouredWindowArgs("捕获测试变", kGreen, 0, 0, c.width, c.height, "utf8", c.options));
        const stListed* window = nullptr;
        std::vector<stListed> list;
        ASSERT_TRUE(
            PumpUntil([&] { return (window = Find(list = ListWindows(), L"捕获测试变")) != nullptr; }, kEngineWaitMs));
        std::wstring name = core->AddWindowSource(window->title.c_str(), window->windowClass.c_str(), window->value);
        ASSERT_FALSE(name.empty());
        ASSERT_EQ(core->SetSourcePosition(name.c_str(), 100, 100), 1);
        std::string report;
        EXPECT_TRUE(Shows({{150, 150, kGreen}, {350, 250, kGreen}, {50, 50, kBlack}}, &report)) << report;
        program.reset();
        EXPECT_TRUE(Shows({{150, 150, kBlack}}, &report)) << "its program ended: " << report;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

} // namespace

namespace {

// An X server at a display of its own in front of the test's: it passes connections
// through to the test's server, or, when told, refuses new ones (a server that went
// away) or takes them and never answers (a hung server). Either cuts the connections
// it passed through, as a server that ended would. A hung connection is kept until
// its client closes it, or until the front is told to refuse.
class CXServerFront {
public:
    enum eMode { kPass, kRefuse, kHang };

    // Behind it, the server of the display named by DISPLAY at its creation.
    CXServerFront()
    {
        const char* display = std::getenv("DISPLAY");
        m_behind = std::string("/tmp/.X11-unix/X") + (display ? display + std::strspn(display, ":") : "");
        m_behind = m_behind.substr(0, m_behind.find('.', std::strlen("/tmp/.X11-unix/X")));
        // A free display number of the abstract sockets, where X clients look first.
        for (int number = 300; number < 400 && m_listener < 0; ++number) {
            int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, path.c_str(), path.size());
            auto length = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 64) == 0) {
                m_listener = listener;
                m_display = ":" + std::to_string(number);
            } else {
                close(listener);
            }
        }
        if (m_listener >= 0 && pipe2(m_wake, O_CLOEXEC) == 0) m_thread = std::thread([this] { Run(); });
    }
    ~CXServerFront()
    {
        if (m_thread.joinable()) {
            m_bStop = true;
            Wake();
            m_thread.join();
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0) close(fd);
    }
    CXServerFront(const CXServerFront&) = delete;
    CXServerFront& operator=(const CXServerFront&) = delete;

    bool Works() const { return m_thread.joinable(); }
    const std::string& Display() const { return m_display; }

    // In kHang, the first passFirst new connections are still passed through.
    void SetMode(eMode mode, int passFirst = 0)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_mode = mode;
            m_passFirst = passFirst;
            m_bCut = mode != kPass;
        }
        Wake();
    }
    int Refused() const { return m_refused; }
    int Hung() const { return m_hung; }
    int HungClosed() const { return m_hungClosed; }

private:
    void Wake()
    {
        char byte = 0;
        if (write(m_wake[1], &byte, 1) < 0) {}
    }

    int Behind()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_behind.c_str(), m_behind.size());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
        close(fd);
        return -1;
    }

    void Run()
    {
        std::map<int, int> pairs;   // each passed connection's end and its other end
        std::vector<int> hung;
        while (!m_bStop) {
            eMode mode;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                mode = m_mode;
                if (m_bCut) {
                    for (auto& [fd, other] : pairs) close(fd);
                    pairs.clear();
                    m_bCut = false;
                }
            }
            if (mode == kRefuse) {
                for (int fd : hung) close(fd);
                m_hungClosed += (int)hung.size();
                hung.clear();
            }
            std::vector<pollfd> waits = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto& [fd, other] : pairs) waits.push_back({fd, POLLIN, 0});
            for (int fd : hung) waits.push_back({fd, POLLIN, 0});
            if (poll(waits.data(), waits.size(), -1) < 0) continue;
            char buffer[65536];
            if (waits[0].revents) {
                if (read(m_wake[0], buffer, sizeof(buffer)) < 0) {}
                continue;
            }
            if (waits[1].revents) Accept(mode, pairs, hung);
            for (size_t i = 2; i < waits.size(); ++i) {
                if (!waits[i].revents) continue;
                int fd = waits[i].fd;
                auto pair = pairs.find(fd);
                bool isHung = std::find(hung.begin(), hung.end(), fd) != hung.end();
                // Closed earlier in this round, with the other end of its pair.
                if (pair == pairs.end() && !isHung) continue;
                ssize_t got = read(fd, buffer, sizeof(buffer));
                if (isHung) {   // what a hung connection says goes unanswered
                    if (got <= 0) {
                        close(fd);
                        hung.erase(std::remove(hung.begin(), hung.end(), fd), hung.end());
                        ++m_hungClosed;
                    }
                    continue;
                }
                // The client may have shut its end: that is no signal to the test.
                if (got <= 0 || send(pair->second, buffer, (size_t)got, MSG_NOSIGNAL) != got) {
                    int other = pair->second;
                    pairs.erase(fd);
                    pairs.erase(other);
                    close(fd);
                    close(other);
                }
            }
        }
        for (auto& [fd, other] : pairs) close(fd);
        for (int fd : hung) close(fd);
    }

    void Accept(eMode mode, std::map<int, int>& pairs, std::vector<int>& hung)
    {
        int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        bool pass = mode == kPass;
        if (mode == kHang) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_passFirst > 0) {
                --m_passFirst;
                pass = true;
            }
        }
        if (pass) {
            int behind = Behind();
            if (behind < 0) {
                close(client);
                return;
            }
            pairs[client] = behind;
            pairs[behind] = client;
        } else if (mode == kHang) {
            hung.push_back(client);
            ++m_hung;
        } else {
            close(client);
            ++m_refused;
        }
    }

    std::string m_behind, m_display;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;   // guards the three below
    eMode m_mode = kPass;
    int m_passFirst = 0;
    bool m_bCut = false;
    std::atomic<int> m_refused{0}, m_hung{0}, m_hungClosed{0};
};

// DISPLAY names another display while it lives.
class CDisplayAs {
public:
    explicit CDisplayAs(const std::string& display) : m_before(std::getenv("DISPLAY"))
    {
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~CDisplayAs() { setenv("DISPLAY", m_before.c_str(), 1); }

private:
    std::string m_before;
};

// A window capture whose X server cannot be reached says so once, and once more when
// it can be again, showing its window again; a server that takes connections and never
// answers holds no removal: with the last capture gone, its thread ends at once,
// whether it was waiting on its own connection's setup or on its listing's.
TEST_F(EngineCapture, AnUnreachableOrHungXServerIsSaidOnceAndHoldsNoRemoval)
{
    UseScene(L"截屏十一");
    CXServerFront front;
    ASSERT_TRUE(front.Works()) << "no stand-in X server";
    CDisplayAs display(front.Display());
    auto capture = [&](std::wstring* name) {
        std::vector<stListed> list = ListWindows();
        const stListed* blue = Find(list, L"捕获测试蓝");
        ASSERT_NE(blue, nullptr) << "the window list through the stand-in";
        *name = core->AddWindowSource(blue->title.c_str(), blue->windowClass.c_str(), blue->value);
        ASSERT_FALSE(name->empty());
        ASSERT_EQ(core->SetSourcePosition(name->c_str(), 100, 300), 1);
        std::string report;
        ASSERT_TRUE(Shows({{150, 350, kBlue}}, &report)) << report;
    };
    const std::wstring kUnreachable = L"OBS window capture: cannot reach the X server";
    const std::wstring kAgain = L"OBS window capture: the X server answers again";
    size_t unreachableBefore = CLogCapture::Count(kUnreachable), againBefore = CLogCapture::Count(kAgain);
    {
        SCOPED_TRACE("a server that went away and came back");
        int threadsBefore = ThreadCount();
        std::wstring name;
        capture(&name);
        if (HasFatalFailure()) return;
        if (WindowManagerRuns() && !CLogCapture::Contains(L"the engine reads windows itself")) {
            core->RemoveSource(name.c_str(), nullptr);
            GTEST_SKIP() << "libobs' composite capture draws here: the engine's own capture is not used";
        }
        // The capture thread tries again every second: four refusals take some seconds.
        front.SetMode(CXServerFront::kRefuse);
        ASSERT_TRUE(WaitUntil([&] { return front.Refused() >= 4; })) << front.Refused() << " connections refused";
        EXPECT_EQ(CLogCapture::Count(kUnreachable) - unreachableBefore, 1u) << front.Refused() << " connections refused";
        EXPECT_EQ(CLogCapture::Count(kAgain) - againBefore, 0u);
        front.SetMode(CXServerFront::kPass);
        std::string report;
        EXPECT_TRUE(Shows({{150, 350, kBlue}}, &report)) << "the window shows again: " << report;
        EXPECT_TRUE(WaitUntil([&] { return CLogCapture::Count(kAgain) - againBefore == 1; }));
        EXPECT_EQ(CLogCapture::Count(kUnreachable) - unreachableBefore, 1u);
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    }
    struct stCase {
        const char* why;
        int passFirst;   // connections still passed once the server hangs
    };
    const stCase cases[] = {
        {"hung while the capture thread connects", 0},
        {"hung while the capture thread's listing connects", 1},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        front.SetMode(CXServerFront::kPass);
        int threadsBefore = ThreadCount();
        std::wstring name;
        capture(&name);
        if (HasFatalFailure()) return;
        int hungBefore = front.Hung();
        front.SetMode(CXServerFront::kHang, c.passFirst);
        ASSERT_TRUE(WaitUntil([&] { return front.Hung() > hungBefore; })) << "the capture thread connects again";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        // libobs destroys a removed source on a thread of its own, soon after.
        bool ended = WaitUntil([&] { return ThreadCount() <= threadsBefore && front.HungClosed() == front.Hung(); });
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("%s: the capture thread ended %.2f s after the removal\n", c.why, seconds);
        EXPECT_TRUE(ended) << "threads " << ThreadCount() << " (were " << threadsBefore << "), " << front.Hung() - front.HungClosed()
                           << " hung connections still open";
        // A server that ends lets go of a thread that still waits.
        front.SetMode(CXServerFront::kRefuse);
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    }
}

} // namespace

namespace {

// The engine's log lines pass through here on their way to the test program's log;
// the capture thread's line that a window is too large to read is held there until
// let go, so the thread is held inside its read of that window. Kept for the
// program's life: a held thread may still be leaving after the case.
struct stHeldReadLog {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, letGo = true;
    LogSinkFn previous = nullptr;
};
stHeldReadLog& HeldReadLog()
{
    static stHeldReadLog* log = new stHeldReadLog;
    return *log;
}
const wchar_t kNotReadLine[] = L"OBS window capture: window %lu of";

void HoldingSink(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    stHeldReadLog& log = HeldReadLog();
    if (std::wcsncmp(format, kNotReadLine, std::wcslen(kNotReadLine)) == 0) {
        std::unique_lock<std::mutex> guard(log.lock);
        log.held = true;
        log.changed.notify_all();
        log.changed.wait(guard, [&] { return log.letGo; });
    }
    if (log.previous) log.previous(file, line, level, format, args);
}

// The bytes this process maps of the window captures' segments shared with the X
// server (memory files the engine names "kavro-window-grab").
size_t CaptureSegmentBytes()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    size_t bytes = 0;
    while (std::getline(maps, line)) {
        if (line.find("/memfd:kavro-window-grab") == std::string::npos) continue;
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) bytes += end - start;
    }
    return bytes;
}

// The engine's own capture reads windows here; under a window manager libobs' composite
// capture may draw instead, and the engine's capture is then not used.
bool EngineReadsWindows()
{
    return !WindowManagerRuns() || CLogCapture::Contains(L"the engine reads windows itself");
}

// A capture of a window wider than the side limit, whose capture thread is held inside
// its read (at the line saying the window is not read) from Hold() until LetGo().
class CHeldCapture {
public:
    explicit CHeldCapture(IObsCore* core)
        : m_pCore(core), m_program(ColouredWindowArgs("捕获测试宽", kRed, 0, 0, 9000, 400))
    {
        stHeldReadLog& log = HeldReadLog();
        std::lock_guard<std::mutex> guard(log.lock);
        log.held = false;
        log.letGo = false;
        log.previous = KavroInstalledLogSink();
        SetLogSink(&HoldingSink);
    }
    ~CHeldCapture()
    {
        LetGo();
        SetLogSink(HeldReadLog().previous);
    }
    CHeldCapture(const CHeldCapture&) = delete;
    CHeldCapture& operator=(const CHeldCapture&) = delete;

    // The capture's name once its thread is held in the read; empty with why not.
    std::wstring Hold(std::string* why)
    {
        std::vector<std::wstring> titles;
        std::wstring name;
        bool listed = WaitUntil([&] {
            std::vector<std::vector<wchar_t>> t(kObsEnumEntries, std::vector<wchar_t>(kObsWindowTextChars, 0));
            std::vector<std::vector<wchar_t>> c = t;
            std::vector<wchar_t*> texts, classes;
            for (int i = 0; i < kObsEnumEntries; ++i) {
                texts.push_back(t[(size_t)i].data());
                classes.push_back(c[(size_t)i].data());
            }
            int values[kObsEnumEntries] = {};
            int count = kObsEnumEntries;
            m_pCore->EnumCaptureWindows(texts.data(), classes.data(), values, &count);
            for (int i = 0; i < count; ++i)
                if (std::wstring(texts[(size_t)i]) == L"捕获测试宽") {
                    name = m_pCore->AddWindowSource(texts[(size_t)i], classes[(size_t)i], values[i]);
                    return true;
                }
            return false;
        });
        if (!listed || name.empty()) {
            *why = listed ? "the wide window could not be captured" : "the wide window was never listed";
            return std::wstring();
        }
        stHeldReadLog& log = HeldReadLog();
        std::unique_lock<std::mutex> guard(log.lock);
        if (log.changed.wait_for(guard, std::chrono::milliseconds(kEngineWaitMs), [&] { return log.held; })) return name;
        guard.unlock();
        m_pCore->RemoveSource(name.c_str(), nullptr);
        *why = EngineReadsWindows() ? "the capture thread never read the window" : "";
        return std::wstring();
    }

    void LetGo()
    {
        stHeldReadLog& log = HeldReadLog();
        std::lock_guard<std::mutex> guard(log.lock);
        log.letGo = true;
        log.changed.notify_all();
    }

private:
    IObsCore* m_pCore;
    CChildProgram m_program;
};

// Removing the last capture while its thread is in the middle of a read (held there)
// waits for the read neither in the removal nor in libobs' destroy of the source, and
// a capture added meanwhile is served at once; the held thread ends by itself once
// let go.
TEST_F(EngineCapture, RemovingTheLastCaptureWaitsForNoReadUnderWay)
{
    UseScene(L"截屏十二");
    int threadsBefore = ThreadCount();
    {
        CHeldCapture held(core);
        std::string why;
        std::wstring name = held.Hold(&why);
        if (name.empty() && why.empty()) GTEST_SKIP() << "libobs' composite capture draws here: the engine's own is not used";
        ASSERT_FALSE(name.empty()) << why;
        CHeldPeerGuard guard([&] { held.LetGo(); });
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        // libobs destroys the removed source on a thread of its own: that destroy has
        // returned once its queue is empty.
        void* obs = dlopen("libobs.so.0", RTLD_NOW | RTLD_NOLOAD);
        auto waitForDestroys = obs ? (void (*)())dlsym(obs, "obs_wait_for_destroy_queue") : nullptr;
        ASSERT_NE(waitForDestroys, nullptr);
        waitForDestroys();
        dlclose(obs);
        EXPECT_FALSE(guard.Fired()) << "the source's destroy waited for the capture thread's read";
        std::vector<stListed> list = ListWindows();
        const stListed* window = Find(list, L"捕获测试蓝");
        ASSERT_NE(window, nullptr);
        std::wstring blue = core->AddWindowSource(window->title.c_str(), window->windowClass.c_str(), window->value);
        EXPECT_FALSE(guard.Fired()) << "adding a capture waited for the ending thread's read";
        ASSERT_FALSE(blue.empty());
        ASSERT_EQ(core->SetSourcePosition(blue.c_str(), 100, 300), 1);
        std::string report;
        EXPECT_TRUE(Shows({{150, 350, kBlue}}, &report)) << "a capture added meanwhile: " << report;
        EXPECT_FALSE(guard.Fired()) << "the held read was let go by the guard before the new capture showed";
        guard.Disarm();
        held.LetGo();
        EXPECT_EQ(core->RemoveSource(blue.c_str(), nullptr), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
        << "threads " << ThreadCount() << " (were " << threadsBefore << ")";
}

const char kEndPhase[] = "ENGINE_CAPTURE_END_PHASE";

// The engine ends (in a process of its own) while the thread of a removed capture is
// held in a read: the end waits for it only a while, and the thread, let go once
// libobs has ended, ends by itself asking libobs nothing (which would crash).
TEST_F(EngineCapture, TheEngineEndsWhileARemovedCapturesThreadIsInARead)
{
    if (!std::getenv(kEndPhase)) {
        EXPECT_EQ(RunTestPhase("EngineCapture.TheEngineEndsWhileARemovedCapturesThreadIsInARead", kEndPhase, "1",
                               s_pEngine->folder),
                  0);
        return;
    }
    UseScene(L"截屏十四");
    CHeldCapture held(core);
    std::string why;
    std::wstring name = held.Hold(&why);
    if (name.empty() && why.empty()) GTEST_SKIP() << "libobs' composite capture draws here: the engine's own is not used";
    ASSERT_FALSE(name.empty()) << why;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    {
        CHeldPeerGuard guard([&] { held.LetGo(); });
        core->Release();
        s_pEngine->core = nullptr;
        EXPECT_FALSE(guard.Fired()) << "the engine's end waited for the capture thread's read";
    }
    int threads = ThreadCount();
    held.LetGo();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() < threads; })) << "the held thread ended";
}

// Two windows near the side limit are read through segments that stay within the
// captures' bound (a whole window's segment would be 244 MB each), and a window that
// shrinks and stays small gives its large segments back.
TEST_F(EngineCapture, TheCapturesSegmentsStayWithinTheirBoundAndShrinkWithTheirWindows)
{
    UseScene(L"截屏十三");
    const size_t kBound = 256u << 20;   // the engine's bound on all captures' segments together
    const int kSide = 8000;
    struct stWindow {
        const char* title;
        QColor colour;
        int x;   // where its capture is placed
        std::unique_ptr<CChildProgram> program;
        std::wstring name;
        unsigned long id = 0;
    };
    // Each is drawn fitted to the canvas' height, the blue one over the green one's right.
    const int half = core->GetVideoWidth() / 2, fitted = core->GetVideoHeight();
    ASSERT_GT(fitted, half / 2);
    stWindow windows[] = {{"捕获测试巨绿", kGreen, 0, nullptr, L"", 0}, {"捕获测试巨蓝", kBlue, half, nullptr, L"", 0}};
    for (stWindow& w : windows) {
        // Painted whole on every exposure: what the screen never showed of it too.
        w.program = std::make_unique<CChildProgram>(ColouredWindowArgs(
            w.title, w.colour, 0, 0, kSide, kSide, "utf8", {QuartersOption(w.colour, w.colour, w.colour)}));
        std::wstring title = QString::fromUtf8(w.title).toStdWString();
        const stListed* found = nullptr;
        std::vector<stListed> list;
        ASSERT_TRUE(PumpUntil([&] { return (found = Find(list = ListWindows(), title.c_str())) != nullptr; },
                              kEngineWaitMs));
        w.name = core->AddWindowSource(found->title.c_str(), found->windowClass.c_str(), found->value);
        ASSERT_FALSE(w.name.empty());
        ASSERT_EQ(core->SetSourcePosition(w.name.c_str(), w.x, 0), 1);
        w.id = (unsigned long)(unsigned)found->value;
    }
    std::string report;
    EXPECT_TRUE(Shows({{half / 2, fitted / 2, kGreen}, {half + fitted / 2, fitted / 2, kBlue}}, &report)) << report;
    if (!EngineReadsWindows()) {
        for (stWindow& w : windows) core->RemoveSource(w.name.c_str(), nullptr);
        GTEST_SKIP() << "libobs' composite capture draws here: the engine's own capture is not used";
    }
    size_t huge = CaptureSegmentBytes();
    printf("two %dx%d windows: %zu MB of shared segments\n", kSide, kSide, huge >> 20);
    EXPECT_LE(huge, kBound);

    // Both windows shrink to the canvas' width and half its height, drawn whole, then
    // to 300 x 200 and stay so: they show at each size, and their large segments go.
    auto resize = [&](uint32_t width, uint32_t height) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const uint32_t size[] = {width, height};
        for (const stWindow& w : windows) {
            xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_configure_window_checked(connection, (xcb_window_t)w.id,
                                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size));
            EXPECT_EQ(error, nullptr) << "resizing " << w.title;
            free(error);
        }
        xcb_disconnect(connection);
    };
    resize((uint32_t)core->GetVideoWidth(), (uint32_t)fitted / 2);
    EXPECT_TRUE(Shows({{half / 2, fitted / 4, kGreen}, {half + fitted / 2, fitted / 4, kBlue},
                       {half / 2, fitted * 3 / 4, kBlack}, {half + fitted / 2, fitted * 3 / 4, kBlack}},
                      &report))
        << "the canvas' width: " << report;
    resize(300, 200);
    EXPECT_TRUE(Shows({{150, 100, kGreen}, {half + 150, 100, kBlue}, {half / 2, fitted / 2, kBlack},
                       {half + fitted / 2, fitted / 2, kBlack}},
                      &report))
        << "shrunk: " << report;
    // Each holds at most three pictures of 300 x 200 (240 KB) then.
    EXPECT_TRUE(PumpUntil([] { return CaptureSegmentBytes() <= (size_t)(2u << 20); }, kEngineWaitMs))
        << CaptureSegmentBytes() << " bytes of shared segments held for two windows of 300 x 200";
    for (stWindow& w : windows) EXPECT_EQ(core->RemoveSource(w.name.c_str(), nullptr), 1);
}

} // namespace
