// The end of the user's session as the system tells a program's windows, once.
// - A termination request (SIGTERM, SIGINT, or SIGHUP from a closed terminal) sends
//   WM_ENDSESSION, wParam TRUE and lParam ENDSESSION_CLOSEAPP, to every top-level
//   window on the UI thread. A window
//   saves what it keeps and lets go of what it holds; the message loop then ends, and
//   the program ends as after a normal close.
// - The display's loss (the host logged out, the X server ended) sends lParam
//   ENDSESSION_CRITICAL. No loop runs again and no window call may reach the display:
//   a window saves, stops and ends what it started without showing, moving or
//   destroying a window. Then the program's finish runs (what it does after its loop,
//   less the windows) and the process ends with its result. Every X connection the
//   program opens lets its calls fail from then on; a thread whose call on another
//   one would end the process waits there for that end.
#pragma once
#include "WinTypes.h"

#include <functional>

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#define ENDSESSION_CLOSEAPP 0x00000001
#define ENDSESSION_CRITICAL 0x40000000

// The exit code when the end after the display's loss overran its bound.
const int kSessionEndTimedOut = 3;

struct stSessionEnd {
    // From the display's loss to the process's end, whatever hangs meanwhile.
    DWORD displayLossBoundMs = 20000;
    // Runs on the UI thread after the windows were told of the loss; its result is
    // the exit code. Without one the code is 0.
    std::function<int()> finish;
};

// Once, on the UI thread after the application object exists.
void WatchSessionEnd(const stSessionEnd& options = {});

// True from the display's loss on.
bool IsDisplayLost();
