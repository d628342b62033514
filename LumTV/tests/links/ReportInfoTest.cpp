// The frozen-picture monitor: its sampling rules on pictures made here, and its
// thread against the recording fake engine and a loopback site, every wait of the
// thread answered by the test instead of the clock.
#include "LoopbackServer.h"
#include "FakeObsCore.h"
#include "JsonText.h"
#include "LumTVWnd.h"
#include "ReportInfo.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "UploadLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

using namespace startup_test;

namespace {

// Builds a picture with four bytes a pixel and no row padding, and gives every byte the same
// value. The luminance weights 299, 587 and 114 add up to 1000, so a grey up to 127 is sampled as
// itself: 80 reads as 80. The size_t cast comes first so that the product is not computed in int.
std::vector<uint8_t> Picture(int width, int height, uint8_t grey)
{
    return std::vector<uint8_t>((size_t)width * height * 4, grey);
}

// Writes one pixel in the blue, green, red order the sampler reads and leaves its fourth byte
// alone. Nothing checks x and y, so the caller must keep them inside the picture.
void SetPixel(std::vector<uint8_t>& picture, int width, int x, int y, uint8_t b, uint8_t g, uint8_t r)
{
    uint8_t* p = picture.data() + ((size_t)y * width + x) * 4;
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

stFreezingGrid DefaultGrid()
{
    return MakeFreezingGrid(FreezingPicConfig(), 1280, 720);
}

// The tests make variants by replacing the first "200", "60000" or "true" found in this text. A
// new member placed ahead of those must not contain the same characters, or the wrong value gets
// edited.
const char* const kDefaultSettings =
    R"({"status":200,"data":{"bMonitorFreezingPic":true,"nMonitorTime":60000,"nSampleNum":4,)"
    R"("xMonitorPointNum":8,"yMonitorPointNum":8,"fHStartPos":0.25,"fHEndPos":0.75,"fVStartPos":0.25,)"
    R"("fVEndPos":0.75,"fSamePercent":0.8}})";

} // namespace

TEST(FreezingRules, DefaultGridOfA1280x720OutputSamplesItsPoints)
{
    stFreezingGrid grid = DefaultGrid();
    // The default area runs from a quarter to three quarters of each side, cut into 8 steps: 1280
    // x 0.25 = 320 and 640 / 8 = 80 across, 720 x 0.25 = 180 and 360 / 8 = 45 down. The last point
    // is therefore at 880, 495 and not on the area's far edge. The interval is the cycle divided
    // by its samples, 60000 / 4 = 15000 ms.
    EXPECT_EQ(grid.nX0, 320);
    EXPECT_EQ(grid.nDx, 80);
    EXPECT_EQ(grid.nY0, 180);
    EXPECT_EQ(grid.nDy, 45);
    EXPECT_EQ(grid.nInterval, 15000);
    ASSERT_EQ(grid.Points(), 64);

    // Each point at x = 320 + 80k, y = 180 + 45j gets its own grey; the rest stays
    // black, so any point read off its place reads 0.
    std::vector<uint8_t> picture = Picture(1280, 720, 0);
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            // Greys 1 to 64 differ from the black background and stay below 128, where the signed
            // reading of bytes would turn them negative. Row 1, column 0 gets 9 and must come back
            // as values[8], which also fixes the row by row order of the results.
            uint8_t grey = (uint8_t)(j * 8 + k + 1);
            SetPixel(picture, 1280, 320 + 80 * k, 180 + 45 * j, grey, grey, grey);
        }
    // No grey used here can give -1, so a point the sampler skipped would show.
    std::vector<int> values(64, -1);
    ASSERT_TRUE(SampleFreezingGrid(grid, picture.data(), picture.size(), values.data()));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(values[i], i + 1) << "point " << i;
}

