// Kernel objects.
//
// Events are a single 32-bit state word waited on with a futex, in POSIX shared memory
// when named and on the heap otherwise. A futex keeps no record of its waiters in
// user memory, so a process killed while it waits (a linked program is ended that way)
// or while it sets the event leaves nothing that could block or swallow a later
// wake-up; a process-shared pthread condition variable does not have that property.
//
// Named events and mappings: every handle (and every view) holds a shared flock on
// its shared-memory object; a short exclusive flock on one per-user guard object
// serialises creation, opening and the last close. So "no live process has it open"
// is exactly "an exclusive flock on the object succeeds": the creator then treats the
// contents as left by a crashed run and starts afresh (zeroed mapping, event in its
// initial state), an opener treats it as not existing, and the last close unlinks it.
//
// Mutexes are owned by threads of this process. Across processes a named mutex only
// tells whether it already exists elsewhere (the single-instance guard): that is an
// flock on a lock file, which the kernel drops when the holder dies.
#include "Kernel.h"
#include "FileSys.h"
#include "Thread.h"
#include "private/Internal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

using namespace kavro_win32;

namespace {

// ---- futex-based state word ----------------------------------------------------

void Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout)
{
    syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

uint64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Waits until the word is set; an auto-reset wait takes the signal (set -> 0) so that
// one set releases one waiter, and sets before a wait do not add up. Any word but 0
// is set: a shared word another process wrote otherwise would never let the futex
// sleep, and the wait would spin.
DWORD WaitOnWord(uint32_t* word, bool manual, DWORD milliseconds)
{
    uint64_t deadline = MonotonicNs() + (uint64_t)milliseconds * 1000000ull;
    for (;;) {
        uint32_t seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        if (seen != 0 &&
            (manual || __atomic_compare_exchange_n(word, &seen, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)))
            return WAIT_OBJECT_0;
        timespec relative;
        const timespec* timeout = nullptr;
        if (milliseconds != INFINITE) {
            uint64_t now = MonotonicNs();
            if (now >= deadline)
                return WAIT_TIMEOUT;
            uint64_t left = deadline - now;
            relative.tv_sec = (time_t)(left / 1000000000ull);
            relative.tv_nsec = (long)(left % 1000000000ull);
            timeout = &relative;
        }
        // Sleeps only while the word is still 0; not private, the word may be shared.
        Futex(word, FUTEX_WAIT, 0, timeout);
    }
}

void SetWord(uint32_t* word, bool manual)
{
    __atomic_store_n(word, 1, __ATOMIC_RELEASE);
    Futex(word, FUTEX_WAKE, manual ? INT_MAX : 1, nullptr);
}

// ---- named shared-memory objects -------------------------------------------------

// KAVRO_OBJECT_SCOPE (letters, digits, "_" and "-", up to 32) gives a run of tests
// and the programs it starts their own set of names beside any other run's.
std::string UserPrefix()
{
    std::string prefix = "/kavro-" + std::to_string(geteuid()) + "-";
    const char* scope = getenv("KAVRO_OBJECT_SCOPE");
    if (!scope || !scope[0] || strlen(scope) > 32)
        return prefix;
    for (const char* c = scope; *c; ++c) {
        if (!isalnum((unsigned char)*c) && *c != '_' && *c != '-')
            return prefix;
    }
    return prefix + scope + "-";
}

// Another user can create any name with our prefix in the world-writable /dev/shm
// first. Such a squatted name is passed over: every process of this user walks the
// same short row of spellings ("name", "name~1", ...) and takes the first that is
// its own or, when creating, free. A squatted spelling never becomes ours.
const int kNameSpellings = 16;

// Opens (and with O_CREAT creates) the object; *used is the spelling taken.
int OpenOwnShm(const std::string& name, int flags, std::string* used = nullptr)
{
    for (int spelling = 0; spelling < kNameSpellings; ++spelling) {
        std::string candidate = spelling ? name + "~" + std::to_string(spelling) : name;
        int fd = shm_open(candidate.c_str(), flags | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Not there: a later spelling is never made before an earlier one is taken.
            if (errno != EACCES)
                return -1;
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
            if (used)
                *used = candidate;
            return fd;
        }
        close(fd);
    }
    errno = EACCES;
    return -1;
}

// The per-user exclusive lock around creating, opening and the last close.
class CNameGuard {
public:
    CNameGuard()
    {
        m_fd = OpenOwnShm(UserPrefix() + "guard", O_RDWR | O_CREAT);
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~CNameGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// One open shared-memory object (named) or memfd (unnamed), with an optional mapping.
struct stSegment {
    int fd = -1;
    std::string name;   // empty for an unnamed object
    void* base = nullptr;
    size_t mapped = 0;

    ~stSegment()
    {
        if (base)
            munmap(base, mapped);
        if (fd < 0)
            return;
        if (!name.empty()) {
            CNameGuard guard;
            if (guard.Ok() && flock(fd, LOCK_EX | LOCK_NB) == 0)
                shm_unlink(name.c_str());
        }
        close(fd);
    }
};

// Opens (and with create, creates) a named object of at least minSize bytes.
// *fresh tells whether its contents were just (re)started from zeros.
std::shared_ptr<stSegment> OpenNamedSegment(const std::string& kind, const std::wstring& name,
                                            bool create, size_t minSize, bool* fresh)
{
    // Named objects live where the named mutexes (the single-instance locks) do: two
    // runs the lock lets start side by side (each with its own runtime folder) would
    // otherwise share one link, and one's QUIT would close the other's window.
    std::string scope = RuntimeFolderToken();
    if (scope.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string shmName = UserPrefix() + scope + kind + "-" + ObjectToken(name);
    int fd;
    {
        CNameGuard guard;
        if (!guard.Ok()) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
        fd = OpenOwnShm(shmName, O_RDWR | (create ? O_CREAT : 0), &shmName);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
        *fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
        bool ok = !*fresh || create;
        if (*fresh && create)
            ok = ftruncate(fd, 0) == 0 && ftruncate(fd, (off_t)minSize) == 0;
        ok = ok && flock(fd, LOCK_SH | LOCK_NB) == 0;
        struct stat st;
        ok = ok && fstat(fd, &st) == 0;
        if (ok && (size_t)st.st_size < minSize)
            ok = create && ftruncate(fd, (off_t)minSize) == 0;
        if (!ok) {
            // Nobody else holds it when it is fresh: then it was left by a crashed run
            // (or made just now) and goes. The guard is still ours here, so this must
            // not go through stSegment's destructor, which takes it again.
            int saved = *fresh && !create ? ENOENT : (errno ? errno : EINVAL);
            if (*fresh)
                shm_unlink(shmName.c_str());
            close(fd);
            SetLastError(ErrorFromErrno(saved));
            return nullptr;
        }
    }
    auto segment = std::make_shared<stSegment>();
    segment->fd = fd;
    segment->name = shmName;
    return segment;
}

size_t SegmentSize(const stSegment& segment)
{
    struct stat st;
    return fstat(segment.fd, &st) == 0 ? (size_t)st.st_size : 0;
}

// ---- objects behind the handles -------------------------------------------------

class CKernelObject {
public:
    virtual ~CKernelObject() = default;
    virtual DWORD Wait(DWORD milliseconds) { return WAIT_FAILED; }
};

constexpr uint32_t kEventMagic = 0x4B564556;   // "KVEV"
constexpr uint32_t kEventVersion = 1;

struct stSharedEvent {
    uint32_t magic;
    uint32_t version;
    uint32_t manual;
    uint32_t state;   // the futex word: 1 signalled, 0 not
};

class CEventObject : public CKernelObject {
public:
    // Unnamed: the state lives in this object.
    CEventObject(bool manual, bool initial)
        : m_local{kEventMagic, kEventVersion, manual ? 1u : 0u, initial ? 1u : 0u}, m_pEvent(&m_local), m_bManual(manual) {}
    // Named: its kind is fixed for this handle, never read from the shared words at a
    // wait. They are the word of whoever writes the object: a manual event is never
    // reset by a wait, and a waiter would take every wait for a signal.
    CEventObject(std::shared_ptr<stSegment> segment, bool manual)
        : m_segment(std::move(segment)), m_pEvent(static_cast<stSharedEvent*>(m_segment->base)), m_bManual(manual) {}

    DWORD Wait(DWORD milliseconds) override { return WaitOnWord(&m_pEvent->state, m_bManual, milliseconds); }
    void Set() { SetWord(&m_pEvent->state, m_bManual); }
    void Reset() { __atomic_store_n(&m_pEvent->state, 0, __ATOMIC_RELEASE); }

private:
    stSharedEvent m_local{};
    std::shared_ptr<stSegment> m_segment;
    stSharedEvent* m_pEvent;
    bool m_bManual;
};

// Ownership within the process (recursive, per thread). A named mutex also holds an
// exclusive flock on its lock file while it exists here first, which is what a second
// process sees; the kernel drops that lock when this process dies.
class CMutexObject : public CKernelObject {
public:
    CMutexObject(int lockFd, std::string lockPath) : m_lockFd(lockFd), m_lockPath(std::move(lockPath)) {}
    ~CMutexObject() override
    {
        if (m_lockFd < 0)
            return;
        // Removed while still locked; a creator that locked the old file checks that
        // its file is still the one under the name (see LockNamedFile).
        unlink(m_lockPath.c_str());
        close(m_lockFd);
    }

    DWORD Wait(DWORD milliseconds) override
    {
        pid_t self = gettid();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_owner == self) {
            ++m_count;
            return WAIT_OBJECT_0;
        }
        auto isFree = [this] { return m_owner == 0; };
        if (milliseconds == INFINITE)
            m_cv.wait(lock, isFree);
        else if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), isFree))
            return WAIT_TIMEOUT;
        m_owner = self;
        m_count = 1;
        return WAIT_OBJECT_0;
    }

    bool Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner != gettid())
            return false;
        if (--m_count == 0) {
            m_owner = 0;
            m_cv.notify_one();
        }
        return true;
    }

