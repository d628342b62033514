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
// Both are heard also while the UI thread is held in one call (a repaint that never
// returns on a display that went): the bounds below then end the process.
#pragma once
#include "WinTypes.h"

#include <functional>

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#define ENDSESSION_CLOSEAPP 0x00000001
#define ENDSESSION_CRITICAL 0x40000000

// The exit code when an end overran its bound.
const int kSessionEndTimedOut = 3;

struct stSessionEnd {
    // From the display's loss to the process's end, whatever hangs meanwhile.
    DWORD displayLossBoundMs = 20000;
    // From a termination request to the process's end; 0: none, the close decides.
    DWORD endRequestBoundMs = 0;
    // The exit code when a bound ends the process.
    int boundExitCode = kSessionEndTimedOut;
    // Runs on the UI thread after the windows were told of the loss; its result is
    // the exit code. Without one the code is 0.
    std::function<int()> finish;
};

// Once, on the UI thread after the application object exists.
void WatchSessionEnd(const stSessionEnd& options = {});

// True from the display's loss on.
bool IsDisplayLost();

// Any thread: the process ends boundMs from now with exitCode, whatever its threads
// do, unless its orderly end comes first.
void EndProcessWithin(DWORD boundMs, int exitCode = kSessionEndTimedOut);
