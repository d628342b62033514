// The picture kinds and the one budget for all pictures: a picture refused or kept
// smaller for want of room shows, sharp, once room is made; a picture drawn smaller
// takes its own share as room for its replacement; a large animation changes frames
// without making frames late; a camera stand-in saved as libobs' picture kind loads
// as the engine's. Each wait is on the picture, and its time is printed.
#include "EngineFixture.h"
#include "EngineOutputSupport.h"
#include "HostilePictureFiles.h"
#include <QPainter>
#include <gtest/gtest.h>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace hostile_pictures;

const wchar_t kRoom[] = L"20053";
const char kPhaseVariable[] = "PICTURE_ROOM_PHASE";
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kMagenta(255, 0, 255), kBlack(0, 0, 0);
const QColor kGrey(120, 120, 120);

std::string Phase()
{
    const char* phase = std::getenv(kPhaseVariable);
    return phase ? phase : "";
}

// The program's engine, except in a phase run of its own (which starts its own).
class CRoomEnvironment : public CEngineEnvironment {
public:
    CRoomEnvironment() : CEngineEnvironment(kRoom) {}
    void SetUp() override
    {
        if (Phase().empty()) CEngineEnvironment::SetUp();
    }
};
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CRoomEnvironment);

long long MsSince(std::chrono::steady_clock::time_point begun)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
}

