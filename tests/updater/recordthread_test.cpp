/*
 * Checks that the thread calls its function repeatedly, falls silent once Stop returns, and can be
 * started again.
 */
#include "recordthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(RecordThread, TicksEachPeriodUntilStoppedAndStopsAtOnce) {
    std::atomic<int> ticks{0};
    updater::RecordThread thread;
    thread.Start([&] { ++ticks; }, 5ms);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ticks < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(ticks.load(), 3);
    thread.Stop();
    // Read after Stop, so a later tick would show; the 30 ms wait spans six periods.
    const int stopped = ticks;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), stopped);

    // A long period does not hold Stop up: it wakes the thread.
    thread.Start([&] { ++ticks; }, 1h);
    thread.Stop();
    // An unchanged count also shows that starting does not tick immediately.
    EXPECT_EQ(ticks.load(), stopped);
}

}  // namespace
