// A window of another program for the capture tests: one top-level X window of the
// given title and colour, shown until the program is ended.
//   kavro_coloured_window <title> <rrggbb> <x> <y> <width> <height>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv)
{
    if (argc != 7) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    unsigned long rgb = std::strtoul(argv[2], nullptr, 16);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::atoi(argv[3]), std::atoi(argv[4]),
                                        (unsigned)std::atoi(argv[5]), (unsigned)std::atoi(argv[6]), 0, 0, rgb);
    // The title as UTF-8 in both names, whatever the locale.
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
        XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                        (const unsigned char*)argv[1], (int)std::strlen(argv[1]));
    XClassHint hint{const_cast<char*>("coloured"), const_cast<char*>("ColouredWindow")};
    XSetClassHint(display, window, &hint);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    XSetWMNormalHints(display, window, &size);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
