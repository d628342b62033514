/*
 * Watches chosen keys across the whole screen on a thread with its own X connection and posts each
 * press to a window. Grab queues a key, wakes the thread through a pipe and waits for its answer;
 * the thread does the X work and then goes back to waiting for either the pipe or the X server.
 * One mutex guards the queue, the counters and the target window. The thread starts with the first
 * grab and runs until Stop, after which a new grab can start it again.
 */
#include "Hotkeys.h"
#include "EngineLog.h"
#include "IObsCore.h"
#include "ObsCore.h"
#include "ObsRuntime.h"
#include "WindowBridge.h"
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include "win32/Thread.h"
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The key's X symbol; NoSymbol for keys the programs do not register.
KeySym SymbolOf(int virtualKey)
{
    // Each range is consecutive on both sides, so an offset is enough: 'C' is 'A' + 2 and becomes
    // XK_a + 2, which is XK_c.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12) return XK_F1 + (virtualKey - VK_F1);
    if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
    return NoSymbol;
}

// Caps Lock and Num Lock must not hide a press, so each key is grabbed with each.
const unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Keeps the pair together because X reports a press by keycode, while the program expects the
// virtual key it asked for.
struct stGrab {
    KeyCode code = 0;
    int virtualKey = 0;
};

// Xlib is not shared between threads here: the watching thread owns its connection
// and does the grabbing too; callers hand it keys through a queue and a pipe.
class CHotkeyWatcher {
public:
    bool Grab(int virtualKey, HWND window)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable() && !Start()) return false;
        // There is one target for all keys: a later grab with another window also redirects the
        // keys grabbed before.
        m_window = window;
        m_requests.push_back(virtualKey);
        ++m_asked;
        // The ticket is the number of this request. If two were asked and done before, this one is
        // 3, and the wait ends when m_done reaches 3. Both counters only grow, so a stray wake-up
        // cannot end the wait early.
        uint64_t ticket = m_asked;
        Wake();
        // Bounded: the thread answers at once unless the X server hangs.
        if (!m_answered.wait_for(lock, std::chrono::seconds(2), [&] { return m_done >= ticket; })) return false;
        return m_lastResult;
    }
    void Stop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) return;
        m_stop = true;
        Wake();
        // The thread needs this mutex to see m_stop, so joining with it held would never end. The
        // pipe is closed only after the join, since the thread polls it until then.
        lock.unlock();
        m_thread.join();
        lock.lock();
        close(m_pipe[0]);
        close(m_pipe[1]);
        m_stop = false;
        m_requests.clear();
        m_window = nullptr;
    }
    ~CHotkeyWatcher() { Stop(); }

private:
    // Called with m_mutex held. The display opened here passes to the new thread, which closes it
    // when it ends; on failure the pipe is closed again, so a later grab can retry.
    bool Start()
    {
        if (pipe2(m_pipe, O_CLOEXEC) != 0) return false;
        auto* display = static_cast<Display*>(OpenEngineDisplay());
        if (!display) {
            close(m_pipe[0]);
            close(m_pipe[1]);
            ENGINE_LOG(kEngineError, L"OBS hotkeys: no X display");
            return false;
        }
        m_thread = CThread([this, display] { Run(display); });
        return true;
    }
    void Wake()
    {
        char byte = 1;
        ssize_t written = write(m_pipe[1], &byte, 1);
        (void)written;
    }
    void Run(Display* display)
    {
        std::vector<stGrab> grabs;
        Window root = DefaultRootWindow(display);
        bool connected = true;   // once the X server is gone only a stop is awaited
        for (;;) {
            pollfd fds[2] = {{m_pipe[0], POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
            // Xlib may already have read events into its own queue, where poll cannot see them on
            // the socket. Polling without asking XPending first could leave such a press waiting
            // until the next one.
            if (!connected || !XPending(display)) poll(fds, connected ? 2 : 1, -1);
            if (fds[0].revents & POLLIN) {
                char bytes[64];
                ssize_t got = read(m_pipe[0], bytes, sizeof(bytes));
                (void)got;
            }
            // From here on only the pipe is polled; a connection that was hung up would make poll
            // return at once each time and spin the loop.
            if (fds[1].revents & (POLLHUP | POLLERR)) connected = false;
            // Runs in each round whatever woke it, so the pipe's bytes carry no meaning of their
            // own and several wake-ups may be read as one.
            if (!ServeRequests(display, root, &grabs)) break;
            while (connected && XPending(display)) {
                XEvent event = {};
                XNextEvent(display, &event);
                if (event.type == KeyPress) Post(grabs, event.xkey.keycode);
            }
        }
        for (const stGrab& g : grabs)
            for (unsigned mask : kLockCombinations) XUngrabKey(display, g.code, mask, root);
        CloseEngineDisplay(display);
    }
    // False when the watcher is to stop.
    bool ServeRequests(Display* display, Window root, std::vector<stGrab>* grabs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return false;
        while (!m_requests.empty()) {
            int virtualKey = m_requests.front();
            m_requests.pop_front();
            KeySym symbol = SymbolOf(virtualKey);
            KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
            if (code) {
                for (unsigned mask : kLockCombinations)
                    XGrabKey(display, code, mask, root, False, GrabModeAsync, GrabModeAsync);
                // Sends the grabs to the X server and waits until it has handled them, so they are
                // in force before the caller gets its answer.
                XSync(display, False);
                grabs->push_back({code, virtualKey});
            }
            m_lastResult = code != 0;
            // Counted for a key without a keycode too, or its caller would wait out the full two
            // seconds.
            ++m_done;
        }
        m_answered.notify_all();
        return true;
    }
    void Post(const std::vector<stGrab>& grabs, unsigned code)
    {
        HWND window;
        {
            // Only the window is read under the lock; the message is posted after it is released,
            // so a caller in Grab is not held up by it.
            std::lock_guard<std::mutex> lock(m_mutex);
            window = m_window;
        }
        for (const stGrab& g : grabs)
            if (g.code == code) PostToWindow(window, WM_OBS_HOTKEY, 1, (LPARAM)g.virtualKey);
    }

    std::mutex m_mutex;
    std::condition_variable m_answered;
    CThread m_thread;
    int m_pipe[2] = {-1, -1};
    bool m_stop = false;
    std::deque<int> m_requests;
    uint64_t m_asked = 0, m_done = 0;
    bool m_lastResult = false;
    HWND m_window = nullptr;
};

CHotkeyWatcher g_watcher;

} // namespace

bool GrabHotkey(int virtualKey, HWND window)
{
    // Refused before the watcher is asked, so an unsupported key neither starts the thread nor
    // opens a display.
    if (SymbolOf(virtualKey) == NoSymbol) return false;
    return g_watcher.Grab(virtualKey, window);
}

void StopHotkeys()
{
    g_watcher.Stop();
}

int CObsCore::RegisterHotkey(int virtualKey)
{
    CObsCoreGuard guard(this);
    if (!IsObsRuntimeStarted()) return -1;
    return GrabHotkey(virtualKey, MainWindow()) ? 1 : -1;
}
