// Messages to the main window (WM_USER + n). The engine's own notices
// (WM_OBS_DISCONNECTED .. WM_OBS_FOLLOWERS) are in IObsCore.h.
#pragma once
#include "win32/WinUser.h"

// The remote-control connection: the handshake was accepted (start the schedule
// timer 32) and the connection was deleted (stop it).
#define WM_REMOTE_LOGIN_OK (WM_USER + 250)
#define WM_REMOTE_CLOSED (WM_USER + 251)
