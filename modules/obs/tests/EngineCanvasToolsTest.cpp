// The drawing layer, game capture and the standby picture on the real engine, read
// back from the composed picture: a dragged pencil line of its colour and size and
// nothing beside it, the eraser and ClearDrawing, strokes kept over a scene switch
// and gone with EndDraw (after which the same drag moves a source); a GL program's
// window listed as a game (and a plain window not) and its pixels captured, the lists
// empty while the X server cannot be reached; a small standby picture stretched over
// the whole canvas.
#include "EngineFixture.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
// Last: its macros would rename words in the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20027"));

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);

class EngineCanvasTools : public CEngineTest {
protected:
    void SetUp() override
    {
        CEngineTest::SetUp();
        if (!Ready()) return;
        scene = Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_GE(core->AddScene(scene.c_str()), 0);
        ASSERT_EQ(core->SelectScene(scene.c_str()), 1);
    }
    // The titles of the game list or the window list; the lists' texts stay in m_lists.
    std::vector<std::wstring> Titles(bool games) { return m_lists.Titles(core, games); }
    // A drag of the left button in the preview (canvas points: the engine has no pane).
    void Drag(int fromX, int fromY, int toX, int toY)
    {
        core->HandlePreviewMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, fromY));
        for (int step = 1; step <= 4; ++step) {
            int x = fromX + (toX - fromX) * step / 4, y = fromY + (toY - fromY) * step / 4;
            core->HandlePreviewMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        }
        core->HandlePreviewMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(toX, toY));
    }
    bool Shows(const std::vector<stExpectedPixel>& expected, std::string* report)
    {
        return WaitForPixels(core, expected, report, 60000);
    }
    std::wstring Picture(const char* file, int width, int height, QColor colour)
    {
        return WritePicture(MakeDataFolder(), file, width, height, colour);
    }

    std::wstring scene;
    stWindowLists m_lists;
};

} // namespace

// A pencil line of size 6 in red lies along the drag and nowhere else; the eraser
// takes away what it passes over, ClearDrawing the rest.
TEST_F(EngineCanvasTools, APencilLineIsDrawnAndErased)
{
    ASSERT_EQ(core->InitDraw(16), 1);
    ASSERT_EQ(core->BeginDraw(), 1);
    ASSERT_EQ(core->SetDrawColor(0xFFFF0000), 1);
    ASSERT_EQ(core->SetDrawSize(6), 1);
    ASSERT_EQ(core->SelectDrawPen(), 1);
    Drag(100, 100, 300, 100);
    std::string report;
    EXPECT_TRUE(Shows({{100, 100, kRed}, {200, 100, kRed}, {200, 102, kRed}, {200, 98, kRed}, {300, 100, kRed},
                       {200, 106, kBlack}, {200, 94, kBlack}, {306, 100, kBlack}, {400, 100, kBlack}},
                      &report))
        << report;
    ASSERT_EQ(core->SelectDrawEraser(), 1);
    Drag(150, 100, 250, 100);
    EXPECT_TRUE(Shows({{200, 100, kBlack}, {160, 100, kBlack}, {120, 100, kRed}, {280, 100, kRed}}, &report)) << report;
    ASSERT_EQ(core->ClearDrawing(), 1);
    EXPECT_TRUE(Shows({{120, 100, kBlack}, {280, 100, kBlack}}, &report)) << report;
    EXPECT_EQ(core->EndDraw(), 1);
}

// A straight line goes from the press to the release, whatever the pointer did in
// between; the strokes stay over a scene switch and go with EndDraw, after which the
// same drag moves the source under it.
TEST_F(EngineCanvasTools, StrokesOutliveScenesButNotTheTool)
{
    std::wstring green = core->AddImageSource(Picture("green.png", 200, 200, kGreen).c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(green.empty());
    ASSERT_EQ(core->SetSourcePosition(green.c_str(), 500, 300), 1);
    ASSERT_EQ(core->InitDraw(16), 1);
    ASSERT_EQ(core->BeginDraw(), 1);
    ASSERT_EQ(core->SetDrawSize(4), 1);
    ASSERT_EQ(core->SelectDrawLine(), 1);
    core->HandlePreviewMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(550, 350));
    core->HandlePreviewMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(600, 600));   // a detour
    core->HandlePreviewMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(650, 350));
    core->HandlePreviewMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(650, 350));
    std::string report;
    EXPECT_TRUE(Shows({{600, 350, kRed}, {550, 350, kRed}, {575, 475, kGreen}}, &report)) << "no detour: " << report;
    std::wstring other = scene + L" 2";
    ASSERT_GE(core->AddScene(other.c_str()), 0);
    ASSERT_EQ(core->SelectScene(other.c_str()), 1);
    EXPECT_TRUE(Shows({{600, 350, kRed}, {520, 320, kBlack}}, &report)) << "over the other scene: " << report;
    ASSERT_EQ(core->SelectScene(scene.c_str()), 1);
    ASSERT_EQ(core->EndDraw(), 1);
    EXPECT_TRUE(Shows({{600, 350, kGreen}}, &report)) << "gone with the tool: " << report;
    Drag(550, 350, 650, 350);
    EXPECT_TRUE(Shows({{750, 400, kGreen}, {550, 400, kBlack}}, &report)) << "the drag moved the picture: " << report;
}

