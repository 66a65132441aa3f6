/*
 * Checks the reference counting of CBuffer and the global list of live buffers, which
 * GetLiveBufferCount measures. A sender packs fields into a stream, copies them into a buffer,
 * adds a reference for the receiver and posts the pointer; whoever holds a reference must release
 * it once. The list is shared by the whole process, so a buffer leaked by one test would upset the
 * counts of the next.
 */
#include "common/buffer.h"

#include "common/bytestream.h"
#include "platform/messagethread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTextMessage = platform::kUserMessage + 1;

// Steps 1 to 6 of posting a packed message to another thread.  True when the post went through.
bool PostText(platform::MessageThread& thread, const std::string& text) {
    CByteStream stream;
    stream << text << int32_t{77};
    CBuffer* buffer = CBuffer::Create(stream.GetSize());
    std::memcpy(buffer->GetData(), stream.GetData(), size_t(stream.GetSize()));
    buffer->AddRef();  // the receiver's reference
    // The message carries only the pointer as an integer. Once the post succeeds, the receiver's
    // reference keeps the buffer alive even if the sender releases first.
    const bool posted = thread.Post(kTextMessage, 0, reinterpret_cast<intptr_t>(buffer));
    if (!posted) buffer->Release();  // the receiver will never see it
    buffer->Release();               // ours
    return posted;
}

}  // namespace

TEST(Buffer, CreatedWithOneReferenceAndListedUntilTheLastRelease) {
    ASSERT_EQ(GetLiveBufferCount(), 0u);
    CBuffer* buffer = CBuffer::Create(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetLength(), 16);
    EXPECT_EQ(GetLiveBufferCount(), 1u);
    buffer->AddRef();
    buffer->Release();
    EXPECT_EQ(GetLiveBufferCount(), 1u);
    buffer->Release();
    EXPECT_EQ(GetLiveBufferCount(), 0u);

    // A negative length gives null and adds nothing to the list.
    EXPECT_EQ(CBuffer::Create(-1), nullptr);
    EXPECT_EQ(GetLiveBufferCount(), 0u);
}

TEST(Buffer, PostedMessageIsReadAndFreedByTheReceiver) {
    std::promise<std::string> received;
    platform::MessageThread thread;
    ASSERT_TRUE(thread.Start([&](const platform::ThreadMessage& m) {
        auto* buffer = reinterpret_cast<CBuffer*>(m.lParam);
        CByteStream in(buffer->GetData(), buffer->GetLength());
        // The fields are read after this release, which relies on the stream having its own copy
        // of the bytes.
        buffer->Release();
        std::string text;
        int32_t number = 0;
        in >> text >> number;
        received.set_value(text + "/" + std::to_string(number));
    }));
    ASSERT_TRUE(PostText(thread, "下载"));
    auto text = received.get_future();
    ASSERT_EQ(text.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text.get(), "下载/77");
    // Stopped before the count is read and before the promise, which the handler captures by
    // reference, goes away.
    thread.Stop();
    EXPECT_EQ(GetLiveBufferCount(), 0u);
}

TEST(Buffer, FailedPostLeavesTheListEmpty) {
    platform::MessageThread ended;
    ASSERT_TRUE(ended.Start([](const platform::ThreadMessage&) {}));
    ended.Stop();
    // A stopped thread refuses the post, so PostText drops both references itself.
    EXPECT_FALSE(PostText(ended, "never handled"));
    EXPECT_EQ(GetLiveBufferCount(), 0u);
}

TEST(Buffer, UnhandledMessagesAreFreedByReleaseAllBuffers) {
    // A receiver that ended before it handled its message never releases the buffer.
    CBuffer* unhandled = CBuffer::Create(8);
    unhandled->AddRef();
    unhandled->Release();
    CRequestBuffer* request = CRequestBuffer::Create(32);
    request->SetMessageId(0x1122334455667788ull);
    EXPECT_EQ(request->GetMessageId(), 0x1122334455667788ull);
    request->AddRef();
    request->AddRef();  // three references
    EXPECT_EQ(GetLiveBufferCount(), 2u);

    // Frees what is listed whatever its count: one buffer has one reference left, the other three.
    // Both pointers are dangling afterwards.
    ReleaseAllBuffers();
    EXPECT_EQ(GetLiveBufferCount(), 0u);  // freed, too: the leak check of the sanitizer build
}

TEST(Buffer, ConcurrentReleasesFreeExactlyOnce) {
    constexpr int kHolders = 8;
    for (int round = 0; round < 50; ++round) {
        CBuffer* buffer = CBuffer::Create(4);
        // Create gives the first reference, so the loop starts at 1 and adds seven, one for each
        // of the eight threads in all.
        for (int i = 1; i < kHolders; ++i) buffer->AddRef();
        std::vector<std::thread> threads;
        for (int i = 0; i < kHolders; ++i) threads.emplace_back([buffer] { buffer->Release(); });
        for (auto& t : threads) t.join();
        ASSERT_EQ(GetLiveBufferCount(), 0u);
    }
}
