// The answer blocks the web-page bridge reads: a text that does not fit is cut between fields,
// and the block always holds a NUL-ended text with zeros after it.

#include "services/answerblock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AnswerBlock, TextThatDoesNotFitIsCutBetweenFields) {
    struct Case {
        std::string text;
        size_t blockSize;
        std::string fitted;
    } cases[] = {
        {"", 8, ""},
        {"1|22|333", 9, "1|22|333"},    // 8 bytes and the NUL
        {"1|22|333", 8, "1|22"},        // the last field would lose its last digit
        {"1|22|333|4", 9, "1|22|333"},  // cut right before a bar
        {"1|22|333", 5, "1|22"},        // the bar itself falls outside
        {"123456789", 5, ""},           // not even the first field fits
        {"1|2", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitAnswerText(c.text, c.blockSize), c.fitted) << c.text << " in " << c.blockSize;
}

TEST(AnswerBlock, BlockHoldsTheTextItsNulAndZeros) {
    std::vector<uint8_t> block(16, 0xEE);
    WriteAnswerBlock(block.data(), block.size(), "42|7|1001|99999");  // 15 bytes + NUL fits
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data())), "42|7|1001|99999");

    std::fill(block.begin(), block.end(), 0xEE);
    WriteAnswerBlock(block.data(), block.size(), "42|7|1001|999999");  // one byte too long
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data())), "42|7|1001");
    for (size_t i = 9; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
}

TEST(AnswerBlock, IdsAreJoinedByBars) {
    EXPECT_EQ(JoinIds(std::vector<uint32_t>{}), "");
    EXPECT_EQ(JoinIds(std::vector<uint32_t>{0}), "0");
    EXPECT_EQ(JoinIds(std::vector<uint32_t>{42, 7, 0xFFFFFFFF}), "42|7|-1");
}

TEST(AnswerBlock, ThousandIdsFillTheBlockWithWholeIdsOnly) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 1000; ++i) ids.push_back(100000 + i);  // 7 bytes each with the bar
    const std::string text = FitAnswerText(JoinIds(ids));
    EXPECT_LT(text.size(), kAnswerBlockSize);
    EXPECT_EQ(text.size() % 7, 6u);  // n ids and n - 1 bars
    EXPECT_EQ(text.substr(text.size() - 6), std::to_string(100000 + text.size() / 7));
}

}  // namespace
