// A library under the engine goes wrong once the X server is gone (the host logged
// out) and keeps the program from ending as a close does: libobs' hotkey thread asks
// for the key map every 25 ms and reads the reply without checking it, and the
// missing reply crashes the program. (The software GL presenter's endless loop on a
// broken connection is the window layer's to answer, for every program on X.)
// A program that hosts the engine links this file: an executable's symbols come
// before a library's, so the call lands here. On a broken connection a missing key
// map reads as every key released; every other answer is libxcb's.
#include <xcb/xcb.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

template <typename Function>
Function Library(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Broken(xcb_connection_t* connection)
{
    return connection && xcb_connection_has_error(connection);
}

} // namespace

extern "C" __attribute__((visibility("default"))) xcb_query_keymap_reply_t*
xcb_query_keymap_reply(xcb_connection_t* connection, xcb_query_keymap_cookie_t cookie, xcb_generic_error_t** error)
{
    using Reply = xcb_query_keymap_reply_t* (*)(xcb_connection_t*, xcb_query_keymap_cookie_t, xcb_generic_error_t**);
    static const auto library = Library<Reply>("xcb_query_keymap_reply");
    xcb_query_keymap_reply_t* reply = library ? library(connection, cookie, error) : nullptr;
    if (reply || (error && *error) || !Broken(connection)) return reply;
    return static_cast<xcb_query_keymap_reply_t*>(calloc(1, sizeof(xcb_query_keymap_reply_t)));
}
