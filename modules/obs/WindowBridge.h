// The engine's only contact with the programs' windows. The window layer lives in
// the program: the module binds to the program's own functions at load time and,
// when the program does not export them, posts nothing and draws no preview.
#pragma once
#include "win32/WinTypes.h"
#include <cstdint>

// The top-level window that owns pane (the pane itself when it has no parent).
HWND TopLevelOf(HWND pane);
// Posts to window; false when the window is gone or the program offers no posting.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The X window id of pane's native window; 0 when there is none. UI thread only.
uint64_t NativeWindowOf(HWND pane);
