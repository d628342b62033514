// The real sound-effect player module, loaded through CWavFileDll from the
// program folder. Playback runs against a private sound server with a null
// sink started by the test; without the server binary those cases are skipped.
#include "LogCapture.h"
#include "TestSoundServer.h"
#include "TestWave.h"
#include "WavFileDll.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sound_test;

namespace {

CLogCapture g_log;

const char* const kSink = CTestSoundServer::kSink;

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
        m_server.StopRecording();
        m_server.Stop();
        RunCapture("rm -rf '" + m_strDir + "'");
    }

    bool StartServer() { return m_server.Start(m_strDir); }

    // Plays a short tone to its end at the given volume and returns the peak heard.
    int PeakPlayedAt(float volume, const std::string& name)
    {
        std::string shortTone = m_strDir + "/short.wav";
        std::string recording = m_strDir + "/" + name + ".raw";
        if (!WriteTestWave(shortTone, 22050, 1, Tone(22050, 0.5, 16000)) || !m_server.StartRecording(recording) ||
            !m_server.StartWatching(m_strDir + "/" + name + ".events"))
            return -1;
        m_player.SetVol(volume);
        int result = m_player.PlayFile(Wide(shortTone));
        // Watched, not looked for: the half-second stream may come and go between two looks.
        bool started = result == 0 && WaitUntil([this] { return m_server.StreamsBegun() == 1; }, 60);
        bool ended = started && WaitUntil([this] { return m_server.StreamsEnded() == 1; }, 60);
        m_server.StopWatching();
        // Let the monitor pass on the last buffered samples.
        bool passed = ended && CTestSoundServer::RecordFurther(recording, 300);
        m_server.StopRecording();
        return passed ? PeakOf(ReadSamples(recording)) : -1;
    }

    CWavFileDll m_player;
    CTestSoundServer m_server;
    std::string m_strDir;
    std::string m_strTone;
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
    ASSERT_TRUE(m_server.StartWatching(m_strDir + "/closed.events"));
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    ASSERT_TRUE(WaitUntil([this] { return m_server.StreamsBegun() == 1; }, 60));
    // Uninit closes the player first: the stream goes long before the 3 s tone ends.
    m_player.Uninit();
    EXPECT_TRUE(WaitUntil([this] { return m_server.StreamsEnded() == 1; }, 60));
}

TEST_F(WavFileModuleTest, NewSoundReplacesThePlayingOne)
{
    if (!StartServer())
        GTEST_SKIP() << "no sound server program (pulseaudio) to test against";
    ASSERT_TRUE(m_server.StartWatching(m_strDir + "/replaced.events"));
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    ASSERT_TRUE(WaitUntil([this] { return m_server.StreamsBegun() == 1; }, 60));
    ASSERT_EQ(0, m_player.PlayFile(Wide(m_strTone)));
    // A second stream, and the first one gone.
    EXPECT_TRUE(WaitUntil([this] { return m_server.StreamsBegun() == 2 && m_server.StreamsEnded() >= 1; }, 60));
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
