// The engine loaded from a folder that holds no picture decoder, by a host that has
// none beside it either (a broken install): its pictures stay blank, and the host is
// told so once, however many pictures it adds.
#include "EngineOutputSupport.h"
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace {

const UINT kTestMark = WM_USER + 990;   // posted behind the engine's notices

class CNoticeWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OBS_DECODER_MISSING) ++missing;
        if (message == kTestMark) ++marks;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    int missing = 0;   // UI thread only
    std::atomic<int> marks{0};
};

TEST(EngineWithoutDecoder, TheHostIsToldOnceThatPicturesCannotBeDecoded)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    // The engine alone, copied into a folder of its own.
    std::string folder = MakeDataFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/engine");
    std::filesystem::copy_file(DistFolder() + "/OBS.so", folder + "/engine/OBS.so");
    unsetenv("KAVRO_DIST");
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    InstallDailyLog();

    EnsureUiTestApp(true);
    CNoticeWindow mainProc, paneProc;
    HWND main = CreateWindowExW(0, L"TestMain", L"decoder test", WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr,
                                &mainProc);
    HWND pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 160, 90, main, &paneProc);
    ASSERT_NE(pane, nullptr);
    CDllLoader loader;
    auto* core = static_cast<IObsCore*>(loader.LoadAndCreate(Widen(folder) + L"/engine/OBS.so", "CreateInstance"));
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->Init(pane, L"token", L"2.2.1.1", L"20096"), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_GE(core->AddScene(L"无解码"), 0);
    ASSERT_EQ(core->SelectScene(L"无解码"), 1);

    // Three pictures, each left blank for want of the decoder.
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        std::wstring path = WritePicture(folder, name, 32, 32, QColor(255, 0, 0));
        EXPECT_FALSE(std::wstring(core->AddImageSource(path.c_str(), 100, false, 0, 0, 0, 0)).empty());
        EXPECT_TRUE(PumpUntil([&] {
            return EngineLogContains(folder, L"OBS picture not decoded: " + path + L": decoder not started");
        })) << "left blank: the decoder is missing";
    }
    // Notices are handled in their order: once the mark is, every notice was.
    PostMessageW(main, kTestMark, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return mainProc.marks > 0; }));
    EXPECT_EQ(mainProc.missing, 1) << "told once";
    core->Release();
    DestroyWindow(main);
}

} // namespace
