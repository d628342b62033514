// A restart of the engine with the same room folder finds the same scenes, sources
// and settings. libobs is one per process, so each run of the engine is a run of
// this program of its own, chosen by ENGINE_RESTART_PHASE.
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "tests/UiStallMeter.h"
#include "EngineOutputSupport.h"
#include "HostilePictureFiles.h"
#include "win32/Profile.h"
#include "TextHelpers.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <atomic>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

const char kNoHardLinks[] = "ENGINE_RESTART_NO_HARD_LINKS";

// link(2) for the whole program, the engine it loads included (the program exports
// its symbols): with kNoHardLinks set it fails as on a file system without hard
// links (vfat, exFAT), else it is the C library's.
extern "C" int link(const char* from, const char* to) noexcept
{
    if (std::getenv(kNoHardLinks)) {
        errno = EPERM;
        return -1;
    }
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "link"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(from, to);
}

namespace {

const wchar_t kRoom[] = L"30001";
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0), kWhite(255, 255, 255);

std::string Phase()
{
    const char* phase = std::getenv("ENGINE_RESTART_PHASE");
    return phase ? phase : "";
}

// Runs this program again for one phase; its exit code.
int RunPhase(const std::string& phase, const std::string& dataFolder,
             const char* test = "EngineRestart.KeepsScenesSourcesAndSettings")
{
    return RunTestPhase(test, "ENGINE_RESTART_PHASE", phase, dataFolder);
}

class EngineRun {
public:
    EngineRun()
    {
        EnsureUiTestApp(true);   // the scene's text draws through the host's Qt application, as in the programs
        m_pCore = StartEngineForRoom(m_loader, kRoom);
    }
    ~EngineRun()
    {
        if (m_pCore) m_pCore->Release();
    }
    IObsCore* operator->() const { return m_pCore; }
    IObsCore* get() const { return m_pCore; }

private:
    CDllLoader m_loader;
    IObsCore* m_pCore = nullptr;
};

std::vector<std::wstring> Listing(IObsCore* core, const wchar_t* scene, std::vector<bool>* shown)
{
    int count = std::max(0, core->GetSceneSourceCount(scene));
    std::vector<std::vector<wchar_t>> buffers((size_t)count, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> list;
    for (auto& b : buffers) list.push_back(b.data());
    std::unique_ptr<bool[]> flags(new bool[(size_t)count + 1]());
    int n = core->EnumSceneSources(scene, list.data(), flags.get(), count);
    std::vector<std::wstring> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(list[(size_t)i]);
        shown->push_back(flags[(size_t)i]);
    }
    return names;
}

