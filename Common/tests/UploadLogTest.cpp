// The remote-log uploader against a loopback site: queueing before the login, the
// posted form, and a shutdown that a silent site cannot hold up.
#include "LoopbackServer.h"

#include "Log.h"
#include "SiteUrl.h"
#include "UploadLog.h"
#include "win32/Time.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::filesystem::path g_tempFolder;

class UploadEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_tempFolder = MakeTempFolder("kavro_upload_");
        setenv("KAVRO_APPDATA", g_tempFolder.c_str(), 1);
        InstallDailyLog();   // as the programs do; the tests read the day's file
        curl_global_init(CURL_GLOBAL_ALL);
    }
    void TearDown() override { std::filesystem::remove_all(g_tempFolder); }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new UploadEnvironment);

struct stPosted {
    std::string strType;
    std::string strContent;   // decoded, UTF-8
    std::string strToken;
    std::string strRawBody;
};

// A site whose "/app/room/liveveskaddlog" records each posted form.
class LogSite {
public:
    LogSite()
    {
        m_server.Server().Post("/app/room/liveveskaddlog", [this](const httplib::Request& request,
                                                                  httplib::Response& response) {
            httplib::Params fields;
            httplib::detail::parse_query_text(request.body, fields);
            std::lock_guard<std::mutex> guard(m_lock);
            m_posted.push_back({Field(fields, "logType"), Field(fields, "logContent"), Field(fields, "token"),
                                request.body});
            m_nFieldCounts.insert(fields.size());
            response.set_content("{\"status\":200}", "application/json");
        });
        m_server.Start();
        UseSiteIni(g_tempFolder, m_server.Base());
        ReloadSiteConfig();
    }
    std::vector<stPosted> Posted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    bool WaitForPosts(size_t count)
    {
        return WaitFor([&] { return Posted().size() >= count; }, std::chrono::seconds(10));
    }
    std::set<size_t> FieldCounts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nFieldCounts;
    }

private:
    static std::string Field(const httplib::Params& fields, const char* name)
    {
        auto found = fields.find(name);
        return found == fields.end() ? "<missing>" : found->second;
    }

    CLoopbackServer m_server;
    std::mutex m_lock;
    std::vector<stPosted> m_posted;
    std::set<size_t> m_nFieldCounts;
};

std::wstring Line(int i)
{
    return L"line " + std::to_wstring(i) + L"\r\n";
}

std::string LineUtf8(int i)
{
    return "line " + std::to_string(i) + "\r\n";
}

} // namespace

TEST(UploadLog, KeepsTheNewestTwentyUntilTheLogin)
{
    LogSite site;
    CUploadLog uploader;
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(uploader.AddLog(1 + i % 2, Line(i)));

    std::vector<stRemoteLogEntry> waiting = uploader.GetWaiting();
    ASSERT_EQ(CUploadLog::MaxWaitingLines, waiting.size());
    EXPECT_EQ(Line(5), waiting.front().strContent);
    EXPECT_EQ(Line(24), waiting.back().strContent);
    EXPECT_TRUE(site.Posted().empty());   // nothing leaves before the token

    // No further line is added: the lines that waited go out on their own.
    uploader.SetToken(L"tok-1");
    ASSERT_TRUE(site.WaitForPosts(20));
    std::vector<stPosted> posted = site.Posted();
    ASSERT_EQ(20u, posted.size());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(LineUtf8(i + 5), posted[i].strContent) << i;
        EXPECT_EQ(std::to_string(1 + (i + 5) % 2), posted[i].strType) << i;
        EXPECT_EQ("tok-1", posted[i].strToken) << i;
    }
    EXPECT_TRUE(uploader.GetWaiting().empty());
}

TEST(UploadLog, DroppingTheOldestIsLoggedLocally)
{
    CUploadLog uploader;
    for (int i = 0; i < 21; ++i)
        uploader.AddLog(i == 0 ? 2 : 1, L"dropcheck " + std::to_wstring(i));
    std::wstring local = ReadLogFiles(g_tempFolder);
    EXPECT_NE(std::wstring::npos, local.find(L"[Error]|Remote Log Buffer Size:21, drop the log:type:2,dropcheck 0"));
    EXPECT_NE(std::wstring::npos, local.find(L"[Say]|remote log: dropcheck 20"));
    EXPECT_NE(std::wstring::npos, local.find(L"[Say]|remote log num : 21"));
    EXPECT_NE(std::wstring::npos, local.find(L"[Say]|start once remote log"));
    EXPECT_EQ(std::wstring::npos, local.find(L"drop the log:type:1,dropcheck 1"));
}

TEST(UploadLog, FormFieldsArriveIntact)
{
    LogSite site;
    CUploadLog uploader;
    uploader.SetToken(L"t&k=1 +%");
    struct stCase {
        std::wstring line;
        std::string utf8;
    } cases[] = {
        {L"主播开始直播\r\n", "\xE4\xB8\xBB\xE6\x92\xAD\xE5\xBC\x80\xE5\xA7\x8B\xE7\x9B\xB4\xE6\x92\xAD\r\n"},
        {L"URL http://h/x?a=1&b=2, postData:token=***&c=3\r\n", "URL http://h/x?a=1&b=2, postData:token=***&c=3\r\n"},
        {L"100% + plus ~tilde", "100% + plus ~tilde"},
    };
    for (const stCase& c : cases)
        uploader.AddLog(1, c.line);
    ASSERT_TRUE(site.WaitForPosts(3));
    std::vector<stPosted> posted = site.Posted();
    ASSERT_EQ(3u, posted.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cases[i].utf8, posted[i].strContent) << i;
        EXPECT_EQ("t&k=1 +%", posted[i].strToken) << i;
        EXPECT_EQ("1", posted[i].strType) << i;
    }
    EXPECT_EQ(std::set<size_t>{3}, site.FieldCounts());   // "&" and "=" in values made no extra fields
    ASSERT_TRUE(WaitFor([] { return ReadLogFiles(g_tempFolder).find(L"log:100% + plus ~tilde") != std::wstring::npos; },
                        std::chrono::seconds(5)));
    EXPECT_NE(std::wstring::npos, ReadLogFiles(g_tempFolder).find(L"[Say]|Remote log:0, logtype:1, log:100% + plus ~tilde"));
}

