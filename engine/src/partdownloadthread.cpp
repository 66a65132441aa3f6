#include "partdownloadthread.h"

#include "baselog.h"
#include "engineconst.h"
#include "knownpartfile.h"
#include "notifysink.h"

#include "platform/byteorder.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace kestrel {

CPartDownloadThread::CPartDownloadThread(CKnownPartFile* part) {
    current_.part = part;
}

CPartDownloadThread::~CPartDownloadThread() {
    Stop();
}

bool CPartDownloadThread::LayOut(Slot& slot, CKnownPartFile* part, int retry) {
    if (!part) return false;
    const uint64_t start = part->GetOffset();
    const uint64_t end = start + part->GetSize();
    Buffer buffer;
    if (spare_.bytes && spare_.size >= part->GetSize()) {
        buffer = std::move(spare_);
        spare_ = Buffer{};
    } else if (part->GetSize() > 0) {
        // Not value-initialised: pages are only touched as data arrive.
        buffer.bytes.reset(new (std::nothrow) uint8_t[part->GetSize()]);
        if (!buffer.bytes) return false;
        buffer.size = part->GetSize();
    }
    slot.blocks.clear();
    const auto index = static_cast<uint16_t>(part->GetIndex());
    for (uint64_t b = start; b < end; b += kBlockSize) {
        const uint32_t size = b + kBlockSize >= end ? static_cast<uint32_t>(end - b) : kBlockSize;
        slot.blocks.push_back(
            std::make_unique<CPiece>(size, b, index, buffer.bytes.get() + (b - start)));
    }
    NotifyReport(0, "生成下载块 块索引: %d 分片数: %d\n", part->GetIndex(), slot.blocks.size());
    slot.bitmap.assign((slot.blocks.size() + 7) / 8, 0);
    slot.part = part;
    slot.retry = retry;
    slot.buffer = std::move(buffer);
    return true;
}

bool CPartDownloadThread::Init() {
    if (!current_.part) return false;
    return LayOut(current_, current_.part, current_.retry);
}

CWakeSignal& CPartDownloadThread::Signal() {
    CWakeSignal* shared = owner_ ? owner_->TransferSignal() : nullptr;
    return shared ? *shared : ownSignal_;
}

bool CPartDownloadThread::Start() {
    if (thread_.joinable()) thread_.join();
    stopRequest_ = false;
    ended_ = false;
    signal_ = &Signal();
    try {
        thread_ = std::thread(&CPartDownloadThread::Run, this);
    } catch (const std::system_error&) {
        ended_ = true;
        LogPrint("创建块下载线程失败\n");
        return false;
    }
    return true;
}

void CPartDownloadThread::Stop() {
    stopRequest_ = true;
    if (!thread_.joinable()) return;  // (the owner may be gone by then)
    signal_->Notify();
    thread_.join();
}

CPiece* CPartDownloadThread::Block(size_t i) const {
    return i < current_.blocks.size() ? current_.blocks[i].get() : nullptr;
}

bool CPartDownloadThread::Done(const Slot& slot, size_t i) {
    if (i >= slot.blocks.size() || i / 8 >= slot.bitmap.size()) return false;
    return (slot.bitmap[i / 8] >> (i % 8)) & 1;
}