void WritePhase(IObsCore* core, const std::string& folder)
{
    ASSERT_EQ(core->AddScene(L"场景一"), 1);
    ASSERT_EQ(core->AddScene(L"场景二"), 1);
    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    std::wstring red = core->AddImageSource(WritePicture(folder, "red.png", 200, 100, kRed).c_str(), 100, false,
                                            0xFFFFFF, 20, 20, 11);
    std::wstring blue = core->AddImageSource(WritePicture(folder, "blue.png", 200, 100, kBlue).c_str(), 80, true,
                                             0xFF00FF00, 300, 40, 0);
    stTextInfo info;
    wchar_t text[] = L"重启之后";
    wchar_t face[] = L"微软雅黑";
    info.pText = text;
    info.pFontFace = face;
    info.nFontSize = 48;
    info.nScrollSpeed = 20;
    std::wstring words = core->AddTextSource(&info, nullptr, 10);
    ASSERT_TRUE(core->RenameSource(red.c_str(), L"红"));
    ASSERT_TRUE(core->RenameSource(blue.c_str(), L"蓝"));
    ASSERT_TRUE(core->RenameSource(words.c_str(), L"字"));
    ASSERT_EQ(core->SetSourcePosition(L"蓝", 400, 300), 1);
    ASSERT_EQ(core->SetSourcePosition(L"字", 600, 500), 1);
    ASSERT_EQ(core->SetSourceVisible(L"蓝", false), 1);
    // A countdown left running at 1:05 comes back where it was, running on.
    wchar_t timerFace[] = L"黑体";
    stTimerInfo timer;
    timer.pFontFace = timerFace;
    timer.nTimeMs = 65000;
    timer.nFontSize = 44;
    timer.bShowHour = false;
    std::wstring clock = core->AddTimerSource(&timer);
    ASSERT_TRUE(core->RenameSource(clock.c_str(), L"钟"));
    ASSERT_EQ(core->SetSourcePosition(L"钟", 800, 50), 1);
    ASSERT_EQ(core->SetTimerTime(L"钟", 70000), 1);
    ASSERT_EQ(core->SetTimerTime(L"钟", 65000), 1);
    ASSERT_EQ(core->SetTimerBold(L"钟", true), 1);
    ASSERT_EQ(core->StartTimer(L"钟"), 1);

    ASSERT_EQ(core->SelectScene(L"场景二"), 1);
    std::wstring green = core->AddImageSource(WritePicture(folder, "green.png", 100, 100, kGreen).c_str(), 100, false,
                                              0xFFFFFF, 20, 20, 0);
    ASSERT_TRUE(core->RenameSource(green.c_str(), L"绿"));
    ASSERT_EQ(core->SetSourcePosition(L"绿", 50, 50), 1);

    // New picture size and frame rate apply when the engine starts again.
    ASSERT_EQ(core->SetVideoWidth(960), 1);
    ASSERT_EQ(core->SetVideoHeight(540), 1);
    ASSERT_EQ(core->SetFrameRate(30), 1);
    EXPECT_EQ(core->GetVideoWidth(), 1280);
    ASSERT_EQ(core->SetStreamUrl(L"rtmp://127.0.0.1/live", L"room30001"), 1);
    ASSERT_EQ(core->StopEngine(), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    EXPECT_EQ(core->GetVideoWidth(), 960);
    EXPECT_EQ(core->GetVideoHeight(), 540);
    EXPECT_EQ(core->GetFrameRate(), 30);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{100, 100, kGreen}, {200, 200, kBlack}, {950, 530, kBlack}}, &report)) << report;
    int rowBytes = 0, height = 0;
    std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
    EXPECT_EQ(rowBytes, 960 * 4);
    EXPECT_EQ(height, 540);

    // A picture-in-picture over the green picture; it has a size once a frame is decoded.
    ASSERT_TRUE(MakeClip(folder + "/clip.mp4", "color=c=white:size=320x240:rate=25", 2));
    std::wstring clip = Widen(folder + "/clip.mp4");
    stVideoListInfo media;
    media.AddItem(clip.c_str(), (int)clip.size());
    media.nSourceType = 53;
    media.bReplay = true;
    media.bNoLocalMonitor = true;
    ASSERT_EQ(std::wstring(core->AddMediaSource(L"小窗", &media)), L"小窗");
    ASSERT_EQ(core->SetSourcePosition(L"小窗", 300, 200), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (core->SetSmallVideo(L"小窗", true) != 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(core->IsSmallVideo(L"小窗"), 1);
    EXPECT_TRUE(WaitForPixels(core, {{900, 500, kWhite}, {400, 300, kBlack}}, &report)) << report;
}

void ReadPhase(IObsCore* core, const std::string& dataFolder)
{
    EXPECT_EQ(core->GetVideoWidth(), 960);
    EXPECT_EQ(core->GetVideoHeight(), 540);
    EXPECT_EQ(core->GetFrameRate(), 30);
    EXPECT_EQ(core->SceneExists(L"场景一"), 1);
    EXPECT_EQ(core->SceneExists(L"场景二"), 1);
    EXPECT_TRUE(core->SourceExists(L"绿", nullptr));   // 场景二 is current again
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{100, 100, kGreen}, {20, 20, kBlack}, {900, 500, kWhite}}, &report)) << report;
    // Still small, and off it goes back to where it was before.
    EXPECT_EQ(core->IsSmallVideo(L"小窗"), 1);
    EXPECT_EQ(core->SetSmallVideo(L"小窗", false), 1);
    EXPECT_TRUE(WaitForPixels(core, {{400, 300, kWhite}, {900, 500, kBlack}}, &report)) << report;

    std::vector<bool> shown;
    EXPECT_EQ(Listing(core, L"场景一", &shown), (std::vector<std::wstring>{L"钟", L"字", L"蓝", L"红"}));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(core->GetSourceTag(L"红", L"场景一"), 11);
    EXPECT_EQ(core->GetSourceTag(L"字", L"场景一"), 10);
    EXPECT_EQ(core->GetSourceType(L"红"), OBS_KIND_PICTURE);
    EXPECT_EQ(core->GetSourceType(L"字"), OBS_KIND_TEXT);

    wchar_t path[kObsTextChars];
    int opacity = 0, similarity = 0, smoothness = 0;
    bool keyOn = false;
    uint32_t keyColor = 0;
    ASSERT_EQ(core->GetImageSource(L"蓝", path, &opacity, &keyOn, &keyColor, &similarity, &smoothness), 1);
    EXPECT_EQ(std::wstring(path), Widen(dataFolder + "/blue.png"));
    EXPECT_EQ(opacity, 80);
    EXPECT_TRUE(keyOn);
    EXPECT_EQ(keyColor, 0xFF00FF00u);
    EXPECT_EQ(similarity, 300);
    EXPECT_EQ(smoothness, 40);
    wchar_t text[kObsTextChars], face[kObsTextChars];
    stTextInfo info;
    info.pText = text;
    info.pFontFace = face;
    ASSERT_EQ(core->GetTextSource(L"字", &info), 1);
    EXPECT_STREQ(text, L"重启之后");
    EXPECT_EQ(info.nFontSize, 48);
    EXPECT_EQ(info.nScrollSpeed, 20);

    EXPECT_EQ(core->GetSourceType(L"钟"), OBS_KIND_TIMER);
    EXPECT_TRUE(core->IsTimerRunning(L"钟"));
    wchar_t timerFace[kObsTextChars], timerBack[kObsTextChars];
    stTimerInfo timer;
    timer.pFontFace = timerFace;
    timer.pBackImage = timerBack;
    ASSERT_EQ(core->GetTimerSource(L"钟", &timer), 1);
    EXPECT_STREQ(timerFace, L"黑体");
    EXPECT_EQ(timer.nFontSize, 44);
    EXPECT_TRUE(timer.bBold);
    EXPECT_FALSE(timer.bShowHour);
    EXPECT_FALSE(timer.bCountUp);
    EXPECT_GT(timer.nTimeMs, 0);
    EXPECT_LE(timer.nTimeMs, 65000);
    int cameBackAt = timer.nTimeMs;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (timer.nTimeMs > cameBackAt - 1000 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(core->GetTimerSource(L"钟", &timer), 1);
    }
    EXPECT_LE(timer.nTimeMs, cameBackAt - 1000) << "the clock runs on after the restart";
    // The time set last is still where a reset goes; paused first, as a running clock
    // goes on counting from it at once.
    ASSERT_EQ(core->PauseTimer(L"钟"), 1);
    ASSERT_EQ(core->SetTimerTime(L"钟", -1), 1);
    ASSERT_EQ(core->GetTimerSource(L"钟", &timer), 1);
    EXPECT_EQ(timer.nTimeMs, 65000);

    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    EXPECT_TRUE(WaitForPixels(core, {{100, 50, kRed}, {500, 350, kBlack}}, &report)) << report;
    // Shown again, the blue picture keeps its opacity of 80: darker than full blue.
    ASSERT_EQ(core->SetSourceVisible(L"蓝", true), 1);
    bool dimmedBlue = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!dimmedBlue && std::chrono::steady_clock::now() < end) {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        stPixel p = picture.empty() ? stPixel() : PixelAt(picture, rowBytes, 500, 350);
        dimmedBlue = p.r < 10 && p.g < 10 && p.b > 120 && p.b < 250;
        if (!dimmedBlue) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(dimmedBlue);
    std::wstring path2 = Widen(dataFolder + "/blue.png");
    ASSERT_EQ(core->UpdateImageSource(L"蓝", path2.c_str(), 100, false, 0, 20, 20), 1);
    EXPECT_TRUE(WaitForPixels(core, {{500, 350, kBlue}}, &report)) << report;
}

