#include "blockbundle.h"

namespace kestrel {

CBlockBundle& CBlockBundle::operator=(const CBlockBundle& other) {
    if (this == &other) return *this;
    DropBuffer();
    count_ = other.count_;
    for (int i = 0; i < kCapacity; ++i) blocks_[i] = other.blocks_[i];
    return *this;
}

bool CBlockBundle::Add(CPiece* piece) {
    if (!piece || count_ >= kCapacity) return false;
    blocks_[count_++] = piece;
    return true;
}

uint32_t CBlockBundle::Length() const {
    uint32_t length = 0;
    for (int i = 0; i < count_; ++i) length += blocks_[i]->GetSize();
    return length;
}

bool CBlockBundle::Contiguous() const {
    for (int i = 0; i < count_; ++i) {
        if (!blocks_[i]->GetData()) return false;
        if (i > 0 && blocks_[i - 1]->GetData() + blocks_[i - 1]->GetSize() != blocks_[i]->GetData())
            return false;
    }
    return count_ > 0;
}

void CBlockBundle::DropBuffer() {
    owned_.reset();
    buffer_ = nullptr;
}

void CBlockBundle::Take() {
    for (int i = 0; i < count_; ++i) blocks_[i]->SetState(CPiece::kAssigned);
    DropBuffer();
    if (Contiguous()) {
        buffer_ = blocks_[0]->MutableData();
    } else {
        owned_.reset(new uint8_t[Length() ? Length() : 1]);
        buffer_ = owned_.get();
    }
}

void CBlockBundle::Complete(int64_t received) {
    if (!buffer_) return;
    uint64_t remaining = received > 0 ? static_cast<uint64_t>(received) : 0;
    uint64_t position = 0;
    for (int i = 0; i < count_; ++i) {
        CPiece* block = blocks_[i];
        if (remaining < block->GetSize() || !block->Fill(buffer_ + position, block->GetSize())) {
            block->ClearReceived();
            block->SetState(CPiece::kFree);
            remaining = 0;
            continue;
        }
        position += block->GetSize();
        remaining -= block->GetSize();
    }
    DropBuffer();
}

void CBlockBundle::Clear() {
    DropBuffer();
    count_ = 0;
    for (auto& block : blocks_) block = nullptr;
}

}  // namespace kestrel
