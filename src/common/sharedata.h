#pragma once
// The record in the shared block "ToviClient Share Data", through which the web-page bridge and a
// second starting client find the running client's main window.
//
// 8 bytes: u32 check value (Crc32Update of the next four bytes), u32 main-window id, both
// little-endian; all 8 bytes are then XORed with the scramble table from the offset
// Crc32Update(key phrase).  The client and the bridge must use the same key phrase (the
// platform setting KeyPhrase).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr const char* kShareDataBlockName = "ToviClient Share Data";
inline constexpr size_t kShareDataSize = 8;

// The stored bytes for a main-window id.
std::array<uint8_t, kShareDataSize> EncodeShareData(uint32_t windowId, std::string_view keyPhrase);

// The window id in stored bytes, or nullopt when the check value does not match (a block still
// zero, written by another program, or with another key phrase).
std::optional<uint32_t> DecodeShareData(const uint8_t* bytes, std::string_view keyPhrase);