private:
    int m_lockFd;
    std::string m_lockPath;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    pid_t m_owner = 0;
    unsigned m_count = 0;
};

struct stThreadState {
    uint32_t done = 0;
    std::function<void()> function;
};

// The threads made by CreateThread that have not ended. Never destroyed: a thread
// may end while the process's static objects are being destroyed.
struct stRunningThreads {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
    void Leave()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (--count == 0) ended.notify_all();
    }
};

stRunningThreads& RunningThreads()
{
    static stRunningThreads* running = new stRunningThreads;
    return *running;
}

class CThreadObject : public CKernelObject {
public:
    explicit CThreadObject(std::shared_ptr<stThreadState> state) : m_state(std::move(state)) {}
    DWORD Wait(DWORD milliseconds) override { return WaitOnWord(&m_state->done, true, milliseconds); }

private:
    std::shared_ptr<stThreadState> m_state;
};

class CMappingObject : public CKernelObject {
public:
    explicit CMappingObject(std::shared_ptr<stSegment> segment) : m_segment(std::move(segment)) {}
    const std::shared_ptr<stSegment>& Segment() const { return m_segment; }

private:
    std::shared_ptr<stSegment> m_segment;
};

// ---- handle and view tables --------------------------------------------------------

struct stView {
    size_t length;
    std::shared_ptr<stSegment> segment;   // a view keeps its object alive, as on Windows
};