TEST(FreezingRules, LuminanceReadsTheBytesAsSigned)
{
    // The expected value is (299 b + 587 g + 114 r) / 1000 in integer arithmetic on signed bytes.
    // For 100, 50, 20 that is (29900 + 29350 + 2280) / 1000 = 61530 / 1000, cut to 61.
    struct {
        uint8_t b, g, r;
        int expected;
        const char* why;
    } cases[] = {
        {200, 200, 200, -56, "a light grey reads as -56: bytes above 127 are negative"},
        {100, 50, 20, 61, "the first byte weighs 299, the second 587, the third 114"},
        {0, 128, 0, -75, "-128 x 587 / 1000 truncates toward zero"},
        {255, 0, 0, 0, "-299 / 1000 truncates to 0, not -1"},
    };
    stFreezingGrid grid = MakeFreezingGrid(FreezingPicConfig(), 4, 4);
    // The grid is reduced to the single point at 0, 0, so the one value returned depends on
    // nothing but that pixel's bytes. The int behind &value has room for exactly one point.
    grid.nColumns = grid.nRows = 1;
    grid.nX0 = grid.nY0 = 0;
    for (const auto& c : cases) {
        std::vector<uint8_t> picture = Picture(4, 4, 0);
        SetPixel(picture, 4, 0, 0, c.b, c.g, c.r);
        // Signed bytes can only give -128 to 127, so 1000 would reveal a value that was never
        // written.
        int value = 1000;
        ASSERT_TRUE(SampleFreezingGrid(grid, picture.data(), picture.size(), &value));
        EXPECT_EQ(value, c.expected) << c.why;
    }
}

// The limit for 64 points is 0.8 x 64 = 51.2, so 52 unchanged points (0.8125) are a frozen picture
// and 51 (0.797) are not.
TEST(FreezingRules, TheShareOfUnchangedPointsDecidesTheReport)
{
    struct {
        int changing;      // the first points change in one of the samples
        int changedSample; // in which sample they change
        bool frozen;
        const char* why;
    } cases[] = {
        {12, 1, true, "52 of 64 unchanged reach 0.8"},
        {13, 2, false, "51 of 64 stay below 0.8"},
        {1, 3, true, "only the top-left point moving: 63 of 64"},
        {13, 3, false, "a change in the last sample counts as well"},
        {0, 1, true, "a still picture"},
    };
    for (const auto& c : cases) {
        // The table holds one sample after another, 64 points each, so point p of sample s is at s
        // x 64 + p. With changedSample 2, point 5 is entry 133. All other entries stay 7, which
        // means a single differing sample is enough to count a point as changed.
        std::vector<int> table(4 * 64, 7);
        for (int p = 0; p < c.changing; ++p)
            table[(size_t)c.changedSample * 64 + p] = 8;
        int unchanged = CountUnchangedPoints(table, 4, 64);
        EXPECT_EQ(unchanged, 64 - c.changing) << c.why;
        EXPECT_EQ(IsFrozenPicture(unchanged, 64, 0.8), c.frozen) << c.why;
    }
}

TEST(FreezingRules, SettingsReplyIsReadByTypeAndStatus)
{
    FreezingPicConfig config;
    int status = 0;
    std::string reply = std::string(kDefaultSettings);
    // Only the status becomes text here. The parser takes "200" as 200, while a quoted number
    // among the settings is refused further down.
    reply.replace(reply.find("200"), 3, "\"200\"");
    reply.replace(reply.find("60000"), 5, "2000");
    ASSERT_EQ(ParseFreezingPicReply(reply, config, &status), FREEZING_REPLY_OK) << "a status given as text";
    EXPECT_TRUE(config.bMonitorFreezingPic);
    EXPECT_EQ(config.nMonitorTime, 2000);
    EXPECT_DOUBLE_EQ(config.fSamePercent, 0.8);

    struct {
        const char* reply;
        FreezingReply result;
        int status;
        const char* why;
    } refused[] = {
        {R"({"status":500,"data":{"bMonitorFreezingPic":true}})", FREEZING_REPLY_STATUS, 500, "a status other than 200"},
        {"<html>busy</html>", FREEZING_REPLY_NOT_JSON, 0, "no JSON"},
        {R"({"status":200,"data":{"nMonitorTime":"60000"}})", FREEZING_REPLY_BAD_VALUE, 200,
         "a string where a number belongs"},
        {R"({"status":200,"data":{"nSampleNum":1e12}})", FREEZING_REPLY_BAD_VALUE, 200, "a number no int holds"},
        {R"({"status":200,"data":[1,2]})", FREEZING_REPLY_BAD_VALUE, 200, "data that is no object"},
    };
    for (const auto& r : refused) {
        FreezingPicConfig untouched;
        // 9 is neither the default of 4 nor a value from the replies, so both a partial write and
        // a reset to defaults would be noticed.
        untouched.nSampleNum = 9;
        EXPECT_EQ(ParseFreezingPicReply(r.reply, untouched, &status), r.result) << r.why;
        // The variable is shared by all the cases, so the 0 expected for the HTML reply must be
        // written by the parser itself: the case before it left 500 there.
        EXPECT_EQ(status, r.status) << r.why;
        EXPECT_EQ(untouched.nSampleNum, 9) << r.why << ": a refused reply changes nothing";
    }

    // Missing members read as false and zeros, which the ranges then turn into defaults.
    ASSERT_EQ(ParseFreezingPicReply(R"({"status":200,"data":{"bMonitorFreezingPic":true}})", config, &status),
              FREEZING_REPLY_OK);
    // config still held 4 samples from the first reply, so the 0 shows that a missing member
    // overwrites the old value instead of keeping it.
    EXPECT_EQ(config.nSampleNum, 0);
    ApplyFreezingRanges(config);
    EXPECT_EQ(config.nSampleNum, 4);
    EXPECT_EQ(config.nMonitorTime, 60000);
    EXPECT_EQ(config.xMonitorPointNum, 8);
    // A start of 0 is allowed by itself, as the whole-width case of the next test shows. It is
    // replaced here because the end is 0 too, which leaves no width, and then both ends of the
    // pair take their defaults.
    EXPECT_DOUBLE_EQ(config.fHStartPos, 0.25);
    EXPECT_DOUBLE_EQ(config.fHEndPos, 0.75);
    EXPECT_DOUBLE_EQ(config.fSamePercent, 0.8);
}

