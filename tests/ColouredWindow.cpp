// A window of another program for the capture tests: one top-level X window of the
// given title and colour, shown until the program is ended.
//   kavro_coloured_window <title> <rrggbb> <x> <y> <width> <height> [utf8|string|compound [<quarters>]]
// quarters ("rrggbb,rrggbb,rrggbb") paints the window's top right, bottom left and
// bottom right quarters in those colours, the first colour staying top left.
// The title (UTF-8 on the command line) goes into both names as UTF-8, or, as older
// programs set it, into WM_NAME only as Latin-1 (STRING) or compound text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The quarters' colours from "rrggbb,rrggbb,rrggbb"; empty when malformed.
std::vector<unsigned long> Quarters(const char* text)
{
    std::vector<unsigned long> colours;
    std::string list = text;
    for (size_t start = 0; start <= list.size();) {
        size_t end = std::min(list.find(',', start), list.size());
        colours.push_back(std::strtoul(list.substr(start, end - start).c_str(), nullptr, 16));
        start = end + 1;
    }
    return colours.size() == 3 ? colours : std::vector<unsigned long>();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7 || argc > 9) return 2;
    std::vector<unsigned long> quarters = argc == 9 ? Quarters(argv[8]) : std::vector<unsigned long>();
    if (argc == 9 && quarters.empty()) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    unsigned long rgb = std::strtoul(argv[2], nullptr, 16);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::atoi(argv[3]), std::atoi(argv[4]),
                                        (unsigned)std::atoi(argv[5]), (unsigned)std::atoi(argv[6]), 0, 0, rgb);
    const char* encoding = argc >= 8 ? argv[7] : "utf8";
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
    // Parts hidden (off the screen, covered) are painted anew when they are exposed,
    // as when the window is redirected to a picture of its own.
    XSelectInput(display, window, ExposureMask);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.count != 0 || quarters.empty()) continue;
        XWindowAttributes size;
        XGetWindowAttributes(display, window, &size);
        int halfWidth = size.width / 2, halfHeight = size.height / 2;
        const int places[3][2] = {{halfWidth, 0}, {0, halfHeight}, {halfWidth, halfHeight}};
        for (int i = 0; i < 3; ++i) {
            XSetForeground(display, gc, quarters[(size_t)i]);
            XFillRectangle(display, window, gc, places[i][0], places[i][1], (unsigned)(size.width - halfWidth),
                           (unsigned)(size.height - halfHeight));
        }
        XFlush(display);
    }
}