TEST(UploadLog, EmptyLinesAreNotSent)
{
    LogSite site;
    CUploadLog uploader;
    uploader.AddLog(1, L"");
    uploader.AddLog(2, L"after the empty one");
    uploader.SetToken(L"tok");
    ASSERT_TRUE(site.WaitForPosts(1));
    ASSERT_TRUE(WaitFor([&] { return uploader.GetWaiting().empty(); }, std::chrono::seconds(5)));
    uploader.AddLog(1, L"last");
    ASSERT_TRUE(site.WaitForPosts(2));
    std::vector<stPosted> posted = site.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("after the empty one", posted[0].strContent);
    EXPECT_EQ("last", posted[1].strContent);
}

TEST(UploadLog, SecondTokenOnlyReplacesTheToken)
{
    LogSite site;
    CUploadLog uploader;
    uploader.SetToken(L"first");
    uploader.AddLog(1, L"one");
    ASSERT_TRUE(site.WaitForPosts(1));
    EXPECT_TRUE(uploader.SetToken(L"second"));
    uploader.AddLog(1, L"two");
    ASSERT_TRUE(site.WaitForPosts(2));
    // A second sender would post lines twice: by the time a later line is through,
    // its copy of "three" would be too.
    uploader.AddLog(1, L"three");
    uploader.AddLog(1, L"four");
    ASSERT_TRUE(WaitFor([&] {
        std::vector<stPosted> all = site.Posted();
        return !all.empty() && all.back().strContent == "four";
    }, std::chrono::seconds(10)));
    std::vector<stPosted> posted = site.Posted();
    ASSERT_EQ(4u, posted.size());
    EXPECT_EQ("first", posted[0].strToken);
    EXPECT_EQ("second", posted[1].strToken);
    EXPECT_EQ("second", posted[2].strToken);
    EXPECT_EQ("two", posted[1].strContent);
}

TEST(UploadLog, SilentSiteDoesNotHoldUpTheDestructor)
{
    CSilentListener silent;
    UseSiteIni(g_tempFolder, silent.Base());
    ReloadSiteConfig();
    // A transfer bound far past the stop's wait: a stop that sat it out would show,
    // however slow the machine.
    CUploadLog::SetTransferSecondsForTest(30);
    struct stRestore {
        ~stRestore() { CUploadLog::SetTransferSecondsForTest(3); }
    } restore;

    auto uploader = std::make_unique<CUploadLog>();
    uploader->SetToken(L"tok");
    uploader->AddLog(1, L"goes nowhere");
    uploader->AddLog(1, L"still waiting");
    // The sender is inside the first transfer once it has taken that line.
    ASSERT_TRUE(WaitFor([&] { return uploader->GetWaiting().size() == 1; }, std::chrono::seconds(5)));
    // The transfer has reached the site and waits for its answer.
    ASSERT_TRUE(silent.WaitForCaller(std::chrono::seconds(5)));

    auto start = std::chrono::steady_clock::now();
    uploader.reset();
    auto end = std::chrono::steady_clock::now();
    EXPECT_LT(end - start, std::chrono::milliseconds(CUploadLog::StopWaitMs + 5000)) << "the stop sat out the transfer";
    // The stop aborts the transfer: the sender ends within the stop's wait and is not
    // left behind.
    EXPECT_EQ(std::wstring::npos, ReadLogFiles(g_tempFolder).find(L"left to end alone"));
}

TEST(UploadLog, OneInstanceForAllThreads)
{
    std::vector<CUploadLog*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CUploadLog::GetInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(nullptr, seen[0]);
    for (CUploadLog* instance : seen)
        EXPECT_EQ(seen[0], instance);
}

// A worker's remote line while the program's end stops the uploader: the worker got
// the instance before the end and is still inside AddLog (held here in the log's
// clock) when End returns. It finishes on an instance that still exists; the ended
// one takes no token, and the next call finds a new instance.
TEST(UploadLog, ALineQueuedAcrossTheEndFindsItsInstanceAlive)
{
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    std::atomic<std::thread::id> worker;
    CLog::GetInstance()->SetClock([&](SYSTEMTIME* time) {
        GetLocalTime(time);
        if (std::this_thread::get_id() != worker)
            return;
        std::unique_lock<std::mutex> wait(lock);
        inside = true;
        changed.notify_all();
        changed.wait(wait, [&] { return release; });
    });
    CUploadLog* before = CUploadLog::GetInstance();
    std::thread late([&] {
        worker = std::this_thread::get_id();
        RemoteLog(1, L"a worker's last call");
    });
    {
        std::unique_lock<std::mutex> wait(lock);
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(60), [&] { return inside; }));
    }
    CUploadLog::End();
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    late.join();
    CLog::GetInstance()->SetClock(nullptr);

    EXPECT_FALSE(before->SetToken(L"tok")) << "no sender starts after the end";
    CUploadLog* after = CUploadLog::GetInstance();
    EXPECT_NE(before, after);
    for (const stRemoteLogEntry& entry : after->GetWaiting())
        EXPECT_EQ(std::wstring::npos, entry.strContent.find(L"a worker's last call"));
}
