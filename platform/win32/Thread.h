// Threads of the project. A CThread is a std::thread whose thread has a signal stack
// of its own from its start to its end, so that a stack overflow on it still reaches
// the crash handler (which runs on that stack) and leaves a record. Every thread the
// project starts is a CThread or comes from CreateThread, which does the same.
//
//   CThread worker([this] { Run(); });
//   ...
//   worker.join();
//
// Header only: the run-time modules use it without linking the platform library.
#pragma once
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <new>
#include <system_error>
#include <sys/mman.h>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unistd.h>
#include <utility>

// A signal stack for the calling thread while the object lives (none is made when the
// thread already has one, such as a sanitizer's runtime sets).
class CSignalStack {
public:
    CSignalStack() = default;
    CSignalStack(const CSignalStack&) = delete;
    CSignalStack& operator=(const CSignalStack&) = delete;
    ~CSignalStack()
    {
        if (!m_pBase)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_pBase, m_length);
    }

    // False when none could be set.
    bool Give()
    {
        if (m_pBase)
            return true;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return true;
        // Room for the crash handler's walk and symbol look-up, below a guard page.
        const size_t kBytes = 64 * 1024;
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        long least = sysconf(_SC_SIGSTKSZ);
        size_t size = std::max(kBytes, least > 0 ? (size_t)least : 0);
        size = (size + page - 1) / page * page;
        void* base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED)
            return false;
        // An overflow of the handler itself faults rather than writes below.
        mprotect(base, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(base) + page;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(base, size + page);
            return false;
        }
        m_pBase = base;
        m_length = size + page;
        return true;
    }

private:
    void* m_pBase = nullptr;
    size_t m_length = 0;
};

// std::thread's interface; the function and its arguments are taken as std::thread
// takes them.
class CThread {
public:
    CThread() noexcept = default;
    template <class F, class... Args,
              class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, CThread>>>
    explicit CThread(F&& function, Args&&... args)
        : m_thread([call = std::decay_t<F>(std::forward<F>(function)),
                    bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
              CSignalStack stack;
              stack.Give();
              std::apply(std::move(call), std::move(bound));
          })
    {
    }

    bool joinable() const noexcept { return m_thread.joinable(); }
    void join() { m_thread.join(); }
    void detach() { m_thread.detach(); }
    std::thread::id get_id() const noexcept { return m_thread.get_id(); }

private:
    std::thread m_thread;
};

// Starts function on thread (not running one), as CThread's constructor does. False
// when the system refuses a thread (too many, no memory for its stack): std::thread
// throws then, and a caller fails its own task rather than its program.
template <class F>
bool StartThread(CThread* thread, F&& function) noexcept
{
    try {
        *thread = CThread(std::forward<F>(function));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