TEST(FreezingRules, SettingsOutsideTheirRangesTakeTheirDefaults)
{
    typedef std::function<void(FreezingPicConfig&)> Change;
    struct {
        Change given;
        // A null function means that the ranges must turn the given value back into the default,
        // so the expected settings stay as constructed.
        Change kept;   // what the ranges leave of it (unchanged fields stay default)
        const char* why;
    } cases[] = {
        {[](FreezingPicConfig& c) { c.nSampleNum = 1; }, nullptr, "one sample would report every cycle"},
        {[](FreezingPicConfig& c) { c.nSampleNum = 101; }, nullptr, "samples beyond 100"},
        {[](FreezingPicConfig& c) { c.nSampleNum = 2; }, [](FreezingPicConfig& c) { c.nSampleNum = 2; },
         "two samples are the fewest compared"},
        {[](FreezingPicConfig& c) { c.nMonitorTime = 999; }, nullptr, "a cycle under a second"},
        {[](FreezingPicConfig& c) { c.nMonitorTime = 2000; }, [](FreezingPicConfig& c) { c.nMonitorTime = 2000; },
         "two seconds are kept"},
        {[](FreezingPicConfig& c) { c.xMonitorPointNum = 0; c.yMonitorPointNum = -3; }, nullptr, "no points"},
        {[](FreezingPicConfig& c) { c.xMonitorPointNum = 65; }, nullptr, "more than 64 points a row"},
        {[](FreezingPicConfig& c) { c.fHStartPos = 0.8; }, nullptr, "a start right of the end"},
        {[](FreezingPicConfig& c) { c.fVEndPos = 1.5; }, nullptr, "an end beyond the picture"},
        {[](FreezingPicConfig& c) { c.fHStartPos = 0; c.fHEndPos = 1; },
         [](FreezingPicConfig& c) { c.fHStartPos = 0; c.fHEndPos = 1; }, "the whole width is kept"},
        {[](FreezingPicConfig& c) { c.fSamePercent = 0; }, nullptr, "a share of 0 would report every cycle"},
        {[](FreezingPicConfig& c) { c.fSamePercent = 1.0; }, [](FreezingPicConfig& c) { c.fSamePercent = 1.0; },
         "all points unchanged is kept"},
    };
    for (const auto& c : cases) {
        FreezingPicConfig config, expected;
        c.given(config);
        if (c.kept)
            c.kept(expected);
        // All nine numeric settings are compared after this call, not just the one given, so a
        // correction that spills over into a neighbouring setting fails the case as well.
        ApplyFreezingRanges(config);
        EXPECT_EQ(config.nMonitorTime, expected.nMonitorTime) << c.why;
        EXPECT_EQ(config.nSampleNum, expected.nSampleNum) << c.why;
        EXPECT_EQ(config.xMonitorPointNum, expected.xMonitorPointNum) << c.why;
        EXPECT_EQ(config.yMonitorPointNum, expected.yMonitorPointNum) << c.why;
        EXPECT_DOUBLE_EQ(config.fHStartPos, expected.fHStartPos) << c.why;
        EXPECT_DOUBLE_EQ(config.fHEndPos, expected.fHEndPos) << c.why;
        EXPECT_DOUBLE_EQ(config.fVStartPos, expected.fVStartPos) << c.why;
        EXPECT_DOUBLE_EQ(config.fVEndPos, expected.fVEndPos) << c.why;
        EXPECT_DOUBLE_EQ(config.fSamePercent, expected.fSamePercent) << c.why;
    }
}

