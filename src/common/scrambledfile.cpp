/*
 * Packs a text into a checksummed, scrambled container, unpacks it again, and moves the container
 * to and from disk. The CRC of the plain body serves twice, as check value and as scramble offset,
 * so it is stored unscrambled in the header: decoding reads it first, unscrambles the body with
 * it, and only then can verify the body. The wide-path overloads narrow the path and pass on to
 * the narrow ones.
 */
#include "common/scrambledfile.h"

#include "common/checksum.h"
#include "common/textutil.h"
#include "platform/atomicfile.h"
#include "platform/byteorder.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr char kMagic[4] = {'K', 'y', 'o', '.'};
constexpr uint32_t kHeaderValue = 16;
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 20;

uint32_t GetLe32(const std::string& in, size_t offset) {
    return platform::GetLe<uint32_t>(in.data() + offset);
}

}  // namespace

std::string EncodeScrambledText(const std::u16string& text) {
    std::string body = WideToAnsi(text);
    // The NUL is added before the length and CRC are taken, so both cover it: "ab" gives length 3
    // and a file of 23 bytes.
    body += '\0';
    const uint32_t length = static_cast<uint32_t>(body.size());
    const uint32_t crc = Crc32Update(body.data(), body.size());
    XorWithTable(crc, body.data(), body.size());

    std::string bytes(kMagic, sizeof(kMagic));
    platform::AppendLe<uint32_t>(bytes, kHeaderValue);
    platform::AppendLe<uint32_t>(bytes, kVersion);
    platform::AppendLe<uint32_t>(bytes, crc);
    platform::AppendLe<uint32_t>(bytes, length);
    return bytes + body;
}

bool DecodeScrambledText(const std::string& bytes, std::u16string& text) {
    // The size test comes first because the fixed-offset reads here and below need a whole header.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0 ||
        GetLe32(bytes, 4) != kHeaderValue) {
        return false;
    }
    const uint32_t crc = GetLe32(bytes, 12);
    const uint32_t length = GetLe32(bytes, 16);
    // Nothing follows the body: a length that does not match the file is damage.
    if (bytes.size() - kHeaderSize != length) return false;
    std::string body = bytes.substr(kHeaderSize);
    // XOR with the same table and offset undoes itself, so this is the same call as in encoding.
    XorWithTable(crc, body.data(), body.size());
    if (Crc32Update(body.data(), body.size()) != crc) return false;
    // Assigned only after every check has passed, which leaves the caller's text alone on failure.
    text = AnsiToWide(std::string_view(body.c_str()));  // up to the first NUL
    return true;
}

bool SaveScrambledFile(const std::u16string& text, const std::string& path) {
    return platform::WriteFileAtomically(path, EncodeScrambledText(text));
}

bool SaveScrambledFile(const std::u16string& text, const std::u16string& path) {
    auto narrow = platform::NarrowPath(path);
    return narrow && SaveScrambledFile(text, *narrow);
}

bool LoadScrambledFile(const std::string& path, std::u16string& text) {
    auto bytes = platform::ReadWholeFile(path);
    return bytes && DecodeScrambledText(*bytes, text);
}

bool LoadScrambledFile(const std::u16string& path, std::u16string& text) {
    auto narrow = platform::NarrowPath(path);
    return narrow && LoadScrambledFile(*narrow, text);
}
