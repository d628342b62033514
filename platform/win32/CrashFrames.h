// The programs' crash handler and the frames of a crashed thread. Everything here but
// PrepareCrashFrames and InstallCrashHandler uses only async-signal-safe calls.
//
// InstallCrashHandler's handler lets one crashing thread write its record and makes
// any other wait for that record to end the process. A handler of one's own installed
// with SA_NODEFER calls ReturnFromGuardedFault first thing, then CollectCrashFrames
// with its own siginfo and context: the walk runs guarded, so a frame it cannot read
// ends the walk rather than the handler.
#pragma once
#include <csignal>

// Writes a program's crash record (async-signal-safe calls only).
typedef void (*CrashRecordWriter)(int signalNumber, siginfo_t* info, void* context);
// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, and gives the
// calling thread an alternate signal stack (the project's threads have their own).
// On a fatal signal the first crashing thread runs `writer`, then the signal takes its
// default course; a thread crashing meanwhile waits for that; a fault of the writer
// itself ends the process. Call PrepareCrashFrames and what the writer needs first.
// False when a signal's handler could not be installed.
bool InstallCrashHandler(CrashRecordWriter writer);

// The most frames CollectCrashFrames gives.
const int kMaxCrashFrames = 64;

// Once before any crash: loads and binds the unwinder (which may allocate) and opens
// what the reads of a broken stack go through.
void PrepareCrashFrames();
// The interrupted thread's frames, innermost first, into `frames` (room for
// kMaxCrashFrames), unwound from the signal's context (`context`, the handler's third
// argument); returns their count. A jump to a wild address (a corrupted function
// pointer or vtable) gives that address, then its caller's frames.
int CollectCrashFrames(int signalNumber, const siginfo_t* info, void* context, void** frames);
// Runs `step` so that a fault inside it ends only the step: false when it faulted.
// One thread at a time (the handler lets one crashing thread in).
bool RunCrashStepGuarded(void (*step)(void*), void* argument);
// From a fatal-signal handler, first thing: when the calling thread faulted inside a
// guarded step, goes back to the step's start and does not return.
void ReturnFromGuardedFault();
// Ends the process by `signalNumber` with its default action, from a handler that
// is still installed; exits with 128 + the number if that action does not end it.
[[noreturn]] void EndBySignal(int signalNumber);
