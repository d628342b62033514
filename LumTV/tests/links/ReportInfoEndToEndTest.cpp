// The frozen-picture monitor end to end: the real engine composes the picture, the
// site simulator gives the settings and takes the reports and the remote log.
#include "EngineTestSupport.h"
#include "LumTVWnd.h"
#include "ReportInfo.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "UploadLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

const char* const kToken = "e2e-monitor-token-5f1c";

} // namespace

class MonitorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(m_site.Start()) << "the site simulator (node site-sim/main.js) did not start";
        m_folders.PointSiteAt(SitePort());
    }
    void TearDown() override
    {
        m_monitor.reset();
        m_gate->Close();
        if (m_engine)
            m_engine->Release();
    }
    int SitePort() const { return std::stoi(m_site.Base().substr(m_site.Base().rfind(':') + 1)); }
    bool SetCheckData(const std::string& json)
    {
        return m_site.Call("POST", "/config", "{\"checkData\":" + json + "}").isObject();
    }
    // The engine with one scene; skips the case where it cannot run.
    bool StartEngine()
    {
        if (!HasDisplay())
            return false;
        // A small output keeps the composing and the video's decoding light.
        m_engine = LoadEngine(m_loader);
        if (!m_engine || m_engine->Init(nullptr, L"token", L"2.2.1.1", L"10001") <= 0 ||
            m_engine->SetVideoWidth(640) <= 0 || m_engine->SetVideoHeight(360) <= 0 || m_engine->StartEngine() <= 0) {
            ADD_FAILURE() << "the engine did not start";
            if (m_engine)
                m_engine->Release();
            m_engine = nullptr;
        }
        if (m_engine && (m_engine->AddScene(L"场景一") < 0 || m_engine->SelectScene(L"场景一") != 1))
            ADD_FAILURE() << "no scene";
        m_gate->Open(m_engine);
        return m_engine != nullptr;
    }
    // Starts the monitor with the option on; each sample wait passes at the time the
    // settings give, the thread stops waiting after maxSamples of them.
    void StartMonitor(int maxSamples)
    {
        m_monitor = std::make_unique<CReportInfo>(stMonitorHost{m_gate, m_option, L"10001"});
        m_monitor->SetWaitHookForTest([this, maxSamples](CReportInfo::MonitorWait kind, DWORD ms) -> DWORD {
            std::lock_guard<std::mutex> lock(m_lock);
            if (kind != CReportInfo::WAIT_SAMPLE)
                return ms;
            ++m_nSamples;
            m_changed.notify_all();
            return m_nSamples > maxSamples || ms > 300000 ? INFINITE : ms;
        });
        ASSERT_TRUE(m_monitor->MonitorFreezingPic());
    }
    // Waits (bounded) until the thread asks for its count-th sample wait.
    bool WaitForSampleWait(int count, int boundSeconds)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(boundSeconds), [&] { return m_nSamples >= count; });
    }
    Json::Value Requests(const std::string& path) const { return m_site.Call("GET", "/requests?path=" + path)["requests"]; }
    bool WaitForLog(const wchar_t* text)
    {
        for (int i = 0; i < 2400; ++i) {   // 60 s at least: the bound only ends a failure
            if (startup_test::LogText(m_folders.AppData()).find(text) != std::wstring::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    void ExpectNoTokenInTheLog()
    {
        std::wstring log = startup_test::LogText(m_folders.AppData());
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(log.find(Utf8ToWide(kToken)), std::wstring::npos);
    }

    startup_test::CTestFolders m_folders;
    CSiteSimulator m_site;
    CDllLoader m_loader;
    IObsCore* m_engine = nullptr;
    std::shared_ptr<stEngineGate> m_gate = std::make_shared<stEngineGate>();
    std::shared_ptr<std::atomic<bool>> m_option = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<CReportInfo> m_monitor;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nSamples = 0;
};

TEST_F(MonitorEndToEnd, AStillSceneIsReportedWithRoomAndAddress)
{
    if (!StartEngine())
        GTEST_SKIP() << "the engine needs an X display";
    ASSERT_NE(m_engine->AddImageSource(WritePicture(m_folders.Root(), "still.png", m_engine->GetVideoWidth(),
                                                    m_engine->GetVideoHeight(), QColor(40, 90, 200)).c_str(),
                                       100, false, 0xFFFFFF, 20, 20, 0),
              nullptr);
    ASSERT_TRUE(SetCheckData(R"({"bMonitorFreezingPic":true,"nMonitorTime":2000})"));
    StartMonitor(12);
    // Four samples half a second apart make a cycle. A cycle that began before the
    // engine drew the picture is not still, so the report may come a cycle later;
    // after it the thread waits its back-off, which never passes here.
    ASSERT_TRUE(WaitForSampleWait(5, 60));
    Json::Value reports;
    for (int i = 0; i < 1200 && reports.empty(); ++i) {
        reports = Requests("/vesk/err-report");
        if (reports.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(reports.size(), 1u);
    std::string body = reports[0]["body"].asString();
    ASSERT_EQ(body.rfind("data=", 0), 0u) << body;
    Json::Value report;
    ASSERT_TRUE(Json::Reader().parse(UrlDecode(body.substr(5)), report)) << body;
    EXPECT_EQ(report["rnum"].asString(), "10001");
    EXPECT_EQ(report["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(report["msg"].asString(), "画面停止");
    ExpectNoTokenInTheLog();
}

TEST_F(MonitorEndToEnd, ANoiseVideoGoesUnreportedForThreeCyclesUntilAStillPictureCoversIt)
{
    if (!StartEngine())
        GTEST_SKIP() << "the engine needs an X display";
    // Grey with strong noise that changes every frame, covering the whole output; played in a loop.
    std::string clip = m_folders.Root() + "/noise.mp4";
    std::string size = std::to_string(m_engine->GetVideoWidth()) + "x" + std::to_string(m_engine->GetVideoHeight());
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=gray:size=" + size +
                          ":rate=25,noise=alls=100:allf=t+u -t 4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                          clip;
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg made no clip";
    stVideoListInfo info;
    std::wstring path = Widen(clip);
    info.AddItem(path.c_str(), (int)path.size());
    info.nSourceType = 53;
    info.nVolume = 0;
    info.bReplay = true;
    info.bNoLocalMonitor = true;
    ASSERT_FALSE(std::wstring(m_engine->AddMediaSource(nullptr, &info)).empty());
    ASSERT_TRUE(SetCheckData(R"({"bMonitorFreezingPic":true,"nMonitorTime":2000})"));
    StartMonitor(1000);
    // Three whole cycles (twelve samples) without a report.
    ASSERT_TRUE(WaitForSampleWait(13, 120));
    EXPECT_EQ(Requests("/vesk/err-report").size(), 0u);
    // The same monitor then sees a still picture put over the video: its samples
    // were real pictures all along.
    ASSERT_NE(m_engine->AddImageSource(WritePicture(m_folders.Root(), "cover.png", m_engine->GetVideoWidth(),
                                                    m_engine->GetVideoHeight(), QColor(200, 60, 60))
                                           .c_str(),
                                       100, false, 0xFFFFFF, 20, 20, 0),
              nullptr);
    for (int i = 0; i < 2400 && Requests("/vesk/err-report").size() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(Requests("/vesk/err-report").size(), 1u);
    ExpectNoTokenInTheLog();
}

TEST_F(MonitorEndToEnd, TheSiteSwitchingItOffSendsOneRemoteLogLineAndEndsTheThread)
{
    CUploadLog::GetInstance()->SetToken(Utf8ToWide(kToken));
    AddSecretValue(Utf8ToWide(kToken));
    ASSERT_TRUE(SetCheckData(R"({"bMonitorFreezingPic":false})"));
    StartMonitor(0);
    ASSERT_TRUE(WaitForLog(L"Freezing pic safe to exit"));
    std::vector<std::string> lines;
    for (int i = 0; i < 2400 && lines.empty(); ++i) {
        for (const Json::Value& request : Requests("/app/room/liveveskaddlog")) {
            std::string line = UrlDecode(request["form"]["logContent"].asString());
            if (line.find("monitor freezing pic") != std::string::npos)
                lines.push_back(line);
        }
        if (lines.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(lines, std::vector<std::string>{"monitor freezing pic, bMonitor:0, ReGetInfo:4\r\n"});
    EXPECT_EQ(Requests("/vesk/get-check-data").size(), 1u);
    EXPECT_EQ(m_nSamples, 0);
    ExpectNoTokenInTheLog();
}
