// The drawing layer's share of the preview's mouse and of the engine's end.
#pragma once
#include "win32/WinUser.h"

class CObsCore;

// True when the message drew (the left button while drawing); engine's lock held.
bool DrawingTakesMessage(CObsCore* core, UINT message, WPARAM wParam, LPARAM lParam);
// Ends drawing and lets go of the layer; before libobs stops.
void StopDrawing();
