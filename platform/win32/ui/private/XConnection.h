// Xlib's handling of a broken connection, kept apart from the Windows-shaped types
// (Xlib's internal header defines BOOL and max of its own).
#pragma once

// Makes fn Xlib's handler of a broken connection, for every display of the process.
void SetXConnectionLostHandler(int (*fn)(void* display));
// True when the display ends the process once its handler returns (its owner set
// no exit handler of its own).
bool ExitsOnLostConnection(void* display);
