#pragma once
// The 8-byte block "ToviClient Share Data" through which a second client and the web-page bridge
// find the running client's main window: {u32 check, u32 window id}, little-endian, the check
// being the CRC-32 variant of the window id's four bytes, and all eight bytes scrambled with the
// XOR table from the offset that the CRC of the platform's 24-character key phrase gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kShareDataBlockName = "ToviClient Share Data";
// The block of the client's previous generation: its presence alone means that client runs.
inline constexpr const char* kOldClientBlockName = "VeRadevMappingFile";
inline constexpr size_t kShareDataSize = 8;

using ShareDataBytes = std::array<uint8_t, kShareDataSize>;

// The scrambled block for a window id under the key phrase.
ShareDataBytes EncodeShareData(uint32_t windowId, const std::string& keyPhrase);
// The window id of a scrambled block, or nullopt when its check value does not hold (a block of
// another program, or one not written yet: all zeros never checks).
std::optional<uint32_t> DecodeShareData(const ShareDataBytes& block, const std::string& keyPhrase);
// The key phrase of the installation (platform.ini).
std::string ShareDataKeyPhrase();
