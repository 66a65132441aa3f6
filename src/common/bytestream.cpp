#include "common/bytestream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kMaxStringBytes = 0xFFFF;  // what a 16-bit count can say
}

CByteStream::CByteStream(const void* data, int length) {
    if (data && length > 0 && Reserve(length)) std::memcpy(m_data, data, size_t(length));
}

CByteStream::~CByteStream() {
    std::free(m_data);
}

bool CByteStream::Reserve(int n) {
    if (n < 0) return false;
    if (n == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
        m_position = 0;
        return true;
    }
    auto* block = static_cast<char*>(std::realloc(m_data, size_t(n)));
    if (!block) return false;
    if (n > m_size) std::memset(block + m_size, 0, size_t(n - m_size));
    m_data = block;
    m_size = n;
    if (m_position > n) m_position = n;
    return true;
}

int CByteStream::Write(const void* source, int n) {
    if (n < 0 || (n > 0 && !source)) return 0;
    if (n == 0) return 0;
    // Sizes are 32-bit: a write that would end past INT_MAX cannot be held.
    if (n > INT_MAX - m_position) return 0;
    int need = m_position + n;
    if (m_size < need) {
        int grown = need > INT_MAX / 2 ? INT_MAX : 2 * need;
        if (!Reserve(grown)) return 0;
    }
    std::memcpy(m_data + m_position, source, size_t(n));
    m_position += n;
    return n;
}

int CByteStream::Read(void* target, int n) {
    if (n <= 0 || !target) return 0;
    int available = m_size - m_position;
    int count = n < available ? n : available;
    if (count > 0) std::memcpy(target, m_data + m_position, size_t(count));
    if (count < n) std::memset(static_cast<char*>(target) + count, 0, size_t(n - count));
    m_position += count;
    return count;
}

int CByteStream::WriteString(const char* text) {
    return WriteString(text ? std::string(text) : std::string());
}

int CByteStream::WriteString(const std::string& text) {
    int count = text.size() > size_t(kMaxStringBytes) ? kMaxStringBytes : int(text.size());
    // Room for the count and the bytes first, so that a failure leaves nothing half-written.
    if (2 + count > INT_MAX - m_position) return 0;
    int need = m_position + 2 + count;
    if (m_size < need && !Reserve(need > INT_MAX / 2 ? INT_MAX : 2 * need)) return 0;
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
