#include "common/checksum.h"

#include "platform/base64.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Stored salt of the scramble table.  These values are part of the data format: never change
// them.
// clang-format off
constexpr uint16_t kScrambleSalt[256] = {
    0x4DFA, 0xF3BC, 0xBD9F, 0x7342, 0xD90B, 0xEC41, 0x3002, 0x9C0B,
    0x17EE, 0x11EA, 0x3C5B, 0x6D9A, 0x7F0D, 0x8364, 0xC25D, 0x98E5,
    0xE55A, 0x7EDE, 0x11DB, 0xDE90, 0x2982, 0xF46E, 0x2EAD, 0x0E69,
    0x2402, 0x3032, 0x886F, 0xD555, 0x90DD, 0x1873, 0x64C1, 0x32AA,
    0x7F4A, 0x32D7, 0x3244, 0xDF2C, 0xB05C, 0xBD46, 0xB99E, 0x78F2,
    0x64B4, 0xA5A3, 0x83D9, 0x8B58, 0x65CB, 0x73EE, 0xE8D8, 0x60D6,
    0xE1A6, 0x585B, 0xE573, 0x61FC, 0x193C, 0x23C6, 0xC39B, 0xE3D9,
    0x2BEC, 0xB1C6, 0x04E6, 0xBCB3, 0x800F, 0x54CF, 0x620C, 0x6369,
    0xDC77, 0xA196, 0x163A, 0xE6EB, 0x69AA, 0xD413, 0xD864, 0xBC70,
    0x0BD0, 0x5C2F, 0x8C5A, 0x6256, 0x16F1, 0xB216, 0x5B64, 0x70EB,
    0x7B8C, 0xCC6B, 0x4E21, 0xDFF7, 0x7682, 0x3FFE, 0xA261, 0x2C6D,
    0x2CFD, 0x5995, 0x1E7A, 0xEE4C, 0x2CFF, 0x6FC2, 0x3B64, 0x2ED7,
    0x7467, 0xFD7F, 0x0344, 0x83D5, 0xD2B6, 0x8276, 0x7AFC, 0xAD71,
    0x2E81, 0x2A7B, 0x87E7, 0xA4C2, 0x3B72, 0x187D, 0x8CDF, 0x5A06,
    0x2F0D, 0xF919, 0xB287, 0x84CD, 0x9971, 0x6227, 0x43E3, 0xAF46,
    0xA6EE, 0xFDF7, 0x09FA, 0xC149, 0xE21E, 0xD954, 0x2A84, 0x5B7F,
    0xDC6D, 0x9C76, 0x4151, 0x7DD9, 0x192E, 0x6C47, 0xDA7B, 0xC7A5,
    0xDF9F, 0xB575, 0x3B2C, 0xA1EE, 0x13BF, 0x5B9B, 0xD6EB, 0xBFC1,
    0xB7FD, 0x8EC0, 0x174E, 0x68AB, 0xDD18, 0x2861, 0xFB8D, 0xD524,
    0xBD9A, 0xCAF5, 0x38ED, 0xE8C1, 0x5734, 0xE32C, 0x3A02, 0x7969,
    0x5B05, 0xA628, 0xACC7, 0x092C, 0xFCEF, 0x70E6, 0x5D3E, 0x9102,
    0x9465, 0x5D0A, 0xD2CE, 0x5DBF, 0x371E, 0x9617, 0x45C4, 0xF6D4,
    0xDB45, 0x5C61, 0xF0FA, 0xAC4F, 0x2A21, 0x328F, 0xF5A4, 0xBFEA,
    0xF131, 0xF0E6, 0xA7A5, 0xE019, 0xB3D9, 0xB641, 0x84AC, 0x26C0,
    0x6A56, 0x0FA1, 0xEB3E, 0x86CE, 0x2B2C, 0xFE1C, 0xD167, 0x987B,
    0xB3E4, 0x8697, 0xB9BE, 0xE099, 0x5A24, 0xF074, 0xE4B8, 0x6390,
    0x39FE, 0x5D8B, 0x93F4, 0x3BD0, 0x289A, 0xDDB8, 0x64A0, 0x7BB2,
    0x0D94, 0xA9C4, 0xBB8E, 0x513D, 0x9DC4, 0xC475, 0xAA40, 0xCAD5,
    0x32E5, 0xED10, 0x8C9D, 0x2C20, 0x9F65, 0x6FB1, 0x95C0, 0x127F,
    0xDDD7, 0xDBCB, 0x2BE4, 0x69B5, 0x6027, 0x2CC8, 0x82CC, 0xF544,
    0xDE6A, 0x6126, 0xC9B4, 0x4F1E, 0xA1F8, 0x5641, 0xE17F, 0xFA53,
    0xEE5A, 0xEBA9, 0x4139, 0x0255, 0x2475, 0x6335, 0xC47F, 0x3D22,
};
// clang-format on

