// A window of another program for the capture tests: one top-level X window of the
// given title and colour, shown until the program is ended.
//   kavro_coloured_window <title> <rrggbb> <x> <y> <width> <height> [utf8|string|compound]
// The title (UTF-8 on the command line) goes into both names as UTF-8, or, as older
// programs set it, into WM_NAME only as Latin-1 (STRING) or compound text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    unsigned long rgb = std::strtoul(argv[2], nullptr, 16);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::atoi(argv[3]), std::atoi(argv[4]),
                                        (unsigned)std::atoi(argv[5]), (unsigned)std::atoi(argv[6]), 0, 0, rgb);
    const char* encoding = argc == 8 ? argv[7] : "utf8";
    if (std::strcmp(encoding, "utf8") == 0) {
        Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
            XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                            (const unsigned char*)argv[1], (int)std::strlen(argv[1]));
    } else {
        // Xlib's own conversion, checked to give the type asked for.
        bool string = std::strcmp(encoding, "string") == 0;
        XTextProperty property = {};
        if (Xutf8TextListToTextProperty(display, &argv[1], 1, string ? XStringStyle : XCompoundTextStyle, &property) !=
                Success ||
            property.encoding != (string ? XA_STRING : XInternAtom(display, "COMPOUND_TEXT", False)))
            return 3;
        XSetWMName(display, window, &property);
        XFree(property.value);
    }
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
