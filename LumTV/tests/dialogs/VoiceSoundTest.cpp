// The sound board heard: WavFile.so lies beside this test program (as beside the
// program), a sound server of the test's own takes what it plays into a null sink,
// and the sink's monitor is recorded. Number-pad keys pressed through the X server
// play their slot's sound or start its atmosphere with its voice, and the volume
// slider dragged with the pointer sets the level heard.
#include "VoiceDialogTestSupport.h"

#include "StartupTestSupport.h"

using namespace DuiLib;
using namespace dialog_test;
using namespace sound_test;
using namespace startup_test;

namespace {

// The bound of every wait on the window and the sound: it only ends a failure.
const int kBoundMs = 60000;

class VoiceSound : public CVoiceDialogFixture {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "keys and the pointer need an X display";
        CVoiceDialogFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!m_server.Start(m_folders.Root()) || FindProgram("parec").empty())
            GTEST_SKIP() << "no sound server program (pulseaudio, pactl, parec) to test against";
        EmptyShortcuts();
        ASSERT_TRUE(LockNumLock());
    }
    void TearDown() override
    {
        CVoiceDialogFixture::TearDown();   // the dialog closes its player first
        m_server.StopWatching();
        m_server.StopRecording();
        m_server.Stop();
    }

    // Makes the board the window the keyboard reaches, as a host's click does.
    static void Activate(CWndSelectVoice* dialog)
    {
        RECT client{};
        GetClientRect(dialog->GetHWND(), &client);
        POINT centre{client.right / 2, 20};
        ClientToScreen(dialog->GetHWND(), &centre);
        PointerTo(centre.x, centre.y);
        SetForegroundWindow(dialog->GetHWND());
        ASSERT_TRUE(PumpUntil([&] { return In<CControlUI>(dialog, L"ID_LABEL_VOICE_SHORTCUT")->GetText() == L"(已激活)"; },
                              kBoundMs))
            << "the board never had the keyboard";
    }

    // Presses the slot's number-pad key and records until the stream it plays has
    // come and gone, and the monitor has passed on its last samples.
    std::vector<int16_t> Heard(CWndSelectVoice* dialog, int digit, const std::string& name)
    {
        std::string recording = m_folders.Root() + "/" + name + ".raw";
        EXPECT_TRUE(m_server.StartRecording(recording));
        EXPECT_TRUE(m_server.StartWatching(m_folders.Root() + "/" + name + ".events"));
        Activate(dialog);
        EXPECT_TRUE(PressKeypadDigit(digit));
        EXPECT_TRUE(PumpUntil([&] { return m_server.StreamsBegun() > 0; }, kBoundMs)) << "nothing played";
        EXPECT_TRUE(PumpUntil([&] { return m_server.StreamsBegun() > 0 && m_server.StreamsEnded() >= m_server.StreamsBegun(); },
                              kBoundMs))
            << "the sound did not end";
        m_server.StopWatching();
        EXPECT_TRUE(CTestSoundServer::RecordFurther(recording, 300));
        m_server.StopRecording();
        return ReadSamples(recording);
    }

    // Drags the volume slider with the pointer past one of its ends and lets go there.
    static int DragVolume(CWndSelectVoice* dialog, bool toTheRight)
    {
        auto* slider = In<CSliderUI>(dialog, L"ID_SLIDER_VOICE_AUDIO");
        RECT at = slider->GetPos();
        POINT from{toTheRight ? at.right - 2 : at.left + 2, (at.top + at.bottom) / 2};
        POINT to{toTheRight ? at.right + 60 : at.left - 60, from.y};
        ClientToScreen(dialog->GetHWND(), &from);
        ClientToScreen(dialog->GetHWND(), &to);
        int end = toTheRight ? 100 : 0;
        PointerTo(from.x, from.y);
        LeftButton(true);
        PointerTo(to.x, to.y);
        LeftButton(false);
        EXPECT_TRUE(PumpUntil([&] { return slider->GetValue() == end; }, kBoundMs));
        return slider->GetValue();
    }

    CTestSoundServer m_server;
};

// A number-pad key plays its slot's sound effect: the 440 Hz tone is what the sink
// heard, about a second of it. Another key on an atmosphere shows its animation
// through the main window and plays its voice, an 880 Hz tone.
TEST_F(VoiceSound, NumberPadKeysPlayTheirSlotsSounds)
{
    AddSoundEffect(2, 440.0);
    AddVoicedAtmosphere(L"83_礼花", 5, 880.0);
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);
    DragVolume(dialog, true);

    std::vector<int16_t> effect = HeardPart(Heard(dialog, 2, "effect"));
    EXPECT_NEAR(ToneHertz(effect, CTestSoundServer::kRate), 440.0, 10.0);
    EXPECT_NEAR(HeardSeconds(effect, CTestSoundServer::kRate), 1.0, 0.15) << "the whole sound, once";
    EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 0) << "a sound effect shows nothing";

    std::vector<int16_t> voice = HeardPart(Heard(dialog, 5, "atmosphere"));
    EXPECT_NEAR(ToneHertz(voice, CTestSoundServer::kRate), 880.0, 20.0);
    EXPECT_GT(PeakOf(voice), kAmplitude * 9 / 10);
    EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 1) << "the atmosphere's animation";
}

// The slider's ends are the player's: 0 is silence, 100 the sound at its own level;
// a place between is heard at that share.
TEST_F(VoiceSound, TheVolumeSliderSetsTheLevelHeard)
{
    AddSoundEffect(1, 440.0);
    CWndSelectVoice* dialog = OpenVoice();
    ASSERT_NE(dialog, nullptr);

    ASSERT_EQ(DragVolume(dialog, false), 0);
    std::vector<int16_t> silent = Heard(dialog, 1, "volume0");
    EXPECT_GT(silent.size(), (size_t)CTestSoundServer::kRate) << "the sound's second and more was recorded";
    EXPECT_LT(RmsDbfs(silent), -80.0) << "peak " << PeakOf(silent);

    ASSERT_EQ(DragVolume(dialog, true), 100);
    std::vector<int16_t> loud = Heard(dialog, 1, "volume100");
    EXPECT_NEAR((double)TonePeak(loud, CTestSoundServer::kRate) / kAmplitude, 1.0, 0.05) << "peak " << PeakOf(loud);
    // Over the sound itself: a busy machine records more silence around it.
    EXPECT_GT(RmsDbfs(HeardPart(loud)), -12.0) << "the tone at its level, not a click";

    // A click in the middle of the track: heard at the value's share.
    auto* slider = In<CSliderUI>(dialog, L"ID_SLIDER_VOICE_AUDIO");
    RECT at = slider->GetPos();
    POINT middle{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
    ClientToScreen(dialog->GetHWND(), &middle);
    ClickAt(middle.x, middle.y);
    ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() > 20 && slider->GetValue() < 80; }, kBoundMs));
    int value = slider->GetValue();
    std::vector<int16_t> share = Heard(dialog, 1, "volume-middle");
    EXPECT_NEAR((double)TonePeak(share, CTestSoundServer::kRate) / kAmplitude, value / 100.0, 0.05) << "slider at " << value;
}

} // namespace
