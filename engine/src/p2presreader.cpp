/*
 * Serves file data to uploading peers from blocks kept in memory. Read looks for a buffer that
 * covers the offset and otherwise loads the block from disk, then records the peer as its reader.
 * LeaveOthers takes the peer off its former blocks and frees those without readers, so the cache
 * follows the readers and has no size limit of its own. Servable works on the known-file list
 * alone and touches no buffer.
 */
#include "p2presreader.h"

#include "engineconst.h"
#include "knownfilemanager.h"

#include <algorithm>

namespace kestrel {

namespace {

// Every part [offset, offset + length) touches is listed and complete.  length > 0 and
// offset + length <= the file's size.
bool PartsComplete(const CKnownFile& file, uint64_t offset, uint64_t length) {
    // The -1 keeps a range that ends exactly on a part boundary out of the next part. With parts
    // of 10 bytes, offset 5 and length 5 touch part 0 only, while length 6 touches parts 0 and 1.
    const uint64_t first = offset / kPartSize, last = (offset + length - 1) / kPartSize;
    for (uint64_t p = first; p <= last; ++p) {
        const CKnownPartFile* part = file.FindPartByOffset(p * kPartSize);
        if (!part || part->GetState() != kPartComplete) return false;
    }
    return true;
}

}  // namespace

CP2PResReader::~CP2PResReader() {
    OptexLock guard(lock_);
    buffers_.clear();
}

uint32_t CP2PResReader::Servable(const uint8_t fileHash[16], uint64_t offset, uint32_t length) {
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager || length == 0) return 0;
    // Stays 0 unless the callback finds the whole clamped range complete.
    uint32_t servable = 0;
    manager->WithFile(fileHash, [&](CKnownFile& file) {
        const uint64_t size = file.GetSize();
        if (offset >= size) return;
        // size - offset cannot overflow now; offset + clamped <= size.
        const uint64_t clamped = std::min<uint64_t>(length, size - offset);
        if (PartsComplete(file, offset, clamped)) servable = static_cast<uint32_t>(clamped);
    });
    return servable;
}

std::unique_ptr<CPiece> CP2PResReader::LoadBlock(const uint8_t fileHash[16], uint64_t offset) {
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager) return nullptr;
    std::unique_ptr<CPiece> block;
    // The read happens under the list's lock (one block, at most kBlockSize bytes), so the file
    // cannot be released or deleted while its data is read.
    manager->WithFile(fileHash, [&](CKnownFile& file) {
        const uint64_t size = file.GetSize();
        // Checking one byte is enough, because the block computed below never leaves the part that
        // holds `offset`.
        if (offset >= size || !PartsComplete(file, offset, 1)) return;
        const uint64_t partStart = offset / kPartSize * kPartSize;
        // Blocks are counted from the start of the part, not of the file. With parts of 10, blocks
        // of 4 and a file of 25 bytes, offset 19 gives partStart 10, blockStart 18 and blockEnd
        // 20, so two bytes are read.
        const uint64_t blockStart = partStart + (offset - partStart) / kBlockSize * kBlockSize;
        const uint64_t blockEnd = std::min({blockStart + kBlockSize, partStart + kPartSize, size});
        const auto want = static_cast<uint32_t>(blockEnd - blockStart);
        auto bytes = std::make_unique<uint8_t[]>(want);
        const int64_t got = file.ReadData(blockStart, bytes.get(), want);
        // A data file shorter than its size holds no bytes at `offset`: nothing to serve.
        if (got <= 0 || offset - blockStart >= static_cast<uint64_t>(got)) return;
        // The piece gets the size really read, so after a short read Covers does not claim bytes
        // that never came from disk.
        auto piece = std::make_unique<CPiece>(static_cast<uint32_t>(got), blockStart,
                                              static_cast<uint16_t>(partStart / kPartSize));
        if (piece->WriteAll(bytes.get(), static_cast<uint32_t>(got))) block = std::move(piece);
    });
    return block;
}

// May return fewer bytes than asked when the range runs past the block, so a caller that needs the
// rest calls again with the offset moved on.
int64_t CP2PResReader::Read(CP2PUploadPeer* peer, const uint8_t fileHash[16], uint64_t offset,
                            uint32_t length, uint8_t* out) {
    if (!out || length == 0) return -1;
    {
        OptexLock guard(lock_);
        CP2PResBuffer* hit = nullptr;
        for (const auto& buffer : buffers_) {
            if (buffer->Covers(fileHash, offset)) {
                hit = buffer.get();
                break;
            }
        }
        if (hit) {
            LeaveOthers(peer, hit);  // may free other buffers, never this one
            hit->AddRequester(peer);
            return hit->ReadBlock(offset, length, out);
        }
    }
    // The lock is free during the disk read, so other threads can use the cached blocks meanwhile.
    // The new block is not in the list yet and belongs to this call alone.
    std::unique_ptr<CPiece> block = LoadBlock(fileHash, offset);
    if (!block) return -1;
    OptexLock guard(lock_);
    // Runs before the new buffer is added, so null is enough for `keep` and the new block cannot
    // be freed by it.
    LeaveOthers(peer, nullptr);
    buffers_.push_back(std::make_unique<CP2PResBuffer>(fileHash, std::move(block), peer));
    return buffers_.back()->ReadBlock(offset, length, out);
}

void CP2PResReader::ReleasePeer(CP2PUploadPeer* peer) {
    OptexLock guard(lock_);
    LeaveOthers(peer, nullptr);
}

// The peer is removed before the test for readers, so a block it alone was reading goes in the
// same pass. A buffer added for a null peer has no requesters and is freed by the next call that
// does not keep it.
void CP2PResReader::LeaveOthers(CP2PUploadPeer* peer, const CP2PResBuffer* keep) {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->get() != keep) (*it)->RemoveRequester(peer);
        if (it->get() != keep && !(*it)->HasRequesters())
            it = buffers_.erase(it);
        else
            ++it;
    }
}

size_t CP2PResReader::BufferCount() const {
    OptexLock guard(lock_);
    return buffers_.size();
}

}  // namespace kestrel
