#pragma once
// A growable byte serializer: integers little-endian without alignment, strings as a 16-bit byte
// count followed by that many CP936 bytes without a NUL.  One thread uses a stream at a time.
//
// A packed message is as long as the stream's block (GetSize), which after growth is up to twice
// the bytes written; grown bytes are zero, because the block is handed to other threads and to
// other processes.  Reading never leaves the block: what lies past its end reads as zeros.

#include "platform/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

class CByteStream {
public:
    CByteStream() = default;
    // A stream holding a copy of `length` bytes, for reading.
    CByteStream(const void* data, int length);
    ~CByteStream();
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // Copies n bytes to the position, first growing the block to twice the need when it is too
    // small.  Returns n, or 0 (and writes nothing) when n < 0 or the block cannot grow.
    int Write(const void* source, int n);
    // Copies up to n bytes from the position and returns how many; the part of `target` past the
    // end of the block is zero-filled.
    int Read(void* target, int n);
    // Resizes the block to exactly n bytes, keeping its contents and zero-filling new bytes; the
    // position is clamped to n.  False (nothing changed) when n < 0 or memory runs out.
    bool Reserve(int n);

    // An integer's own bytes, little-endian.  ReadValue fills what lies past the end with zeros.
    template <class T>
    int WriteValue(T value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "integers only");
        uint8_t bytes[sizeof(T)];
        platform::PutLe(bytes, static_cast<std::make_unsigned_t<Integer<T>>>(value));
        return Write(bytes, int(sizeof(T)));
    }
    template <class T>
    int ReadValue(T& value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "integers only");
        uint8_t bytes[sizeof(T)];
        int n = Read(bytes, int(sizeof(T)));
        value = static_cast<T>(platform::GetLe<std::make_unsigned_t<Integer<T>>>(bytes));
        return n;
    }

    // Writes min(length, 65,535) as a 16-bit count and then that many bytes of the text; returns
    // the bytes written (count + 2), or 0 when the block cannot grow.  The pointer form stops at
    // the text's NUL; the string form writes every byte.
    int WriteString(const char* text);
    int WriteString(const std::string& text);
    // Reads a 16-bit count L and L bytes; the text is those bytes up to the first NUL among them.
    // Returns the bytes consumed: L + 2, or less when the stream ends first.
    int ReadString(std::string& text);
    std::string ReadString();

    CByteStream& operator<<(const std::string& text) {
        WriteString(text);
        return *this;
    }
    CByteStream& operator<<(const char* text) {
        WriteString(text);
        return *this;
    }
    CByteStream& operator<<(int32_t value) {
        WriteValue(value);
        return *this;
    }
    CByteStream& operator<<(uint32_t value) {
        WriteValue(value);
        return *this;
    }
    CByteStream& operator>>(std::string& text) {
        ReadString(text);
        return *this;
    }
    CByteStream& operator>>(int32_t& value) {
        ReadValue(value);
        return *this;
    }
    CByteStream& operator>>(uint32_t& value) {
        ReadValue(value);
        return *this;
    }

    // The allocated size of the block (not the bytes written), and the block itself.
    int GetSize() const { return m_size; }
    const char* GetData() const { return m_data; }
    char* GetData() { return m_data; }

private:
    template <class T>
    using Integer = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                                std::type_identity<T>>::type;

    char* m_data = nullptr;  // owned; null when empty
    int m_size = 0;
    int m_position = 0;
};
