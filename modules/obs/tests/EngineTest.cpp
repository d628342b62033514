// The engine module under a real X display: scenes, pictures, text and the
// composed picture, calls from several threads and bad input. libobs is one per
// process, so one engine serves every case of this program.
#include "EngineTestSupport.h"
#include "tests/HugePng.h"
#include "tests/UiTestApp.h"
#include <gtest/gtest.h>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <set>

namespace {

// Holds the one engine that the cases share. EngineEnvironment fills it before the first test and
// releases the core after the last, and the Engine fixture copies the core and the data folder out
// of it for each case. A case then makes a scene current, changes sources through the core and
// polls grabbed pictures until the change is seen, because drawing runs on the engine's own
// threads. Scenes and settings stay in the engine from case to case, so a case must not count on
// an empty one.
struct stEngineHolder {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string dataFolder;
    std::string failure;   // why there is no engine
};

// Null until EngineEnvironment::SetUp runs, which gtest does before any fixture's SetUp. It is not
// to be read from static initialisers or test registration.
stEngineHolder* g_pEngine = nullptr;

// Starts and ends the engine once for the whole program instead of once per case. A failure to
// start is stored as text rather than asserted here, so that each case reports the reason itself.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_pEngine = new stEngineHolder;
        // Without a display the core stays null and SetUp ends early. The fixture makes the same
        // HasDisplay check before it looks at the core, so these cases come out as skipped and not
        // as failed.
        if (!HasDisplay()) {
            g_pEngine->failure = "no X display (DISPLAY is unset)";
            return;
        }
        // The engine paints text through the host's Qt application, as in the programs.
        EnsureUiTestApp(true);
        g_pEngine->dataFolder = MakeDataFolder();
        // The data folder has to be in the environment before the engine starts on the next line,
        // so that the engine can take it from there. The last argument, 1, replaces a value
        // inherited from the shell.
        setenv("KAVRO_APPDATA", g_pEngine->dataFolder.c_str(), 1);
        g_pEngine->core = StartEngineForRoom(g_pEngine->loader, L"20001", &g_pEngine->failure);
    }
    void TearDown() override
    {
        // The core is null here when there was no display or the start failed; there is nothing to
        // release then.
        if (g_pEngine->core) g_pEngine->core->Release();
        g_pEngine->core = nullptr;
    }
};

// Registered by a namespace-scope initialiser, so it is known to gtest before main runs the tests.
// gtest owns the object from here on and deletes it, so it must come from new and must not be
// deleted by this code.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0), kWhite(255, 255, 255);

// Gives each case the shared core and the data folder, plus short forms of the calls that the
// cases repeat. It makes no engine and cleans up no scenes: sources left by one case are still in
// their scene when another case selects it.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of these checks matters: the skip leaves SetUp before the core is tested, and
        // the core is tested before it is used. With a fatal failure or a skip here gtest does not
        // run the case's body.
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pEngine->core, nullptr) << g_pEngine->failure;
        // Also stops the case when there is a core but the start noted a problem, so that a
        // half-started engine is not tested.
        ASSERT_TRUE(g_pEngine->failure.empty()) << g_pEngine->failure;
        core = g_pEngine->core;
        folder = g_pEngine->dataFolder;
    }
    // A scene of this case's own, made current.
    void UseScene(const wchar_t* scene)
    {
        // AddScene answers 1 for a new scene and 0 for one that exists already, so both pass and
        // only a refusal (-1) fails. This lets several cases use the same scene name, as 场景四 is
        // used by three of them. The function returns void because ASSERT macros need that.
        ASSERT_GE(core->AddScene(scene), 0);
        ASSERT_EQ(core->SelectScene(scene), 1);
    }
    // Adds a picture to the current scene at full opacity with the colour key off. The name is
    // copied into a string of the case's own, and it is empty when the engine refused the picture.
    // New pictures lie at the top left corner and above those added earlier, which the cases below
    // rely on.
    std::wstring AddPicture(const std::wstring& path, int tag = 0)
    {
        return core->AddImageSource(path.c_str(), 100, false, 0xFFFFFF, 20, 20, tag);
    }
    // Names from top to bottom; a null scene means the current one. With shown, the visible flags
    // come back in the same order as the names.
    std::vector<std::wstring> SceneNames(const wchar_t* scene, std::vector<bool>* shown = nullptr)
    {
        return SceneSourceNames(core, scene, shown);
    }

    IObsCore* core = nullptr;
    std::string folder;
};

TEST_F(Engine, PicturesShowTheirColoursWhereTheyLie)
{
    UseScene(L"场景一");
    std::wstring red = AddPicture(WritePicture(folder, "red.png", 200, 100, kRed));
    std::wstring blue = AddPicture(WritePicture(folder, "blue.png", 200, 100, kBlue));
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    EXPECT_NE(red, blue);
    EXPECT_EQ(core->GetSourceType(red.c_str()), OBS_KIND_PICTURE);
    ASSERT_EQ(core->SetSourcePosition(blue.c_str(), 400, 300), 1);
    std::string report;
    // Red covers x 0..199 and y 0..99, blue covers x 400..599 and y 300..399 after the move. So
    // the first two points are the middles of the pictures, (250, 50) lies 50 pixels to the right
    // of red, and (900, 600) is clear of both.
    EXPECT_TRUE(WaitForPixels(core, {{100, 50, kRed}, {500, 350, kBlue}, {900, 600, kBlack}, {250, 50, kBlack}},
                              &report))
        << report;

    // Hidden: the canvas shows through.
    ASSERT_EQ(core->SetSourceVisible(blue.c_str(), false), 1);
    EXPECT_TRUE(WaitForPixels(core, {{500, 350, kBlack}, {100, 50, kRed}}, &report)) << report;
    ASSERT_EQ(core->SetSourceVisible(blue.c_str(), true), 1);
    EXPECT_TRUE(WaitForPixels(core, {{500, 350, kBlue}}, &report)) << report;
}

TEST_F(Engine, OrderDecidesWhichPictureCovers)
{
    UseScene(L"场景二");
    std::wstring red = AddPicture(WritePicture(folder, "red2.png", 300, 300, kRed));
    std::wstring green = AddPicture(WritePicture(folder, "green2.png", 300, 300, kGreen));   // on top
    ASSERT_FALSE(green.empty());
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{150, 150, kGreen}}, &report)) << report;
    EXPECT_EQ(SceneNames(nullptr), (std::vector<std::wstring>{green, red}));

    // The rows build on each other and must keep their order. Green starts on top: to the bottom
    // shows red, to the top shows green, one down shows red, one up shows green. With two sources,
    // one step down equals going to the bottom, so each row has to change the colour at (150, 150)
    // seen by the row before.
    struct Case { int (IObsCore::*op)(const wchar_t*); std::wstring name; QColor seen; } cases[] = {
        {&IObsCore::MoveSourceToBottom, green, kRed},
        {&IObsCore::MoveSourceToTop, green, kGreen},
        {&IObsCore::MoveSourceDown, green, kRed},
        {&IObsCore::MoveSourceUp, green, kGreen},
    };
    for (const Case& c : cases) {
        ASSERT_EQ((core->*c.op)(c.name.c_str()), 1);
        EXPECT_TRUE(WaitForPixels(core, {{150, 150, c.seen}}, &report)) << report;
    }
}

