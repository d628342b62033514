#include "FileHelpers.h"
#include "Log.h"
#include "TextHelpers.h"
#include "UploadLog.h"
#include "win32/Process.h"
#include "win32/FileSys.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The log file's bytes: the byte-order mark and the UTF-16LE text behind it.
struct stLogFile {
    bool bExists = false;
    bool bBom = false;
    std::wstring text;
};

stLogFile ReadLog(const fs::path& path)
{
    stLogFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return file;
    file.bExists = true;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    file.bBom = bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE;
    for (size_t i = file.bBom ? 2 : 0; i + 1 < bytes.size(); i += 2) {
        unsigned unit = (unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            unsigned low = (unsigned char)bytes[i + 2] | ((unsigned char)bytes[i + 3] << 8);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        file.text += (wchar_t)unit;
    }
    return file;
}

// Lines with their CR LF.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        end = end == std::wstring::npos ? text.size() : end + 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SYSTEMTIME time = {};
    time.wYear = (WORD)year;
    time.wMonth = (WORD)month;
    time.wDay = (WORD)day;
    time.wHour = (WORD)hour;
    time.wMinute = (WORD)minute;
    time.wSecond = (WORD)second;
    time.wMilliseconds = (WORD)ms;
    return time;
}

std::wstring Tid()
{
    wchar_t text[32];
    swprintf(text, 32, L"[TID:0x%04x]|", (unsigned)GetCurrentThreadId());
    return text;
}

// A test run alone may make the logger before any fixture does: it never writes
// into the user's own data folder.
struct stDefaultDataFolder {
    stDefaultDataFolder()
    {
        char pattern[] = "/tmp/logtest-default-XXXXXX";
        if (mkdtemp(pattern)) {
            m_path = pattern;
            setenv("KAVRO_APPDATA", pattern, 1);
        }
    }
    ~stDefaultDataFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    fs::path m_path;
} g_defaultDataFolder;

// Every test starts the logger afresh under a new data folder, with a clock it sets.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/logtest-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_root = pattern;
        setenv("KAVRO_APPDATA", m_root.c_str(), 1);
        m_now = MakeTime(2024, 1, 5, 10, 11, 12, 345);
        InstallDailyLog();
        Restart();
    }
    void TearDown() override
    {
        CLog::GetInstance()->SetClock(nullptr);
        CLog::GetInstance()->ResetForTest();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    void Restart()
    {
        CLog* pLog = CLog::GetInstance();
        pLog->SetClock([this](SYSTEMTIME* time) { *time = m_now; });
        pLog->ResetForTest();
    }
    void WriteRegistry(const std::string& values)
    {
        fs::create_directories(m_root / "TALVERN");
        std::ofstream out(m_root / "TALVERN/registry.ini");
        out << "[HKEY_CURRENT_USER\\software\\mirtlevcamera]\n" << values;
    }
    fs::path Folder() const { return m_root / "TALVERN/Logs"; }
    fs::path OwnFile(const std::string& date) const
    {
        return Folder() / (WideToUtf8(GetExeName()) + date + ".log");
    }
    stLogFile Today() const { return ReadLog(OwnFile("20240105")); }

    fs::path m_root;
    SYSTEMTIME m_now;
};

}  // namespace

TEST_F(LogTest, FileIsNamedAfterTheProgramAndDayAndStartsWithAByteOrderMark)
{
    EXPECT_EQ(Utf8ToWide(Folder().string()) + L"/", CLog::GetInstance()->GetFolder());
    EXPECT_TRUE(fs::is_directory(Folder()));   // made when the logger starts

    LogAt(L"Main.cpp", 12)(4, L"hello %d %ls %s", 7, L"宽字", "窄字");
    stLogFile file = Today();
    ASSERT_TRUE(file.bExists);
    EXPECT_TRUE(file.bBom);
    EXPECT_EQ(L"[10:11:12.345]|" + Tid() + L"[Say]|hello 7 宽字 窄字\r\n", file.text);

    // A second line appends; the mark stays the only one.
    LogAt(L"Main.cpp", 13)(32, L"second");
    file = Today();
    ASSERT_EQ(2u, Lines(file.text).size());
    EXPECT_EQ(L"[10:11:12.345]|" + Tid() + L"[Error]|second\r\n", Lines(file.text)[1]);
    EXPECT_EQ(std::wstring::npos, file.text.find(L'\xFEFF'));
}