void CPartDownloadThread::MarkDone(Slot& slot, size_t i) {
    if (i >= slot.blocks.size() || i / 8 >= slot.bitmap.size()) return;
    slot.bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

uint64_t CPartDownloadThread::WrittenBytes() const {
    uint64_t total = 0;
    for (const Slot* slot : {&current_, &next_})
        for (size_t i = 0; i < slot->blocks.size(); ++i)
            if (Done(*slot, i) && slot->blocks[i]->GetState() == CPiece::kWritten)
                total += slot->blocks[i]->GetSize();
    return total;
}

void CPartDownloadThread::SetBlockDone(size_t i, bool done) {
    if (i >= current_.blocks.size() || i / 8 >= current_.bitmap.size()) return;
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    if (done)
        current_.bitmap[i / 8] |= bit;
    else
        current_.bitmap[i / 8] &= static_cast<uint8_t>(~bit);
}

bool CPartDownloadThread::IsBlockDone(size_t i) const {
    return Done(current_, i);
}

IniFile::KeyValues CPartDownloadThread::SlotKeys(const Slot& slot) {
    if (!slot.part) return {};
    uint8_t offset[8];
    const uint64_t o = slot.part->GetOffset();
    platform::PutLe(offset, o);
    uint8_t size[4], total[4];
    const uint32_t s = slot.part->GetSize();
    const auto t = static_cast<uint32_t>(slot.blocks.size());
    platform::PutLe(size, s);
    platform::PutLe(total, t);
    IniFile::KeyValues values = {
        {"p_offset", IniFile::StructText(offset, 8)},
        {"p_size", IniFile::StructText(size, 4)},
        {"p_piece_total", IniFile::StructText(total, 4)},
    };
    if (!slot.bitmap.empty())
        values.push_back(
            {"p_piece_status", IniFile::StructText(slot.bitmap.data(), slot.bitmap.size())});
    return values;
}

IniFile::KeyValues CPartDownloadThread::BlockKeys() const {
    return SlotKeys(current_);
}

std::vector<IniFile::KeyValues> CPartDownloadThread::PartRecords() const {
    return {SlotKeys(current_), SlotKeys(next_)};
}

bool CPartDownloadThread::SaveBlocks(const std::string& path, const std::string& section) const {
    if (!current_.part) return false;
    return IniFile(path).WriteStrings(section, BlockKeys());
}

bool CPartDownloadThread::LoadSlotBlocks(Slot& slot, const std::string& path,
                                         const std::string& section) {
    IniFile ini(path);
    uint8_t total[4];
    if (!ini.ReadStruct(section, "p_piece_total", total, 4)) return false;
    const auto t = platform::GetLe<uint32_t>(total);
    if (t != slot.blocks.size()) return false;
    std::vector<uint8_t> bitmap((slot.blocks.size() + 7) / 8, 0);
    if (!bitmap.empty() && !ini.ReadStruct(section, "p_piece_status", bitmap.data(), bitmap.size()))
        return false;
    slot.bitmap = bitmap;
    for (size_t i = 0; i < slot.blocks.size(); ++i)
        if (Done(slot, i)) slot.blocks[i]->SetState(CPiece::kWritten);
    return true;
}

bool CPartDownloadThread::LoadBlocks(const std::string& path, const std::string& section) {
    return LoadSlotBlocks(current_, path, section);
}

bool CPartDownloadThread::RestoreNext(CKnownPartFile* part, const std::string& path,
                                      const std::string& section) {
    if (!current_.part || next_.part || !LayOut(next_, part, 0)) return false;
    if (LoadSlotBlocks(next_, path, section)) return true;
    spare_ = std::move(next_.buffer);
    next_ = Slot{};
    return false;
}

void CPartDownloadThread::DriveTransfers() {
    if (!owner_) return;
    owner_->DispatchUrlSources(nullptr, nullptr);
    owner_->DispatchPeers(nullptr);
}

void CPartDownloadThread::WriteReceived(Slot& slot, size_t j) {
    CPiece* block = slot.blocks[j].get();
    if (!owner_ || !owner_->WriteBlock(block)) return;  // stays received; tried again
    block->SetState(CPiece::kWritten);
    MarkDone(slot, j);
    unsaved_ = true;
    progressed_ = true;
    DriveTransfers();
}

bool CPartDownloadThread::HasFreeBlock(const Slot& slot) {
    for (size_t j = 0; j < slot.blocks.size(); ++j)
        if (slot.blocks[j]->GetState() == CPiece::kFree && !Done(slot, j)) return true;
    return false;
}

bool CPartDownloadThread::Offerable(const Slot& slot, size_t j) {
    return slot.blocks[j]->GetState() == CPiece::kFree && !Done(slot, j);
}

bool CPartDownloadThread::OfferBundle(Slot& slot, size_t first, size_t end,
                                      const CDownloadPeer* only, bool farEnd) {
    CBlockBundle bundle;
    for (size_t k = first; k < end && bundle.Count() < CBlockBundle::kCapacity; ++k)
        bundle.Add(slot.blocks[k].get());
    bundle.SetFarEnd(farEnd);
    // Not taken: the blocks stay free for a later pass.
    if (!owner_->DispatchUrlSources(&bundle, only)) return false;
    progressed_ = true;
    return true;
}

void CPartDownloadThread::Offer(Slot& slot, bool continuationsOnly) {
    if (!owner_) return;
    const CDownloadPeer* only = slot.retry > 0 ? owner_->SourceForRetry(slot.retry) : nullptr;
    const size_t count = slot.blocks.size();
    for (size_t j = 0; j < count; ++j) {
        if (!Offerable(slot, j)) continue;
        size_t end = j;
        // A block holding bytes of an earlier reply starts a range (and a run) of its own.
        while (end < count && Offerable(slot, end) &&
               (end == j || slot.blocks[end]->HeldBytes() == 0))
            ++end;
        // A run of free blocks goes from its front to the source whose data stream reaches it
        // there (or to the first ready source, whose stream then starts there).  The blocks after
        // that first bundle are that stream's way on: other sources take theirs from the run's
        // far end, so that no stream is cut while its bytes are in flight.
        const size_t front = std::min(end, j + CBlockBundle::kCapacity);
        if (continuationsOnly) {
            const uint64_t at = slot.blocks[j]->GetOffset() + slot.blocks[j]->HeldBytes();
            if (owner_->StreamContinuesAt(at)) OfferBundle(slot, j, front, only, false);
            j = end - 1;
            continue;
        }
        OfferBundle(slot, j, front, only, false);
        for (size_t back = end; back > front;) {
            const size_t first = back - std::min(back - front, size_t{CBlockBundle::kCapacity});
            if (!OfferBundle(slot, first, back, only, true)) break;
            back = first;
        }
        j = end - 1;  // the next pass looks at `end` itself: it may start a run of its own
    }
}

bool CPartDownloadThread::NeedsNext() {
    if (!owner_ || next_.part || !current_.part) return false;
    // The next part is laid out once this one has no free block, or as soon as a data stream
    // reaches this part's end, so that the stream goes on into it, or as soon as one of several
    // sources is left without work, so that it fetches a part of its own.
    return !HasFreeBlock(current_) ||
           owner_->StreamContinuesAt(current_.part->GetOffset() + current_.part->GetSize()) ||
           owner_->SourceWantsPart();
}

void CPartDownloadThread::HandOverNext() {
    if (!next_.part || next_.blocks.empty() || WrittenCount(next_) != next_.blocks.size()) return;
    // It is checked (and so recorded in the known file) now rather than once the current one is
    // written; the state file no longer names it.
    owner_->PartWritten(next_.part);
    spare_ = std::move(next_.buffer);
    next_ = Slot{};
    unsaved_ = true;
    progressed_ = true;
}

void CPartDownloadThread::CollectReceived(Slot& slot, std::vector<Arrived>& out) {
    for (size_t j = 0; j < slot.blocks.size(); ++j)
        if (slot.blocks[j]->GetState() == CPiece::kReceived) out.push_back({&slot, j});
}

size_t CPartDownloadThread::WrittenCount(const Slot& slot) {
    size_t written = 0;
    for (const auto& block : slot.blocks)
        if (block->GetState() == CPiece::kWritten) ++written;
    return written;
}

bool CPartDownloadThread::Advance() {
    SaveState(true);
    owner_->PartWritten(current_.part);
    spare_ = std::move(current_.buffer);
    current_ = std::move(next_);
    next_ = Slot{};
    if (!current_.part) {
        int retry = 0;
        if (CKnownPartFile* part = owner_->NextPart(&retry)) LayOut(current_, part, retry);
    }
    if (!current_.part) {
        current_ = Slot{};
        return false;
    }
    // The records name the parts in their new places with the next save.
    unsaved_ = true;
    progressed_ = true;
    return true;
}

void CPartDownloadThread::QuickDispatch() {
    // Waits for a pass under way: nothing under the lock waits for a transfer thread (a source's
    // next transfer is handed to its running thread, never joined), so the source goes on from
    // here rather than wait for the part thread to be scheduled.
    std::lock_guard<std::mutex> pass(passLock_);
    if (stopRequest_ || !current_.part || !owner_) return;
    DriveTransfers();
    OfferAll();
    DriveTransfers();  // starts the transfers of the bundles just taken
}

void CPartDownloadThread::OfferAll() {
    // Streams that go on in either part take their way on before any other bundle is offered:
    // a source whose transfer just ended would otherwise take another run and cut its stream.
    Offer(current_, true);
    if (next_.part) Offer(next_, true);
    Offer(current_);
    if (NeedsNext()) {
        int retry = 0;
        if (CKnownPartFile* part = owner_->NextPart(&retry)) LayOut(next_, part, retry);
    }
    if (next_.part) Offer(next_);
}

bool CPartDownloadThread::RunPass() {
    std::vector<Arrived> arrived;
    {
        std::lock_guard<std::mutex> pass(passLock_);
        progressed_ = false;
        if (!current_.part) {
            finished_ = true;
            return true;
        }
        // Sources whose transfers ended get their next bundles first; writing what arrived
        // comes after, so that no source waits for the disk.
        DriveTransfers();
        OfferAll();
        CollectReceived(current_, arrived);
        if (next_.part) CollectReceived(next_, arrived);
    }
    // The writes run outside the lock, so that a transfer ending meanwhile dispatches at once.
    // Received blocks are the part thread's alone, and both slots stay where they are: only this
    // thread moves parts on.
    std::vector<char> done(arrived.size(), 0);
    for (size_t i = 0; i < arrived.size(); ++i)
        done[i] = owner_ && owner_->WriteBlock(arrived[i].slot->blocks[arrived[i].index].get());
    std::lock_guard<std::mutex> pass(passLock_);
    bool wrote = false;
    for (size_t i = 0; i < arrived.size(); ++i) {
        if (!done[i]) continue;  // stays received; tried again
        Slot& slot = *arrived[i].slot;
        slot.blocks[arrived[i].index]->SetState(CPiece::kWritten);
        MarkDone(slot, arrived[i].index);
        unsaved_ = true;
        wrote = true;
    }
    if (wrote) {
        progressed_ = true;
        DriveTransfers();
    }
    if (owner_) HandOverNext();
    const size_t written = WrittenCount(current_);
    if (written == current_.blocks.size() && !current_.blocks.empty() && owner_) {
        if (!Advance()) {
            finished_ = true;
            return true;
        }
        return false;
    }
    SaveState(false);
    return false;
}

void CPartDownloadThread::SaveState(bool force) {
    if (!owner_ || !current_.part || (!unsaved_ && !force)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastSave_ < kSaveInterval) return;
    owner_->SavePartInfo(this);
    unsaved_ = false;
    lastSave_ = now;
}

void CPartDownloadThread::ExitStep() {
    std::lock_guard<std::mutex> pass(passLock_);
    for (Slot* slot : {&current_, &next_}) {
        for (size_t j = 0; j < slot->blocks.size(); ++j) {
            CPiece* block = slot->blocks[j].get();
            switch (block->GetState()) {
                case CPiece::kAssigned:
                    block->ResetRequested();
                    block->SetState(CPiece::kFree);
                    break;
                case CPiece::kReceived:
                    WriteReceived(*slot, j);
                    break;
                case CPiece::kFree:
                    block->ResetRequested();
                    break;
                default:
                    break;
            }
        }
    }
    if (unsaved_) SaveState(true);
}

void CPartDownloadThread::Run() {
    CWakeSignal& signal = *signal_;
    while (!stopRequest_) {
        if (RunPass()) {
            stopRequest_ = true;
            if (owner_) owner_->PartEnded();
            break;
        }
        // Nothing changed: wait for a transfer to end, or the next pass.
        if (!progressed_) signal.Wait(kPassInterval);
    }
    // Outside the pass lock: a transfer thread that ends meanwhile takes it.
    if (owner_ && !finished_) owner_->SettleTransfers();
    ExitStep();
    ended_ = true;
}

}  // namespace kestrel