TEST_F(Engine, ColourKeyAndOpacityChangeThePicture)
{
    UseScene(L"场景三");
    std::wstring under = AddPicture(WritePicture(folder, "under.png", 200, 200, kBlue));
    // Added after the blue one and of the same size, so it covers it fully. Blue at (100, 100) can
    // then only mean that the green picture lets it through.
    std::wstring over = AddPicture(WritePicture(folder, "over.png", 200, 200, kGreen));
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{100, 100, kGreen}}, &report)) << report;
    std::wstring path = Widen(folder + "/over.png");
    // Keying out green shows the blue picture below.
    ASSERT_EQ(core->UpdateImageSource(over.c_str(), path.c_str(), 100, true, 0xFF00FF00, 100, 10), 1);
    EXPECT_TRUE(WaitForPixels(core, {{100, 100, kBlue}}, &report)) << report;
    // Opacity 0 without the key: nothing of it is seen either.
    ASSERT_EQ(core->UpdateImageSource(over.c_str(), path.c_str(), 0, false, 0xFF00FF00, 100, 10), 1);
    EXPECT_TRUE(WaitForPixels(core, {{100, 100, kBlue}}, &report)) << report;
    ASSERT_EQ(core->UpdateImageSource(over.c_str(), path.c_str(), 100, false, 0xFF00FF00, 100, 10), 1);
    EXPECT_TRUE(WaitForPixels(core, {{100, 100, kGreen}}, &report)) << report;

    wchar_t read[kObsTextChars];
    // Each starting value differs from the one expected below, so an output that the call leaves
    // unwritten fails the case instead of passing by chance.
    int opacity = -1, similarity = -1, smoothness = -1;
    bool keyOn = true;
    uint32_t keyColor = 0;
    ASSERT_EQ(core->GetImageSource(over.c_str(), read, &opacity, &keyOn, &keyColor, &similarity, &smoothness), 1);
    EXPECT_EQ(std::wstring(read), path);
    EXPECT_EQ(opacity, 100);
    EXPECT_FALSE(keyOn);
    // The key is switched off by the last update, yet its colour is still kept and read back.
    EXPECT_EQ(keyColor, 0xFF00FF00u);
    EXPECT_EQ(similarity, 100);
    EXPECT_EQ(smoothness, 10);
    int w = 0, h = 0;
    // Asks for the size by file path, not by source name, so it needs no source in the scene.
    EXPECT_TRUE(core->GetImageSize(path.c_str(), &w, &h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
}

TEST_F(Engine, TextIsDrawnAndItsRecordComesBack)
{
    // Makes sure that this scene exists even when the case runs alone. Otherwise the
    // SetTextContent call below that names it would be refused for an unknown scene and not
    // because the text is missing in it.
    ASSERT_GE(core->AddScene(L"场景一"), 0);
    UseScene(L"场景四");
    stTextInfo info;
    wchar_t text[] = L"测试 TEXT";
    wchar_t face[] = L"微软雅黑";
    info.pText = text;
    info.pFontFace = face;
    info.nFontSize = 96;
    info.dwColor = 0xFFFFFFFF;
    info.fOutlineSize = 2.0f;
    info.nExtentWidth = info.nExtentHeight = 34;
    std::wstring name = core->AddTextSource(&info, nullptr, 0);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT);

    // Somewhere in the text's area a pixel is white; beside it the canvas stays black.
    bool white = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    // Text is looked for in an area of 500 x 120 pixels, since the exact place of a stroke depends
    // on the font. A grab without a picture counts as not yet, and the tolerance of 40 accepts
    // slightly darkened stroke edges.
    while (!white && std::chrono::steady_clock::now() < end) {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        for (int y = 0; y < 120 && !picture.empty() && !white; ++y)
            for (int x = 0; x < 500 && !white; ++x) white = Near(PixelAt(picture, rowBytes, x, y), kWhite, 40);
        if (!white) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(white);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{1200, 650, kBlack}}, &report)) << report;

    EXPECT_EQ(core->SetTextSize(name.c_str(), 36), 1);
    EXPECT_EQ(core->SetTextBold(name.c_str(), true), 1);
    EXPECT_EQ(core->SetTextOpacity(name.c_str(), 150), 1);        // kept within 0..100
    EXPECT_EQ(core->SetTextBackgroundColor(name.c_str(), 0xFF123456), 1);
    EXPECT_EQ(core->SetTextAlign(name.c_str(), 2), 1);
    EXPECT_EQ(core->SetTextAlign(name.c_str(), 3), -1);
    EXPECT_EQ(core->SetTextContent(name.c_str(), L"第二行\n第三行", nullptr), 1);
    EXPECT_EQ(core->SetTextContent(name.c_str(), L"第二行\n第三行", nullptr), 0);   // unchanged
    EXPECT_EQ(core->SetTextContent(name.c_str(), L"x", L"场景一"), -1);             // not in that scene
    EXPECT_EQ(core->RefreshTextSource(name.c_str()), 1);

    wchar_t readText[kObsTextChars], readFace[kObsTextChars], readPath[kObsTextChars];
    stTextInfo read;
    // The record works in both directions: for adding, its pointers give the strings, and for
    // reading, they must point to the caller's buffers before the call.
    read.pText = readText;
    read.pFontFace = readFace;
    read.pFilePath = readPath;
    ASSERT_EQ(core->GetTextSource(name.c_str(), &read), 1);
    EXPECT_STREQ(readText, L"第二行\n第三行");
    EXPECT_STREQ(readFace, L"微软雅黑");
    EXPECT_STREQ(readPath, L"");
    // The engine copied the text into the buffer given and did not put a pointer of its own into
    // the record.
    EXPECT_EQ(read.pText, readText);
    EXPECT_EQ(read.nFontSize, 36);
    EXPECT_TRUE(read.bBold);
    EXPECT_EQ(read.nOpacity, 100);
    EXPECT_EQ(read.dwBackColor, 0xFF123456u);
    EXPECT_EQ(read.nAlign, 2);
    EXPECT_FLOAT_EQ(read.fOutlineSize, 2.0f);
    EXPECT_EQ(read.nExtentWidth, 34);

    // Cancel in the text dialog writes the record read at open back.
    info.pText = text;
    // info still holds the values used to add the text, so this one call takes back all the
    // setters above: the text is the first one again, the size goes from 36 to 96 and bold goes
    // off.
    ASSERT_EQ(core->UpdateTextSource(name.c_str(), &info), 1);
    ASSERT_EQ(core->GetTextSource(name.c_str(), &read), 1);
    EXPECT_STREQ(readText, text);
    EXPECT_EQ(read.nFontSize, 96);
    EXPECT_FALSE(read.bBold);

    int count = 0;
    // A null list asks only for the number of fonts, which comes back both as the result and in
    // count. With a list, count goes in as the room available, so two entries give at most two
    // names.
    int total = core->EnumFonts(nullptr, &count);
    EXPECT_GT(total, 0);
    EXPECT_EQ(count, total);
    std::vector<std::vector<wchar_t>> faces(2, std::vector<wchar_t>(kObsTextChars, L'#'));
    wchar_t* list[2] = {faces[0].data(), faces[1].data()};
    count = 2;
    EXPECT_EQ(core->EnumFonts(list, &count), std::min(2, total));
    EXPECT_GT(wcslen(faces[0].data()), 0u);
}

