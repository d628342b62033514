/*
 * Checks folder lookup, executable names, process starts and ShellExecuteW by starting real
 * programs and reading what they record. The peer program and a small xdg-open script write their
 * arguments to files separated by NUL bytes, which SplitNul turns back into lists. Where a program
 * is started without being waited for, the tests poll for its record file; SpawnProcess returns a
 * pid, which WaitExit waits on. Environment changes go through CEnvScope, because the tests share
 * one process and the programs they start inherit its variables.
 */
#include "win32/FileSys.h"
#include "win32/LogSink.h"
#include "win32/Shell.h"
#include "TestSupport.h"

#include <climits>
#include <mutex>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

using testsupport::CTempDir;
using testsupport::PeerPath;
using testsupport::ReadBytes;
using testsupport::TestBinFolder;
using testsupport::WaitUntil;
using testsupport::WriteBytes;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class CEnvScope {
public:
    // A null value removes the variable for the scope.
    CEnvScope(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnvScope()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty when the variable did not exist, which is different from existing with an empty value;
    // the destructor then removes it instead of setting it to "".
    std::optional<std::string> m_old;
};

// Each item must end with a NUL; text after the last one is dropped. Two NULs in a row give an
// empty item, so "a\0\0" becomes "a" and "", and an empty argument is not lost.
std::vector<std::string> SplitNul(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

// The peer reports its folder through getcwd, which has links resolved, so expected paths must be
// resolved too. A path that cannot be resolved gives an empty string.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// Gives the exit code, 128 plus the signal number for a killed process (137 for SIGKILL), or -1
// when the wait itself fails.
int WaitExit(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::wstring SpecialFolder(BOOL create)
{
    wchar_t path[MAX_PATH];
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, create))
        return L"<failed>";
    // The failure text above can never equal a real folder path, so a failed call shows up in the
    // comparison.
    return path;
}

} // namespace

TEST(SpecialFolder, AppDataComesFromTheEnvironmentWithoutTrailingSlash)
{
    CTempDir dir;
    std::string appData = dir.Sub("appdata");
    {
        CEnvScope env("KAVRO_APPDATA", (appData + "/").c_str());
        EXPECT_EQ(SpecialFolder(FALSE), PathFromNarrow(appData));
        // This has to stand between the two calls: it shows that asking with FALSE created
        // nothing, so the folder found afterwards comes from the call with TRUE.
        EXPECT_FALSE(PathFileExistsW(PathFromNarrow(appData).c_str()));
        EXPECT_EQ(SpecialFolder(TRUE), PathFromNarrow(appData));
        EXPECT_EQ(GetFileAttributesW(PathFromNarrow(appData).c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    }
    {
        // Removed, not just left alone, because the program running the tests may have set it; the
        // next variable in line then decides.
        CEnvScope env("KAVRO_APPDATA", nullptr);
        CEnvScope xdg("XDG_DATA_HOME", dir.Sub("xdg").c_str());
        EXPECT_EQ(SpecialFolder(FALSE), dir.WSub("xdg"));
    }
    {
        CEnvScope env("KAVRO_APPDATA", nullptr);
        CEnvScope xdg("XDG_DATA_HOME", nullptr);
        // With both other variables gone, the path is built from HOME plus .local/share.
        CEnvScope home("HOME", dir.Path().c_str());
        EXPECT_EQ(SpecialFolder(FALSE), dir.WSub(".local/share"));
    }
    wchar_t path[MAX_PATH];
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x0005 /* my documents */, FALSE));
}

TEST(ModuleFileName, IsTheRunningExecutableCutLikeWindows)
{
    std::wstring exe = PathFromNarrow(RealPath("/proc/self/exe"));
    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), exe.size());
    EXPECT_EQ(std::wstring(buffer), exe);
    wchar_t small[8];
    // When the path does not fit, the result is the buffer size, not the length of the path. The
    // buffer holds 7 characters and a terminator, so /tmp/bin/x would be cut to /tmp/bi.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(std::wstring(small), exe.substr(0, 7));
}

