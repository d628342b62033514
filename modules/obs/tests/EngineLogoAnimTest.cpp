// Logos held at the canvas' corners and picture-folder animations, looked for in the
// composed picture, with bad input.
#include "EngineTestSupport.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Drives one engine, shared by the whole test program, through its logo and animation calls, and
// checks both the values they return and the pixels of the picture it composes. LogoEnvironment
// starts the engine before the first test and releases it after the last, and the fixture hands
// its pointer to each test. A test selects a scene of its own, adds a source, polls the picture
// until the expected colours show and removes the source at its end. The engine outlives the
// tests, so what one leaves behind stays for the next.
struct stLogoEngine {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string folder;
};

stLogoEngine* g_pEngine = nullptr;

class LogoEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Made before the display check, because TearDown reads core through this pointer even
        // when no engine was started.
        g_pEngine = new stLogoEngine;
        if (!HasDisplay()) return;
        g_pEngine->folder = MakeDataFolder();
        // Set before the engine starts, so that its start already finds the data folder; the 1
        // replaces a value the environment may hold.
        setenv("KAVRO_APPDATA", g_pEngine->folder.c_str(), 1);
        g_pEngine->core = StartEngineForRoom(g_pEngine->loader, L"70001");
    }
    void TearDown() override
    {
        if (g_pEngine->core) g_pEngine->core->Release();
        g_pEngine->core = nullptr;
    }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable is there
// to run the registration during static initialisation, ahead of the tests.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new LogoEnvironment);

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);

class EngineLogoAnim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No display is a skip, while an engine that does not start although there is a display is
        // a failure; in both cases GoogleTest leaves out the test's body.
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pEngine->core, nullptr) << "the engine did not start";
        core = g_pEngine->core;
        folder = g_pEngine->folder;
    }
    void UseScene(const wchar_t* scene)
    {
        ASSERT_GE(core->AddScene(scene), 0);
        ASSERT_EQ(core->SelectScene(scene), 1);
    }
    // The colour of one canvas pixel now; black when there is no picture.
    QColor ColourAt(int x, int y)
    {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        if (picture.empty()) return kBlack;
        stPixel p = PixelAt(picture, rowBytes, x, y);
        return QColor(p.r, p.g, p.b);
    }

    IObsCore* core = nullptr;
    std::string folder;
};

