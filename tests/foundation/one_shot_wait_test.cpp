// A wait that ends exactly once, whatever ends it: the settle after a program's start is woken by the
// first failure, while a second failure or the time-out may arrive in the same turn of the loop.

#include "core/utils/one_shot_wait.h"

#include "test_support.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;

QCoro::Task<bool> waitOnce(OneShotWait &wait, std::chrono::milliseconds timeout, int *resumed)
{
    auto waiting = wait.until(timeout);
    const bool woken = co_await waiting;
    ++*resumed;
    co_return woken;
}

TEST(OneShotWait, EndsOnceWhateverEndsIt)
{
    struct Case {
        const char *what;
        std::chrono::milliseconds timeout;
        int wakes;
        std::optional<bool> woken; // none: either may win
    };
    const Case cases[] = {
        {"woken twice in one turn", 1h, 2, true},
        {"the time-out and a wake in the same turn", 0ms, 1, std::nullopt},
        {"the time-out alone", 20ms, 0, false},
    };
    for (const Case &c : cases) {
        OneShotWait wait;
        int resumed = 0;
        auto task = waitOnce(wait, c.timeout, &resumed);
        EXPECT_TRUE(wait.waiting()) << c.what;
        for (int i = 0; i < c.wakes; ++i)
            wait.wake();
        const bool woken = await(std::move(task));
        if (c.woken)
            EXPECT_EQ(woken, *c.woken) << c.what;
        QTest::qWait(50); // anything left over would resume it again now
        EXPECT_EQ(resumed, 1) << c.what;
        EXPECT_FALSE(wait.waiting()) << c.what;
    }
}

TEST(OneShotWait, AWakeWithNobodyWaitingIsNotKept)
{
    OneShotWait wait;
    wait.wake();
    int resumed = 0;
    EXPECT_FALSE(await(waitOnce(wait, 30ms, &resumed)));
    // One wait after another on the same object.
    auto next = waitOnce(wait, 1h, &resumed);
    wait.wake();
    EXPECT_TRUE(await(std::move(next)));
    EXPECT_EQ(resumed, 2);
}

} // namespace