// Every input source loaded, by its settings' "file": its libobs type and its size,
// read from the libobs the engine brought into this process.
struct stLoadedSource {
    std::string type;
    uint32_t width = 0, height = 0;
};
std::map<std::string, stLoadedSource> LoadedSourcesByFile()
{
    std::map<std::string, stLoadedSource> sources;
    void* obs = dlopen("libobs.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!obs) return sources;
    using Enum = void (*)(bool (*)(void*, void*), void*);
    auto enumSources = (Enum)dlsym(obs, "obs_enum_sources");
    struct stCalls {
        const char* (*id)(void*);
        void* (*settings)(void*);
        const char* (*text)(void*, const char*);
        void (*release)(void*);
        uint32_t (*width)(void*);
        uint32_t (*height)(void*);
        std::map<std::string, stLoadedSource>* sources;
    } calls = {(const char* (*)(void*))dlsym(obs, "obs_source_get_id"), (void* (*)(void*))dlsym(obs, "obs_source_get_settings"),
               (const char* (*)(void*, const char*))dlsym(obs, "obs_data_get_string"),
               (void (*)(void*))dlsym(obs, "obs_data_release"), (uint32_t (*)(void*))dlsym(obs, "obs_source_get_width"),
               (uint32_t (*)(void*))dlsym(obs, "obs_source_get_height"), &sources};
    if (enumSources && calls.id && calls.settings && calls.text && calls.release && calls.width && calls.height)
        enumSources(
            [](void* param, void* source) {
                auto* c = static_cast<stCalls*>(param);
                void* settings = c->settings(source);
                (*c->sources)[settings ? c->text(settings, "file") : ""] = {c->id(source), c->width(source), c->height(source)};
                if (settings) c->release(settings);
                return true;
            },
            &calls);
    dlclose(obs);
    return sources;
}

class EnginePictureRoom : public CEngineTest {
protected:
    void SetUp() override
    {
        CEngineTest::SetUp();
        if (!Ready()) return;
        // Every case fills the budget alone: one scene each, its pictures removed after.
        // libobs destroys a removed source on a thread of its own after the removal
        // returns, and until then its pictures are rightly in the books: a case begun
        // before the last one's pictures went had its first pictures kept smaller.
        ASSERT_TRUE(WaitUntil([] { return EnginePicturesHeldBytes() == 0; }, 180000))
            << "the last case's pictures are freed: " << EnginePicturesHeldBytes() << " bytes still held";
        ShowNewScene();
    }
    void TearDown() override
    {
        for (const auto& [name, scene] : m_added) core->RemoveSource(name.c_str(), scene.c_str());
    }
    // A scene of its own shown; the pictures added from now on go into it.
    void ShowNewScene()
    {
        m_scene = L"满额 " + std::to_wstring(++m_scenes);
        ASSERT_GE(core->AddScene(m_scene.c_str()), 0);
        ASSERT_EQ(core->SelectScene(m_scene.c_str()), 1);
        std::string report;
        ASSERT_TRUE(WaitForPixels(core, {{200, 200, kBlack}}, &report)) << "the new scene composes nothing: " << report;
    }
    // A picture source at the canvas' top left, at its own size; its name.
    std::wstring Add(const std::wstring& file)
    {
        std::wstring name = core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
        EXPECT_FALSE(name.empty()) << "the picture is let in";
        if (!name.empty()) m_added.push_back({name, m_scene});
        return name;
    }
    void Remove(const std::wstring& name)
    {
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const auto& a) { return a.first == name; }),
                      m_added.end());
    }
    // A marker at the top right, added after pictures: once it shows, the picture
    // worker, which works in the order asked, has dealt with theirs.
    void WaitForTheWorker()
    {
        std::wstring marker = Add(WritePicture(folder, "room-marker.png", 16, 16, kMagenta));
        ASSERT_EQ(core->SetSourcePosition(marker.c_str(), 1200, 20), 1);
        std::string report;
        ASSERT_TRUE(WaitForPixels(core, {{1208, 28, kMagenta}}, &report)) << "the marker shows: " << report;
    }
    // A grey picture of 4096 x height, 64 MB for 4096 rows, written once.
    std::string Filler(int height)
    {
        std::string name = "filler4096x" + std::to_string(height) + ".png";
        if (!std::filesystem::exists(folder + "/" + name)) WritePicture(folder, name.c_str(), 4096, height, kGrey);
        return folder + "/" + name;
    }
    // A filler at the canvas' top left.
    std::wstring AddFiller(int height) { return Add(Widen(Filler(height))); }
    // Nine fillers of 4096 x 4096 once the ninth is refused: eight hold the whole budget.
    std::vector<std::wstring> FillTheBudget()
    {
        const std::wstring full = L"pictures of 4096x4096 need";
        int refusedBefore = EngineLogCount(folder, full);
        std::vector<std::wstring> fillers;
        for (int i = 0; i < 9; ++i) fillers.push_back(AddFiller(4096));
        EXPECT_TRUE(WaitUntil([&] { return EngineLogCount(folder, full) > refusedBefore; }))
            << "the ninth is refused: eight hold the budget";
        return fillers;
    }

    // The frames libobs composed in about five seconds and those of them that lagged,
    // look run at every picture read meanwhile.
    struct stLag {
        uint32_t frames = 0, lagged = 0;
    };
    stLag MeasureLag(const std::function<void()>& look)
    {
        const uint32_t wanted = 5 * (uint32_t)std::max(1, core->GetFrameRate());
        uint32_t framesBefore = ObsCounter("obs_get_total_frames"), laggedBefore = ObsCounter("obs_get_lagged_frames");
        EXPECT_TRUE(WaitForPicture([&] {
            look();
            return ObsCounter("obs_get_total_frames") - framesBefore >= wanted;
        }, 120000)) << "frames are composed";
        return {ObsCounter("obs_get_total_frames") - framesBefore, ObsCounter("obs_get_lagged_frames") - laggedBefore};
    }

    std::vector<std::pair<std::wstring, std::wstring>> m_added;   // each source and its scene
    std::wstring m_scene;                                          // the pictures are added to
    static int m_scenes;
};
int EnginePictureRoom::m_scenes = 0;

