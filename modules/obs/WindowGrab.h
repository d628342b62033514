// The engine's own capture of one X window, used where libobs' composite capture
// draws nothing: its GL driver cannot take the X server's window pixmaps (software GL,
// no DRI3: Xvfb and many virtual machines). The window is redirected with the
// Composite extension, so it is read whole where others cover it, read on the CPU at
// the video's frame rate and drawn by the graphics thread fitted to the canvas.
// Every capture is served by one thread on one X connection, both there while a
// capture exists (the last capture's removal does not wait for the thread, which
// ends by itself); the window is found again by title and class when it goes.
#pragma once
#include <obs.hpp>
#include <xcb/xcb.h>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Connections to the X server of DISPLAY that another thread can cut: Shut() ends
// every wait on the server of the connections made here, their setup included, so a
// server that accepts and never answers holds no thread past it; connections asked
// for after it fail at once until Reopen().
class CXShutter {
public:
    CXShutter() = default;
    CXShutter(const CXShutter&) = delete;
    CXShutter& operator=(const CXShutter&) = delete;

    // A connection and its screen's number, with an error when the server cannot be
    // reached or the shutter was shut; given back with Disconnect.
    xcb_connection_t* Connect(int* screen);
    void Disconnect(xcb_connection_t* connection);
    void Shut();
    void Reopen();

private:
    bool Register(int socket);
    void Forget(int socket);
    int LocalSocket(int display);
    int NetworkSocket(const std::string& host, int display);

    std::mutex m_lock;
    bool m_bShut = false;
    std::vector<int> m_sockets;                       // ours, each also held by a connection or its setup
    std::map<xcb_connection_t*, int> m_connections;   // and the socket of each
};

extern const char kWindowGrabId[];   // the libobs type
const obs_source_info* WindowGrabType();

// The captures' threads told to stop (their last capture went) have ended; false when
// one still ends after bound. Such a thread asks libobs nothing more and holds its own
// state, so libobs may end before it.
bool WaitForWindowGrabsEnded(std::chrono::milliseconds bound);

// The settings of a capture of window id (title and class find it again).
OBSDataAutoRelease WindowGrabSettings(unsigned long id, const std::wstring& title, const std::wstring& windowClass,
                                      bool showCursor);

// A window looked for: the one with id when it still shows with the title, else the
// first of that title and class.
struct stCaptureQuery {
    std::wstring title, windowClass;
    unsigned long id = 0;
};
// The id of the window each query finds, 0 where none shows; one listing of the X
// server answers all, on a connection of the listing's own made through shutter
// (WindowCapture.cpp).
std::vector<unsigned long> FindCaptureWindowIds(const std::vector<stCaptureQuery>& queries, CXShutter& shutter);
