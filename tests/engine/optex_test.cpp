/*
 * Exercises a recursive lock through its scoped guard and through direct Enter, TryEnter and Leave
 * calls. The tests build their own lock and use extra threads to show who gets in, joining those
 * threads before the final checks.
 */
#include "engine/src/optex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kestrel::Optex;
using kestrel::OptexLock;

namespace {

TEST(KestrelOptex, EightThreadsWithThreeDeepRecursionCountExactly) {
    Optex lock;
    long counter = 0;  // guarded by lock only
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The guards unwind in reverse order at the end of the round, so other threads get
                // in only after a is destroyed.
                OptexLock a(lock);
                ++counter;
                OptexLock b(lock);
                ++counter;
                OptexLock c(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    // A lost update would leave the total below 3 * 8 * 20000 = 480000.
    EXPECT_EQ(counter, 3L * kThreads * kRounds);
}

TEST(KestrelOptex, AnotherThreadWaitsUntilEveryRecursionIsLeft) {
    Optex lock(0);
    lock.Enter();
    lock.Enter();
    ASSERT_TRUE(lock.TryEnter());
    std::atomic<int> othersGot{0};
    // Needs a separate thread, since the owner's own TryEnter would just recurse; the join settles
    // othersGot before returning.
    auto tryFromOther = [&] {
        std::thread other([&] {
            if (lock.TryEnter()) {
                othersGot++;
                lock.Leave();
            }
        });
        other.join();
    };
    tryFromOther();
    lock.Leave();
    tryFromOther();
    lock.Leave();
    tryFromOther();
    // The attempts ran at depths 3, 2 and 1.
    EXPECT_EQ(othersGot.load(), 0);
    lock.Leave();
    tryFromOther();
    EXPECT_EQ(othersGot.load(), 1);
}

TEST(KestrelOptex, BlockedEnterIsReleasedByLeave) {
    Optex lock;
    lock.Enter();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        lock.Enter();
        // Set before Leave, so still under the lock.
        entered = true;
        lock.Leave();
    });
    // The waiter cannot get in while we hold the lock, however long it tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    lock.Leave();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(lock.TryEnter());  // free again
    lock.Leave();
}

TEST(KestrelOptex, SpinCountIsKeptOnlyWithSeveralProcessors) {
    Optex lock(4000);
    EXPECT_EQ(lock.SpinCount(), Optex::SingleProcessor() ? 0u : 4000u);
}

}  // namespace
