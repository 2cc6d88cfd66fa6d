#pragma once

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <utility>

// A wait that ends exactly once: at wake() or at its time-out, whichever comes first. Waiting on a
// signal through QCoro queues the resumption, so a signal emitted twice (or a time-out and a signal in
// the same turn of the loop) resumes a coroutine that has already gone on. Here the waiting coroutine
// is held in one place and taken out before it is resumed; later wakes find nothing to resume, and a
// coroutine destroyed while it waits takes itself out. The waiter is resumed from the event loop, never
// from inside the caller of wake(). One waiter at a time; single-threaded.
//
//     bool woken = co_await wait.until(1s);
class OneShotWait
{
public:
    OneShotWait()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { resume(); });
    }
    OneShotWait(const OneShotWait &) = delete;
    OneShotWait &operator=(const OneShotWait &) = delete;
    ~OneShotWait() { m_waiter = {}; }

    // Ends the wait under way (at the next turn of the loop); nothing when none.
    void wake()
    {
        if (!m_waiter || m_woken)
            return;
        m_woken = true;
        m_timer.start(0);
    }
    bool waiting() const { return bool(m_waiter); }

    class Awaiter
    {
    public:
        Awaiter(OneShotWait &wait, std::chrono::milliseconds timeout)
            : m_wait(wait)
            , m_timeout(timeout)
        {
        }
        // Copied before it is awaited (QCoro takes awaitables by value); only the copy that suspended
        // holds the coroutine.
        Awaiter(const Awaiter &other)
            : m_wait(other.m_wait)
            , m_timeout(other.m_timeout)
        {
        }
        Awaiter &operator=(const Awaiter &) = delete;
        ~Awaiter()
        {
            // Destroyed while suspended: nothing may resume this coroutine any more.
            if (m_handle && m_wait.m_waiter == m_handle) {
                m_wait.m_waiter = {};
                m_wait.m_timer.stop();
            }
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_handle = handle;
            m_wait.m_waiter = handle;
            m_wait.m_woken = false;
            m_wait.m_timer.start(std::max(m_timeout, std::chrono::milliseconds(0)));
        }
        // True when woken, false at the time-out.
        bool await_resume()
        {
            m_handle = {};
            return std::exchange(m_wait.m_woken, false);
        }

    private:
        OneShotWait &m_wait;
        std::chrono::milliseconds m_timeout;
        std::coroutine_handle<> m_handle;
    };

    Awaiter until(std::chrono::milliseconds timeout) { return Awaiter(*this, timeout); }

private:
    void resume()
    {
        m_timer.stop();
        if (auto handle = std::exchange(m_waiter, {}))
            handle.resume();
    }

    QTimer m_timer;
    std::coroutine_handle<> m_waiter;
    bool m_woken = false;
};
