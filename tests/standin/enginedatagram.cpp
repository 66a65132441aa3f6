/*
 * Builds and reads datagrams of a little-endian binary format. EngineRecord collects a command
 * record through chained calls that append to one string, and Datagram puts the header in front.
 * EngineDatagram reads fields back by their offset in the record, and a read past the end gives
 * zeros or an empty string, so short datagrams need no check beforehand.
 */
#include "standin/enginedatagram.h"

#include <arpa/inet.h>

#include <cstring>

namespace standin {

namespace {

// Lowest byte first: 0x1234 in 2 bytes is written as 34 12.
void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string EngineHeader(int32_t sequence, uint8_t count, uint8_t index) {
    std::string header(1, '\0');
    PutLe(header, static_cast<uint32_t>(sequence), 4);
    header.push_back(static_cast<char>(count));
    header.push_back(static_cast<char>(index));
    header.append(4, '\0');
    return header;
}

EngineRecord::EngineRecord(uint8_t command, uint8_t status) {
    record_.push_back(static_cast<char>(command));
    record_.push_back(static_cast<char>(status));
}

EngineRecord& EngineRecord::U8(uint8_t v) {
    PutLe(record_, v, 1);
    return *this;
}

EngineRecord& EngineRecord::U16(uint16_t v) {
    PutLe(record_, v, 2);
    return *this;
}

EngineRecord& EngineRecord::U64(uint64_t v) {
    PutLe(record_, v, 8);
    return *this;
}

EngineRecord& EngineRecord::Bytes(const std::string& bytes) {
    record_ += bytes;
    return *this;
}

EngineRecord& EngineRecord::Address(const std::string& ipv4) {
    // Stays zero when the text is no IPv4 address, so the block keeps its 17 bytes either way.
    in_addr address{};
    ::inet_pton(AF_INET, ipv4.c_str(), &address);
    record_.push_back(4);
    record_.append(12, '\0');
    record_.append(reinterpret_cast<const char*>(&address.s_addr), 4);
    return *this;
}

EngineRecord& EngineRecord::Text(const std::string& text) {
    PutLe(record_, text.size(), 2);
    record_ += text;
    return *this;
}

std::string EngineRecord::Datagram(int32_t sequence, uint8_t count, uint8_t index) const {
    return EngineHeader(sequence, count, index) + record_;
}

int32_t EngineDatagram::Sequence() const {
    uint32_t v = 0;
    // From the top byte at offset 4 down to offset 1; offset 0 is the header's leading zero byte.
    for (int i = 4; i >= 1; --i) v = (v << 8) | At(static_cast<size_t>(i));
    return static_cast<int32_t>(v);
}

uint16_t EngineDatagram::U16(size_t at) const {
    return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8));
}

uint64_t EngineDatagram::U64(size_t at) const {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | U8(at + static_cast<size_t>(i));
    return v;
}

std::string EngineDatagram::Bytes(size_t at, size_t n) const {
    // substr throws when the start lies past the end; a field that only runs over the end is cut
    // short.
    if (11 + at >= bytes.size()) return {};
    return bytes.substr(11 + at, n);
}

std::string EngineDatagram::AddressAt(size_t at) const {
    // Skips the family byte and twelve zeros; a truncated block yields fewer than 4 bytes and an
    // empty text.
    std::string raw = Bytes(at + 13, 4);
    if (raw.size() != 4) return {};
    in_addr address{};
    std::memcpy(&address.s_addr, raw.data(), 4);
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address, text, sizeof(text)) ? text : "";
}

}  // namespace standin
