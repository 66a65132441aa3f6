#pragma once
// Little-endian integers at a byte address, and a record writer that appends them, for the
// packed records of the platform's services and of our own data files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

inline void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void PutU64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline uint64_t GetU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Builds a packed record in a string, field by field.
class RecordWriter {
public:
    RecordWriter& U8(uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    RecordWriter& U16(uint16_t v) { return Put(v, 2); }
    RecordWriter& U32(uint32_t v) { return Put(v, 4); }
    RecordWriter& U64(uint64_t v) { return Put(v, 8); }
    RecordWriter& Bytes(const void* data, size_t n) {
        bytes_.append(static_cast<const char*>(data), n);
        return *this;
    }
    // A 16-bit byte count and the bytes, without a NUL; a text longer than 65,535 bytes is cut.
    RecordWriter& CountedText(std::string_view text) {
        const size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
        U16(static_cast<uint16_t>(n));
        return Bytes(text.data(), n);
    }
    const std::string& str() const { return bytes_; }

private:
    RecordWriter& Put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    std::string bytes_;
};

}  // namespace wire
