// Every program the main program starts gets descriptors 0-2 and what its caller
// names, nothing else, while the main program holds a pipe that is not close-on-exec
// (as libobs leaves a muxer's input): a program that inherited its write end would
// keep the muxer from ever seeing its end. Each start path runs for real, with the
// descriptor probe (tests/DescriptorProbe.cpp) standing in for the program it starts.
#include "ChatLink.h"
#include "BarrageArgument.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "PictureDecoder.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "WndCommCtrl.h"
#include "WndSplash.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

const int kBoundMs = 60000;   // only ends a failure

std::string Narrow(const std::wstring& text)
{
    return WideToUtf8(text);
}

// Puts the probe where a start path looks for its program.
void InstallProbe(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(KAVRO_DESCRIPTOR_PROBE, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path + ".fds");
}

// The desktop's opener found first on PATH: the probe.
struct stOpenerOnPath {
    explicit stOpenerOnPath(const std::string& folder) : old(getenv("PATH") ? getenv("PATH") : "")
    {
        InstallProbe(folder + "/xdg-open");
        setenv("PATH", (folder + ":" + old).c_str(), 1);
    }
    ~stOpenerOnPath() { setenv("PATH", old.c_str(), 1); }
    std::string old;
};

struct stStartPath {
    const char* program;
    std::function<std::string()> install;   // where the probe goes
    std::function<bool(const std::string&)> start;
    std::string named;                      // the probe's listing: what the caller hands over
};

std::string Folder()
{
    return Narrow(GetExeDir()) + "/started";
}

} // namespace

TEST(StartedProgramDescriptors, EachProgramGetsOnlyWhatItsCallerNames)
{
    int muxerInput[2];
    ASSERT_EQ(pipe(muxerInput), 0);   // not close-on-exec, as libobs makes it
    std::filesystem::create_directories(Folder());
    QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    const stStartPath paths[] = {
        {"KavroLive", [] { return Narrow(CWndCommCtrl::GetKavroLivePath()); },
         [](const std::string& path) {
             return StartProgramWithArgument(Utf8ToWide(path), KAVRO_LIVE_ARG_ENV, "url=http://127.0.0.1/") > 0;
         }, ""},
        {"the chat overlay", [] { return Narrow(CLumTVWnd::GetBarrageToolPath()); },
         [](const std::string& path) {
             return StartProgramWithArgument(Utf8ToWide(path), BARRAGE_ARG_ENV, "http://127.0.0.1:1|10001|t") > 0;
         }, ""},
        {"the Updater", [] { return Narrow(CWndSplash::GetUpdaterPath()); },
         [](const std::string& path) { return SpawnProcess(Utf8ToWide(path), {L"Update.dat"}) > 0; }, ""},
        {"the main program, started again by the Updater", [] { return Folder() + "/restarted"; },
         [](const std::string& path) {
             return ShellExecuteW(nullptr, L"runas", Utf8ToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL) > 32;
         }, ""},
        {"the link opener with a page", [] { return Folder() + "/page/xdg-open"; },
         [](const std::string&) {
             stOpenerOnPath opener(Folder() + "/page");
             return ShellExecuteW(nullptr, L"open", L"https://127.0.0.1/room", nullptr, nullptr, SW_SHOWNORMAL) > 32;
         }, ""},
        {"the link opener with a folder", [] { return Folder() + "/folder/xdg-open"; },
         [](const std::string&) {
             stOpenerOnPath opener(Folder() + "/folder");
             return ShellExecuteW(nullptr, L"open", Utf8ToWide(Folder()).c_str(), nullptr, nullptr, SW_SHOW) > 32;
         }, ""},
        {"the link opener with a page that keeps its token", [] { return Folder() + "/secret/xdg-open"; },
         [](const std::string&) {
             stOpenerOnPath opener(Folder() + "/secret");
             return OpenUrlKeepingSecrets(L"https://127.0.0.1/room?token=t") > 32;
         }, ""},
        // Its socket as descriptor 3, and nothing else.
        {"the picture decoder", [] { return Folder() + "/PictureDecoder"; },
         [&png](const std::string& path) {
             UseDecoderProgramForTests(path);
             stDecodeAsk ask;
             ask.bytes = png;
             ask.wallMs = 5000;
             DecodePicture(ask);   // fails: the probe answers nothing
             return true;
         }, "3 -> socket:"},
    };
    for (const stStartPath& row : paths) {
        std::string path = row.install();
        InstallProbe(path);
        ASSERT_TRUE(row.start(path)) << row.program;
        EXPECT_TRUE(startup_test::WaitFor([&] { return startup_test::Exists(path + ".fds"); }, kBoundMs)) << row.program;
        std::string listing = startup_test::ReadFile(path + ".fds");
        if (row.named.empty())
            EXPECT_EQ(listing, "") << row.program << " holds what it was not given";
        else
            EXPECT_EQ(listing.substr(0, std::min(listing.size(), row.named.size())), row.named)
                << row.program << ": " << listing;
        EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), row.named.empty() ? 0 : 1) << row.program << ": " << listing;
    }
    close(muxerInput[0]);
    close(muxerInput[1]);
    std::filesystem::remove_all(Folder());
}
