/*
 * Packs a window id with its check value into the shared block and unpacks it again. Both
 * directions derive the same table offset from the key phrase, so writer and reader must use the
 * same phrase.
 */
#include "sharedata.h"

#include "common/checksum.h"
#include "platform/platformsettings.h"

namespace {

uint32_t ScrambleOffset(const std::string& keyPhrase) {
    return Crc32Update(keyPhrase.data(), keyPhrase.size());
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

ShareDataBytes EncodeShareData(uint32_t windowId, const std::string& keyPhrase) {
    ShareDataBytes block{};
    WriteU32(block.data() + 4, windowId);
    WriteU32(block.data(), Crc32Update(block.data() + 4, 4));
    // The check is computed over the plain id, so scrambling comes last here and is undone first
    // in DecodeShareData; XOR with the same bytes restores them.
    XorWithTable(ScrambleOffset(keyPhrase), block.data(), block.size());
    return block;
}

std::optional<uint32_t> DecodeShareData(const ShareDataBytes& scrambled,
                                        const std::string& keyPhrase) {
    ShareDataBytes block = scrambled;
    XorWithTable(ScrambleOffset(keyPhrase), block.data(), block.size());
    const uint32_t windowId = ReadU32(block.data() + 4);
    // Id 0 is refused even when its check value fits.
    if (ReadU32(block.data()) != Crc32Update(block.data() + 4, 4) || windowId == 0)
        return std::nullopt;
    return windowId;
}

std::string ShareDataKeyPhrase() {
    return platform::PlatformSetting(platform::setting::kKeyPhrase);
}
