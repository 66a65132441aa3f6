/*
 * Cuts a text to the whole fields that fit a fixed block and fills the block with them; at least
 * one byte is left over, so zeroing the rest also ends the text.
 */
#include "services/answerblock.h"

#include <cstring>

std::string FitAnswerText(std::string_view text, size_t blockSize) {
    if (blockSize == 0) return {};
    if (text.size() < blockSize) return std::string(text);
    // Room for blockSize - 1 bytes: keep what ends at a field boundary within that room.
    const size_t room = blockSize - 1;
    // With a block of 6, room is 5: "12|34|5" has a bar at 5 and keeps "12|34", while "12|345"
    // falls back to the bar at 2 and keeps "12". A first field that is too long gives an empty
    // text.
    if (text[room] == '|') return std::string(text.substr(0, room));
    const size_t bar = text.substr(0, room).rfind('|');
    if (bar == std::string_view::npos) return {};
    return std::string(text.substr(0, bar));
}

void WriteAnswerBlock(uint8_t* block, size_t blockSize, std::string_view text) {
    if (!block || blockSize == 0) return;
    const std::string fitted = FitAnswerText(text, blockSize);
    std::memcpy(block, fitted.data(), fitted.size());
    std::memset(block + fitted.size(), 0, blockSize - fitted.size());
}