// A picture refused while the budget is full shows once the pictures holding it are
// removed; it stayed blank for good.
TEST_F(EnginePictureRoom, ARefusedPictureShowsOnceRoomIsMade)
{
    if (!Ready()) return;
    std::vector<std::wstring> fillers = FillTheBudget();
    std::wstring small = Add(WritePicture(folder, "room-small.png", 64, 64, kMagenta));
    ASSERT_EQ(core->SetSourcePosition(small.c_str(), 1100, 600), 1);
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{200, 200, kGrey}, {1132, 632, kGrey}}, &report)) << report;
    ASSERT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"pictures of 64x64 need"); }))
        << "the small picture is refused while the nine hold the budget";
    auto begun = std::chrono::steady_clock::now();
    for (const std::wstring& name : fillers) Remove(name);
    bool shown = WaitForPixels(core, {{1132, 632, kMagenta}, {200, 200, kBlack}}, &report);
    printf("a 64 x 64 picture refused while nine of 4096 x 4096 held the budget: shown %lld ms after they went\n",
           MsSince(begun));
    EXPECT_TRUE(shown) << report;
}

// A text strip added while the budget is full draws its head, body and rear once the
// pictures holding the budget are removed; it stayed without them for good.
TEST_F(EnginePictureRoom, AStripRefusedWhileTheBudgetIsFullShowsOnceRoomIsMade)
{
    if (!Ready()) return;
    std::vector<std::wstring> fillers = FillTheBudget();
    std::wstring head = WritePicture(folder, "room-head.png", 30, 60, kRed);
    std::wstring body = WritePicture(folder, "room-body.png", 10, 60, kGreen);
    std::wstring rear = WritePicture(folder, "room-rear.png", 30, 60, kBlue);
    std::wstring face = L"微软雅黑";
    stTextInfo info;
    info.pText = const_cast<wchar_t*>(L"满额");
    info.pFontFace = face.data();
    info.nFontSize = 60;
    info.dwColor = 0xFFFFFFFF;
    info.pHeadPicture = head.data();
    info.pBodyPicture = body.data();
    info.pRearPicture = rear.data();
    std::wstring strip = core->AddTextBackSource(&info, nullptr, 0);
    ASSERT_FALSE(strip.empty());
    m_added.push_back({strip, m_scene});
    ASSERT_EQ(core->SetSourcePosition(strip.c_str(), 600, 300), 1);
    ASSERT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"room-head.png at"); }))
        << "the strip's pictures are refused while the eight hold the budget";
    // The strip's hues along a row near its top, above the text: head, body, rear, then the canvas.
    auto row = [&] {
        std::string hues;
        for (int x = 600; x < core->GetVideoWidth(); ++x) {
            char hue = Hue(PixelAt(last, rowBytes, x, 303));
            if (hue != '?' && (hues.empty() || hues.back() != hue)) hues += hue;
        }
        return hues;
    };
    auto begun = std::chrono::steady_clock::now();
    for (const std::wstring& name : fillers) Remove(name);
    bool shown = WaitForPicture([&] { return row() == "RGBK"; });
    printf("a text strip refused while eight pictures of 4096 x 4096 held the budget: shown %lld ms after they went\n",
           MsSince(begun));
    EXPECT_TRUE(shown) << "the strip's row: " << row();
}

// A banner added while the budget is full plays its text and draws its back picture
// once the pictures holding the budget are removed; it ended at once, for good.
TEST_F(EnginePictureRoom, ABannerRefusedWhileTheBudgetIsFullShowsOnceRoomIsMade)
{
    if (!Ready()) return;
    std::vector<std::wstring> fillers = FillTheBudget();
    stTestBanner made(WritePicture(folder, "room-banner.png", 400, 80, kGreen), 600, 300);
    std::wstring banner = core->AddTextAnimatorSource(&made.info, &made.anim, nullptr, 0);
    ASSERT_FALSE(banner.empty());
    m_added.push_back({banner, m_scene});
    ASSERT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"1 pictures of 400x80 need"); }))
        << "the banner's picture is refused while the eight hold the budget";
    auto begun = std::chrono::steady_clock::now();
    for (const std::wstring& name : fillers) Remove(name);
    // The back picture at the banner's corners, outside the text box; the canvas beside it.
    std::string report;
    bool shown = WaitForPixels(core, {{605, 305, kGreen}, {995, 375, kGreen}, {590, 305, kBlack}, {200, 200, kBlack}},
                               &report);
    printf("a banner refused while eight pictures of 4096 x 4096 held the budget: shown %lld ms after they went\n",
           MsSince(begun));
    EXPECT_TRUE(shown) << report;
}

