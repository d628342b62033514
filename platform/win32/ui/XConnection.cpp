#include "private/XConnection.h"

#include <X11/Xlib.h>
#define register   // the internal header still spells its arguments so
#include <X11/Xlibint.h>
#undef register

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

void SetXConnectionLostHandler(int (*fn)(void* display))
{
    g_handler = fn;
    XSetIOErrorHandler(fn ? OnIOError : nullptr);
}

bool ExitsOnLostConnection(void* display)
{
    return static_cast<Display*>(display)->exit_handler == _XDefaultIOErrorExit;
}
