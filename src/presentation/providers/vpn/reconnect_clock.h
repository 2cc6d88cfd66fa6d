#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// Ends the waits between reconnect attempts. Tests put in one they drive by hand.
class ReconnectClock
{
public:
    virtual ~ReconnectClock() = default;
    // Calls `due` once after `delay`; a wait not yet over is replaced.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

// The event loop's clock.
class TimerReconnectClock : public ReconnectClock
{
public:
    TimerReconnectClock()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto due = std::exchange(m_due, {}))
                due();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        m_due = std::move(due);
        m_timer.start(delay);
    }
    void stop() override
    {
        m_timer.stop();
        m_due = {};
    }

private:
    QTimer m_timer;
    std::function<void()> m_due;
};