TEST(EngineRestart, KeepsScenesSourcesAndSettings)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    std::string phase = Phase();
    if (phase.empty()) {
        std::string folder = MakeDataFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(RunPhase("write", folder), 0) << "first run";
        std::wstring profile = Widen(folder) + L"/TALVERN/30001/profiles/Untitled.ini";
        EXPECT_EQ(GetProfileString(profile, L"Publish", L"URL"), L"rtmp://127.0.0.1/live");
        EXPECT_EQ(GetProfileString(profile, L"Publish", L"PlayPath"), L"room30001");
        ASSERT_EQ(RunPhase("read", folder), 0) << "second run";
        // What the login's "clear all scenes" option deletes: the engine starts empty.
        std::filesystem::remove(folder + "/TALVERN/30001/scenes.xconfig");
        std::filesystem::remove_all(folder + "/TALVERN/30001/sceneCollection");
        ASSERT_EQ(RunPhase("cleared", folder), 0) << "run after clearing";
        return;
    }
    const char* dataFolder = std::getenv("KAVRO_APPDATA");
    ASSERT_NE(dataFolder, nullptr);
    EngineRun core;
    ASSERT_NE(core.get(), nullptr) << "the engine did not start";
    if (phase == "write") WritePhase(core.get(), dataFolder);
    if (phase == "read") ReadPhase(core.get(), dataFolder);
    if (phase == "cleared") {
        EXPECT_EQ(core->SceneExists(L"场景一"), 0);
        EXPECT_EQ(core->GetSceneSourceCount(L"场景一"), -1);
        EXPECT_EQ(core->GetVideoWidth(), 960);   // the profile stays
    }
}


// ---- a scene file that cannot be read ----------------------------------------------

// While one lives, this process and the runs it starts have no hard links, as on a
// file system without them (see link below).
class CNoHardLinks {
public:
    explicit CNoHardLinks(bool refused) : m_bRefused(refused)
    {
        if (m_bRefused) setenv(kNoHardLinks, "1", 1);
    }
    ~CNoHardLinks()
    {
        if (m_bRefused) unsetenv(kNoHardLinks);
    }
    CNoHardLinks(const CNoHardLinks&) = delete;
    CNoHardLinks& operator=(const CNoHardLinks&) = delete;

private:
    bool m_bRefused;
};

const char kUnreadableCase[] = "EngineRestart.KeepsAnUnreadableSceneFileAsideAndTellsTheHost";
const UINT kTestMark = WM_USER + 990;   // posted behind the engine's notices

class CNoticeWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OBS_SCENES_UNREADABLE) notices.push_back((int)wParam);
        if (message == kTestMark) ++marks;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<int> notices;   // their wParam; UI thread only
    std::atomic<int> marks{0};
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a scene file's bytes read as UTF-8 and name the saved scene.
bool HoldsTheScene(const std::string& bytes)
{
    QByteArray utf8 = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(utf8).toUtf8() == utf8 && bytes.find("场景一") != std::string::npos;
}

// The files kept aside for one scene file, as unreadable or as not loaded.
std::vector<std::string> KeptAside(const std::string& file, const std::string& why = "unreadable")
{
    std::vector<std::string> found;
    std::filesystem::path path(file);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error))
        if (entry.path().filename().string().rfind(path.filename().string() + "." + why + "-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// One start of the program on the room: the engine on a window's pane, the notices
// it posts at Init seen by the window, the work, then the engine's end, which saves.
void WithWatchedEngine(const std::function<void(IObsCore*, CNoticeWindow&)>& work)
{
    EnsureUiTestApp(true);
    CNoticeWindow mainProc, paneProc;
    HWND main = CreateWindowExW(0, L"TestMain", L"scene file test", WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr,
                                &mainProc);
    HWND pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 160, 90, main, &paneProc);
    ASSERT_NE(pane, nullptr);
    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->Init(pane, L"token", L"2.2.1.1", kRoom), 1);
    PostMessageW(main, kTestMark, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return mainProc.marks > 0; }));
    ASSERT_EQ(core->StartEngine(), 1);
    work(core, mainProc);
    core->Release();   // saves once, as at the program's end
    DestroyWindow(main);
}

// Phases: "save" makes the scene; "start-<expected notice>" and "again" start on
// what is on disk.
void UnreadablePhase(const std::string& phase, const std::string& folder)
{
    WithWatchedEngine([&](IObsCore* core, CNoticeWindow& mainProc) {
        if (phase == "save") {
            ASSERT_EQ(core->AddScene(L"场景一"), 1);
            ASSERT_EQ(core->SelectScene(L"场景一"), 1);
            std::wstring red = core->AddImageSource(WritePicture(folder, "red.png", 200, 100, kRed).c_str(), 100,
                                                    false, 0, 20, 20, 0);
            ASSERT_TRUE(core->RenameSource(red.c_str(), L"保存的图片"));
            // Saved twice: the file and its backup both hold the scene.
            ASSERT_EQ(core->SaveSettings(), 1);
            ASSERT_EQ(core->SaveSettings(), 1);
            EXPECT_TRUE(mainProc.notices.empty());
        } else if (phase == "start-1" || phase == "start-2") {
            EXPECT_EQ(mainProc.notices, std::vector<int>{phase == "start-1" ? OBS_SCENES_FROM_BACKUP
                                                                              : OBS_SCENES_FROM_FILES})
                << "told once: the scenes came back from the backup, or from their own files";
            EXPECT_EQ(SceneSourceNames(core, L"场景一"), std::vector<std::wstring>{L"保存的图片"});
        } else if (phase == "start-0") {
            EXPECT_EQ(mainProc.notices, std::vector<int>{0}) << "told once: the scenes did not come back";
        } else if (phase == "again") {
            EXPECT_TRUE(mainProc.notices.empty()) << "nothing unreadable is left in the scenes' place";
        }
    });
}

