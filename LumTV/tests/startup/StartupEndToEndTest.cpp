// KavroTVPlus itself under X against the site simulator: the account and password
// typed into the login window and the login button clicked, a wrong password, the
// offline login, an update installed by the real updater, the update question,
// replies nested too deep, and the conditions under which no update check runs.
#include "HostileSite.h"
#include "StartupTestSupport.h"

#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QString>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>

#include <thread>

using namespace startup_test;
namespace fs = std::filesystem;

namespace {

const int kWindowBoundMs = 30000;
const int kExitBoundMs = 30000;

class ProgramEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        m_program = DistDir() + "/KavroTVPlus";
        if (!Exists(m_program)) GTEST_SKIP() << "this build has no KavroTVPlus";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    bool Start(const std::vector<std::string>& args, const std::string& program = std::string())
    {
        return m_child.Start(program.empty() ? m_program : program, args);
    }
    unsigned long LoginWindow() { return FindWindowOf(m_child.Pid(), "星澜登录", kWindowBoundMs); }
    void ClickIn(unsigned long window, stPoint at)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(window, x, y, w, h));
        ASSERT_EQ(w, kLoginWindowWidth);
        ClickAt(x + at.x, y + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Answers the open message box with its first (OK) or second (Cancel) button.
    void AnswerBox(unsigned long box, bool ok)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(box, x, y, w, h));
        // Two buttons of 78 with 12 between, centred; their middle 28 above the bottom.
        ClickAt(x + w / 2 + (ok ? -45 : 45), y + h - 28);
    }
    void TypeInto(unsigned long window, stPoint at, const std::string& text)
    {
        ClickIn(window, at);
        ASSERT_TRUE(TypeAscii(text));
    }
    // A host's first evening cut short: the typed login, the main window's two
    // first-start questions (No, then OK), its close, and the program's end with 0.
    void LogInAnsweringTheQuestionsAndClose()
    {
        unsigned long login = LoginWindow();
        ASSERT_NE(login, 0u) << "the login window did not show";
        TypeInto(login, kAccountEdit, "host1");
        TypeInto(login, kPasswordEdit, "pass1");
        ClickIn(login, kLoginButton);
        EXPECT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1)) << "the tutorial question, No";
        EXPECT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 0)) << "the rules notice, OK";
        EXPECT_TRUE(CloseMainWindowOf(m_child.Pid()));
        EXPECT_EQ(m_child.Wait(kExitBoundMs), 0);
    }
    std::wstring Log() { return LogText(m_folders.AppData()); }
    std::string UserInfo() const { return m_folders.Talvern() + "/user/userInfo.ini"; }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
    CChild m_child;
    std::string m_program;
};

} // namespace

TEST_F(ProgramEndToEnd, AccountAndPasswordTypedIntoTheWindowLogIn)
{
    ASSERT_TRUE(Start({"NoNeedUpdate"}));
    LogInAnsweringTheQuestionsAndClose();

    Json::Value requests = m_sim.Call("GET", "/requests?path=/app/user/login");
    ASSERT_EQ(requests["requests"].size(), 1u);
    EXPECT_EQ(requests["requests"][0]["method"].asString(), "POST");
    EXPECT_EQ(requests["requests"][0]["body"].asString(), "email=host1&password=pass1");
    std::wstring ini = QString::fromStdString(UserInfo()).toStdWString();
    EXPECT_EQ(GetProfileString(ini, L"General", L"UserName", L""), L"host1");
    EXPECT_EQ(GetProfileString(ini, L"General", L"SavePassword", L""), L"1");
    EXPECT_EQ(ReadFile(m_folders.Talvern() + "/user/host1/Header.jpg"), m_sim.Get("/images/user/host1.jpg"));
    std::wstring log = Log();
    size_t handOver = log.find(L"Login data handed over: account=host1");
    ASSERT_NE(handOver, std::wstring::npos);
    EXPECT_NE(log.find(L"room_num=10001", handOver), std::wstring::npos);
    EXPECT_EQ(log.find(L"a0e69ff2e3a174ce956c19f6"), std::wstring::npos) << "the token never reaches the log";
    EXPECT_EQ(log.find(L"room10001_f104916a"), std::wstring::npos) << "nor the stream key";
    EXPECT_FALSE(AnyFileHolds(m_folders.AppData(), L"pass1")) << "no keyring here: the password is nowhere";
}

// CPU-bound jobs on every core this test may use while it lives, so that the
// program under test runs slowly and its threads interleave as on a loaded machine.
class CCpuLoad {
public:
    CCpuLoad()
    {
        cpu_set_t usable;
        int cores = sched_getaffinity(0, sizeof(usable), &usable) == 0 ? CPU_COUNT(&usable) : 2;
        for (int i = 0; i < std::max(2, cores); ++i)
            m_jobs.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) ++spin;
            });
    }
    ~CCpuLoad()
    {
        m_stop = true;
        for (std::thread& job : m_jobs) job.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_jobs;
};

