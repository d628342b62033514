// Kernel objects: mutexes, events, file mappings and threads, waited on with
// WaitForSingleObject and released with CloseHandle.
//
// KAVRO_OBJECT_SCOPE in the environment keeps the names of one run of tests (and the
// programs it starts) apart from every other run's.
//
// Named objects cross processes: a named mutex is an flock on a per-user lock file
// (released when the process dies), named events and file mappings live in POSIX
// shared memory (mode 0600, names prefixed with the user id). Unnamed objects live in
// this process only. An auto-reset event wakes one waiter per set, and two sets
// before a wait wake it once, as on Windows.
#pragma once
#include "WinTypes.h"
#include <functional>
#include <memory>
#include <string>

// Named mutex for single-instance guards. When the name is already held by another
// process the handle is still returned and GetLastError() is ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(void* attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
// The per-user folder (mode 0700) that holds the named objects' files; programs put
// their per-user sockets there too. Empty when no such folder can be had.
std::wstring GetUserObjectFolder();

// How a later start reaches the copy that holds a single-instance mutex: a Unix
// socket "<name>.sock" in the per-user folder. The holder listens as soon as it
// has the mutex (later starts queue from then on) and starts answering once it can
// act; onRequest runs on the socket's own thread, once per request, so it should
// only post to the UI thread. A socket file left by a crashed holder is replaced.
class CInstanceSocket {
public:
    CInstanceSocket();
    ~CInstanceSocket();   // stops answering and removes the socket file
    CInstanceSocket(const CInstanceSocket&) = delete;
    CInstanceSocket& operator=(const CInstanceSocket&) = delete;

    bool Listen(const std::wstring& name);   // only while holding the mutex
    bool StartAnswering(std::function<void()> onRequest);
    void Close();
    // A later start: true when the holder took the request.
    static bool Notify(const std::wstring& name);

private:
    struct stState;
    std::unique_ptr<stState> m_pState;
};

// A named event that already exists is opened (GetLastError() ERROR_ALREADY_EXISTS).
// The creator of a named event clears state left by a crashed run.
HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
#define EVENT_ALL_ACCESS 0x1F0003
#define SYNCHRONIZE 0x00100000
#define EVENT_MODIFY_STATE 0x0002
// Null when no event of that name exists.
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define PAGE_READWRITE 0x04
#define FILE_MAP_ALL_ACCESS 0xF001F
#define FILE_MAP_READ 0x0004
#define FILE_MAP_WRITE 0x0002
// Only page-file backed mappings (file INVALID_HANDLE_VALUE) are offered.
HANDLE CreateFileMappingW(HANDLE file, void* attributes, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes);
BOOL UnmapViewOfFile(const void* address);

// A thread whose handle is signalled when its function has returned. There is no
// forced termination: closing the handle of a running thread detaches it, so callers
// that give up waiting must keep what the thread uses alive (shared ownership).
HANDLE CreateThread(std::function<void()> function);
// Gives the calling thread a stack of its own for signal handlers, unless it has one,
// so that a crash handler also runs after a stack overflow; freed when the thread
// ends. For threads the project did not start (the main thread): CreateThread's and
// CThread's (Thread.h) have one from their start. False when none could be set.
bool UseAlternateSignalStack();
// Waits until every thread made by CreateThread has returned and dropped what its
// function held, at most the bound; true when none runs. A program calls it after
// stopping its workers and before tearing down the libraries they use.
bool WaitForThreadsToEnd(DWORD milliseconds);

// Wait on an event, a thread or a mutex; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

void Sleep(DWORD milliseconds);