// The pixels of a rectangle of the composed picture (BGRA rows); empty without a picture.
std::vector<uint8_t> Region(IObsCore* core, int x, int y, int width, int height)
{
    // Copies the rectangle row by row out of the grab. A row starts at row * rowBytes + x * 4, and
    // the result is packed without gaps: 420 x 110 pixels give 184800 bytes. The rectangle must
    // lie within the picture.
    int rowBytes = 0, pictureHeight = 0;
    std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &pictureHeight);
    std::vector<uint8_t> region;
    for (int row = y; row < y + height && !picture.empty(); ++row) {
        const uint8_t* start = picture.data() + (size_t)row * rowBytes + (size_t)x * 4;
        region.insert(region.end(), start, start + (size_t)width * 4);
    }
    return region;
}

// Counts pixels, not bytes: each step takes four bytes in the grab's order. An empty region gives
// 0, so a failed grab looks like a colour that is not there.
int CountNear(const std::vector<uint8_t>& region, QColor color, int tolerance = 40)
{
    int count = 0;
    for (size_t i = 0; i + 3 < region.size(); i += 4)
        count += Near({region[i], region[i + 1], region[i + 2], region[i + 3]}, color, tolerance) ? 1 : 0;
    return count;
}

// Pixels of two grabs of one region that differ plainly; a few differ between grabs
// of an unchanged picture (the digits' edges), a changed digit flips hundreds.
int Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Regions of unequal size cannot be compared pixel by pixel, and a failed grab has size 0. The
    // largest int makes such a pair fail a check for sameness.
    if (a.size() != b.size()) return INT_MAX;
    int count = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(a[i + c] - b[i + c]) > 40) {
                // One colour channel off by more than 40 is enough, and leaving the inner loop
                // counts the pixel once even when all three differ. The fourth byte, alpha, is not
                // compared.
                ++count;
                break;
            }
    return count;
}
// The gap between the two limits is wanted: a result of 21 to 99 differing pixels counts neither
// as the same nor as changed, so edge noise cannot pass for either.
constexpr int kSameAtMost = 20, kChangedAtLeast = 100;