// The gears are red, green and blue on black: how many sampled pixels of the 300 x 300
// gears window drawn at (left, top) are coloured.
int GearPixels(const std::vector<uint8_t>& picture, int rowBytes, int left, int top)
{
    int coloured = 0;
    for (int y = 0; !picture.empty() && y < 300; y += 3)
        for (int x = 0; x < 300; x += 3) {
            stPixel p = PixelAt(picture, rowBytes, left + x, top + y);
            if (std::max({p.r, p.g, p.b}) > 120) ++coloured;
        }
    return coloured;
}

// A GL program's window is listed as a game and a plain window is not; the game's
// capture shows the program's pixels.
TEST_F(EngineCanvasTools, AGlProgramIsAGameAndIsCaptured)
{
    CChildProgram gears({"glxgears", "-geometry", "300x300+0+0"});
    CChildProgram plain({"xmessage", "-geometry", "+600+0", "not a game"});
    ASSERT_TRUE(gears.Started() && plain.Started()) << "glxgears (mesa-utils) and xmessage (x11-utils)";
    std::vector<wchar_t*>& first = m_lists.columns[0];
    std::vector<wchar_t*>& second = m_lists.columns[1];
    std::vector<wchar_t*>& third = m_lists.columns[2];
    auto titles = [this](bool games) { return Titles(games); };
    auto has = [](const std::vector<std::wstring>& list, const wchar_t* title) {
        return std::find(list.begin(), list.end(), title) != list.end();
    };
    WaitUntil([&] { return has(titles(false), L"glxgears") && has(titles(false), L"xmessage"); });
    std::vector<std::wstring> games = titles(true);
    ASSERT_TRUE(has(games, L"glxgears")) << games.size() << " games";
    EXPECT_FALSE(has(games, L"xmessage")) << "a window that draws without GL is no game";
    EXPECT_TRUE(has(titles(false), L"xmessage")) << "but it is a window to capture";
    int index = (int)(std::find(games.begin(), games.end(), L"glxgears") - games.begin());
    titles(true);   // the buffers hold the game list again
    std::wstring name = core->AddGameSource(first[(size_t)index], second[(size_t)index], third[(size_t)index], -1);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_GAME);
    int coloured = 0;
    WaitUntil([&] {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        coloured = GearPixels(picture, rowBytes, 0, 0);
        return coloured >= 200;
    });
    EXPECT_GE(coloured, 200) << "pixels of the gears in the capture";
}

