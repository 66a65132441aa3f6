// The request records by their exact bytes, and the reply readers on replies that are short,
// unterminated or that announce more than they hold.

#include "services/servicerecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pins down the byte layout of requests by printing them as hex, and feeds handmade replies to the
// parsers, often cut by a byte to find where a field ends. Hex serves the first half; Bytes and
// Le32 build the replies for the second. Numbers are stored low byte first, and the requests
// compared here start with a two-byte command code, so 1011 appears as F3 03.
std::string Hex(const std::string& bytes) {
    std::string text;
    // Two digits, a space and the closing NUL.
    char pair[4];
    // Read as unsigned, because a negative char would be widened with its sign and print as
    // FFFFFFA5 instead of A5.
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", c);
        text += pair;
    }
    // Drops the space after the last pair; an empty record has none, and pop_back on an empty
    // string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

// Takes ints so that values such as 0xF4 can be listed without a cast.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// 42 becomes 2A 00 00 00. The last shift needs no mask, since eight bits are left of an unsigned
// 32-bit value.
std::string Le32(uint32_t v) {
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

TEST(ServiceRecords, RequestsHaveTheirExactBytes) {
    // Rising values, so that a swapped or shifted byte shows in the hex.
    const unsigned char digest[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    const std::string texts[4] = {"a", "", "c:/x", "rar"};
    // Texts carry a two-byte length: "a" is 01 00 61 and an empty one is 00 00. Record 1038 adds a
    // NUL after its text that the length does not count, so "ab" is 02 00 61 62 00 and an empty
    // text 00 00 00.
    struct Case {
        const char* name;
        std::string record;
        const char* hex;
    } cases[] = {
        {"1011", BuildGetGameInfo(42), "F3 03 E8 03 00 00 00 00 2A 00 00 00"},
        {"1015", BuildDownGame(0x01020304, 5001, 42),
         "F7 03 E8 03 04 03 02 01 89 13 00 00 2A 00 00 00"},
        {"1016", BuildRunReport(7, 5001, 99999), "F8 03 E8 03 07 00 00 00 89 13 00 00 9F 86 01 00"},
        {"1018", BuildGameNews(5001, 42), "FA 03 E8 03 89 13 00 00 2A 00 00 00"},
        {"1019", BuildClientState(7, 0, 0), "FB 03 E8 03 07 00 00 00 00 00 00 00 00 00 00 00"},
        {"1020", BuildGameTools(42), "FC 03 E8 03 00 00 00 00 2A 00 00 00"},
        {"1022", BuildUserStat(5001), "FE 03 E8 03 89 13 00 00"},
        {"1024", BuildUploadSlot(digest, 0x0102030405ULL, texts),
         "00 04 E8 03 01 00 00 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
         "05 04 03 02 01 00 00 00 01 01 00 61 00 00 04 00 63 3A 2F 78 03 00 72 61 72"},
        {"1026", BuildUploadDone(digest),
         "02 04 E8 03 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"},
        {"1028", BuildGetAd(), "04 04 E8 03 00 00 00 00 01 00 00 00"},
        {"1030", BuildOnline(5001), "06 04 E8 03 89 13 00 00 01 00 00 00 00 00"},
        {"1031", BuildDownGameList(5001), "07 04 E8 03 89 13 00 00"},
        {"1035", BuildGameUpdate(5001, 7), "0B 04 E8 03 89 13 00 00 07 00 00 00"},
        {"1036", BuildGameUpdateNote(5001, 7), "0C 04 E8 03 89 13 00 00 07 00 00 00"},
        {"1037", BuildCheckPoints(5001, 1001), "0D 04 E8 03 89 13 00 00 E9 03 00 00"},
        {"1038 empty text", BuildActionReport(7, 42, 2, 0x0000000100000002LL, ""),
         "0E 04 E8 03 07 00 00 00 2A 00 00 00 02 02 00 00 00 01 00 00 00 00 00 00"},
        {"1038", BuildActionReport(7, 42, 1, 1, "ab"),
         "0E 04 E8 03 07 00 00 00 2A 00 00 00 01 01 00 00 00 00 00 00 00 02 00 61 62 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.record), c.hex) << c.name;
}

TEST(ServiceRecords, UsageBatchHoldsAtMostThirtyEventsOldestFirst) {
    // One event more than a batch takes. Area and time differ from event to event, so the order
    // and the dropped one can be recognised.
    std::vector<USERHABIT_DATA> events(31);
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].engineUserId = 7;
        events[i].userId = 5001;
        events[i].gameId = 42;
        events[i].areaId = 0x30000001 + static_cast<uint32_t>(i);
        events[i].time = 1700000000 + static_cast<int64_t>(i);
    }
    const std::string one = BuildUsageEvents(events.data(), 1);
    EXPECT_EQ(Hex(one),
              "DC 05 E8 03 01 07 00 00 00 3C CC 89 00 89 13 00 00 2A 00 00 00 01 00 00 30 "
              "00 F1 53 65 00 00 00 00");

    const std::string full = BuildUsageEvents(events.data(), 31);
    // Five bytes of head, the last being the event count, then 28 bytes for each event: 845 in
    // total.
    ASSERT_EQ(full.size(), 5u + 28u * 30u);
    EXPECT_EQ(static_cast<unsigned char>(full[4]), 30);
    // The thirtieth record starts at 5 + 28 * 29 = 817. It must equal events[29], so the batch is
    // cut at the end and events[30] is left out.
    const auto* last = reinterpret_cast<const unsigned char*>(full.data() + 5 + 28 * 29);
    EXPECT_EQ(DecodeUserHabit(last), events[29]);
}

TEST(ServiceRecords, TextsEndAtTheirNulOrAtTheEndOfTheReply) {
    // The result is the byte at 8, a two-byte length of 5 follows, and the text starts at 11. The
    // length is not relied on: "abc" ends at its NUL although 5 is announced, and a reply that
    // stops after the head gives an empty text.
    const std::string head = Bytes({0xF4, 0x03, 0xE8, 0x03, 0, 0, 0, 0, 1, 5, 0});
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> text;
    } cases[] = {
        {"terminated", head + "abc" + std::string(1, '\0') + "zz", "abc"},
        {"unterminated", head + "abcde", "abcde"},
        {"empty", head, ""},
        {"cut before the result", head.substr(0, 8), std::nullopt},
        {"another code", Bytes({0xF5, 0x03, 0, 0, 0, 0, 0, 0, 1, 0, 0}) + "x", std::nullopt},
    };
    for (const Case& c : cases) {
        auto answer = ParseGameInfoReply(ReplyReader(c.reply));
        ASSERT_EQ(answer.has_value(), c.text.has_value()) << c.name;
        if (answer) {
            EXPECT_EQ(answer->text, *c.text) << c.name;
        }
        // The general reader has to agree with the specific parser on the same replies, including
        // those without an answer.
        EXPECT_EQ(ReplyReader(c.reply).SuccessText(kCmdGameInfoReply), c.text) << c.name;
    }
}

TEST(ServiceRecords, GameInfoReplyWithAnotherResultKeepsTheResultWithoutText) {
    // Result 0 still gives an answer, so a caller can tell a refusal from a broken reply, but the
    // "xyz" that follows is not passed on.
    auto answer =
        ParseGameInfoReply(ReplyReader(Bytes({0xF4, 0x03, 0, 0, 0, 0, 0, 0, 0, 3, 0}) + "xyz"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result, 0);
    EXPECT_EQ(answer->text, "");
}

TEST(ServiceRecords, DownloadedGamesCountIsCutToTheIdsPresent) {
    // The count is at 8 and the ids start at 12, four bytes each.
    const std::string head = Bytes({0x07, 0x04, 0xE8, 0x03, 0, 0, 0, 0});
    const std::string ids = Le32(42) + Le32(7) + Le32(1001);
    std::string oneFragment = head + Le32(1000000) + ids;
    // The zero fill cannot be told from ids, so a count of a million is cut to what the piece can
    // hold: (1284 - 12) / 4 = 318.
    oneFragment.resize(1284, '\0');  // a whole piece, zero-filled after the message
    struct Case {
        const char* name;
        std::string reply;
        // No value means the reply is rejected because the count itself is incomplete; a list of
        // length 0 is a valid answer.
        std::optional<size_t> count;
    } cases[] = {
        {"as announced", head + Le32(3) + ids, 3},
        {"fewer than present", head + Le32(2) + ids, 2},
        {"count 0", head + Le32(0) + ids, 0},
        {"more than present", head + Le32(5) + ids, 3},
        {"a million in one piece", oneFragment, (1284 - 12) / 4},
        {"count cut off", head + Bytes({1, 0}), std::nullopt},
        {"count only", head + Le32(0xFFFFFFFF), 0},
    };
    for (const Case& c : cases) {
        auto list = ParseDownGameListReply(ReplyReader(c.reply));
        ASSERT_EQ(list.has_value(), c.count.has_value()) << c.name;
        if (!list) continue;
        ASSERT_EQ(list->size(), *c.count) << c.name;
        const std::vector<uint32_t> expected = {42, 7, 1001};
        // Checks the three real ids at most; beyond them the long case holds zero fill.
        for (size_t i = 0; i < list->size() && i < 3; ++i) EXPECT_EQ((*list)[i], expected[i]);
    }
}

TEST(ServiceRecords, FixedFieldsOutsideTheReplyAreMissing) {
    // The three numbers lie at 8, 12 and 16, so the reply needs 20 bytes. With 19 the whole answer
    // is missing, not just the level.
    const std::string stat =
        Bytes({0xFF, 0x03, 0, 0, 0, 0, 0, 0}) + Le32(120) + Le32(1500) + Le32(4);
    auto full = ParseUserStatReply(ReplyReader(stat));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->onlineHours, 120u);
    EXPECT_EQ(full->points, 1500u);
    EXPECT_EQ(full->level, 4u);
    EXPECT_FALSE(ParseUserStatReply(ReplyReader(stat.substr(0, stat.size() - 1))));

    // Points: any reply code, the byte at +12.
    const std::string points = Bytes({0x99, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(ParseCheckPointsReply(ReplyReader(points)), 1);
    EXPECT_FALSE(ParseCheckPointsReply(ReplyReader(points.substr(0, 12))));

    // The permission is a four-byte number at 12, so 16 bytes are enough and 15 are not.
    const std::string permission = Bytes({0xF7, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Le32(2);
    EXPECT_EQ(ParseDownGameReply(ReplyReader(permission)), 2);
    EXPECT_FALSE(ParseDownGameReply(ReplyReader(permission.substr(0, 15))));

    // An acknowledgement needs the expected code, 1038 or 0x040E, and a 1 in the byte at 4. A 0
    // there, a missing byte or another code does not count.
    EXPECT_TRUE(IsAcknowledged(ReplyReader(Bytes({0x0E, 0x04, 0xE8, 0x03, 1})), 1038));
    EXPECT_FALSE(IsAcknowledged(ReplyReader(Bytes({0x0E, 0x04, 0xE8, 0x03, 0})), 1038));
    EXPECT_FALSE(IsAcknowledged(ReplyReader(Bytes({0x0E, 0x04, 0xE8, 0x03})), 1038));
    EXPECT_FALSE(IsAcknowledged(ReplyReader(Bytes({0xDC, 0x05, 0xE8, 0x03, 1})), 1038));
    // One byte is too short for the two-byte code.
    EXPECT_FALSE(ReplyReader(Bytes({0x0E})).Code());
}

TEST(ServiceRecords, UpdateAndUploadRepliesReadTheirOwnOffsets) {
    // The versions lie at 8 and 12, the result at 16 and the text at 19, after a two-byte length.
    std::string update = Bytes({0x0B, 0x04, 0, 0}) + Le32(7) + Le32(3) + Le32(4) +
                         Bytes({1, 4, 0}) + "new" + std::string(1, '\0');
    auto parsed = ParseGameUpdateReply(ReplyReader(update));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 3u);
    EXPECT_EQ(parsed->newVersion, 4u);
    EXPECT_EQ(parsed->text, "new");
    // Clearing the result takes the whole answer away, unlike the game-info reply, which keeps its
    // result.
    update[16] = 0;
    EXPECT_FALSE(ParseGameUpdateReply(ReplyReader(update)));

    // The text starts at 23 and runs to the end of the reply. With exactly 23 bytes it is empty
    // but present; with 22 there is no answer.
    const std::string slot = Bytes({0x01, 0x04}) + std::string(21, '\x07') + "u:p@h:21";
    EXPECT_EQ(ParseUploadSlotReply(ReplyReader(slot)), "u:p@h:21");
    EXPECT_EQ(ParseUploadSlotReply(ReplyReader(slot.substr(0, 23))), "");
    EXPECT_FALSE(ParseUploadSlotReply(ReplyReader(slot.substr(0, 22))));

    // The kind is the number at 4, the result byte is at 8, and the text starts at 11. It has no
    // NUL here and ends with the reply.
    const std::string ad = Bytes({0x05, 0x04, 0, 0}) + Le32(1) + Bytes({1, 3, 0}) + "<a>";
    auto adReply = ParseAdReply(ReplyReader(ad));
    ASSERT_TRUE(adReply);
    EXPECT_EQ(adReply->kind, 1u);
    EXPECT_EQ(adReply->text, "<a>");
}

}  // namespace
