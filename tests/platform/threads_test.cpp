/*
 * Checks the platform Event and the process-wide service stop. Manual-reset events stay signalled
 * until Reset, auto-reset events hand each signal to a single Wait, and Wait(ms) returns false
 * once the time passes. WaitEventOrStop waits on an event and the shared stop flag together: it
 * returns false once RequestServiceStop is called and leaves the event's signal in place, while a
 * plain Event::Wait ignores the stop. The ServiceStop fixture resets the flag before and after
 * each test because the flag outlives any one test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/threads/threads.h"

namespace {
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Polls until cond holds or a generous time passes; the tests never rely on the limit being reached.
template <class Cond>
bool Eventually(Cond cond) {
    // The ten-second limit only turns a hang into a failure; a passing run returns as soon as cond
    // holds.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class ServiceStop : public ::testing::Test {
protected:
    void SetUp() override { ResetServiceStop(); }
    void TearDown() override { ResetServiceStop(); }
};
}  // namespace

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
    // The second argument starts the event signalled.
    Event initiallySet(true, true);
    EXPECT_TRUE(initiallySet.Wait(0));
}

TEST(Event, AutoResetClearsOnTheWaitThatTakesIt) {
    Event e(false, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();  // setting twice is still one signal
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, TimeoutReturnsFalseAfterTheTime) {
    for (bool manual : {true, false}) {
        Event e(manual);
        auto start = Clock::now();
        EXPECT_FALSE(e.Wait(30));
        // Wait(30) must not return early: at least 30 ms pass before the false.
        EXPECT_GE(Clock::now() - start, milliseconds(30));
    }
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event e(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (e.Wait()) ++released;
        });
    e.Set();
    ASSERT_TRUE(Eventually([&] { return released.load() == 1; }));
    // The 20 ms pause gives the second waiter time to wake wrongly before the count is checked
    // again.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(released.load(), 1);
    e.Set();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released.load(), 2);
    // Both signals were taken by the waiters, so none is left for this wait.
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    Event e(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.Wait()) ++released;
        });
    e.Set();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released.load(), 3);
}

TEST_F(ServiceStop, WakesAThreadBlockedInWaitEventOrStop) {
    Event work(false);
    std::atomic<int> result{-1};
    // 1 means the event released the wait and 0 means the stop did.
    std::thread waiter([&] { result = WaitEventOrStop(work) ? 1 : 0; });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(result.load(), -1);  // still blocked
    RequestServiceStop();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(ServiceStopRequested());
}

TEST_F(ServiceStop, SignalPassesUntilStopThenStopWinsAndLeavesTheEvent) {
    Event work(false);
    work.Set();
    EXPECT_TRUE(WaitEventOrStop(work, 0));
    EXPECT_FALSE(WaitEventOrStop(work, 10));  // timeout
    work.Set();
    RequestServiceStop();
    // With both the event and the stop set, the stop takes precedence: the wait returns false at
    // once even with no timeout.
    EXPECT_FALSE(WaitEventOrStop(work, kWaitForever));
    EXPECT_TRUE(work.Wait(0));  // the stopped wait did not consume the signal
    ResetServiceStop();
    EXPECT_FALSE(ServiceStopRequested());
    work.Set();
    EXPECT_TRUE(WaitEventOrStop(work, 0));
}

TEST_F(ServiceStop, NoWaiterMissesAStopRequestedWhileItStarts) {
    // Races the start of many waits against the request; a lost wake-up would hang a join.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::unique_ptr<Event>> events;
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            // Alternates manual-reset and auto-reset events, so the stop must wake waiters of both
            // kinds.
            events.push_back(std::make_unique<Event>(i % 2 == 0));
            Event* e = events.back().get();
            waiters.emplace_back([e] { EXPECT_FALSE(WaitEventOrStop(*e)); });
        }
        std::thread sleeper([] { EXPECT_TRUE(WaitForServiceStop(kWaitForever)); });
        RequestServiceStop();
        for (auto& w : waiters) w.join();
        sleeper.join();
        // Cleared every round so that the next round's waiters block again.
        ResetServiceStop();
    }
}

TEST_F(ServiceStop, PlainWaitIsNotWokenByTheStop) {
    Event e(true);
    RequestServiceStop();
    // The plain wait runs its full 20 ms and times out even though the stop is already requested.
    EXPECT_FALSE(e.Wait(20));
    EXPECT_TRUE(WaitForServiceStop(0));
}
