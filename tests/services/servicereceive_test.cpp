// A received reply is exactly as long as the pieces that arrived, never longer than the buffer,
// and never carries bytes of an earlier, longer reply.

#include "services/servicereceive.h"

#include "standin/datagramservice.h"

#include <gtest/gtest.h>

#include <string>

using standin::DatagramService;
using standin::ReplyWithMessage;
using standin::ServiceRequest;

namespace {

// Sends a one-byte request for each case over loopback and compares the reply with the message the
// service was told to send. The handler reads the shared answer text, so that text is set before
// the request goes out. One client serves the whole table, which is why the order of cases
// matters.
TEST(ServiceReceive, ReplyLengthIsThePiecesThatArrived) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    std::string answer;
    service.SetHandler(
        [&](const ServiceRequest& request) { return ReplyWithMessage(answer, request.id); });
    CUdpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port()));

    struct Case {
        const char* name;
        std::string message;
        // Pieces are 1284 bytes and the last counts whole: 5000 bytes need four, 5136 in total.
        size_t length;
    } cases[] = {
        {"a long one first", std::string(5000, 'x'), 4 * 1284},
        {"one short piece", "abc", 1284},
        {"three pieces", std::string(2 * 1284 + 1, 'y'), 3 * 1284},
        {"more than the buffer holds", std::string(40 * 1284, 'z'), kServiceReplyCapacity},
        {"a piece of any bytes counts", std::string(1284, 'a') + std::string(1284, '\xA5'),
         2 * 1284},
    };
    for (const Case& c : cases) {
        answer = c.message;
        ASSERT_TRUE(client.Send("?", 1));
        std::string reply;
        uint64_t id = 0;
        ASSERT_TRUE(ReceiveServiceMessage(client, reply, &id, 5000)) << c.name;
        EXPECT_EQ(reply.size(), c.length) << c.name;
        // When the buffer cuts the message, the comparison stops at the part that fits.
        const std::string expected = c.message.substr(0, std::min(c.length, c.message.size()));
        EXPECT_EQ(reply.substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(reply.find_first_not_of('\0', expected.size()), std::string::npos)
            << c.name << ": zero fill only after the message";
    }
}

TEST(ServiceReceive, TimeOutLeavesAnEmptyReply) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    CUdpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port()));
    // Old text shows whether a failed receive clears the reply.
    std::string reply = "old";
    uint64_t id = 0;
    EXPECT_FALSE(ReceiveServiceMessage(client, reply, &id, 100));
    EXPECT_TRUE(reply.empty());
}

}  // namespace
