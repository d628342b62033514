// Two libraries under the engine go wrong once the X server is gone (the host logged
// out) and keep the program from ending as a close does:
// - libobs' hotkey thread asks for the key map every 25 ms and reads the reply
//   without checking it: the missing reply crashes the program;
// - Mesa's software presenter cuts a frame into requests of the connection's
//   largest size, which a broken connection gives as 0: the graphics thread loops
//   for ever holding the graphics lock, and the engine's release waits on it.
// A program that hosts the engine links this file: an executable's symbols come
// before a library's, so those calls land here. On a broken connection a missing key
// map reads as every key released and the largest request is the protocol's least;
// every other answer is libxcb's.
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

// The core protocol's largest request, in 4-byte units, which every server takes.
const uint32_t kCoreRequestUnits = 65535;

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

extern "C" __attribute__((visibility("default"))) uint32_t xcb_get_maximum_request_length(xcb_connection_t* connection)
{
    using Length = uint32_t (*)(xcb_connection_t*);
    static const auto library = Library<Length>("xcb_get_maximum_request_length");
    uint32_t units = library ? library(connection) : 0;
    return units == 0 && Broken(connection) ? kCoreRequestUnits : units;
}
