// The queued zip downloader against a loopback server: queue order and duplicates,
// what a refused reply leaves behind, what a stored pack holds, and Stop.
#include "DownloadZipThread.h"
#include "FileHelpers.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "TestZipWriter.h"
#include "TextHelpers.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives an empty string, so comparing with non-empty expected bytes
// also proves that the file exists.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An output stream does not create folders, so the parents are made first.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// FileMd5Hex works on a path, so the bytes take a detour through a temporary file.
std::wstring Md5Of(const std::string& bytes)
{
    fs::path file = MakeTempFolder("kavro-md5-") / "bytes";
    WriteBytes(file, bytes);
    std::wstring digest = FileMd5Hex(Utf8ToWide(file.string()));
    fs::remove_all(file.parent_path());
    return digest;
}

// A zip built by the writer; each entry a name and its bytes ("" with a name
// ending in "/" is a folder; a "->" prefix on the bytes makes a link).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    fs::path file = MakeTempFolder("kavro-zip-") / "pack.zip";
    {
        // The inner scope destroys the writer before the archive is read back.
        CTestZipWriter zip(file.string());
        for (const auto& [name, data] : entries) {
            // The folder test comes first, so bytes given with a name ending in "/" are ignored.
            // The link marker counts only at position 0 and is cut off: "->/etc/passwd" links to
            // /etc/passwd.
            if (!name.empty() && name.back() == '/')
                zip.AddFolder(name);
            else if (data.rfind("->", 0) == 0)
                zip.AddLink(name, data.substr(2));
            else
                zip.Add(name, data);
        }
    }
    std::string bytes = ReadBytes(file);
    fs::remove_all(file.parent_path());
    return bytes;
}

// What the completions reported, in order.
struct stDone {
    // Completions are recorded while the test thread polls Count, so both sides take this lock.
    std::mutex lock;
    std::vector<std::pair<std::wstring, bool>> calls;
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
};
// Global because the completion function receives only the task and the result, with no pointer to
// the fixture; SetUp clears it for each test.
stDone g_done;

// Keeps the name and not the task pointer, so the record does not depend on how long the task
// lives.
void RecordDone(stDownloadTask* task, bool ok)
{
    std::lock_guard<std::mutex> guard(g_done.lock);
    g_done.calls.push_back({task->strName, ok});
}

std::atomic<int> g_progressCalls{0};
int CountProgress(void*, double, double, double, double)
{
    ++g_progressCalls;
    return 0;
}

// Runs the downloader against a local server that serves m_packs by name and notes each request.
// The pack called "gated" is held back until Open, which lets a test queue more tasks while one is
// surely in flight.
class DownloadZipThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pLog = new CLogCapture(); }
    static void TearDownTestSuite() { delete s_pLog; }

    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(g_done.lock);
            g_done.calls.clear();
        }
        m_folder = fs::path(WideToUtf8(GetDataFolder())) / "download" / "pictures" / "backanimator";
        // The pack folder lies in the program's data folder, not in a temporary one, so leftovers
        // of an earlier test are cleared here.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_server.Server().Get(R"(/pack/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string name = request.matches[1];
            {
                std::unique_lock<std::mutex> lock(m_lock);
                // Noted before the wait at the gate, so WaitForRequests can see a request whose
                // reply is still held back.
                m_requests.push_back(name);
                m_arrived.notify_all();
                // Waiting releases m_lock, so Open and WaitForRequests can take it meanwhile. The
                // condition also lets a request through at once if the gate was opened earlier.
                m_gate.wait(lock, [&] { return m_open || name != "gated"; });
            }
            auto found = m_packs.find(name);
            if (found == m_packs.end()) {
                response.status = 404;
                // The 404 carries a body on purpose: a downloader that looked only at received
                // bytes would take the page for a pack.
                response.set_content("<html>404 Not Found</html>", "text/html");
            } else {
                response.set_content(found->second, "application/zip");
            }
        });
        m_server.Start();
    }
    void TearDown() override
    {
        // The gate opens before the server stops, so no handler is still blocked in it, even when
        // a test ended early on a failed assertion.
        Open();
        m_server.Stop();
    }

    // The name serves as request path, reported name and target folder; the tests expect the zip
    // beside that folder as name.zip. An empty pack leaves the check code unset.
    stDownloadTask Task(const std::string& name, const std::string& pack)
    {
        stDownloadTask task;
        task.strUrl = m_server.Base() + "/pack/" + name;
        task.strName = Utf8ToWide(name);
        task.strFolder = Utf8ToWide((m_folder / name).string());
        task.pDone = RecordDone;
        if (!pack.empty())
            task.strCheckCode = Md5Of(pack);
        return task;
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_gate.notify_all();
    }
    // Gives up after 10 seconds and returns false, so a lost request fails the test and does not
    // hang it.
    bool WaitForRequests(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_arrived.wait_for(lock, 10s, [&] { return m_requests.size() >= count; });
    }
    bool WaitForDone(size_t count) { return WaitFor([&] { return g_done.Count() >= count; }, 10s); }

    static CLogCapture* s_pLog;
    CLoopbackServer m_server;
    fs::path m_folder;
    std::map<std::string, std::string> m_packs;
    std::mutex m_lock;
    std::condition_variable m_gate, m_arrived;
    bool m_open = false;
    std::vector<std::string> m_requests;
};
CLogCapture* DownloadZipThreadTest::s_pLog = nullptr;

