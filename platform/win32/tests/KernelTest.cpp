/*
 * Checks the layer's events, file mappings, mutexes, threads, handles and instance socket, within
 * one process and between two. The tests with a second process start a helper through StartPeer,
 * whose first argument picks its part, and wait on a named event before they look at what it did.
 * The helper is then killed or its exit status collected. Waits that must succeed get the long
 * kBound, while waits that must time out get at most a few dozen milliseconds, so a passing run
 * stays short. KAVRO_OBJECT_SCOPE becomes part of the shared names, and the tests that change it
 * take care to put it back.
 */
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"
#include "TestSupport.h"
#include "win32/private/Internal.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::PeerPath;
using testsupport::UniqueName;
using testsupport::WaitUntil;

namespace {

// Generous bound for waits that must succeed; only a broken build ever reaches it.
constexpr DWORD kBound = 20000;

// Gives the child's process id. The caller hands it to WaitExit or KillPeer, since an ended child
// remains as a zombie until someone waits for it.
int StartPeer(const std::vector<std::wstring>& args)
{
    return SpawnProcess(PathFromNarrow(PeerPath()), args);
}

// Blocks until the child ends and gives its exit code, or 128 plus the signal number as shells do:
// a child ended by SIGKILL, signal 9, gives 137. The result is -1 when waitpid does not return
// this child.
int WaitExit(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// SIGKILL cannot be caught, so the child runs no cleanup of its own. Waiting for it ensures that
// it has really ended before the test looks at what it left. The pid must be positive, as kill
// takes 0 and negative numbers for whole groups of processes; callers check that first.
void KillPeer(int pid)
{
    kill(pid, SIGKILL);
    WaitExit(pid);
}

} // namespace

// ---- events --------------------------------------------------------------------

class AutoResetEvent : public ::testing::TestWithParam<bool> {
protected:
    HANDLE Create(BOOL initial)
    {
        // The parameter chooses a named (shared-memory) or an unnamed event.
        std::wstring name = UniqueName(L"Global\\AUTO_EVENT");
        // FALSE as the second argument asks for auto-reset: a wait that succeeds also clears the
        // event.
        return CreateEventW(nullptr, FALSE, initial, GetParam() ? name.c_str() : nullptr);
    }
};

// An event is a flag and not a counter. The second set finds it already set and adds nothing, so
// one wait succeeds and the next times out.
TEST_P(AutoResetEvent, TwoSetsBeforeAWaitWakeItOnce)
{
    HANDLE event = Create(FALSE);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST_P(AutoResetEvent, InitiallySignalledReleasesOneWaitThenResets)
{
    HANDLE event = Create(TRUE);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A reset takes back a set that no wait has used yet.
    SetEvent(event);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_P(AutoResetEvent, OneSetWakesExactlyOneWaiter)
{
    HANDLE event = Create(FALSE);
    ASSERT_NE(event, nullptr);
    // The threads hold the counters through copied shared pointers. A failed ASSERT returns from
    // the test while threads may still run, and references to locals would then dangle.
    auto woken = std::make_shared<std::atomic<int>>(0);
    auto waiting = std::make_shared<std::atomic<int>>(0);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(CreateThread([event, woken, waiting] {
            // Counted before the wait starts, so a count of three means that the threads are about
            // to wait, not that they already do.
            ++*waiting;
            if (WaitForSingleObject(event, kBound) == WAIT_OBJECT_0)
                ++*woken;
        }));
    }
    // A waiter that comes late changes nothing below: the event stays set for it.
    ASSERT_TRUE(WaitUntil([&] { return waiting->load() == 3; }));
    SetEvent(event);
    ASSERT_TRUE(WaitUntil([&] { return woken->load() >= 1; }));
    // The others follow, one per set: waking all three takes two sets more at least
    // (a set that woke every waiter would need none).
    int sets = 0;
    // Sets again on each poll while a waiter is left. Two sets merge when no waiter has taken the
    // first yet, so the count may exceed two; it stays below two only if a single set released
    // several waiters.
    ASSERT_TRUE(WaitUntil([&] {
        if (woken->load() < 3) {
            SetEvent(event);
            ++sets;
        }
        return woken->load() == 3;
    }));
    EXPECT_GE(sets, 2);
    // The event is closed only after the threads have ended, as they wait on that same handle.
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(woken->load(), 3);
    CloseHandle(event);
}

// Bool() yields false and true, so each test above runs once with an unnamed and once with a named
// event.
INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, AutoResetEvent, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

TEST(ManualResetEvent, WakesEveryWaiterAndStaysSetUntilReset)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    auto woken = std::make_shared<std::atomic<int>>(0);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(CreateThread([event, woken] {
            if (WaitForSingleObject(event, kBound) == WAIT_OBJECT_0)
                ++*woken;
        }));
    }
    // There is no need to wait until the threads have started: the event stays set, so one that
    // arrives late passes straight through.
    SetEvent(event);
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(woken->load(), 4);
    // The first of these waits must not use up the signal, or the second would time out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    CloseHandle(event);
}

