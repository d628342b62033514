// The engine test programs' shared set-up. libobs is one per process, so a program
// starts one engine for all its cases (CEngineEnvironment, registered once per
// program); each case's fixture (CEngineTest) skips without a display, fails with
// the reason when the engine did not start, and reads the composed picture.
#pragma once
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The program's one engine, the data folder of its room (the programs' %APPDATA%)
// and, when it did not start, why. Never freed: the engine's module stays loaded
// until the process ends.
struct stTestEngine {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string dataFolder;
    std::string failure;
};

inline stTestEngine& TestEngine()
{
    static stTestEngine* engine = new stTestEngine;
    return *engine;
}

// Starts the engine for a room on the display through Qt's X11 platform, as the
// programs do, in a fresh data folder. A program with more to prepare (a host
// window, a server) overrides the steps.
class CEngineEnvironment : public ::testing::Environment {
public:
    explicit CEngineEnvironment(const wchar_t* room) : m_room(room) {}
    void SetUp() override
    {
        stTestEngine& engine = TestEngine();
        if (!HasDisplay()) {
            engine.failure = "no X display (DISPLAY is unset)";
            return;
        }
        if (WindowManagerAsked() && !WindowManagerRuns()) {
            engine.failure = "KAVRO_DISPLAY_WM is set and no window manager runs";
            return;
        }
        EnsureUiTestApp(true);
        engine.dataFolder = DataFolder();
        setenv("KAVRO_APPDATA", engine.dataFolder.c_str(), 1);
        engine.core = Start(engine);
    }
    void TearDown() override
    {
        stTestEngine& engine = TestEngine();
        if (engine.core) engine.core->Release();
        engine.core = nullptr;
    }

protected:
    virtual std::string DataFolder() { return MakeDataFolder(); }
    // The engine started, or null with engine.failure said.
    virtual IObsCore* Start(stTestEngine& engine) { return StartEngineForRoom(engine.loader, m_room, &engine.failure); }

    const wchar_t* m_room;
};

// A pixel as one of the plain colours the engine tests draw with: 'R', 'G', 'B',
// 'K' (black), 'W' (white), 'Y' (yellow), 'M' (magenta), or '?' for anything else.
inline char Hue(const stPixel& p)
{
    auto on = [](int v) { return v > 200; };
    auto off = [](int v) { return v < 55; };
    if (on(p.r) && off(p.g) && off(p.b)) return 'R';
    if (off(p.r) && on(p.g) && off(p.b)) return 'G';
    if (off(p.r) && off(p.g) && on(p.b)) return 'B';
    if (off(p.r) && off(p.g) && off(p.b)) return 'K';
    if (on(p.r) && on(p.g) && on(p.b)) return 'W';
    if (on(p.r) && on(p.g) && off(p.b)) return 'Y';
    if (on(p.r) && off(p.g) && on(p.b)) return 'M';
    return '?';
}

// Which hues appear inside a box of the picture.
inline std::string HuesIn(const std::vector<uint8_t>& picture, int rowBytes, int x0, int y0, int x1, int y1)
{
    std::string found;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            char hue = Hue(PixelAt(picture, rowBytes, x, y));
            if (found.find(hue) == std::string::npos) found += hue;
        }
    return found;
}

// Where pixels of one hue lie within a part of the picture: their bounding box,
// empty when there are none.
struct stBox {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;   // inclusive
    bool Empty() const { return x1 < 0; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
    double CentreX() const { return (x0 + x1) / 2.0; }
    double CentreY() const { return (y0 + y1) / 2.0; }
    std::string Text() const
    {
        return Empty() ? "none" : "(" + std::to_string(x0) + "," + std::to_string(y0) + ")-(" + std::to_string(x1) +
                                      "," + std::to_string(y1) + ")";
    }
};

inline stBox BoxOfHue(const std::vector<uint8_t>& picture, int rowBytes, char hue, int x0, int y0, int x1, int y1)
{
    stBox box;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Hue(PixelAt(picture, rowBytes, x, y)) == hue) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
    return box;
}

// The looks the text tests read: "" when the look holds, else what shows instead.
inline std::string Expect(bool holds, const std::string& otherwise) { return holds ? "" : otherwise; }

