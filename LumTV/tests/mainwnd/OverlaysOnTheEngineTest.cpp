// The main window's overlays on the real engine and the site simulator: the site's
// marquee as one text of tag 10 in every scene, the remote score board and subtitle
// strip with the pictures the site served, seen in the composed picture, and bottom
// logos whose address names no file. libobs is one per process, so the whole story
// is one case; it ends with a picture of the preview under the build folder. The
// site's decorated marquees of hostile packs are a second case.
#include "EngineWindowTestSupport.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MainWndMessages.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"

#include "tests/HugePng.h"
#include "tests/UiStallMeter.h"
#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace startup_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScenes[5] = {L"场景一", L"场景二", L"场景三", L"场景四", L"场景五"};
const QColor kBackground(128, 128, 128);

// The sources of a scene with the given tag.
int CountTagged(IObsCore* core, const wchar_t* scene, int tag)
{
    int tagged = 0;
    for (const std::wstring& name : SceneSourceNames(core, scene)) tagged += core->GetSourceTag(name.c_str(), scene) == tag;
    return tagged;
}

// What the served picture's pixel becomes over the grey background: the engine
// draws every picture as it draws its own kinds, premultiplied and blended on the
// stored values.
QColor OverBackground(const QImage& picture, int x, int y)
{
    QColor c = picture.pixelColor(x, y);
    double a = c.alpha() / 255.0;
    auto blend = [&](int over, int under) { return (int)std::lround(over * a + under * (1.0 - a)); };
    return QColor(blend(c.red(), kBackground.red()), blend(c.green(), kBackground.green()),
                  blend(c.blue(), kBackground.blue()));
}

} // namespace

class OverlaysOnTheEngine : public CEngineWindowTest {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin(true));
        startup_test::SkipStartQuestions(m_folders.Talvern(), kRoom);
    }
    // Posts as the remote connection's thread does and waits until it was handled.
    bool PostAndWait(UINT message, WPARAM wParam)
    {
        ::PostMessageW(m_pWnd->GetHWND(), message, wParam, 0);
        bool done = false;
        std::thread([this, &done] { m_pWnd->RunOnUiThread([&done] { done = true; }); }).join();
        return PumpUntil([&] { return done; });
    }
    size_t Fetched(const std::string& path) const
    {
        return m_sim.Call("GET", "/requests?path=" + path)["requests"].size();
    }

    // Near-white pixels of the composed picture in the rectangle.
    int WhitePixels(int left, int top, int width, int height)
    {
        int rowBytes = 0, rows = 0;
        std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &rows);
        return CountNear(picture, rowBytes, rows, QRect(left, top, width, height), Qt::white);
    }

    CSiteSimulator m_sim;
};

TEST_F(OverlaysOnTheEngine, MarqueeScoreBoardSubtitleAndRefusedLogos)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    IObsCore* core = m_pEngine;

    // "play subtitle" twice: still one text of tag 10 in each scene.
    ASSERT_TRUE(m_pWnd->StartMarquee(L"欢迎来到直播间"));
    ASSERT_TRUE(m_pWnd->StartMarquee(L"欢迎来到星澜直播间"));
    for (const wchar_t* scene : kScenes) EXPECT_EQ(CountTagged(core, scene, 10), 1) << WideToUtf8(scene);

    // A grey canvas under the overlays, so that their pictures' translucency shows.
    std::wstring grey = WritePicture(m_folders.Root(), "grey.png", core->GetVideoWidth(), core->GetVideoHeight(),
                                     kBackground);
    std::wstring below = core->AddImageSource(grey.c_str(), 100, false, 0xFFFFFF, 20, 20, 0);
    ASSERT_FALSE(below.empty());
    core->MoveSourceToBottom(below.c_str());

    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SCORE,
                            (WPARAM) new RemoteScoreTexts{L"主队", L"客队", L"3", L"1"}));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SUBTITLE, (WPARAM) new std::wstring(L"欢迎各位观众")));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SCORE,
                            (WPARAM) new RemoteScoreTexts{L"主队", L"客队", L"4", L"1"}));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SUBTITLE, (WPARAM) new std::wstring(L"感谢关注")));
    EXPECT_EQ(Fetched("/images/zs/zsb.png"), 1u);
    EXPECT_EQ(Fetched("/images/zs/afaf.png"), 1u);

    // Corners of each picture, away from the texts drawn over them.
    QImage board = QImage::fromData(QByteArray::fromStdString(m_sim.Get("/images/zs/zsb.png")));
    QImage strip = QImage::fromData(QByteArray::fromStdString(m_sim.Get("/images/zs/afaf.png")));
    ASSERT_FALSE(board.isNull() || strip.isNull());
    std::vector<stExpectedPixel> expected = {
        {503 + 2, 40 + 2, OverBackground(board, 2, 2)},
        {503 + board.width() - 3, 40 + board.height() - 3, OverBackground(board, board.width() - 3, board.height() - 3)},
        {250 + 2, 636 + 2, OverBackground(strip, 2, 2)},
        {250 + strip.width() - 10, 636 + 6, OverBackground(strip, strip.width() - 10, 6)},
        {501, 38, kBackground},   // just outside the board
        {248, 634, kBackground},  // and the strip
    };
    std::string report;
    EXPECT_TRUE(PixelsShow(expected, &report)) << report;

    // Logo addresses whose last part is no file name: nothing is fetched or shown.
    int before = core->GetSceneSourceCount(nullptr);
    std::wstring base = Utf8ToWide(m_sim.Base());
    for (const wchar_t* bad : {L"/images/remote/", L"/images/remote/.."}) {
        ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO, (WPARAM) new std::wstring(base + bad)));
        ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(base + bad)));
    }
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), before);
    EXPECT_TRUE(m_sim.RequestPaths("/images/remote").empty());
    EXPECT_TRUE(PixelsShow({{1100 + 20, 570 + 20, kBackground}, {50 + 20, 570 + 20, kBackground}}, &report)) << report;

    // The texts are drawn over their pictures: white in the board's host name and
    // in the strip's text area.
    bool texts = PumpUntil([&] {
        return WhitePixels(510, 43, 100, 24) > 20 && WhitePixels(320, 653, 640, 32) > 20;
    }, kEngineWaitMs);
    EXPECT_TRUE(texts) << "no text over the pictures";

    // The preview with every overlay, as the host sees it.
    RECT area;
    ASSERT_TRUE(GetWindowRect(m_pWnd->GetHWND(), &area));
    QImage shot;
    ASSERT_TRUE(GrabScreen(area, &shot));
    EXPECT_TRUE(shot.save(QString::fromStdString(DistDir() + "/../overlays_preview.png")));
}

