// Looking up and ending processes of the same user.
#pragma once
#include "WinTypes.h"
#include <spawn.h>
#include <string>
#include <vector>

// Ids of the current user's processes whose executable's file name (the basename of
// /proc/PID/exe, compared exactly) equals the name; "X.exe" is matched as "X".
std::vector<int> FindProcessesByExeName(const std::wstring& exeName);

// The executable path of a process, or empty when it cannot be read.
std::wstring GetProcessExePath(int pid);

// Ends the current user's processes of that name whose executable lies inside
// allowedFolder, waiting up to waitMs for them to exit (SIGTERM, then SIGKILL).
// Returns the number of processes ended.
int TerminateProcessesByExeName(const std::wstring& exeName, const std::wstring& allowedFolder,
                                DWORD waitMs);

// A process held by its pidfd, which cannot come to mean another process that took
// its id after it ended: signalled through it, asked whether it has ended. The
// caller closes the descriptor (close); -1 when the process cannot be opened.
int PidfdOpen(int pid);
bool PidfdSignal(int pidfd, int signal);
// True once the process has ended (whether or not it has been reaped).
bool PidfdEnded(int pidfd);

// Marks every descriptor above 2 close-on-exec, those libraries opened without it
// too. For a library that starts a program itself (libobs its muxer, through a shell):
// the program then holds only what that library hands it, none of ours (a socket
// whose peer would never see it closed, another muxer's input).
void KeepDescriptorsFromPrograms();

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// A write to a pipe or socket whose reader has gone (the X server that ended, a
// peer that closed) fails with EPIPE where it is made, rather than ending the whole
// process by SIGPIPE before its clean end. Once, first thing in each program's main;
// programs it starts get the default back (SpawnProcess resets every signal).
void IgnoreBrokenPipe();

// Has a program started with these attributes begin with no blocked signals and
// every handler at its default, whatever this process set (SIGPIPE ignored, a
// worker's mask, a sanitizer's handlers), and in a process group of its own, as a
// Windows program started by another has no console: the terminal's signals (Ctrl-C,
// a closed terminal), sent to its foreground group, reach this program alone, which
// ends what it started in order (a recording's muxer finishes its file once its input
// ends). Not a session of its own: the scheduler gives each session a group of its
// own, and a new one was seen to wait tens of seconds for a busy processor.
void StartWithDefaultSignals(posix_spawnattr_t* attributes);

// Memory the program's threads free goes back to the system: a large block at once,
// a heap's free end soon after. Left to itself the allocator, once a large block has
// been freed, keeps blocks up to 32 MB inside the heap of the thread that made them
// and stops shrinking its heaps: the threads that each live starts anew (the
// engine's encoders and outputs, the program's workers) then left tens of megabytes
// more behind at every live. Once, first thing in main, before other threads start.
void ReturnFreedMemory();

// In a program started as a companion (stSpawnOptions::endsWithCaller): asks for
// SIGTERM once the starter ends, however it ends, and answers false when it has
// already ended (the companion then has nobody to serve). True in a program started
// otherwise. Once, first thing in main.
bool FollowStarter();
