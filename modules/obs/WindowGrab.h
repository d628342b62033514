// The engine's own capture of one X window, used where libobs' composite capture
// draws nothing: its GL driver cannot take the X server's window pixmaps (software GL,
// no DRI3: Xvfb and many virtual machines). The window is redirected with the
// Composite extension, so it is read whole where others cover it, read on the CPU at
// the video's frame rate and handed to libobs as frames, no larger than the canvas.
// Every capture is served by one thread on one X connection, both there while a
// capture exists; the window is found again by title and class when it goes.
#pragma once
#include <obs.hpp>
#include <string>
#include <vector>

extern const char kWindowGrabId[];   // the libobs type
const obs_source_info* WindowGrabType();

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
// server answers all, on a connection of the listing's own (WindowCapture.cpp).
std::vector<unsigned long> FindCaptureWindowIds(const std::vector<stCaptureQuery>& queries);
