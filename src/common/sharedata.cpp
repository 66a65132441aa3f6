/*
 * Builds and reads the shared record: the check value guards the window id, and the key phrase's
 * checksum picks where in the table the scrambling of both starts.
 */
#include "common/sharedata.h"

#include "common/checksum.h"
#include "platform/byteorder.h"

#include <cstring>

using platform::GetLe;
using platform::PutLe;

std::array<uint8_t, kShareDataSize> EncodeShareData(uint32_t windowId, std::string_view keyPhrase) {
    std::array<uint8_t, kShareDataSize> bytes{};
    // The id goes in first, since the check value is computed from its stored bytes.
    PutLe<uint32_t>(bytes.data() + 4, windowId);
    PutLe<uint32_t>(bytes.data(), Crc32Update(bytes.data() + 4, 4));
    XorWithTable(Crc32Update(keyPhrase.data(), keyPhrase.size()), bytes.data(), bytes.size());
    return bytes;
}

std::optional<uint32_t> DecodeShareData(const uint8_t* bytes, std::string_view keyPhrase) {
    uint8_t plain[kShareDataSize];
    // Unscrambles a copy, so the caller's block keeps its contents; `bytes` must have
    // kShareDataSize readable bytes.
    std::memcpy(plain, bytes, sizeof plain);
    XorWithTable(Crc32Update(keyPhrase.data(), keyPhrase.size()), plain, sizeof plain);
    if (GetLe<uint32_t>(plain) != Crc32Update(plain + 4, 4)) return std::nullopt;
    return GetLe<uint32_t>(plain + 4);
}
