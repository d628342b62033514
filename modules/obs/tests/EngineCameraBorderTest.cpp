// The camera's border on the real engine. No camera exists on the machines this runs
// on: a stand-in picture is listed as the camera (KAVRO_CAMERA_STAND_IN) and shown
// where the device's picture would be; the border is the engine's, whatever is under
// it. The border picture covers the camera's size, the camera is shrunk into its
// opening, and the border goes with its option and comes back after a restart.
#include "EngineFixture.h"
#include <gtest/gtest.h>
#include <QPainter>

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20035"));

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);
const int kWidth = 320, kHeight = 240, kLeft = 40, kTop = 30;

// The camera's picture: red with a green square in its top-left corner, so that a
// picture shrunk into the opening can be told from one covered by the border.
std::wstring WriteStandIn(const std::string& folder)
{
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
    picture.fill(kRed);
    QPainter(&picture).fillRect(0, 0, 40, 40, kGreen);
    std::string path = folder + "/stand-in.png";
    return picture.save(QString::fromStdString(path), "PNG") ? Widen(path) : L"";
}

// A blue frame around a transparent opening at (kLeft, kTop), as border packs draw.
std::wstring WriteBorder(const std::string& folder)
{
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
    picture.fill(kBlue);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(kLeft, kTop, kWidth - 2 * kLeft, kHeight - 2 * kTop, Qt::transparent);
    std::string path = folder + "/border.png";
    return picture.save(QString::fromStdString(path), "PNG") ? Widen(path) : L"";
}

class EngineCameraBorder : public CEngineTest {
protected:
    bool Shows(const std::vector<stExpectedPixel>& expected)
    {
        return WaitForPixels(core, expected, &report);
    }
    int Apply(const wchar_t* name, bool border)
    {
        return core->UpdateCameraSource(name, L"Stand-in camera", standIn.c_str(), kWidth, kHeight, false,
                                        0xFFFFFFFF, 20, 20, 0, 1.0f, 100, false, false, border, frame.c_str(), kLeft,
                                        kTop);
    }
    std::wstring standIn, frame;
    std::string report;
};

// Border on: blue on the frame, the camera (its green corner too) inside the opening.
const std::vector<stExpectedPixel> kBordered = {
    {10, 10, kBlue}, {kWidth - 10, kHeight - 10, kBlue}, {kWidth / 2, 10, kBlue},
    {kLeft + 10, kTop + 10, kGreen}, {kWidth / 2, kHeight / 2, kRed}, {kWidth + 20, 20, kBlack},
};
// Border off: the camera's own picture at its full size.
const std::vector<stExpectedPixel> kPlain = {
    {10, 10, kGreen}, {kWidth - 10, kHeight - 10, kRed}, {kWidth / 2, 10, kRed}, {kWidth + 20, 20, kBlack},
};

TEST_F(EngineCameraBorder, TheBorderShowsOverTheCameraWithItsOptionAndAfterARestart)
{
    standIn = WriteStandIn(folder);
    frame = WriteBorder(folder);
    ASSERT_FALSE(standIn.empty() || frame.empty());
    setenv("KAVRO_CAMERA_STAND_IN", (folder + "/stand-in.png").c_str(), 1);
    ASSERT_GE(core->AddScene(L"摄像头边框"), 0);
    ASSERT_EQ(core->SelectScene(L"摄像头边框"), 1);

    // Listed and measured like a device.
    std::vector<std::vector<wchar_t>> blocks(2, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> names(kObsEnumEntries, blocks[0].data()), paths(kObsEnumEntries, blocks[1].data());
    int count = 1;
    ASSERT_EQ(core->EnumVideoDevices(names.data(), paths.data(), &count), 1);
    EXPECT_EQ(std::wstring(paths[0]), standIn);
    stVideoFormat formats[kObsEnumEntries];
    count = kObsEnumEntries;
    ASSERT_EQ(core->EnumVideoFormats(names[0], paths[0], formats, &count), 1);
    EXPECT_EQ(formats[0].nWidth, kWidth);
    EXPECT_EQ(formats[0].nHeight, kHeight);

    std::wstring name = core->AddCameraSource(names[0], paths[0], kWidth, kHeight, false, 0xFFFFFFFF, 20, 20, 0, 1.0f,
                                              100, false, false, true, frame.c_str(), kLeft, kTop);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(Shows(kBordered)) << report;
    ASSERT_TRUE(WaitForPicture([] { return true; }));
    QImage(last.data(), core->GetVideoWidth(), height, rowBytes, QImage::Format_ARGB32)
        .copy(0, 0, 480, 300)
        .save(QString::fromStdString(DistFolder() + "/../camera_border_engine.png"), "PNG");

    ASSERT_EQ(Apply(name.c_str(), false), 1);
    EXPECT_TRUE(Shows(kPlain)) << "the option off: " << report;
    ASSERT_EQ(Apply(name.c_str(), true), 1);
    EXPECT_TRUE(Shows(kBordered)) << "on again: " << report;

    // A chroma key and transparency change the camera, never its border.
    ASSERT_EQ(core->UpdateCameraSource(name.c_str(), names[0], paths[0], kWidth, kHeight, true, 0xFFFF0000, 100, 20,
                                       0, 1.0f, 100, false, false, true, frame.c_str(), kLeft, kTop), 1);
    EXPECT_TRUE(Shows({{10, 10, kBlue}, {kWidth / 2, kHeight / 2, kBlack}, {kLeft + 10, kTop + 10, kGreen}}))
        << "keyed: " << report;
    ASSERT_EQ(Apply(name.c_str(), true), 1);

    ASSERT_EQ(core->StopEngine(), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->SelectScene(L"摄像头边框"), 1);
    EXPECT_TRUE(Shows(kBordered)) << "after a restart: " << report;
    wchar_t device[kObsTextChars], path[kObsTextChars], picture[kObsTextChars];
    int width = 0, h = 0, similarity = 0, blend = 0, spill = 0, opacity = 0, left = 0, top = 0;
    bool keyOn = true, flipH = true, flipV = true, border = false;
    uint32_t keyColor = 0;
    float gamma = 0;
    ASSERT_EQ(core->GetCameraSource(name.c_str(), device, path, &width, &h, &keyOn, &keyColor, &similarity, &blend,
                                    &spill, &gamma, &opacity, &flipH, &flipV, &border, &left, &top, picture), 1);
    EXPECT_TRUE(border);
    EXPECT_EQ(std::wstring(picture), frame);
    EXPECT_EQ(left, kLeft);
    EXPECT_EQ(top, kTop);
    ASSERT_EQ(Apply(name.c_str(), false), 1);
    EXPECT_TRUE(Shows(kPlain)) << "off after a restart: " << report;
}

} // namespace