TEST(FreezingRules, ABufferRegrownSmallerThanTheGridIsNeverReadBeyond)
{
    // The last point of this grid is at 880, 495 of a 1280 wide picture. Its three colour bytes
    // end at (495 x 1280 + 880) x 4 + 3 = 2537923, which is the size the buffers below are
    // measured against.
    stFreezingGrid grid = DefaultGrid();
    // The engine asks for a 100 x 50 picture: far less than the grid of a 1280 x 720 one reaches.
    EXPECT_GE(RegrownCaptureSize(400, 50, grid), grid.BytesNeeded());
    // The arguments are bytes per row and rows. A large picture gets 32 spare bytes per row, (7680
    // + 32) x 1080 = 8328960. The small one above would come to only 21600 that way, so the grid's
    // own need has to set the lower limit.
    EXPECT_EQ(RegrownCaptureSize(1920 * 4, 1080, grid), (size_t)(1920 * 4 + 32) * 1080);

    // Exactly sized heap buffers: one byte short is refused unread; the full size reads
    // the last point from its last bytes.
    std::vector<uint8_t> shortBuffer(grid.BytesNeeded() - 1, 0);
    std::vector<int> values(64, 1000);
    EXPECT_FALSE(SampleFreezingGrid(grid, shortBuffer.data(), shortBuffer.size(), values.data()));
    // The refusal has to come before the first point is stored, so even values[0], whose pixel
    // lies well inside the short buffer, keeps its 1000.
    EXPECT_EQ(values[0], 1000);
    std::vector<uint8_t> exact(grid.BytesNeeded(), 0);
    exact[exact.size() - 3] = exact[exact.size() - 2] = exact[exact.size() - 1] = 50;
    ASSERT_TRUE(SampleFreezingGrid(grid, exact.data(), exact.size(), values.data()));
    // Three bytes of 50 give 50 only if they are the blue, green and red of the last point. A
    // needed size that included the fourth byte would shift them by one and give (587 + 114) x 50
    // / 1000 = 35.
    EXPECT_EQ(values[63], 50);
    EXPECT_EQ(values[62], 0);
}

TEST(FreezingRules, ReportBodyDecodesToRoomAddressAndMessage)
{
    // The room number carries "&" and "=" on purpose: left unencoded, they would split the form
    // body into a second field.
    std::string body = MakeVideoStopBody("10001&x=1", "127.0.0.1");
    ASSERT_EQ(body.rfind("data=", 0), 0u);
    EXPECT_EQ(body.find('&'), std::string::npos) << "the room's \"&\" stays inside the one field";
    std::string json = UrlDecode(body.substr(5));
    // The writer's layout: members by name over several lines, the message escaped.
    EXPECT_EQ(json, "{\n   \"ip\" : \"127.0.0.1\",\n   \"msg\" : \"\\u753b\\u9762\\u505c\\u6b62\",\n"
                    "   \"rnum\" : \"10001&x=1\"\n}\n");
    Json::Value report;
    ASSERT_TRUE(ParseJsonText(json, report));
    EXPECT_EQ(report["msg"].asString(), "画面停止");
    EXPECT_EQ(report["rnum"].asString(), "10001&x=1");
    EXPECT_EQ(report["ip"].asString(), "127.0.0.1");
}

// ---- the thread ----------------------------------------------------------------------

