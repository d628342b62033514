#include "private/XConnection.h"

#include <X11/Xlib.h>
#define register   // the internal header still spells its arguments so
#include <X11/Xlibint.h>
#undef register

#include <xcb/xcb.h>

#include <cstdint>
#include <dlfcn.h>

namespace {

int (*g_handler)(void*) = nullptr;

int OnIOError(Display* display)
{
    return g_handler(display);
}

void KeepRunning(Display*, void*) {}

} // namespace

// Every connection the process opens (the window system's, the engine's plug-ins')
// lets its calls fail once the server is gone, instead of ending the process under
// its threads: the end of the session decides how the program ends. A program that
// exports its symbols gets every library's call here.
extern "C" __attribute__((visibility("default"))) Display* XOpenDisplay(const char* name)
{
    using Open = Display* (*)(const char*);
    static const auto library = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    Display* display = library ? library(name) : nullptr;
    if (display) XSetIOErrorExitHandler(display, KeepRunning, nullptr);
    return display;
}

// The GL library's software path (the browser's window and the engine's presenter
// alike) cuts a picture into requests of the connection's largest size, which a
// broken connection gives as 0: the swap loops for ever at a full core, holding the
// UI thread in a repaint that met the host's logout. There the largest request is
// the core protocol's, which every server takes; every other answer is libxcb's.
extern "C" __attribute__((visibility("default"))) uint32_t xcb_get_maximum_request_length(xcb_connection_t* connection)
{
    using Length = uint32_t (*)(xcb_connection_t*);
    static const auto library = reinterpret_cast<Length>(dlsym(RTLD_NEXT, "xcb_get_maximum_request_length"));
    const uint32_t kCoreRequestUnits = 65535;   // 4-byte units
    uint32_t units = library ? library(connection) : 0;
    return units == 0 && connection && xcb_connection_has_error(connection) ? kCoreRequestUnits : units;
}

void SetXConnectionLostHandler(int (*fn)(void* display))
{
    g_handler = fn;
    XSetIOErrorHandler(fn ? OnIOError : nullptr);
}

bool ExitsOnLostConnection(void* display)
{
    return static_cast<Display*>(display)->exit_handler == _XDefaultIOErrorExit;
}

int OpenDisplayWatch()
{
    Display* display = XOpenDisplay(nullptr);   // kept for the process's life
    return display ? ConnectionNumber(display) : -1;
}
