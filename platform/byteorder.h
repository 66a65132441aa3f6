#pragma once
// Little-endian integers at a byte address and at the end of a byte string: the one packing of
// the program's wire records, data files and hashes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace platform {

// Writes the sizeof(T) bytes of v at p, lowest first.
template <typename T>
inline void PutLe(void* p, T v) {
    static_assert(std::is_unsigned_v<T>);
    auto* bytes = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Reads sizeof(T) bytes at p, lowest first.
template <typename T>
inline T GetLe(const void* p) {
    static_assert(std::is_unsigned_v<T>);
    const auto* bytes = static_cast<const unsigned char*>(p);
    T v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | bytes[i]);
    return v;
}

// Appends the sizeof(T) bytes of v to out, lowest first.
template <typename T>
inline void AppendLe(std::string& out, T v) {
    unsigned char bytes[sizeof(T)];
    PutLe(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

}  // namespace platform
