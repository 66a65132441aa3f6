/*
 * Keeps one part's offset, size, state and hash, moves them to and from four ini keys, and hashes
 * the part's data through the owning file. Save and Remember record the section and path, and
 * SetState later uses them to write the part again without being told where. The mutex covers the
 * hash and that location, while the state is atomic. ComputeHash needs an owner to read through
 * and leaves storing the result to its caller.
 */
#include "knownpartfile.h"

#include "engineconst.h"
#include "knownfile.h"
#include "md4.h"
#include "md5.h"
#include "utility.h"

#include "platform/numberparse.h"

#include <cstring>
#include <memory>

namespace kestrel {

namespace {

// PartKey(3, "_h") gives "3_h".
std::string PartKey(int index, const char* suffix) {
    return std::to_string(index) + suffix;
}
}  // namespace

void CPartFile::SetOffset(uint64_t offset) {
    offset_ = offset;
    // The index follows from the offset alone: an offset of exactly two parts gives index 2, and
    // so does any offset below three.
    index_ = static_cast<uint32_t>(offset / kPartSize);
}

void CKnownPartFile::Assign(const CKnownPartFile& other) {
    if (&other == this) return;
    offset_ = other.offset_;
    size_ = other.size_;
    std::memcpy(reservedBytes_, other.reservedBytes_, sizeof(reservedBytes_));
    // Going through a local copy takes the two parts' locks one after the other, never together,
    // so two threads assigning in opposite directions cannot deadlock.
    uint8_t hash[16];
    other.GetHash(hash);
    SetHash(hash);
    reserved_ = other.reserved_;
    owner_ = other.owner_;
    // Stored last, with release order, so a reader who sees the new state also sees the hash.
    state_.store(other.GetState(), std::memory_order_release);
}

IniFile::KeyValues CKnownPartFile::Keys(int index) const {
    uint8_t hash[16];
    GetHash(hash);
    // The state becomes a single character, 4 being written as "4". The size is written as a
    // signed number, and Load reverses the same cast, so sizes above 2147483647 survive as
    // negative text.
    return {
        {PartKey(index, "_h"), bytes_to_hex(hash, 16)},
        {PartKey(index, "_s"), std::string(1, static_cast<char>('0' + GetState()))},
        {PartKey(index, "_o"), std::to_string(offset_)},
        {PartKey(index, "_z"), std::to_string(static_cast<int32_t>(size_))},
    };
}

void CKnownPartFile::Remember(const std::string& section, const std::string& iniPath) {
    std::lock_guard<std::mutex> guard(lock_);
    section_ = section;
    iniPath_ = iniPath;
}

bool CKnownPartFile::Save(int index, const std::string& section, const std::string& iniPath) {
    if (index < 0 || section.empty() || iniPath.empty()) return false;
    // Remembered before the write, so even after a failed write the next state change tries the
    // same place again.
    Remember(section, iniPath);
    // A part's state changes several times a second during a download: its saves are flushed to
    // the disk with the file's own saves and when its task stops, not one by one.
    return IniFile(iniPath).WriteStrings(section, Keys(index), platform::Durability::kDeferred);
}

void CKnownPartFile::Load(int index, const std::string& section, const std::string& iniPath) {
    IniFile ini(iniPath);
    std::string text;

    ini.ReadString(section, PartKey(index, "_h"), IniFile::kMissing, text, 127);
    uint8_t hash[16] = {};  // text that does not convert leaves the hash zero
    // Only a text of exactly 32 digits, two for each of the 16 bytes, is converted.
    if (text.size() == 32) hex_to_bytes(text.data(), 32, hash, 16);
    SetHash(hash);

    text.clear();
    ini.ReadString(section, PartKey(index, "_s"), IniFile::kMissing, text, 127);
    // "4" gives 4 and an empty text gives 0; only the first character counts.
    state_.store(static_cast<uint8_t>(text.empty() ? 0 : text[0] - '0'), std::memory_order_release);

    text.clear();
    ini.ReadString(section, PartKey(index, "_o"), IniFile::kMissing, text, 127);
    // This also sets index_ from the offset, not from the `index` argument, and SetState later
    // saves under index_. A number that does not parse reads as 0.
    SetOffset(text == IniFile::kMissing ? 0 : platform::ParseInteger<uint64_t>(text).value_or(0));

    text.clear();
    ini.ReadString(section, PartKey(index, "_z"), IniFile::kMissing, text, 127);
    size_ = text == IniFile::kMissing
                ? 0
                : static_cast<uint32_t>(platform::ParseInteger<int32_t>(text).value_or(0));
}

void CKnownPartFile::SetHash(const uint8_t hash[16]) {
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(hash_, hash, sizeof(hash_));
}

void CKnownPartFile::GetHash(uint8_t out[16]) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(out, hash_, sizeof(hash_));
}

bool CKnownPartFile::ComputeHash(uint8_t out[16], uint8_t md4Out[16]) {
    if (!owner_) return false;
    // Read in pieces: a part's worth of memory is never needed for its hash.
    constexpr uint32_t kChunk = 1 << 20;
    // At least one byte is allocated, so a part of size 0 skips the loop and yields the hash of
    // empty input.
    const uint32_t chunk = size_ < kChunk ? (size_ ? size_ : 1) : kChunk;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[chunk]);
    if (!data) return false;
    const bool md4 = hashKind_ == kHashMd4 || md4Out;
    MD4_CONTEXT md4Context;
    MD4Init(&md4Context);
    CMD5 md5;
    for (uint32_t done = 0; done < size_;) {
        // A part of 2.5 MiB is read as 1 MiB, 1 MiB and 512 KiB.
        const uint32_t n = size_ - done < chunk ? size_ - done : chunk;
        // A short read fails the whole hash; the outputs are written only after the loop, so they
        // are untouched then.
        if (owner_->ReadData(offset_ + done, data.get(), n) != static_cast<int64_t>(n))
            return false;
        if (md4) MD4Update(&md4Context, data.get(), n);
        if (hashKind_ != kHashMd4) md5.Update(data.get(), n);
        done += n;
    }
    uint8_t md4Digest[16];
    // When no MD4 was wanted this finishes an unfed context, and the digest is not handed out.
    MD4Final(md4Digest, &md4Context);
    if (md4Out) std::memcpy(md4Out, md4Digest, 16);
    std::memcpy(out, hashKind_ == kHashMd4 ? md4Digest : md5.Digest(), 16);
    return true;
}

void CKnownPartFile::SetState(uint8_t state) {
    state_.store(state, std::memory_order_release);
    std::string section, iniPath;
    {
        // The location is copied out and the lock released before Save, which locks the same
        // non-recursive mutex in Remember; holding it across the call would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        section = section_;
        iniPath = iniPath_;
    }
    if (!section.empty()) Save(static_cast<int>(index_), section, iniPath);
}

}  // namespace kestrel
