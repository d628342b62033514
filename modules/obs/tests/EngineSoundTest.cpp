// The engine's sound devices with a PulseAudio server of the test's own (a child on
// a private socket with one silent microphone and one silent speaker): the lists,
// the current devices, selecting them and recording with their sound (a tone
// played to the speaker, heard in the recording beside the scene's picture).
// Skipped when no PulseAudio program is installed; without any server the
// recording test covers the empty lists.
#include "Common/tests/TestSoundServer.h"
#include "EngineOutputSupport.h"
#include "tests/UiTestApp.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace {

const wchar_t kMic[] = L"KavroTestMicrophone";
const wchar_t kSpeaker[] = L"KavroTestSpeaker";   // the test server's sink; its monitor is what is captured

// Plays a loud 440 Hz tone to one of the server's speakers for some seconds.
class CTonePlayer {
public:
    ~CTonePlayer()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool Start(const std::string& folder, const char* speaker, int seconds)
    {
        std::string path = folder + "/tone.raw";
        std::vector<int16_t> samples((size_t)48000 * 2 * seconds);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (int16_t)(16000 * std::sin(2 * M_PI * 440.0 * (double)(i / 2) / 48000.0));
        std::ofstream(path, std::ios::binary).write((const char*)samples.data(), (std::streamsize)(samples.size() * 2));
        m_pid = fork();
        if (m_pid == 0) {
            execlp("pacat", "pacat", "--playback", "-d", speaker, "--format=s16le", "--rate=48000", "--channels=2",
                   path.c_str(), (char*)nullptr);
            _exit(127);
        }
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

std::vector<std::wstring> DeviceNames(IObsCore* core, int kind)
{
    int count = core->GetAudioDeviceCount(kind);
    std::vector<std::wstring> names;
    if (count <= 0) return names;
    std::vector<std::vector<wchar_t>> buffers((size_t)count, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> list;
    for (auto& b : buffers) list.push_back(b.data());
    int written = core->GetAudioDeviceNames(list.data(), kind, count);
    for (int i = 0; i < written; ++i) names.push_back(list[(size_t)i]);
    return names;
}

bool Has(const std::vector<std::wstring>& names, const std::wstring& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(EngineSound, ListsSelectsAndRecordsTheServersDevices)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (system("command -v pulseaudio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio program installed";
    EnsureUiTestApp(true);   // the scene's text is painted through the host's Qt application
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    sound_test::CTestSoundServer server;
    ASSERT_TRUE(server.Start(folder, {"module-null-source source_name=kavro_mic description=KavroTestMicrophone"}))
        << "the test's own PulseAudio server did not start";

    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->Init(nullptr, L"token", L"2.2.1.1", L"50001"), 1);
    ASSERT_EQ(core->StartEngine(), 1);

    std::vector<std::wstring> mics = DeviceNames(core, 0), speakers = DeviceNames(core, 1);
    EXPECT_TRUE(Has(mics, kMic));
    EXPECT_FALSE(Has(mics, kSpeaker));   // a speaker is no microphone
    EXPECT_TRUE(Has(speakers, kSpeaker));
    // Nothing chosen yet: the server's default, which the lists hold too.
    wchar_t current[kObsShortNameChars];
    ASSERT_EQ(core->GetCurrentMicrophone(current), 1);
    EXPECT_TRUE(Has(mics, current));
    ASSERT_EQ(core->GetCurrentSpeaker(current), 1);
    EXPECT_TRUE(Has(speakers, current));

    EXPECT_EQ(core->SetAudioDevice(kMic, 0), 1);
    EXPECT_EQ(core->SetAudioDevice(kSpeaker, 1), 1);
    EXPECT_EQ(core->SetAudioDevice(kSpeaker, 0), -1);
    ASSERT_EQ(core->GetCurrentMicrophone(current), 1);
    EXPECT_EQ(std::wstring(current), kMic);
    ASSERT_EQ(core->GetCurrentSpeaker(current), 1);
    EXPECT_EQ(std::wstring(current), kSpeaker);
    EXPECT_EQ(core->SetMicVolume(0.3f), 1);
    EXPECT_EQ(core->SetDesktopVolume(0.7f), 1);

    // The recording carries the scene and the mixed sound: a tone played to the
    // speaker is heard in it.
    ASSERT_EQ(core->AddScene(L"场景一"), 1);
    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    stTestScene scene;
    ASSERT_TRUE(AddTestScene(core, folder, &scene));
    std::string records = folder + "/records";
    ASSERT_EQ(core->SetRecordSettings(Widen(records).c_str(), 1), 1);
    CTonePlayer tone;
    ASSERT_TRUE(tone.Start(folder, sound_test::CTestSoundServer::kSink, 6));
    ASSERT_GT(core->StartRecord(""), 0);
    for (int waited = 0; core->GetStreamTime() < 2000 && waited < 12000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(core->StopRecord(), 1);
    std::vector<std::string> files = FilesIn(records);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Probe(files[0], "a:0")["codec_name"], "aac");
    EXPECT_GT(MeanVolumeDb(files[0]), -40.0) << "the tone is not in the recording";
    EXPECT_EQ(RecordedSceneMismatch(files[0], scene.look), "");

    // The choices are stored and come back with the next engine's profile.
    EXPECT_EQ(core->SaveSettings(), 1);
    core->Release();
    std::string profile = ReadWholeFile(folder + "/TALVERN/50001/profiles/Untitled.ini");
    EXPECT_NE(profile.find("KavroTestMicrophone"), std::string::npos);
}

} // namespace
