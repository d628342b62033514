// Text animators and score boards on the real engine, read back from the composed
// picture: a banner shows its back pictures and its text's ink where the pack puts
// them; a banner of one round and a stopped one tell the host window their marquee
// id; an atmosphere shows at its frames' size; a board shows its picture and ink in
// the used items only; pictures declared beyond the limits are not decoded; both
// kinds come back after a restart of the engine; packs whose tiny pictures declare
// huge frames are weighed whole before decoding, off the caller's thread.
#include "Common/tests/LogCapture.h"
#include "EngineFixture.h"
#include "tests/HugePng.h"
#include "tests/UiStallMeter.h"
#include "win32/WindowHandle.h"
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImageReader>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
#include <climits>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

class CNoticeWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OBS_MARQUEE_DONE) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ids.push_back((int)lParam);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<int> Ids()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ids;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_ids;
};

// The host window that the engine tells of ended marquees, and its preview pane.
CNoticeWindow g_notices;
CNoticeWindow g_pane;

class CHostedEngine : public CEngineEnvironment {
public:
    CHostedEngine() : CEngineEnvironment(L"20019") {}

protected:
    IObsCore* Start(stTestEngine& engine) override
    {
        HWND main = CreateWindowExW(0, L"TestMain", L"decorated text", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr,
                                    &g_notices);
        HWND pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 180, main, &g_pane);
        ShowWindow(main, SW_SHOW);
        PumpUntil([&] { return WidgetFromHandle(main)->isVisible(); });
        IObsCore* core = LoadEngine(engine.loader);
        if (core && core->Init(pane, L"token", L"2.2.1.1", m_room) > 0 && core->StartEngine() > 0) return core;
        if (core) core->Release();
        engine.failure = "the engine did not start";
        return nullptr;
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CHostedEngine);

// What one animation may hold decoded, and one 8192 x 8192 picture while decoding.
const long long kBudgetMb = 256;
const long long kOnePictureMb = 256;

class EngineDecoratedText : public CEngineTest {
protected:
    void UseScene(const wchar_t* name)
    {
        ASSERT_GE(core->AddScene(name), 0);
        ASSERT_EQ(core->SelectScene(name), 1);
    }
    // A pack folder holding one picture of that colour.
    std::wstring Pictures(const std::string& name, int width, int height, QColor colour)
    {
        std::string path = folder + "/" + name;
        std::filesystem::create_directories(path);
        WritePicture(path, "000.png", width, height, colour);
        return Widen(path);
    }
    bool Is(int x, int y, QColor colour) { return Near(PixelAt(last, rowBytes, x, y), colour, 12); }
};

