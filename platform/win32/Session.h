// The end of the user's session, as the system tells a program's windows: a
// termination request (SIGTERM, SIGINT) or the loss of the X display (the host
// logged out, the X server ended). Each sends WM_ENDSESSION once, wParam TRUE, to
// every top-level window on the UI thread; a window saves what it keeps and lets go
// of what it holds before it returns.
// - After a request (lParam ENDSESSION_CLOSEAPP) the message loop goes on: the
//   windows close themselves and the program ends as after a normal close.
// - After the display is lost (lParam ENDSESSION_CRITICAL) nothing can be shown
//   again: the process ends with exit code 0 once the windows have answered, or with
//   kSessionEndTimedOut when they have not within the bound.
#pragma once
#include "WinTypes.h"

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#define ENDSESSION_CLOSEAPP 0x00000001
#define ENDSESSION_CRITICAL 0x40000000

const int kSessionEndTimedOut = 3;

// Once, on the UI thread after the application object exists.
void WatchSessionEnd(DWORD boundMs);
