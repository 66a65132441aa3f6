/*
 * Converts between whole messages and the datagrams that carry them, in both directions.
 * EncodeServiceMessage cuts a message into pieces and has EncodeServiceDatagram wrap each one;
 * DecodeServiceDatagram undoes one datagram and leaves joining the pieces to its caller. The CRC
 * is taken over plain bytes and then serves as the scramble offset, so decoding has to unscramble
 * before it can check.
 */
#include "standin/servicedatagram.h"

#include "common/checksum.h"

#include <algorithm>

namespace standin {

namespace {
constexpr size_t kHeaderSize = 16;
// The two leading 1 bytes and the four CRC bytes make up these 6; they stay unscrambled, because
// the decoder needs the CRC before it can undo the rest.
constexpr size_t kChecked = 6;
}  // namespace

std::string EncodeServiceDatagram(uint64_t id, unsigned count, unsigned index,
                                  std::string_view piece) {
    std::string d(kServiceDatagramSize, '\0');
    d[0] = 1;
    d[1] = 1;
    for (int i = 0; i < 8; ++i) d[6 + i] = static_cast<char>(id >> (8 * i));
    d[14] = static_cast<char>(count);
    d[15] = static_cast<char>(index);
    piece = piece.substr(0, kServicePieceSize);
    std::copy(piece.begin(), piece.end(), d.begin() + kHeaderSize);
    // Id, count, index, piece and zero fill must all be in place by now, and scrambling must come
    // after, or the CRC would not match on decoding.
    const uint32_t crc = Crc32Update(d.data() + kChecked, d.size() - kChecked);
    for (int i = 0; i < 4; ++i) d[2 + i] = static_cast<char>(crc >> (8 * i));
    XorWithTable(crc, d.data() + kChecked, d.size() - kChecked);
    return d;
}

std::vector<std::string> EncodeServiceMessage(std::string_view message, uint64_t id) {
    std::vector<std::string> datagrams;
    // Rounds up, with at least one datagram: 1284 bytes give 1, 1285 give 2, and an empty message
    // still gives 1, filled with zeros.
    const size_t count =
        std::max<size_t>(1, (message.size() + kServicePieceSize - 1) / kServicePieceSize);
    for (size_t i = 0; i < count; ++i) {
        // Hands over the whole rest of the message; EncodeServiceDatagram cuts it to one piece.
        std::string_view piece = i * kServicePieceSize < message.size()
                                     ? message.substr(i * kServicePieceSize)
                                     : std::string_view();
        datagrams.push_back(EncodeServiceDatagram(id, static_cast<unsigned>(count),
                                                  static_cast<unsigned>(i), piece));
    }
    return datagrams;
}

std::optional<ServiceFragment> DecodeServiceDatagram(std::string_view datagram) {
    if (datagram.size() < kHeaderSize) return std::nullopt;
    std::string d(datagram);
    uint32_t crc = 0;
    for (int i = 3; i >= 0; --i) crc = (crc << 8) | static_cast<unsigned char>(d[2 + i]);
    // XOR with the same table and offset a second time restores the plain bytes.
    XorWithTable(crc, d.data() + kChecked, d.size() - kChecked);
    if (Crc32Update(d.data() + kChecked, d.size() - kChecked) != crc) return std::nullopt;
    ServiceFragment f;
    for (int i = 7; i >= 0; --i) f.id = (f.id << 8) | static_cast<unsigned char>(d[6 + i]);
    f.count = static_cast<unsigned char>(d[14]);
    f.index = static_cast<unsigned char>(d[15]);
    f.piece = d.substr(kHeaderSize);
    return f;
}

}  // namespace standin