TEST(EngineRestart, KeepsAnUnreadableSceneFileAsideAndTellsTheHost)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (!Phase().empty()) {
        const char* dataFolder = std::getenv("KAVRO_APPDATA");
        ASSERT_NE(dataFolder, nullptr);
        UnreadablePhase(Phase(), dataFolder);
        return;
    }
    struct stCase {
        const char* why;
        const char* file;    // under the room folder
        bool backup;         // its backup is kept
        const char* start;   // the first start's phase: the notice it expects
        bool noHardLinks;    // every run on a file system without hard links
    };
    const stCase cases[] = {
        {"the list of scenes, with its backup", "scenes.xconfig", true, "start-2", false},
        {"a scene's sources, with their backup", "sceneCollection/0.json", true, "start-1", false},
        {"a scene's sources without a backup", "sceneCollection/0.json", false, "start-0", false},
        {"a scene's sources, with their backup, without hard links", "sceneCollection/0.json", true, "start-1", true},
    };
    // The scene saved once with hard links and once without; each case starts on a copy.
    std::map<bool, std::string> saved;
    for (const stCase& c : cases) {
        if (saved.count(c.noHardLinks)) continue;
        CNoHardLinks refused(c.noHardLinks);
        saved[c.noHardLinks] = MakeDataFolder();
        ASSERT_EQ(RunTestPhase(kUnreadableCase, "ENGINE_RESTART_PHASE", "save", saved[c.noHardLinks]), 0);
    }
    std::string room = "/TALVERN/" + std::string(std::begin(kRoom), std::end(kRoom) - 1);
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        CNoHardLinks refused(c.noHardLinks);
        std::string folder = MakeDataFolder();
        ASSERT_FALSE(folder.empty());
        auto run = [&](const std::string& phase) {
            return RunTestPhase(kUnreadableCase, "ENGINE_RESTART_PHASE", phase, folder);
        };
        std::filesystem::create_directories(folder + room);
        std::filesystem::copy(saved[c.noHardLinks] + room, folder + room, std::filesystem::copy_options::recursive);
        std::string file = folder + room + "/" + c.file;
        std::string good = ReadBytes(file);
        ASSERT_EQ(ReadBytes(file + ".bak"), good) << "both hold the saved scene";
        // One byte that is no UTF-8, inside the scene's name.
        std::string broken = good;
        size_t name = broken.find("场景一");
        ASSERT_NE(name, std::string::npos);
        broken[name] = '\xFF';
        std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
        if (!c.backup) std::filesystem::remove(file + ".bak");

        EXPECT_EQ(run(c.start), 0) << "first start";
        if (c.backup) {
            EXPECT_TRUE(HoldsTheScene(ReadBytes(file + ".bak"))) << "the first start's save kept the good backup";
        }
        EXPECT_EQ(run("again"), 0) << "second start";
        std::vector<std::string> aside = KeptAside(file);
        EXPECT_EQ(aside.size(), 1u) << "the unreadable file is kept aside once";
        EXPECT_EQ(aside.empty() ? "" : ReadBytes(aside[0]), broken) << "with the bytes it had";
        if (c.backup) {
            EXPECT_TRUE(HoldsTheScene(ReadBytes(file + ".bak"))) << "the backup holds the last good scenes";
            EXPECT_TRUE(HoldsTheScene(ReadBytes(file))) << "saved from the scenes the backup gave";
        }
        std::filesystem::remove_all(folder);
    }
    for (const auto& [noHardLinks, folder] : saved) std::filesystem::remove_all(folder);
}

// ---- a damaged list of scenes ------------------------------------------------------

const char kDamagedListCase[] = "EngineRestart.ADamagedSceneListLosesNoScene";
const int kSavedScenes = 5;

std::wstring SavedScene(int k) { return L"场景" + std::to_wstring(k); }
std::wstring SavedPicture(int k) { return L"图" + std::to_wstring(k); }

// What a start found: the notices, then each scene with its sources and their files.
std::wstring Findings(IObsCore* core, const std::vector<int>& notices)
{
    std::wstring seen = L"notices:";
    for (int n : notices) seen += L" " + std::to_wstring(n);
    for (int k = 1; k <= kSavedScenes; ++k) {
        if (!core->SceneExists(SavedScene(k).c_str())) continue;
        seen += L"\n" + SavedScene(k) + L":";
        for (const std::wstring& source : SceneSourceNames(core, SavedScene(k).c_str())) {
            wchar_t path[kObsTextChars] = L"";
            int opacity = 0, similarity = 0, smoothness = 0;
            bool keyOn = false;
            uint32_t keyColor = 0;
            core->GetImageSource(source.c_str(), path, &opacity, &keyOn, &keyColor, &similarity, &smoothness);
            seen += L" " + source + L"=" + path;
        }
    }
    return seen;
}

