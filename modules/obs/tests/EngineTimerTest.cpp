// Timers on the real engine, read back from the composed picture: each field of the
// timer record, set through the timer dialog's live setters, shows in the digits
// (over a green canvas, beside an unchanged twin timer below that serves as the
// reference) and again after the engine started anew from its saved scenes; a
// running timer's digits change as time passes, after a setter and after a restart.
#include "EngineFixture.h"
#include <gtest/gtest.h>
#include <functional>

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20041"));

const QColor kCanvas(0, 255, 0), kRed(255, 0, 0);
const int kSearchWidth = 1100;
const int kTwinTop = 300, kBandHeight = 290;   // the timer above, its twin below
const int kStoppedAt = 3723000;                // "01:02:03"

class EngineTimer : public CEngineTest {
public:   // read by the field cases
    stBox Box(char hue, bool twin = false)
    {
        int top = twin ? kTwinTop : 0;
        return BoxOfHue(last, rowBytes, hue, 0, top, kSearchWidth, top + kBandHeight);
    }
    bool Drawn() { return !Box('W').Empty(); }
    std::string Underline() { return LineUnder(last, rowBytes, Box('W')); }
    // Pixels of the band that pass the test.
    int Count(const std::function<bool(const stPixel&)>& test, bool twin = false)
    {
        int top = twin ? kTwinTop : 0, count = 0;
        for (int y = top; y < top + kBandHeight; ++y)
            for (int x = 0; x < kSearchWidth; ++x) count += test(PixelAt(last, rowBytes, x, y)) ? 1 : 0;
        return count;
    }
    int CountHue(char hue, bool twin = false)
    {
        return Count([&](const stPixel& p) { return Hue(p) == hue; }, twin);
    }
    int CountNear(QColor colour, bool twin = false)
    {
        return Count([&](const stPixel& p) { return Near(p, colour, 14); }, twin);
    }
    // How far the white ink of the box's upper half lies right of its lower half's
    // (in pixels, by their centres of mass): about 0 upright, more when slanted.
    double Slant(bool twin = false)
    {
        stBox ink = Box('W', twin);
        if (ink.Empty()) return 0;
        double sum[2] = {0, 0}, count[2] = {0, 0};
        for (int y = ink.y0; y <= ink.y1; ++y)
            for (int x = ink.x0; x <= ink.x1; ++x)
                if (Hue(PixelAt(last, rowBytes, x, y)) == 'W') {
                    int half = y < ink.CentreY() ? 0 : 1;
                    sum[half] += x;
                    count[half] += 1;
                }
        return count[0] && count[1] ? sum[0] / count[0] - sum[1] / count[1] : 0;
    }
    // Pixels whose hue differs between the timer and its twin.
    int DiffersFromTwin()
    {
        int count = 0;
        for (int y = 0; y < kBandHeight; ++y)
            for (int x = 0; x < kSearchWidth; ++x)
                count += Hue(PixelAt(last, rowBytes, x, y)) != Hue(PixelAt(last, rowBytes, x, y + kTwinTop)) ? 1 : 0;
        return count;
    }

protected:
    std::wstring AddTimer()
    {
        std::wstring face = L"微软雅黑";
        stTimerInfo info;
        info.pFontFace = face.data();
        info.nFontSize = 60;
        info.nTimeMs = kStoppedAt;
        return core->AddTimerSource(&info);
    }
    // A scene of its own: the green canvas, the timer at the corner and its twin below.
    std::wstring AddScene(const std::wstring& scene)
    {
        if (core->AddScene(scene.c_str()) < 0 || core->SelectScene(scene.c_str()) != 1) return L"";
        std::wstring canvas = core->AddImageSource(WritePicture(folder, "canvas.png", 1280, 720, kCanvas).c_str(), 100,
                                                   false, 0, 1, 1, 0);
        std::wstring twin = canvas.empty() ? L"" : AddTimer();
        if (twin.empty() || core->SetSourcePosition(twin.c_str(), 0, kTwinTop) != 1) return L"";
        return AddTimer();
    }
};

