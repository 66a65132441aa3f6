#include "partdownloadthread.h"

#include "baselog.h"
#include "engineconst.h"
#include "inifile.h"
#include "knownpartfile.h"
#include "notifysink.h"
#include "utility.h"

#include "platform/byteorder.h"

#include <chrono>
#include <cstring>
#include <system_error>

namespace kestrel {

CPartDownloadThread::CPartDownloadThread(CKnownPartFile* part) : part_(part) {}

CPartDownloadThread::~CPartDownloadThread() {
    Stop();
}

bool CPartDownloadThread::Init() {
    if (!part_) return false;
    blocks_.clear();
    const uint64_t start = part_->GetOffset();
    const uint64_t end = start + part_->GetSize();
    const auto index = static_cast<uint16_t>(part_->GetIndex());
    for (uint64_t b = start; b < end; b += kBlockSize) {
        const uint32_t size = b + kBlockSize >= end ? static_cast<uint32_t>(end - b) : kBlockSize;
        blocks_.push_back(std::make_unique<CPiece>(size, b, index));
    }
    NotifyReport(0, "生成下载块 块索引: %d 分片数: %d\n", part_->GetIndex(), blocks_.size());
    bitmap_.assign((blocks_.size() + 7) / 8, 0);
    return true;
}

bool CPartDownloadThread::Start() {
    if (thread_.joinable()) thread_.join();
    stopRequest_ = false;
    ended_ = false;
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
    if (thread_.joinable()) thread_.join();
}

uint32_t CPartDownloadThread::WrittenBytes() const {
    uint32_t total = 0;
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (IsBlockDone(i) && blocks_[i]->GetState() == CPiece::kWritten)
            total += blocks_[i]->GetSize();
    return total;
}

void CPartDownloadThread::SetBlockDone(size_t i, bool done) {
    if (i >= blocks_.size() || i / 8 >= bitmap_.size()) return;
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    if (done)
        bitmap_[i / 8] |= bit;
    else
        bitmap_[i / 8] &= static_cast<uint8_t>(~bit);
}

bool CPartDownloadThread::IsBlockDone(size_t i) const {
    if (i >= blocks_.size() || i / 8 >= bitmap_.size()) return false;
    return (bitmap_[i / 8] >> (i % 8)) & 1;
}

bool CPartDownloadThread::SaveBlocks(const std::string& path, const std::string& section) const {
    if (!part_) return false;
    IniFile ini(path);
    uint8_t offset[8];
    const uint64_t o = part_->GetOffset();
    platform::PutLe(offset, o);
    uint8_t size[4], total[4];
    const uint32_t s = part_->GetSize();
    const auto t = static_cast<uint32_t>(blocks_.size());
    platform::PutLe(size, s);
    platform::PutLe(total, t);
    IniFile::KeyValues values = {
        {"p_offset", IniFile::StructText(offset, 8)},
        {"p_size", IniFile::StructText(size, 4)},
        {"p_piece_total", IniFile::StructText(total, 4)},
    };
    if (!bitmap_.empty())
        values.push_back({"p_piece_status", IniFile::StructText(bitmap_.data(), bitmap_.size())});
    return ini.WriteStrings(section, values);
}

bool CPartDownloadThread::LoadBlocks(const std::string& path, const std::string& section) {
    IniFile ini(path);
    uint8_t total[4];
    if (!ini.ReadStruct(section, "p_piece_total", total, 4)) return false;
    const uint32_t t =
        total[0] | total[1] << 8 | total[2] << 16 | static_cast<uint32_t>(total[3]) << 24;
    if (t != blocks_.size()) return false;
    std::vector<uint8_t> bitmap((blocks_.size() + 7) / 8, 0);
    if (!bitmap.empty() && !ini.ReadStruct(section, "p_piece_status", bitmap.data(), bitmap.size()))
        return false;
    bitmap_ = bitmap;
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (IsBlockDone(i)) blocks_[i]->SetState(CPiece::kWritten);
    return true;
}

void CPartDownloadThread::WriteReceived(size_t j) {
    CPiece* block = blocks_[j].get();
    if (!owner_ || !owner_->WriteBlock(block)) return;  // stays received; tried again
    block->SetState(CPiece::kWritten);
    SetBlockDone(j, true);
    unsaved_ = true;
    owner_->DispatchUrlSources(nullptr, only_);
    owner_->DispatchPeers(nullptr);
}

bool CPartDownloadThread::RunPass() {
    size_t written = 0;
    for (size_t j = 0; j < blocks_.size(); ++j) {
        CPiece* block = blocks_[j].get();
        const int32_t state = block->GetState();
        if (state == CPiece::kFree && !IsBlockDone(j) && owner_) {
            CBlockBundle bundle;
            bundle.Add(block);
            size_t k = j + 1;
            while (bundle.Count() < CBlockBundle::kCapacity && k < blocks_.size() &&
                   !IsBlockDone(k) && blocks_[k]->GetState() == CPiece::kFree)
                bundle.Add(blocks_[k++].get());
            // Not taken: the blocks stay free for a later pass.
            if (!owner_->DispatchUrlSources(&bundle, only_)) j = k - 1;
        } else if (state == CPiece::kReceived) {
            WriteReceived(j);
            if (block->GetState() == CPiece::kWritten) ++written;
        } else if (state == CPiece::kWritten) {
            ++written;
        } else if (owner_) {
            owner_->DispatchUrlSources(nullptr, only_);
            owner_->DispatchPeers(nullptr);
        }
    }
    if (written == blocks_.size() && !blocks_.empty() && owner_) {
        SaveState(true);
        return FinishPart();
    }
    SaveState(false);
    return false;
}

void CPartDownloadThread::SaveState(bool force) {
    if (!owner_ || (!unsaved_ && !force)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastSave_ < kSaveInterval) return;
    owner_->SavePartInfo(this);
    unsaved_ = false;
    lastSave_ = now;
}

void CPartDownloadThread::ResetBlocks() {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        blocks_[i]->ClearReceived();
        blocks_[i]->SetState(CPiece::kFree);
        SetBlockDone(i, false);
    }
}

