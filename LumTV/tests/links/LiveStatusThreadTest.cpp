// The live-status reporter against the site simulator, which holds its replies
// back as told: only the newest waiting request is sent, a request in flight is
// never cut short by a push, a reply that is not JSON is dropped, and the
// reporter's end keeps its bound even while the site does not answer.
#include "LiveStatusThread.h"
#include "ReportInfo.h"
#include "StartupTestSupport.h"
#include "UploadLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace startup_test;

namespace {

const char* const kPath = "/app/room/updatelivestatus";
const std::string kToken = "a0e69ff2e3a174ce956c19f6";   // host1 of the simulator
const std::string kLive = "token=" + kToken + "&live_status=1";
const std::string kNotLive = "token=" + kToken + "&live_status=0";
const wchar_t* const kTimeOut = L"LiveStatusThread::Stop wait thread close time out";

} // namespace

class LiveStatus : public TSimulatorSuite<LiveStatus> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(s_bStarted) << "the site simulator did not start (node and site-sim/node_modules are needed)";
        ASSERT_TRUE(s_pSim->Reset());
        const std::string base = s_pSim->Base();
        m_folders.PointSiteAt(std::stoi(base.substr(base.rfind(':') + 1)));
    }
    // The next reply of the live-status path waits delayMs; a body replaces the site's.
    static void Script(int delayMs, const char* body = nullptr)
    {
        Json::Value script;
        script["path"] = kPath;
        script["delayMs"] = delayMs;
        if (body) script["body"] = body;
        ASSERT_TRUE(s_pSim->Script(script));
    }
    // The bodies the site received, once at least count have come (bounded wait).
    static std::vector<std::string> WaitForBodies(size_t count)
    {
        std::vector<std::string> bodies;
        for (int round = 0; round < 3000; ++round) {   // 60 s at least: the bound only ends a failure
            bodies.clear();
            Json::Value recorded = s_pSim->Call("GET", std::string("/requests?prefix=") + kPath);
            for (const Json::Value& request : recorded["requests"])
                bodies.push_back(request["body"].asString());
            if (bodies.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return bodies;
    }
    std::wstring Log() const { return LogText(m_folders.AppData()); }
    static size_t Count(const std::wstring& text, const std::wstring& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    CTestFolders m_folders;
};


TEST_F(LiveStatus, OnlyTheNewestWaitingRequestFollowsTheOneInFlight)
{
    Script(1500);
    LiveStatusThread reporter;
    reporter.PushLiveStatus(kLive);
    ASSERT_EQ(WaitForBodies(1).size(), 1u);   // in flight, held by the site
    // Two pushes before the worker is free again: the second replaces the first.
    reporter.PushLiveStatus(kLive);
    reporter.PushLiveStatus(kNotLive);
    ASSERT_EQ(WaitForBodies(2), (std::vector<std::string>{kLive, kNotLive}));
    // The reply of the second is logged once it came (the site answers at once now).
    std::wstring log;
    size_t first = std::wstring::npos, second = std::wstring::npos;
    for (int round = 0; round < 3000 && second == std::wstring::npos; ++round) {
        log = Log();
        first = log.find(L"LiveStatusThread::SetLiveStatus live_status=1");
        second = first == std::wstring::npos ? first : log.find(L"LiveStatusThread::SetLiveStatus live_status=0", first);
        if (second == std::wstring::npos) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reporter.Stop();
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_NE(second, std::wstring::npos);
    EXPECT_EQ(log.find(std::wstring(kToken.begin(), kToken.end())), std::wstring::npos) << "the token in the log";
}

TEST_F(LiveStatus, AReplyThatIsNotJsonIsDroppedWithoutALogLine)
{
    Script(0, "<html>busy</html>");
    LiveStatusThread reporter;
    reporter.PushLiveStatus(kLive);
    ASSERT_EQ(WaitForBodies(1).size(), 1u);
    // The next push is the first thing sent after it: the dropped one is not sent again.
    reporter.PushLiveStatus(kNotLive);
    ASSERT_EQ(WaitForBodies(2), (std::vector<std::string>{kLive, kNotLive}));
    reporter.Stop();
    std::wstring log = Log();
    EXPECT_EQ(Count(log, L"LiveStatusThread::SetLiveStatus live_status="), 1u);
    EXPECT_NE(log.find(L"LiveStatusThread::SetLiveStatus live_status=0"), std::wstring::npos);
}

TEST_F(LiveStatus, StopWhenIdleEndsTheWorkerWithinItsWait)
{
    LiveStatusThread reporter;
    reporter.Stop();
    reporter.Stop();   // a second stop, and the destructor's, find nothing to do
    EXPECT_EQ(Log().find(kTimeOut), std::wstring::npos);
    EXPECT_TRUE(WaitForBodies(0).empty()) << "the first empty pass sends nothing";
}

TEST_F(LiveStatus, StopDuringALongRequestKeepsItsBoundAndSendsNothingAfter)
{
    Script(10000);
    auto reporter = std::make_unique<LiveStatusThread>();
    reporter->PushLiveStatus(kLive);
    ASSERT_EQ(WaitForBodies(1).size(), 1u);
    reporter->PushLiveStatus(kNotLive);   // waits behind the request, never sent

    auto stopped = std::async(std::launch::async, [&] { reporter->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "Stop waited for the site";
    reporter->PushLiveStatus(kLive);   // after the stop: never sent
    reporter.reset();

    // A fresh reporter at once: its start must not revive the stopped worker, whose
    // request is still being aborted. Its request is the next the site sees.
    LiveStatusThread next;
    next.PushLiveStatus(kNotLive + "&mark");
    EXPECT_EQ(WaitForBodies(2), (std::vector<std::string>{kLive, kNotLive + "&mark"}));

    // The stopped request is aborted (curl's code 42), not left to run its 10 s.
    auto aborted = [] {
        for (const stRemoteLogEntry& entry : CUploadLog::GetInstance()->GetWaiting())
            if (entry.nType == 2 && entry.strContent.find(L"updatelivestatus") != std::wstring::npos &&
                entry.strContent.find(L":42") != std::wstring::npos)
                return true;
        return false;
    };
    bool seen = false;
    for (int round = 0; round < 3000 && !seen; ++round) {
        seen = aborted();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << "the stopped request was not aborted";
    for (const stRemoteLogEntry& entry : CUploadLog::GetInstance()->GetWaiting())
        EXPECT_EQ(entry.strContent.find(std::wstring(kToken.begin(), kToken.end())), std::wstring::npos);
    EXPECT_EQ(Count(Log(), L"SetLiveStatus live_status=1"), 0u) << "the aborted request logs no reply";
}

TEST_F(LiveStatus, FrozenPictureMonitorStartsAgainAndStopsWithoutTimeOut)
{
    CReportInfo monitor(nullptr);
    EXPECT_FALSE(monitor.IsMonitorRunning());
    for (int round = 0; round < 2; ++round) {
        monitor.MonitorFreezingPic();
        EXPECT_TRUE(monitor.IsMonitorRunning());
        monitor.StopMonitorFreezingPic();
        EXPECT_FALSE(monitor.IsMonitorRunning());
    }
    EXPECT_EQ(LogText(m_folders.AppData()).find(L"wait freezing pic thread close time out"), std::wstring::npos);
}