TEST_F(DownloadZipThreadTest, QueueRunsInArrivalOrderAndDropsOnlyWaitingDuplicates)
{
    // Each pack's text ends in its own name, so the packs differ in bytes and digest and a mix-up
    // would show in the unpacked file.
    for (const char* name : {"gated", "x", "y"})
        m_packs[name] = MakeZip({{"animation.json", std::string("{}") + name}});
    DownloadZipThread downloader;
    stDownloadTask gated = Task("gated", m_packs["gated"]);
    downloader.AddTask(&gated);
    ASSERT_TRUE(WaitForRequests(1));   // "gated" is in flight, no longer waiting
    stDownloadTask x = Task("x", m_packs["x"]), y = Task("y", m_packs["y"]);
    downloader.AddTask(&x);
    downloader.AddTask(&y);
    downloader.AddTask(&x);       // waiting already: dropped, its completion never called
    downloader.AddTask(&gated);   // being fetched: fetched again afterwards
    Open();
    // Five tasks are added and one is dropped, which leaves four completions.
    ASSERT_TRUE(WaitForDone(4));
    // Waits a little longer for a fifth completion, since a late one would be missed by checking
    // only once.
    EXPECT_FALSE(WaitFor([] { return g_done.Count() > 4; }, 300ms));
    EXPECT_EQ((std::vector<std::string>{"gated", "x", "y", "gated"}), m_requests);
    std::vector<std::pair<std::wstring, bool>> expected = {{L"gated", true}, {L"x", true}, {L"y", true}, {L"gated", true}};
    EXPECT_EQ(expected, g_done.calls);
    EXPECT_TRUE(CLogCapture::Contains(L"下载队列,已经存在，无需下载:x"));
    EXPECT_EQ("{}x", ReadBytes(m_folder / "x" / "animation.json"));
}

// Every refused reply: completion false, no zip written, the old folder and zip kept.
TEST_F(DownloadZipThreadTest, ARefusedReplyWritesNothingAndKeepsTheOldPack)
{
    // The digest of this pack is what the list promises; no case serves the pack itself, so a case
    // carrying this digest can never match.
    std::string listed = MakeZip({{"animation.json", "listed"}});
    struct stCase {
        const char* name;
        std::string reply;        // empty: the server answers 404
        // Where this is empty there is no digest to fail on, so the reply must be refused for its
        // content alone.
        std::wstring checkCode;
        bool withProgress;
        const char* why;
    } cases[] = {
        {"missing", "", Md5Of(listed), false, "404 without progress function: the error page is no pack"},
        {"missing2", "", Md5Of(listed), true, "404 with progress function"},
        {"page", "<html>busy</html>", L"", false, "a reply that is no zip, with no digest to check"},
        {"other", MakeZip({{"animation.json", "other"}}), Md5Of(listed), false, "another pack than the listed one"},
        {"climbs", MakeZip({{"ok.png", "1"}, {"../escape.png", "2"}}), L"", false, "an entry leaving the folder"},
        {"link", MakeZip({{"ok.png", "1"}, {"link.png", "->/etc/passwd"}}), L"", false, "a link entry"},
    };
    DownloadZipThread downloader;
    for (const stCase& c : cases) {
        // Without an entry in m_packs the handler answers 404.
        if (!c.reply.empty())
            m_packs[c.name] = c.reply;
        // An old folder and an old zip are put in place before the task is queued, so the checks
        // below can tell whether they were touched.
        WriteBytes(m_folder / c.name / "old.png", "old");
        WriteBytes(m_folder / (std::string(c.name) + ".zip"), "old zip");
        stDownloadTask task = Task(c.name, "");
        task.strCheckCode = c.checkCode;
        if (c.withProgress)
            task.pProgress = CountProgress;
        downloader.AddTask(&task);
    }
    ASSERT_TRUE(WaitForDone(std::size(cases)));
    // Tasks run in the order they were added, so completion i belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const stCase& c = cases[i];
        EXPECT_EQ(Utf8ToWide(c.name), g_done.calls[i].first);
        EXPECT_FALSE(g_done.calls[i].second) << c.why;
        EXPECT_EQ("old", ReadBytes(m_folder / c.name / "old.png")) << c.why;
        EXPECT_EQ("old zip", ReadBytes(m_folder / (std::string(c.name) + ".zip"))) << c.why;
        // Just old.png may be there. In the last two cases ok.png comes before the bad entry, so
        // unpacking entry by entry until the first bad one would leave two files.
        EXPECT_EQ(1, std::distance(fs::directory_iterator(m_folder / c.name), {})) << c.why;
    }
    // "../escape.png" taken from the folder "climbs" would land exactly here.
    EXPECT_FALSE(fs::exists(m_folder / "escape.png"));
}