TEST_F(EngineLogoAnim, ALogoHoldsItsCornerAndComesBackAsGiven)
{
    UseScene(L"标志一");
    std::wstring red = WritePicture(folder, "logo-red.png", 100, 50, kRed);
    std::wstring green = WritePicture(folder, "logo-green.png", 100, 50, kGreen);
    // The distances run from the chosen corner to the logo's nearest edges: on a canvas 1280 wide,
    // 50 from the right puts the 100 wide picture at 1280 - 50 - 100 = 1130.
    std::wstring name = core->AddLogoSource(red.c_str(), 50, 40, 11, 2, true, L"静态LOGO", 2);
    ASSERT_EQ(name, L"静态LOGO");
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_LOGO);
    EXPECT_EQ(core->GetSourceTag(name.c_str(), nullptr), 11);
    // Right-top, 50 from the right and 40 from the top: x 1130 to 1230, y 40 to 90.
    std::string report;
    // The first point is the logo's centre; the others lie 30 left and 10 right of its edges, so a
    // logo shifted or stretched sideways is noticed.
    EXPECT_TRUE(WaitForPixels(core, {{1180, 65, kRed}, {1100, 65, kBlack}, {1240, 65, kBlack}}, &report)) << report;

    int tag = 0, listIndex = 0, corner = 0;
    bool fixed = false;
    EXPECT_EQ(core->GetLogoSource(name.c_str(), &tag, &listIndex, &fixed, &corner), 1);
    EXPECT_EQ(tag, 11);
    EXPECT_EQ(listIndex, 2);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(corner, 2);
    wchar_t path[kObsTextChars + 2];
    // A guard just past the kObsTextChars characters of the buffer: the call without a size must
    // leave it alone.
    path[kObsTextChars] = L'#';
    EXPECT_EQ(core->GetLogoImagePath(name.c_str(), path), 1);
    EXPECT_EQ(std::wstring(path), red);
    EXPECT_EQ(path[kObsTextChars], L'#');
    wchar_t small[8];
    small[6] = small[7] = L'#';
    // A size of 6 leaves room for five characters and the terminator. A cut path still counts as
    // success, and the guard at index 6 must survive.
    EXPECT_EQ(core->GetLogoImagePath(name.c_str(), small, 6), 1);
    EXPECT_EQ(std::wstring(small), red.substr(0, 5));
    EXPECT_EQ(small[6], L'#');

    // Left-bottom with the green picture: x 10 to 110, y 650 to 700.
    EXPECT_EQ(core->UpdateLogoSource(green.c_str(), 10, 20, 12, 3, false, name.c_str(), 4), 1);
    // On a canvas 720 high the top edge is 720 - 20 - 50 = 650. The second point is the logo's old
    // place, which must be empty again: the update moves the source and adds no second one.
    EXPECT_TRUE(WaitForPixels(core, {{60, 675, kGreen}, {1180, 65, kBlack}, {60, 640, kBlack}}, &report)) << report;
    EXPECT_EQ(core->GetLogoSource(name.c_str(), &tag, &listIndex, &fixed, &corner), 1);
    EXPECT_EQ(tag, 12);
    EXPECT_EQ(corner, 4);
    EXPECT_FALSE(fixed);

    // Bad pictures, corners and names change nothing.
    std::string text = folder + "/not-a-picture.png";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // engine opens the file.
    std::ofstream(text) << "text";
    for (const std::wstring& bad : {Widen(text), Widen(folder + "/missing.png"), Widen(folder)}) {
        EXPECT_EQ(std::wstring(core->AddLogoSource(bad.c_str(), 0, 0, 11, 0, false, L"坏LOGO", 1)), L"");
        EXPECT_EQ(core->UpdateLogoSource(bad.c_str(), 0, 0, 11, 0, false, name.c_str(), 1), -1);
    }
    // Corners run from 1 to 4; 0 and 5 are the nearest values outside.
    for (int badCorner : {0, 5, -1}) {
        EXPECT_EQ(std::wstring(core->AddLogoSource(red.c_str(), 0, 0, 11, 0, false, L"坏LOGO", badCorner)), L"");
        EXPECT_EQ(core->UpdateLogoSource(red.c_str(), 0, 0, 11, 0, false, name.c_str(), badCorner), -1);
    }
    EXPECT_EQ(std::wstring(core->AddLogoSource(nullptr, 0, 0, 11, 0, false, L"坏LOGO", 1)), L"");
    std::wstring oversize(600, L'x');
    for (const wchar_t* n : {(const wchar_t*)nullptr, L"", L"没有", oversize.c_str()}) {
        EXPECT_EQ(core->GetLogoSource(n, &tag, &listIndex, &fixed, &corner), -1);
        EXPECT_EQ(core->UpdateLogoSource(red.c_str(), 0, 0, 11, 0, false, n, 1), -1);
        EXPECT_EQ(core->GetLogoImagePath(n, path), -1);
        // The buffer held the red picture's path before this loop, so an empty text shows that a
        // failing call clears it.
        EXPECT_EQ(path[0], L'\0');
    }
    // Only the first logo is there: the refused adds left no source in the scene.
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 1);
    EXPECT_EQ(core->GetLogoImagePath(name.c_str(), path), 1);
    EXPECT_EQ(std::wstring(path), green);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineLogoAnim, AnAnimationCyclesThroughItsFolderAndPauses)
{
    UseScene(L"动画一");
    std::string frames = folder + "/frames";
    std::filesystem::create_directory(frames);
    WritePicture(frames, "1.png", 64, 64, kRed);
    WritePicture(frames, "2.png", 64, 64, kGreen);
    WritePicture(frames, "3.png", 64, 64, kBlue);
    // Zero-filled, so the copied path is terminated wherever it ends.
    std::vector<wchar_t> block(kObsTextChars, 0);
    std::wstring path = Widen(frames);
    std::copy(path.begin(), path.end(), block.begin());
    const wchar_t* list[] = {block.data()};
    std::wstring name = core->AddAnimSource(list, 1, true, 0, 0, -1);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_ANIMATION);

    // Every frame shows in turn.
    std::set<std::string> seen;
    // Looks for one strong channel instead of an exact colour. Black, which ColourAt also gives
    // when there is no picture, becomes "other" and is not taken for a frame in the loop below.
    auto name3 = [](QColor c) { return c.red() > 200 ? "red" : c.green() > 200 ? "green" : c.blue() > 200 ? "blue" : "other"; };
    // With 20 ms between looks and 100 ms a frame, each frame is normally met several times; 200
    // looks leave at least four seconds for the 300 ms round.
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        std::string colour = name3(ColourAt(32, 32));
        if (colour != "other") seen.insert(colour);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen.size(), 3u);

    // Paused, the frame stays: once one colour has shown for two of the animation's
    // frame times (the pause is in), it shows for five more. Playing, it would change
    // every 100 ms.
    EXPECT_EQ(core->PauseAnimSource(name.c_str()), 1);
    // Succeeds once one colour has stayed for the whole span, and gives up after the bound. Each
    // change starts the span anew, so an animation changing every 100 ms does not get to 200 ms.
    auto holdsFor = [&](std::chrono::milliseconds span, std::chrono::milliseconds bound, std::string* colour) {
        auto end = std::chrono::steady_clock::now() + bound;
        std::string current = name3(ColourAt(32, 32));
        // Read after the picture is taken, so the time spent grabbing it does not count towards
        // the span.
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            std::string now = name3(ColourAt(32, 32));
            if (now != current) {
                current = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= span) {
                *colour = current;
                return true;
            }
        }
        return false;
    };
    std::string held;
    ASSERT_TRUE(holdsFor(std::chrono::milliseconds(200), std::chrono::seconds(5), &held));
    auto pausedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < pausedUntil) ASSERT_EQ(name3(ColourAt(32, 32)), held);
    EXPECT_EQ(core->PlayAnimSource(name.c_str()), 1);
    // The set still holds the colours of the first round, which would end the next loop before its
    // first look.
    seen.clear();
    for (int i = 0; i < 200 && seen.size() < 2; ++i) {
        seen.insert(name3(ColourAt(32, 32)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(seen.size(), 2u);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineLogoAnim, AnAnimationNeedsPictures)
{
    UseScene(L"动画二");
    std::string empty = folder + "/empty";
    std::filesystem::create_directory(empty);
    // The folder holds a file, but none that is a picture: having entries is not enough.
    std::ofstream(empty + "/readme.txt") << "no pictures";
    std::wstring emptyPath = Widen(empty), missing = Widen(folder + "/nothing-here"), oversize(600, L'x');
    std::wstring picture = WritePicture(folder, "single.png", 16, 16, kRed);
    // Each case is an array of one pointer, the form in which the call takes its list.
    const wchar_t* cases[][1] = {{emptyPath.c_str()}, {missing.c_str()}, {oversize.c_str()}, {L""}, {nullptr}};
    for (auto& entry : cases) EXPECT_EQ(std::wstring(core->AddAnimSource(entry, 1, true, 0, 0, -1)), L"");
    const wchar_t* one[] = {picture.c_str()};
    EXPECT_EQ(std::wstring(core->AddAnimSource(nullptr, 1, true, 0, 0, -1)), L"");
    // The list itself is good here, so the refusal comes from the count of 0.
    EXPECT_EQ(std::wstring(core->AddAnimSource(one, 0, true, 0, 0, -1)), L"");
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 0);
    // A single picture is an animation of one frame (the station mark of the link window).
    std::wstring name = core->AddAnimSource(one, 1, true, 1, 9);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceTag(name.c_str(), nullptr), 9);
    for (const wchar_t* n : {(const wchar_t*)nullptr, L"", L"没有", oversize.c_str()}) {
        EXPECT_EQ(core->PlayAnimSource(n), -1);
        EXPECT_EQ(core->PauseAnimSource(n), -1);
    }
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

} // namespace