// Creates one name twice and opens it once, then shows through the three handles that they share a
// single state.
TEST(NamedEvent, SecondCreateOpensTheSameEventAndOpenFindsIt)
{
    std::wstring name = UniqueName(L"Global\\TALVERN_CHAT_EVENT_TO_WEB");
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    // Creating and finding both return a handle, so the error code alone tells them apart. It is
    // read at once, before another call can replace it.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE second = CreateEventW(nullptr, TRUE, TRUE, name.c_str());   // type and state are the first's
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);

    // The second create asked for a set event. The timeout shows that its request was ignored.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    SetEvent(opened);
    // Set through one handle, used up through another and seen as cleared through the third.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);   // auto-reset, as the first made it

    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(opened);
    // With every handle closed the event is gone.
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
}

// A scope keeps one run's names apart from another's; an unusable scope is no scope.
TEST(NamedEvent, ScopesKeepTheirNamesApart)
{
    std::wstring name = UniqueName(L"Global\\TALVERN_CHAT_EVENT_FROM_WEB");
    const char* saved = getenv("KAVRO_OBJECT_SCOPE");
    // Copied because a later setenv of the same variable may invalidate the pointer from getenv.
    std::string restore = saved ? saved : "";
    // The variable changes between the calls below, so the layer has to read it on each create and
    // open. A value kept from the first use would make this test fail.
    setenv("KAVRO_OBJECT_SCOPE", "scope-a", 1);
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(a, nullptr);
    setenv("KAVRO_OBJECT_SCOPE", "scope-b", 1);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    // An unusable scope counts as none, so the event made under it is found again once the
    // variable is unset.
    setenv("KAVRO_OBJECT_SCOPE", "../a", 1);
    HANDLE unscoped = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    unsetenv("KAVRO_OBJECT_SCOPE");
    HANDLE same = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    EXPECT_NE(same, nullptr) << "a scope with a separator is ignored";
    setenv("KAVRO_OBJECT_SCOPE", "scope-a", 1);
    HANDLE again = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    // Coming back to the first scope must find the first event; the signal set here arrives at
    // handle a.
    ASSERT_NE(again, nullptr);
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    for (HANDLE h : {a, unscoped, same, again})
        if (h) CloseHandle(h);
    if (saved) setenv("KAVRO_OBJECT_SCOPE", restore.c_str(), 1);
    else unsetenv("KAVRO_OBJECT_SCOPE");
    // A scope's guard object outlives the events made under it, so it is removed by hand. The
    // result is ignored because a scope may have left none.
    for (const char* scope : {"scope-a", "scope-b"})
        shm_unlink(("/kavro-" + std::to_string(geteuid()) + "-" + scope + "-guard").c_str());
}

// The three names differ in a single character. A scheme that merely replaced separators with "_"
// would turn them into one name.
TEST(NamedEvent, UnicodeAndSeparatorNamesAreDistinct)
{
    std::wstring base = UniqueName(L"星澜");
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, (base + L"\\x").c_str());
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, (base + L"/x").c_str());
    HANDLE c = CreateEventW(nullptr, TRUE, FALSE, (base + L"_x").c_str());
    ASSERT_TRUE(a && b && c);
    // This speaks for the last create, which would have reported an existing event if its name had
    // fallen together with either of the others.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
}

TEST(NamedEvent, CreatorClearsStateLeftByACrashedRun)
{
    std::wstring name = UniqueName(L"Global\\MONITOR_FREEZING_PIC");
    std::wstring readyName = UniqueName(L"ready");
    // Made before the peer starts, so that the peer finds it under its name and the signal cannot
    // be missed.
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    int pid = StartPeer({L"signalled-event", name, readyName});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForSingleObject(ready, kBound), WAIT_OBJECT_0);
    KillPeer(pid);   // dies holding a signalled event, cleaning nothing up

    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    // Whatever the dead process left must not count as an existing event: the create reports
    // success and the event starts out clear, as asked.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    CloseHandle(ready);
}

// ---- file mappings ---------------------------------------------------------------