// Waits until the region differs from (or, with same, matches) the given pixels.
bool WaitForRegion(IObsCore* core, int x, int y, int w, int h, const std::vector<uint8_t>& other, bool same,
                   int boundMs = kEngineWaitMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The region is looked at before the clock, so there is at least one grab however small the
    // bound is. The test for an empty grab is needed because its difference of INT_MAX would
    // otherwise be taken for a change.
    for (;;) {
        std::vector<uint8_t> now = Region(core, x, y, w, h);
        int differences = Differences(now, other);
        if (!now.empty() && (same ? differences <= kSameAtMost : differences >= kChangedAtLeast)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// Texts beyond what a texture holds: two million scrolling characters, and the
// records' 511 in the largest font. The engine keeps 511 characters, draws what
// fits, and its graphics thread goes on drawing.
TEST_F(Engine, HugeTextsAreKeptAsTheRecordsHoldThemAndDrawnWithinTheTextureLimit)
{
    UseScene(L"场景四");
    std::wstring huge(2000000, L'长');
    wchar_t face[] = L"微软雅黑";
    struct {
        int fontSize;
        bool wrap;
        const char* why;
    } cases[] = {
        {40, false, "a marquee of two million characters"},
        {1000, false, "511 characters in the largest font, on one line"},
        {1000, true, "511 characters in the largest font, wrapped narrow"},
    };
    // Each row adds its text, reads it back, sees the engine go on drawing and removes it, so the
    // rows do not pile up in the scene.
    for (const auto& c : cases) {
        stTextInfo info;
        info.pText = huge.data();
        info.pFontFace = face;
        info.nFontSize = c.fontSize;
        info.nScrollSpeed = 30;
        info.dwColor = 0xFFFFFFFF;
        info.bCustomExtent = c.wrap;
        info.bWrap = c.wrap;
        info.nExtentWidth = 40;
        std::wstring name = core->AddTextSource(&info, nullptr, 0);
        ASSERT_FALSE(name.empty()) << c.why;
        wchar_t readText[kObsTextChars] = {}, readFace[kObsTextChars] = {};
        stTextInfo read;
        read.pText = readText;
        read.pFontFace = readFace;
        ASSERT_EQ(core->GetTextSource(name.c_str(), &read), 1);
        // The read text must be the first 511 characters whatever the length given: 2000000 go in
        // and 511 come back, without an error from AddTextSource.
        EXPECT_EQ(std::wstring(readText), huge.substr(0, 511)) << c.why;
        // The added mark is character 2000001, far behind the cut. After the cut the new text
        // equals the one kept, so the answer is 0 for unchanged and not 1.
        EXPECT_EQ(core->SetTextContent(name.c_str(), (huge + L"!").c_str(), nullptr), 0) << "the same 511: unchanged";

        // The canvas is drawn again after the text: two grabs that see new frames.
        int rowBytes = 0, height = 0;
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_FALSE(GrabPicture(core, &rowBytes, &height).empty()) << c.why;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// A picked picture is judged by its header: one declaring more pixels than the
// limits is refused before anything is decoded; one within them is made.
TEST_F(Engine, PicturesBeyondThePictureLimitsAreRefusedByTheirHeader)
{
    UseScene(L"场景四");
    struct {
        int width, height;
        bool made;
        const char* why;
    } cases[] = {
        {12000, 9000, false, "108 million pixels (a 46 s freeze when decoded twice)"},
        {16384, 100, true, "the longest side, few pixels"},
        {16385, 10, false, "one pixel beyond the longest side"},
        {4000, 3000, true, "a large photo within the limits"},
    };
    // Each size is tried through both GetImageSize and AddImageSource, which must agree. For
    // example 16384 x 100 is taken by both, while 16385 x 10 is refused by both though it has far
    // fewer pixels.
    for (const auto& c : cases) {
        std::string path = folder + "/huge_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        ASSERT_TRUE(huge_png::WriteBlankPng(path, c.width, c.height)) << c.why;
        std::wstring wide(path.begin(), path.end());
        int width = 0, height = 0;
        EXPECT_EQ(core->GetImageSize(wide.c_str(), &width, &height), c.made) << c.why;
        // The size is compared only for pictures that are accepted; nothing is expected of the two
        // outputs after a refusal.
        if (c.made) {
            EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height)) << c.why;
        }
        std::wstring name = core->AddImageSource(wide.c_str(), 100, false, 0xFFFFFF, 20, 20, 0);
        EXPECT_EQ(!name.empty(), c.made) << c.why;
        if (!name.empty()) core->RemoveSource(name.c_str(), nullptr);
    }
}

TEST_F(Engine, TimerDigitsAdvanceWhileRunningAndStandStillWhenPaused)
{
    UseScene(L"计时器");
    wchar_t face[] = L"微软雅黑";
    stTimerInfo info;
    info.pFontFace = face;
    info.nFontSize = 72;
    info.bCountUp = true;
    std::wstring timer = core->AddTimerSource(&info);
    ASSERT_FALSE(timer.empty());
    const int w = 420, h = 110;   // "00:00:00" at 72 points lies within

    // Drawn before it runs: white digits that stand still (two grabs a second apart
    // match, which a counting clock never gives). The picture may first show the
    // previous case's scene for a few frames.
    auto settled = [&](std::vector<uint8_t>* picture) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            std::vector<uint8_t> before = Region(core, 0, 0, w, h);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            *picture = Region(core, 0, 0, w, h);
            if (CountNear(*picture, kWhite) > 50 && Differences(before, *picture) <= kSameAtMost) return true;
        }
        return false;
    };
    wchar_t faceRead[kObsTextChars], backRead[kObsTextChars];
    stTimerInfo read;
    read.pFontFace = faceRead;
    read.pBackImage = backRead;
    // Reads the clock afresh at each call and gives -1 when the timer cannot be read, which no
    // expected time equals. It writes into read, whose two string buffers therefore have to be set
    // first.
    auto clock = [&] { return core->GetTimerSource(timer.c_str(), &read) == 1 ? read.nTimeMs : -1; };
    std::vector<uint8_t> still;
    EXPECT_TRUE(settled(&still)) << "a timer that was not started must not count";
    EXPECT_EQ(clock(), 0);

    // Started, the clock runs and the digits change; paused, they stop.
    ASSERT_EQ(core->StartTimer(timer.c_str()), 1);
    EXPECT_TRUE(core->IsTimerRunning(timer.c_str()));
    auto counted = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    // Waits on the engine's clock rather than sleeping a fixed time. Once it has passed 1000 ms
    // the digits can no longer be those of the grab in still, so the picture check after it has
    // something to find.
    while (clock() < 1000 && std::chrono::steady_clock::now() < counted)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(clock(), 1000);
    EXPECT_TRUE(WaitForRegion(core, 0, 0, w, h, still, false)) << "the digits did not change while running";
    ASSERT_EQ(core->PauseTimer(timer.c_str()), 1);
    EXPECT_FALSE(core->IsTimerRunning(timer.c_str()));
    // Taken right after the pause and compared again after settled, which needs at least 1100 ms.
    // A clock that went on in secret would have moved by then.
    int pausedAt = clock();
    std::vector<uint8_t> paused;
    EXPECT_TRUE(settled(&paused)) << "a paused timer must not count";
    EXPECT_EQ(clock(), pausedAt);

    // A set time draws as a timer made with that time does.
    info.nTimeMs = 3723000;
    // 3723000 ms are 3723 seconds, that is 1 hour, 2 minutes and 3 seconds. The twin gets the time
    // at its making, the first timer gets it by SetTimerTime while paused, and both have to look
    // alike.
    std::wstring twin = core->AddTimerSource(&info);
    ASSERT_EQ(core->SetSourcePosition(twin.c_str(), 0, 300), 1);
    ASSERT_EQ(core->SetTimerTime(timer.c_str(), 3723000), 1);
    // Grabs both timers in one picture of 410 rows so that they come from the same frame. The
    // first 110 rows hold the timer at the top, the last 110 are rows 300..409, where the twin was
    // put. White is counted as well, since two blank areas would match.
    auto twinsMatch = [&] {
        std::vector<uint8_t> both = Region(core, 0, 0, w, 300 + h);
        std::vector<uint8_t> upper(both.begin(), both.begin() + (long)w * h * 4), lower(both.end() - (long)w * h * 4, both.end());
        return CountNear(upper, kWhite) > 50 && Differences(upper, lower) <= kSameAtMost;
    };
    auto matched = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    while (!twinsMatch() && std::chrono::steady_clock::now() < matched)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(twinsMatch());

    // A countdown stops at zero; started again it stays there.
    ASSERT_EQ(core->SetTimerCountdown(twin.c_str(), false), 1);
    ASSERT_EQ(core->SetTimerTime(twin.c_str(), 1500), 1);
    ASSERT_EQ(core->StartTimer(twin.c_str()), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    // The countdown has 1.5 seconds to go and ends by itself, so the case polls the running flag.
    // After it the time must be exactly 0, not a value below it.
    while (core->IsTimerRunning(twin.c_str()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(core->IsTimerRunning(twin.c_str()));
    ASSERT_EQ(core->GetTimerSource(twin.c_str(), &read), 1);
    EXPECT_EQ(read.nTimeMs, 0);

    // Background picture under the digits, and an outline in its own colour around them.
    std::wstring back = WritePicture(folder, "timerback.png", 500, 140, kRed);
    ASSERT_EQ(core->SetTimerBackImage(timer.c_str(), back.c_str()), 1);
    ASSERT_EQ(core->SetTimerUseBackImage(timer.c_str(), true), 1);
    std::string report;
    // The background is 500 x 140 pixels: (3, 3) and (495, 135) lie just inside two opposite
    // corners, and (505, 70) lies just beyond the right edge, so the picture is shown whole and
    // not stretched further.
    EXPECT_TRUE(WaitForPixels(core, {{3, 3, kRed}, {495, 135, kRed}, {505, 70, kBlack}}, &report)) << report;
    // The background goes off again so that the green and white pixels are counted against the
    // black canvas.
    ASSERT_EQ(core->SetTimerUseBackImage(timer.c_str(), false), 1);
    ASSERT_EQ(core->SetTimerOutlineColor(timer.c_str(), 0xFF00FF00), 1);
    ASSERT_EQ(core->SetTimerOutlineSize(timer.c_str(), 4), 1);
    ASSERT_EQ(core->SetTimerUseOutline(timer.c_str(), true), 1);
    auto outlined = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    // An outline of 4 on both sides can make the drawing 8 pixels wider and higher, hence the
    // larger region.
    while (CountNear(Region(core, 0, 0, w + 8, h + 8), kGreen) < 50 && std::chrono::steady_clock::now() < outlined)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One more grab after the wait, so that the green and the white count come from the same
    // picture.
    std::vector<uint8_t> withOutline = Region(core, 0, 0, w + 8, h + 8);
    EXPECT_GT(CountNear(withOutline, kGreen), 50);
    EXPECT_GT(CountNear(withOutline, kWhite), 50) << "the digits stay above their outline";
}

TEST_F(Engine, ScenesKeepTheirSourcesTopFirstWithShownFlagsAndTags)
{
    // This scene has to exist before the lookups below: they are to fail because the source is not
    // in it, not because the scene is unknown.
    ASSERT_GE(core->AddScene(L"其他"), 0);
    UseScene(L"场景五");
    EXPECT_EQ(core->SceneExists(L"场景五"), 1);
    EXPECT_EQ(core->SceneExists(L"没有这个场景"), 0);
    EXPECT_EQ(core->AddScene(L"场景五"), 0);
    std::wstring path = WritePicture(folder, "small.png", 10, 10, kRed);
    // Declared in one statement but made from left to right, so a lies lowest and c on top. That
    // is why the list below reads c, b, a and the flags true, false, true with b hidden.
    std::wstring a = AddPicture(path, 9), b = AddPicture(path, 11), c = AddPicture(path, 0);
    ASSERT_EQ(core->SetSourceVisible(b.c_str(), false), 1);
    std::vector<bool> shown;
    EXPECT_EQ(SceneNames(L"场景五", &shown), (std::vector<std::wstring>{c, b, a}));
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 3);
    EXPECT_EQ(core->GetSourceTag(a.c_str(), L"场景五"), 9);
    EXPECT_EQ(core->GetSourceTag(b.c_str(), nullptr), 11);
    EXPECT_EQ(core->GetSourceTag(a.c_str(), L"其他"), -1);
    EXPECT_TRUE(core->SourceExists(c.c_str(), L"场景五"));
    EXPECT_FALSE(core->SourceExists(c.c_str(), L"其他"));

    // A source made in another scene is there only; names are unique per scene, so
    // that scene's first picture takes the first name again.
    ASSERT_EQ(core->SelectScene(L"其他"), 1);
    std::wstring d = AddPicture(path);
    EXPECT_TRUE(core->SourceExists(d.c_str(), nullptr));
    // Equal names in two scenes are two different sources. Calls that take a scene tell them apart
    // by it, and with a null scene the current one decides.
    EXPECT_EQ(d, a);
    EXPECT_EQ(core->GetSceneSourceCount(L"场景五"), 3);
    EXPECT_EQ(core->GetSceneSourceCount(L"其他"), 1);
    ASSERT_EQ(core->SelectScene(L"场景五"), 1);

    // Rename, remove; a removed name can be used again.
    EXPECT_TRUE(core->RenameSource(a.c_str(), L"点播库列表"));
    EXPECT_FALSE(core->RenameSource(b.c_str(), L"点播库列表"));   // taken in this scene
    EXPECT_EQ(core->GetSourceTag(L"点播库列表", nullptr), 9);
    EXPECT_EQ(core->RemoveSource(L"点播库列表", nullptr), 1);
    EXPECT_EQ(core->RemoveSource(L"点播库列表", nullptr), -1);
    EXPECT_EQ(SceneNames(nullptr), (std::vector<std::wstring>{c, b}));
    // The name was freed by the removal above, so the same rename that b was refused now works for
    // c.
    EXPECT_TRUE(core->RenameSource(c.c_str(), L"点播库列表"));
}

TEST_F(Engine, SelectionPointAndPlacement)
{
    UseScene(L"选择");
    std::wstring path = WritePicture(folder, "sel.png", 100, 50, kRed);
    std::wstring low = AddPicture(path), high = AddPicture(path);
    // The lower picture covers x 0..99 and y 0..49, the upper one now x 40..139 and y 20..69. At
    // (50, 30) both lie and the upper one must be found; at (10, 10) there is only the lower one.
    ASSERT_EQ(core->SetSourcePosition(high.c_str(), 40, 20), 1);
    wchar_t buffer[kObsTextChars];
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 0);
    EXPECT_STREQ(buffer, L"");
    ASSERT_EQ(core->SelectSource(low.c_str()), 1);
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 1);
    EXPECT_EQ(std::wstring(buffer), low);
    ASSERT_EQ(core->SelectSource(high.c_str()), 1);   // one selected at a time
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 1);
    EXPECT_EQ(std::wstring(buffer), high);

    // Without a preview pane the point is on the canvas.
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 50, 30), 1);
    EXPECT_EQ(std::wstring(buffer), high);
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 10, 10), 1);
    EXPECT_EQ(std::wstring(buffer), low);
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 300, 300), 0);

    // Centre, fit and 1:1 work on the selected source when no name is given.
    ASSERT_EQ(core->CenterSource(nullptr), 1);
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 640, 360), 1);
    EXPECT_EQ(std::wstring(buffer), high);
    ASSERT_EQ(core->FitSourceToScreen(nullptr), 1);   // 100 x 50 fills the 1280 wide canvas
    // Fitting keeps the proportions: 100 x 50 grows 12.8 times to 1280 x 640 and is centred on the
    // 720 rows, leaving 40 free above and below. Row 40 is thus the first of the picture, and
    // (640, 10) in the pixel check stays black.
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 5, 40), 1);
    EXPECT_EQ(std::wstring(buffer), high);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{1270, 330, kRed}, {640, 10, kBlack}}, &report)) << report;
    // An empty name means the selected source, just as null does in the calls above, so this has
    // to come before the selection is cleared.
    ASSERT_EQ(core->ResetSourceSize(L""), 1);
    ASSERT_EQ(core->ClearSelection(), 1);
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 0);
    EXPECT_EQ(core->CenterSource(nullptr), -1);   // nothing selected
    EXPECT_EQ(core->SetSourcesLocked(true), 1);
    EXPECT_EQ(core->SetSourcesLocked(false), 1);
}