// "play subtitle_effect" naming packs of tiny files that declare 4096 x 4096 frames
// (20 of them, and 10,000): the window answers all along, memory stays flat, the
// engine refuses the pack whole (logged) and the ended marquee's source goes.
TEST_F(OverlaysOnTheEngine, HostileBannerPacksAreRefusedWhileTheWindowAnswers)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    IObsCore* core = m_pEngine;
    std::string frame = m_folders.Root() + "/side4096.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(frame, 4096, 4096, 200));
    DecorationMap& packs = m_pWnd->GetBackAnimatorMap();
    struct stCase {
        const wchar_t* key;
        int frames;
    } cases[] = {{L"901_巨帧", 20}, {L"902_万帧", 10000}};
    int id = 500;
    for (const stCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.key));
        std::string pack = WideToUtf8(GetDecorationFolder(DECORATION_BACKANIMATOR) + c.key) + "/";
        std::filesystem::create_directories(pack + "back");
        for (int i = 0; i < c.frames; ++i)
            std::filesystem::create_hard_link(frame, pack + "back/" + std::to_string(100000 + i) + ".png");
        ASSERT_TRUE(WriteFile(pack + "animation.json",
                              R"({"animationWidth":4096,"animationHeight":4096,"hasMiddleAnimation":true,)"
                              R"("middleAnimation":{"animationDuraion":8000,"hasBackAnimation":true,)"
                              R"("backAnimation":{"frameDuration":40,"pngFilePath":"back"}}})"));
        packs[c.key] = {"http://127.0.0.1:1/none.zip", false, L""};

        CUiStallMeter wait;
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        wait.Restart();
        int decoration = (int)wcstol(c.key, nullptr, 10), speed = 30, interval = 0, duration = 0, times = 0;
        ASSERT_TRUE(m_pWnd->StartSubtitleEffect(L"巨帧", ++id, 0, 0, &decoration, &speed, &interval, &duration, &times));
        std::wstring refused = L"OBS animation refused: " + std::to_wstring(std::min(c.frames, 300)) + L" pictures";
        bool gone = PumpUntil([&] {
            return LogText(m_folders.AppData()).find(refused) != std::wstring::npos &&
                   CountTagged(core, nullptr, 10) == 0 &&
                   LogText(m_folders.AppData()).find(L"跑马灯:删除跑马灯资源:" + std::to_wstring(id)) != std::wstring::npos;
        }, 60000);
        EXPECT_TRUE(gone) << "refused, and its source removed";
        qint64 longest = wait.LongestMs();
        long long grown = memory.PeakGrowthMb();
        printf("%d frames of 4096 x 4096 from the site: the window's longest wait %lld ms, memory grew %lld MB at most\n",
               c.frames, (long long)longest, grown);
        // Decoding the frames on the window's thread took seconds each.
        EXPECT_LT(longest, kUiHangCeilingMs);
        EXPECT_LT(grown, 64);
    }
}