TEST(FileMapping, OneMebibyteFilledByAnotherProcess)
{
    const size_t kSize = 1 << 20;
    std::wstring mapName = UniqueName(L"Global\\TALVERN_CHAT_MAP_READ");
    std::wstring eventName = UniqueName(L"Global\\TALVERN_CHAT_EVENT_FROM_WEB");
    // The size is passed in two halves, the high 32 bits first; INVALID_HANDLE_VALUE asks for
    // memory without a file behind it.
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, mapName.c_str());
    ASSERT_NE(map, nullptr);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    ASSERT_NE(event, nullptr);
    // A length of 0 maps everything from the offset to the end.
    auto* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    for (size_t i = 0; i < kSize; ++i)
        ASSERT_EQ(view[i], 0) << "a new mapping starts zeroed, byte " << i;

    int pid = StartPeer({L"link", mapName, eventName});
    ASSERT_GT(pid, 0);
    // The event says that the peer's bytes may be read; comparing earlier would race with the
    // writing.
    ASSERT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
    // Differences are counted, so a failure reports one number and not up to a million lines. The
    // pattern depends on the position: byte 9 is 9 * 31 + 7 = 286, which leaves 30 in eight bits.
    size_t wrong = 0;
    for (size_t i = 0; i < kSize; ++i)
        wrong += view[i] != (unsigned char)((i * 31 + 7) & 0xFF);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(WaitExit(pid), 0);

    EXPECT_TRUE(UnmapViewOfFile(view));
    // The address stops being a view with the first call, so a second unmap is refused.
    EXPECT_FALSE(UnmapViewOfFile(view));
    CloseHandle(event);
    CloseHandle(map);
}

// Another local user may create our names in the world-writable /dev/shm first
// (the guard of every named object, a mapping's own name): they are passed over.
TEST(FileMapping, NamesSquattedByAnotherUserArePassedOver)
{
    if (geteuid() != 0) GTEST_SKIP() << "making an object of another user needs root";
    // A scope of its own: the cases before it in this process already made the guard.
    struct stScope {
        std::string old;
        bool had = false;
        stScope()
        {
            if (const char* scope = getenv("KAVRO_OBJECT_SCOPE")) old = scope, had = true;
            // The process id in the scope keeps this run's guard apart from those of other runs.
            setenv("KAVRO_OBJECT_SCOPE", ("squat" + std::to_string(getpid())).c_str(), 1);
        }
        // Restoring in a destructor covers the early returns of failed ASSERTs as well.
        ~stScope() { had ? setenv("KAVRO_OBJECT_SCOPE", old.c_str(), 1) : unsetenv("KAVRO_OBJECT_SCOPE"); }
    } ownScope;
    std::wstring mapName = UniqueName(L"Global\\TALVERN_CHAT_MAP_READ");
    std::wstring eventName = UniqueName(L"Global\\TALVERN_CHAT_EVENT_FROM_WEB");
    // As the test runs as root, a prefix looks like "/kavro-0-squat1234-" for process 1234.
    std::string prefix = "/kavro-" + std::to_string(geteuid()) + "-" + getenv("KAVRO_OBJECT_SCOPE") + "-";
    // These must match the names the layer builds: the guard's without the runtime folder's token,
    // the mapping's with it. If the layer's scheme changes, this list has to follow, or the test
    // takes names that nobody wants and proves nothing.
    std::vector<std::string> squatted = {prefix + "guard", prefix + kavro_win32::RuntimeFolderToken() + "map-" +
                                                               kavro_win32::ObjectToken(mapName)};
    for (const std::string& name : squatted) {
        // O_EXCL makes sure that the test creates the object itself and does not take over an
        // existing one.
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0) << name;
        // Any owner other than the caller will do; the ownership is what makes the layer pass the
        // name over.
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);
    }
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20, mapName.c_str());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    // These are not ASSERTs, so that the cleanup at the end still runs after a failure.
    EXPECT_NE(map, nullptr);
    EXPECT_NE(event, nullptr);
    auto* view = map ? static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (view && event) {
        // The other process finds both under the same passed-over spellings.
        int pid = StartPeer({L"link", mapName, eventName});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
        // One byte is enough here, the whole pattern being compared elsewhere: 1000 * 31 + 7 =
        // 31007, which leaves 31 in eight bits. A zeroed mapping would show 0.
        EXPECT_EQ(view[1000], (unsigned char)((1000 * 31 + 7) & 0xFF));
        EXPECT_EQ(WaitExit(pid), 0);
        UnmapViewOfFile(view);
    }
    if (event) CloseHandle(event);
    if (map) CloseHandle(map);
    for (const std::string& name : squatted) {
        struct stat st;
        // The first names must still exist and belong to the other user, so passing over means
        // neither removing nor taking over.
        int fd = shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0) << "the squatted name is left alone";
        EXPECT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        close(fd);
        shm_unlink(name.c_str());
    }
    // The guard used in place of the taken one has "~1" after its name and also stays behind, so
    // it is removed here.
    shm_unlink((prefix + "guard~1").c_str());
}