// A desktop without a browser: the rules notice's page cannot be opened (xdg-open
// exits 3), and the host closes the main window at once. The stand-in xdg-open fails
// only once the program has logged its last line, so the wait for it ends while the
// program ends; with every core busy beside it, each fresh install's quick close
// ends with 0 all the same.
TEST_F(ProgramEndToEnd, AQuickCloseAfterAFailedDesktopOpenEndsWithZero)
{
    const int kRuns = 4;   // a close before the mend crashed about one time in four
    std::string bin = m_folders.Root() + "/bin";
    fs::create_directories(bin);
    ASSERT_TRUE(WriteFile(bin + "/xdg-open",
                          "#!/bin/sh\n"
                          "echo \"$1\" >> \"$KAVRO_TEST_OPENS\"\n"
                          "for i in $(seq 6000); do\n"
                          "  ends=$(cat \"$KAVRO_APPDATA\"/TALVERN/Logs/* 2>/dev/null | tr -d '\\000' | grep -c 'All Exit')\n"
                          "  [ \"$ends\" -ge 1 ] && break\n"
                          "  sleep 0.005\n"
                          "done\n"
                          "exit 3\n"));
    chmod((bin + "/xdg-open").c_str(), 0700);
    std::string opens = m_folders.Root() + "/opens";
    int port = std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1));

    CCpuLoad load;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CTestFolders fresh;   // a first start each time: the questions come again
        ASSERT_TRUE(fresh.Ready());
        fresh.PointSiteAt(port);
        ASSERT_TRUE(m_child.Start(m_program, {"NoNeedUpdate"},
                                  {{"PATH", bin + ":" + getenv("PATH")}, {"KAVRO_TEST_OPENS", opens}}));
        LogInAnsweringTheQuestionsAndClose();
        EXPECT_NE(LogText(fresh.AppData()).find(L"All Exit"), std::wstring::npos) << "the program ran to its end";
        // The open was tried: the rules page went to the failing stand-in.
        auto tried = [&] {
            std::string lines = ReadFile(opens);
            return (int)std::count(lines.begin(), lines.end(), '\n') > run;
        };
        EXPECT_TRUE(WaitFor(tried, kWindowBoundMs));
    }
}

TEST_F(ProgramEndToEnd, AWrongPasswordShowsTheSitesMessage)
{
    ASSERT_TRUE(Start({"noneedupdate"}));
    unsigned long login = LoginWindow();
    ASSERT_NE(login, 0u);
    TypeInto(login, kAccountEdit, "host1");
    TypeInto(login, kPasswordEdit, "nope");
    ClickIn(login, kLoginButton);
    EXPECT_NE(FindWindowOf(m_child.Pid(), "星澜提示框", kWindowBoundMs), 0u) << "a message box shows";
    EXPECT_NE(Log().find(L"账号或密码错误"), std::wstring::npos);
    EXPECT_EQ(m_child.Wait(500), -1) << "the program goes on";
    EXPECT_FALSE(Exists(m_folders.Talvern() + "/user/host1"));
}

TEST_F(ProgramEndToEnd, TheOfflineLoginOnAFreshInstall)
{
    ASSERT_FALSE(Exists(m_folders.Talvern() + "/global.ini")) << "no setting: the program's own values";
    ASSERT_TRUE(Start({"-kavro_offline", "NoNeedUpdate"}));
    unsigned long login = LoginWindow();
    ASSERT_NE(login, 0u);
    TypeInto(login, kAccountEdit, "ops@kavrotv.com");
    TypeInto(login, kPasswordEdit, "Kv20160808x");
    ClickIn(login, kOfflineButton);
    EXPECT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1));
    EXPECT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 0));
    EXPECT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kExitBoundMs), 0);
    std::wstring log = Log();
    size_t handOver = log.find(L"Login data handed over");
    ASSERT_NE(handOver, std::wstring::npos);
    EXPECT_NE(log.find(L"user_name=星澜tv(离线)", handOver), std::wstring::npos);
    EXPECT_NE(log.find(L"room_num=kavrotv.com", handOver), std::wstring::npos);
    EXPECT_NE(log.find(L"offline=1", handOver), std::wstring::npos);
    // The offline login asks nothing of the site (the main window then fetches its
    // decoration lists and sends its remote log, as in every mode).
    EXPECT_TRUE(m_sim.RequestPaths("/app/user").empty());
}

std::string Md5Of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

