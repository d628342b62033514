// Text with background on the real engine: the strip of head, body and rear pictures
// with the text over it, read back from the composed picture, each setter, and the
// source surviving a restart of the engine. The text is painted through the host's
// Qt application, as in the programs.
#include "EngineFixture.h"
#include <gtest/gtest.h>
#include <functional>

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20016"));

// The composed picture as runs of plain colours (Hue) along one row; blends at the
// seams (runs shorter than three pixels) are left out.
struct stRun {
    char hue;
    int from, to;   // [from, to)
};

std::vector<stRun> RowRuns(const std::vector<uint8_t>& picture, int rowBytes, int y, int width)
{
    std::vector<stRun> runs;
    for (int x = 0; x < width;) {
        char hue = Hue(PixelAt(picture, rowBytes, x, y));
        int end = x;
        while (end < width && Hue(PixelAt(picture, rowBytes, end, y)) == hue) ++end;
        if (end - x >= 3 && hue != '?') {
            if (!runs.empty() && runs.back().hue == hue) runs.back().to = end;
            else runs.push_back({hue, x, end});
        }
        x = end;
    }
    return runs;
}

std::string Hues(const std::vector<stRun>& runs)
{
    std::string text;
    for (const stRun& r : runs) text += r.hue;
    return text;
}

class EngineTextBack : public CEngineTest {
protected:
    void SetUp() override
    {
        CEngineTest::SetUp();
        if (!Ready()) return;
        head = WritePicture(folder, "head.png", 30, 60, QColor(255, 0, 0));
        body = WritePicture(folder, "body.png", 10, 60, QColor(0, 255, 0));
        rear = WritePicture(folder, "rear.png", 30, 60, QColor(0, 0, 255));
    }
    // The strip's hues along a row near its top, above the text.
    std::string TopRow() { return Hues(RowRuns(last, rowBytes, 3, core->GetVideoWidth())); }
    stRun TopRun(char hue)
    {
        for (const stRun& r : RowRuns(last, rowBytes, 3, core->GetVideoWidth()))
            if (r.hue == hue) return r;
        return {hue, 0, 0};
    }
    // The strip's height: down the body's middle until the canvas shows.
    int StripHeight()
    {
        stRun green = TopRun('G');
        int x = (green.from + green.to) / 2, y = 3;
        while (y < height && Hue(PixelAt(last, rowBytes, x, y)) != 'K') ++y;
        return y;
    }
    std::string BodyHues()
    {
        stRun green = TopRun('G');
        return HuesIn(last, rowBytes, green.from, 0, green.to, StripHeight());
    }
    std::wstring AddStrip(const wchar_t* text, uint32_t color)
    {
        std::wstring face = L"微软雅黑";
        stTextInfo info;
        info.pText = const_cast<wchar_t*>(text);
        info.pFontFace = face.data();
        info.nFontSize = 60;
        info.dwColor = color;
        info.pHeadPicture = head.data();
        info.pBodyPicture = body.data();
        info.pRearPicture = rear.data();
        info.nPictureIndex = 0;
        return core->AddTextBackSource(&info, nullptr, 0);
    }

    std::wstring head, body, rear;
};

