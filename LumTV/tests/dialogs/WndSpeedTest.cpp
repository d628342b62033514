// The upload speed window on a scripted tester and the test's own clock: the timer
// step's 10 s from the first value, its ends (a failure, no value at all, a clock
// that wraps), the recommendations and texts by average, the test address, the
// closes and what they stop, no module at all, the real module's push stuck in a
// name lookup when the window closes; and pictures of a running and an ended test.
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "ScriptedSpeedTester.h"
#include "StartupTestSupport.h"
#include "dialogs/WndSpeed.h"
#include "tests/StalledLookup.h"
#include "tests/UiStallMeter.h"

#include "DllLoader.h"
#include "TextHelpers.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kTitle = L"星澜测速";
const wchar_t* const kSetting = L"ID_LBE_SPEED_SETTING";
const wchar_t* const kPrompt = L"ID_LBE_SPEED_PROMPT_INFO";
const wchar_t* const kProgressText = L"ID_LBE_SPEED_PROGRESS_DIS";
const wchar_t* const kFailed = L"网络链接失败，请检查您的网络， 稍后再试！";

class WndSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, L"10001"));
        ASSERT_TRUE(main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, L"10001", 15000));
        m_pWnd->SetPushStream(L"rtmp://h/live/", L"room10001_f104916a");
    }
    void TearDown() override
    {
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    // The window as the video page opens it, shown without the modal loop so that
    // the test steps it; the scripted tester unless withModule.
    bool Open(DWORD start, bool withModule = false)
    {
        m_now = start;
        m_pSpeed = new CWndSpeed(L"WndSpeed.xml", L"skin", m_pWnd, nullptr);
        m_pSpeed->SetClockForTest([this] { return m_now; });
        if (!withModule) m_pSpeed->SetTesterForTest(&m_tester);
        if (!m_pSpeed->CreateWnd(m_pWnd->GetHWND(), kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW))
            return false;
        m_hWnd = m_pSpeed->GetHWND();
        m_pSpeed->CenterWindow();
        m_pSpeed->ShowWindow(true, true);
        return PumpUntil([this] { return m_pSpeed->GetPaintManager()->IsWindowInitSent(); });
    }
    CControlUI* Find(const wchar_t* name) { return m_pSpeed->GetPaintManager()->FindControl(name); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText().GetData(); }
    bool Shown(const wchar_t* name) { return Find(name)->IsVisible(); }
    int Slider() { return static_cast<CSliderUI*>(Find(L"ID_SLIDER_SPEED_PROGRESS"))->GetValue(); }
    bool Ended() { return speed_test::Ended(m_pSpeed); }
    int StepUntilEnded(DWORD start) { return speed_test::StepUntilEnded(m_pSpeed, m_now, start); }
    void Click(const wchar_t* name) { dialog_test::Click(m_pSpeed, name); }
    bool Closes() { return PumpUntil([this] { return !IsWindow(m_hWnd); }, 5000); }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    CWndSpeed* m_pSpeed = nullptr;
    HWND m_hWnd = nullptr;
    DWORD m_now = 0;
    CScriptedTester m_tester{&m_now};
};

} // namespace

