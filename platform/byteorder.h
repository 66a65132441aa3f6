#pragma once
// Little-endian integers at a byte address and at the end of a byte string: the one packing of
// the program's wire records, data files and hashes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace platform {

// On a little-endian machine both are one unaligned move: GCC at -O2 does not turn the byte
// loops into one (they would cost the MD4 loop a third of its speed), so they are only the
// fallback of other machines.

// Writes the sizeof(T) bytes of v at p, lowest first.
template <typename T>
inline void PutLe(void* p, T v) {
    static_assert(std::is_unsigned_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof(T));
    } else {
        auto* bytes = static_cast<unsigned char*>(p);
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Reads sizeof(T) bytes at p, lowest first.
template <typename T>
inline T GetLe(const void* p) {
    static_assert(std::is_unsigned_v<T>);
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof(T));
    } else {
        const auto* bytes = static_cast<const unsigned char*>(p);
        for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | bytes[i]);
    }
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