TEST_F(Engine, CurrentPictureAnswersTooSmallWithoutWritingAndReportsTheNeed)
{
    int w = core->GetVideoWidth(), h = core->GetVideoHeight();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The 64 extra bytes and the fill value show whether anything is written where nothing should
    // be.
    std::vector<uint8_t> buffer((size_t)w * h * 4 + 64, 0xAB);
    int rowBytes = -1, height = -1;
    // One byte short of the picture. The call must answer 0, leave the first and the last byte
    // alone and still report row size and height, from which a caller can work out the room
    // needed: rowBytes * height.
    int small = w * h * 4 - 1;
    EXPECT_EQ(core->GetCurrentPic(buffer.data(), small, &rowBytes, &height), 0);
    EXPECT_EQ(rowBytes, w * 4);
    EXPECT_EQ(height, h);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[(size_t)small - 1], 0xAB);
    EXPECT_EQ(core->GetCurrentPic(buffer.data(), w * h * 4, &rowBytes, &height), w * h * 4);
    EXPECT_EQ(buffer[(size_t)w * h * 4], 0xAB);   // nothing past the picture
    EXPECT_LT(core->GetCurrentPic(nullptr, 100, &rowBytes, &height), 0);
    EXPECT_LT(core->GetCurrentPic(buffer.data(), 100, nullptr, &height), 0);
}