TEST_F(EngineTextBack, TheStripAndItsTextShowAndFollowEverySetter)
{
    ASSERT_GE(core->AddScene(L"背景文字"), 0);
    ASSERT_EQ(core->SelectScene(L"背景文字"), 1);
    std::wstring name = AddStrip(L"测试文字", 0xFFFFFFFF);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT_BACK);

    // Head, body and rear side by side at the top-left corner, white text on the body.
    ASSERT_TRUE(WaitForPicture([&] { return TopRow() == "RGBK" && BodyHues().find('W') != std::string::npos; }))
        << TopRow() << " / " << BodyHues();
    int stripHeight = StripHeight();
    int bodyWidth = TopRun('G').to - TopRun('G').from;
    EXPECT_GT(stripHeight, 60);   // scaled to the text
    EXPECT_EQ(TopRun('R').from, 0);
    EXPECT_NEAR(TopRun('R').to, 30 * stripHeight / 60, 3) << "the head keeps its proportions";
    EXPECT_EQ(HuesIn(last, rowBytes, 0, stripHeight + 2, 300, stripHeight + 20), "K") << "nothing below the strip";

    EXPECT_EQ(core->SetTextBackColor(name.c_str(), 0xFFFFFF00), 1);
    EXPECT_TRUE(WaitForPicture([&] { std::string h = BodyHues(); return h.find('Y') != std::string::npos && h.find('W') == std::string::npos; }))
        << BodyHues();

    EXPECT_EQ(core->SetTextBackOutlineColor(name.c_str(), 0xFFFF00FF), 1);
    EXPECT_EQ(core->SetTextBackOutlineSize(name.c_str(), 4), 1);
    EXPECT_EQ(core->SetTextBackOutlineOpacity(name.c_str(), 100), 1);
    EXPECT_TRUE(WaitForPicture([&] { return BodyHues().find('M') == std::string::npos; })) << "no outline while it is off";
    EXPECT_EQ(core->SetTextBackUseOutline(name.c_str(), true), 1);
    EXPECT_TRUE(WaitForPicture([&] { return BodyHues().find('M') != std::string::npos; })) << BodyHues();

    // Kept beside the program folder for a person to look at.
    QImage(last.data(), core->GetVideoWidth(), height, rowBytes, QImage::Format_ARGB32)
        .copy(0, 0, 600, 200)
        .save(QString::fromStdString(DistFolder() + "/../text_back_engine.png"), "PNG");

    // A transparent text leaves its outline on the body.
    EXPECT_EQ(core->SetTextBackOpacity(name.c_str(), 0), 1);
    EXPECT_TRUE(WaitForPicture([&] { std::string h = BodyHues(); return h.find('Y') == std::string::npos && h.find('M') != std::string::npos; }))
        << BodyHues();
    EXPECT_EQ(core->SetTextBackOpacity(name.c_str(), 100), 1);
    EXPECT_EQ(core->SetTextBackUseOutline(name.c_str(), false), 1);

    // A longer text and a larger size widen and heighten the strip.
    EXPECT_EQ(core->SetTextBackContent(name.c_str(), L"测试文字，更长一些", nullptr), 1);
    EXPECT_TRUE(WaitForPicture([&] { return TopRun('G').to - TopRun('G').from > bodyWidth + 100; })) << TopRow();
    EXPECT_EQ(core->SetTextBackSize(name.c_str(), 90), 1);
    EXPECT_TRUE(WaitForPicture([&] { return StripHeight() > stripHeight + 30; })) << StripHeight();

    // Another pack: the pictures swap sides.
    EXPECT_EQ(core->SetTextBackPictures(name.c_str(), 5, rear.c_str(), body.c_str(), head.c_str()), 1);
    EXPECT_TRUE(WaitForPicture([&] { return TopRow() == "BGRK"; })) << TopRow();

    for (auto set : {&IObsCore::SetTextBackBold, &IObsCore::SetTextBackItalic, &IObsCore::SetTextBackUnderline})
        EXPECT_EQ((core->*set)(name.c_str(), true), 1);
    EXPECT_EQ(core->SetTextBackFont(name.c_str(), L"宋体"), 1);
    EXPECT_EQ(core->RefreshTextBackSource(name.c_str()), 1);
    EXPECT_TRUE(WaitForPicture([&] { return TopRow() == "BGRK" && BodyHues().find('Y') != std::string::npos; }))
        << TopRow() << " / " << BodyHues();

    stTextReadBack back;
    stTextInfo& read = back.info;
    ASSERT_EQ(core->GetTextBackSource(name.c_str(), &read), 1);
    EXPECT_STREQ(back.text, L"测试文字，更长一些");
    EXPECT_STREQ(back.face, L"宋体");
    EXPECT_EQ(read.nFontSize, 90);
    EXPECT_EQ(read.dwColor, 0xFFFFFF00u);
    EXPECT_TRUE(read.bBold && read.bItalic && read.bUnderline);
    EXPECT_FALSE(read.bOutline);
    EXPECT_EQ(read.dwOutlineColor, 0xFFFF00FFu);
    EXPECT_FLOAT_EQ(read.fOutlineSize, 4.0f);
    EXPECT_EQ(read.nPictureIndex, 5);
    EXPECT_EQ(std::wstring(back.head), rear);
    EXPECT_EQ(std::wstring(back.rear), head);

    // A pack whose pictures are gone leaves the text alone on the canvas.
    std::wstring gone = Widen(folder) + L"/gone/head.png";
    EXPECT_EQ(core->SetTextBackPictures(name.c_str(), -1, gone.c_str(), gone.c_str(), gone.c_str()), 1);
    EXPECT_TRUE(WaitForPicture([&] {
        std::string hues = HuesIn(last, rowBytes, 0, 0, 900, 200);
        return hues.find('Y') != std::string::npos && hues.find('G') == std::string::npos;
    }));
    ASSERT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// The largest size with the longest text makes a strip wider than any texture may
// be: it is drawn smaller, whole, head first.
TEST_F(EngineTextBack, AStripTooLargeForATextureIsDrawnSmaller)
{
    ASSERT_GE(core->AddScene(L"大字"), 0);
    ASSERT_EQ(core->SelectScene(L"大字"), 1);
    std::wstring longText(511, L'宽');
    std::wstring name = AddStrip(longText.c_str(), 0xFFFFFFFF);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetTextBackSize(name.c_str(), 1000), 1);
    EXPECT_TRUE(WaitForPicture([&] { return Hue(PixelAt(last, rowBytes, 3, 3)) == 'R' && TopRow().rfind("RG", 0) == 0; }))
        << TopRow();
    ASSERT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Saved with its scene, the source comes back drawn after the engine starts again.
TEST_F(EngineTextBack, ComesBackAfterARestart)
{
    ASSERT_GE(core->AddScene(L"重启"), 0);
    ASSERT_EQ(core->SelectScene(L"重启"), 1);
    std::wstring name = AddStrip(L"重启之后", 0xFFFFFFFF);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetTextBackUnderline(name.c_str(), true), 1);
    ASSERT_EQ(core->StopEngine(), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->SelectScene(L"重启"), 1);
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT_BACK);
    wchar_t text[kObsTextChars];
    stTextInfo read;
    read.pText = text;
    ASSERT_EQ(core->GetTextBackSource(name.c_str(), &read), 1);
    EXPECT_STREQ(text, L"重启之后");
    EXPECT_TRUE(read.bUnderline);
    EXPECT_TRUE(WaitForPicture([&] { return TopRow() == "RGBK" && BodyHues().find('W') != std::string::npos; }))
        << TopRow() << " / " << BodyHues();
}

} // namespace
