#include "common/lock.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(EventLock, CreatedSignalledLetsOneLockThroughUntilUnlock) {
    CEventLock event(nullptr, true);
    EXPECT_TRUE(event.Lock(0));
    EXPECT_FALSE(event.Lock(0));  // auto-reset
    EXPECT_FALSE(event.Lock(20));
    EXPECT_TRUE(event.Unlock());
    EXPECT_TRUE(event.Lock(0));
    EXPECT_FALSE(event.Lock(0));
}

TEST(EventLock, UnlockHandsOverToAWaitingThread) {
    CEventLock request;
    CEventLock reply;
    std::thread worker([&] {
        EXPECT_TRUE(request.Lock(30000));
        reply.Unlock();
    });
    request.Unlock();
    EXPECT_TRUE(reply.Lock(30000));
    worker.join();
    EXPECT_FALSE(request.Lock(0));
}

TEST(EventLock, EachSetReleasesExactlyOneWaiter) {
    CEventLock event;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Lock(30000)) ++through;
        });
    // Sets do not add up, so each one waits until a waiter has taken the previous one.
    for (int i = 0; i < 4; ++i) {
        event.Unlock();
        EXPECT_TRUE(testsupport::Eventually([&] { return through.load() >= i + 1; })) << i;
    }
    for (auto& w : waiters) w.join();  // a waiter left behind gives up after its 30 s
    EXPECT_EQ(through.load(), 4);
    // Had one set let two waiters through, a later set would still be pending here.
    EXPECT_FALSE(event.Lock(0));
}

TEST(EventLock, SameNameIsOneEventInTheProcess) {
    CEventLock first("tovi-test-event", true);
    CEventLock second("tovi-test-event", false);  // opens the existing event, keeps its state
    CEventLock other("tovi-other-event", false);
    EXPECT_FALSE(other.Lock(0));
    EXPECT_TRUE(second.Lock(0));
    EXPECT_FALSE(first.Lock(0));
    first.Unlock();
    EXPECT_TRUE(second.Lock(0));
}

TEST(CriticalSectionLock, ExcludesOtherThreadsAndIsReentrant) {
    CCriticalSectionLock lock;
    ASSERT_TRUE(lock.Lock(-1));
    ASSERT_TRUE(lock.Lock(-1));  // the owner may enter again
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.Lock(10); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.Unlock();
    lock.Unlock();
    std::thread([&] {
        otherGotIt = lock.Lock(-1);
        lock.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSectionLock, GuardsACounterAcrossThreads) {
    CCriticalSectionLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CAutoLock guard(&lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(AutoLock, UnlocksOnlyWhatItGot) {
    CEventLock event(nullptr, false);
    {
        CAutoLock guard(&event, 0);  // times out
        EXPECT_FALSE(guard.IsLocked());
    }
    EXPECT_FALSE(event.Lock(0)) << "a guard that did not get the lock must not set the event";

    event.Unlock();
    {
        CAutoLock guard(&event, 0);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_FALSE(event.Lock(0));  // held by the guard
    }
    EXPECT_TRUE(event.Lock(0));  // given back at the end of the guard

    CAutoLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
}

TEST(AutoLock, NestedGuardsReleaseInReverseOrder) {
    // A lock that records the order of its calls.
    struct Recording : CLock {
        std::vector<std::string>* log;
        std::string name;
        Recording(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
        bool Lock(int) override {
            log->push_back("lock " + name);
            return true;
        }
        bool Unlock() override {
            log->push_back("unlock " + name);
            return true;
        }
    };
    std::vector<std::string> log;
    Recording a(&log, "a"), b(&log, "b");
    {
        CAutoLock outer(&a);
        CAutoLock inner(&b);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"lock a", "lock b", "unlock b", "unlock a"}));
}