TEST(ExecutableName, WindowsNamesMapToWhatTheFolderHolds)
{
    // The extension is matched in any letter case, while folder and base name keep theirs: .exe is
    // dropped, .dll becomes .so, and anything else passes through unchanged.
    struct {
        const wchar_t* windowsName;
        const wchar_t* expected;
    } cases[] = {
        {L"KavroLive.exe", L"KavroLive"},
        {L"/opt/kavro/Updater/Updater.EXE", L"/opt/kavro/Updater/Updater"},
        {L"WavFile.dll", L"WavFile.so"},
        {L"/opt/kavro/OBS.Dll", L"/opt/kavro/OBS.so"},
        {L"KavroTVPlus", L"KavroTVPlus"},   // already a Linux name
        {L"notes.txt", L"notes.txt"},
        {L".exe", L".exe"},                 // nothing left to name
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapExecutableName(c.windowsName), c.expected) << c.windowsName;
}

TEST(Spawn, ArgumentsArriveUnchangedWithFolderAndEnvironment)
{
    CTempDir dir;
    std::string out = dir.Sub("record");
    // Set in the parent first, so the test shows that a value in the options wins over the
    // inherited one.
    CEnvScope old("KAVRO_PEER_VAR", "old value");
    // Each of these would change if the arguments were joined into one command line or passed
    // through a shell: spaces, quotes, a backslash, an empty argument, wide characters and shell
    // operators.
    const std::vector<std::wstring> args = {
        L"two words", L"\"double\" 'single'", L"back\\slash", L"", L"星澜 直播", L"$HOME;rm -rf x|y&z", L"--x=a b"};
    stSpawnOptions options;
    options.workDir = dir.WPath();
    // KAVRO_PEER_OUT makes the peer record its arguments instead of reading the first one as a
    // mode.
    options.env = {{"KAVRO_PEER_OUT", out}, {"KAVRO_PEER_VAR", "new value"}};
    int pid = SpawnProcess(PathFromNarrow(PeerPath()), args, options);
    ASSERT_GT(pid, 0);
    // Waiting comes before reading: the peer exits with 0 only after its record has been renamed
    // into place.
    EXPECT_EQ(WaitExit(pid), 0);

    std::vector<std::string> expected;
    for (const std::wstring& arg : args)
        expected.push_back(PathToNarrow(arg));
    expected.push_back("cwd=" + RealPath(dir.Path()));
    expected.push_back("var=new value");
    EXPECT_EQ(SplitNul(ReadBytes(out)), expected);
}

TEST(Spawn, MissingProgramOrFolderFails)
{
    CTempDir dir;
    EXPECT_EQ(SpawnProcess(dir.WSub("no-such-program"), {}), -1);
    stSpawnOptions options;
    options.workDir = dir.WSub("no-such-folder");
    // The program itself exists here, so the failure can only come from the folder. It must be
    // reported by the call itself and not by a child that dies later.
    EXPECT_EQ(SpawnProcess(PathFromNarrow(PeerPath()), {L"sleep"}, options), -1);
}

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A stand-in xdg-open that records its arguments, and every start in a log.
        mkdir(m_dir.Sub("bin").c_str(), 0755);
        // The log is appended first and the record renamed into place last. Whoever sees the
        // record therefore sees all of it, and the log already holds that start.
        WriteBytes(m_dir.Sub("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"$KAVRO_XDG_OUT.log\"\n"
                                              "printf '%s\\0' \"$@\" > \"$KAVRO_XDG_OUT.part\"\n"
                                              "mv \"$KAVRO_XDG_OUT.part\" \"$KAVRO_XDG_OUT\"\n");
        // WriteBytes creates a file without execute permission, and the script could not be
        // started.
        chmod(m_dir.Sub("bin/xdg-open").c_str(), 0755);
        // The fixture's folder comes first so its xdg-open is found before an installed one; the
        // rest stays because the script needs mv.
        std::string path = m_dir.Sub("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        m_path.emplace("PATH", path.c_str());
        m_out.emplace("KAVRO_XDG_OUT", m_dir.Sub("xdg-record").c_str());
    }

    // The caller gets its result before the script has run, so this polls for the file. A start
    // that never happens ends in the placeholder text once the wait runs out.
    std::vector<std::string> Recorded(const std::string& file)
    {
        if (!WaitUntil([&] { return PathFileExistsW(m_dir.WSub(file).c_str()); }))
            return {"<nothing recorded>"};
        return SplitNul(ReadBytes(m_dir.Sub(file)));
    }

    CTempDir m_dir;
    // Optional because the values are known only in SetUp. Declared after the folder, both scopes
    // are undone before the folder is deleted.
    std::optional<CEnvScope> m_path;
    std::optional<CEnvScope> m_out;
};

