#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <utility>

// Lets coroutines take turns, in the order they asked: `auto turn = co_await queue.enter();` holds the
// turn until `turn` goes out of scope. Single-threaded (the event loop's thread).
class TurnQueue
{
public:
    class Turn
    {
    public:
        explicit Turn(TurnQueue *q)
            : m_queue(q)
        {
        }
        Turn(Turn &&other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr))
        {
        }
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_queue)
                m_queue->leave();
        }

    private:
        TurnQueue *m_queue;
    };

    struct Awaiter {
        TurnQueue *queue;
        bool await_ready() const noexcept
        {
            if (queue->m_busy)
                return false;
            queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { queue->m_waiting.push_back(h); }
        Turn await_resume() noexcept { return Turn(queue); }
    };

    Awaiter enter() { return Awaiter{this}; }

private:
    void leave()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // The turn passes straight to the next waiter; it resumes from the loop, not inside this frame.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};