// Phases: "save" makes five scenes, each with a picture, and keeps the list as it
// was saved with four of them; "look" writes what the start found to "<phase>.seen".
void DamagedListPhase(const std::string& phase, const std::string& folder)
{
    WithWatchedEngine([&](IObsCore* core, CNoticeWindow& mainProc) {
        if (phase == "save") {
            for (int k = 1; k <= kSavedScenes; ++k) {
                ASSERT_EQ(core->AddScene(SavedScene(k).c_str()), 1);
                ASSERT_EQ(core->SelectScene(SavedScene(k).c_str()), 1);
                std::string file = "picture" + std::to_string(k) + ".png";
                std::wstring picture = core->AddImageSource(
                    WritePicture(folder, file.c_str(), 40, 40, QColor(40 * k, 255 - 40 * k, 0)).c_str(), 100, false,
                    0, 20, 20, 0);
                ASSERT_TRUE(core->RenameSource(picture.c_str(), SavedPicture(k).c_str()));
                ASSERT_EQ(core->SaveSettings(), 1);
                if (k == kSavedScenes - 1)
                    std::filesystem::copy_file(folder + "/TALVERN/30001/scenes.xconfig", folder + "/four.xconfig");
            }
            EXPECT_TRUE(mainProc.notices.empty());
            return;
        }
        std::ofstream(folder + "/" + phase + ".seen", std::ios::binary) << WideToUtf8(Findings(core, mainProc.notices));
    });
}