// A picture kept smaller while the budget was short is kept at its size once room is
// made: sharp stripes, where it stayed blurred.
TEST_F(EnginePictureRoom, APictureKeptSmallerForWantOfRoomIsSharpOnceRoomIsMade)
{
    if (!Ready()) return;
    std::vector<std::wstring> fillers;
    for (int i = 0; i < 7; ++i) fillers.push_back(AddFiller(4096));
    fillers.push_back(AddFiller(3968));   // 2 MB of the budget left
    QImage stripes(2048, 2048, QImage::Format_RGB32);
    for (int x = 0; x < 2048; ++x)
        for (int y = 0; y < 2048; ++y) stripes.setPixel(x, y, (x / 4) % 2 ? kBlue.rgb() : kRed.rgb());
    std::string stripesPath = folder + "/room-stripes.png";
    ASSERT_TRUE(stripes.save(QString::fromStdString(stripesPath), "PNG"));
    Add(Widen(stripesPath));
    // Stripes of 4 pixels drawn at their own size: every pixel of a row red or blue.
    auto sharp = [&] {
        for (int x = 100; x < 180; ++x)
            if (Hue(PixelAt(last, rowBytes, x, 100)) != ((x / 4) % 2 ? 'B' : 'R')) return false;
        return true;
    };
    // Read once while the budget is short: kept smaller, and blurred.
    ASSERT_TRUE(WaitForPicture([&] {
        stPixel p = PixelAt(last, rowBytes, 100, 100);
        return Hue(p) != 'K' && !Near(p, kGrey);
    })) << "the stripes show";
    ASSERT_FALSE(sharp()) << "kept smaller, the stripes blur";
    auto begun = std::chrono::steady_clock::now();
    for (const std::wstring& name : fillers) Remove(name);
    bool shown = WaitForPicture(sharp);
    printf("2048 x 2048 stripes kept smaller while the budget was short: sharp %lld ms after room was made\n",
           MsSince(begun));
    EXPECT_TRUE(shown) << "the stripes stay blurred";
}

// Eight pictures of 4096 x 4096 fill the budget; seven hidden and the eighth fitted to
// the screen, it is kept at the size drawn in its own share's room: it went black.
TEST_F(EnginePictureRoom, APictureDrawnSmallerTakesItsOwnShareAsRoom)
{
    if (!Ready()) return;
    std::vector<std::wstring> fillers;
    for (int i = 0; i < 7; ++i) fillers.push_back(AddFiller(4096));
    std::wstring green = Add(WritePicture(folder, "room-green4096.png", 4096, 4096, kGreen));
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{200, 200, kGreen}, {1200, 700, kGreen}}, &report)) << report;
    for (const std::wstring& name : fillers) ASSERT_EQ(core->SetSourceVisible(name.c_str(), false), 1);
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(core->FitSourceToScreen(green.c_str()), 1);
    // Added after the fit, a marker shows once the worker has dealt with the fitted picture.
    std::wstring marker = Add(WritePicture(folder, "room-marker.png", 16, 16, kMagenta));
    ASSERT_EQ(core->SetSourcePosition(marker.c_str(), 1200, 20), 1);
    bool shown = WaitForPixels(core, {{1208, 28, kMagenta}, {640, 360, kGreen}, {300, 700, kGreen}, {100, 360, kBlack}},
                               &report);
    printf("a 4096 x 4096 picture fitted to the screen in a full budget: shown at 720 x 720 %lld ms after the fit\n",
           MsSince(begun));
    EXPECT_TRUE(shown) << report;
}

