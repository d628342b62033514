// The record view's buttons on the real engine, as a host uses them, when the
// recording cannot write or stops writing: a read-only disk, a disk that fills, a
// muxer that is killed. The host is told why in the program's box, the view shows
// its start button again and its clock stops; what was written plays. libobs is one
// per process, so this is the program's only case. The disks are small tmpfs mounts,
// which need root (the project's CI container runs as root); elsewhere it skips.
#include "EngineOutputSupport.h"
#include "EngineWindowTestSupport.h"
#include "MainWndMessages.h"
#include "MsgBoxAnswerer.h"
#include "win32/Process.h"

#include <csignal>
#include <filesystem>

using namespace startup_test;
using namespace DuiLib;

class RecordingOnTheEngine : public CEngineWindowTest {
protected:
    CControlUI* Find(const wchar_t* name) { return m_pWnd->GetMainPaintManager()->FindControl(name); }
    void Click(const wchar_t* name) { m_pWnd->GetMainPaintManager()->SendNotify(Find(name), L"click"); }
};

TEST_F(RecordingOnTheEngine, ARecordingThatCannotWriteOrStopsWritingIsToldAndLeft)
{
    IgnoreBrokenPipe();   // as the program does
    std::string base = m_folders.Root() + "/disks";
    CSmallDisk readOnly(base + "/read-only", 1 << 20, true);
    CSmallDisk fills(base + "/fills", 4 << 20);
    if (!readOnly.Ready() || !fills.Ready()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    ASSERT_EQ(m_pEngine->SetBitrate(800), 1);
    Click(L"OptionUI2");

    enum { kNone, kKill, kFill };
    const struct {
        const char* why;
        std::string folder;
        int ending;
        const wchar_t* told;
        bool cut;   // a file was begun, and plays up to where the writing stopped
    } cases[] = {
        {"a read-only disk", base + "/read-only", kNone, L"录制失败，视频保存路径无法写入，请在设置中更换视频保存路径！",
         false},
        {"the muxer killed", m_folders.Root() + "/killed", kKill,
         L"录制已中断，视频保存到中断之处。录制组件意外退出，请重新录制！", true},
        {"the disk filled", base + "/fills/records", kFill,
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！", true},
        {"a start on the full disk", base + "/fills/records", kNone, L"录制失败，磁盘空间已满，请设置录像磁盘路径！",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(m_pEngine->SetRecordSettings(Utf8ToWide(c.folder).c_str(), 1), 1);
        if (c.ending == kFill) ASSERT_TRUE(fills.FillBut(400 << 10));   // a few seconds at 800 kb/s
        size_t filesBefore = FilesIn(c.folder).size();
        CBoxAnswerer boxes;
        Click(L"ID_MAIN_BTN_START_REC");
        if (c.ending == kKill) {
            std::vector<int> muxers;
            ASSERT_TRUE(PumpUntil([&] {
                muxers = RunningMuxers();
                std::vector<std::string> files = FilesIn(c.folder);
                return muxers.size() == 1 && files.size() == 1 && FileSize(files[0]) > 50000;
            }, kEngineWaitMs)) << "no recording runs";
            EXPECT_TRUE(m_pWnd->IsRecording());
            ASSERT_EQ(kill(muxers[0], SIGKILL), 0);
        }
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }, kEngineWaitMs)) << "the host is not told";
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.told});
        EXPECT_FALSE(m_pWnd->IsRecording());
        EXPECT_TRUE(Find(L"ID_MAIN_BTN_START_REC")->IsVisible());
        EXPECT_FALSE(Find(L"ID_MAIN_BTN_STOP_REC")->IsVisible());
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); }, kEngineWaitMs));
        EXPECT_EQ(m_pEngine->GetStreamTime(), 0) << "the engine records nothing";
        CDuiString clock = Find(L"ID_MAIN_TEXT_REC_TIME")->GetText();
        ::SendMessageW(m_pWnd->GetHWND(), WM_TIMER, MAINWND_TIMER_LIVE_CLOCK, 0);
        EXPECT_EQ(Find(L"ID_MAIN_TEXT_REC_TIME")->GetText(), clock);
        ASSERT_TRUE(RecordingsWritten());
        std::vector<std::string> files = FilesIn(c.folder);
        if (!c.cut) {
            EXPECT_EQ(files.size(), filesBefore) << "the failed start left a file";
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_GT(VideoSecondsWritten(files[0]), 0.5) << "what was written plays";
    }
}
