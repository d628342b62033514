// The end of the user's session as the system tells a program's windows: a
// termination request (SIGTERM, SIGINT) sends WM_ENDSESSION once, wParam TRUE and
// lParam ENDSESSION_CLOSEAPP, to every top-level window on the UI thread. A window
// saves what it keeps and lets go of what it holds; the message loop then ends, and
// the program ends as after a normal close.
#pragma once
#include "WinTypes.h"

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#define ENDSESSION_CLOSEAPP 0x00000001

// Once, on the UI thread after the application object exists.
void WatchSessionEnd();