// A picture whose header is sound and whose data is noise, kept smaller for want of
// room, gives its share back when it fails and is not decoded again as room is made:
// it held its share for nothing, and was read, weighed and decoded again at every
// look at the files (once a second), for good.
TEST_F(EnginePictureRoom, APictureThatDoesNotDecodeGivesItsShareBackAndIsNotDecodedAgain)
{
    if (!Ready()) return;
    for (int i = 0; i < 7; ++i) AddFiller(4096);
    AddFiller(2048);   // 32 MB of the budget left
    std::wstring small = Add(WritePicture(folder, "room-small.png", 64, 64, kMagenta));
    ASSERT_EQ(core->SetSourcePosition(small.c_str(), 1100, 600), 1);
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{1132, 632, kMagenta}}, &report)) << report;
    std::string noisePath = folder + "/room-noise.png";
    ASSERT_TRUE(WriteBytes(noisePath, PngOfNoise(4096, 4096)));
    const std::wstring notDecoded = L"OBS picture not decoded: " + Widen(noisePath);
    Add(Widen(noisePath));   // kept smaller, in the 32 MB left
    ASSERT_TRUE(WaitUntil([&] { return EngineLogContains(folder, notDecoded); })) << "the noise is not decoded";
    // The room it was given is free again: 31 MB of green fit.
    const std::wstring greenRefused = L"1 pictures of 4096x2000 need";
    std::wstring green = Add(WritePicture(folder, "room-green4096x2000.png", 4096, 2000, kGreen));
    ASSERT_TRUE(WaitForPicture([&] {
        return Hue(PixelAt(last, rowBytes, 200, 200)) == 'G' || EngineLogContains(folder, greenRefused);
    }));
    EXPECT_FALSE(EngineLogContains(folder, greenRefused)) << "the noise holds the room it failed in";
    // Room made twice, each time followed by two seconds of frames: two looks at the
    // files and the budget each.
    int decodedBefore = EngineLogCount(folder, notDecoded);
    const uint32_t wanted = 2 * (uint32_t)std::max(1, core->GetFrameRate());
    for (const std::wstring& name : {small, green}) {
        Remove(name);
        uint32_t framesBefore = ObsCounter("obs_get_total_frames");
        ASSERT_TRUE(WaitUntil([&] { return ObsCounter("obs_get_total_frames") - framesBefore >= wanted; }));
    }
    int again = EngineLogCount(folder, notDecoded) - decodedBefore;
    printf("a 4096 x 4096 PNG of noise, room made twice: decoded %d times in %u frames\n", again, 2 * wanted);
    EXPECT_LE(again, 1) << "decoded again as room is made";
}

// Pictures replaced in a scene not shown hold their old pictures until they are drawn
// again, and the budget counts them: pictures added meanwhile to the scene shown are
// refused. They were not counted (the books at half of what lived), and all fitted.
TEST_F(EnginePictureRoom, PicturesReplacedInASceneNotShownCountUntilTheOldOnesGo)
{
    if (!Ready()) return;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(folder + "/room-hidden" + std::to_string(i) + ".png");
        std::filesystem::copy_file(Filler(4096), files.back(), std::filesystem::copy_options::overwrite_existing);
        Add(Widen(files.back()));
    }
    // The four held whole before their scene is left, and then drawn (the marker comes
    // after them): a picture kept smaller or not decoded on a busy machine holds less,
    // and one more picture fits beside the four replaced.
    constexpr long long kFiller = 4096LL * 4096 * 4;
    ASSERT_TRUE(WaitUntil([] { return EnginePicturesHeldBytes() >= 4 * kFiller; }, 180000))
        << "the four are held whole: " << EnginePicturesHeldBytes() << " bytes held";
    WaitForTheWorker();
    ShowNewScene();
    // Their files changed: each is read again at 4096 x 4064, 254 MB for the four, and
    // kept beside its old picture, as the old one goes only when it is drawn.
    WritePicture(folder, "room-hidden-changed.png", 4096, 4064, kBlue);
    for (const std::string& file : files) {
        std::filesystem::copy_file(folder + "/room-hidden-changed.png", file + ".new",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0) << "a file changed whole";
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::map<std::string, stLoadedSource> sources = LoadedSourcesByFile();
        return std::all_of(files.begin(), files.end(), [&](const std::string& f) { return sources[f].height == 4064; });
    })) << "the changed files are read again";
    // The old pictures still count beside the new ones: 510 MB.
    constexpr long long kChanged = 4096LL * 4064 * 4;
    EXPECT_TRUE(WaitUntil([] { return EnginePicturesHeldBytes() >= 4 * (kFiller + kChanged); }, 180000))
        << "the old pictures in the scene not shown are held beyond the books: " << EnginePicturesHeldBytes()
        << " bytes held";
    // 2 MB of the budget left, less than a quarter's side of a picture needs: four
    // more added to the scene shown are refused.
    const std::wstring refused = L"1 pictures of 4096x4096 need";
    int before = EngineLogCount(folder, refused);
    for (int i = 0; i < 4; ++i) AddFiller(4096);
    WaitForTheWorker();
    int refusals = EngineLogCount(folder, refused) - before;
    printf("four pictures of 4096 x 4096 added beside four replaced in a scene not shown: %d refused\n", refusals);
    EXPECT_GE(refusals, 4) << "the old pictures in the scene not shown are held beyond the books";
}

