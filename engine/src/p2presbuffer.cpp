/*
 * Ties one block of file data to the hash of its file and to the peers reading it, so that a cache
 * can find the block with Covers, copy from it with ReadBlock and see when nobody needs it.
 */
#include "p2presbuffer.h"

#include <algorithm>
#include <cstring>

namespace kestrel {

CP2PResBuffer::CP2PResBuffer(const uint8_t fileHash[16], std::unique_ptr<CPiece> block,
                             CP2PUploadPeer* firstRequester)
    : block_(std::move(block)) {
    std::memcpy(fileHash_, fileHash, sizeof(fileHash_));
    if (firstRequester) requesters_.push_back(firstRequester);
}

bool CP2PResBuffer::Covers(const uint8_t fileHash[16], uint64_t offset) const {
    if (!block_ || std::memcmp(fileHash_, fileHash, sizeof(fileHash_)) != 0) return false;
    // The subtraction comes after the lower bound check, so it cannot wrap. A block at 1000 with
    // 500 bytes covers 1000 to 1499.
    return offset >= block_->GetOffset() && offset - block_->GetOffset() < block_->GetSize();
}

int64_t CP2PResBuffer::ReadBlock(uint64_t offset, uint32_t length, uint8_t* out) const {
    if (!block_ || !out) return -1;
    return block_->Read(offset, length, out);
}

void CP2PResBuffer::AddRequester(CP2PUploadPeer* peer) {
    // Keeping each peer once lets a single RemoveRequester end its use, however many reads it
    // made.
    if (peer && !HasRequester(peer)) requesters_.push_back(peer);
}

void CP2PResBuffer::RemoveRequester(CP2PUploadPeer* peer) {
    requesters_.erase(std::remove(requesters_.begin(), requesters_.end(), peer), requesters_.end());
}

bool CP2PResBuffer::HasRequester(const CP2PUploadPeer* peer) const {
    return std::find(requesters_.begin(), requesters_.end(), peer) != requesters_.end();
}

}  // namespace kestrel
