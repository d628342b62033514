// A host program that stands outside the install folder and loads the engine from it,
// as the engine's interface allows (this test program is one: it lives in the tests'
// folder, and names no install folder once the engine is loaded). The engine decodes
// its pictures with the decoder beside its own module.
#include "EngineOutputSupport.h"
#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>

namespace {

TEST(EngineOutsideHost, APictureShowsThroughTheDecoderBesideTheEngine)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    const std::string dist = DistFolder();
    // Nothing but the engine's own place leads to the decoder.
    unsetenv("KAVRO_DIST");
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    ASSERT_FALSE(std::filesystem::is_regular_file(self.parent_path() / "PictureDecoder"));
    ASSERT_FALSE(std::filesystem::is_regular_file(self.parent_path().parent_path() / "PictureDecoder"));
    ASSERT_TRUE(std::filesystem::exists(dist + "/PictureDecoder")) << "the install folder holds the decoder";

    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    InstallDailyLog();
    CDllLoader loader;
    auto* core = static_cast<IObsCore*>(loader.LoadAndCreate(Widen(dist) + L"/OBS.so", "CreateInstance"));
    ASSERT_NE(core, nullptr) << "OBS.so loads from the install folder";
    ASSERT_GT(core->Init(nullptr, L"token", L"2.2.1.1", L"20099"), 0);
    ASSERT_GT(core->StartEngine(), 0);
    ASSERT_GE(core->AddScene(L"外部宿主"), 0);
    ASSERT_EQ(core->SelectScene(L"外部宿主"), 1);

    // Left half red, right half blue: decoded, not a blank or a stand-in.
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
    std::string path = folder + "/halves.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    std::wstring name = core->AddImageSource(Widen(path).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(name.empty());
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{8, 16, QColor(255, 0, 0)}, {56, 16, QColor(0, 0, 255)}}, &report)) << report;
    EXPECT_FALSE(EngineLogContains(folder, L"decoder not started"));
    core->Release();
}

} // namespace
