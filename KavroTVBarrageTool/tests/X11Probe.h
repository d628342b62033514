// Questions to the X server about windows, for the tests that run on a real
// display. Kept apart so that the X headers' macros meet no other header.
#pragma once
#include <string>

// Rectangles of the window's input shape; -1 when the display or the window is not there.
int InputShapeRectangles(unsigned long window);
// A viewable top-level window of the process whose _NET_WM_NAME is the UTF-8
// title; 0 when there is none.
unsigned long FindTopLevelByTitle(const std::string& title, long long pid);
// The window's _NET_WM_WINDOW_OPACITY; -1 when it has none.
long long WindowOpacityProperty(unsigned long window);
// Whether _NET_WM_WINDOW_TYPE names the given type atom, e.g. "_NET_WM_WINDOW_TYPE_UTILITY".
bool WindowHasType(unsigned long window, const std::string& type);

// Owns the system-tray selection of screen 0 as a tray would, so that programs on
// the display see a system tray; it answers nothing and lets go when it goes.
class CFakeSystemTray {
public:
    CFakeSystemTray();
    ~CFakeSystemTray();
    bool Owned() const;

private:
    void* m_pDisplay = nullptr;
    unsigned long m_window = 0;
};