namespace {

// The site's three paths the monitor uses; settings replies are queued by the test
// (the last one repeats).
class CMonitorSite {
public:
    // The handlers run on the server's threads while the test reads the counters, so the shared
    // members are touched under m_lock. The paths are registered before Start, so no request can
    // arrive ahead of its handler.
    CMonitorSite()
    {
        m_server.Server().Get("/vesk/get-check-data", [this](const httplib::Request&, httplib::Response& reply) {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_nFetches;
            // The front is copied before it may be popped, and the last reply is never removed.
            // Queued A, B, C are served as A, B, C, C and so on. The queue must not be empty,
            // since front() needs an element.
            std::string text = m_settings.front();
            if (m_settings.size() > 1)
                m_settings.pop_front();
            reply.set_content(text, "application/json");
        });
        m_server.Server().Post("/vesk/err-report", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_reports.push_back(request.body);
            reply.set_content(R"({"status":200,"data":"ok"})", "application/json");
        });
        m_server.Server().Get("/ajax/ajax/ip", [](const httplib::Request& request, httplib::Response& reply) {
            reply.set_content(request.remote_addr, "text/plain");
        });
        m_server.Start();
    }
    int Port() const { return m_server.Port(); }
    // Takes no lock, so it belongs before Start, while the monitor is not yet fetching.
    void QueueSettings(std::deque<std::string> replies) { m_settings = std::move(replies); }
    int Fetches() const { std::lock_guard<std::mutex> lock(m_lock); return m_nFetches; }
    std::vector<std::string> Reports() const { std::lock_guard<std::mutex> lock(m_lock); return m_reports; }

private:
    CLoopbackServer m_server;
    mutable std::mutex m_lock;
    std::deque<std::string> m_settings{kDefaultSettings};
    int m_nFetches = 0;
    std::vector<std::string> m_reports;
};

// What the thread waited for, and how many reports the site had when it did.
struct stWaitSeen {
    CReportInfo::MonitorWait kind;
    DWORD ms;
    // Ties the reports to the order of the waits: a wait seen with 1 report proves that the report
    // reached the site before the thread asked for that wait.
    size_t reports;
    bool operator==(const stWaitSeen& o) const { return kind == o.kind && ms == o.ms && reports == o.reports; }
};

// Lets a failed comparison print the waits as values. It has to share the namespace of stWaitSeen,
// or the test library's lookup by argument type would not find it.
std::ostream& operator<<(std::ostream& out, const stWaitSeen& w)
{
    return out << "{" << w.kind << ", " << w.ms << ", " << w.reports << "}";
}

} // namespace

