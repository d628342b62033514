// The live-status reporter against a loopback site: only the newest waiting
// request is sent, a request in flight is never cut short by a push, and the
// reporter's end does not wait for a site that does not answer.
#include "../../Common/tests/LoopbackServer.h"
#include "LiveStatusThread.h"
#include "ReportInfo.h"
#include "StartupTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace startup_test;

namespace {

// The site's live-status path; every request waits until the test opens the gate.
class CGatedSite {
public:
    CGatedSite()
    {
        m_server.Server().Post("/app/room/updatelivestatus", [this](const httplib::Request& request, httplib::Response& reply) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_bodies.push_back(request.body);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
            reply.set_content(R"({"status":200,"data":"ok"})", "application/json");
        });
        m_server.Start();
    }
    ~CGatedSite()
    {
        Open();
        m_server.Stop();
    }
    int Port() const { return m_server.Port(); }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bOpen = true;
        m_changed.notify_all();
    }
    // Waits (bounded) until count requests have arrived; returns what arrived.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_bodies.size() >= count; });
        return m_bodies;
    }

private:
    CLoopbackServer m_server;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_bodies;
    bool m_bOpen = false;
};

} // namespace

class LiveStatus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folders.Ready()); }
    CTestFolders m_folders;
};

TEST_F(LiveStatus, OnlyTheNewestWaitingRequestIsSent)
{
    CGatedSite site;
    m_folders.PointSiteAt(site.Port());
    LiveStatusThread reporter;

    reporter.PushLiveStatus("token=t1&live_status=1");
    ASSERT_EQ(site.WaitFor(1).size(), 1u);   // in flight, held at the site
    reporter.PushLiveStatus("token=t1&live_status=0");
    reporter.PushLiveStatus("token=t2&live_status=1");
    site.Open();
    // The request in flight ends whole; of the two pushes made meanwhile only the
    // newer one is sent.
    ASSERT_EQ(site.WaitFor(2), (std::vector<std::string>{"token=t1&live_status=1", "token=t2&live_status=1"}));
    reporter.PushLiveStatus("token=t3&live_status=0");
    EXPECT_EQ(site.WaitFor(3), (std::vector<std::string>{"token=t1&live_status=1", "token=t2&live_status=1",
                                                          "token=t3&live_status=0"}));
}

TEST_F(LiveStatus, EndingTheReporterDoesNotWaitForASilentSite)
{
    CGatedSite site;
    m_folders.PointSiteAt(site.Port());
    auto reporter = std::make_unique<LiveStatusThread>();
    reporter->PushLiveStatus("token=t1&live_status=1");
    ASSERT_EQ(site.WaitFor(1).size(), 1u);

    auto ended = std::async(std::launch::async, [&] { reporter.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    ended.wait();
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
