#include "engine/src/taskworker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using kestrel::CTaskWorker;

namespace {

// Waits until `done` holds, for at most ten seconds.
template <typename Condition>
bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(KestrelTaskWorker, TellsWhenTheLastJobLeftHasEnded) {
    CTaskWorker worker;
    std::atomic<int> calls{0};
    std::atomic<bool> idleWhenCalled{true};
    worker.SetIdleHandler([&] {
        idleWhenCalled = idleWhenCalled && worker.Idle();
        ++calls;
    });
    ASSERT_TRUE(worker.Start());

    // A hash still running on a helper: the ordered jobs ending meanwhile leave the worker busy.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> orderedRan{false};
    worker.PostParallel([released] { released.wait(); });
    worker.Post([&] { orderedRan = true; });
    ASSERT_TRUE(WaitFor([&] { return orderedRan.load(); }));
    EXPECT_FALSE(worker.Idle());
    EXPECT_EQ(calls.load(), 0);

    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }));
    EXPECT_TRUE(idleWhenCalled.load());
    EXPECT_TRUE(worker.Idle());
    worker.Stop();
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
