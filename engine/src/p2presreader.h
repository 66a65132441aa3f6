#pragma once
// CP2PResReader: the block cache of the serving side.  Data is read from a known file's data
// file a block at a time (up to kBlockSize bytes of one part) and kept while some client reads
// inside it, so the unit requests that walk through a block cost one disk read.  Each client
// reads from one block at a time: when it moves to another block it leaves the one before, and
// a block nobody reads from any more is freed.
//
// Only parts that are complete and verified are ever read: a block of any other part is never
// loaded, so a part not yet downloaded is never served as the zeros of the pre-allocated file.
//
// Threads: the lock guards the buffer list.  The upload manager calls Read and ReleasePeer with
// its peers lock held (lock order: peers lock, reader lock, known-file list lock, file lock);
// a block is loaded from disk outside the reader's lock.

#include "optex.h"
#include "p2presbuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel {

class CP2PUploadPeer;

class CP2PResReader {
public:
    CP2PResReader() = default;
    virtual ~CP2PResReader();
    CP2PResReader(const CP2PResReader&) = delete;
    CP2PResReader& operator=(const CP2PResReader&) = delete;

    // How many bytes of [offset, offset + length) may be served from the file with that hash:
    // the length cut at the end of the file, or 0 when the file is not known, the offset lies
    // at or past its end, or any part the range touches is not complete.
    static uint32_t Servable(const uint8_t fileHash[16], uint64_t offset, uint32_t length);

    // Copies bytes from `offset` on, at most `length`, up to the end of the block that holds
    // `offset`; the peer reads from that block from now on.  The count, or -1 when the block
    // cannot be had (unknown file, part not complete, nothing on disk there).
    int64_t Read(CP2PUploadPeer* peer, const uint8_t fileHash[16], uint64_t offset, uint32_t length,
                 uint8_t* out);
    // The peer reads from no block any more; blocks left without readers are freed.
    void ReleasePeer(CP2PUploadPeer* peer);

    size_t BufferCount() const;

private:
    // Reads the block that holds `offset` from a complete part of the file; null when it
    // cannot be had.
    static std::unique_ptr<CPiece> LoadBlock(const uint8_t fileHash[16], uint64_t offset);
    // Removes the peer from every buffer but `keep` and frees the buffers left unread.  Lock
    // held.
    void LeaveOthers(CP2PUploadPeer* peer, const CP2PResBuffer* keep);

    mutable Optex lock_;
    std::vector<std::unique_ptr<CP2PResBuffer>> buffers_;
};

}  // namespace kestrel
