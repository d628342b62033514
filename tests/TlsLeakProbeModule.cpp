// The TLS leak probe's module: loaded with dlopen, so each thread's copy of its
// variable lives in a block that glibc allocates at the thread's first use.
#include <cstdint>
#include <cstdlib>

namespace {
thread_local void* t_pKept = nullptr;
}

// Keeps a heap block through this thread's copy; returns where that copy lies.
extern "C" __attribute__((visibility("default"))) uintptr_t KeepThroughTls()
{
    t_pKept = std::malloc(4096);
    return reinterpret_cast<uintptr_t>(&t_pKept);
}
