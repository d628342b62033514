#include "CrashFrames.h"
#include "Kernel.h"

#include <atomic>
#include <csetjmp>
#include <ctime>
#include <cstdint>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace {

// Memory is read through this pipe before the walk trusts it: a write from an
// unreadable address fails with EFAULT where a plain read would fault.
int g_probePipe[2] = {-1, -1};

// The guarded step of the one crashing thread (see RunCrashStepGuarded).
sigjmp_buf g_guardJump;
constinit std::atomic<pid_t> g_guardThread{0};

// The frames of the walk, innermost first, and the interrupted frame's address, where
// the recording starts (the handler's own frames come before it).
struct stCrashWalk {
    void* frames[kMaxCrashFrames];
    int count;
    uintptr_t interruptedPc;
    bool started;
};
stCrashWalk g_walk;

// Copies `size` bytes from `address` when they can be read, without touching them
// directly.
bool ReadMemory(uintptr_t address, void* out, size_t size)
{
    if (g_probePipe[1] < 0)
        return false;
    if (write(g_probePipe[1], reinterpret_cast<const void*>(address), size) != (ssize_t)size)
        return false;
    return read(g_probePipe[0], out, size) == (ssize_t)size;
}

_Unwind_Reason_Code RecordFrame(_Unwind_Context* context, void*)
{
    int beforeInstruction = 0;
    uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!g_walk.started) {
        // The frame the signal interrupted is the first one unwound from its context.
        if (!beforeInstruction || pc != g_walk.interruptedPc)
            return _URC_NO_REASON;
        g_walk.started = true;
    }
    if (g_walk.count == kMaxCrashFrames || pc == 0)   // no return address: the outermost frame
        return _URC_END_OF_STACK;
    g_walk.frames[g_walk.count++] = reinterpret_cast<void*>(pc);
    return _URC_NO_REASON;
}

void WalkStack(void*)
{
    _Unwind_Backtrace(&RecordFrame, nullptr);
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constinit std::atomic<CrashRecordWriter> g_writer{nullptr};
// The thread whose crash is being written: one record at a time, so that two threads
// crashing together do not mix their lines, and the second does not end the process
// under the first's record.
constinit std::atomic<pid_t> g_crashingThread{0};
// A second crashing thread waits this long for the first one's record, which ends
// the process; a record that takes longer has hung, and the process ends anyway.
const int kOtherCrashWaitMs = 10000;

void WaitForTheOtherCrash()
{
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < kOtherCrashWaitMs; waited += 10)
        nanosleep(&step, nullptr);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context)
{
    // A fault inside a guarded step of the writer (a walk) ends only that step.
    ReturnFromGuardedFault();
    pid_t self = gettid();
    pid_t owner = 0;
    if (!g_crashingThread.compare_exchange_strong(owner, self)) {
        if (owner != self)
            WaitForTheOtherCrash();
        EndBySignal(signalNumber);   // a fault of the writer itself ends the process
    }
    if (CrashRecordWriter writer = g_writer.load())
        writer(signalNumber, info, context);
    EndBySignal(signalNumber);
}

// Signals whose address is the data's, so that it names the instruction only when
// the instruction itself could not be fetched (SIGILL and SIGFPE always name it).
bool IsAccessFault(int signalNumber)
{
    return signalNumber == SIGSEGV || signalNumber == SIGBUS;
}

} // namespace

void PrepareCrashFrames()
{
    static std::atomic<bool> prepared{false};
    if (prepared.exchange(true))
        return;
    // The first walk loads and binds the unwinder, which may allocate: not inside a
    // handler.
    g_walk.count = 0;
    g_walk.started = true;
    WalkStack(nullptr);
    g_walk.count = 0;
    if (pipe2(g_probePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_probePipe[0] = g_probePipe[1] = -1;
}

// The walk goes through the signal's own frame, so it reads the context the kernel
// saved: a jump to a wild address is stepped over there, to the return address its
// call left on the stack, because the unwinder would read the code at that address.
// Faults past that end the walk where they happen.
int CollectCrashFrames(int signalNumber, const siginfo_t* info, void* context, void** frames)
{
    int count = 0;
    g_walk.count = 0;
    g_walk.started = false;
#if defined(__x86_64__)
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const greg_t pc = registers[REG_RIP];
    const greg_t sp = registers[REG_RSP];
    unsigned char code = 0;
    // The processor reports the instruction's own address when it cannot fetch it.
    bool wild = !ReadMemory((uintptr_t)pc, &code, 1) ||
                (IsAccessFault(signalNumber) && info && info->si_addr == reinterpret_cast<void*>(pc));
    if (wild) {
        frames[count++] = reinterpret_cast<void*>(pc);
        uintptr_t returnAddress = 0;
        if (!ReadMemory((uintptr_t)sp, &returnAddress, sizeof(returnAddress)))
            return count;
        registers[REG_RIP] = (greg_t)returnAddress;
        registers[REG_RSP] = sp + (greg_t)sizeof(returnAddress);
    }
    g_walk.interruptedPc = (uintptr_t)registers[REG_RIP];
    RunCrashStepGuarded(&WalkStack, nullptr);
    uintptr_t resumed = (uintptr_t)registers[REG_RIP];
    // A core dump shows the fault as it was.
    registers[REG_RIP] = pc;
    registers[REG_RSP] = sp;
    if (!g_walk.started) {
        g_walk.frames[0] = reinterpret_cast<void*>(resumed);
        g_walk.count = 1;
    }
#else
    (void)signalNumber;
    (void)info;
    (void)context;
    g_walk.interruptedPc = 0;
    g_walk.started = true;
    RunCrashStepGuarded(&WalkStack, nullptr);
#endif
    for (int i = 0; i < g_walk.count && count < kMaxCrashFrames; ++i)
        frames[count++] = g_walk.frames[i];
    return count;
}

bool InstallCrashHandler(CrashRecordWriter writer)
{
    g_writer = writer;
    // A stack overflow is reported only from a stack of its own.
    UseAlternateSignalStack();
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // Not deferred: a fault inside the handler comes back to it, to end a guarded
    // step or the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    bool ok = true;
    for (int signalNumber : kFatalSignals)
        ok = sigaction(signalNumber, &action, nullptr) == 0 && ok;
    return ok;
}

bool RunCrashStepGuarded(void (*step)(void*), void* argument)
{
    if (sigsetjmp(g_guardJump, 1) != 0) {
        g_guardThread = 0;
        return false;
    }
    g_guardThread = gettid();
    step(argument);
    g_guardThread = 0;
    return true;
}

void ReturnFromGuardedFault()
{
    if (g_guardThread.load() == gettid())
        siglongjmp(g_guardJump, 1);
}

void EndBySignal(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);   // a signal that does not end a process by default
}