// The average decides the rows and the bitrate ((average capped at 1795, less 128)
// * 0.9, cut); the text names 854*480 for the 864 x 486 row.
TEST_F(WndSpeed, AverageGivesTheRecommendationAndItsText)
{
    const struct {
        int average;
        int resolution, frameRate, bitrate;
        const wchar_t* text;
    } cases[] = {
        {399, -1, -1, -1, L"当前上行网速太低，请提升网络带宽后直播！"},
        {400, 4, 0, 244, L"分辨率：640*360，帧数：20fps，码率：244"},
        {699, 4, 0, 513, L"分辨率：640*360，帧数：20fps，码率：513"},
        {700, 3, 0, 514, L"分辨率：854*480，帧数：20fps，码率：514"},
        {999, 3, 0, 783, L"分辨率：854*480，帧数：20fps，码率：783"},
        {1000, 0, 1, 784, L"分辨率：1280*720，帧数：25fps，码率：784"},
        {1795, 0, 1, 1500, L"分辨率：1280*720，帧数：25fps，码率：1500"},
        {20000, 0, 1, 1500, L"分辨率：1280*720，帧数：25fps，码率：1500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.average);
        m_tester = CScriptedTester(&m_now);
        m_tester.average = c.average;
        ASSERT_TRUE(Open(5000));
        EXPECT_EQ(StepUntilEnded(5000), 10100);
        EXPECT_EQ(Text(kSetting), c.text);
        EXPECT_EQ(m_pSpeed->GetAdvice().nResolutionRow, c.resolution);
        EXPECT_EQ(m_pSpeed->GetAdvice().nFrameRateRow, c.frameRate);
        EXPECT_EQ(m_pSpeed->GetAdvice().nBitrate, c.bitrate);
        EXPECT_EQ(Text(kProgressText), std::to_wstring(c.average) + L" kbps");
        EXPECT_EQ(Text(kPrompt), L"您的平均上行速度:");
        EXPECT_TRUE(Shown(L"ID_SPEED_TEST_TIP_1"));
        EXPECT_EQ(Slider(), 100);
        EXPECT_EQ(Find(L"ID_CONTROL_SPEED_SPACE")->GetFixedHeight(), 15);
        // The average is read once, then the test stops; a late step does nothing.
        std::vector<std::string> last(m_tester.calls.end() - 2, m_tester.calls.end());
        EXPECT_EQ(last, (std::vector<std::string>{"GetAverageKbps", "StopTest"}));
        size_t calls = m_tester.calls.size();
        m_pSpeed->OnSpeedTimer();
        EXPECT_EQ(m_tester.calls.size(), calls);
        Click(L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(Closes());
        EXPECT_EQ(m_tester.Count("StopTest"), 1) << "OK after a good end stops nothing more";
    }
}

// Nothing measured for 3 s: the 10 s start with the first value; the slider counts
// from there.
TEST_F(WndSpeed, TheTenSecondsStartWithTheFirstValue)
{
    m_tester.current = [](DWORD now) { return now - 1000 < 3000 ? 0 : 900; };
    ASSERT_TRUE(Open(1000));
    EXPECT_EQ(m_tester.calls.front(), "StartTest");
    for (m_now = 1100; m_now <= 1000 + 8000; m_now += 100) m_pSpeed->OnSpeedTimer();
    EXPECT_EQ(Slider(), (8000 - 2900) * 100 / 10000) << "counted from the last step without a value";
    EXPECT_EQ(Text(kProgressText), L"900 kbps");
    EXPECT_EQ(Text(kPrompt), L"正在检查您的上行宽带:");
    EXPECT_FALSE(Ended());
    EXPECT_EQ(StepUntilEnded(1000), 13000);
}

// A tester that never yields a value ends about 10 s after the start, as failed.
TEST_F(WndSpeed, NoValueEndsAfterTenSecondsAsFailed)
{
    m_tester.current = [](DWORD) { return 0; };
    m_tester.average = 0;
    ASSERT_TRUE(Open(1000));
    EXPECT_EQ(StepUntilEnded(1000), 10100);
    EXPECT_EQ(Text(kSetting), kFailed);
    for (const wchar_t* hidden : {kPrompt, kProgressText, L"ID_SPEED_TEST_TIP_1", L"ID_SPEED_TEST_TIP_2"})
        EXPECT_FALSE(Shown(hidden)) << hidden;
    EXPECT_EQ(m_pSpeed->GetAdvice().nResolutionRow, -1);
    // The slider is short of 100: the close button stops the test once more.
    Click(L"ID_BTN_CLOSE");
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_tester.Count("StopTest"), 2);
}

// A negative current value ends the test at the next step, which reads the average.
TEST_F(WndSpeed, AFailureEndsAtTheNextStep)
{
    m_tester.current = [](DWORD now) { return now < 3000 ? 700 : -3; };
    m_tester.average = -3;
    ASSERT_TRUE(Open(1000));
    EXPECT_EQ(StepUntilEnded(1000), 2100);
    EXPECT_EQ(m_tester.Count("GetAverageKbps"), 1);
    EXPECT_EQ(Text(kSetting), kFailed);
}

// GetTickCount wraps after 49.7 days: the differences stay right across it.
TEST_F(WndSpeed, TicksAcrossTheWrap)
{
    const DWORD start = 0xFFFFFFFFu - 4000;
    ASSERT_TRUE(Open(start));
    for (m_now = start + 100; m_now != start + 6000; m_now += 100) m_pSpeed->OnSpeedTimer();
    EXPECT_EQ(Slider(), 59) << "5900 ms after the start, past the wrap";
    EXPECT_EQ(StepUntilEnded(start), 10100);
    EXPECT_EQ(Slider(), 100);
}

// The host's own push address: the URL and the name joined by one "/", nothing
// trimmed.
TEST_F(WndSpeed, TestsThePushUrlAndNameJoinedByOneSlash)
{
    ASSERT_TRUE(Open(1000));
    EXPECT_EQ(m_tester.address, L"rtmp://h/live//room10001_f104916a");
}

// Esc and Cancel while testing stop the test; the window closes with the test.
TEST_F(WndSpeed, ClosingWhileTestingStopsTheTest)
{
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "the close button");
        m_tester = CScriptedTester(&m_now);
        ASSERT_TRUE(Open(1000));
        m_now = 1500;
        m_pSpeed->OnSpeedTimer();
        if (escape) ::PostMessageW(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        else Click(L"ID_BTN_CLOSE");
        EXPECT_TRUE(Closes());
        EXPECT_EQ(m_tester.calls.back(), "StopTest");
        EXPECT_EQ(m_tester.Count("GetAverageKbps"), 0);
    }
}

