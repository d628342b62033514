// Another program with many windows, for the window and game lists' tests:
//   ManyWindows COUNT
// maps COUNT small top-level windows titled "窗口 <n>", the first titled "第一行\r\n第二行",
// prints "ready" once the server has them, and stays until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display || count < 1) return 2;
    Window root = DefaultRootWindow(display);
    Atom name = XInternAtom(display, "_NET_WM_NAME", False), utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (int i = 0; i < count; ++i) {
        Window window = XCreateSimpleWindow(display, root, (i % 50) * 20, (i / 50) * 20, 20, 20, 0, 0, 0xFFFFFF);
        std::string title = i == 0 ? "第一行\r\n第二行" : "窗口 " + std::to_string(i);
        XChangeProperty(display, window, name, utf8, 8, PropModeReplace, (const unsigned char*)title.data(),
                        (int)title.size());
        XMapWindow(display, window);
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    pause();
    XCloseDisplay(display);
    return 0;
}
