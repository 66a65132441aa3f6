/*
 * Checks threads that run a callback on behalf of an owner object: CAsynThread calls it once with
 * a reference-counted buffer, CAsynMsgThread calls it again and again until it posts a quit. The
 * callbacks report through a promise, events or atomics that live on the test's stack.
 * WaitForAsynThreads must therefore come before a test that started a thread returns, or the
 * thread could touch objects that are gone. The live thread and buffer counts are read after that
 * wait.
 */
#include "common/asynthread.h"

#include "common/buffer.h"
#include "common/bytestream.h"
#include "common/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

namespace {

// An owner in the way the service thread uses these threads.
class Owner {
public:
    void OnWork(uint32_t wParam, CBuffer* buffer) {
        std::string text;
        // Without a buffer the text stays empty, so the result would be just the number and a
        // colon.
        if (buffer) {
            CByteStream in(buffer->GetData(), buffer->GetLength());
            text = in.ReadString();
            buffer->Release();  // the reference the starter added for us
        }
        result.set_value(std::to_string(wParam) + ":" + text);
    }

    void OnIdleWork(uint32_t wParam, uint32_t lParam) {
        calls.fetch_add(1);
        seen = wParam + lParam;
        platform::MessageThread* self = platform::MessageThread::Current();
        // Current() gives null off a message thread; there is then no loop to post to.
        if (!self) return;
        // A message posted meanwhile is still handled by the loop before it ends.
        self->Post(platform::kUserMessage);
        self->PostQuit();
    }

    std::promise<std::string> result;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> seen{0};
};

// Copies the stream's whole block, zero padding included; the count before the text tells the
// reader where it ends. The caller owns the one reference.
CBuffer* PackText(const std::string& text) {
    CByteStream out;
    out << text;
    CBuffer* buffer = CBuffer::Create(out.GetSize());
    std::memcpy(buffer->GetData(), out.GetData(), size_t(out.GetSize()));
    return buffer;
}

}  // namespace

TEST(AsynThread, RunsTheCallbackOnceWithItsBufferAndLeavesNothingBehind) {
    Owner owner;
    CBuffer* buffer = PackText("安装");
    buffer->AddRef();
    CAsynThread* thread = CAsynThread::Start(&owner, &Owner::OnWork, 2, buffer);
    // A failed start runs no callback, so the reference added for it has to be dropped here. The
    // next line drops the test's own.
    if (!thread) buffer->Release();
    buffer->Release();
    ASSERT_NE(thread, nullptr);
    auto result = owner.result.get_future();
    const bool ran = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ran);
    // get() would block without limit if the callback never ran, so it is called only after the
    // bounded wait succeeded.
    if (ran) {
        EXPECT_EQ(result.get(), "2:安装");
    }
    WaitForAsynThreads();
    EXPECT_EQ(GetAsynThreadCount(), 0u);
    EXPECT_EQ(GetLiveBufferCount(), 0u);
}

TEST(AsynThread, CallbackRunsOnAnotherThreadConcurrentlyWithItsStarter) {
    CEventLock started;
    CEventLock goOn;
    // The body opens started and then waits on goOn, which the starter opens only after it has
    // seen started.
    auto body = [&](CEventLock* self, uint32_t, CBuffer*) {
        started.Unlock();
        self->Lock(60000);  // waits for the starter, which must not be blocked by Start
    };
    ASSERT_NE(CAsynThread::Start(&goOn, body, 0, nullptr), nullptr);
    // Not fatal on purpose: goOn must still be opened and the thread waited for while both events
    // exist.
    EXPECT_TRUE(started.Lock(30000));
    goOn.Unlock();
    WaitForAsynThreads();
    EXPECT_EQ(GetAsynThreadCount(), 0u);
}

TEST(AsynThread, StartWithoutACallbackFailsAndRunsNothing) {
    Owner owner;
    void (Owner::*none)(uint32_t, CBuffer*) = nullptr;
    EXPECT_EQ(CAsynThread::Start(&owner, none, 0, nullptr), nullptr);
    EXPECT_EQ(CAsynThread::Start(static_cast<Owner*>(nullptr), &Owner::OnWork, 0, nullptr),
              nullptr);
    void (*noFunction)(Owner*, uint32_t, uint32_t) = nullptr;
    EXPECT_EQ(CAsynMsgThread::Start(&owner, noFunction, 0, 0), nullptr);
    EXPECT_EQ(GetAsynThreadCount(), 0u);
}

TEST(AsynMsgThread, CallbackThatPostsQuitRunsExactlyOnce) {
    Owner owner;
    ASSERT_NE(CAsynMsgThread::Start(&owner, &Owner::OnIdleWork, 40, 2), nullptr);
    WaitForAsynThreads();
    EXPECT_EQ(owner.calls.load(), 1);
    EXPECT_EQ(owner.seen.load(), 42u);
    EXPECT_EQ(GetAsynThreadCount(), 0u);
}

TEST(AsynMsgThread, CallbackRunsAgainUntilItPostsQuit) {
    std::atomic<int> calls{0};
    auto body = [](std::atomic<int>* count, uint32_t limit, uint32_t) {
        // fetch_add returns the old value, so the fifth run sees 4 + 1 = 5 and posts the quit.
        if (count->fetch_add(1) + 1 == int(limit)) platform::MessageThread::Current()->PostQuit();
    };
    ASSERT_NE(CAsynMsgThread::Start(&calls, body, 5, 0), nullptr);
    WaitForAsynThreads();
    EXPECT_EQ(calls.load(), 5);
}
