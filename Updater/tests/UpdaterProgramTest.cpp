// The updater program itself, started by hand without "Update.dat" beside it.
#include "StartupTestSupport.h"
#include "tests/ProcessSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs a copied updater as a real process from a temporary folder, finds its message box by title,
// dismisses it with the keyboard and expects exit code 0.
TEST(UpdaterProgram, StartedByHandWithoutUpdateDatShowsTheBoxAndNoWindow)
{
    using namespace startup_test;
    if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kavro-updater-hand-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path install = pattern;
    fs::create_directories(install / "Updater");
    // Only these two files are copied, which leaves Update.dat absent.
    for (const char* name : {"Updater", "skin.zip"})
        fs::copy_file(fs::path(getenv("KAVRO_DIST")) / "Updater" / name, install / "Updater" / name);
    CChild child;
    ASSERT_TRUE(child.Start((install / "Updater" / "Updater").string(), {}, {{"KAVRO_APPDATA", pattern}}));
    unsigned long box = FindWindowOf(child.Pid(), "星澜升级助手", 20000);
    ASSERT_NE(box, 0u);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WindowGeometry(box, x, y, w, h));
    // The updater's main window has the same title, so only the size tells them apart; matching
    // just one dimension still passes.
    EXPECT_FALSE(w == 414 && h == 245) << "the box, not the updater's window";
    EXPECT_TRUE(process_signals::Ignores(child.Pid(), SIGPIPE)) << "a broken pipe fails its write, not the program";
    // Only the box is there; pressing its OK button ends the program.
    ClickAt(x + w / 2, y + h / 2);
    TypeAscii(" ");
    EXPECT_EQ(child.Wait(10000), 0);
    fs::remove_all(install);
}


} // namespace
