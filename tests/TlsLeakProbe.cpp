// TlsLeakProbe: a program whose leak check meets a dynamic TLS block that starts 16
// bytes into a page, the layout the address sanitizer's runtime mistakes for an old
// glibc's header (see with-display.sh). Run by LeakCheckTest.
//
// Usage: TlsLeakProbe [leak]
//   Loads TlsLeakProbeModule.so from its own folder and starts threads, each keeping
//   a heap block through its copy of the module's variable, until one copy lies at
//   that offset; the threads stay alive through the exit-time leak check. With
//   "leak" it also drops a 777-byte block. Prints "layout found after <n> threads",
//   or exits with 3 when no thread's copy reached the offset.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using KeepFn = uintptr_t (*)();
KeepFn g_keep = nullptr;
std::atomic<uintptr_t> g_where{0};

// Not inlined, so that no register or slot of main still holds the dropped block.
__attribute__((noinline)) void DropBlock()
{
    void* volatile dropped = std::malloc(777);
    dropped = nullptr;
}

void* KeepAndStay(void*)
{
    g_where = g_keep();
    for (;;) pause();   // alive, as a library's idle worker is, when the program exits
}

} // namespace

int main(int argc, char** argv)
{
    std::string module = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TlsLeakProbeModule.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW);
    g_keep = handle ? reinterpret_cast<KeepFn>(dlsym(handle, "KeepThroughTls")) : nullptr;
    if (!g_keep) {
        std::fprintf(stderr, "TlsLeakProbe: %s\n", dlerror());
        return 2;
    }
    const int kMostThreads = 2000;
    int started = 0;
    bool found = false;
    while (!found && started < kMostThreads) {
        g_where = 0;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, KeepAndStay, nullptr) != 0) break;
        ++started;
        while (g_where == 0) usleep(100);
        found = g_where % 4096 == 16;
    }
    if (!found) {
        std::printf("TlsLeakProbe: no copy at the offset after %d threads\n", started);
        return 3;
    }
    if (argc > 1 && std::strcmp(argv[1], "leak") == 0) DropBlock();
    std::printf("layout found after %d threads\n", started);
    std::fflush(stdout);
    return 0;
}
