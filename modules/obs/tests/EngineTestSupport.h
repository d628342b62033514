// Shared by the engine's tests: loading OBS.so from the program folder, pictures on
// disk, and reading pixels of the composed picture.
#pragma once
#include "DllLoader.h"
#include "Log.h"
#include "IObsCore.h"
#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <cstdio>
#include <signal.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

#include "EngineLeakSuppressions.h"

// libobs' own counters ("obs_get_total_frames", "obs_get_lagged_frames"), read from the
// library the engine brought into the process; 0 before it has.
inline uint32_t ObsCounter(const char* name)
{
    void* obs = dlopen("libobs.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto counter = obs ? (uint32_t(*)())dlsym(obs, name) : nullptr;
    uint32_t value = counter ? counter() : 0;
    if (obs) dlclose(obs);
    return value;
}

inline bool HasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A window manager runs on the display: it names its check window on the root. A
// program run under one (tests/with-display.sh, KAVRO_DISPLAY_WM) fails without it
// rather than passing without what it was run to test.
inline bool WindowManagerRuns()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool runs = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* check = atom && atom->atom ? xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr) : nullptr;
        runs = check && xcb_get_property_value_length(check) == 4;
        free(check);
        free(atom);
    }
    xcb_disconnect(connection);
    return runs;
}
inline bool WindowManagerAsked()
{
    const char* wm = std::getenv("KAVRO_DISPLAY_WM");
    return wm && *wm;
}