TEST(FileMapping, OpeningAMissingMappingFails)
{
    std::wstring name = UniqueName(L"Global\\NO_SUCH_MAP");
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    // A mapping made from memory needs a size, so 0 is refused.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str()), nullptr);
    // A null file handle is not the same as INVALID_HANDLE_VALUE and does not ask for memory.
    EXPECT_EQ(CreateFileMappingW(nullptr, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()), nullptr);
}

TEST(FileMapping, ViewKeepsNamedMappingAliveAfterItsHandleCloses)
{
    std::wstring name = UniqueName(L"Global\\TALVERN_CHAT_MAP_WRITE");
    // The size is no multiple of a 4096-byte page: two pages take 8192 and 2076 bytes remain. The
    // view made further down asks for exactly this length.
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10268, name.c_str());
    ASSERT_NE(map, nullptr);
    char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // From here on the view alone keeps the object and its name alive, which the next create shows
    // by finding it.
    CloseHandle(map);
    strcpy(view, "still here");

    HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10268, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    char* second = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 10268));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "still here");
    // A view past the end of the mapping is refused.
    EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 1 << 20), nullptr);
    UnmapViewOfFile(second);
    UnmapViewOfFile(view);
    CloseHandle(again);
    // With both views and the last handle gone, the name is gone too.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
}

TEST(FileMapping, UnnamedMappingViewsShareMemory)
{
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(map, nullptr);
    int* a = static_cast<int*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    int* b = static_cast<int*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(a && b);
    // Two addresses for the same memory: the value written through one and read through the other
    // must have been shared.
    EXPECT_NE(a, b);
    a[100] = 12345;
    EXPECT_EQ(b[100], 12345);
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(map);
}

// ---- mutexes ----------------------------------------------------------------------

TEST(NamedMutex, HeldByAnotherProcessUntilItDies)
{
    std::wstring name = UniqueName(L"星澜助手锁");
    std::wstring readyName = UniqueName(L"ready");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    int pid = StartPeer({L"mutex", name, readyName});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForSingleObject(ready, kBound), WAIT_OBJECT_0);

    // FALSE does not ask for ownership, so the call returns at once although another process holds
    // the mutex.
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Closed before the peer is killed: this handle would otherwise keep the name alive, and the
    // third create would still find it.
    CloseHandle(second);

    KillPeer(pid);
    HANDLE third = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(third, nullptr);
    // The kernel ends the peer's hold when the process dies, so the name is free although nothing
    // was released by hand.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(third);
    CloseHandle(ready);
}

TEST(NamedMutex, SecondCreateInSameProcessSeesItAndCloseFreesIt)
{
    std::wstring name = UniqueName(L"Global\\instance");
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Closing the second handle alone would not free the name; the first still holds it.
    CloseHandle(second);
    CloseHandle(first);
    HANDLE third = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(third);
}

