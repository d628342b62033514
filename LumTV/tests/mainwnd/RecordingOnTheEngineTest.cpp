// The record view's buttons on the real engine, as a host uses them, when the
// recording cannot write or stops writing: a read-only disk, a disk that fills, a
// muxer that is killed, in each format. The host is told why in the program's box, the
// view shows its start button again and its clock stops; what was written plays, as
// the box says, save a torn last fragment. libobs is one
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
    CSmallDisk fillsMp4(base + "/fills-mp4", 4 << 20);
    if (!readOnly.Ready() || !fills.Ready() || !fillsMp4.Ready()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    ASSERT_EQ(m_pEngine->SetBitrate(800), 1);
    Click(L"OptionUI2");

    enum { kNone, kKill, kFill };
    const long kFullDiskRoom = 8 << 10;   // two pages of the tmpfs
    const long kTornTail = 192 << 10;     // a fragment of 1 s at 800 kb/s, its sound and indexes
    const struct {
        const char* why;
        int format;
        std::string folder;
        CSmallDisk* disk;   // the disk that fills
        int ending;
        const wchar_t* told;
        bool cut;   // a file was begun, and plays up to where the writing stopped
    } cases[] = {
        {"a read-only disk", 1, base + "/read-only", nullptr, kNone,
         L"录制失败，视频保存路径无法写入，请在设置中更换视频保存路径！", false},
        {"the muxer killed", 1, m_folders.Root() + "/killed", nullptr, kKill,
         L"录制已中断，视频保存到中断之处。录制组件意外退出，请重新录制！", true},
        {"the disk filled", 1, base + "/fills/records", &fills, kFill,
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！", true},
        {"a start on the full disk", 1, base + "/fills/records", nullptr, kNone,
         L"录制失败，磁盘空间已满，请设置录像磁盘路径！", false},
        {"an MP4's muxer killed", 2, m_folders.Root() + "/killed-mp4", nullptr, kKill,
         L"录制已中断，视频保存到中断之处。录制组件意外退出，请重新录制！", true},
        {"an MP4's disk filled", 2, base + "/fills-mp4/records", &fillsMp4, kFill,
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(m_pEngine->SetRecordSettings(Utf8ToWide(c.folder).c_str(), c.format), 1);
        if (c.disk) ASSERT_TRUE(c.disk->FillBut(400 << 10));   // a few seconds at 800 kb/s
        size_t filesBefore = FilesIn(c.folder).size();
        CBoxAnswerer boxes;
        Click(L"ID_MAIN_BTN_START_REC");
        int cutMs = 0;   // the recording's time when its writing stopped
        double seenPicture = 0, seenSound = 0;   // on the disk at the kill
        if (c.ending == kKill) {
            std::vector<int> muxers;
            ASSERT_TRUE(PumpUntil([&] {
                muxers = RunningMuxers();
                std::vector<std::string> files = FilesIn(c.folder);
                return muxers.size() == 1 && files.size() == 1 && VideoSecondsWritten(files[0]) > 3.0;
            }, kEngineWaitMs)) << "no recording runs";
            EXPECT_TRUE(m_pWnd->IsRecording());
            seenPicture = SecondsWritten(FilesIn(c.folder)[0], "v:0");
            seenSound = SecondsWritten(FilesIn(c.folder)[0], "a:0");
            cutMs = m_pEngine->GetStreamTime();   // after the looks above, which take a while
            ASSERT_EQ(kill(muxers[0], SIGKILL), 0);
        }
        int lastMs = 0;
        ASSERT_TRUE(PumpUntil([&] {
            // A full disk cuts the file when it fills, which the muxer may learn later;
            // the tmpfs may refuse a last write a whole large page at a time, leaving
            // some room: the file then ended when that write found none.
            if (c.ending == kFill) lastMs = std::max(lastMs, m_pEngine->GetStreamTime());
            if (c.ending == kFill && !cutMs && c.disk->FreeBytes() < kFullDiskRoom) cutMs = lastMs;
            return !boxes.texts.empty();
        }, kEngineWaitMs)) << "the host is not told";
        if (!cutMs) cutMs = lastMs;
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
        // What the muxer held unwritten is lost with it (seconds, on a busy machine); what
        // reached the disk plays.
        double cut = cutMs / 1000.0;
        EXPECT_LE(UnreadBytes(files[0]), kTornTail) << "what the disk took does not play";
        EXPECT_GE(SecondsWritten(files[0], "v:0"), seenPicture) << "what was on the disk at the kill";
        EXPECT_GE(SecondsWritten(files[0], "a:0"), seenSound) << "what was on the disk at the kill";
        EXPECT_LE(SecondsWritten(files[0], "v:0"), cut + 1.0);
        double last = std::max(0.0, SecondsWritten(files[0], "v:0") - 1.0);
        EXPECT_FALSE(DecodeFrameAt(files[0], last).isNull()) << "no picture decodes at " << last << " s";
    }
}
