// A window of another program for the capture tests: one top-level X window of the
// given title and colour, shown until the program is ended.
//   kavro_coloured_window <title> <rrggbb> <x> <y> <width> <height> [utf8|string|compound [option...]]
// The title (UTF-8 on the command line) goes into both names as UTF-8, or, as older
// programs set it, into WM_NAME only as Latin-1 (STRING) or compound text. Options:
//   quarters=rrggbb,rrggbb,rrggbb  the top right, bottom left and bottom right quarters
//                                  in those colours, the first colour staying top left
//   depth=32                       a window with an alpha channel (opaque)
//   resize=<w>x<h>                 switches between its size and w x h every 3 ms
//   again=rrggbb                   at SIGUSR1 destroys the window and makes another of
//                                  the same title and id (as the server hands a
//                                  destroyed window's id out again) in that colour
// Xlib hands out the ids; the window made again takes the destroyed one's.
#define XLIB_ILLEGAL_ACCESS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct stOptions {
    std::vector<unsigned long> quarters;
    bool alpha = false;
    unsigned resizeWidth = 0, resizeHeight = 0;
    long again = -1;   // the colour of the window made again, -1 for none
};

// The quarters' colours from "rrggbb,rrggbb,rrggbb"; empty when malformed.
std::vector<unsigned long> Quarters(const std::string& list)
{
    std::vector<unsigned long> colours;
    for (size_t start = 0; start <= list.size();) {
        size_t end = std::min(list.find(',', start), list.size());
        colours.push_back(std::strtoul(list.substr(start, end - start).c_str(), nullptr, 16));
        start = end + 1;
    }
    return colours.size() == 3 ? colours : std::vector<unsigned long>();
}

bool ReadOption(const std::string& option, stOptions* options)
{
    if (option.rfind("quarters=", 0) == 0) return !(options->quarters = Quarters(option.substr(9))).empty();
    if (option == "depth=32") return options->alpha = true;
    if (option.rfind("again=", 0) == 0) return (options->again = std::strtol(option.c_str() + 6, nullptr, 16)) >= 0;
    return option.rfind("resize=", 0) == 0 &&
           std::sscanf(option.c_str() + 7, "%ux%u", &options->resizeWidth, &options->resizeHeight) == 2 &&
           options->resizeWidth > 0 && options->resizeHeight > 0;
}

// Paints the quarters after the server has painted the background.
void PaintQuarters(Display* display, Window window, GC gc, const std::vector<unsigned long>& quarters,
                   unsigned long opaque)
{
    XWindowAttributes size;
    XGetWindowAttributes(display, window, &size);
    int halfWidth = size.width / 2, halfHeight = size.height / 2;
    const int places[3][2] = {{halfWidth, 0}, {0, halfHeight}, {halfWidth, halfHeight}};
    for (int i = 0; i < 3; ++i) {
        XSetForeground(display, gc, quarters[(size_t)i] | opaque);
        XFillRectangle(display, window, gc, places[i][0], places[i][1], (unsigned)(size.width - halfWidth),
                       (unsigned)(size.height - halfHeight));
    }
}

// The id the next window takes, 0 for Xlib's next own.
XID g_reusedId = 0;
XID (*g_allocId)(Display*) = nullptr;
XID AllocId(Display* display)
{
    XID id = g_reusedId ? g_reusedId : g_allocId(display);
    g_reusedId = 0;
    return id;
}

// The window of the command line's title, place and size in colour rgb, shown.
Window MakeWindow(Display* display, char** argv, int argc, const stOptions& options, unsigned long rgb)
{
    unsigned width = (unsigned)std::atoi(argv[5]), height = (unsigned)std::atoi(argv[6]);
    Window window = 0;
    if (options.alpha) {
        XVisualInfo visual = {};
        if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &visual)) return 0;
        XSetWindowAttributes attributes = {};
        attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual.visual, AllocNone);
        attributes.background_pixel = rgb | 0xFF000000ul;
        attributes.border_pixel = 0;
        window = XCreateWindow(display, DefaultRootWindow(display), std::atoi(argv[3]), std::atoi(argv[4]), width,
                               height, 0, 32, InputOutput, visual.visual, CWColormap | CWBackPixel | CWBorderPixel,
                               &attributes);
    } else {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::atoi(argv[3]), std::atoi(argv[4]), width,
                                     height, 0, 0, rgb);
    }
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
            return 0;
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
    XMapWindow(display, window);
    XFlush(display);
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) return 2;
    stOptions options;
    for (int i = 8; i < argc; ++i)
        if (!ReadOption(argv[i], &options)) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    g_allocId = reinterpret_cast<_XPrivDisplay>(display)->resource_alloc;
    reinterpret_cast<_XPrivDisplay>(display)->resource_alloc = AllocId;
    sigset_t again;
    sigemptyset(&again);
    sigaddset(&again, SIGUSR1);
    sigprocmask(SIG_BLOCK, &again, nullptr);
    int signals = signalfd(-1, &again, SFD_CLOEXEC);
    unsigned long opaque = options.alpha ? 0xFF000000ul : 0;
    unsigned width = (unsigned)std::atoi(argv[5]), height = (unsigned)std::atoi(argv[6]);
    Window window = MakeWindow(display, argv, argc, options, std::strtoul(argv[2], nullptr, 16));
    if (!window) return options.alpha ? 4 : 3;
    GC gc = XCreateGC(display, window, 0, nullptr);
    bool resized = false;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0 && !options.quarters.empty())
                PaintQuarters(display, window, gc, options.quarters, opaque);
        }
        XFlush(display);
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {signals, POLLIN, 0}};
        bool resizing = options.resizeWidth > 0;
        if (poll(waits, 2, resizing ? 3 : -1) == 0 && resizing) {
            resized = !resized;
            XResizeWindow(display, window, resized ? options.resizeWidth : width, resized ? options.resizeHeight : height);
        }
        signalfd_siginfo signal;
        if ((waits[1].revents & POLLIN) && read(signals, &signal, sizeof signal) == sizeof signal && options.again >= 0) {
            XDestroyWindow(display, window);
            g_reusedId = window;
            if (MakeWindow(display, argv, argc, options, (unsigned long)options.again) != window) return 5;
            options.again = -1;
        }
    }
}
