#pragma once
// The answer blocks that the web-page bridge reads ("ToviClient User Info", "ToviClient Down
// Games", "ToviClient Install Games"): 4096 bytes of shared memory holding one NUL-ended text in
// the system code page, the rest zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kAnswerBlockSize = 4096;

// The longest part of a "|"-separated text that fits a block of `blockSize` bytes with its NUL:
// the whole text when it fits, else the fields before the first one that does not fit, so that
// a reader never sees half a field.
std::string FitAnswerText(std::string_view text, size_t blockSize = kAnswerBlockSize);

// Writes the fitted text, its NUL and zeros up to the end of the block.
void WriteAnswerBlock(uint8_t* block, size_t blockSize, std::string_view text);

// Game ids as the answer blocks list them: "%d" for the first, "|%d" for every further one.
template <class Ids>
std::string JoinIds(const Ids& ids) {
    std::string text;
    for (auto id : ids) {
        if (!text.empty()) text += '|';
        text += std::to_string(static_cast<int32_t>(id));
    }
    return text;
}
