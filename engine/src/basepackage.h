#pragma once
// CBasePackage: one datagram of the engine's UDP protocol in memory: its bytes and the address
// of the other side (where it goes, or where it came from).
//
// Layout of every datagram (integers little-endian):
//   0      reserved, 0
//   1..4   sequence (signed 32-bit): fresh for a request, the request's for a reply
//   5      fragment count (1 except for multi-fragment data replies)
//   6      fragment index, 0-based
//   7..10  reserved, 0
//   11     command code: the first byte of the command record
//   12     status: 0 in everything this engine builds
// Reading a header byte past the end answers 0 and writing one does nothing, so a short
// datagram never reads out of bounds.  One thread at a time.

#include "buffer.h"
#include "communicationaddr.h"

#include <cstdint>

namespace kestrel {

class CBasePackage {
public:
    static constexpr uint32_t kHeaderSize = 11;
    static constexpr uint32_t kDefaultCapacity = 1500;
    // The longest datagram the engine receives; longer ones are dropped whole.
    static constexpr uint32_t kMaxDatagramSize = 1500;

    CBasePackage() : CBasePackage(kDefaultCapacity) {}
    explicit CBasePackage(uint32_t capacity);
    CBasePackage(const CBasePackage&) = delete;
    CBasePackage& operator=(const CBasePackage&) = delete;

    // Discards the contents and allocates `capacity` bytes.
    void Reserve(uint32_t capacity);

    uint8_t GetLeadByte() const { return ByteAt(0); }
    int32_t GetSequence() const;
    uint8_t GetFragmentCount() const { return ByteAt(5); }
    uint8_t GetFragmentIndex() const { return ByteAt(6); }
    void SetLeadByte(uint8_t value) { SetByte(0, value); }
    void SetSequence(int32_t value);
    void SetFragmentCount(uint8_t value) { SetByte(5, value); }
    void SetFragmentIndex(uint8_t value) { SetByte(6, value); }
    uint8_t GetCommand() const { return ByteAt(11); }
    uint8_t GetStatus() const { return ByteAt(12); }
    void SetCommand(uint8_t value) { SetByte(11, value); }
    void SetStatus(uint8_t value) { SetByte(12, value); }

    // The datagram length becomes n; bytes gained are not cleared.
    void SetLength(uint32_t n) { body_.Resize(n); }
    // Appends n bytes; answers n, or 0 when nothing could be appended.
    uint32_t Append(const void* source, uint32_t n);
    // The byte at offset, or null when there is no such byte.
    const uint8_t* GetData(uint32_t offset) const;
    uint8_t* GetData(uint32_t offset);
    uint32_t GetLength() const { return body_.used(); }
    uint32_t GetCapacity() const { return body_.capacity(); }

    void SetAddress(const CCommunicationAddr& address) { address_ = address; }
    const CCommunicationAddr& GetAddress() const { return address_; }
    CCommunicationAddr& GetAddress() { return address_; }

    bool SameSequence(const CBasePackage& other) const {
        return GetSequence() == other.GetSequence();
    }
    // The command code is one of the request codes.  36 and 40 are even but arrive unasked, so
    // they count as replies, as does every odd code.
    bool IsRequest() const { return IsRequestCode(GetCommand()); }
    static bool IsRequestCode(uint8_t code);

private:
    uint8_t ByteAt(uint32_t offset) const;
    void SetByte(uint32_t offset, uint8_t value);

    buffer_t body_;
    CCommunicationAddr address_;
};

}  // namespace kestrel