bool CPartDownloadThread::FinishPart() {
    uint8_t hash[16] = {};
    if (!part_->ComputeHash(hash)) {
        LogPrint("块 %d 无法计算hash\n", part_->GetIndex());
        failed_ = true;
        return true;
    }
    NotifyReport(0, "验证块h=%s size=%d\n", bytes_to_hex(hash, 16), part_->GetSize());
    const int verdict = owner_->VerifyPartHash(hash, part_->GetIndex());
    if (verdict == CPartOwner::kVerified) {
        part_->SetHash(hash);
        part_->SetState(kPartComplete);
        NotifyReport(0, "块完成下载 块索引:%d\n", part_->GetIndex());
        finished_ = true;
        return true;
    }
    if (verdict == CPartOwner::kUnverifiable) {
        LogPrint("块 %d 无法验证hash\n", part_->GetIndex());
        failed_ = true;
        return true;
    }
    const int mismatches = ++mismatches_;
    LogPrint("块 %d hash 不符 (第 %d 次)\n", part_->GetIndex(), mismatches);
    // Its bytes are not kept: a later run fetches the part from its first block.
    ResetBlocks();
    SaveState(true);
    if (mismatches >= kMaxMismatches) {
        failed_ = true;
        return true;
    }
    // Fetched again, now from one source alone.
    only_ = owner_->SourceForRetry(mismatches);
    return false;
}

void CPartDownloadThread::ExitStep() {
    for (size_t j = 0; j < blocks_.size(); ++j) {
        CPiece* block = blocks_[j].get();
        switch (block->GetState()) {
            case CPiece::kAssigned:
                block->ResetRequested();
                block->SetState(CPiece::kFree);
                break;
            case CPiece::kReceived:
                WriteReceived(j);
                break;
            case CPiece::kFree:
                block->ResetRequested();
                break;
            default:
                break;
        }
    }
    if (unsaved_) SaveState(true);
}

void CPartDownloadThread::Run() {
    while (!stopRequest_) {
        if (RunPass()) {
            stopRequest_ = true;
            if (owner_) owner_->PartEnded();
            break;
        }
        // While sources hold blocks their transfers are polled often; otherwise a pass every
        // 50 ms is plenty.
        bool busy = false;
        for (const auto& block : blocks_)
            if (block->GetState() == CPiece::kAssigned) busy = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 2 : 50));
    }
    ExitStep();
    ended_ = true;
}

}  // namespace kestrel