TEST_F(ShellOpen, WebAddressGoesToXdgOpenAsOneArgument)
{
    const wchar_t* url = L"https://127.0.0.1:18080/room/chat?a=1&b=two words";
    // As on Windows, a result above 32 means success; smaller values are error codes.
    EXPECT_GT(ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL), 32);
    // The address contains a space, so a start that split it would record two items.
    EXPECT_EQ(Recorded("xdg-record"), std::vector<std::string>{PathToNarrow(url)});
}

TEST_F(ShellOpen, ExistingFolderGoesToXdgOpen)
{
    EXPECT_GT(ShellExecuteW(nullptr, nullptr, m_dir.WSub("bin").c_str(), nullptr, nullptr, SW_SHOW), 32);
    EXPECT_EQ(Recorded("xdg-record"), std::vector<std::string>{m_dir.Sub("bin")});
}

TEST_F(ShellOpen, OtherTargetsAreRefused)
{
    WriteBytes(m_dir.Sub("document.txt"), "text");
    const wchar_t* refused[] = {L"file:///etc/passwd", L"javascript:alert(1)", L"ftp://127.0.0.1/x",
                                L"/no/such/thing", nullptr};
    for (const wchar_t* target : refused)
        EXPECT_EQ(ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOW), 2) << (target ? target : L"null");
    // A file that is no program, and verbs other than open and runas.
    EXPECT_EQ(ShellExecuteW(nullptr, L"open", m_dir.WSub("document.txt").c_str(), nullptr, nullptr, SW_SHOW), 2);
    EXPECT_EQ(ShellExecuteW(nullptr, L"print", L"https://127.0.0.1/", nullptr, nullptr, SW_SHOW), 2);
    // The verb runas is accepted for programs, but not for a web address.
    EXPECT_EQ(ShellExecuteW(nullptr, L"runas", L"https://127.0.0.1/", nullptr, nullptr, SW_SHOW), 2);
    // A start that is let through comes after any wrong one: once it is recorded, the
    // log holds every start there was.
    const wchar_t* marker = L"https://127.0.0.1/marker";
    EXPECT_GT(ShellExecuteW(nullptr, L"open", marker, nullptr, nullptr, SW_SHOW), 32);
    ASSERT_EQ(Recorded("xdg-record"), std::vector<std::string>{PathToNarrow(marker)});
    EXPECT_EQ(SplitNul(ReadBytes(m_dir.Sub("xdg-record.log"))), std::vector<std::string>{PathToNarrow(marker)});
}

namespace {

// A failed xdg-open is reported after ShellExecuteW has returned, while the test is already
// counting, so lines may arrive from another thread.
std::mutex g_logLock;
std::vector<std::wstring> g_logLines;

void CollectLine(const wchar_t*, int, int, const wchar_t* format, va_list args)
{
    wchar_t line[1024];
    // Formatted right away, since the argument list is valid only during this call.
    vswprintf(line, sizeof line / sizeof line[0], format, args);
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logLines.push_back(line);
}

// The log lines holding every one of the texts.
size_t LinesWith(const std::vector<std::wstring>& texts)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    size_t n = 0;
    for (const std::wstring& line : g_logLines) {
        bool all = true;
        for (const std::wstring& text : texts) all = all && line.find(text) != std::wstring::npos;
        n += all;
    }
    return n;
}

} // namespace