TEST_F(DownloadZipThreadTest, AStoredPackHoldsExactlyTheNewBytesAndItsEntries)
{
    m_packs["nested"] = MakeZip({{"a/", ""}, {"a/b.png", "picture b"}});
    // Far larger than the new zip: if the file were overwritten without being cut to length, a
    // tail of x would remain and the byte comparison below would fail.
    WriteBytes(m_folder / "nested.zip", std::string(100000, 'x'));   // a larger old zip
    WriteBytes(m_folder / "nested" / "stale.png", "stale");
    DownloadZipThread downloader;
    stDownloadTask task = Task("nested", m_packs["nested"]);
    task.pProgress = CountProgress;
    // The counter is shared by all tests and never reset by SetUp, so it starts from zero here.
    g_progressCalls = 0;
    downloader.AddTask(&task);
    ASSERT_TRUE(WaitForDone(1));
    EXPECT_TRUE(g_done.calls[0].second);
    EXPECT_EQ(m_packs["nested"], ReadBytes(m_folder / "nested.zip"));
    EXPECT_EQ("picture b", ReadBytes(m_folder / "nested" / "a" / "b.png"));
    EXPECT_FALSE(fs::exists(m_folder / "nested" / "stale.png")) << "the folder is replaced whole";
    EXPECT_GT(g_progressCalls.load(), 0);
}

// A body that trickles: Stop ends the transfer and returns within its bound, and
// no completion follows, nor any file.
TEST_F(DownloadZipThreadTest, StopMidTransferKeepsItsBoundAndCallsNothing)
{
    CLoopbackServer trickle;
    std::atomic<bool> started{false};
    std::string noise(4096, ' ');   // kept whole by the zip: its trickle takes minutes
    // Pseudo-random bytes do not compress. The unsigned arithmetic may wrap freely, and the shift
    // takes higher bits because the lowest ones of such a sequence repeat quickly.
    for (size_t i = 0, x = 1; i < noise.size(); ++i) noise[i] = (char)((x = x * 1103515245 + 12345) >> 16);
    std::string body = MakeZip({{"animation.json", noise}});
    trickle.Server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // The full size is announced but each call hands over a single byte: more than 4096 bytes
        // at 50 ms each take over 200 seconds.
        response.set_content_provider(body.size(), "application/zip",
                                      [&](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Set on the first call for data, so the test calls Stop
                                          // only once the transfer is under way.
                                          started = true;
                                          std::this_thread::sleep_for(50ms);   // one byte every 50 ms
                                          return sink.write(body.data() + offset, 1);
                                      });
    });
    trickle.Start();
    // Held by pointer so that it can be destroyed in mid-test, before the checks for late calls.
    auto downloader = std::make_unique<DownloadZipThread>();
    stDownloadTask task = Task("slow", body);
    // Replaces the address of the fixture's server, which has no "slow" pack.
    task.strUrl = trickle.Base() + "/slow";
    task.pProgress = CountProgress;
    downloader->AddTask(&task);
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 10s));
    auto before = std::chrono::steady_clock::now();
    downloader->Stop();
    // 100 ms, then the worker is left behind.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the stop waited for the transfer";
    // Taken right after Stop and compared again after the half second below. About ten more bytes
    // could arrive in that time, so a transfer still reporting progress would change the count.
    int progressAfterStop = g_progressCalls.load();
    downloader.reset();
    EXPECT_FALSE(WaitFor([] { return g_done.Count() > 0; }, 500ms));
    EXPECT_EQ(progressAfterStop, g_progressCalls.load());
    EXPECT_FALSE(fs::exists(m_folder / "slow.zip"));
    EXPECT_FALSE(fs::exists(m_folder / "slow"));
    // Stopped while body and started still exist, because the handler uses both by reference.
    trickle.Stop();
}

}  // namespace
