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

    IObsCore* core = nullptr;
    std::string folder;
    std::vector<uint8_t> last;
    int rowBytes = 0, height = 0;
};
