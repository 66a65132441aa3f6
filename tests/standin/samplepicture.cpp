/*
 * Draws a PNG without an image library. The name is hashed into two colours, the pixels are laid
 * out as raw RGB rows, zlib packs them, and Chunk wraps the header, the data and the end mark. If
 * compression fails the result is an empty string.
 */
#include "standin/samplepicture.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace standin {
namespace {

void PutBe32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data. IEND thus has length
// 0 but a checksum over its four letters. The type must have at least four characters.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBe32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

struct Rgb {
    uint8_t r, g, b;
};

Rgb ColourOf(uint32_t hash) {
    // Bright, saturated colours: one channel high, one low, one anywhere.
    const uint8_t any = static_cast<uint8_t>(hash >> 8);
    switch (hash % 3) {
        case 0:
            return {230, any, 60};
        case 1:
            return {60, 200, any};
        default:
            return {any, 70, 220};
    }
}

// Blends linearly from a to b; at must not exceed of, or the unsigned difference wraps. Mixing 230
// and 60 at 50 of 100 gives (11500 + 3000) / 100 = 145.
uint8_t Mix(uint8_t a, uint8_t b, uint32_t at, uint32_t of) {
    return static_cast<uint8_t>((a * (of - at) + b * at) / std::max<uint32_t>(of, 1));
}

}  // namespace

std::string DrawPicture(std::string_view name, uint32_t width, uint32_t height) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    // Swapping the halves leaves hash % 3 unchanged, as 65536 is 1 modulo 3. Both colours
    // therefore use the same case and can differ only in the free channel.
    const Rgb top = ColourOf(hash), bottom = ColourOf(hash >> 16 | hash << 16);
    const int32_t cx = static_cast<int32_t>(width / 2), cy = static_cast<int32_t>(height / 2);
    const int32_t radius = static_cast<int32_t>(std::min(width, height) / 3);

    std::string rows;
    rows.reserve((width * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0');  // no filter
        for (uint32_t x = 0; x < width; ++x) {
            Rgb p{Mix(top.r, bottom.r, y, height), Mix(top.g, bottom.g, y, height),
                  Mix(top.b, bottom.b, y, height)};
            const int32_t dx = static_cast<int32_t>(x) - cx, dy = static_cast<int32_t>(y) - cy;
            if (dx * dx + dy * dy <= radius * radius) p = {255, 255, 255};
            // Tested after the disc so that the frame wins where they overlap. Adding 2 to x
            // avoids the wrap that width - 2 would have for a width of 1.
            if (x < 2 || y < 2 || x + 2 >= width || y + 2 >= height) p = {40, 40, 40};
            rows.push_back(static_cast<char>(p.r));
            rows.push_back(static_cast<char>(p.g));
            rows.push_back(static_cast<char>(p.b));
        }
    }
    // Goes in as the buffer's capacity and comes back as the packed length, which IDAT uses.
    uLongf packedSize = compressBound(rows.size());
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  rows.size(), Z_BEST_COMPRESSION) != Z_OK)
        return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBe32(header, width);
    PutBe32(header, height);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", std::string(reinterpret_cast<char*>(packed.data()), packedSize));
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace standin
