// The engine's own capture of one X window, used where libobs' composite capture
// draws nothing: its GL driver cannot take the X server's window pixmaps (software GL,
// no DRI3: Xvfb and many virtual machines). The window is redirected with the
// Composite extension, so it is read whole where others cover it, read on the CPU at
// the video's frame rate and handed to libobs as frames. One thread and one X
// connection per source; the window is found again by title and class when it goes.
#pragma once
#include <obs.hpp>
#include <string>

extern const char kWindowGrabId[];   // the libobs type
const obs_source_info* WindowGrabType();

// The settings of a capture of window id (title and class find it again).
OBSDataAutoRelease WindowGrabSettings(unsigned long id, const std::wstring& title, const std::wstring& windowClass,
                                      bool showCursor);

// The id of the window shown with that title and class: id itself when it still
// shows with the title, else the first of that title and class; 0 when none shows.
// Asks the X server on a connection of its own (WindowCapture.cpp).
unsigned long FindCaptureWindowId(const std::wstring& title, const std::wstring& windowClass, unsigned long id);
