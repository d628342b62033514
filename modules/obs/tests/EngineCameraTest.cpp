// Cameras on a machine without one: the device list is empty, and opening a camera
// fails with WM_OBS_CAMERA_FAILED posted to the main window and no source made.
// Paths that are no V4L2 device nodes are never opened as cameras.
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <cmath>
#include <mutex>

namespace {

// A window procedure that counts the camera failure notices reaching its window and passes each
// message on, counted or not, to DefWindowProcW. The test gives the main window and the pane an
// instance each, so a notice that arrives at the wrong window is told apart from one that arrives
// at the right one.
class CRecordingWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OBS_CAMERA_FAILED) ++m_failures;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    int Failures() const { return m_failures; }

private:
    std::atomic<int> m_failures{0};
};

// Goes by names alone and opens no device: an entry of /dev that starts with "video", such as
// video0, counts as a camera.
bool HasCamera()
{
    // With the error code, a /dev that cannot be opened gives an empty iteration, and so false,
    // instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
        if (entry.path().filename().string().rfind("video", 0) == 0) return true;
    return false;
}

TEST(EngineCamera, WithoutACameraNothingIsListedAndOpeningFailsWithANotice)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (HasCamera()) GTEST_SKIP() << "this machine has a video device; the case is for machines without one";
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    EnsureUiTestApp(true);
    // The windows are created with pointers to these two, so both must outlive them; the windows
    // are destroyed at the end of the test, before these leave scope.
    CRecordingWindow mainProc, paneProc;
    HWND main = CreateWindowExW(0, L"TestMain", L"camera test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr,
                                &mainProc);
    HWND pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 180, main, &paneProc);
    ASSERT_NE(pane, nullptr);
    ShowWindow(main, SW_SHOW);
    PumpUntil([&] { return WidgetFromHandle(main)->isVisible(); });
    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    ASSERT_NE(core, nullptr);
    // The engine is handed only the pane, yet the notices are expected at its parent, the main
    // window.
    ASSERT_EQ(core->Init(pane, L"token", L"2.2.1.1", L"80001"), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->AddScene(L"摄像头"), 1);
    ASSERT_EQ(core->SelectScene(L"摄像头"), 1);

    // One block per text: entry i has its name in block i and its path in block kObsEnumEntries +
    // i. The '#' filling shows whether a call wrote to a buffer.
    std::vector<std::vector<wchar_t>> blocks(2 * kObsEnumEntries, std::vector<wchar_t>(kObsTextChars, L'#'));
    std::vector<wchar_t*> names, paths;
    for (int i = 0; i < kObsEnumEntries; ++i) {
        names.push_back(blocks[(size_t)i].data());
        paths.push_back(blocks[(size_t)(kObsEnumEntries + i)].data());
    }
    int count = kObsEnumEntries;
    EXPECT_EQ(core->EnumVideoDevices(names.data(), paths.data(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names[0][0], L'#');   // nothing written
    // The count is the capacity going in and the number listed coming out. The call above left it
    // at 0, so it is set again; otherwise the check for 0 after the refused call would prove
    // nothing.
    count = kObsEnumEntries;
    EXPECT_EQ(core->EnumVideoDevices(nullptr, nullptr, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(core->EnumVideoDevices(names.data(), paths.data(), nullptr), -1);

    stVideoFormat formats[kObsEnumEntries];
    // The third path begins like a video node but resolves to /etc/passwd, so a test of the prefix
    // alone would let it through.
    for (const wchar_t* path : {L"/dev/video0", L"/etc/passwd", L"/dev/video0/../../etc/passwd", L"", L"/dev/null"}) {
        count = kObsEnumEntries;
        EXPECT_EQ(core->EnumVideoFormats(L"camera", path, formats, &count), -1);
        EXPECT_EQ(count, 0);
    }
    count = 0;
    EXPECT_EQ(core->EnumVideoFormats(L"camera", nullptr, formats, &count), -1);

    // Each failed open is one notice to the main window; nothing is added.
    const wchar_t* unopenable[] = {L"/dev/video0", L"/dev/video7", L"/dev/null", L"/etc/passwd",
                                   L"/dev/video0/../../dev/zero"};
    int posted = 0;
    for (const wchar_t* path : unopenable) {
        std::wstring name = core->AddCameraSource(L"USB Camera", path, 1280, 720, false, 0xFFFFFFFF, 20, 20, 0, 1.0f,
                                                  100, false, false, false, L"", 0, 0);
        EXPECT_EQ(name, L"") << path;
        ++posted;
        // Waiting after each open ties a missing notice to its path. The wait accepts more than
        // expected; the exact comparison after the loop, 5 for these five paths, catches a
        // surplus.
        EXPECT_TRUE(PumpUntil([&] { return mainProc.Failures() >= posted; })) << path;
    }
    EXPECT_EQ(mainProc.Failures(), posted);
    EXPECT_EQ(paneProc.Failures(), 0);
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 0);

    // Refused before any open: no path, an oversize text, a gamma that is no number.
    std::wstring oversize(600, L'x');
    EXPECT_EQ(std::wstring(core->AddCameraSource(L"c", nullptr, 0, 0, false, 0, 0, 0, 0, 1.0f, 100, false, false,
                                                 false, nullptr, 0, 0)), L"");
    EXPECT_EQ(std::wstring(core->AddCameraSource(oversize.c_str(), L"/dev/video0", 0, 0, false, 0, 0, 0, 0, 1.0f, 100,
                                                 false, false, false, nullptr, 0, 0)), L"");
    // NaN compares false with every bound, so a plain check for too small or too large would
    // accept it.
    EXPECT_EQ(std::wstring(core->AddCameraSource(L"c", L"/dev/video0", 0, 0, false, 0, 0, 0, 0, std::nanf(""), 100,
                                                 false, false, false, nullptr, 0, 0)), L"");
    // The condition never holds, so this pumps messages for the whole 100 ms: a notice wrongly
    // posted by the three refused calls gets time to arrive before the count is compared.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(mainProc.Failures(), posted);

    wchar_t device[kObsTextChars], path[kObsTextChars], border[kObsTextChars];
    device[0] = path[0] = border[0] = L'#';
    int width = 0;
    // The name given is the scene's, which is no camera source. The call fails, and still empties
    // the three texts marked with '#' above.
    EXPECT_EQ(core->GetCameraSource(L"摄像头", device, path, &width, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, border),
              -1);
    EXPECT_EQ(device[0], L'\0');
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(border[0], L'\0');
    EXPECT_EQ(core->UpdateCameraSource(L"摄像头", L"c", L"/dev/video0", 0, 0, false, 0, 0, 0, 0, 1.0f, 100, false,
                                       false, false, nullptr, 0, 0),
              -1);

    // Sound inputs: whatever the sound server offers (nothing without one), bounded by the count.
    std::vector<std::vector<wchar_t>> sound(2 * kObsEnumEntries, std::vector<wchar_t>(kObsTextChars, L'#'));
    std::vector<wchar_t*> soundNames, soundIds;
    for (int i = 0; i < kObsEnumEntries; ++i) {
        soundNames.push_back(sound[(size_t)i].data());
        soundIds.push_back(sound[(size_t)(kObsEnumEntries + i)].data());
    }
    // Room for one entry is declared although the buffers hold more, so the second name must keep
    // its '#' however many inputs there are.
    count = 1;
    int inputs = core->EnumAudioCaptureDevices(soundNames.data(), soundIds.data(), &count);
    EXPECT_GE(inputs, 0);
    EXPECT_LE(count, 1);
    EXPECT_EQ(inputs, count);
    EXPECT_EQ(soundNames[1][0], L'#');
    count = 0;
    EXPECT_EQ(core->EnumAudioCaptureDevices(soundNames.data(), soundIds.data(), &count), 0);
    EXPECT_EQ(soundNames[1][0], L'#');
    count = 5;
    EXPECT_EQ(core->EnumAudioCaptureDevices(nullptr, soundIds.data(), &count), -1);
    EXPECT_EQ(count, 0);

    // A camera's sound needs the camera.
    int output = -1;
    float volume = -1.0f;
    // Marked again, as the failed GetCameraSource emptied it; the check below then shows that this
    // call empties it too.
    device[0] = L'#';
    EXPECT_EQ(core->GetCameraAudio(L"摄像头", device, path, &output, &volume, nullptr, nullptr), -1);
    EXPECT_EQ(device[0], L'\0');
    EXPECT_EQ(core->SetCameraAudio(L"摄像头", nullptr, nullptr, 1, 1.0f, 0, false), -1);
    EXPECT_EQ(core->SetCameraAudio(nullptr, L"mic", L"id", 1, 1.0f, 0, false), -1);

    // The engine goes first, while the pane it was given still exists; destroying the main window
    // then takes its child pane along.
    core->Release();
    DestroyWindow(main);
}

} // namespace
