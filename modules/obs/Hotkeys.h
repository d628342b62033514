// Keys the engine watches for the program across the whole screen (X key grabs on
// the root window); each press is posted to the main window as WM_OBS_HOTKEY.
#pragma once
#include "win32/WinTypes.h"

// Grabs the virtual key (F1 to F12, A to Z, 0 to 9); false when the key has no X
// equivalent or there is no display. Presses go to window.
bool GrabHotkey(int virtualKey, HWND window);
// Lets every key go and ends the watching thread; the engine calls it when released.
void StopHotkeys();
