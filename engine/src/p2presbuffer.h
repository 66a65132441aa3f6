#pragma once
// CP2PResBuffer: one block of a shared file held in memory for the clients reading from it.
// The block (a CPiece) starts at its offset in the file; its size is the number of bytes that
// were read.  The requesters are the clients that currently read inside this block; the reader
// frees the buffer when none is left.
//
// Threads: no lock of its own; CP2PResReader uses it only under the reader's lock.

#include "piece.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel {

class CP2PUploadPeer;

class CP2PResBuffer {
public:
    CP2PResBuffer(const uint8_t fileHash[16], std::unique_ptr<CPiece> block,
                  CP2PUploadPeer* firstRequester);
    CP2PResBuffer(const CP2PResBuffer&) = delete;
    CP2PResBuffer& operator=(const CP2PResBuffer&) = delete;

    // The block belongs to the file with that hash and holds the byte at `offset`.
    bool Covers(const uint8_t fileHash[16], uint64_t offset) const;
    // Copies min(length, bytes of the block from `offset` on); the count, or -1 when the offset
    // lies outside the block or there is no output.
    int64_t ReadBlock(uint64_t offset, uint32_t length, uint8_t* out) const;

    void AddRequester(CP2PUploadPeer* peer);  // once
    void RemoveRequester(CP2PUploadPeer* peer);
    bool HasRequester(const CP2PUploadPeer* peer) const;
    bool HasRequesters() const { return !requesters_.empty(); }


private:
    std::vector<CP2PUploadPeer*> requesters_;  // not owned
    uint8_t fileHash_[16];
    std::unique_ptr<CPiece> block_;
};

}  // namespace kestrel