// Bad input: each row is one call that must fail without harm.
TEST_F(Engine, BadInputFailsWithoutHarm)
{
    UseScene(L"坏输入");
    std::wstring missing = Widen(folder + "/does-not-exist.png");
    std::string corruptPath = folder + "/corrupt.png";
    {
        std::ofstream corrupt(corruptPath, std::ios::binary);
        // The file starts with a proper PNG signature and goes on with plain text, so a check of
        // the first bytes alone would accept it. The block around it closes the file, so that its
        // content is written before the engine opens it.
        corrupt << "\x89PNG\r\n\x1a\n this is not a picture at all";
    }
    std::wstring corrupt = Widen(corruptPath);
    std::wstring longName(600, L'名');
    std::wstring good = AddPicture(WritePicture(folder, "good.png", 20, 20, kGreen));
    ASSERT_FALSE(good.empty());
    // Taken after the one good picture and compared after the refused ones, so a call that answers
    // with a failure but still leaves a source behind is noticed.
    int count = core->GetSceneSourceCount(nullptr);

    EXPECT_STREQ(core->AddImageSource(missing.c_str(), 100, false, 0, 20, 20, 0), L"");
    EXPECT_STREQ(core->AddImageSource(corrupt.c_str(), 100, false, 0, 20, 20, 0), L"");
    EXPECT_STREQ(core->AddImageSource(nullptr, 100, false, 0, 20, 20, 0), L"");
    EXPECT_STREQ(core->AddImageSource(L"", 100, false, 0, 20, 20, 0), L"");
    EXPECT_STREQ(core->AddImageSource(L"http://127.0.0.1/a.png", 100, false, 0, 20, 20, 0), L"");
    EXPECT_EQ(core->UpdateImageSource(good.c_str(), corrupt.c_str(), 100, false, 0, 20, 20), -1);
    EXPECT_EQ(core->UpdateImageSource(L"没有", Widen(folder + "/good.png").c_str(), 100, false, 0, 20, 20), -1);
    int w = 0, h = 0;
    EXPECT_FALSE(core->GetImageSize(corrupt.c_str(), &w, &h));
    EXPECT_FALSE(core->GetImageSize(missing.c_str(), &w, &h));
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), count);   // nothing was added

    // Unknown names and scenes.
    EXPECT_EQ(core->GetSourceType(L"没有"), OBS_KIND_NONE);
    EXPECT_EQ(core->GetSourceTag(L"没有", nullptr), -1);
    EXPECT_EQ(core->GetSourceTag(good.c_str(), L"没有这个场景"), -1);
    EXPECT_FALSE(core->SourceExists(good.c_str(), L"没有这个场景"));
    EXPECT_EQ(core->RemoveSource(L"没有", nullptr), -1);
    EXPECT_EQ(core->RemoveSource(good.c_str(), L"没有这个场景"), -1);
    EXPECT_FALSE(core->RenameSource(L"没有", L"新名字"));
    EXPECT_EQ(core->SetSourceVisible(L"没有", false), -1);
    EXPECT_EQ(core->MoveSourceToTop(L"没有"), -1);
    EXPECT_EQ(core->SelectSource(L"没有"), -1);
    EXPECT_EQ(core->SetSourcePosition(L"没有", 1, 1), -1);
    EXPECT_EQ(core->SelectScene(L"没有这个场景"), -1);
    EXPECT_EQ(core->GetSceneSourceCount(L"没有这个场景"), -1);
    // The name is known here, but it belongs to a picture; setters of one kind must refuse sources
    // of another.
    EXPECT_EQ(core->SetTextSize(good.c_str(), 20), -1);   // not a text
    EXPECT_EQ(core->GetImageSource(L"没有", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);

    // Null names and scene arguments.
    EXPECT_EQ(core->SceneExists(nullptr), -1);
    EXPECT_EQ(core->AddScene(nullptr), -1);
    EXPECT_EQ(core->AddScene(L""), -1);
    EXPECT_EQ(core->SelectScene(nullptr), -1);
    EXPECT_EQ(core->GetSourceType(nullptr), OBS_KIND_NONE);
    EXPECT_FALSE(core->SourceExists(nullptr, nullptr));
    EXPECT_EQ(core->RemoveSource(nullptr, nullptr), -1);
    EXPECT_FALSE(core->RenameSource(nullptr, L"x"));
    EXPECT_FALSE(core->RenameSource(good.c_str(), nullptr));
    EXPECT_STREQ(core->AddTextSource(nullptr, nullptr, 0), L"");
    EXPECT_EQ(core->EnumSceneSources(nullptr, nullptr, nullptr, 5), 0);

    // 600 characters: refused as a scene, a new name or a looked-up name.
    EXPECT_EQ(core->AddScene(longName.c_str()), -1);
    EXPECT_EQ(core->SceneExists(longName.c_str()), -1);
    EXPECT_FALSE(core->RenameSource(good.c_str(), longName.c_str()));
    EXPECT_FALSE(core->SourceExists(longName.c_str(), nullptr));
    EXPECT_STREQ(core->AddImageSource(longName.c_str(), 100, false, 0, 20, 20, 0), L"");
    EXPECT_TRUE(core->SourceExists(good.c_str(), nullptr));

    // A buffer smaller than the name: failure, and nothing past the given capacity.
    ASSERT_EQ(core->SelectSource(good.c_str()), 1);
    // The name fits exactly but its terminator does not. The eight marks behind the given capacity
    // must survive both calls, which answer 0 here though a source is selected and one lies at (5,
    // 5).
    int capacity = (int)good.size();   // no room for the terminator
    std::vector<wchar_t> buffer((size_t)capacity + 8, L'#');
    EXPECT_EQ(core->GetSelectedSourceName(buffer.data(), capacity), 0);
    for (size_t i = (size_t)capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], L'#') << i;
    EXPECT_EQ(core->GetSourceAtPoint(buffer.data(), 5, 5, capacity), 0);
    for (size_t i = (size_t)capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], L'#') << i;
    std::vector<wchar_t> encoder(12, L'#');
    EXPECT_EQ(core->GetEncoder(encoder.data(), 2), -1);   // "x264" needs 5
    EXPECT_EQ(encoder[2], L'#');
    EXPECT_EQ(core->GetEncoder(encoder.data(), 5), 1);
    EXPECT_STREQ(encoder.data(), L"x264");

    // Enumerations stop at the capacity given.
    AddPicture(WritePicture(folder, "more.png", 20, 20, kBlue));
    wchar_t name0[kObsTextChars] = {};
    // The scene holds two pictures, but the capacity is 1. The second entry is null and its flag
    // is preset to true, so a write beyond the first entry would show.
    wchar_t* names[2] = {name0, nullptr};
    bool flags[2] = {false, true};
    EXPECT_EQ(core->EnumSceneSources(nullptr, names, flags, 1), 1);
    EXPECT_TRUE(flags[1]);
    EXPECT_GT(wcslen(name0), 0u);
}