// A banner given new pictures in a full budget takes the share of its own as room:
// they are kept at their size. They were refused, the banner blank until they were
// decoded again.
TEST_F(EnginePictureRoom, ABannerGivenNewPicturesTakesItsOwnShareAsRoom)
{
    if (!Ready()) return;
    for (int i = 0; i < 7; ++i) AddFiller(4096);
    WaitForTheWorker();   // 448 MB held
    // A banner of 4096 x 4000 over the canvas: 62.5 MB, 1.5 MB of the budget left.
    auto banner = [&](const char* file, QColor colour) {
        auto made = std::make_unique<stTestBanner>(WritePicture(folder, file, 64, 64, colour), 0, 0);
        made->anim.nWidth = 4096;
        made->anim.nHeight = 4000;
        return made;
    };
    auto green = banner("room-banner-green.png", kGreen);
    std::wstring name = core->AddTextAnimatorSource(&green->info, &green->anim, nullptr, 0);
    ASSERT_FALSE(name.empty());
    m_added.push_back({name, m_scene});
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{640, 400, kGreen}, {1208, 28, kGreen}}, &report)) << report;
    // Without their own share the new pictures would have 1.5 MB, less than a
    // quarter's side: refused.
    const std::wstring refused = L"1 pictures of 4096x4000 need";
    int before = EngineLogCount(folder, refused);
    auto blue = banner("room-banner-blue.png", kBlue);
    ASSERT_EQ(core->UpdateTextAnimatorSource(name.c_str(), &blue->info, &blue->anim, nullptr), 1);
    EXPECT_TRUE(WaitForPixels(core, {{640, 400, kBlue}, {1208, 28, kBlue}}, &report)) << report;
    EXPECT_EQ(EngineLogCount(folder, refused), before) << "the new pictures were refused";
}