// Word i of the scramble table mixes CRC entry i with the salt of i (low half) and of 255 - i
// (high half), rotated by i mod 32; the table's bytes are the words in little-endian order.
constexpr std::array<uint8_t, 1024> MakeScrambleTable() {
    std::array<uint8_t, 1024> bytes{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t salt = (uint32_t{kScrambleSalt[255 - i]} << 16) | kScrambleSalt[i];
        uint32_t r = i & 31;
        uint32_t mixed = r ? (salt << r) | (salt >> (32 - r)) : salt;
        uint32_t word = kCrcTable[i] ^ mixed;
        for (uint32_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return bytes;
}
// A compile-time constant: it exists before any code runs and is never freed, so no caller can
// reach it outside its lifetime.
constexpr std::array<uint8_t, 1024> kScrambleTable = MakeScrambleTable();

std::mutex g_keyMutex;  // guards g_key
std::string g_key(kDefaultHexScrambleKey);

bool IsKeyChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string UpToNul(std::string s) {
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

}  // namespace

uint32_t Crc32Update(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t reg = 0xFFFFFFFEu;
    for (size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ kCrcTable[(p[i] ^ reg) & 0xFF];
    return reg;
}

void XorWithTable(uint32_t offset, void* buffer, size_t length) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) p[i] ^= kScrambleTable[(offset + i) & 0x3FF];
}

bool SetHexScrambleKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!IsKeyChar(c)) return false;
    std::lock_guard lock(g_keyMutex);
    g_key.assign(key);
    return true;
}

std::string GetHexScrambleKey() {
    std::lock_guard lock(g_keyMutex);
    return g_key;
}

std::string HexEncodeXor(const char* text) {
    std::string out;
    if (!text) return out;
    const std::string key = GetHexScrambleKey();
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t n = std::strlen(text);
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]) ^ static_cast<uint8_t>(key[i % key.size()]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string HexDecodeXor(const char* text) {
    std::string out;
    if (!text) return out;
    const std::string key = GetHexScrambleKey();
    size_t pairs = std::strlen(text) / 2;
    out.reserve(pairs);
    uint8_t value = 0;
    for (size_t i = 0; i < pairs; ++i) {
        int hi = HexDigit(text[2 * i]);
        int lo = HexDigit(text[2 * i + 1]);
        if (hi >= 0 && lo >= 0) value = static_cast<uint8_t>(hi << 4 | lo);
        char c = static_cast<char>(value ^ static_cast<uint8_t>(key[i % key.size()]));
        if (c == '\0') break;
        out += c;
    }
    return out;
}

std::string Base64Encode(const void* data, ptrdiff_t length) {
    if (!data) return {};
    const auto* text = static_cast<const char*>(data);
    return platform::EncodeBase64(
        std::string_view(text, length < 0 ? std::strlen(text) : size_t(length)));
}

std::string Base64Decode(const char* text, ptrdiff_t length) {
    std::string out;
    if (!text) return out;
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    while (n > 0 && text[n - 1] == '=') --n;
    out.reserve(n / 4 * 3 + 2);
    uint32_t acc = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = platform::Base64Value(text[i]);
        if (v < 0) continue;
        acc = acc << 6 | uint32_t(v);
        if (++count == 4) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>(acc >> 8);
            out += static_cast<char>(acc);
            acc = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += static_cast<char>(acc >> 4);
    } else if (count == 3) {
        out += static_cast<char>(acc >> 10);
        out += static_cast<char>(acc >> 2);
    }
    return UpToNul(std::move(out));
}
