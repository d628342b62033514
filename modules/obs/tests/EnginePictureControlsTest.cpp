// The picture controls' reader and window on a source of the running engine. No
// machine here has a camera, so a screen capture stands in: its properties offer
// integers (the crop) and on/off settings as a camera's offer brightness and the
// like. The reader and the window are compiled into this test; the source is the
// engine's own, found in libobs by its name. libobs's log level names clash with
// the programs' (Log.h), so this file includes neither Log.h nor the engine tests'
// support, and starts the engine itself.
#include "DllLoader.h"
#include "EngineLeakSuppressions.h"
#include "IObsCore.h"
#include "PictureControls.h"
#include "TextHelpers.h"
#include "tests/UiTestApp.h"
#include <QCheckBox>
#include <QPixmap>
#include <QPointer>
#include <QWindow>
#include <QSlider>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

void InstallDailyLog();   // Common/Log.h: the engine writes through the program's log

namespace {

// OBS.so from the program folder (KAVRO_DIST, else "dist" beside the tests' folder),
// started for a room of a fresh data folder.
IObsCore* StartEngine(CDllLoader& loader)
{
    char folder[] = "/tmp/obs-engine-test-XXXXXX";
    if (!mkdtemp(folder)) return nullptr;
    setenv("KAVRO_APPDATA", folder, 1);
    const char* dist = std::getenv("KAVRO_DIST");
    std::string program = dist && *dist ? dist : std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../dist";
    InstallDailyLog();
    auto* core = static_cast<IObsCore*>(loader.LoadAndCreate(Utf8ToWide(program + "/OBS.so"), "CreateInstance"));
    if (core && (core->Init(nullptr, L"token", L"2.2.1.1", L"20031") != 1 || core->StartEngine() != 1)) {
        core->Release();
        core = nullptr;
    }
    return core;
}

const stPictureControl* FirstOf(const std::vector<stPictureControl>& controls, bool toggle)
{
    auto found = std::find_if(controls.begin(), controls.end(), [toggle](const stPictureControl& c) { return c.toggle == toggle; });
    return found == controls.end() ? nullptr : &*found;
}

TEST(EnginePictureControls, AreReadFromTheSourceAndEveryChangeReachesIt)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    EnsureUiTestApp(true);
    CDllLoader loader;
    IObsCore* core = StartEngine(loader);
    ASSERT_NE(core, nullptr) << "the engine did not load or start";
    ASSERT_EQ(core->AddScene(L"画质"), 1);
    ASSERT_EQ(core->SelectScene(L"画质"), 1);
    std::wstring name = core->AddMonitorSource(0);
    ASSERT_FALSE(name.empty());
    OBSSourceAutoRelease source = obs_get_source_by_name(WideToUtf8(name).c_str());
    ASSERT_NE(source.Get(), nullptr);

    // Each control as the source's properties and settings give it.
    std::vector<stPictureControl> controls = ReadPictureControls(source, {});
    const stPictureControl* number = FirstOf(controls, false);
    const stPictureControl* toggle = FirstOf(controls, true);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(toggle, nullptr);
    {
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        for (const stPictureControl& c : controls) {
            if (c.toggle) {
                EXPECT_EQ(c.value, obs_data_get_bool(settings, c.key.c_str()) ? 1 : 0) << c.key;
                continue;
            }
            EXPECT_LT(c.low, c.high) << c.key;
            EXPECT_EQ(c.value, obs_data_get_int(settings, c.key.c_str())) << c.key;
            EXPECT_FALSE(c.label.isEmpty()) << c.key;
        }
    }
    const char* skipped[] = {number->key.c_str(), toggle->key.c_str()};
    std::vector<stPictureControl> rest = ReadPictureControls(source, skipped);
    EXPECT_EQ(rest.size(), controls.size() - 2);
    for (const stPictureControl& c : rest) {
        EXPECT_NE(c.key, number->key);
        EXPECT_NE(c.key, toggle->key);
    }

    // The window: a slider and a box per control; each change is in the source's settings at once.
    QPointer<QWidget> window = ShowPictureControls(OBSGetWeakRef(source), controls);
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->windowTitle(), QString::fromWCharArray(L"调整画质"));
    EXPECT_EQ(window->findChildren<QSlider*>().size() + window->findChildren<QCheckBox*>().size(), controls.size());
    auto* slider = window->findChild<QSlider*>(QString::fromStdString(number->key));
    auto* box = window->findChild<QCheckBox*>(QString::fromStdString(toggle->key));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(slider->value(), number->value);
    EXPECT_EQ(box->isChecked(), toggle->value != 0);
    // For a person to look at: the window as a host sees it, in the build folder.
    PumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    window->grab().save(QCoreApplication::applicationDirPath() + "/../picture_controls.png");
    int moved = number->value == number->low + number->step ? number->low : number->low + number->step;
    slider->setValue(moved);
    box->setChecked(toggle->value == 0);
    {
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        EXPECT_EQ(obs_data_get_int(settings, number->key.c_str()), moved);
        EXPECT_EQ(obs_data_get_bool(settings, toggle->key.c_str()), toggle->value == 0);
    }
    std::vector<stPictureControl> again = ReadPictureControls(source, {});
    auto reread = std::find_if(again.begin(), again.end(), [&](const stPictureControl& c) { return c.key == number->key; });
    ASSERT_NE(reread, again.end());
    EXPECT_EQ(reread->value, moved) << "read again";

    // A source removed while its window is open is left alone.
    source = nullptr;
    ASSERT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    slider->setValue(number->value);
    box->setChecked(toggle->value != 0);
    window->close();
    EXPECT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    })) << "the window deletes itself when closed";
    core->Release();
}

} // namespace