// A GIF of two frames of 4096 x 4096 changes frames without making frames late: every
// change built a 64 MB texture on the graphics thread, and most frames lagged. A still
// picture of the same size, shown first, tells what the machine lags anyway.
TEST_F(EnginePictureRoom, ALargeAnimationKeepsTheFrameRate)
{
    if (!Ready()) return;
    std::wstring still = Add(WritePicture(folder, "room-still4096.png", 4096, 4096, kBlue));
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{200, 200, kBlue}}, &report)) << report;
    stLag baseline = MeasureLag([] {});
    Remove(still);
    std::string gif = folder + "/room-two-frames.gif";
    ASSERT_TRUE(WriteGif(gif, 4096, 4096, {{0, 0, 4096, 4096, 0}, {0, 0, 4096, 4096, 1}}));   // red, green
    Add(Widen(gif));
    std::string seen;
    auto look = [&] {
        char hue = Hue(PixelAt(last, rowBytes, 200, 200));
        if (seen.empty() || seen.back() != hue) seen += hue;
        return seen.find('R') != std::string::npos && seen.find('G') != std::string::npos;
    };
    ASSERT_TRUE(WaitForPicture(look)) << "both frames show; seen " << seen;
    seen.clear();
    stLag animated = MeasureLag([&] { look(); });
    printf("a GIF of two frames of 4096 x 4096: %u of %u frames lagged (a still picture of its size: %u of %u); "
           "changes seen: %zu\n", animated.lagged, animated.frames, baseline.lagged, baseline.frames, seen.size());
    EXPECT_GE(seen.size(), 4u) << "the animation goes on: " << seen;
    // Room for a loaded machine: a frame change that uploads lagged nearly every frame.
    EXPECT_LE(animated.lagged, baseline.lagged + animated.frames / 4) << "at most a quarter more frames lag";
}

// ---- a camera stand-in saved as libobs' picture kind ---------------------------------

const char kStandInCase[] = "EnginePictureRoomSaved.ACameraStandInSavedAsLibobsPictureLoadsAsTheEnginesKind";

// One run of the engine for the saved room: "save" adds the stand-in camera and saves;
// "load" finds it loaded as the engine's picture kind, its picture shown.
void StandInPhase(const std::string& phase, const std::string& folder)
{
    std::string picture = folder + "/stand-in.png";
    setenv("KAVRO_CAMERA_STAND_IN", picture.c_str(), 1);   // before the engine's threads run
    EnsureUiTestApp(true);
    CDllLoader loader;
    std::string failure;
    IObsCore* core = StartEngineForRoom(loader, kRoom, &failure);
    ASSERT_NE(core, nullptr) << failure;
    std::string report;
    if (phase == "save") {
        ASSERT_EQ(core->AddScene(L"替身"), 1);
        ASSERT_EQ(core->SelectScene(L"替身"), 1);
        std::wstring name = core->AddCameraSource(L"Stand-in camera", Widen(picture).c_str(), 0, 0, false, 0, 20, 20, 0,
                                                  1.0f, 100, false, false, false, L"", 0, 0);
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(WaitForPixels(core, {{50, 50, kGreen}}, &report)) << "the stand-in shows: " << report;
        EXPECT_EQ(core->SaveSettings(), 1);
    } else {
        EXPECT_EQ(LoadedSourcesByFile()[picture].type, "kavro_picture") << "the stand-in's kind after loading";
        EXPECT_TRUE(WaitForPixels(core, {{50, 50, kGreen}}, &report)) << "the stand-in shows: " << report;
    }
    core->Release();
}

TEST(EnginePictureRoomSaved, ACameraStandInSavedAsLibobsPictureLoadsAsTheEnginesKind)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (!Phase().empty()) {
        const char* folder = std::getenv("KAVRO_APPDATA");
        ASSERT_NE(folder, nullptr);
        StandInPhase(Phase(), folder);
        return;
    }
    std::string folder = MakeDataFolder();
    ASSERT_FALSE(folder.empty());
    WritePicture(folder, "stand-in.png", 200, 100, kGreen);
    ASSERT_EQ(RunTestPhase(kStandInCase, kPhaseVariable, "save", folder), 0) << "the run that saves";
    // As an earlier version saved it: libobs' own picture kind.
    int replaced = 0;
    for (const std::string& file : FilesIn(folder + "/TALVERN/20053/sceneCollection")) {
        std::string text = ReadWholeFile(file);
        for (size_t at = text.find("\"kavro_picture\""); at != std::string::npos; at = text.find("\"kavro_picture\"", at)) {
            text.replace(at, 15, "\"image_source\"");
            ++replaced;
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    ASSERT_GT(replaced, 0) << "the saved scene holds the stand-in";
    ASSERT_EQ(RunTestPhase(kStandInCase, kPhaseVariable, "load", folder), 0) << "the run that loads";
}

} // namespace