class MonitorThread : public ::testing::Test {
protected:
    // The monitor is created but not started, so each test can first set the frame and the replies
    // and then call Start.
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(m_site.Port());
        m_gate->Open(&m_engine);
        m_monitor = std::make_unique<CReportInfo>(stMonitorHost{m_gate, m_option, L"10001"});
    }
    void TearDown() override
    {
        // The monitor goes first, because its thread uses the engine through the gate and calls a
        // hook that writes to this fixture.
        m_monitor.reset();
        m_gate->Close();
    }
    // Starts the monitor; answer gives each wait's milliseconds (by its number from 0),
    // INFINITE holding the thread there until the test stops it.
    void Start(std::function<DWORD(size_t index, CReportInfo::MonitorWait kind, DWORD ms)> answer)
    {
        // The hook runs on the monitor's thread and must be set before that thread starts. It
        // holds answer by value because it outlives this call.
        m_monitor->SetWaitHookForTest([this, answer](CReportInfo::MonitorWait kind, DWORD ms) {
            std::unique_lock<std::mutex> lock(m_lock);
            size_t index = m_waits.size();
            // Reports() takes the site's lock while m_lock is held. This cannot deadlock, as the
            // site's handlers never take m_lock.
            m_waits.push_back({kind, ms, m_site.Reports().size()});
            m_changed.notify_all();
            // Unlocked before the answer is asked for, so the test's function does not run under
            // the fixture's lock.
            lock.unlock();
            return answer(index, kind, ms);
        });
        ASSERT_TRUE(m_monitor->MonitorFreezingPic());
    }
    // The waits seen once count of them came (bounded).
    std::vector<stWaitSeen> WaitsOnceThereAre(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // On a time-out the list is returned as it is, possibly shorter than count, so callers
        // check its size or compare it whole. It can also be longer, unless an INFINITE answer
        // holds the thread at the last wait.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waits.size() >= count; });
        return m_waits;
    }
    bool ThreadEnded()
    {
        // Polls the log for the thread's exit line for at least 400 x 25 ms = 10 s.
        for (int i = 0; i < 400; ++i) {
            if (LogText(m_folders.AppData()).find(L"Freezing pic safe to exit") != std::wstring::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    CTestFolders m_folders;
    CMonitorSite m_site;
    CFakeObsCore m_engine;
    std::shared_ptr<stEngineGate> m_gate = std::make_shared<stEngineGate>();
    // Shared with the monitor and atomic, because a test may flip it while the thread is running.
    // It starts switched on.
    std::shared_ptr<std::atomic<bool>> m_option = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<CReportInfo> m_monitor;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<stWaitSeen> m_waits;
};

typedef CReportInfo R;

TEST_F(MonitorThread, AStillPictureIsReportedAndTheNextSampleWaitsTheBackOffMore)
{
    m_engine.SetFrame(1280, 720, Picture(1280, 720, 80));
    // 0 lets a normal wait pass at once. The only wait above 15000 is the one with the back-off
    // added, 300000 + 15000 = 315000, and INFINITE parks the thread there so that the list stays
    // at five entries.
    Start([](size_t, R::MonitorWait, DWORD ms) { return ms > 15000 ? INFINITE : 0; });
    std::vector<stWaitSeen> waits = WaitsOnceThereAre(5);
    EXPECT_EQ(waits, (std::vector<stWaitSeen>{{R::WAIT_SAMPLE, 15000, 0}, {R::WAIT_SAMPLE, 15000, 0},
                                              {R::WAIT_SAMPLE, 15000, 0}, {R::WAIT_SAMPLE, 15000, 0},
                                              {R::WAIT_SAMPLE, 315000, 1}}));
    EXPECT_EQ(m_engine.CountCalls("GetCurrentPic"), 4);
    std::vector<std::string> reports = m_site.Reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].rfind("data=", 0), 0u);
    Json::Value report;
    ASSERT_TRUE(ParseJsonText(UrlDecode(reports[0].substr(5)), report)) << reports[0];
    EXPECT_EQ(report["rnum"].asString(), "10001");
    EXPECT_EQ(report["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(report["msg"].asString(), "画面停止");
}

TEST_F(MonitorThread, FiveFailedFetchesEndTheMonitor)
{
    m_site.QueueSettings({R"({"status":500,"data":"busy"})"});
    Start([](size_t, R::MonitorWait, DWORD) { return 0; });
    ASSERT_TRUE(ThreadEnded());
    EXPECT_EQ(m_site.Fetches(), 5);
    // Five fetches have four waits between them, and the fifth failure ends the thread without
    // another one. The list is final once the thread has ended, so an extra wait would break the
    // equality.
    EXPECT_EQ(WaitsOnceThereAre(4), std::vector<stWaitSeen>(4, {R::WAIT_FETCH_RETRY, 300000, 0}));
    EXPECT_EQ(m_engine.CountCalls("GetCurrentPic"), 0);
}

TEST_F(MonitorThread, TheSiteSwitchingTheMonitorOffLeavesOneRemoteLogLine)
{
    std::string off = kDefaultSettings;
    off.replace(off.find("true"), 4, "false");
    // The first two replies count as failed fetches and the third is valid but switches the
    // monitor off. The number after ReGetInfo is the tries left: 5 - 3 = 2.
    m_site.QueueSettings({"not json", R"({"status":403})", off});
    Start([](size_t, R::MonitorWait, DWORD) { return 0; });
    ASSERT_TRUE(ThreadEnded());
    EXPECT_EQ(m_site.Fetches(), 3);
    int lines = 0;
    for (const stRemoteLogEntry& entry : CUploadLog::GetInstance()->GetWaiting())
        lines += entry.strContent == L"monitor freezing pic, bMonitor:0, ReGetInfo:2\r\n" && entry.nType == 1;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(m_engine.CountCalls("GetCurrentPic"), 0);
}

TEST_F(MonitorThread, TheOptionOffDuringACycleKeepsThatCycleFromBeingCompared)
{
    m_engine.SetFrame(1280, 720, Picture(1280, 720, 80));
    auto option = m_option;
    // The second wait switches the option off, the third on again: the first cycle
    // misses one slot; the second is whole.
    Start([option](size_t index, R::MonitorWait, DWORD ms) -> DWORD {
        // Waits 0 to 3 belong to the first cycle. The option is off when wait 1 passes, so that
        // slot takes no picture, and it is on again for the slots after waits 2 and 3. The cycle
        // ends with 3 captures instead of 4.
        if (index == 1) *option = false;
        if (index == 2) *option = true;
        return ms > 15000 ? INFINITE : 0;
    });
    std::vector<stWaitSeen> waits = WaitsOnceThereAre(9);
    ASSERT_EQ(waits.size(), 9u);
    // Still no report at wait 4, where a comparison of the first cycle would already have shown
    // one. Waits 4 to 7 bring four captures, which gives 3 + 4 = 7 in all and the report before
    // wait 8.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(waits[i], (stWaitSeen{R::WAIT_SAMPLE, 15000, 0})) << "wait " << i;
    EXPECT_EQ(waits[8], (stWaitSeen{R::WAIT_SAMPLE, 315000, 1}));
    EXPECT_EQ(m_engine.CountCalls("GetCurrentPic"), 7);
}

TEST_F(MonitorThread, ASlotWhoseCaptureFailsTwiceIsLeftOut)
{
    // No picture at all: a zeroed buffer would read as a still one.
    Start([](size_t index, R::MonitorWait, DWORD ms) { return index >= 16 ? INFINITE : 0; });
    // Waits 0 to 15 pass and wait 16 holds the thread. That makes eight slots, or two cycles, each
    // with one capture after its sample wait and one after its retry wait: 16 captures in total.
    std::vector<stWaitSeen> waits = WaitsOnceThereAre(17);
    ASSERT_GE(waits.size(), 17u);
    EXPECT_EQ(waits[0], (stWaitSeen{R::WAIT_SAMPLE, 15000, 0}));
    // The retry's five seconds come off the next slot's wait, which keeps the cadence.
    for (size_t i = 1; i < 16; i += 2) {
        EXPECT_EQ(waits[i], (stWaitSeen{R::WAIT_CAPTURE_RETRY, 5000, 0})) << "wait " << i;
        // 15000 - 5000 = 10000, so the slots stay 15 seconds apart although each of them spent
        // five on a retry.
        EXPECT_EQ(waits[i + 1], (stWaitSeen{R::WAIT_SAMPLE, 10000, 0})) << "wait " << i + 1;
    }
    EXPECT_EQ(m_engine.CountCalls("GetCurrentPic"), 16);
    EXPECT_TRUE(m_site.Reports().empty());
}

TEST_F(MonitorThread, APictureLargerThanTheBufferRegrowsItAndTheNextCycleCounts)
{
    // The frame needs 1920 x 1080 x 4 = 8294400 bytes, but the first buffer, made for a 1280 x 720
    // output, has (1280 + 16) x 720 x 4 = 3732480.
    m_engine.SetFrame(1920, 1080, Picture(1920, 1080, 80));
    Start([](size_t, R::MonitorWait, DWORD ms) { return ms > 15000 ? INFINITE : 0; });
    std::vector<stWaitSeen> waits = WaitsOnceThereAre(6);
    ASSERT_EQ(waits.size(), 6u);
    // Wait 0 leads to the capture that is too large, waits 1 to 4 to a full cycle in the new
    // buffer, and wait 5 follows the report. If the broken cycle were run to its end first, the
    // report would come later.
    EXPECT_EQ(waits[5], (stWaitSeen{R::WAIT_SAMPLE, 315000, 1})) << "one abandoned slot, then a whole cycle";
    std::vector<stFakeCall> calls = m_engine.GetCalls();
    std::vector<std::wstring> sizes;
    for (const stFakeCall& call : calls)
        if (call.op == "GetCurrentPic")
            sizes.push_back(call.args[1]);
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[0], std::to_wstring((1280 + 16) * 720 * 4));
    EXPECT_EQ(sizes[1], std::to_wstring((1920 * 4 + 32) * 1080));
}

TEST_F(MonitorThread, AStopDuringTheWaitBetweenFetchesEndsTheThreadAtOnce)
{
    m_site.QueueSettings({R"({"status":500})"});
    // The real waits: the first passes at once (the event starts set), the second is
    // the five minutes between fetches.
    Start([](size_t, R::MonitorWait, DWORD ms) { return ms; });
    // Makes sure the thread has reached the five-minute wait before the stop. By then it has made
    // two fetches, one before each wait.
    ASSERT_EQ(WaitsOnceThereAre(2).size(), 2u);
    m_monitor->StopMonitorFreezingPic();
    EXPECT_FALSE(m_monitor->IsMonitorRunning());
    std::wstring log = LogText(m_folders.AppData());
    // Read directly instead of through ThreadEnded, because the exit line must already be in the
    // log when the stop returns.
    EXPECT_NE(log.find(L"Freezing pic safe to exit"), std::wstring::npos);
    EXPECT_EQ(log.find(L"wait freezing pic thread close time out"), std::wstring::npos);
    EXPECT_EQ(m_site.Fetches(), 2);
}
