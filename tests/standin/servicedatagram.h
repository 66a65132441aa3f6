#pragma once
// The service datagram as the platform's servers see it: 1300 bytes, a 16-byte header and a
// 1284-byte piece of a message, checked with the CRC-32 variant over bytes 6..1299 and scrambled
// with the scramble table from byte 6 on, the CRC being the offset.  Written here from the format
// alone, with the project's checksum helpers, so that tests check the client against it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

constexpr size_t kServiceDatagramSize = 1300;
constexpr size_t kServicePieceSize = 1284;

struct ServiceFragment {
    uint64_t id = 0;
    unsigned count = 0;  // fragments of the message
    unsigned index = 0;
    std::string piece;  // the 1284 bytes after the header, zero fill included
};

// One datagram carrying `piece` (at most 1284 bytes, zero-filled after its end).  Any count and
// index can be written, so that tests can forge fragments.
std::string EncodeServiceDatagram(uint64_t id, unsigned count, unsigned index,
                                  std::string_view piece);
// A whole message as datagrams, in fragment order.
std::vector<std::string> EncodeServiceMessage(std::string_view message, uint64_t id);
// Unscrambles and checks one datagram; nullopt when it is shorter than its header or its CRC does
// not match.
std::optional<ServiceFragment> DecodeServiceDatagram(std::string_view datagram);

}  // namespace standin
