// The hand-over of a game-info reply from the receiving thread to the one requester that waits.

#include "services/replyhandoff.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The third argument of Offer is the length of the reply. A refused offer must leave no trace:
// neither the early one nor the one with id 4 may make Wait succeed, and the repeated reply must
// not overwrite "first".
TEST(ReplyHandOff, OnlyTheAwaitedIdIsTakenAndOnlyOnce) {
    CReplyHandOff handOff;
    EXPECT_FALSE(handOff.Offer(5, "early", 5)) << "nobody waits yet";

    handOff.Expect(5);
    EXPECT_EQ(handOff.PendingId(), 5u);
    EXPECT_FALSE(handOff.Offer(4, "stale", 5));
    EXPECT_FALSE(handOff.Wait(0));
    EXPECT_TRUE(handOff.Offer(5, "first", 5));
    EXPECT_FALSE(handOff.Offer(5, "again", 5)) << "a second reply to a repeated request";
    ASSERT_TRUE(handOff.Wait(0));
    EXPECT_EQ(handOff.Reply(), "first");
}

TEST(ReplyHandOff, ReplyAfterTheRequesterGaveUpIsDroppedAndTheNextRequestGetsItsOwn) {
    CReplyHandOff handOff;
    handOff.Expect(1);
    EXPECT_FALSE(handOff.Wait(20));
    // Release sets the pending id back to 0, the value that stands for no waiting requester.
    handOff.Release();
    EXPECT_EQ(handOff.PendingId(), 0u);
    EXPECT_FALSE(handOff.Offer(1, "late", 4));  // returns at once: nothing to wait for

    handOff.Expect(2);
    // The late reply now meets a waiting requester, so only the comparison of ids, 1 against 2,
    // keeps it out.
    EXPECT_FALSE(handOff.Offer(1, "late", 4));
    EXPECT_FALSE(handOff.Wait(0));
    EXPECT_TRUE(handOff.Offer(2, "mine", 4));
    ASSERT_TRUE(handOff.Wait(0));
    EXPECT_EQ(handOff.Reply(), "mine");
}

TEST(ReplyHandOff, WaiterWakesWhenTheReplyIsOffered) {
    CReplyHandOff handOff;
    handOff.Expect(9);
    // The length 10 covers the zero byte inside the text; a reply read as a C string would end
    // after "bytes".
    std::thread service([&] { handOff.Offer(9, "bytes\0more", 10); });
    EXPECT_TRUE(handOff.Wait(10000));
    service.join();
    EXPECT_EQ(handOff.Reply(), std::string("bytes\0more", 10));
}

}  // namespace