// An outline: a ring of its hue around the ink's box, at least 3 pixels out each way.
inline std::string RingAround(const stBox& ring, const stBox& ink)
{
    return Expect(!ring.Empty() && !ink.Empty() && ring.x0 <= ink.x0 - 3 && ring.y0 <= ink.y0 - 3 &&
                      ring.x1 >= ink.x1 + 3 && ring.y1 >= ink.y1 + 3,
                  "ring " + ring.Text() + " ink " + ink.Text());
}

// An underline: white along one of the white ink's two lowest rows, nearly as wide as it.
inline std::string LineUnder(const std::vector<uint8_t>& picture, int rowBytes, const stBox& ink)
{
    int longest = 0;
    for (int y = ink.y1 - 1; !ink.Empty() && y <= ink.y1; ++y)
        for (int x = ink.x0, run = 0; x <= ink.x1; ++x) {
            run = Hue(PixelAt(picture, rowBytes, x, y)) == 'W' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    return Expect(!ink.Empty() && longest >= ink.Width() * 9 / 10,
                  "lowest white run " + std::to_string(longest) + " of " + ink.Text());
}

class CEngineTest : public ::testing::Test {
protected:
    // A fixture's own SetUp calls this first and returns when it skipped or failed.
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(TestEngine().core, nullptr) << TestEngine().failure;
        core = TestEngine().core;
        folder = TestEngine().dataFolder;
    }
    bool Ready() { return !IsSkipped() && !HasFatalFailure(); }

    // Reads the composed picture until the check holds; the picture read last stays
    // in `last`. The bound only keeps a failure from hanging.
    bool WaitForPicture(const std::function<bool()>& check, int boundMs = 60000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            last = GrabPicture(core, &rowBytes, &height);
            if (!last.empty() && check()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    // A yellowish pixel: the ink of the tests' texts.
    static bool IsInk(const stPixel& p) { return p.r > 150 && p.g > 150 && p.b < 100; }
    // Whether the picture read last has ink in [x0, x1) x [y0, y1).
    bool InkIn(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (IsInk(PixelAt(last, rowBytes, x, y))) return true;
        return false;
    }

    // A table of a source's looks, one scene each (LookScene(i), made by addScene,
    // which gives the source's name): each look is absent before its case's setters
    // and shows after them and the source's refresh, and again after the engine
    // started anew from its saved scenes. A case has field, set, shows (what the
    // picture lacks, "" when the look holds) and from (the state before, or null);
    // the fixture's Drawn() says the source shows at all. Gives the sources' names.
    template <class Fixture, class Case>
    std::vector<std::wstring> ExpectLooksAfterSettersAndARestart(
        Fixture& self, const std::vector<Case>& cases,
        const std::function<std::wstring(const Case&, const std::wstring&)>& addScene,
        int (IObsCore::*refresh)(const wchar_t*), int kind)
    {
        std::vector<std::wstring> names;
        std::string report;
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].field);
            std::wstring name = addScene(cases[i], LookScene(i));
            EXPECT_FALSE(name.empty());
            names.push_back(name);
            if (name.empty()) continue;
            if (cases[i].from) cases[i].from(core, name.c_str());
            EXPECT_TRUE(WaitForPicture([&] { return self.Drawn() && !cases[i].shows(self).empty(); }))
                << "before the setter the source shows without the field's look";
            cases[i].set(core, name.c_str());
            EXPECT_EQ((core->*refresh)(name.c_str()), 1);
            EXPECT_TRUE(WaitForPicture([&] { return (report = cases[i].shows(self)).empty(); })) << report;
        }
        if (core->StopEngine() != 1 || core->StartEngine() != 1) {
            ADD_FAILURE() << "the engine did not start anew";
            return names;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string("after a restart: ") + cases[i].field);
            EXPECT_EQ(core->SelectScene(LookScene(i).c_str()), 1);
            EXPECT_EQ(core->GetSourceType(names[i].c_str()), kind);
            EXPECT_TRUE(WaitForPicture([&] { return (report = cases[i].shows(self)).empty(); })) << report;
        }
        return names;
    }
    static std::wstring LookScene(size_t index) { return L"字段 " + std::to_wstring(index); }

    IObsCore* core = nullptr;
    std::string folder;
    std::vector<uint8_t> last;
    int rowBytes = 0, height = 0;
};