// Four threads at once: no crash, no deadlock, and the scene lists stay consistent.
TEST_F(Engine, CallsFromFourThreadsAtOnce)
{
    UseScene(L"多线程");
    std::wstring path = WritePicture(folder, "thread.png", 16, 16, kRed);
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0}, added{0};
    // Each worker owns the sources it made and removes only those. So every one of its removals
    // must give 1, and any other answer means that the threads got in each other's way.
    auto worker = [&](int id) {
        std::vector<std::wstring> mine;
        while (!stop) {
            std::wstring name = core->AddImageSource(path.c_str(), 100, false, 0, 20, 20, id + 1);
            if (!name.empty()) {
                mine.push_back(name);
                ++added;
            }
            core->SetSourceVisible(name.c_str(), (mine.size() & 1) != 0);
            core->MoveSourceToTop(name.c_str());
            // The tag is the worker's number plus one. Had two threads been given the same name,
            // one of them would read the other's tag here.
            if (core->GetSourceTag(name.c_str(), L"多线程") != id + 1) ++inconsistent;
            // Every listing has unique, non-empty names and never more than asked for.
            int count = core->GetSceneSourceCount(L"多线程");
            std::vector<std::vector<wchar_t>> buffers(8, std::vector<wchar_t>(kObsTextChars, 0));
            wchar_t* list[8];
            for (int i = 0; i < 8; ++i) list[i] = buffers[(size_t)i].data();
            bool shown[8];
            // Each worker can hold up to four sources at a time, 16 in all, so the scene may have
            // more than the 8 asked for. The number listed is not compared with count, as other
            // threads add and remove between the two calls.
            int n = core->EnumSceneSources(L"多线程", list, shown, 8);
            std::set<std::wstring> seen;
            for (int i = 0; i < n; ++i)
                if (!*list[i] || !seen.insert(list[i]).second) ++inconsistent;
            if (n > 8 || n < 0 || count < 0) ++inconsistent;
            if (id == 0) {
                int rowBytes = 0, height = 0;
                GrabPicture(core, &rowBytes, &height);
            }
            wchar_t selected[kObsTextChars];
            // The answers are not checked: there is one selection for all threads, and another
            // worker may change it between these two calls.
            core->SelectSource(name.c_str());
            core->GetSelectedSourceName(selected);
            // Removing the oldest one when there are four keeps the scene small, while sources
            // come and go in every round.
            if (mine.size() > 3) {
                if (core->RemoveSource(mine.front().c_str(), L"多线程") != 1) ++inconsistent;
                mine.erase(mine.begin());
            }
        }
        for (const std::wstring& name : mine)
            if (core->RemoveSource(name.c_str(), L"多线程") != 1) ++inconsistent;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(worker, i);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop = true;
    // The workers use this function's locals by reference, so all must have ended before it
    // returns. Each empties its own list first, which is why the scene must hold 0 sources at the
    // end.
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(added.load(), 4);
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(core->GetSceneSourceCount(L"多线程"), 0);
}