// Another program shows 3,000 windows: the game list costs about what the window
// list costs (a program's memory map is read once, not once per window), and a title
// holding CR LF comes as the program gave it (the dialogs show it on one line).
TEST_F(EngineCanvasTools, ThousandsOfWindowsOfAnotherProgramAreListedQuickly)
{
    CChildProgram many({TestHelperProgram("ManyWindows"), "3000"});
    ASSERT_TRUE(many.Started());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto shown = [display] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        if (children) XFree(children);
        return count;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown() < 3000 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XCloseDisplay(display);
    std::vector<std::wstring> windows = Titles(false);
    EXPECT_NE(std::find(windows.begin(), windows.end(), L"第一行\r\n第二行"), windows.end());
    auto took = [this](bool games) {
        auto start = std::chrono::steady_clock::now();
        Titles(games);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double windowList = took(false), gameList = took(true);
    printf("3,000 windows: the window list %.0f ms, the game list %.0f ms\n", windowList, gameList);
    // Measured together, so a busy machine slows both (it was fifteen times the window list).
    EXPECT_LT(gameList, 3 * windowList + 300);
}

// The lists ask the X server on a connection of their own: one that cannot be made
// (the server gone) gives empty lists and no window to capture, and the next listing
// with the server back offers the windows again.
TEST_F(EngineCanvasTools, ListsWithoutTheXServerAreEmpty)
{
    CChildProgram plain({"xmessage", "-geometry", "+600+0", "listed"});
    ASSERT_TRUE(plain.Started());
    auto listed = [this] {
        std::vector<std::wstring> list = Titles(false);
        return std::find(list.begin(), list.end(), L"xmessage") != list.end();
    };
    ASSERT_TRUE(WaitUntil(listed));
    std::string display = std::getenv("DISPLAY");
    // A display number no server listens on; the variable exists, so setting it
    // replaces a pointer and leaves the engine's threads reading a whole string.
    setenv("DISPLAY", ":4093", 1);
    int windowCount = -1, gameCount = -1;
    int windows = m_lists.Fill(core, false, &windowCount);
    int games = m_lists.Fill(core, true, &gameCount);
    std::wstring source = core->AddWindowSource(L"xmessage", L"", 0);
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(windowCount, 0);
    EXPECT_EQ(games, 0);
    EXPECT_EQ(gameCount, 0);
    EXPECT_EQ(source, L"");
    EXPECT_TRUE(listed());
}

// The standby picture is stretched over the whole canvas, shown and on top; only a
// picture of the current scene can be one.
TEST_F(EngineCanvasTools, TheStandbyPictureFillsTheCanvas)
{
    std::wstring blue = core->AddImageSource(Picture("blue.png", 64, 48, kBlue).c_str(), 100, false, 0, 1, 1, 61);
    std::wstring red = core->AddImageSource(Picture("red.png", 64, 48, kRed).c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(blue.empty() || red.empty());
    ASSERT_EQ(core->SetSourceVisible(blue.c_str(), false), 1);
    ASSERT_EQ(core->ApplyStandbyPicture(blue.c_str()), 1);
    int w = core->GetVideoWidth(), h = core->GetVideoHeight();
    std::string report;
    EXPECT_TRUE(Shows({{2, 2, kBlue}, {w / 2, h / 2, kBlue}, {w - 2, h - 2, kBlue}, {30, 20, kBlue}}, &report))
        << "over the red picture too: " << report;
    EXPECT_EQ(core->ApplyStandbyPicture(L"没有这张图片"), -1);
    std::wstring web = core->AddBrowserSource(L"file:///tmp/none.html", 100, 100, -1);
    EXPECT_EQ(core->ApplyStandbyPicture(web.c_str()), -1) << "a web page is no picture";
}

// The libraries-only builds (the sanitizers') leave web pages out of the engine, as
// Qt WebEngine shows no page under the address sanitizer; the rest is checked there.
#if defined(KAVRO_OBS_WITH_BROWSER) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kPagesRender = true;
#else
constexpr bool kPagesRender = false;
#endif

// A web page, a game and a drawing together in the composed picture, kept as
// "engine_canvas.png" beside the tests for a person to look at.
TEST_F(EngineCanvasTools, APageAGameAndADrawingTogether)
{
    std::string page = MakeDataFolder() + "/page.html";
    std::ofstream(page) << "<html><body style='margin:0;background:#0000ff;color:#fff;font-size:64px'>网页 page</body></html>";
    std::wstring web = core->AddBrowserSource(Widen(page).c_str(), 480, 270, -1);
    ASSERT_FALSE(web.empty());
    CChildProgram gears({"glxgears", "-geometry", "300x300+0+0"});
    ASSERT_TRUE(gears.Started());
    std::wstring game;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    while (game.empty() && std::chrono::steady_clock::now() < end) {
        int count = 0;
        m_lists.Fill(core, true, &count);
        std::vector<wchar_t*>* lists = m_lists.columns;
        for (int i = 0; i < count && game.empty(); ++i)
            if (std::wstring(lists[0][(size_t)i]) == L"glxgears")
                game = core->AddGameSource(lists[0][(size_t)i], lists[1][(size_t)i], lists[2][(size_t)i], -1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_FALSE(game.empty());
    ASSERT_EQ(core->SetSourcePosition(game.c_str(), 700, 100), 1);
    ASSERT_EQ(core->InitDraw(16), 1);
    ASSERT_EQ(core->BeginDraw(), 1);
    ASSERT_EQ(core->SetDrawColor(0xFFFF0000), 1);
    ASSERT_EQ(core->SetDrawSize(6), 1);
    ASSERT_EQ(core->SelectDrawPen(), 1);
    Drag(100, 400, 1100, 600);
    std::vector<uint8_t> picture;
    int rowBytes = 0, height = 0;
    // The page renders slowly on a busy machine (or under the sanitizers): a wide bound.
    end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);   // the page renders on Qt's thread
        picture = GrabPicture(core, &rowBytes, &height);
        shown = !picture.empty() && (!kPagesRender || Near(PixelAt(picture, rowBytes, 400, 200), kBlue, 12)) &&
                Near(PixelAt(picture, rowBytes, 600, 500), kRed, 12) && GearPixels(picture, rowBytes, 700, 100) >= 200;
    }
    EXPECT_TRUE(shown) << "the page's blue, the line's red and the gears ("
                       << GearPixels(picture, rowBytes, 700, 100) << " coloured pixels of the gears)";
    ASSERT_FALSE(picture.empty());
    QImage image(picture.data(), rowBytes / 4, height, rowBytes, QImage::Format_RGB32);   // the canvas is opaque
    std::string file = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
                       "/engine_canvas.png";
    EXPECT_TRUE(image.copy().save(QString::fromStdString(file)));
    EXPECT_EQ(core->EndDraw(), 1);
}
