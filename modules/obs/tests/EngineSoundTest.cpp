// The engine's sound devices with a PulseAudio server of the test's own (a child on
// a private socket with one silent microphone and two silent speakers): the lists,
// the current devices, selecting them and recording with their sound (a tone
// played to the chosen speaker, heard in the first recording after the choice
// beside the scene's picture), and a camera's sound input kept by a restart.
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

// Recordings of two seconds, each made while a tone plays to a sink, into
// "<folder>/records-<n>". Each starts once the input the engine captures carries the
// tone: a null sink's monitor, and a virtual input on one, give their first sound
// only at the sink's next render tick after a capture opens on them, up to two
// seconds later, and the engine opens its captures when it starts and when a
// device is chosen.
class CToneRecordings {
public:
    CToneRecordings(sound_test::CTestSoundServer& server, std::string folder, const char* sink, std::string input)
        : m_server(server), m_folder(std::move(folder)), m_sink(sink), m_input(std::move(input))
    {
    }
    // The level of one recording; its file in *file when asked.
    double Level(IObsCore* core, std::string* file = nullptr)
    {
        std::string records = m_folder + "/records-" + std::to_string(++m_take);
        EXPECT_EQ(core->SetRecordSettings(Widen(records).c_str(), 1), 1);
        CTonePlayer tone;
        EXPECT_TRUE(tone.Start(m_folder, m_sink, 40));   // outlasts the wait's bound and the recording
        EXPECT_TRUE(InputCarriesTone()) << m_input << " never carried the tone";
        EXPECT_GT(core->StartRecord(""), 0);
        EXPECT_TRUE(WaitUntil([&] { return core->GetStreamTime() >= 2000; }));
        EXPECT_EQ(core->StopRecord(), 1);
        EXPECT_TRUE(RecordingsWritten());
        std::vector<std::string> files = FilesIn(records);
        if (file) *file = files.size() == 1 ? files[0] : "";
        return files.size() == 1 ? MeanVolumeDb(files[0]) : -1000.0;
    }

private:
    // Heard by a recorder of the test's own on that input: the input's sound reaches
    // all its captures alike.
    bool InputCarriesTone()
    {
        std::string path = m_folder + "/input-" + std::to_string(m_take) + ".raw";
        if (!m_server.StartRecording(path, m_input)) return false;
        int rate = sound_test::CTestSoundServer::kRate;
        bool heard = sound_test::WaitUntil(
            [&] { return sound_test::TonePeak(sound_test::ReadSamples(path), rate) > 8000; }, 30);
        m_server.StopRecording();
        return heard;
    }

    sound_test::CTestSoundServer& m_server;
    std::string m_folder;
    const char* m_sink;
    std::string m_input;
    int m_take = 0;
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
    ASSERT_TRUE(server.Start(folder, {"module-null-source source_name=kavro_mic description=KavroTestMicrophone",
                                      "module-null-sink sink_name=kavro_other "
                                      "sink_properties=device.description=KavroOtherSpeaker"}))
        << "the test's own PulseAudio server did not start";
    // The engine starts on another speaker, so choosing the test's one moves its capture.
    sound_test::RunCapture("pactl set-default-sink kavro_other");
    ASSERT_NE(sound_test::RunCapture("pactl info").find("Default Sink: kavro_other"), std::string::npos);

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

    ASSERT_EQ(core->AddScene(L"场景一"), 1);
    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    stTestScene scene;
    ASSERT_TRUE(AddTestScene(core, folder, &scene));
    CToneRecordings recordings(server, folder, sound_test::CTestSoundServer::kSink,
                               std::string(sound_test::CTestSoundServer::kSink) + ".monitor");
    EXPECT_LT(recordings.Level(core), -60.0) << "the tone is heard before its speaker is chosen";

    EXPECT_EQ(core->SetAudioDevice(kMic, 0), 1);
    EXPECT_EQ(core->SetAudioDevice(kSpeaker, 1), 1);
    EXPECT_EQ(core->SetAudioDevice(kSpeaker, 0), -1);
    ASSERT_EQ(core->GetCurrentMicrophone(current), 1);
    EXPECT_EQ(std::wstring(current), kMic);
    ASSERT_EQ(core->GetCurrentSpeaker(current), 1);
    EXPECT_EQ(std::wstring(current), kSpeaker);
    EXPECT_EQ(core->SetMicVolume(0.3f), 1);
    EXPECT_EQ(core->SetDesktopVolume(0.7f), 1);