// A program started for the test and ended with it.
class CChildProgram {
public:
    explicit CChildProgram(std::vector<std::string> args) : m_args(std::move(args))
    {
        std::vector<char*> argv;
        for (std::string& a : m_args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = 0;
    }
    ~CChildProgram()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const
    {
        if (m_pid > 0) kill(m_pid, signal);
    }

private:
    std::vector<std::string> m_args;
    pid_t m_pid = 0;
};

// A program that shows windows for the tests. The capture lists offer no window of
// their own program nor of one that lies in its folder (a companion), so these lie
// beside the test programs' folder.
inline std::string TestHelperProgram(const char* name)
{
    std::filesystem::path tests = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (tests.parent_path() / "test-helpers" / name).string();
}

// A colour as the window program takes it: "rrggbb".
inline std::string HexColour(QColor colour)
{
    char rgb[8];
    snprintf(rgb, sizeof rgb, "%02x%02x%02x", colour.red(), colour.green(), colour.blue());
    return rgb;
}

// A window of another program, of one title and colour. Its title goes into the X
// names as UTF-8, or (titleType "string" or "compound") into WM_NAME alone as Latin-1
// or compound text, as older programs set it. The options are the program's
// (tests/ColouredWindow.cpp): "depth=32", "resize=<w>x<h>", or QuartersOption's.
inline std::vector<std::string> ColouredWindowArgs(const std::string& title, QColor colour, int x, int y, int width,
                                                   int height, const char* titleType = "utf8",
                                                   const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = {TestHelperProgram("kavro_coloured_window"),
                                     title,
                                     HexColour(colour),
                                     std::to_string(x),
                                     std::to_string(y),
                                     std::to_string(width),
                                     std::to_string(height),
                                     titleType};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// The window's top right, bottom left and bottom right quarters in these colours
// (its own colour stays top left).
inline std::string QuartersOption(QColor topRight, QColor bottomLeft, QColor bottomRight)
{
    return "quarters=" + HexColour(topRight) + "," + HexColour(bottomLeft) + "," + HexColour(bottomRight);
}

// The buffers the window and game lists fill, as the capture dialogs give them: per
// entry a title, a class and a third text (a game's window id).
struct stWindowLists {
    std::vector<std::array<wchar_t, kObsWindowTextChars>> texts =
        std::vector<std::array<wchar_t, kObsWindowTextChars>>(3 * kObsEnumEntries);
    std::vector<wchar_t*> columns[3];

    stWindowLists()
    {
        for (int i = 0; i < 3 * kObsEnumEntries; ++i) columns[i / kObsEnumEntries].push_back(texts[(size_t)i].data());
    }
    stWindowLists(const stWindowLists&) = delete;   // the columns point into texts
    stWindowLists& operator=(const stWindowLists&) = delete;
    // The engine's answer and count for as many entries as the buffers hold.
    int Fill(IObsCore* core, bool games, int* count)
    {
        *count = kObsEnumEntries;
        std::vector<int> values(kObsEnumEntries);
        return games ? core->EnumGames(columns[0].data(), columns[1].data(), columns[2].data(), count)
                     : core->EnumCaptureWindows(columns[0].data(), columns[1].data(), values.data(), count);
    }
    // The titles of the game list or the window list; the texts stay in the columns.
    std::vector<std::wstring> Titles(IObsCore* core, bool games)
    {
        int count = 0;
        Fill(core, games, &count);
        return std::vector<std::wstring>(columns[0].begin(), columns[0].begin() + std::max(count, 0));
    }
};

// A fresh data folder for the engine's room files; the programs' %APPDATA%.
inline std::string MakeDataFolder()
{
    char pattern[] = "/tmp/obs-engine-test-XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "";
}

// The threads of this process named so (the engine names its picture worker's).
inline int ThreadsNamed(const std::string& name)
{
    int found = 0;
    DIR* tasks = opendir("/proc/self/task");
    for (dirent* e = tasks ? readdir(tasks) : nullptr; e; e = readdir(tasks)) {
        std::string comm;
        std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
        if (comm == name) ++found;
    }
    if (tasks) closedir(tasks);
    return found;
}

inline std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The program folder: KAVRO_DIST when set, else "dist" beside the tests' folder.
inline std::string DistFolder()
{
    const char* dist = std::getenv("KAVRO_DIST");
    if (dist && *dist) return dist;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../dist";
}

// OBS.so from the program folder, created by its export.
inline IObsCore* LoadEngine(CDllLoader& loader)
{
    // As the programs do: the engine writes its lines through the program's logger.
    InstallDailyLog();
    return static_cast<IObsCore*>(loader.LoadAndCreate(Widen(DistFolder()) + L"/OBS.so", "CreateInstance"));
}

// The engine loaded and started for a room; null (and why, when asked) when it
// cannot be loaded or does not start.
inline IObsCore* StartEngineForRoom(CDllLoader& loader, const wchar_t* room, std::string* failure = nullptr)
{
    IObsCore* core = LoadEngine(loader);
    const char* why = nullptr;
    if (!core)
        why = "OBS.so could not be loaded from the program folder";
    else if (core->Init(nullptr, L"token", L"2.2.1.1", room) <= 0 || core->StartEngine() <= 0) {
        core->Release();
        core = nullptr;
        why = "the engine did not start";
    }
    if (why && failure)
        *failure = why;
    return core;
}

inline std::wstring WritePicture(const std::string& folder, const char* name, int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    std::string path = folder + "/" + name;
    image.save(QString::fromStdString(path), "PNG");
    return Widen(path);
}

// A clip made by ffmpeg from one of its lavfi video sources ("color=c=red:size=320x240:rate=25"),
// with a tone.
inline bool MakeClip(const std::string& path, const std::string& video, double seconds)
{
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i " + video + " -f lavfi -i sine=frequency=440 -t " +
                          std::to_string(seconds) + " -pix_fmt yuv420p \"" + path + "\"";
    return std::system(command.c_str()) == 0;
}

struct stPixel {
    int b = 0, g = 0, r = 0, a = 0;
};

// A text record to read one back into: its strings point at buffers of its own.
struct stTextReadBack {
    wchar_t text[kObsTextChars] = {}, face[kObsTextChars] = {}, file[kObsTextChars] = {};
    wchar_t head[kObsTextChars] = {}, body[kObsTextChars] = {}, rear[kObsTextChars] = {};
    stTextInfo info;
    stTextReadBack()
    {
        info.pText = text;
        info.pFontFace = face;
        info.pFilePath = file;
        info.pHeadPicture = head;
        info.pBodyPicture = body;
        info.pRearPicture = rear;
    }
    stTextReadBack(const stTextReadBack&) = delete;
    stTextReadBack& operator=(const stTextReadBack&) = delete;
};

// A banner of back pictures (400 x 80; a list of files, a folder or one file) with
// a yellow text in the box at (100, 20), 200 x 40, still, placed at (x, y): its
// strings point at buffers of its own.
struct stTestBanner {
    wchar_t text[kObsTextChars] = L"横幅";
    wchar_t face[kObsTextChars] = L"Noto Sans CJK SC";
    std::vector<wchar_t> back;
    stTextInfo info;
    stAnimInfo anim;
    explicit stTestBanner(const std::wstring& pictures, int x = 40, int y = 300) : back(pictures.begin(), pictures.end())
    {
        back.push_back(0);
        info.pText = text;
        info.pFontFace = face;
        info.nFontSize = 30;
        info.dwColor = 0xFFFFFF00;
        info.nTextBoxWidth = 200;
        info.nTextBoxHeight = 40;
        anim.pBackPictures = back.data();
        anim.bHasBack = anim.bHasMiddle = anim.bLoaded = true;
        anim.nWidth = 400;
        anim.nHeight = 80;
        anim.nTextX = 100;
        anim.nTextY = 20;
        anim.nX = x;
        anim.nY = y;
    }
    stTestBanner(const stTestBanner&) = delete;
    stTestBanner& operator=(const stTestBanner&) = delete;
};

// Runs this test program again, one case of it (testName, "Suite.Case"), with the
// phase in the environment variable phaseVariable and the data folder as the
// programs' %APPDATA%: libobs is one per process, so a run of the engine after a
// restart is a process of its own. The child's exit code, -1 when it did not run.
inline int RunTestPhase(const std::string& testName, const std::string& phaseVariable, const std::string& phase,
                        const std::string& dataFolder)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + testName;
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind(phaseVariable + "=", 0) != 0 && entry.rfind("KAVRO_APPDATA=", 0) != 0) env.push_back(entry);
    }
    env.push_back(phaseVariable + "=" + phase);
    env.push_back("KAVRO_APPDATA=" + dataFolder);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One grab of the composed picture; empty when the engine gives none.