// Alt+F4 and the owner's close end the window without its buttons: the test
// stops all the same.
TEST_F(WndSpeed, ClosingAnyOtherWayStopsTheTestToo)
{
    const struct {
        const char* how;
        std::function<void(HWND)> close;
    } ways[] = {
        {"WM_CLOSE (Alt+F4)", [](HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); }},
        {"destroyed with its owner", [](HWND window) { ::DestroyWindow(window); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        m_tester = CScriptedTester(&m_now);
        ASSERT_TRUE(Open(1000));
        m_now = 1500;
        m_pSpeed->OnSpeedTimer();
        way.close(m_hWnd);
        EXPECT_TRUE(Closes());
        ASSERT_FALSE(m_tester.calls.empty());
        EXPECT_EQ(m_tester.calls.back(), "StopTest");
        EXPECT_EQ(m_tester.Count("StopTest"), 1);
    }
}

// The real module, its push waiting for a name lookup that nothing interrupts, and
// the window closed by Alt+F4: the UI thread never waits for the lookup, neither at
// the close nor when the module goes, and the push ends by itself afterwards.
TEST_F(WndSpeed, ClosingWhileTheLookupHangsKeepsTheUiGoing)
{
    const char* dist = getenv("KAVRO_DIST");
    std::string module = std::string(dist ? dist : ".") + "/InternetSpeed.so";
    CDllLoader loader;   // in place of the window's own, which looks beside the program
    auto* tester = static_cast<IInternetSpeed*>(loader.LoadAndCreate(Utf8ToWide(module), "CreateInstance"));
    ASSERT_NE(tester, nullptr) << module;
    int threads = stalled_lookup::ThreadCount();
    m_pWnd->SetPushStream(Utf8ToWide(std::string("rtmp://") + stalled_lookup::kHost + "/live"), L"key");
    m_pSpeed = new CWndSpeed(L"WndSpeed.xml", L"skin", m_pWnd, nullptr);
    m_pSpeed->SetTesterForTest(tester);
    ASSERT_TRUE(m_pSpeed->CreateWnd(m_pWnd->GetHWND(), kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW));
    m_hWnd = m_pSpeed->GetHWND();
    m_pSpeed->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([this] { return m_pSpeed->GetPaintManager()->IsWindowInitSent(); }));
    ASSERT_TRUE(stalled_lookup::WaitEntered(10000)) << "the push did not look the name up";

    CUiStallMeter meter;
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Closes());
    loader.FreeAll();   // as the window's loader goes with the window
    EXPECT_TRUE(stalled_lookup::StillHeld()) << "the close or the module's end waited for the lookup";
    RecordProperty("longest_ui_wait_ms", (int)meter.LongestMs());

    stalled_lookup::Release();
    ASSERT_TRUE(stalled_lookup::WaitAllLeft(30000));
    EXPECT_TRUE(PumpUntil([&] { return stalled_lookup::ThreadCount() <= threads; }, 10000)) << "the push ended";
}

// InternetSpeed.so is not beside the test program: no tester, no call, and the
// window says why at once.
TEST_F(WndSpeed, NoModuleIsToldAndCallsNothing)
{
    ASSERT_TRUE(Open(1000, true));
    EXPECT_TRUE(Ended());
    EXPECT_EQ(Text(kSetting), L"测速组件无法加载，请重新安装软件后再试！");
    EXPECT_FALSE(Shown(kProgressText));
    m_now = 30000;
    m_pSpeed->OnSpeedTimer();
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}

// Pictures of a running and an ended test, for a person to look at.
TEST_F(WndSpeed, Pictures)
{
    m_tester.average = 850;
    ASSERT_TRUE(Open(1000));
    m_now = 5000;
    m_pSpeed->OnSpeedTimer();
    QImage running = dialog_test::ShootWindow(m_hWnd, dialog_test::BuildFolder() + "speed_running.png");
    ASSERT_FALSE(running.isNull());
    EXPECT_EQ(running.size(), QSize(414, 245));
    EXPECT_EQ(StepUntilEnded(1000), 10100);
    QImage ended = dialog_test::ShootWindow(m_hWnd, dialog_test::BuildFolder() + "speed_ended.png");
    ASSERT_FALSE(ended.isNull());
    EXPECT_NE(running, ended);
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
}