// A desktop without xdg-open (no xdg-utils), or an xdg-open that finds nothing to
// open with: the failed open is logged with its reason, the address without its
// query (which may hold a token), and the caller is not held.
TEST_F(ShellOpen, AFailedOpenIsLoggedWithItsReason)
{
    SetLogSink(&CollectLine);
    mkdir(m_dir.Sub("empty").c_str(), 0755);
    mkdir(m_dir.Sub("failing").c_str(), 0755);
    WriteBytes(m_dir.Sub("failing/xdg-open"), "#!/bin/sh\nexit 3\n");
    chmod(m_dir.Sub("failing/xdg-open").c_str(), 0755);
    const wchar_t* url = L"https://127.0.0.1/room?token=secret-token";
    {
        // Hides the fixture's xdg-open as well, because this folder is now the whole search path.
        CEnvScope path("PATH", m_dir.Sub("empty").c_str());
        EXPECT_EQ(ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOW), 2);
        EXPECT_EQ(OpenUrlKeepingSecrets(url), 2);
        // Two opens failed, but only one line may carry the address together with the reason and
        // the package hint; the next check shows that both were logged.
        EXPECT_EQ(LinesWith({L"https://127.0.0.1/room", L"xdg-open cannot be started", L"xdg-utils"}), 1u);
        EXPECT_EQ(LinesWith({L"xdg-open cannot be started", L"No such file"}), 2u);
    }
    {
        CEnvScope path("PATH", (m_dir.Sub("failing") + ":/usr/bin:/bin").c_str());
        // Success only means that xdg-open was started. Its exit code 3 comes later and can reach
        // nothing but the log, hence the wait below.
        EXPECT_GT(ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOW), 32) << "started";
        EXPECT_GT(ShellExecuteW(nullptr, L"open", m_dir.WSub("empty").c_str(), nullptr, nullptr, SW_SHOW), 32);
        EXPECT_TRUE(WaitUntil([] {
            return LinesWith({L"xdg-open did not open", L"exit 3", L"no program on this desktop opens it"}) == 2;
        }));
        // The colon directly after "room" shows that the query was cut off and not merely
        // shortened.
        EXPECT_EQ(LinesWith({L"did not open https://127.0.0.1/room:"}), 1u);
        EXPECT_EQ(LinesWith({L"did not open " + m_dir.WSub("empty") + L":"}), 1u);
    }
    EXPECT_EQ(LinesWith({L"secret-token"}), 0u);
    // Later tests must not go on collecting lines here.
    SetLogSink(nullptr);
}

TEST_F(ShellOpen, ProgramStartsWithTrimmedParameterInItsFolder)
{
    CEnvScope record("KAVRO_PEER_OUT", m_dir.Sub("peer-record").c_str());
    std::wstring folder = PathFromNarrow(TestBinFolder());
    for (const wchar_t* verb : {L"open", L"runas"}) {
        // Without this, the second round would find the record of the first and pass even if
        // nothing had started.
        unlink(m_dir.Sub("peer-record").c_str());
        // The .exe name is mapped to the peer's Linux name and found in the given folder. Outer
        // blanks of the parameter are cut, but the inner one stays, and the whole remains one
        // argument.
        EXPECT_GT(ShellExecuteW(nullptr, verb, L"peer_win32.exe", L"  url=http://127.0.0.1/chat/token/a b  ",
                                folder.c_str(), SW_SHOWNORMAL),
                  32);
        EXPECT_EQ(Recorded("peer-record"), (std::vector<std::string>{"url=http://127.0.0.1/chat/token/a b",
                                                                     "cwd=" + RealPath(TestBinFolder()),
                                                                     "var=(unset)"}))
            << verb;
    }
}
