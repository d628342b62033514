// Inside the library: the executor of a WebSocket session's read chain.
// Made by std::make_shared (a run keeps the chain alive while its handlers end their owner).
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace sio {

// Runs the completions of the read chain (every step of one WebSocket read,
// control frames included). Beast posts the completion of a read that bytes
// already buffered satisfy, and the io_context polls its reactor (a system call)
// before each posted handler: a burst of small frames paid one poll per frame.
// A completion posted while one of the chain's handlers runs is queued here
// instead and runs right after that handler returns; after a bounded number in
// a row the rest goes back through the io_context, so that timers and writes
// get their turn. Network thread only.
class CReadChain : public std::enable_shared_from_this<CReadChain> {
public:
    explicit CReadChain(boost::asio::io_context& io) : m_io(io) {}
    CReadChain(const CReadChain&) = delete;
    CReadChain& operator=(const CReadChain&) = delete;

    // Completions run in a row before the io_context's turn.
    static constexpr size_t MAX_RUN = 64;

    // An executor in the Networking TS form, which asio takes as a handler's.
    // Each handler given to it must keep the chain alive until it ran (a
    // session's handlers hold their session, which holds its chain).
    class CExecutor {
    public:
        explicit CExecutor(CReadChain* chain) : m_pChain(chain), m_pIo(&chain->m_io) {}
        boost::asio::io_context& context() const noexcept { return *m_pIo; }
        // Work counts go to the io_context, which outlives the chain.
        void on_work_started() const noexcept { m_pIo->get_executor().on_work_started(); }
        void on_work_finished() const noexcept { m_pIo->get_executor().on_work_finished(); }
        template <class F, class A>
        void dispatch(F&& f, const A&) const { m_pChain->Dispatch(std::forward<F>(f)); }
        template <class F, class A>
        void post(F&& f, const A&) const { m_pChain->Post(std::forward<F>(f)); }
        template <class F, class A>
        void defer(F&& f, const A&) const { m_pChain->Post(std::forward<F>(f)); }
        bool operator==(const CExecutor& other) const noexcept { return m_pChain == other.m_pChain; }
        bool operator!=(const CExecutor& other) const noexcept { return m_pChain != other.m_pChain; }

    private:
        CReadChain* m_pChain;
        boost::asio::io_context* m_pIo;
    };

    CExecutor get_executor() { return CExecutor(this); }

private:
    struct CTask {
        virtual ~CTask() = default;
        virtual void Run() = 0;
    };
    template <class F>
    struct CTaskOf : CTask {
        explicit CTaskOf(F&& f) : m_f(std::move(f)) {}
        void Run() override { m_f(); }
        F m_f;
    };
    bool InRun() const { return m_bRunning && m_io.get_executor().running_in_this_thread(); }

    template <class F>
    void Dispatch(F&& f)
    {
        std::decay_t<F> handler(std::forward<F>(f));
        if (InRun())
            handler();
        else if (m_io.get_executor().running_in_this_thread())
            Run(handler);
        else
            Post(std::move(handler));
    }

    template <class F>
    void Post(F&& f)
    {
        using Handler = std::decay_t<F>;
        if (InRun()) {
            m_queue.push_back(std::make_unique<CTaskOf<Handler>>(Handler(std::forward<F>(f))));
            return;
        }
        boost::asio::post(m_io, [this, handler = Handler(std::forward<F>(f))]() mutable { Run(handler); });
    }

    template <class F>
    void Run(F& first)
    {
        // A handler may end the session and with it the chain's owner.
        std::shared_ptr<CReadChain> keep = shared_from_this();
        m_bRunning = true;
        first();
        RunQueued();
    }

    // The completions queued while the first ran, and those they queue in turn.
    void RunQueued()
    {
        size_t done = 0;
        for (; done < m_queue.size() && done + 1 < MAX_RUN; ++done) {
            std::unique_ptr<CTask> task = std::move(m_queue[done]);
            task->Run();
        }
        m_bRunning = false;
        if (done == m_queue.size()) {
            m_queue.clear();
            return;
        }
        // The rest resumes, in its order, on a later turn of the io_context.
        std::vector<std::unique_ptr<CTask>> rest(std::make_move_iterator(m_queue.begin() + done),
                                                 std::make_move_iterator(m_queue.end()));
        m_queue.clear();
        boost::asio::post(m_io, [this, rest = std::move(rest)]() mutable {
            std::shared_ptr<CReadChain> keep = shared_from_this();
            m_bRunning = true;
            for (std::unique_ptr<CTask>& task : rest)
                m_queue.push_back(std::move(task));
            rest.clear();
            RunQueued();
        });
    }

    boost::asio::io_context& m_io;
    bool m_bRunning = false;
    // Completions queued in a run; with one read at a time, rarely more than one.
    std::vector<std::unique_ptr<CTask>> m_queue;
};

} // namespace sio
