#include "common/sharedata.h"

#include "common/checksum.h"

#include <cstring>

namespace {

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, kShareDataSize> EncodeShareData(uint32_t windowId, std::string_view keyPhrase) {
    std::array<uint8_t, kShareDataSize> bytes{};
    PutU32(bytes.data() + 4, windowId);
    PutU32(bytes.data(), Crc32Update(bytes.data() + 4, 4));
    XorWithTable(Crc32Update(keyPhrase.data(), keyPhrase.size()), bytes.data(), bytes.size());
    return bytes;
}

std::optional<uint32_t> DecodeShareData(const uint8_t* bytes, std::string_view keyPhrase) {
    uint8_t plain[kShareDataSize];
    std::memcpy(plain, bytes, sizeof plain);
    XorWithTable(Crc32Update(keyPhrase.data(), keyPhrase.size()), plain, sizeof plain);
    if (GetU32(plain) != Crc32Update(plain + 4, 4)) return std::nullopt;
    return GetU32(plain + 4);
}
