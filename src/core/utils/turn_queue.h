#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

// Lets coroutines take turns, in the order they asked: `auto turn = co_await queue.enter();` holds the
// turn until `turn` goes out of scope. Single-threaded (the event loop's thread). A turn that ends after
// its queue is gone does nothing.
class TurnQueue
{
    struct Shared {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

public:
    class Turn
    {
    public:
        explicit Turn(std::weak_ptr<Shared> q)
            : m_queue(std::move(q))
        {
        }
        Turn(Turn &&other) noexcept
            : m_queue(std::exchange(other.m_queue, {}))
        {
        }
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (const std::shared_ptr<Shared> q = m_queue.lock())
                leave(*q);
        }

    private:
        std::weak_ptr<Shared> m_queue;
    };

    struct Awaiter {
        std::shared_ptr<Shared> queue;
        bool await_ready() const noexcept
        {
            if (queue->busy)
                return false;
            queue->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { queue->waiting.push_back(h); }
        Turn await_resume() noexcept { return Turn(queue); }
    };

    Awaiter enter() { return Awaiter{m_shared}; }

private:
    static void leave(Shared &q)
    {
        if (q.waiting.empty()) {
            q.busy = false;
            return;
        }
        // The turn passes straight to the next waiter; it resumes from the loop, not inside this frame.
        const std::coroutine_handle<> next = q.waiting.front();
        q.waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