ino_t InodeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Ids of running processes whose executable is this file.
std::vector<pid_t> ProcessesOf(const std::string& program)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored).string() == program) found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(ProgramEndToEnd, AForcedUpdateIsInstalledByTheUpdaterWhichStartsTheProgramAgain)
{
    std::string install = m_folders.Root() + "/install";
    ASSERT_TRUE(MakeTestInstall(install));
    const std::string version = "2.2.1.2";
    struct stNewFile {
        std::string fname, bytes, sitePath;
    } files[] = {
        {"/lib/a/b.bin", QByteArray(5 * 1024 * 1024, 'b').toStdString(), "/soft/c/2.2.1.2/lib/a/b.bin"},
        {"/KavroTVPlus.version", "2.2.1.2\n", "/soft/c/2.2.1.2/KavroTVPlus.version"},
        {"/docs/更新 说明.txt", "星澜助手 2.2.1.2 更新说明\n",
         "/soft/c/2.2.1.2/docs/%E6%9B%B4%E6%96%B0%20%E8%AF%B4%E6%98%8E.txt"},
    };
    for (int i = 0; i < 5 * 1024 * 1024; i += 4096) files[0].bytes[i] = (char)(i / 4096);
    const std::string unchanged = "kept as it is\n";
    WriteFile(install + "/docs/readme.txt", unchanged);
    WriteFile(install + "/KavroTVPlus.version", "2.2.1.1\n");
    ino_t unchangedInode = InodeOf(install + "/docs/readme.txt");

    Json::Value list(Json::arrayValue);
    for (const stNewFile& f : files) {
        Json::Value file;
        file["path"] = "/soft/c/" + version + f.fname;
        file["base64"] = QByteArray::fromStdString(f.bytes).toBase64().toStdString();
        ASSERT_TRUE(m_sim.Call("POST", "/file", Json::FastWriter().write(file))["ok"].asBool());
        Json::Value entry;
        entry["fname"] = f.fname;
        entry["fkey"] = Md5Of(f.bytes);
        list.append(entry);
    }
    Json::Value same;
    same["fname"] = "/docs/readme.txt";
    same["fkey"] = Md5Of(unchanged);
    list.append(same);
    Json::Value data;
    data["ucontent"] = "新版本";
    data["isforce"] = "1";
    data["version"] = version;
    data["files"] = list;
    Json::Value body;
    body["status"] = 200;
    body["data"] = data;
    // Sent once, with a byte-order mark and trailing bytes the file keeps; the big
    // file trickles, so the manifest is still there while the updater works.
    std::string reply = "\xEF\xBB\xBF" + Json::FastWriter().write(body) + "\r\n\r\n";
    Json::Value script;
    script["path"] = "/app/version/getNewFiles/";
    script["bodyBase64"] = QByteArray::fromStdString(reply).toBase64().toStdString();
    script["contentType"] = "application/json";
    ASSERT_TRUE(m_sim.Script(script));
    Json::Value trickle;
    trickle["path"] = files[0].sitePath;
    trickle["trickleBytesPerSec"] = 2 * 1024 * 1024;
    ASSERT_TRUE(m_sim.Script(trickle));

    ASSERT_TRUE(Start({}, install + "/KavroTVPlus"));
    // It ends by itself, or the updater, which first ends the programs it replaces, ends it.
    int code = m_child.Wait(kExitBoundMs * 2);
    EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
    EXPECT_EQ(ReadFile(install + "/Updater/Update.dat"), reply);
    EXPECT_FALSE(ProcessesOf(install + "/Updater/Updater").empty()) << "the real updater runs";

    // The updater installs, deletes the manifest and starts the program, which checks again.
    ASSERT_TRUE(WaitFor([&] { return m_sim.RequestPaths("/app/version/getNewFiles").size() >= 2; }, 60000));
    EXPECT_FALSE(Exists(install + "/Updater/Update.dat"));
    for (const stNewFile& f : files) EXPECT_EQ(Md5Of(ReadFile(install + f.fname)), Md5Of(f.bytes)) << f.fname;
    EXPECT_EQ(InodeOf(install + "/docs/readme.txt"), unchangedInode);
    std::vector<std::string> fetched = m_sim.RequestPaths("/soft/c/");
    std::vector<std::string> expected;
    for (const stNewFile& f : files) expected.push_back(f.sitePath);
    EXPECT_EQ(fetched, expected);
    std::vector<std::string> staging = ListFolder(m_folders.Talvern() + "/Updater");
    EXPECT_TRUE(staging.empty()) << staging.size() << " left in the staging area";
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(install + "/Updater/Updater").empty(); }, 15000)) << "the updater ends";
    std::vector<pid_t> again = ProcessesOf(install + "/KavroTVPlus");
    EXPECT_EQ(again.size(), 1u) << "KavroTVPlus runs again";
    for (pid_t pid : again) kill(pid, SIGKILL);
}

