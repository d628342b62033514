// Xlib's handling of a broken connection, kept apart from the Windows-shaped types
// (Xlib's internal header defines BOOL and max of its own).
#pragma once

// Makes fn Xlib's handler of a broken connection, for every display of the process.
void SetXConnectionLostHandler(int (*fn)(void* display));
// True when the display ends the process once its handler returns (its owner set
// no exit handler of its own).
bool ExitsOnLostConnection(void* display);
// A connection of its own to the display, never used for a call: its socket hangs up
// when the server ends. The socket's descriptor; -1 without one.
int OpenDisplayWatch();