    // The first recording after the choice carries the scene and the mixed sound:
    // the tone played to the chosen speaker is heard in it.
    std::string file;
    EXPECT_GT(recordings.Level(core, &file), -40.0) << "the tone is not in the recording";
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Probe(file, "a:0")["codec_name"], "aac");
    EXPECT_EQ(RecordedSceneMismatch(file, scene.look), "");

    // The choices are stored and come back with the next engine's profile.
    EXPECT_EQ(core->SaveSettings(), 1);
    core->Release();
    std::string profile = ReadWholeFile(folder + "/TALVERN/50001/profiles/Untitled.ini");
    EXPECT_NE(profile.find("KavroTestMicrophone"), std::string::npos);
}

// A camera's sound comes back with the camera when the engine starts again from its
// saved scenes. A virtual input fed from a sink of its own stands in for the
// camera's microphone; a tone played to that sink is heard in a recording only
// through the camera's sound (the engine's microphone is a silent one, its speaker
// another sink).
TEST(EngineSound, ACamerasSoundComesBackAfterARestart)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    if (system("command -v pulseaudio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio program installed";
    EnsureUiTestApp(true);
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    sound_test::CTestSoundServer server;
    ASSERT_TRUE(server.Start(folder, {"module-null-source source_name=kavro_mic description=KavroTestMicrophone",
                                      "module-null-sink sink_name=camera_sink",
                                      "module-virtual-source source_name=camera_mic master=camera_sink.monitor "
                                      "source_properties=device.description=KavroCameraMicrophone"}))
        << "the test's own PulseAudio server did not start";
    QImage picture(320, 240, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    std::string standIn = folder + "/stand-in.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(standIn), "PNG"));
    setenv("KAVRO_CAMERA_STAND_IN", standIn.c_str(), 1);

    // Recordings while the tone plays to the camera's sink.
    CToneRecordings recordings(server, folder, "camera_sink", "camera_mic");
    auto start = [&](CDllLoader& loader) {
        IObsCore* core = LoadEngine(loader);
        if (!core || core->Init(nullptr, L"token", L"2.2.1.1", L"50002") != 1 || core->StartEngine() != 1) return core;
        EXPECT_EQ(core->SetAudioDevice(kMic, 0), 1);
        EXPECT_EQ(core->SetAudioDevice(kSpeaker, 1), 1);
        return core;
    };

    CDllLoader loader;
    IObsCore* core = start(loader);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->AddScene(L"摄像头"), 1);
    ASSERT_EQ(core->SelectScene(L"摄像头"), 1);
    std::vector<std::vector<wchar_t>> blocks(2, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> names(kObsEnumEntries, blocks[0].data()), paths(kObsEnumEntries, blocks[1].data());
    int count = 1;
    ASSERT_EQ(core->EnumVideoDevices(names.data(), paths.data(), &count), 1);
    std::wstring camera = core->AddCameraSource(names[0], paths[0], 320, 240, false, 0xFFFFFFFF, 20, 20, 0, 1.0f, 100,
                                                false, false, false, L"", 0, 0);
    ASSERT_FALSE(camera.empty());
    EXPECT_LT(recordings.Level(core), -60.0) << "the tone is heard before the camera has its sound";

    std::vector<std::vector<wchar_t>> inputs(2 * kObsEnumEntries, std::vector<wchar_t>(kObsTextChars, 0));
    std::vector<wchar_t*> inputNames, inputIds;
    for (int i = 0; i < kObsEnumEntries; ++i) {
        inputNames.push_back(inputs[(size_t)i].data());
        inputIds.push_back(inputs[(size_t)(kObsEnumEntries + i)].data());
    }
    count = kObsEnumEntries;
    core->EnumAudioCaptureDevices(inputNames.data(), inputIds.data(), &count);
    int microphone = -1;
    for (int i = 0; i < count; ++i)
        if (std::wstring(inputNames[(size_t)i]) == L"KavroCameraMicrophone") microphone = i;
    ASSERT_GE(microphone, 0) << "the camera's stand-in microphone is not listed";
    ASSERT_EQ(core->SetCameraAudio(camera.c_str(), inputNames[(size_t)microphone], inputIds[(size_t)microphone], 1, 1.0f,
                                   0, false),
              1);
    EXPECT_GT(recordings.Level(core), -40.0) << "the camera's sound is not in the recording";
    EXPECT_EQ(core->SaveSettings(), 1);
    core->Release();

    CDllLoader again;
    core = start(again);
    ASSERT_NE(core, nullptr);
    wchar_t device[kObsTextChars], id[kObsTextChars];
    ASSERT_EQ(core->GetCameraAudio(camera.c_str(), device, id, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(std::wstring(device), L"KavroCameraMicrophone");
    EXPECT_GT(recordings.Level(core), -40.0) << "the camera's sound did not come back with it";
    core->Release();
}

} // namespace
