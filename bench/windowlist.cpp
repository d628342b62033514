// The engine's window and game lists, which the capture dialogs read on their UI
// thread, while another program shows 3,000 windows, against xwininfo listing the
// same windows with their names. Checks that the list offers that program's
// windows, then prints the median and slowest of several listings of each.
#include "BenchSupport.h"
#include "BenchEngine.h"
#include <fcntl.h>
#include <functional>
// Last: its macros would rename words in the headers above.
#include <X11/Xlib.h>

namespace {

const int kWindows = 3000, kRuns = 9;

unsigned RootChildren()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    if (children) XFree(children);
    XCloseDisplay(display);
    return count;
}

double Milliseconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// xwininfo's listing of the root's children, its output dropped; false when it
// could not be run.
bool RunXwininfo()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)"xwininfo", (char*)"-root", (char*)"-children", nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

void Print(const char* what, std::vector<double> times)
{
    printf("%s: median %.1f ms, slowest %.1f ms\n", what, Median(times), *std::max_element(times.begin(), times.end()));
}

} // namespace

int main()
{
    if (!HasDisplay()) {
        fprintf(stderr, "bench_windowlist needs an X display (DISPLAY is unset)\n");
        return 1;
    }
    CBenchEngine engine("bench_windowlist", L"90027");
    IObsCore* core = engine.Core();
    if (!core) return 1;
    int status = 0;
    {
        CChildProgram many({TestHelperProgram("ManyWindows"), std::to_string(kWindows)});
        WaitUntil([] { return RootChildren() >= (unsigned)kWindows; }, 60000);
        stWindowLists lists;
        std::vector<std::wstring> titles = lists.Titles(core, false);
        // A figure for a list without the program's windows would mean nothing.
        if (std::find(titles.begin(), titles.end(), L"窗口 1") == titles.end()) {
            fprintf(stderr, "the window list does not offer the other program's windows (%zu listed, %u shown)\n",
                    titles.size(), RootChildren());
            status = 1;
        } else {
            std::vector<double> windows, games, xwininfo;
            bool referenceRan = true;
            for (int i = 0; i < kRuns; ++i) {
                windows.push_back(Milliseconds([&] { lists.Titles(core, false); }));
                games.push_back(Milliseconds([&] { lists.Titles(core, true); }));
                xwininfo.push_back(Milliseconds([&] { referenceRan = RunXwininfo() && referenceRan; }));
            }
            printf("window list of another program's %d windows, %d runs\n", kWindows, kRuns);
            Print("engine window list", windows);
            Print("engine game list", games);
            Print("xwininfo -root -children", xwininfo);
            if (!referenceRan) {
                fprintf(stderr, "xwininfo (x11-utils) did not list the windows\n");
                status = 1;
            }
            printf("ratio window list/xwininfo: %.2f (the dialogs read the list on their UI thread: target the "
                   "slowest under 100 ms)\n",
                   Median(windows) / Median(xwininfo));
        }
    }
    return status;
}
