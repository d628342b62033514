// A name lookup that hangs, for tests of what must not wait for one. The test
// program's own getaddrinfo holds every lookup of stalled_lookup::kHost until
// Release() (or a ceiling of 60 s), then answers "no such name"; other names go to
// the C library's. Include it in one source file of the program and link with
// "LINKER:--export-dynamic-symbol=getaddrinfo", so that the libraries the program
// loads (libavformat's TCP opener) call it too.
#pragma once
#include <dirent.h>
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace stalled_lookup {

constexpr const char* kHost = "lookup.stall.invalid";

struct stState {
    std::mutex lock;
    std::condition_variable changed;
    int nEntered = 0;   // lookups of kHost begun
    int nLeft = 0;      // lookups of kHost answered
    bool bReleased = false;
};

inline stState& State()
{
    static stState state;
    return state;
}

// A lookup of kHost is held now; false when none came within the bound.
inline bool WaitEntered(int boundMs)
{
    std::unique_lock<std::mutex> guard(State().lock);
    return State().changed.wait_for(guard, std::chrono::milliseconds(boundMs),
                                    [] { return State().nEntered > State().nLeft; });
}

// Lets the held lookups (and every later one) answer.
inline void Release()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().bReleased = true;
    State().changed.notify_all();
}

// A lookup of kHost is still held: whatever returned before this asked did not wait
// for it (a wait would have ended only with the lookup's answer).
inline bool StillHeld()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().nEntered > State().nLeft;
}

// Every lookup of kHost that began has been answered.
inline bool WaitAllLeft(int boundMs)
{
    std::unique_lock<std::mutex> guard(State().lock);
    return State().changed.wait_for(guard, std::chrono::milliseconds(boundMs),
                                    [] { return State().nEntered == State().nLeft; });
}

// The threads of this process (a push that ended by itself has gone from them).
inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

} // namespace stalled_lookup

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result)
{
    typedef int (*Lookup)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static Lookup real = (Lookup)dlsym(RTLD_NEXT, "getaddrinfo");
    if (!node || strcmp(node, stalled_lookup::kHost) != 0) return real(node, service, hints, result);
    stalled_lookup::stState& state = stalled_lookup::State();
    std::unique_lock<std::mutex> guard(state.lock);
    ++state.nEntered;
    state.changed.notify_all();
    state.changed.wait_for(guard, std::chrono::seconds(60), [&] { return state.bReleased; });
    ++state.nLeft;
    state.changed.notify_all();
    return EAI_NONAME;
}