// The drawn kinds' setters called from the caller's thread as fast as it can while
// libobs' video thread applies each change and the graphics thread draws: every
// change lands whole (read back, then drawn), and neither thread frees a record or a
// string under the other (the sanitizer builds watch that). Strings grow and shrink
// from call to call so that libobs moves the stored values. Bounded by a count of
// setter calls, not by time.
TEST_F(Engine, DrawnKindSettersWhileTheEngineThreadsApplyAndDraw)
{
    UseScene(L"设置竞态");
    // Not const, because the records take writable pointers from data(). The strings have to live
    // as long as the records that point to them are passed to the engine.
    std::wstring face = L"Noto Sans CJK SC", otherFace = L"DejaVu Sans", content = L"竞态";
    stTextInfo info;
    info.pText = content.data();
    info.pFontFace = face.data();
    info.nFontSize = 24;
    info.dwColor = 0xFFFFFFFF;
    std::wstring text = core->AddTextSource(&info, nullptr, 0);
    std::wstring strip = core->AddTextBackSource(&info, nullptr, 0);
    std::string packFolder = folder + "/race-pack";
    std::filesystem::create_directories(packFolder);
    WritePicture(packFolder, "000.png", 40, 20, kGreen);
    std::vector<wchar_t> pack(packFolder.begin(), packFolder.end());
    // The vector serves as a writable wide string: one element for each byte of the path, then the
    // terminator that the record's plain pointer needs.
    pack.push_back(0);
    stAnimInfo anim;
    anim.pBackPictures = pack.data();
    anim.bHasBack = anim.bHasMiddle = anim.bLoaded = true;
    anim.nWidth = 200;
    anim.nHeight = 40;
    anim.nX = 0;
    anim.nY = 400;
    std::wstring banner = core->AddTextAnimatorSource(&info, &anim, nullptr, 0);
    auto board = std::make_unique<stTextScoreInfo>();
    board->nY = 550;
    board->nWidth = 200;
    board->nHeight = 40;
    board->items[0].nCx = 200;
    board->items[0].nCy = 40;
    board->items[0].nNumber = 0;
    std::wstring score = core->AddTextScoreSource(board.get());
    stTimerInfo timerInfo;
    timerInfo.pFontFace = face.data();
    std::wstring timer = core->AddTimerSource(&timerInfo);
    for (const std::wstring* name : {&text, &strip, &banner, &score, &timer}) ASSERT_FALSE(name->empty());
    // The other sources are kept out of the area searched for red at the end, x below 600 and y
    // below 100: the strip at y 200, the banner at y 400, the board at y 550 and the timer at x
    // 800.
    ASSERT_EQ(core->SetSourcePosition(strip.c_str(), 0, 200), 1);
    ASSERT_EQ(core->SetSourcePosition(timer.c_str(), 800, 0), 1);

    const int kRounds = 2500;   // each round calls every kind's setters
    int refused = 0;
    std::wstring last, lastPath;
    for (int round = 0; round < kRounds; ++round) {
        // Lengths run from 1 to 60 and the character changes each round, so a text is never equal
        // to the one before. That matters, because SetTextContent answers 0 for an unchanged text
        // and the count of refusals below would take it for one.
        last = std::wstring((size_t)(1 + round % 60), round % 2 ? L'字' : L'a');
        lastPath = Widen(folder) + L"/" + std::wstring((size_t)(1 + round % 90), L'p') + L".png";
        const wchar_t* roundFace = round % 2 ? otherFace.c_str() : face.c_str();
        // Set anew each round because last has just been given a new string, whose characters may
        // lie elsewhere in memory.
        info.pText = last.data();
        anim.nTextX = round % 7;
        ObsCopyText(board->items[0].text.szText, kObsTextChars, last.c_str());
        ObsCopyText(board->szBackImage, kObsTextChars, lastPath.c_str());
        // The calls in this braced list run in the order written. Each must answer 1, also those
        // given a path at which no picture was made.
        int answers[] = {
            core->SetTextContent(text.c_str(), last.c_str(), nullptr),
            core->SetTextFont(text.c_str(), roundFace),
            core->SetTextBackContent(strip.c_str(), last.c_str(), nullptr),
            core->SetTextBackPictures(strip.c_str(), round, lastPath.c_str(), last.c_str(), lastPath.c_str()),
            core->UpdateTextAnimatorSource(banner.c_str(), &info, &anim, nullptr),
            core->UpdateTextScoreSource(score.c_str(), board.get()),
            core->SetTimerFont(timer.c_str(), roundFace),
            core->SetTimerBackImage(timer.c_str(), lastPath.c_str()),
        };
        for (int answer : answers) refused += answer != 1;
        // Saving reads every source's settings and has the timer write its clock there.
        if (round % 100 == 99) {
            EXPECT_EQ(core->SaveSettings(), 1);
        }
    }
    EXPECT_EQ(refused, 0) << "every call changed its source";

    // The last change of each is what the engine keeps.
    stTextReadBack read;
    // The last round is 2499, an odd one: 40 times 字 for the text, a path with 70 letters p, the
    // second font, and 2499 % 7 = 0 for the banner's text position. An older value here would mean
    // that a change was lost or overtaken.
    ASSERT_EQ(core->GetTextSource(text.c_str(), &read.info), 1);
    EXPECT_EQ(read.text, last);
    ASSERT_EQ(core->GetTextBackSource(strip.c_str(), &read.info), 1);
    EXPECT_EQ(read.text, last);
    EXPECT_EQ(read.head, lastPath);
    EXPECT_EQ(read.body, last);
    EXPECT_EQ(read.info.nPictureIndex, kRounds - 1);
    stAnimInfo readAnim;
    ASSERT_EQ(core->GetTextAnimatorSource(banner.c_str(), &read.info, &readAnim), 1);
    EXPECT_EQ(read.text, last);
    EXPECT_EQ(readAnim.nTextX, (kRounds - 1) % 7);
    auto readBoard = std::make_unique<stTextScoreInfo>();
    ASSERT_EQ(core->GetTextScoreSource(score.c_str(), readBoard.get()), 1);
    EXPECT_EQ(std::wstring(readBoard->items[0].text.szText), last);
    EXPECT_EQ(std::wstring(readBoard->szBackImage), lastPath);
    stTimerInfo readTimer;
    // Borrows two buffers of the read-back record, which are read through read.face and read.file
    // below.
    readTimer.pFontFace = read.face;
    readTimer.pBackImage = read.file;
    ASSERT_EQ(core->GetTimerSource(timer.c_str(), &readTimer), 1);
    EXPECT_EQ(read.face, std::wstring((kRounds - 1) % 2 ? otherFace : face));
    EXPECT_EQ(read.file, lastPath);

    // And the picture follows: the plain text turns red at once.
    ASSERT_EQ(core->SetTextColor(text.c_str(), 0xFFFF0000), 1);
    bool red = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);   // only keeps a failure from hanging
    while (!red && std::chrono::steady_clock::now() < end) {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        // The search covers only the place of the plain text, and the tolerance of 60 allows for
        // thin strokes that do not reach full red.
        for (int y = 0; y < 100 && !red && !picture.empty(); ++y)
            for (int x = 0; x < 600 && !red; ++x) red = Near(PixelAt(picture, rowBytes, x, y), kRed, 60);
    }
    EXPECT_TRUE(red) << "the last colour set is drawn";
}

TEST_F(Engine, SettingsAreKeptAndRefusedOutOfRange)
{
    // Each setter answers 1 when the value is taken and -1 when it is out of range. The values are
    // not set back afterwards, and since the engine is shared, a case run later would find the
    // bitrate of 2000 and /tmp as the recording folder.
    EXPECT_EQ(core->SetBitrate(2000), 1);
    EXPECT_EQ(core->GetBitrate(), 2000);
    EXPECT_EQ(core->SetBitrate(0), -1);
    EXPECT_EQ(core->SetRateControl(3), -1);
    EXPECT_EQ(core->SetRecordSettings(L"/tmp", 2), 1);
    EXPECT_EQ(core->GetRecordFormat(), 2);
    wchar_t folderText[kObsFolderChars];
    EXPECT_EQ(core->GetRecordFolder(folderText), 1);
    EXPECT_STREQ(folderText, L"/tmp");
    EXPECT_EQ(core->SetDesktopVolume(1.5f), -1);
    EXPECT_EQ(core->SetDesktopVolume(0.25f), 1);
    // The refused 1.5 comes first and the accepted 0.25 after it, so the value read is the one
    // from the last call that succeeded.
    EXPECT_FLOAT_EQ(core->GetDesktopVolume(), 0.25f);
    EXPECT_EQ(core->SetVideoWidth(5), -1);
    EXPECT_EQ(core->SetFrameRate(0), -1);
    EXPECT_NE(core->GetExceptionFilter(), nullptr);
}

} // namespace