struct stTables {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<CKernelObject>> objects;
    std::map<uintptr_t, stView> views;
    uintptr_t next = 0x100;
};

// Never destroyed: handles may still be closed from other static destructors at exit.
stTables& Tables()
{
    static stTables* s_tables = new stTables;
    return *s_tables;
}

HANDLE AddObject(std::shared_ptr<CKernelObject> object)
{
    stTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.objects[id] = std::move(object);
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<CKernelObject> FindObject(HANDLE handle)
{
    stTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return it->second;
}

template <typename T>
std::shared_ptr<T> FindAs(HANDLE handle)
{
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(FindObject(handle));
    if (!object)
        SetLastError(kErrorInvalidHandle);
    return object;
}

bool HasName(LPCWSTR name)
{
    return name && name[0];
}

// Takes the exclusive flock of a named mutex's lock file. *exists is set when another
// handle (in any process) holds it. The holder removes the file when it lets go, so a
// lock won on a file that is no longer under the name is worthless: try again.
bool LockNamedFile(const std::string& path, int* lockFd, bool* exists)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            *exists = true;
            return true;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            *lockFd = fd;
            *exists = false;
            return true;
        }
        close(fd);
    }
    SetLastError(kErrorGenFailure);
    return false;
}

HANDLE OpenSharedEvent(const std::wstring& name, bool create, bool manual, bool initial)
{
    bool fresh = false;
    std::shared_ptr<stSegment> segment = OpenNamedSegment("ev", name, create, sizeof(stSharedEvent), &fresh);
    if (!segment)
        return nullptr;
    void* base = mmap(nullptr, sizeof(stSharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, segment->fd, 0);
    if (base == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    segment->base = base;
    segment->mapped = sizeof(stSharedEvent);
    auto* event = static_cast<stSharedEvent*>(base);
    if (fresh) {
        event->manual = manual ? 1 : 0;
        event->state = initial ? 1 : 0;
        event->version = kEventVersion;
        __atomic_store_n(&event->magic, kEventMagic, __ATOMIC_RELEASE);
    } else if (__atomic_load_n(&event->magic, __ATOMIC_ACQUIRE) != kEventMagic ||
               event->version != kEventVersion) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Its creator knows the kind it made; an opener takes the one written when it opens.
    if (!create)
        manual = __atomic_load_n(&event->manual, __ATOMIC_ACQUIRE) != 0;
    HANDLE handle = AddObject(std::make_shared<CEventObject>(segment, manual));
    SetLastError(fresh ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

} // namespace

HANDLE CreateMutexW(void* attributes, BOOL initialOwner, LPCWSTR name)
{
    int lockFd = -1;
    std::string path;
    bool exists = false;
    if (HasName(name)) {
        std::string folder = UserRuntimeFolder();
        if (folder.empty()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        path = folder + "/mutex-" + ObjectToken(name) + ".lock";
        if (!LockNamedFile(path, &lockFd, &exists))
            return nullptr;
    }
    auto mutex = std::make_shared<CMutexObject>(lockFd, path);
    if (initialOwner && !exists)
        mutex->Wait(0);
    HANDLE handle = AddObject(mutex);
    SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

std::wstring GetUserObjectFolder()
{
    return PathFromNarrow(UserRuntimeFolder());
}

BOOL ReleaseMutex(HANDLE mutex)
{
    std::shared_ptr<CMutexObject> object = FindAs<CMutexObject>(mutex);
    if (!object)
        return FALSE;
    if (!object->Release()) {
        SetLastError(kErrorNotOwner);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (HasName(name))
        return OpenSharedEvent(name, true, manualReset != FALSE, initialState != FALSE);
    HANDLE handle = AddObject(std::make_shared<CEventObject>(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name)
{
    if (!HasName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = OpenSharedEvent(name, false, false, false);
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL SetEvent(HANDLE event)
{
    std::shared_ptr<CEventObject> object = FindAs<CEventObject>(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    std::shared_ptr<CEventObject> object = FindAs<CEventObject>(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

HANDLE CreateFileMappingW(HANDLE file, void* attributes, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCWSTR name)
{
    uint64_t size = ((uint64_t)sizeHigh << 32) | sizeLow;
    if (file != INVALID_HANDLE_VALUE || (size == 0 && !HasName(name))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<stSegment> segment;
    bool fresh = true;
    if (HasName(name)) {
        // Size 0 can only reuse a mapping that exists.
        segment = OpenNamedSegment("map", name, size != 0, (size_t)size, &fresh);
        if (!segment) {
            if (size == 0)
                SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        segment = std::make_shared<stSegment>();
        segment->fd = memfd_create("kavro-mapping", MFD_CLOEXEC);
        if (segment->fd < 0 || ftruncate(segment->fd, (off_t)size) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
    }
    HANDLE handle = AddObject(std::make_shared<CMappingObject>(segment));
    SetLastError(fresh ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name)
{
    if (!HasName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool fresh = false;
    std::shared_ptr<stSegment> segment = OpenNamedSegment("map", name, false, 0, &fresh);
    if (!segment)
        return nullptr;
    HANDLE handle = AddObject(std::make_shared<CMappingObject>(segment));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes)
{
    std::shared_ptr<CMappingObject> object = FindAs<CMappingObject>(mapping);
    if (!object)
        return nullptr;
    const std::shared_ptr<stSegment>& segment = object->Segment();
    uint64_t offset = ((uint64_t)offsetHigh << 32) | offsetLow;
    uint64_t size = SegmentSize(*segment);
    uint64_t pageSize = (uint64_t)sysconf(_SC_PAGESIZE);
    if (offset % pageSize != 0 || offset >= size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t length = bytes ? bytes : size - offset;
    if (length > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = (access & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = mmap(nullptr, (size_t)length, prot, MAP_SHARED, segment->fd, (off_t)offset);
    if (address == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    stTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.views[reinterpret_cast<uintptr_t>(address)] = stView{(size_t)length, segment};
    return address;
}

BOOL UnmapViewOfFile(const void* address)
{
    stView view;
    {
        stTables& t = Tables();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.views.find(reinterpret_cast<uintptr_t>(address));
        if (it == t.views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        view = std::move(it->second);
        t.views.erase(it);
    }
    munmap(const_cast<void*>(address), view.length);
    return TRUE;
}

namespace {

thread_local CSignalStack t_signalStack;

} // namespace

bool UseAlternateSignalStack()
{
    return t_signalStack.Give();
}

HANDLE CreateThread(std::function<void()> function)
{
    if (!function) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<stThreadState>();
    state->function = std::move(function);
    stRunningThreads& running = RunningThreads();
    {
        std::lock_guard<std::mutex> guard(running.lock);
        ++running.count;
    }
    try {
        // Detached from the start: closing the handle never waits and never frees
        // what the thread still uses (the state is shared with it). The function's
        // captures go before the thread stops counting, so a thread counted out
        // uses nothing of the program any more.
        CThread([state] {
            state->function();
            state->function = nullptr;
            SetWord(&state->done, true);
            RunningThreads().Leave();
        }).detach();
    } catch (...) {
        RunningThreads().Leave();
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return AddObject(std::make_shared<CThreadObject>(state));
}

bool WaitForThreadsToEnd(DWORD milliseconds)
{
    stRunningThreads& running = RunningThreads();
    std::unique_lock<std::mutex> lock(running.lock);
    return running.ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return running.count == 0; });
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::shared_ptr<CKernelObject> object = FindObject(handle);
    if (!object)
        return WAIT_FAILED;
    DWORD result = object->Wait(milliseconds);
    if (result == WAIT_FAILED)
        SetLastError(kErrorInvalidHandle);
    return result;
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<CKernelObject> object;
    {
        stTables& t = Tables();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(kErrorInvalidHandle);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object goes here, outside the table lock (its last close may take the guard).
    object.reset();
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    timespec left{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
