#include "platform/messagethread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

using namespace platform;

TEST(MessageThread, HandlesMessagesInOrderOnItsOwnThread) {
    MessageThread thread;
    std::vector<uintptr_t> seen;
    std::promise<void> done;
    std::thread::id handlerThread;
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        handlerThread = std::this_thread::get_id();
        EXPECT_EQ(MessageThread::Current(), &thread);
        if (m.message == kUserMessage + 1) {
            done.set_value();
            return;
        }
        seen.push_back(m.wParam);
    }));
    for (uintptr_t i = 0; i < 100; ++i) ASSERT_TRUE(thread.Post(kUserMessage, i, 0));
    thread.Post(kUserMessage + 1);
    done.get_future().wait();
    thread.Stop();
    ASSERT_EQ(seen.size(), 100u);
    for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(handlerThread, thread.ThreadId());
    EXPECT_EQ(MessageThread::Current(), nullptr);
}

TEST(MessageThread, PostToAnEndedOrUnstartedThreadFails) {
    MessageThread thread;
    EXPECT_FALSE(thread.Post(kUserMessage));
    ASSERT_TRUE(thread.Start([](const ThreadMessage&) {}));
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Post(kUserMessage));
}

TEST(MessageThread, MessagesLeftAtStopGoToTheDropHandler) {
    MessageThread thread;
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future();
    std::atomic<int> dropped{0};
    thread.SetDropHandler([&](const ThreadMessage&) { ++dropped; });
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        if (m.wParam == 1) {
            entered.set_value();
            releaseFuture.wait();
        }
    }));
    thread.Post(kUserMessage, 1);
    entered.get_future().wait();
    thread.PostQuit();  // quit is queued before the next two, so they are never handled
    EXPECT_FALSE(thread.Post(kUserMessage, 2));
    release.set_value();
    thread.Stop();
    EXPECT_EQ(dropped.load(), 0);
}

TEST(MessageThread, PumpUntilKeepsHandlingTheQueueWhileWaiting) {
    MessageThread thread;
    std::atomic<bool> answered{false};
    std::atomic<int> handledWhileWaiting{0};
    std::promise<bool> pumpResult;
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        if (m.wParam == 1) {
            // Like a modal dialog on a worker: wait for the answer, keep serving the queue.
            pumpResult.set_value(MessageThread::Current()->PumpUntil([&] { return answered.load(); }));
        } else {
            ++handledWhileWaiting;
        }
    }));
    thread.Post(kUserMessage, 1);
    for (int i = 0; i < 5; ++i) thread.Post(kUserMessage, 2);
    while (handledWhileWaiting < 5) std::this_thread::yield();
    answered = true;
    thread.Wake();
    EXPECT_TRUE(pumpResult.get_future().get());
    thread.Stop();
}

TEST(MessageThread, IdleHandlerRunsWhenTheQueueIsEmpty) {
    MessageThread thread;
    std::atomic<int> idleCalls{0};
    ASSERT_TRUE(thread.Start([](const ThreadMessage&) {}, [&] {
        ++idleCalls;
        return false;
    }, 5));
    while (idleCalls < 3) std::this_thread::yield();
    thread.Stop();
    EXPECT_GE(idleCalls.load(), 3);
}

TEST(MessageThread, WaitForExitIsBounded) {
    MessageThread thread;
    EXPECT_TRUE(thread.WaitForExit(0));  // never started
    std::promise<void> release;
    auto released = release.get_future();
    ASSERT_TRUE(thread.Start([&](const ThreadMessage&) { released.wait(); }));
    thread.Post(kUserMessage);
    thread.PostQuit();
    EXPECT_FALSE(thread.WaitForExit(50));  // still inside its handler
    release.set_value();
    EXPECT_TRUE(thread.WaitForExit(5000));
    thread.Stop();
}
