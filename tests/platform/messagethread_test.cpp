/*
 * Tests a worker thread that takes messages from a queue and passes them to a handler. They cover
 * the order of handling, what happens to messages posted around a quit or a stop, waiting inside a
 * handler while the queue is still served, idle calls and bounded waits for the end. Promises hold
 * a handler at a known point, so that the test can queue messages or ask for a quit while the
 * thread is certainly busy.
 */
#include "platform/messagethread.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using namespace platform;
using testsupport::Eventually;

namespace {

// Generous: a wait that takes this long is a hang, not a slow machine.
constexpr auto kHang = std::chrono::seconds(30);

}  // namespace

TEST(MessageThread, HandlesMessagesInOrderOnItsOwnThread) {
    MessageThread thread;
    // Filled by the handler on the worker thread without a lock, and read here only after Stop.
    std::vector<uintptr_t> seen;
    std::promise<void> done;
    std::thread::id handlerThread;
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        handlerThread = std::this_thread::get_id();
        EXPECT_EQ(MessageThread::Current(), &thread);
        // This message marks the end. Messages are handled in the order posted, so when it arrives
        // the hundred before it have been recorded.
        if (m.message == kUserMessage + 1) {
            done.set_value();
            return;
        }
        seen.push_back(m.wParam);
    }));
    for (uintptr_t i = 0; i < 100; ++i) ASSERT_TRUE(thread.Post(kUserMessage, i, 0));
    thread.Post(kUserMessage + 1);
    EXPECT_EQ(done.get_future().wait_for(kHang), std::future_status::ready);
    thread.Stop();
    ASSERT_EQ(seen.size(), 100u);
    for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(handlerThread, thread.ThreadId());
    // The test's own thread is not a message thread, so it has no current one.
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

TEST(MessageThread, AfterQuitNothingMoreIsQueuedAndWhatCameBeforeIsHandled) {
    MessageThread thread;
    // entered tells the test that message 1 is being handled, and release lets that handler
    // return. Between the two, whatever is posted stays in the queue.
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future();
    std::atomic<int> dropped{0}, handled{0};
    thread.SetDropHandler([&](const ThreadMessage&) { ++dropped; });
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        if (m.wParam == 1) {
            entered.set_value();
            releaseFuture.wait_for(kHang);
        }
        ++handled;
    }));
    thread.Post(kUserMessage, 1);
    EXPECT_EQ(entered.get_future().wait_for(kHang), std::future_status::ready);
    EXPECT_TRUE(thread.Post(kUserMessage, 2));
    thread.PostQuit();
    EXPECT_FALSE(thread.Post(kUserMessage, 3));  // refused: the sender keeps what it carries
    // Comes after the refused post, so message 2 and the quit were both still waiting when message
    // 3 was tried. Messages 1 and 2 are then handled, which makes two.
    release.set_value();
    thread.Stop();
    EXPECT_EQ(handled.load(), 2);
    EXPECT_EQ(dropped.load(), 0);
}

TEST(MessageThread, StopOnItsOwnThreadDropsWhatIsQueuedAndTheThreadStillEnds) {
    // Declared before the thread and so destroyed after it, because locals go in reverse order;
    // the handlers hold references to both.
    std::vector<uintptr_t> dropped, handled;  // the thread's own: both are filled on it
    MessageThread thread;
    thread.SetDropHandler([&](const ThreadMessage& m) {
        EXPECT_EQ(std::this_thread::get_id(), thread.ThreadId());
        dropped.push_back(m.wParam);
    });
    std::promise<void> release;
    auto released = release.get_future();
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        handled.push_back(m.wParam);
        if (m.wParam == 1) {
            released.wait_for(kHang);  // until 2 and 3 are queued behind this one
            thread.Stop();             // a worker that ends itself, as one told to quit does
        }
    }));
    ASSERT_TRUE(thread.Post(kUserMessage, 1));
    // Messages 2 and 3 must be queued before release is set, since the handler calls Stop as soon
    // as it wakes. They then reach the drop handler in the order posted.
    EXPECT_TRUE(thread.Post(kUserMessage, 2, 20));
    EXPECT_TRUE(thread.Post(kUserMessage, 3, 30));
    release.set_value();
    EXPECT_TRUE(thread.WaitForExit(30000)) << "the thread lost its quit and never ended";
    EXPECT_FALSE(thread.Post(kUserMessage, 4));
    EXPECT_EQ(handled, std::vector<uintptr_t>{1});
    EXPECT_EQ(dropped, (std::vector<uintptr_t>{2, 3}));
}

TEST(MessageThread, PumpUntilKeepsHandlingTheQueueWhileWaiting) {
    MessageThread thread;
    std::atomic<bool> answered{false};
    std::atomic<int> handledWhileWaiting{0};
    std::promise<bool> pumpResult;
    ASSERT_TRUE(thread.Start([&](const ThreadMessage& m) {
        // Message 1 stays in this branch until answered is true. The later messages enter the same
        // handler from within PumpUntil, on the same thread, and take the other branch.
        if (m.wParam == 1) {
            // Like a modal dialog on a worker: wait for the answer, keep serving the queue.
            pumpResult.set_value(MessageThread::Current()->PumpUntil([&] { return answered.load(); }));
        } else {
            ++handledWhileWaiting;
        }
    }));
    thread.Post(kUserMessage, 1);
    for (int i = 0; i < 5; ++i) thread.Post(kUserMessage, 2);
    // The handler of message 1 has not returned yet, so the count can reach 5 only if PumpUntil
    // itself serves the queue.
    EXPECT_TRUE(Eventually([&] { return handledWhileWaiting == 5; }));
    // Set before Wake, so that the condition already holds when the woken thread checks it again.
    answered = true;
    thread.Wake();
    auto result = pumpResult.get_future();
    const bool pumped = result.wait_for(kHang) == std::future_status::ready;
    EXPECT_TRUE(pumped);
    // Calling get on a future that is not ready would block for good, so it is asked only after
    // the bounded wait succeeded.
    if (pumped) {
        EXPECT_TRUE(result.get());
    }
    thread.Stop();
}

TEST(MessageThread, IdleHandlerRunsWhenTheQueueIsEmpty) {
    MessageThread thread;
    std::atomic<int> idleCalls{0};
    ASSERT_TRUE(thread.Start([](const ThreadMessage&) {}, [&] {
        ++idleCalls;
        return false;
    }, 5));
    // No message is posted here, so the count can rise only through idle calls.
    EXPECT_TRUE(Eventually([&] { return idleCalls >= 3; }));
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
    // The handler waits without a time limit, so it must be released before the remaining waits;
    // the quit queued behind it can then take effect.
    release.set_value();
    EXPECT_TRUE(thread.WaitForExit(5000));
    thread.Stop();
}
