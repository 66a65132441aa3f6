#pragma once
// Little-endian integers at a byte address, and a record writer that appends them, for the
// packed records of the platform's services and of our own data files.

#include "platform/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

inline void PutU16(unsigned char* p, uint16_t v) {
    platform::PutLe(p, v);
}
inline void PutU32(unsigned char* p, uint32_t v) {
    platform::PutLe(p, v);
}
inline void PutU64(unsigned char* p, uint64_t v) {
    platform::PutLe(p, v);
}
inline uint16_t GetU16(const unsigned char* p) {
    return platform::GetLe<uint16_t>(p);
}
inline uint32_t GetU32(const unsigned char* p) {
    return platform::GetLe<uint32_t>(p);
}
inline uint64_t GetU64(const unsigned char* p) {
    return platform::GetLe<uint64_t>(p);
}

// Builds a packed record in a string, field by field.
class RecordWriter {
public:
    RecordWriter& U8(uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    RecordWriter& U16(uint16_t v) { return Put(v); }
    RecordWriter& U32(uint32_t v) { return Put(v); }
    RecordWriter& U64(uint64_t v) { return Put(v); }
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
    template <typename T>
    RecordWriter& Put(T v) {
        platform::AppendLe(bytes_, v);
        return *this;
    }
    std::string bytes_;
};

}  // namespace wire