// A start on a list of scenes that cannot be read, or that lacks a scene, brings
// back every scene whose file is there, with its sources, and deletes none: the
// scenes' own files are what was saved last. Each case starts twice, as a host
// does after the first start's message.
TEST(EngineRestart, ADamagedSceneListLosesNoScene)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (!Phase().empty()) {
        const char* dataFolder = std::getenv("KAVRO_APPDATA");
        ASSERT_NE(dataFolder, nullptr);
        DamagedListPhase(Phase(), dataFolder);
        return;
    }
    // The five scenes are saved once; each case starts on a copy of that room.
    std::string saved = MakeDataFolder();
    ASSERT_FALSE(saved.empty());
    std::string savedRoom = saved + "/TALVERN/30001";
    ASSERT_EQ(RunTestPhase(kDamagedListCase, "ENGINE_RESTART_PHASE", "save", saved), 0);
    ASSERT_EQ(ReadBytes(savedRoom + "/scenes.xconfig.bak"), ReadBytes(savedRoom + "/scenes.xconfig")) << "saved twice";
    // One byte that is no UTF-8, inside a scene's name: the whole file cannot be read.
    auto breakFile = [](const std::string& file) {
        std::string bytes = ReadBytes(file);
        size_t name = bytes.find("场景");
        ASSERT_NE(name, std::string::npos) << file;
        bytes[name] = '\xFF';
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    using Damage = std::function<void(const std::string& room)>;
    struct stCase {
        const char* why;
        Damage damage;
        const char* notice;       // the first start's, "" for none
        std::vector<int> back;    // the scenes that come back, in order
        const char* aside;        // the one file kept aside (under the room), "" for none
        const char* tag;          // why it was kept aside
        const wchar_t* logged;    // what the first start logs, "" for nothing checked
    };
    const std::vector<int> all{1, 2, 3, 4, 5};
    const stCase cases[] = {
        {"the list unreadable, no backup",
         [&](const std::string& room) {
             breakFile(room + "/scenes.xconfig");
             std::filesystem::remove(room + "/scenes.xconfig.bak");
         },
         " 2", all, "scenes.xconfig", "unreadable", L""},
        {"the list and its backup unreadable",
         [&](const std::string& room) {
             breakFile(room + "/scenes.xconfig");
             breakFile(room + "/scenes.xconfig.bak");
         },
         " 2", all, "scenes.xconfig", "unreadable", L""},
        {"the list unreadable, its backup one save older without the newest scene",
         [&](const std::string& room) {
             breakFile(room + "/scenes.xconfig");
             std::filesystem::copy_file(saved + "/four.xconfig", room + "/scenes.xconfig.bak",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         " 2", all, "scenes.xconfig", "unreadable", L""},
        {"the list read, one save older without the newest scene",
         [&](const std::string& room) {
             std::filesystem::copy_file(saved + "/four.xconfig", room + "/scenes.xconfig",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "", all, "", "", L""},
        {"a scene file and its backup both missing",
         [](const std::string& room) {
             std::filesystem::remove(room + "/sceneCollection/2.json");
             std::filesystem::remove(room + "/sceneCollection/2.json.bak");
         },
         " 0", {1, 2, 4, 5}, "", "", L"is lost: neither"},
        {"a listed scene file missing, its backup there: the scene comes from the backup, and the host is told",
         [](const std::string& room) { std::filesystem::remove(room + "/sceneCollection/2.json"); },
         " 1", all, "", "", L"sceneCollection/2.json is missing; read its backup"},
        {"a second file of a scene's name (a save could not move it out of the way): nothing is lost",
         [](const std::string& room) {
             std::filesystem::copy_file(room + "/sceneCollection/1.json", room + "/sceneCollection/5.json");
         },
         "", all, "sceneCollection/5.json", "unloaded", L"holds a second scene named \"场景2\"; kept aside as"},
        {"the scenes cleared as the login's option does (the list's backup stays): nothing is lost",
         [](const std::string& room) {
             std::filesystem::remove(room + "/scenes.xconfig");
             std::filesystem::remove_all(room + "/sceneCollection");
         },
         "", {}, "", "", L""},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::string folder = MakeDataFolder();
        ASSERT_FALSE(folder.empty());
        std::string room = folder + "/TALVERN/30001";
        auto run = [&](const std::string& phase) {
            return RunTestPhase(kDamagedListCase, "ENGINE_RESTART_PHASE", phase, folder);
        };
        std::filesystem::create_directories(room);
        std::filesystem::copy(savedRoom, room, std::filesystem::copy_options::recursive);
        c.damage(room);
        std::string damaged = *c.aside ? ReadBytes(room + "/" + c.aside) : "";

        std::wstring back;
        for (int k : c.back)
            back += L"\n" + SavedScene(k) + L": " + SavedPicture(k) + L"=" + Widen(saved) + L"/picture" +
                    std::to_wstring(k) + L".png";
        EXPECT_EQ(run("first"), 0) << "first start";
        EXPECT_EQ(ReadBytes(folder + "/first.seen"), WideToUtf8(L"notices:" + Widen(c.notice) + back));
        if (*c.logged) {
            EXPECT_TRUE(EngineLogContains(folder, c.logged)) << WideToUtf8(c.logged);
        }
        EXPECT_EQ(run("second"), 0) << "second start";
        EXPECT_EQ(ReadBytes(folder + "/second.seen"), WideToUtf8(L"notices:" + back)) << "nothing is left to tell";

        // Every scene's file is in its place (the lost one aside), none deleted.
        for (size_t i = 0; i < c.back.size(); ++i) {
            std::string file = room + "/sceneCollection/" + std::to_string(i) + ".json";
            EXPECT_NE(ReadBytes(file).find(WideToUtf8(SavedScene(c.back[i]))), std::string::npos) << file;
        }
        std::vector<std::string> aside = KeptAside(room + "/scenes.xconfig");
        std::vector<std::string> asideScenes = KeptAside(room + "/sceneCollection/5.json", "unloaded");
        aside.insert(aside.end(), asideScenes.begin(), asideScenes.end());
        EXPECT_EQ(aside.size(), *c.aside ? 1u : 0u);
        if (*c.aside && aside.size() == 1) {
            EXPECT_EQ(aside[0].rfind(room + "/" + c.aside + "." + c.tag + "-", 0), 0u) << aside[0];
            EXPECT_EQ(ReadBytes(aside[0]), damaged) << "kept with the bytes it had";
        }
        std::filesystem::remove_all(folder);
    }
    std::filesystem::remove_all(saved);
}

// ---- a full disk ---------------------------------------------------------------

const char kFullDiskCase[] = "EngineRestart.ASaveOnAFullDiskKeepsTheSavedScenesAndSaysSo";

// The saved files of the room's scenes and their bytes.
std::map<std::string, std::string> SavedSceneFiles(const std::string& room)
{
    std::map<std::string, std::string> files{{"scenes.xconfig", ReadBytes(room + "/scenes.xconfig")}};
    for (const auto& entry : std::filesystem::directory_iterator(room + "/sceneCollection"))
        files["sceneCollection/" + entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Fills the file system: the path's file grows until a write fails for want of room.
bool FillDisk(const std::string& path)
{
    FILE* filler = fopen(path.c_str(), "wb");
    if (!filler) return false;
    std::vector<char> chunk(4096, 'x');
    while (fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() && fflush(filler) == 0) {}
    bool full = errno == ENOSPC;
    fclose(filler);
    return full;
}

// The room folder is a file system of 256 KB. Once it is full, a save changes no
// saved file, returns its failure and logs it; once there is room again, it saves.
void FullDiskPhase(const std::string& folder)
{
    WithWatchedEngine([&](IObsCore* core, CNoticeWindow&) {
        std::string room = folder + "/TALVERN/30001";
        for (int k = 1; k <= kSavedScenes; ++k) {
            ASSERT_EQ(core->AddScene(SavedScene(k).c_str()), 1);
            ASSERT_EQ(core->SelectScene(SavedScene(k).c_str()), 1);
            std::string file = "picture" + std::to_string(k) + ".png";
            std::wstring picture = core->AddImageSource(WritePicture(folder, file.c_str(), 40, 40, kRed).c_str(), 100,
                                                        false, 0, 20, 20, 0);
            ASSERT_TRUE(core->RenameSource(picture.c_str(), SavedPicture(k).c_str()));
        }
        ASSERT_EQ(core->SaveSettings(), 1);
        ASSERT_EQ(core->SaveSettings(), 1);
        std::map<std::string, std::string> saved = SavedSceneFiles(room);
        ASSERT_EQ(saved.size(), 1u + 2 * kSavedScenes) << "the list and each scene's file, each with its backup";

        ASSERT_TRUE(FillDisk(room + "/filler"));
        ASSERT_TRUE(core->RenameSource(SavedPicture(1).c_str(), L"改过的图"));
        EXPECT_EQ(core->SaveSettings(), -1);
        std::map<std::string, std::string> after = SavedSceneFiles(room);
        std::vector<std::string> names, namesAfter;
        for (const auto& [name, bytes] : saved) names.push_back(name);
        for (const auto& [name, bytes] : after) namesAfter.push_back(name);
        EXPECT_EQ(namesAfter, names) << "nothing left beside the saved files";
        for (const auto& [name, bytes] : saved)
            EXPECT_TRUE(after[name] == bytes) << name << " holds " << after[name].size() << " bytes, not the "
                                              << bytes.size() << " saved";
        EXPECT_TRUE(EngineLogContains(folder, L"cannot write " + Widen(room) + L"/sceneCollection/0.json"));
        EXPECT_TRUE(EngineLogContains(folder, L"OBS scenes could not be saved in " + Widen(room)));

        std::filesystem::remove(room + "/filler");
        EXPECT_EQ(core->SaveSettings(), 1);
        std::string first = ReadBytes(room + "/sceneCollection/0.json");
        EXPECT_NE(first.find("改过的图"), std::string::npos);
        EXPECT_TRUE(ReadBytes(room + "/sceneCollection/0.json.bak") == saved["sceneCollection/0.json"])
            << "the file saved before is the backup";
    });
}

TEST(EngineRestart, ASaveOnAFullDiskKeepsTheSavedScenesAndSaysSo)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (!Phase().empty()) {
        const char* dataFolder = std::getenv("KAVRO_APPDATA");
        ASSERT_NE(dataFolder, nullptr);
        FullDiskPhase(dataFolder);
        return;
    }
    std::string folder = MakeDataFolder();
    ASSERT_FALSE(folder.empty());
    std::string room = folder + "/TALVERN/30001";
    std::filesystem::create_directories(room);
    if (mount("tmpfs", room.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "a small file system for the room needs the right to mount one: " << strerror(errno);
    }
    EXPECT_EQ(RunTestPhase(kFullDiskCase, "ENGINE_RESTART_PHASE", "full", folder), 0);
    umount2(room.c_str(), MNT_DETACH);
    std::filesystem::remove_all(folder);
}

// ---- a save step that fails, and a save that did not end ------------------------------

const char kSaveStepsCase[] = "EngineRestart.AFailedBackupStepFailsTheSaveAndASavesLeftoversGoAtTheStart";

// A directory where a file is to go: nothing, not even root, renames a file over it.
void PutDirectoryAt(const std::string& path)
{
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/in-the-way");
}

// Two scenes saved twice, then each step that moves a file to its backup meets a
// directory in its place: the save returns its failure and logs the step.
void SaveStepsPhase(const std::string& folder)
{
    WithWatchedEngine([&](IObsCore* core, CNoticeWindow&) {
        std::string scenes = folder + "/TALVERN/30001/sceneCollection";
        for (int k = 1; k <= 2; ++k) {
            ASSERT_EQ(core->AddScene(SavedScene(k).c_str()), 1);
            ASSERT_EQ(core->SelectScene(SavedScene(k).c_str()), 1);
            std::string file = "picture" + std::to_string(k) + ".png";
            std::wstring picture = core->AddImageSource(WritePicture(folder, file.c_str(), 40, 40, kRed).c_str(), 100,
                                                        false, 0, 20, 20, 0);
            ASSERT_TRUE(core->RenameSource(picture.c_str(), SavedPicture(k).c_str()));
        }
        ASSERT_EQ(core->SaveSettings(), 1);
        ASSERT_EQ(core->SaveSettings(), 1);

        // The backup of a replaced file cannot be renewed.
        PutDirectoryAt(scenes + "/0.json.bak");
        ASSERT_TRUE(core->RenameSource(SavedPicture(1).c_str(), L"改过的图"));
        EXPECT_EQ(core->SaveSettings(), -1);
        EXPECT_NE(ReadBytes(scenes + "/0.json").find("改过的图"), std::string::npos) << "the scene itself is saved";
        EXPECT_TRUE(EngineLogContains(folder, Widen(scenes) + L"/0.json saved; its backup not renewed"));
        std::filesystem::remove_all(scenes + "/0.json.bak");

        // A file of no scene now cannot become its backup: left there, it would bring
        // a scene back at the next start.
        std::string stale = ReadBytes(scenes + "/1.json");
        std::filesystem::copy_file(scenes + "/1.json", scenes + "/7.json");
        PutDirectoryAt(scenes + "/7.json.bak");
        EXPECT_EQ(core->SaveSettings(), -1);
        EXPECT_TRUE(EngineLogContains(folder, Widen(scenes) + L"/7.json of no scene now cannot become its backup"));
        EXPECT_TRUE(EngineLogContains(folder, L"OBS scenes could not be saved in "));

        std::filesystem::remove_all(scenes + "/7.json.bak");
        EXPECT_EQ(core->SaveSettings(), 1);
        EXPECT_FALSE(std::filesystem::exists(scenes + "/7.json"));
        EXPECT_EQ(ReadBytes(scenes + "/7.json.bak"), stale);
        EXPECT_NE(ReadBytes(scenes + "/0.json.bak").find("改过的图"), std::string::npos) << "backups are made again";
    });
}

// What saves that did not end left (a whole file's temporary ".<file>.XXXXXX", an
// earlier version's "<file>.bak-next") goes at the start; files of other names, and
// links, stay.
TEST(EngineRestart, AFailedBackupStepFailsTheSaveAndASavesLeftoversGoAtTheStart)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (!Phase().empty()) {
        const char* dataFolder = std::getenv("KAVRO_APPDATA");
        ASSERT_NE(dataFolder, nullptr);
        SaveStepsPhase(dataFolder);
        return;
    }
    std::string folder = MakeDataFolder();
    ASSERT_FALSE(folder.empty());
    std::string room = folder + "/TALVERN/30001";
    std::filesystem::create_directories(room + "/sceneCollection");
    const struct {
        const char* file;   // under the room folder
        bool leftover;      // a save's own, to be removed
    } files[] = {
        {".scenes.xconfig.Q1w2E3", true},
        {".scenes.xconfig.bak.abcdef", true},
        {"scenes.xconfig.bak-next", true},
        {"sceneCollection/.0.json.a1B2c3", true},
        {"sceneCollection/.12.json.bak.ZZ9yy8", true},
        {"sceneCollection/3.json.bak-next", true},
        {"sceneCollection/.0.json.a1B2c", false},         // not a temporary file's name
        {"sceneCollection/.01.json.a1B2c3", false},       // not a scene file a save writes
        {"sceneCollection/.notes.json.abcdef", false},
        {"sceneCollection/.0.json.a1-2c3", false},
        {".Untitled.ini.abcdef", false},                 // another writer's
        {"sceneCollection/scenes.xconfig.bak-next", false},
    };
    for (const auto& f : files) std::ofstream(room + "/" + f.file) << "left";
    // A link of a leftover's name is no file of the store's: neither it nor what it
    // points to is removed.
    std::ofstream(folder + "/pointed-to") << "kept";
    std::filesystem::create_symlink(folder + "/pointed-to", room + "/sceneCollection/.1.json.Xy12ab");

    EXPECT_EQ(RunTestPhase(kSaveStepsCase, "ENGINE_RESTART_PHASE", "steps", folder), 0);
    for (const auto& f : files)
        EXPECT_EQ(std::filesystem::exists(room + "/" + f.file), !f.leftover) << f.file;
    EXPECT_TRUE(std::filesystem::is_symlink(room + "/sceneCollection/.1.json.Xy12ab"));
    EXPECT_EQ(ReadBytes(folder + "/pointed-to"), "kept");
    EXPECT_TRUE(EngineLogContains(folder, L"sceneCollection/.0.json.a1B2c3, left by a save that did not end, removed"));
    std::filesystem::remove_all(folder);
}

// A saved scene whose picture files grew after it was saved, saved as libobs' picture
// and slide-show kinds were: a picture now a QOI declaring 16000 x 16000 under its
// .png name, a logo now a GIF of 536 frames of 1000 x 1000, an animation's folder now
// also holding a TGA declaring 16000 x 16000. The engine's start loads the scene on
// the caller's thread and decodes none of them there: memory stays flat, the
// sources are there, refused on the picture worker (logged), and frames go on with
// the animation's sound picture. libobs' kinds held the host's UI thread 13-34 s.
TEST(EngineRestart, ASavedSceneWhosePicturesGrewLoadsWithoutDecodingThem)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    const char* test = "EngineRestart.ASavedSceneWhosePicturesGrewLoadsWithoutDecodingThem";
    std::string phase = Phase();
    if (phase.empty()) {
        std::string folder = MakeDataFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(RunPhase("grown-write", folder, test), 0) << "first run";
        ASSERT_TRUE(hostile_pictures::WriteHeaderOnly(folder + "/grown.png", hostile_pictures::QoiHeader(16000, 16000)));
        std::vector<hostile_pictures::stGifFrame> many;
        for (int i = 0; i < 536; ++i) many.push_back({0, 0, 1000, 1000, (uint8_t)(i % 3)});
        ASSERT_TRUE(hostile_pictures::WriteGif(folder + "/grown-logo.gif", 1000, 1000, many));
        ASSERT_TRUE(hostile_pictures::WriteHeaderOnly(folder + "/grown-frames/001.tga",
                                                      hostile_pictures::TgaHeader(16000, 16000)));
        // As libobs' own kinds saved them.
        for (const auto& file : std::filesystem::directory_iterator(folder + "/TALVERN/30001/sceneCollection")) {
            QFile json(QString::fromStdString(file.path().string()));
            ASSERT_TRUE(json.open(QIODevice::ReadOnly));
            QJsonObject collection = QJsonDocument::fromJson(json.readAll()).object();
            json.close();
            QJsonArray sources = collection["sources"].toArray();
            for (QJsonValueRef entry : sources) {
                QJsonObject source = entry.toObject();
                if (source["id"].toString() != "kavro_picture") continue;
                QString id = source["settings"].toObject().contains("files") ? "slideshow" : "image_source";
                source["id"] = id;
                source["versioned_id"] = id;
                entry = source;
            }
            collection["sources"] = sources;
            ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
            json.write(QJsonDocument(collection).toJson());
        }
        ASSERT_EQ(RunPhase("grown-read", folder, test), 0) << "second run";
        return;
    }
    const char* dataFolder = std::getenv("KAVRO_APPDATA");
    ASSERT_NE(dataFolder, nullptr);
    std::string folder = dataFolder;
    if (phase == "grown-write") {
        EngineRun core;
        ASSERT_NE(core.get(), nullptr) << "the engine did not start";
        ASSERT_EQ(core->AddScene(L"长大"), 1);
        ASSERT_EQ(core->SelectScene(L"长大"), 1);
        std::filesystem::create_directories(folder + "/grown-frames");
        std::wstring frames = Widen(folder + "/grown-frames");
        WritePicture(folder + "/grown-frames", "000.png", 48, 48, kBlue);
        ASSERT_TRUE(hostile_pictures::WriteGif(folder + "/grown-logo.gif", 50, 50, {{0, 0, 50, 50, 1}}));
        std::wstring picture = core->AddImageSource(WritePicture(folder, "grown.png", 64, 64, kRed).c_str(), 100, false,
                                                    0, 0, 0, 0);
        ASSERT_FALSE(picture.empty());
        ASSERT_FALSE(std::wstring(core->AddLogoSource(Widen(folder + "/grown-logo.gif").c_str(), 0, 0, 1, 0, false,
                                                      L"长大LOGO", 2)).empty());
        const wchar_t* entries[] = {frames.c_str()};
        std::wstring animation = core->AddAnimSource(entries, 1, true, 0, 0);
        ASSERT_FALSE(animation.empty());
        ASSERT_EQ(core->SetSourcePosition(animation.c_str(), 300, 300), 1);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core.get(), {{32, 32, kRed}, {324, 324, kBlue}, {1255, 25, kGreen}}, &report)) << report;
        return;
    }
    ASSERT_EQ(phase, "grown-read");
    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    auto begun = std::chrono::steady_clock::now();
    EngineRun core;
    qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_NE(core.get(), nullptr) << "the engine did not start";
    long long atReturn = memory.PeakGrowthMb();
    EXPECT_EQ(core->GetSceneSourceCount(L"长大"), 3);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core.get(), {{324, 324, kBlue}}, &report)) << "frames go on: " << report;
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"cannot be weighed"); })) << "the QOI is refused";
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"refused: " + Widen(folder) + L"/grown-frames/001.tga"); }))
        << "the TGA is refused";
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"536 pictures of 1000x1000"); }))
        << "the GIF's every frame is weighed and refused";
    long long grown = memory.PeakGrowthMb();
    printf("the engine's start loading the grown scene took %lld ms on the caller's thread; memory grew %lld MB by its "
           "return and %lld MB at most\n", (long long)waited, atReturn, grown);
    // The engine's own start (libobs, its plug-ins and the display) and no decoded picture.
    EXPECT_LT(grown, 600) << "libobs' kinds decoded 2 GB on the loading thread";
}

} // namespace
