// The allocator's policy of the programs (ReturnFreedMemory), in a process of its own
// as the policy is the whole process's: what a thread frees goes back to the system,
// also after a larger block has been freed.
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <thread>

namespace {

// Bytes the allocator holds from the system: its heaps and its own mappings.
size_t HeldBytes()
{
    struct mallinfo2 info = mallinfo2();
    return info.arena + info.hblkhd;
}

// A block written whole, as a frame is, then freed; what the allocator holds then.
// Held through a volatile pointer: the compiler may not drop the pair.
size_t HeldAfterFreeing(size_t bytes)
{
    void* volatile block = malloc(bytes);
    if (!block) return SIZE_MAX;
    memset(block, 1, bytes);
    free(block);
    return HeldBytes();
}

const size_t kMiB = 1 << 20;

} // namespace

// A thread of a live (an encoder's, an output's) frees a 24 MiB frame and then
// blocks of 8 MiB and 2 MiB: none of them is kept in its heap. Left to itself the
// allocator would take every block under 24 MiB from that heap from then on and keep
// it there after the free.
TEST(FreedMemory, AThreadsFreedBlocksGoBackAfterALargerOne)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "this build's sanitizer brings its own allocator";
#endif
    ReturnFreedMemory();
    struct stRow {
        size_t bytes;
        const char* why;
    } const rows[] = {
        {24 * kMiB, "the large frame, which would raise the allocator's bounds"},
        {8 * kMiB, "a block under the raised bound"},
        {2 * kMiB, "a smaller block under it"},
        {24 * kMiB, "the large frame again"},
    };
    std::thread live([&] {
        HeldAfterFreeing(64);   // the thread's heap is made before the first count
        size_t before = HeldBytes();
        for (const stRow& row : rows)
            // A heap may keep a short free end.
            EXPECT_LE(HeldAfterFreeing(row.bytes), before + kMiB) << row.bytes / kMiB << " MiB: " << row.why;
    });
    live.join();
}