// The sources of an engine scene, top first, and whether each is shown.
inline std::vector<std::wstring> SceneSourceNames(IObsCore* core, const wchar_t* scene,
                                                 std::vector<bool>* shown = nullptr)
{
    int count = core->GetSceneSourceCount(scene);
    std::vector<std::wstring> names;
    if (count <= 0) return names;
    std::vector<std::vector<wchar_t>> buffers((size_t)count, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> list;
    for (auto& b : buffers) list.push_back(b.data());
    std::unique_ptr<bool[]> flags(new bool[(size_t)count]());
    int n = core->EnumSceneSources(scene, list.data(), flags.get(), count);
    for (int i = 0; i < n; ++i) {
        names.push_back(list[(size_t)i]);
        if (shown) shown->push_back(flags[(size_t)i]);
    }
    return names;
}

inline std::vector<uint8_t> GrabPicture(IObsCore* core, int* rowBytes, int* height)
{
    int width = core->GetVideoWidth(), h = core->GetVideoHeight();
    std::vector<uint8_t> buffer((size_t)(width + 16) * h * 4, 0);
    int size = core->GetCurrentPic(buffer.data(), (int)buffer.size(), rowBytes, height);
    if (size <= 0) buffer.clear();
    return buffer;
}

inline stPixel PixelAt(const std::vector<uint8_t>& picture, int rowBytes, int x, int y)
{
    const uint8_t* p = picture.data() + (size_t)y * rowBytes + (size_t)x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline bool Near(const stPixel& pixel, QColor color, int tolerance = 6)
{
    return std::abs(pixel.r - color.red()) <= tolerance && std::abs(pixel.g - color.green()) <= tolerance &&
           std::abs(pixel.b - color.blue()) <= tolerance;
}

// The bound of the engine tests' waits for what the engine does at its own pace: it
// only ends a failure, so it leaves room for a machine loaded many times over.
constexpr int kEngineWaitMs = 60000;

// The bytes the engine's kept pictures hold in its budget, read from the engine in
// this process; -1 before it is loaded.
inline long long EnginePicturesHeldBytes()
{
    void* engine = dlopen((DistFolder() + "/OBS.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto held = engine ? (long long (*)())dlsym(engine, "KavroPicturesHeldBytes") : nullptr;
    long long bytes = held ? held() : -1;
    if (engine) dlclose(engine);
    return bytes;
}

// Checks the condition every 30 ms until it holds or the bound passes.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = kEngineWaitMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
}

// Waits until every point shows its colour; the bound only keeps a failure from
// hanging (the picture follows a change within a frame or two).
struct stExpectedPixel {
    int x, y;
    QColor color;
};

inline bool WaitForPixels(IObsCore* core, const std::vector<stExpectedPixel>& expected, std::string* report,
                          int boundMs = kEngineWaitMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        bool all = !picture.empty();
        std::string text;
        for (const stExpectedPixel& e : expected) {
            if (picture.empty()) break;
            stPixel p = PixelAt(picture, rowBytes, e.x, e.y);
            bool ok = Near(p, e.color);
            all = all && ok;
            text += "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ") rgb " + std::to_string(p.r) + " " +
                    std::to_string(p.g) + " " + std::to_string(p.b) + (ok ? " ok; " : " WRONG; ");
        }
        if (report) *report = picture.empty() ? "no picture" : text;
        if (all) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}