TEST_F(ProgramEndToEnd, NoCheckRunsWhenTurnedOff)
{
    struct stCase {
        const char* why;
        std::vector<std::string> args;
        std::string userInfo, global;
    } cases[] = {
        {"the switch", {"NoNeedUpdate"}, "", ""},
        {"remote mode", {}, "[General]\nremotemode=1\n", ""},
        {"a stored date after today", {}, "", "[General]\nNeedToUpdate= 29991231 \n"},
    };
    for (const stCase& c : cases) {
        ASSERT_TRUE(m_sim.Reset());
        std::remove(UserInfo().c_str());
        std::remove((m_folders.Talvern() + "/global.ini").c_str());
        if (!c.userInfo.empty()) WriteFile(UserInfo(), c.userInfo);
        if (!c.global.empty()) WriteFile(m_folders.Talvern() + "/global.ini", c.global);
        ASSERT_TRUE(Start(c.args)) << c.why;
        EXPECT_NE(LoginWindow(), 0u) << c.why;
        EXPECT_TRUE(m_sim.RequestPaths("/").empty()) << c.why;
        m_child.Kill();
    }
}

TEST_F(ProgramEndToEnd, TheUpdateQuestionOkHandsOverCancelGoesOn)
{
    std::string install = m_folders.Root() + "/install";
    ASSERT_TRUE(MakeTestInstall(install));
    const std::string reply = "{\"status\":200,\"data\":{\"ucontent\":\"新版本\",\"isforce\":\"0\","
                              "\"version\":\"2.2.1.2\",\"files\":[]}}";
    for (bool ok : {false, true}) {
        ASSERT_TRUE(m_sim.Reset());
        Json::Value script;
        script["path"] = "/app/version/getNewFiles/";
        script["body"] = reply;
        ASSERT_TRUE(m_sim.Script(script));
        std::remove((install + "/Updater/Update.dat").c_str());

        ASSERT_TRUE(Start({}, install + "/KavroTVPlus")) << ok;
        unsigned long box = FindWindowOf(m_child.Pid(), "星澜提示框", kWindowBoundMs);
        ASSERT_NE(box, 0u) << "a newer version that is not forced asks";
        AnswerBox(box, ok);
        if (ok) {
            // The splash ends with 1 and the program with it, or the updater ends it first.
            int code = m_child.Wait(kExitBoundMs);
            EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
            // The real updater got the reply: it runs, or has already started the program again.
            EXPECT_TRUE(WaitFor([&] {
                return !ProcessesOf(install + "/Updater/Updater").empty() ||
                       m_sim.RequestPaths("/app/version/getNewFiles").size() >= 2;
            }, 15000)) << "OK hands over to the updater";
            EXPECT_EQ(Log().find(L"Login data handed over"), std::wstring::npos);
            WaitFor([&] { return ProcessesOf(install + "/Updater/Updater").empty(); }, 15000);
            for (pid_t pid : ProcessesOf(install + "/KavroTVPlus")) kill(pid, SIGKILL);
        } else {
            EXPECT_NE(LoginWindow(), 0u) << "Cancel: the splash ends with 2 and the login follows";
            EXPECT_FALSE(Exists(install + "/Updater/Update.dat"));
            EXPECT_TRUE(ProcessesOf(install + "/Updater/Updater").empty());
            m_child.Kill();
        }
    }
}

TEST_F(ProgramEndToEnd, RepliesNestedTooDeepTakeTheFailurePaths)
{
    // Every reply of the site's "/app/" paths: version replies, decoration lists and
    // the login.
    Json::Value script;
    script["path"] = "/app/";
    script["prefix"] = true;
    script["body"] = DeepJson(100000);
    script["times"] = 50;
    ASSERT_TRUE(m_sim.Script(script));
    ASSERT_TRUE(Start({}));
    unsigned long login = LoginWindow();
    ASSERT_NE(login, 0u) << "the splash went on to the login window";
    std::wstring log = Log();
    EXPECT_NE(log.find(L"ParseMainAppUpdaterInfo: Parse Json failed"), std::wstring::npos);
    EXPECT_NE(log.find(L"DecorationList: no list in the reply"), std::wstring::npos);
    TypeInto(login, kAccountEdit, "host1");
    TypeInto(login, kPasswordEdit, "pass1");
    ClickIn(login, kLoginButton);
    EXPECT_NE(FindWindowOf(m_child.Pid(), "星澜提示框", kWindowBoundMs), 0u) << "the reply is shown as an error";
    EXPECT_EQ(m_child.Wait(500), -1) << "the program goes on";
    EXPECT_EQ(m_sim.RequestPaths("/app/user/login").size(), 1u);
}
