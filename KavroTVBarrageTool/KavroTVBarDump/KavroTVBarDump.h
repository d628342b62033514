// The barrage tool's crash handler: on a fatal signal it writes the signal and
// a backtrace into a file of the log folder (TALVERN/Logs/) and lets the
// process die as it would have.
#pragma once

// Installs the handler; call first thing at start. False when the log folder
// cannot be created or the handler cannot be installed.
bool RunCrashHandler();
// The file the handler writes to (empty before RunCrashHandler).
const char* CrashLogPath();