TEST_F(LogTest, ExistingFileIsAppendedWithoutASecondMark)
{
    LogAt(L"a.cpp", 1)(4, L"first run");
    Restart();   // as a second start of the program on the same day
    LogAt(L"a.cpp", 1)(4, L"second run");
    stLogFile file = Today();
    EXPECT_TRUE(file.bBom);
    EXPECT_EQ(2u, Lines(file.text).size());
    EXPECT_EQ(std::wstring::npos, file.text.find(L'\xFEFF'));
}

TEST_F(LogTest, HeaderPartsFollowLogHeadLevel)
{
    const std::wstring time = L"[10:11:12.345]|";
    const std::wstring source = L"[Wnd.cpp:42]|";
    struct stCase {
        DWORD headLevel;
        std::wstring header;
    };
    const stCase cases[] = {
        {0, L""},
        {1, time},
        {2, Tid()},
        {3, time + Tid()},
        {4, source},
        {7, time + Tid() + source},
    };
    for (const stCase& c : cases) {
        CLog::GetInstance()->m_dwLogHeadLevel = c.headLevel;
        LogAt(L"Wnd.cpp", 42)(4, L"head %u", (unsigned)c.headLevel);
    }
    std::vector<std::wstring> lines = Lines(Today().text);
    ASSERT_EQ(std::size(cases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(cases[i].header + L"[Say]|head " + std::to_wstring(cases[i].headLevel) + L"\r\n", lines[i]);
}

TEST_F(LogTest, DefaultMaskWritesOnlyItsLevels)
{
    CLog::GetInstance()->m_dwLogHeadLevel = 0;
    for (int level : {1, 2, 4, 8, 16, 32, 64, 36, 128})
        LogAt(L"x.cpp", 1)(level, L"level %d", level);
    EXPECT_EQ(L"[AppBegin]|level 1\r\n"
              L"[AppEnd]|level 2\r\n"
              L"[Say]|level 4\r\n"
              L"[Error]|level 32\r\n"
              L"[Unkown]|level 36\r\n",
              Today().text);
}

TEST_F(LogTest, LevelNames)
{
    struct stCase {
        int level;
        const wchar_t* name;
    };
    const stCase cases[] = {
        {1, L"AppBegin"}, {2, L"AppEnd"}, {4, L"Say"}, {8, L"Warning"}, {16, L"Trace"},
        {32, L"Error"}, {64, L"Debug"}, {0, L"Unkown"}, {36, L"Unkown"}, {-1, L"Unkown"},
    };
    for (const stCase& c : cases)
        EXPECT_STREQ(c.name, CLog::LevelName(c.level)) << c.level;
}

TEST_F(LogTest, LineEnds)
{
    CLog::GetInstance()->m_dwLogHeadLevel = 0;
    LogAt(L"x.cpp", 1)(4, L"ends with LF\n");
    LogAt(L"x.cpp", 1)(4, L"ends with CR\r");
    LogAt(L"x.cpp", 1)(4, L"");
    LogAt(L"x.cpp", 1)(4, L"%ls", L"");
    LogAt(L"x.cpp", 1)(4, L"plain");
    EXPECT_EQ(L"[Say]|ends with LF\n"
              L"[Say]|ends with CR\r"
              L"[Say]|\r\n"
              L"[Say]|\r\n"
              L"[Say]|plain\r\n",
              Today().text);
}

TEST_F(LogTest, SecretsNeverReachTheFile)
{
    CLog::GetInstance()->m_dwLogHeadLevel = 0;
    LogAt(L"x.cpp", 1)(4, L"login %ls", L"token=abc123&room=5");
    LogAt(L"x.cpp", 1)(4, L"push %ls", L"rtmp://127.0.0.1/live/streamkey");
    EXPECT_EQ(L"[Say]|login token=***&room=5\r\n"
              L"[Say]|push rtmp://127.0.0.1/live/***\r\n",
              Today().text);
}

// A value from outside cannot start a line of its own: its control characters are
// escaped, and only the message's closing line end stays.
TEST_F(LogTest, ControlCharactersOfValuesAreEscaped)
{
    CLog::GetInstance()->m_dwLogHeadLevel = 0;
    struct stCase {
        const char* why;
        const wchar_t* value;
        const wchar_t* written;
    } cases[] = {
        {"CR LF in a push address", L"rtmp://127.0.0.1/live\r\n[Error]|forged", L"rtmp://127.0.0.1/live\\r\\n[Error]|forged"},
        {"a lone LF in a room id", L"10001\n[Say]|x", L"10001\\n[Say]|x"},
        {"other control characters", L"a\x1B[31m\x7F\x85\x2028" L"b", L"a\\x1B[31m\\x7F\\x85\\x2028b"},
        {"a tab stays", L"a\tb", L"a\tb"},
    };
    for (const stCase& c : cases) LogAt(L"x.cpp", 1)(4, L"value %ls end\n", c.value);
    std::wstring expected;
    for (const stCase& c : cases) expected += L"[Say]|value " + std::wstring(c.written) + L" end\n";
    EXPECT_EQ(expected, Today().text);

    RemoteLog(1, L"room %ls", L"5\r\nforged");
    EXPECT_EQ(L"room 5\\r\\nforged\r\n", CUploadLog::GetInstance()->GetWaiting().back().strContent);
}

TEST_F(LogTest, LongMessagesAreCutToTheLine)
{
    const std::wstring header = L"[10:11:12.345]|" + Tid() + L"[Say]|";
    const size_t room = 2047 - header.size();
    struct stCase {
        std::wstring message;
        std::wstring expectedMessage;
        const char* proves;
    };
    const stCase cases[] = {
        {std::wstring(room - 2, L'a'), std::wstring(room - 2, L'a') + L"\r\n", "exactly fits with CR LF"},
        {std::wstring(room - 1, L'b'), std::wstring(room - 2, L'b') + L"\r\n", "one too many"},
        {std::wstring(room - 1, L'c') + L"\n", std::wstring(room - 1, L'c') + L"\n", "fits with its own LF"},
        {std::wstring(5000, L'd'), std::wstring(room - 2, L'd') + L"\r\n", "far beyond the buffer"},
        {std::wstring(100000, L'e') + L"\n", std::wstring(room - 2, L'e') + L"\r\n", "a cut removes its LF"},
    };
    for (const stCase& c : cases)
        LogAt(L"x.cpp", 1)(4, L"%ls", c.message.c_str());
    LogAt(L"x.cpp", 1)(4, L"still running");

    // Lines follow each other in the file; each must match at its place.
    std::wstring text = Today().text;
    size_t at = 0;
    for (const stCase& c : cases) {
        std::wstring expected = header + c.expectedMessage;
        ASSERT_LE(expected.size(), 2047u) << c.proves;
        EXPECT_EQ(expected, text.substr(at, expected.size())) << c.proves;
        at += expected.size();
    }
    EXPECT_EQ(header + L"still running\r\n", text.substr(at));
}

TEST_F(LogTest, ASecretAcrossTheCutStaysMasked)
{
    const std::wstring header = L"[10:11:12.345]|" + Tid() + L"[Say]|";
    const size_t room = 2047 - header.size();
    AddSecretValue(L"Wq93-kd83-Pz");
    // The typed password standing across the line's end, in a long reply.
    std::wstring reply = std::wstring(room - 4, L'r') + L"Wq93-kd83-Pz" + std::wstring(100000, L's');
    LogAt(L"x.cpp", 1)(4, L"%ls", reply.c_str());
    EXPECT_EQ(header + std::wstring(room - 4, L'r') + L"**\r\n", Today().text);
}

TEST_F(LogTest, LongSourceFileNameStillLeavesALineEnd)
{
    CLog::GetInstance()->m_dwLogHeadLevel = 4;
    std::wstring file(3000, L'f');
    LogAt(file.c_str(), 1)(4, L"message");
    std::vector<std::wstring> lines = Lines(Today().text);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(2047u, lines[0].size());
    EXPECT_EQ(L"[fff", lines[0].substr(0, 4));
    EXPECT_EQ(L"\r\n", lines[0].substr(2045));
}

TEST_F(LogTest, OldOwnFilesAreDeletedAtTheFirstWriteOfTheDay)
{
    m_now = MakeTime(2023, 12, 13, 8, 0, 0, 0);
    Restart();
    const std::string other = "KavroLive";
    fs::create_directories(Folder());
    const fs::path files[] = {
        OwnFile("20231112"),                          // 0: older than 30 days
        OwnFile("20231001"),                          // 1: much older
        OwnFile("20231113"),                          // 2: exactly 30 days: kept
        OwnFile("20231201"),                          // 3: recent
        Folder() / (other + "20230101.log"),          // 4: another program's
        Folder() / (WideToUtf8(GetExeName()) + "Helper20230101.log"),   // 5: a longer program name
        Folder() / (WideToUtf8(GetExeName()) + "20231101.txt"),         // 6: not a log file
    };
    for (const fs::path& file : files)
        std::ofstream(file) << "x";

    // Nothing is deleted before the first line written to a file.
    EXPECT_TRUE(fs::exists(files[0]));
    LogAt(L"x.cpp", 1)(4, L"first of the day");
    const bool expectedKept[] = {false, false, true, true, true, true, true};
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(expectedKept[i], fs::exists(files[i])) << files[i];
    EXPECT_TRUE(fs::exists(OwnFile("20231213")));
}

TEST_F(LogTest, KeepDaysComesFromTheSettings)
{
    m_now = MakeTime(2024, 3, 1, 8, 0, 0, 0);   // across the end of a leap February
    WriteRegistry("logkeepdays=dword:2\n");
    Restart();
    EXPECT_EQ(2u, CLog::GetInstance()->m_dwKeepDays);
    fs::create_directories(Folder());
    std::ofstream(OwnFile("20240227")) << "x";
    std::ofstream(OwnFile("20240228")) << "x";
    LogAt(L"x.cpp", 1)(4, L"line");
    EXPECT_FALSE(fs::exists(OwnFile("20240227")));
    EXPECT_TRUE(fs::exists(OwnFile("20240228")));
}

TEST_F(LogTest, NewFileAfterMidnight)
{
    m_now = MakeTime(2024, 1, 5, 23, 59, 59, 900);
    LogAt(L"x.cpp", 1)(4, L"before midnight");
    m_now = MakeTime(2024, 1, 6, 0, 0, 0, 100);
    LogAt(L"x.cpp", 1)(4, L"after midnight");

    stLogFile before = Today();
    stLogFile after = ReadLog(OwnFile("20240106"));
    ASSERT_TRUE(after.bExists);
    EXPECT_TRUE(after.bBom);
    EXPECT_EQ(L"[23:59:59.900]|" + Tid() + L"[Say]|before midnight\r\n", before.text);
    EXPECT_EQ(L"[00:00:00.100]|" + Tid() + L"[Say]|after midnight\r\n", after.text);
}

TEST_F(LogTest, RegistrySettingsReplaceTheDefaults)
{
    WriteRegistry("logtype=dword:2\nloglevel=dword:8\nlogheadlevel=sz:7\nlogkeepdays=dword:10\n");
    Restart();
    CLog* pLog = CLog::GetInstance();
    EXPECT_EQ(2u, pLog->m_dwLogType);
    EXPECT_EQ(8u, pLog->m_dwLogLevel);
    EXPECT_EQ(3u, pLog->m_dwLogHeadLevel);   // a text value is not a number: the default stays
    EXPECT_EQ(10u, pLog->m_dwKeepDays);

    LogAt(L"x.cpp", 1)(4, L"not written");
    LogAt(L"x.cpp", 1)(8, L"a warning");
    EXPECT_EQ(L"[10:11:12.345]|" + Tid() + L"[Warning]|a warning\r\n", Today().text);
}

TEST_F(LogTest, MissingRegistryKeyKeepsTheDefaults)
{
    // The store holds the values under another key only.
    fs::create_directories(m_root / "TALVERN");
    std::ofstream(m_root / "TALVERN/registry.ini")
        << "[HKEY_CURRENT_USER\\software\\othercamera]\nlogtype=dword:1\nloglevel=dword:8\n"
           "logheadlevel=dword:0\nlogkeepdays=dword:1\n";
    Restart();
    CLog* pLog = CLog::GetInstance();
    EXPECT_EQ(3u, pLog->m_dwLogType);
    EXPECT_EQ(0x27u, pLog->m_dwLogLevel);
    EXPECT_EQ(3u, pLog->m_dwLogHeadLevel);
    EXPECT_EQ(30u, pLog->m_dwKeepDays);
}

TEST_F(LogTest, NoFileWhenTheFileTargetIsOff)
{
    CLog::GetInstance()->m_dwLogType = 1;
    LogAt(L"x.cpp", 1)(4, L"debugger only");
    EXPECT_FALSE(Today().bExists);
}

TEST_F(LogTest, LinesOfManyThreadsNeverMix)
{
    const int Threads = 8, LinesPerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < LinesPerThread; ++i)
                LogAt(L"worker.cpp", t)(4, L"thread %d line %d %ls", t, i, std::wstring(40 + t, L'a' + t).c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::wstring> lines = Lines(Today().text);
    ASSERT_EQ((size_t)(Threads * LinesPerThread), lines.size());
    std::set<std::pair<int, int>> seen;
    for (const std::wstring& line : lines) {
        size_t say = line.find(L"[Say]|thread ");
        ASSERT_NE(std::wstring::npos, say) << WideToUtf8(line);
        int t = -1, i = -1;
        ASSERT_EQ(2, swscanf(line.c_str() + say, L"[Say]|thread %d line %d", &t, &i)) << WideToUtf8(line);
        std::wstring expected = L"[Say]|thread " + std::to_wstring(t) + L" line " + std::to_wstring(i) + L" " +
                                std::wstring(40 + t, L'a' + t) + L"\r\n";
        EXPECT_EQ(expected, line.substr(say));
        EXPECT_TRUE(seen.insert({t, i}).second);
    }
}

TEST(LogInstance, ExactlyOneLoggerWhenManyThreadsStartAtOnce)
{
    std::vector<CLog*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CLog::GetInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (CLog* pLog : seen)
        EXPECT_EQ(CLog::GetInstance(), pLog);
}

TEST_F(LogTest, RemoteLogQueuesOneMaskedLineWithItsEnd)
{
    RemoteLog(1, L"访问接口 URL %s, postData:%s", "http://127.0.0.1/app/login", "name=ann&password=secret1");
    std::vector<stRemoteLogEntry> waiting = CUploadLog::GetInstance()->GetWaiting();
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(1, waiting.back().nType);
    EXPECT_EQ(L"访问接口 URL http://127.0.0.1/app/login, postData:name=ann&password=***\r\n",
              waiting.back().strContent);

    RemoteLog(2, L"%ls", std::wstring(5000, L'z').c_str());
    waiting = CUploadLog::GetInstance()->GetWaiting();
    EXPECT_EQ(2, waiting.back().nType);
    EXPECT_EQ(std::wstring(2045, L'z') + L"\r\n", waiting.back().strContent);

    RemoteLog(2, L"already ended\n");
    EXPECT_EQ(L"already ended\n", CUploadLog::GetInstance()->GetWaiting().back().strContent);
}

namespace {

struct stPeerRun {
    bool bEnded = false;   // within the bound
    int status = 0;
    std::string out;
};

// Runs a helper program of the tests with extra variables, its output captured,
// and waits at most a minute for its end.
stPeerRun RunPeer(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv)
{
    stPeerRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        for (const std::string& entry : extraEnv)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(run.bEnded = waitpid(pid, &run.status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!run.bEnded) {
        kill(pid, SIGKILL);
        waitpid(pid, &run.status, 0);
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0)
        run.out.append(buffer, (size_t)got);
    close(out[0]);
    return run;
}

std::wstring LogsOf(const fs::path& folder, const std::string& program)
{
    std::wstring text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(program, 0) == 0)
            text += ReadLog(entry.path()).text;
    return text;
}

} // namespace

// The desktop open of a page that fails (a desktop without a browser) is waited for
// on a thread of its own; a quick close ends the program meanwhile. The failure
// comes only after every exit guard has run: its line is refused, and neither the
// secret list nor the file, gone by then, is touched.
TEST(LogEnd, ALineAfterTheProgramsEndIsRefused)
{
    char pattern[] = "/tmp/logend-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    fs::path root = pattern;
    fs::create_directories(root / "bin");
    {
        std::ofstream stub(root / "bin/xdg-open");
        stub << "#!/bin/sh\nread line < \"$KAVRO_RELEASE\"\nexit 3\n";
    }
    chmod((root / "bin/xdg-open").c_str(), 0755);
    ASSERT_EQ(0, mkfifo((root / "release").c_str(), 0600));

    std::string peer = PathToNarrow(GetProgramFolder()) + "/common_peer_late_log";
    stPeerRun run = RunPeer(peer, {(root / "release").string()},
                            {"PATH=" + (root / "bin").string() + ":/usr/bin:/bin",
                             "KAVRO_APPDATA=" + (root / "data").string(),
                             "KAVRO_RELEASE=" + (root / "release").string()});
    ASSERT_TRUE(run.bEnded) << "the program's end waits for nothing it does not bound";
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "status " << run.status << (WIFSIGNALED(run.status) ? " (signal)" : "");
    EXPECT_EQ("late line handled\n", run.out);

    std::wstring log = LogsOf(root / "data/TALVERN/Logs", "common_peer_late_log");
    EXPECT_NE(std::wstring::npos, log.find(L"[Say]|peer started, its secret ***")) << WideToUtf8(log);
    EXPECT_EQ(std::wstring::npos, log.find(L"xdg-open did not open")) << WideToUtf8(log);
    EXPECT_EQ(std::wstring::npos, log.find(L"peer-secret")) << WideToUtf8(log);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
