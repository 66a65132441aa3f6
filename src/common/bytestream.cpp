#include "common/bytestream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kMaxStringBytes = 0xFFFF;  // what a 16-bit count can say
}

CByteStream::CByteStream(const void* data, int length) {
    if (data && length > 0 && Reserve(length)) std::memcpy(data_, data, size_t(length));
}

CByteStream::~CByteStream() {
    std::free(data_);
}

bool CByteStream::Reserve(int n) {
    if (n < 0) return false;
    if (n == 0) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        position_ = 0;
        return true;
    }
    auto* block = static_cast<char*>(std::realloc(data_, size_t(n)));
    if (!block) return false;
    if (n > size_) std::memset(block + size_, 0, size_t(n - size_));
    data_ = block;
    size_ = n;
    if (position_ > n) position_ = n;
    return true;
}

int CByteStream::Write(const void* source, int n) {
    if (n < 0 || (n > 0 && !source)) return 0;
    if (n == 0) return 0;
    // Sizes are 32-bit: a write that would end past INT_MAX cannot be held.
    if (n > INT_MAX - position_) return 0;
    int need = position_ + n;
    if (size_ < need) {
        int grown = need > INT_MAX / 2 ? INT_MAX : 2 * need;
        if (!Reserve(grown)) return 0;
    }
    std::memcpy(data_ + position_, source, size_t(n));
    position_ += n;
    return n;
}

int CByteStream::Read(void* target, int n) {
    if (n <= 0 || !target) return 0;
    int available = size_ - position_;
    int count = n < available ? n : available;
    if (count > 0) std::memcpy(target, data_ + position_, size_t(count));
    if (count < n) std::memset(static_cast<char*>(target) + count, 0, size_t(n - count));
    position_ += count;
    return count;
}

int CByteStream::WriteString(const char* text) {
    return WriteString(text ? std::string(text) : std::string());
}

int CByteStream::WriteString(const std::string& text) {
    int count = text.size() > size_t(kMaxStringBytes) ? kMaxStringBytes : int(text.size());
    // Room for the count and the bytes first, so that a failure leaves nothing half-written.
    if (2 + count > INT_MAX - position_) return 0;
    int need = position_ + 2 + count;
    if (size_ < need && !Reserve(need > INT_MAX / 2 ? INT_MAX : 2 * need)) return 0;
    WriteValue(static_cast<uint16_t>(count));
    Write(text.data(), count);
    return count + 2;
}

int CByteStream::ReadString(std::string& text) {
    uint16_t length = 0;
    int consumed = ReadValue(length);
    text.assign(length, '\0');
    int got = Read(text.data(), length);
    text.resize(size_t(got));
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return consumed + got;
}

std::string CByteStream::ReadString() {
    std::string text;
    ReadString(text);
    return text;
}