TEST_F(EngineDecoratedText, ABannerShowsItsPicturesAndItsInkInItsBox)
{
    UseScene(L"横幅");
    stTestBanner banner(Pictures("banner/back", 400, 80, QColor(0, 200, 0)));
    std::wstring name = core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(WaitForPicture([&] { return Is(45, 305, QColor(0, 200, 0)) && InkIn(140, 320, 340, 360); }))
        << "the back picture at the banner's place and the text in its box";
    EXPECT_TRUE(Is(30, 305, QColor(0, 0, 0))) << "nothing left of the banner";
    EXPECT_FALSE(InkIn(40, 300, 138, 318)) << "no ink outside the text box";

    // Sized by the area: the same banner stretched to 200 x 40 at (0, 0).
    banner.anim.nX = banner.anim.nY = 0;
    banner.anim.nAreaWidth = 200;
    banner.anim.nAreaHeight = 40;
    ASSERT_EQ(core->UpdateTextAnimatorSource(name.c_str(), &banner.info, &banner.anim, nullptr), 1);
    EXPECT_TRUE(WaitForPicture([&] { return Is(195, 35, QColor(0, 200, 0)) && Is(205, 35, QColor(0, 0, 0)); }));
    ASSERT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// One round of a second, and a banner without end that the site stops: each tells
// the host window its marquee id once, and draws nothing afterwards.
TEST_F(EngineDecoratedText, RoundsEndAndStopsAreReportedWithTheMarqueeId)
{
    UseScene(L"跑马灯");
    stTestBanner once(Pictures("once/back", 400, 80, QColor(0, 0, 200)));
    once.anim.nMiddleDuration = 1000;
    once.anim.nTimes = 1;
    once.anim.nMarqueeId = 71;
    stTestBanner endless(Pictures("endless/back", 400, 80, QColor(200, 0, 200)));
    endless.anim.nY = 100;
    endless.anim.nMarqueeId = 72;
    size_t before = g_notices.Ids().size();
    std::wstring first = core->AddTextAnimatorSource(&once.info, &once.anim, nullptr, 10);
    std::wstring second = core->AddTextAnimatorSource(&endless.info, &endless.anim, nullptr, 10);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(PumpUntil([&] { return g_notices.Ids().size() > before; }, kEngineWaitMs));
    EXPECT_TRUE(WaitForPicture([&] { return Is(45, 305, QColor(0, 0, 0)) && Is(45, 105, QColor(200, 0, 200)); }))
        << "the ended banner is gone, the other still shows";
    ASSERT_EQ(core->StopTextAnimator(second.c_str()), 1);
    EXPECT_TRUE(PumpUntil([&] { return g_notices.Ids().size() > before + 1; }, kEngineWaitMs));
    EXPECT_TRUE(WaitForPicture([&] { return Is(45, 105, QColor(0, 0, 0)); }));
    ASSERT_EQ(core->StopTextAnimator(second.c_str()), 1);
    PumpUntil([] { return false; }, 300);
    std::vector<int> ids = g_notices.Ids();
    EXPECT_EQ(std::vector<int>(ids.begin() + (long)before, ids.end()), (std::vector<int>{71, 72}));
}

// An atmosphere: its frames at their own size where the record puts it, for the
// middle duration, then reported with 99999.
TEST_F(EngineDecoratedText, AnAtmosphereShowsAtItsFramesSizeAndEnds)
{
    UseScene(L"气氛");
    std::wstring frames = Pictures("atmosphere/frames", 160, 90, QColor(200, 0, 0));
    std::vector<wchar_t> back(frames.begin(), frames.end());
    back.push_back(0);
    wchar_t empty[kObsTextChars] = L"";
    stTextInfo text;
    text.pText = text.pFontFace = empty;
    text.bMarqueeFlag = true;
    stAnimInfo anim;
    anim.pBackPictures = back.data();
    anim.nAtmosphere = 1;
    anim.nMiddleDuration = 1500;
    anim.nX = 100;
    anim.nY = 50;
    anim.nAreaWidth = anim.nAreaHeight = 0;
    anim.nMarqueeId = 99999;
    size_t before = g_notices.Ids().size();
    std::wstring name = core->AddTextAnimatorSource(&text, &anim, nullptr, 10);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(WaitForPicture([&] { return Is(255, 135, QColor(200, 0, 0)) && Is(265, 135, QColor(0, 0, 0)); }))
        << "160 x 90 from (100, 50)";
    EXPECT_TRUE(PumpUntil([&] { return g_notices.Ids().size() > before; }, kEngineWaitMs));
    EXPECT_EQ(g_notices.Ids().back(), 99999);
    EXPECT_TRUE(WaitForPicture([&] { return Is(255, 135, QColor(0, 0, 0)); }));
}

// A board: its picture scaled to its size, the ink of its used items in their
// rectangles, none where an unused item stands.
TEST_F(EngineDecoratedText, AScoreBoardShowsItsPictureAndTheUsedItemsInk)
{
    UseScene(L"比分");
    std::wstring picture = WritePicture(folder, "board.png", 100, 30, QColor(0, 0, 200));
    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = 20;
    board->nY = 400;
    board->nWidth = 400;
    board->nHeight = 60;
    board->bFadeIn = false;
    ObsCopyText(board->szBackImage, kObsTextChars, picture.c_str());
    for (int i : {0, 1}) {
        stTextScoreItem& item = board->items[i];
        item.nNumber = i == 0 ? 0 : -1;   // the second is not used
        item.nX = 10 + 200 * i;
        item.nY = 10;
        item.nCx = 180;
        item.nCy = 40;
        item.nAlign = 1;
        item.text.nFontSize = 30;
        item.text.nColor = (int)0xFFFFFF00;
        ObsCopyText(item.text.szFace, 128, L"Noto Sans CJK SC");
        ObsCopyText(item.text.szText, kObsTextChars, L"主队 2");
    }
    std::wstring name = core->AddTextScoreSource(board.get());
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(WaitForPicture([&] { return Is(25, 405, QColor(0, 0, 200)) && InkIn(30, 410, 210, 450); }))
        << "the picture, and ink in the first item";
    EXPECT_TRUE(Is(425, 405, QColor(0, 0, 0))) << "the board ends at its width";
    EXPECT_FALSE(InkIn(230, 410, 410, 450)) << "no ink in the unused item";
}

// The simulator's board with the four values a host types: two names at the sides,
// two scores between them. Each value's ink lies whole in its own slot: as wide as
// the text itself, centred where the slot centres it, and the rightmost ends before
// the board's edge.
TEST_F(EngineDecoratedText, AScoreBoardShowsFourValuesEachWholeInItsSlot)
{
    UseScene(L"四个值");
    const int boardX = 100, boardY = 20, boardWidth = 400;
    std::wstring picture = WritePicture(folder, "board4.png", boardWidth, 60, QColor(0, 0, 200));
    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = boardX;
    board->nY = boardY;
    board->nWidth = boardWidth;
    board->nHeight = 60;
    board->bFadeIn = false;
    ObsCopyText(board->szBackImage, kObsTextChars, picture.c_str());
    struct stSlot { const wchar_t* text; int x, cx, align; const char* why; };
    const stSlot values[] = {
        {L"主队", 10, 120, 0, "home team, left-aligned at the board's left"},
        {L"客队", 270, 120, 2, "away team, right-aligned: the board's rightmost value"},
        {L"1", 140, 55, 1, "home score, centred"},
        {L"2", 205, 55, 1, "away score, centred"},
    };
    for (int i = 0; i < 4; ++i) {
        stTextScoreItem& item = board->items[i];
        item.nNumber = i;
        item.nX = values[i].x;
        item.nY = 10;
        item.nCx = values[i].cx;
        item.nCy = 40;
        item.nAlign = values[i].align;
        item.text.nFontSize = 24;
        item.text.nColor = (int)0xFFFFFF00;
        ObsCopyText(item.text.szFace, 128, L"微软雅黑");
        ObsCopyText(item.text.szText, kObsTextChars, values[i].text);
    }
    ASSERT_FALSE(std::wstring(core->AddTextScoreSource(board.get())).empty());

    // The ink's columns between two canvas columns, over the board's rows.
    auto inkColumns = [&](int x0, int x1) {
        std::pair<int, int> span{INT_MAX, INT_MIN};
        for (int x = x0; x < x1; ++x)
            if (InkIn(x, boardY, x + 1, boardY + 60)) span = {std::min(span.first, x), std::max(span.second, x)};
        return span;
    };
    ASSERT_TRUE(WaitForPicture([&] {
        for (const stSlot& slot : values)
            if (!InkIn(boardX + slot.x, boardY, boardX + slot.x + slot.cx, boardY + 60)) return false;
        return true;
    })) << "ink in every slot";
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(24);
    QFontMetricsF metrics(font);
    for (const stSlot& slot : values) {
        SCOPED_TRACE(slot.why);
        int left = boardX + slot.x, right = left + slot.cx;
        // Look beyond the slot too: ink of this value spilling out would show there.
        std::pair<int, int> ink = inkColumns(left - 4, right + 4);
        double width = metrics.tightBoundingRect(QString::fromWCharArray(slot.text)).width();
        EXPECT_GE(ink.first, left);
        EXPECT_LT(ink.second, right);
        EXPECT_GE(ink.second - ink.first + 1, (int)width - 2) << "the value's whole width";
        if (slot.align == 1) {
            EXPECT_NEAR((ink.first + ink.second + 1) / 2.0, (left + right) / 2.0, 4.0) << "centred";
        }
    }
    EXPECT_LT(inkColumns(boardX, boardX + boardWidth + 10).second, boardX + boardWidth - 4)
        << "no ink at the board's right edge";
    EXPECT_TRUE(Is(boardX + boardWidth - 2, boardY + 5, QColor(0, 0, 200))) << "the board reaches its width";
    // A picture of the board for a person to look at, beside the test program.
    QImage shot(last.data(), rowBytes / 4, height, rowBytes, QImage::Format_ARGB32);
    shot.copy(boardX - 20, boardY - 10, boardWidth + 40, 80)
        .save(QCoreApplication::applicationDirPath() + "/score_board_four_values.png");
}

// Pictures declared beyond the limits are never decoded: the banner and the board
// still come, without them.
TEST_F(EngineDecoratedText, PicturesDeclaredBeyondTheLimitsAreLeftOut)
{
    UseScene(L"超大");
    // A PNG header declaring 16384 x 16384 with a tiny body: decoding it would need 1 GB.
    std::string huge = folder + "/huge";
    std::filesystem::create_directories(huge);
    QImage small(1, 1, QImage::Format_ARGB32);
    small.fill(Qt::green);
    small.save(QString::fromStdString(huge + "/000.png"), "PNG");
    {
        std::fstream png(huge + "/000.png", std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[17];   // "IHDR" and its 13 bytes
        png.seekg(12);
        png.read((char*)header, 17);
        const unsigned char side[4] = {0, 0, 0x40, 0};   // 16384, big-endian
        std::copy(side, side + 4, header + 4);
        std::copy(side, side + 4, header + 8);
        uint32_t crc = 0xFFFFFFFFu;   // the chunk's CRC, so the header reads as valid
        for (unsigned char byte : header) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        const unsigned char check[4] = {(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8),
                                        (unsigned char)crc};
        png.seekp(12);
        png.write((const char*)header, 17);
        png.write((const char*)check, 4);
    }
    EXPECT_EQ(QImageReader(QString::fromStdString(huge + "/000.png")).size(), QSize(16384, 16384));
    stTestBanner banner(Widen(huge));
    std::wstring name = core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(WaitForPicture([&] { return InkIn(140, 320, 340, 360); })) << "the text alone";
    EXPECT_TRUE(Is(45, 305, QColor(0, 0, 0)));

    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = 20;
    board->nY = 400;
    ObsCopyText(board->szBackImage, kObsTextChars, (Widen(huge) + L"/000.png").c_str());
    EXPECT_FALSE(std::wstring(core->AddTextScoreSource(board.get())).empty()) << "a board of 1 x 1 without picture";
}

// Hostile packs: tiny files declaring 4096 x 4096 or 8192 x 8192 frames. Each is
// weighed whole (pictures x kept size) before one is decoded: beyond the budget it
// is refused with a log line and ends at once; an atmosphere shown in a small area
// is decoded at that size and shown. The caller never waits for the pictures.
TEST_F(EngineDecoratedText, HugeDeclaredFramesAreWeighedWholeOffTheCallersThread)
{
    UseScene(L"预算");
    std::string side4096 = folder + "/side4096.png", side8192 = folder + "/side8192.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(side4096, 4096, 4096, 200));
    ASSERT_TRUE(huge_png::WriteBlankPng(side8192, 8192, 8192, 200));
    auto pack = [&](const std::string& name, const std::string& frame, int frames) {
        std::string path = folder + "/" + name;
        std::filesystem::create_directories(path);
        for (int i = 0; i < frames; ++i) {
            char file[16];
            snprintf(file, sizeof file, "/%05d.png", i);
            std::filesystem::create_hard_link(frame, path + file);
        }
        return Widen(path);
    };
    wchar_t empty[kObsTextChars] = L"";
    struct stCase {
        std::wstring frames;
        bool atmosphere;
        int area;          // the shown area's width (height 9/16 of it); 0: the pictures' own size
        bool refused;
        const char* proves;
    } cases[] = {
        {pack("b20", side4096, 20), false, 0, true, "20 banner frames of 4096 x 4096 (1280 MB)"},
        {pack("b10000", side4096, 10000), false, 0, true, "10,000 frames: 300 are weighed, still beyond"},
        {pack("a6", side8192, 6), true, 0, true, "six 8192 x 8192 atmosphere frames, kept at 4096 x 4096"},
        {pack("a6small", side8192, 6), true, 320, false, "the same shown at 320 x 180: decoded at that size"},
    };
    int id = 800;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.proves);
        stTestBanner banner(c.frames);
        banner.anim.nWidth = banner.anim.nHeight = 4096;   // as the pack's description declares
        banner.anim.nX = banner.anim.nY = 0;
        banner.anim.nMarqueeId = ++id;
        if (c.atmosphere) {
            banner.info.pText = empty;
            banner.anim.nAtmosphere = 1;
            banner.anim.nMiddleDuration = 60000;
            banner.anim.nAreaWidth = c.area;
            banner.anim.nAreaHeight = c.area * 9 / 16;
        }
        size_t reports = g_notices.Ids().size();
        CUiStallMeter wait;
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        wait.Restart();
        std::wstring name = core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0);
        ASSERT_FALSE(name.empty());
        if (c.refused) {
            EXPECT_TRUE(PumpUntil([&] { return g_notices.Ids().size() > reports; }, 60000)) << "ended at once";
            EXPECT_EQ(g_notices.Ids().back(), id);
            EXPECT_TRUE(CLogCapture::Contains(L"OBS animation refused"));
        } else {
            // Read on a thread of its own, so that the meter sees only what the call
            // left on the caller's thread.
            std::atomic<bool> shown{false}, ended{false};
            std::thread reader([&] {
                while (!shown && !ended) {
                    int rows = 0, bytes = 0;
                    std::vector<uint8_t> picture = GrabPicture(core, &bytes, &rows);
                    shown = !picture.empty() && Near(PixelAt(picture, bytes, 315, 175), QColor(200, 200, 200), 12) &&
                            Near(PixelAt(picture, bytes, 325, 185), QColor(0, 0, 0), 12);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
            });
            PumpUntil([&] { return shown.load(); }, 120000);
            ended = true;
            reader.join();
            EXPECT_TRUE(shown) << "grey over 320 x 180 from (0, 0)";
        }
        qint64 longest = wait.LongestMs();
        long long grown = memory.PeakGrowthMb();
        printf("%s: the caller's longest wait %lld ms, memory grew %lld MB at most\n", c.proves, (long long)longest,
               grown);
        // Decoding on the caller's thread took seconds a frame: the pictures never
        // reach the caller's thread, and nothing beyond the budget and one picture
        // being decoded is held.
        EXPECT_LT(longest, kUiHangCeilingMs);
        EXPECT_LT(grown, c.refused ? 64 : (kBudgetMb + kOnePictureMb + 64));
        ASSERT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

TEST_F(EngineDecoratedText, BannersAndBoardsComeBackAfterARestart)
{
    UseScene(L"重启");
    stTestBanner banner(Pictures("restart/back", 400, 80, QColor(0, 200, 0)));
    std::wstring banned = core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0);
    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = 20;
    board->nY = 400;
    board->nWidth = 100;
    board->nHeight = 30;
    ObsCopyText(board->szBackImage, kObsTextChars, WritePicture(folder, "restart.png", 10, 10, QColor(0, 0, 200)).c_str());
    ObsCopyText(board->szPackName, kObsTextChars, L"61_足球比分");
    std::wstring boarded = core->AddTextScoreSource(board.get());
    ASSERT_FALSE(banned.empty());
    ASSERT_FALSE(boarded.empty());
    ASSERT_EQ(core->StopEngine(), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->SelectScene(L"重启"), 1);
    EXPECT_EQ(core->GetSourceType(banned.c_str()), OBS_KIND_TEXT_ANIMATOR);
    EXPECT_EQ(core->GetSourceType(boarded.c_str()), OBS_KIND_SCORE_BOARD);
    auto read = std::make_unique<stTextScoreInfo>();
    ASSERT_EQ(core->GetTextScoreSource(boarded.c_str(), read.get()), 1);
    EXPECT_STREQ(read->szPackName, L"61_足球比分");
    EXPECT_TRUE(WaitForPicture([&] { return Is(45, 305, QColor(0, 200, 0)) && Is(25, 405, QColor(0, 0, 200)); }));
    // The composed picture, for a person to look at (in the test's data folder).
    QImage picture(last.data(), core->GetVideoWidth(), height, rowBytes, QImage::Format_ARGB32);
    picture.save(QString::fromStdString(folder + "/decorated_text_picture.png"), "PNG");
}

} // namespace
