#pragma once
// Datagrams of the download engine's UDP protocol as its servers see them, built and read field
// by field from the wire format: an 11-byte header (a zero byte, the 32-bit sequence, fragment
// count and index, four zero bytes), then the command record (command code, status byte,
// fields).  Integers are little-endian; an address block is 17 bytes (family 4, twelve zero
// bytes, the IPv4 address in network order); a text is a 16-bit length and its bytes.
//
// Written apart from the engine's own code, so that tests check the engine against the format.

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

// A command record, field by field.
class EngineRecord {
public:
    explicit EngineRecord(uint8_t command, uint8_t status = 0);

    EngineRecord& U8(uint8_t v);
    EngineRecord& U16(uint16_t v);
    EngineRecord& U64(uint64_t v);
    EngineRecord& Bytes(const std::string& bytes);
    // The 17-byte address block of a dotted IPv4 text.
    EngineRecord& Address(const std::string& ipv4);
    EngineRecord& Text(const std::string& text);

    const std::string& record() const { return record_; }
    // Header and record.
    std::string Datagram(int32_t sequence, uint8_t count = 1, uint8_t index = 0) const;

private:
    std::string record_;
};

std::string EngineHeader(int32_t sequence, uint8_t count = 1, uint8_t index = 0);

// One datagram a stand-in socket received, with where it came from.
struct EngineDatagram {
    uint8_t server = 0;      // the server type of the socket it arrived at (EngineServers)
    bool otherPort = false;  // it arrived at that server's second port
    std::string fromHost;
    uint16_t fromPort = 0;
    std::string bytes;

    int32_t Sequence() const;
    uint8_t FragmentCount() const { return At(5); }
    uint8_t FragmentIndex() const { return At(6); }
    uint8_t Command() const { return At(11); }
    // Record fields by their offset from the start of the record (datagram offset 11); 0 or
    // empty past the end.
    uint8_t U8(size_t at) const { return At(11 + at); }
    uint16_t U16(size_t at) const;
    uint64_t U64(size_t at) const;
    std::string Bytes(size_t at, size_t n) const;
    // The dotted IPv4 text of the address block at `at`.
    std::string AddressAt(size_t at) const;
    size_t RecordSize() const { return bytes.size() > 11 ? bytes.size() - 11 : 0; }

private:
    uint8_t At(size_t offset) const {
        return offset < bytes.size() ? static_cast<uint8_t>(bytes[offset]) : 0;
    }
};

}  // namespace standin
