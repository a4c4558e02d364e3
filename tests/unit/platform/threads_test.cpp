/*
 * Checks events, waits on several events at once, threads joined with a time-out, and a lock its
 * owner may take again. Tests that need a thread to be waiting poll the event's count of waiters
 * rather than guess with a sleep, then signal it and join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"

using namespace qmv::platform;
using namespace std::chrono_literals;

namespace {
// Waits until `condition` holds, for at most ten seconds.
template <class F>
bool Eventually(F condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}
}  // namespace

TEST(Event, AutoResetReleasesOneWaitAndTurnsOff) {
    // The first argument chooses manual reset, the second the starting state.
    Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)) << "taken by the first wait";
    event.Set();
    EXPECT_TRUE(event.Wait(0));
}

TEST(Event, ManualResetStaysOnUntilReset) {
    Event event(true, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, PulseReleasesTheWaitingThreadsAndLeavesTheEventOff) {
    Event event(true, false);
    std::atomic<int> released{0};
    std::thread a([&] { if (event.Wait(20000)) ++released; });
    std::thread b([&] { if (event.Wait(20000)) ++released; });
    // A pulse reaches only threads already waiting; sent too early, it would leave them to time
    // out after 20 seconds.
    const bool bothWaiting = Eventually([&] { return event.Waiters() == 2; });
    event.Pulse();
    a.join();
    b.join();
    // Asserted after the joins, because returning with a joinable std::thread ends the program.
    ASSERT_TRUE(bothWaiting);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(event.Waiters(), 0);
    EXPECT_FALSE(event.Wait(0)) << "a pulse leaves nothing behind for later waits";
}

TEST(Event, WaitForAnyNamesTheSignalledEventOrTimesOut) {
    Event first(true, false), second(false, false);
    Event* both[] = {&first, &second};
    // The result is the index of the signalled event in the array, or -1 on a time-out.
    EXPECT_EQ(WaitForAny(both, 10), -1);
    second.Set();
    EXPECT_EQ(WaitForAny(both, 0), 1);
    EXPECT_EQ(WaitForAny(both, 10), -1) << "the auto-reset event was taken";

    std::thread setter([&] { std::this_thread::sleep_for(30ms); first.Set(); });
    EXPECT_EQ(WaitForAny(both, 20000), 0);
    setter.join();
}

TEST(Event, WaitForAnySeesAPulse) {
    Event stop(true, false, u"ThreadStop");
    Event start(true, false, u"ThreadStart");
    Event* events[] = {&start, &stop};
    // -2 is neither an index nor the time-out result.
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = WaitForAny(events, 20000); });
    const bool waiting = Eventually([&] { return stop.Waiters() == 1 && start.Waiters() == 1; });
    stop.Pulse();
    waiter.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stop.Waiters() + start.Waiters(), 0) << "the wait left both events";
}

TEST(Thread, JoinWithATimeOutGivesUpOnABusyThread) {
    Event release(true, false);
    Thread worker;
    ASSERT_TRUE(worker.Start([&] { release.Wait(); }));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Join(20));
    EXPECT_TRUE(worker.Running());
    // The worker waits without a time-out, so it can end only after this.
    release.Set();
    EXPECT_TRUE(worker.Join(20000));
    EXPECT_FALSE(worker.Running());
}

TEST(RecursiveLockTest, TheSameThreadMayEnterTwice) {
    RecursiveLock lock;
    LockGuard outer(lock);
    LockGuard inner(lock);
    std::atomic<bool> other{false};
    // Tried from another thread, since the owner's own try_lock would succeed by recursion.
    std::thread t([&] { other = lock.try_lock(); if (other) lock.unlock(); });
    t.join();
    EXPECT_FALSE(other);
}