using Setters = std::function<void(IObsCore*, const wchar_t*)>;

// One field: what the dialog's setters send, and what the picture must show ("" when
// it does, else what it shows); from is the state before, where the look is absent.
struct stFieldCase {
    const char* field;
    Setters set;
    std::function<std::string(EngineTimer&)> shows;
    Setters from = nullptr;
};

void Outline(IObsCore* core, const wchar_t* n, bool on, int size, int opacity = 100)
{
    core->SetTimerOutlineColor(n, 0xFFFF00FF);
    core->SetTimerOutlineOpacity(n, opacity);
    core->SetTimerOutlineSize(n, size);
    core->SetTimerUseOutline(n, on);
}

std::string Said(const char* what, int count) { return std::string(what) + " " + std::to_string(count); }

std::vector<stFieldCase> FieldCases(const std::wstring& redPicture)
{
    using T = EngineTimer;
    auto white = [](T& t) { return t.CountHue('W'); };
    return {
        {"colour: the digits' ink in the timer's colour",
         [](IObsCore* c, const wchar_t* n) { c->SetTimerColor(n, 0xFFFF0000); },
         [=](T& t) {
             return Expect(t.CountHue('R') > 300 && white(t) == 0,
                           Said("red", t.CountHue('R')) + Said(" white", white(t)));
         }},
        {"opacity 50: the ink blends over the canvas", [](IObsCore* c, const wchar_t* n) { c->SetTimerOpacity(n, 50); },
         [=](T& t) {
             int blended = t.CountNear(QColor(127, 255, 127));
             return Expect(blended > 300 && white(t) == 0, Said("blended", blended) + Said(" white", white(t)));
         }},
        {"outline: a ring of its colour around the digits",
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); },
         [](T& t) { return RingAround(t.Box('M'), t.Box('W')); }},
        {"outline opacity 50: the ring blends over the canvas",
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6, 50); },
         [](T& t) {
             int blended = t.CountNear(QColor(128, 128, 128));
             return Expect(blended > 300 && t.CountHue('M') == 0,
                           Said("grey", blended) + Said(" magenta", t.CountHue('M')));
         },
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); }},
        {"outline thickness 0 draws none", [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 0); },
         [](T& t) { return Expect(t.Box('M').Empty() && !t.Box('W').Empty(), "magenta " + t.Box('M').Text()); },
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); }},
        {"outline off draws none", [](IObsCore* c, const wchar_t* n) { Outline(c, n, false, 6); },
         [](T& t) { return Expect(t.Box('M').Empty() && !t.Box('W').Empty(), "magenta " + t.Box('M').Text()); },
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); }},
        {"size: digits twice as tall", [](IObsCore* c, const wchar_t* n) { c->SetTimerFontSize(n, 120); },
         [](T& t) {
             stBox ink = t.Box('W'), twin = t.Box('W', true);
             return Expect(!twin.Empty() && ink.Height() >= twin.Height() * 17 / 10,
                           "white " + ink.Text() + " twin " + twin.Text());
         }},
        {"bold: heavier strokes", [](IObsCore* c, const wchar_t* n) { c->SetTimerBold(n, true); },
         [=](T& t) {
             int twin = t.CountHue('W', true);
             return Expect(twin > 0 && white(t) >= twin * 5 / 4, Said("white", white(t)) + Said(" twin", twin));
         }},
        {"italic: slanted digits", [](IObsCore* c, const wchar_t* n) { c->SetTimerItalic(n, true); },
         [](T& t) {
             double slant = t.Slant(), twin = t.Slant(true);
             return Expect(slant - twin >= 3,
                           "slant " + std::to_string(slant) + " twin " + std::to_string(twin));
         }},
        {"underline: a line under the digits", [](IObsCore* c, const wchar_t* n) { c->SetTimerUnderline(n, true); },
         [](T& t) { return t.Underline(); }},
        {"hours off: minutes and seconds only", [](IObsCore* c, const wchar_t* n) { c->SetTimerShowHour(n, false); },
         [](T& t) {
             stBox ink = t.Box('W'), twin = t.Box('W', true);
             return Expect(!ink.Empty() && ink.Width() < twin.Width() * 4 / 5,
                           "white " + ink.Text() + " twin " + twin.Text());
         }},
        {"face: another face's digits", [](IObsCore* c, const wchar_t* n) { c->SetTimerFont(n, L"DejaVu Serif"); },
         [=](T& t) {
             int twin = t.CountHue('W', true), differing = t.DiffersFromTwin();
             return Expect(twin > 0 && white(t) > 0 && differing > twin / 4,
                           Said("differing", differing) + Said(" of twin's white", twin));
         }},
        {"background picture: under the digits, which stand in its middle",
         [=](IObsCore* c, const wchar_t* n) {
             c->SetTimerBackImage(n, redPicture.c_str());
             c->SetTimerUseBackImage(n, true);
         },
         [](T& t) {
             stBox back = t.Box('R'), ink = t.Box('W');
             return Expect(back.Text() == "(0,0)-(499,139)" && !ink.Empty() && std::abs(ink.CentreX() - 250) < 12,
                           "red " + back.Text() + " white " + ink.Text());
         }},
        {"background picture off: the picture goes",
         [](IObsCore* c, const wchar_t* n) { c->SetTimerUseBackImage(n, false); },
         [](T& t) { return Expect(t.Box('R').Empty() && !t.Box('W').Empty(), "red " + t.Box('R').Text()); },
         [=](IObsCore* c, const wchar_t* n) {
             c->SetTimerBackImage(n, redPicture.c_str());
             c->SetTimerUseBackImage(n, true);
         }},
    };
}

