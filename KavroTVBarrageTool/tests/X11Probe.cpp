/*
 * Each query function opens its own connection to the X server, asks its question and closes the
 * connection on return, so no answer is kept between calls. The two property readers turn a
 * missing property into an empty text or -1, which the queries then compare or return. The tray
 * object instead keeps one connection open for its whole life, because the server drops a
 * selection when the client owning it leaves.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace {

class CDisplay {
public:
    CDisplay() : m_pDisplay(XOpenDisplay(nullptr)) {}
    ~CDisplay()
    {
        if (m_pDisplay != nullptr)
            XCloseDisplay(m_pDisplay);
    }
    Display* Get() const { return m_pDisplay; }

private:
    Display* m_pDisplay;
};

// Xlib's default handler ends the process on an error such as BadWindow. With this one, a window
// that vanishes between two requests only makes the later request fail.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string Utf8Property(Display* display, Window window, const char* name)
{
    Atom property = XInternAtom(display, name, False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length 1024 counts 32-bit units, so at most 4096 bytes of the title are read. A property
    // of another type than UTF8_STRING yields no items and so an empty text, as an absent one
    // does.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

long long CardinalProperty(Display* display, Window window, const char* name)
{
    Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands each 32-bit item over in an unsigned long, which may be wider, so the mask
        // keeps the low 32 bits. A stored 0xFFFFFFFF comes out as 4294967295 and cannot be
        // mistaken for the -1 of a missing property.
        if (count == 1)
            value = (long long)(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul);
        XFree(data);
    }
    return value;
}

} // namespace

int InputShapeRectangles(unsigned long window)
{
    CDisplay display;
    if (display.Get() == nullptr)
        return -1;
    XSetErrorHandler(IgnoreErrors);
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display.Get(), window, ShapeInput, &count, &ordering);
    if (rectangles != nullptr)
        XFree(rectangles);
    return count;
}

unsigned long FindTopLevelByTitle(const std::string& title, long long pid)
{
    CDisplay display;
    if (display.Get() == nullptr)
        return 0;
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(display.Get()), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree(display.Get(), root, &root, &parent, &children, &count) == 0)
        return 0;
    // The server lists the root's children from the bottom of the stack up, so the lowest of
    // several matches wins.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        // The order matters: attributes is filled only when XGetWindowAttributes succeeds, so
        // map_state is read last. A window without a pid property reads as -1 and matches no real
        // process.
        if (Utf8Property(display.Get(), children[i], "_NET_WM_NAME") == title &&
            CardinalProperty(display.Get(), children[i], "_NET_WM_PID") == pid &&
            XGetWindowAttributes(display.Get(), children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

long long WindowOpacityProperty(unsigned long window)
{
    CDisplay display;
    if (display.Get() == nullptr)
        return -1;
    XSetErrorHandler(IgnoreErrors);
    return CardinalProperty(display.Get(), window, "_NET_WM_WINDOW_OPACITY");
}

bool WindowHasType(unsigned long window, const std::string& typeName)
{
    CDisplay display;
    if (display.Get() == nullptr)
        return false;
    XSetErrorHandler(IgnoreErrors);
    Atom property = XInternAtom(display.Get(), "_NET_WM_WINDOW_TYPE", False);
    Atom wanted = XInternAtom(display.Get(), typeName.c_str(), False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display.Get(), window, property, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        Atom* atoms = reinterpret_cast<Atom*>(data);
        // The property may list several types in order of preference; a match at any of the first
        // 16 places counts.
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
        XFree(data);
    }
    return found;
}

CFakeSystemTray::CFakeSystemTray()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_pDisplay = display;
    Window root = DefaultRootWindow(display);
    m_window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), m_window, CurrentTime);
    // Waits until the server has handled the requests, so a program started right after the
    // constructor already finds the tray's owner.
    XSync(display, False);
}

CFakeSystemTray::~CFakeSystemTray()
{
    Display* display = static_cast<Display*>(m_pDisplay);
    if (display == nullptr)
        return;
    XDestroyWindow(display, m_window);
    XCloseDisplay(display);
}

bool CFakeSystemTray::Owned() const
{
    Display* display = static_cast<Display*>(m_pDisplay);
    // The server is asked anew on each call, so this turns false once another client takes the
    // selection.
    return display != nullptr &&
           XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False)) == m_window;
}
