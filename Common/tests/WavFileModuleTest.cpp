// The real sound-effect player module, loaded through CWavFileDll from the
// program folder. Playback runs against a private sound server with a null
// sink started by the test; without the server binary those cases are skipped.
#include "LogCapture.h"
#include "TestWave.h"
#include "WavFileDll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

CLogCapture g_log;

const char* const kSink = "kavro_test";

std::string ExeDir()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string exe(path, (size_t)length);
    return exe.substr(0, exe.rfind('/'));
}

std::string DistDir()
{
    const char* env = getenv("KAVRO_DIST");
    return env && *env ? env : ExeDir() + "/../dist";
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());   // the temporary paths are ASCII
}

std::string FindProgram(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string RunCapture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, count);
    pclose(pipe);
    return out;
}

// Runs a program with its output in a file; the caller stops it by pid.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e)
        envStrings.push_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

template <typename Condition>
bool WaitFor(Condition condition, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Lines of "pactl list short <what>", the index of each entry first.
std::vector<std::string> ListShort(const std::string& what)
{
    std::vector<std::string> lines;
    std::string out = RunCapture("pactl list short " + what);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<int16_t> Tone(int rate, double seconds, int amplitude)
{
    std::vector<int16_t> samples((size_t)(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int16_t)(amplitude * std::sin(2.0 * M_PI * 440.0 * (double)i / rate));
    return samples;
}

class WavFileModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavro-wav-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_strDir = pattern;
        // Nothing listens here; cases with a server replace it by the server's socket.
        setenv("PULSE_SERVER", ("unix:" + m_strDir + "/no-server").c_str(), 1);
        std::string module = DistDir() + "/WavFile.so";
        ASSERT_EQ(0, access(module.c_str(), R_OK)) << module;
        ASSERT_EQ(1, m_player.Init(Wide(module)));
        m_strTone = m_strDir + "/tone.wav";
        ASSERT_TRUE(WriteTestWave(m_strTone, 22050, 1, Tone(22050, 3.0, 16000)));
    }

    void TearDown() override
    {
        m_player.Uninit();
        StopProcess(m_recorder);
        StopProcess(m_server);
        RunCapture("rm -rf '" + m_strDir + "'");
    }

    // A private server with one null sink, reachable only through its own socket.
    bool StartServer()
    {
        std::string program = FindProgram("pulseaudio");
        if (program.empty() || FindProgram("pactl").empty())
            return false;
        std::string socket = m_strDir + "/native";
        m_server = Spawn({program, "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                          "--disable-shm=yes", "--realtime=no", "--high-priority=no", "-F", "/dev/null",
                          std::string("--load=module-null-sink sink_name=") + kSink,
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                         {"HOME=" + m_strDir, "XDG_RUNTIME_DIR=" + m_strDir, "XDG_CONFIG_HOME=" + m_strDir,
                          "PULSE_RUNTIME_PATH=" + m_strDir + "/runtime",
                          // A bus address of its own, so no session bus is ever launched for it.
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_strDir + "/no-bus"},
                         m_strDir + "/server.log");
        if (m_server <= 0)
            return false;
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        return WaitFor([] { return RunCapture("pactl info").find("Server String") != std::string::npos; }, 10);
    }

    // Records the null sink's output as 16-bit mono until StopRecording.
    bool StartRecording(const std::string& path)
    {
        std::string parec = FindProgram("parec");
        if (parec.empty())
            return false;
        m_recorder = Spawn({parec, std::string("--device=") + kSink + ".monitor", "--raw", "--format=s16le",
                            "--channels=1", "--rate=22050", "--latency-msec=20"},
                           {}, path);
        return m_recorder > 0 && WaitFor([] { return ListShort("source-outputs").size() == 1; }, 10);
    }

    void StopRecording()
    {
        StopProcess(m_recorder);
        m_recorder = -1;
    }

    int PeakOf(const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file)
            return -1;
        int peak = 0;
        int16_t samples[4096];
        size_t count;
        while ((count = fread(samples, 2, 4096, file)) > 0)
            for (size_t i = 0; i < count; ++i)
                peak = std::max(peak, std::abs((int)samples[i]));
        fclose(file);
        return peak;
    }

    // Plays a short tone to its end at the given volume and returns the peak heard.
    int PeakPlayedAt(float volume, const std::string& name)
    {
        std::string shortTone = m_strDir + "/short.wav";
        std::string recording = m_strDir + "/" + name + ".raw";
        if (!WriteTestWave(shortTone, 22050, 1, Tone(22050, 0.5, 16000)) || !StartRecording(recording))
            return -1;
        m_player.SetVol(volume);
        int result = m_player.PlayFile(Wide(shortTone));
        bool started = result == 0 && WaitFor([] { return ListShort("sink-inputs").size() == 1; }, 10);
        bool ended = started && WaitFor([] { return ListShort("sink-inputs").empty(); }, 10);
        // Let the monitor pass on the last buffered samples.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        StopRecording();
        return ended ? PeakOf(recording) : -1;
    }

    CWavFileDll m_player;
    std::string m_strDir;
    std::string m_strTone;
    pid_t m_server = -1;
    pid_t m_recorder = -1;
};

TEST_F(WavFileModuleTest, UnreadableFilesGiveMinusOne)
{
    std::string text = m_strDir + "/notes.wav";
    std::string empty = m_strDir + "/empty.wav";
    FILE* file = fopen(text.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs("this is not a wave file\n", file);
    fclose(file);
    file = fopen(empty.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fclose(file);
    struct Row {
        std::string path;
        const char* proves;
    } rows[] = {
        {m_strDir + "/missing.wav", "a missing file"},
        {text, "a file that is not audio"},
        {empty, "an empty file"},
        {m_strDir, "a folder"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(-1, m_player.PlayFile(Wide(row.path))) << row.proves;
}

TEST_F(WavFileModuleTest, WithoutSoundServerFailsQuietly)
{
    EXPECT_EQ(-2, m_player.PlayFile(Wide(m_strTone)));
    m_player.SetVol(0.5f);
    m_player.Uninit();   // closes a player that never started
}

TEST_F(WavFileModuleTest, PlaysUntilClosed)
{
    if (!StartServer())
        GTEST_SKIP() << "no sound server program (pulseaudio) to test against";
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    ASSERT_TRUE(WaitFor([] { return ListShort("sink-inputs").size() == 1; }, 10));
    // Uninit closes the player first: the stream goes long before the 3 s tone ends.
    m_player.Uninit();
    EXPECT_TRUE(WaitFor([] { return ListShort("sink-inputs").empty(); }, 10));
}

TEST_F(WavFileModuleTest, NewSoundReplacesThePlayingOne)
{
    if (!StartServer())
        GTEST_SKIP() << "no sound server program (pulseaudio) to test against";
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    ASSERT_TRUE(WaitFor([] { return ListShort("sink-inputs").size() == 1; }, 10));
    std::string first = ListShort("sink-inputs")[0];
    std::string firstIndex = first.substr(0, first.find('\t'));
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    EXPECT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> now = ListShort("sink-inputs");
            return now.size() == 1 && now[0].substr(0, now[0].find('\t')) != firstIndex;
        },
        10));
}

TEST_F(WavFileModuleTest, VolumeScalesTheSamples)
{
    if (!StartServer())
        GTEST_SKIP() << "no sound server program (pulseaudio) to test against";
    if (FindProgram("parec").empty())
        GTEST_SKIP() << "no recorder (parec) to test against";
    int full = PeakPlayedAt(1.0f, "full");
    int quarter = PeakPlayedAt(0.25f, "quarter");
    int silent = PeakPlayedAt(0.0f, "silent");
    ASSERT_GT(full, 12000);   // the tone's amplitude is 16000
    EXPECT_NEAR(0.25, (double)quarter / full, 0.05);
    EXPECT_LT(silent, 50);
}

TEST_F(WavFileModuleTest, DeviceNameChoosesTheSink)
{
    if (!StartServer())
        GTEST_SKIP() << "no sound server program (pulseaudio) to test against";
    std::string module = DistDir() + "/WavFile.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, handle);
    typedef void (*DevNameFn)(const wchar_t*);
    DevNameFn setDevice = reinterpret_cast<DevNameFn>(dlsym(handle, "WAV_SetDevName"));
    ASSERT_NE(nullptr, setDevice);
    setDevice(L"no_such_sink");
    EXPECT_EQ(-2, m_player.PlayFile(Wide(m_strTone)));
    setDevice(Wide(kSink).c_str());
    EXPECT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    setDevice(L"");   // back to the default sink
    EXPECT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    m_player.Uninit();
    dlclose(handle);
}

} // namespace