TEST(Mutex, OwnedByOneThreadAtATimeAndRecursive)
{
    // TRUE makes the creating thread the owner at once. The wait below succeeds as a second
    // acquisition, so two releases are needed before another thread can get in.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);   // recursive for the owner
    // Starts with a value that neither check expects, so a thread that never stored a result is
    // noticed.
    auto result = std::make_shared<std::atomic<DWORD>>(WAIT_FAILED);
    // Has to be another thread, as a wait by the owner would simply succeed again.
    HANDLE other = CreateThread([mutex, result] { *result = WaitForSingleObject(mutex, 20); });
    ASSERT_EQ(WaitForSingleObject(other, kBound), WAIT_OBJECT_0);
    CloseHandle(other);
    EXPECT_EQ(result->load(), WAIT_TIMEOUT);

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));   // no longer the owner
    other = CreateThread([mutex, result] {
        *result = WaitForSingleObject(mutex, kBound);
        // Released before the thread ends, so that the mutex is not left with an owner that no
        // longer exists.
        ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(other, kBound), WAIT_OBJECT_0);
    CloseHandle(other);
    EXPECT_EQ(result->load(), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

// ---- threads and handles ------------------------------------------------------------

TEST(Thread, HandleSignalledWhenFunctionReturns)
{
    // Keeps the thread running until the test has seen its handle time out.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    HANDLE thread = CreateThread([gate] {
        while (!gate->load())
            Sleep(1);
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    gate->store(true);
    EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    // A thread's handle stays signalled once the function has returned; a wait does not use it up.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, ClosingARunningThreadDetachesIt)
{
    // The thread outlives its handle and still finds its shared state alive.
    auto state = std::make_shared<std::atomic<int>>(0);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread([state, release] {
        WaitForSingleObject(release, kBound);
        state->store(42);
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));   // returns at once although the thread waits
    // The thread cannot have passed its wait yet, as nothing has set the event.
    EXPECT_EQ(state->load(), 0);
    SetEvent(release);
    // The thread's handle is gone, so the test polls the shared state. Reaching 42 also means that
    // the thread is done with the event, which may then be closed.
    EXPECT_TRUE(WaitUntil([&] { return state->load() == 42; }));
    CloseHandle(release);
}

// A program ends its libraries only after its threads: one left running by a closed
// handle is still waited for, and counts as ended only once what its function held
// is gone (a capture's destructor may still use the log or a transfer).
TEST(Thread, TheProgramWaitsForThreadsLeftRunningAndTheirCaptures)
{
    // Its destructor sleeps before it raises the flag. A thread counted as ended before its
    // captures are destroyed would let the wait return while the flag is still false.
    struct CNoted {
        std::shared_ptr<std::atomic<bool>> gone;
        ~CNoted()
        {
            if (!gone) return;
            Sleep(50);
            gone->store(true);
        }
    };
    // The wait covers the whole process. A thread left over from an earlier test would also cause
    // the timeout expected below and hide the real cause.
    ASSERT_TRUE(WaitForThreadsToEnd(kBound)) << "threads of earlier tests";
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto noted = std::make_shared<CNoted>();
    noted->gone = std::make_shared<std::atomic<bool>>(false);
    // A second reference to the flag, as the object that carries it is destroyed together with the
    // thread's function.
    std::shared_ptr<std::atomic<bool>> gone = noted->gone;
    HANDLE thread = CreateThread([release, noted] { WaitForSingleObject(release, kBound); });
    // Drops the test's own reference, so that the thread's side holds the last one and runs the
    // destructor.
    noted.reset();
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(WaitForThreadsToEnd(20)) << "still waiting on its event";
    SetEvent(release);
    EXPECT_TRUE(WaitForThreadsToEnd(kBound));
    EXPECT_TRUE(gone->load()) << "the captures went before the thread counted as ended";
    CloseHandle(release);
}

TEST(Handle, UnknownHandlesFailWithoutHarm)
{
    // A value that no call handed out. Used as an address it could crash the process, so the calls
    // have to check it first.
    HANDLE bogus = reinterpret_cast<HANDLE>((uintptr_t)0xDEADBEE0);
    EXPECT_FALSE(CloseHandle(bogus));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bogus));
    EXPECT_EQ(MapViewOfFile(bogus, FILE_MAP_READ, 0, 0, 0), nullptr);

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));   // twice
    EXPECT_FALSE(SetEvent(event));
    // A handle of another kind is refused by the calls of a kind.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // The handle is valid but names a mutex, so the kind has to be checked as well as the
    // existence.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(MapViewOfFile(mutex, FILE_MAP_READ, 0, 0, 0), nullptr);
    CloseHandle(mutex);
}

// The single-instance link: requests made before the holder answers wait in the
// socket; each then reaches the callback once; without a holder nobody is told.
TEST(InstanceSocket, LaterStartsReachTheHolderOnceEach)
{
    // The process id in the name keeps parallel runs from reaching one another's holder.
    std::wstring name = L"instance-test-" + std::to_wstring(getpid());
    EXPECT_FALSE(CInstanceSocket::Notify(name)) << "no holder yet";
    CInstanceSocket holder;
    EXPECT_FALSE(holder.Listen(L"climbs/out")) << "a name is one path component";
    ASSERT_TRUE(holder.Listen(name));
    EXPECT_TRUE(CInstanceSocket::Notify(name)) << "queued before the holder answers";
    EXPECT_TRUE(CInstanceSocket::Notify(name));

    std::atomic<int> heard{0};
    ASSERT_TRUE(holder.StartAnswering([&] { ++heard; }));
    // Waits at most 500 * 10 ms, five seconds, and stops as soon as both requests have arrived.
    for (int i = 0; i < 500 && heard < 2; ++i) Sleep(10);
    EXPECT_EQ(2, heard.load());

    // Closed by hand while heard still exists: the callback refers to heard, which is declared
    // after holder and therefore destroyed before it.
    holder.Close();
    EXPECT_FALSE(CInstanceSocket::Notify(name)) << "the socket file goes with the holder";
    // Neither closing nor the failed request may reach the callback, so the count stays at two.
    EXPECT_EQ(2, heard.load());
}