// Each field as the dialog sets it (its setter, then the refresh), then after a restart.
TEST_F(EngineTimer, EveryFieldShowsAfterItsSetterAndAfterARestart)
{
    std::function<std::wstring(const stFieldCase&, const std::wstring&)> addScene =
        [&](const stFieldCase&, const std::wstring& scene) { return AddScene(scene); };
    ExpectLooksAfterSettersAndARestart(*this, FieldCases(WritePicture(folder, "timer_back.png", 500, 140, kRed)),
                                       addScene, &IObsCore::RefreshTimerSource, OBS_KIND_TIMER);
}

// A running timer's digits change in the picture as it counts; after a colour change
// they change in the new colour, and after a restart they run on.
TEST_F(EngineTimer, RunningDigitsChangeAfterASetterAndAfterARestart)
{
    std::wstring name = AddScene(L"计时运行");
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(core->SetTimerTime(name.c_str(), 0), 1);
    ASSERT_EQ(core->SetTimerCountdown(name.c_str(), true), 1);
    ASSERT_EQ(core->StartTimer(name.c_str()), 1);
    // The band's ink pixels, as one picture of where the ink of a hue lies.
    auto inkOf = [&](char hue) {
        std::vector<bool> ink;
        for (int y = 0; y < kBandHeight; ++y)
            for (int x = 0; x < kSearchWidth; ++x) ink.push_back(Hue(PixelAt(last, rowBytes, x, y)) == hue);
        return ink;
    };
    auto changes = [&](char hue, const char* when) {
        std::vector<bool> first;
        ASSERT_TRUE(WaitForPicture([&] { return CountHue(hue) > 300; })) << when << Said(": ink", CountHue(hue));
        first = inkOf(hue);
        EXPECT_TRUE(WaitForPicture([&] { return CountHue(hue) > 300 && inkOf(hue) != first; }))
            << when << ": the digits stood still";
    };
    changes('W', "running");
    ASSERT_EQ(core->SetTimerColor(name.c_str(), 0xFFFF0000), 1);
    ASSERT_EQ(core->RefreshTimerSource(name.c_str()), 1);
    changes('R', "after the colour's setter");

    ASSERT_EQ(core->StopEngine(), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->SelectScene(L"计时运行"), 1);
    EXPECT_TRUE(core->IsTimerRunning(name.c_str()));
    changes('R', "after a restart");
}

} // namespace
