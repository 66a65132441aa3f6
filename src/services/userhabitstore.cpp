/*
 * Keeps pending usage events in a vector and mirrors them to disk: construction loads the file,
 * and each effective append or drop rewrites it from the vector. A consumer copies the oldest
 * events out, then drops that many once they are dealt with.
 */
#include "services/userhabitstore.h"

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "services/wireformat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

CUserHabitStore* g_UserHabitStore = nullptr;

namespace {
constexpr size_t kHeadSize = 8;
}

CUserHabitStore::CUserHabitStore(const std::string& programFolder)
    : path_(programFolder + "/data/UserHabit.dat") {
    g_UserHabitStore = this;
    LoadFile();
}

CUserHabitStore::~CUserHabitStore() {
    // A store created later may have taken over the pointer, which must then stay.
    if (g_UserHabitStore == this) g_UserHabitStore = nullptr;
}

void CUserHabitStore::Append(const USERHABIT_DATA* records, int n) {
    if (!records || n <= 0) return;
    records_.insert(records_.end(), records, records + n);
    // The save's result is not passed on; after a failed write the events remain in memory and the
    // next save includes them.
    SaveFile();
}

int CUserHabitStore::CopyFirst(USERHABIT_DATA* buffer, int n) const {
    // Copying leaves the events stored, so they survive until DropFirst removes them.
    if (!buffer || n <= 0) return 0;
    n = std::min(n, GetCount());
    std::copy_n(records_.begin(), n, buffer);
    return n;
}

void CUserHabitStore::DropFirst(int n) {
    if (n <= 0) return;
    n = std::min(n, GetCount());
    records_.erase(records_.begin(), records_.begin() + n);
    SaveFile();
}

bool CUserHabitStore::SaveFile() const {
    // Two records give a length of 56 and a file of 64 bytes. An empty store writes just a zero
    // head, which LoadFile answers with false and an empty store.
    const uint32_t count = static_cast<uint32_t>(records_.size());
    std::string bytes(kHeadSize + size_t(count) * kUserHabitRecordSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    wire::PutU32(p, count);
    wire::PutU32(p + 4, static_cast<uint32_t>(size_t(count) * kUserHabitRecordSize));
    for (size_t i = 0; i < records_.size(); ++i)
        EncodeUserHabit(records_[i], p + kHeadSize + i * kUserHabitRecordSize);
    return platform::WriteFileAtomically(path_, bytes);
}

bool CUserHabitStore::LoadFile() {
    records_.clear();
    std::FILE* file = platform::OpenStdFile(path_, "rb");
    if (!file) return false;
    unsigned char head[kHeadSize];
    bool ok = std::fread(head, 1, kHeadSize, file) == kHeadSize;
    const uint64_t count = ok ? wire::GetU32(head) : 0;
    const uint64_t length = ok ? wire::GetU32(head + 4) : 0;
    // The head must describe the file exactly; the product is taken in 64 bits, so a count whose
    // 32-bit product wraps round to the stored length cannot pass.
    ok = ok && count != 0 && length != 0 && count * kUserHabitRecordSize == length;
    // The real file size is compared before the buffer is allocated, so a damaged head cannot
    // demand memory for records the file does not hold.
    if (ok) {
        struct stat st {};
        ok = ::fstat(::fileno(file), &st) == 0 && uint64_t(st.st_size) == length + kHeadSize;
    }
    std::string body;
    if (ok) {
        body.resize(length);
        ok = std::fread(body.data(), 1, length, file) == length;
    }
    std::fclose(file);
    if (!ok) return false;
    records_.reserve(count);
    auto* p = reinterpret_cast<const unsigned char*>(body.data());
    for (uint64_t i = 0; i < count; ++i)
        records_.push_back(DecodeUserHabit(p + i * kUserHabitRecordSize));
    return true;
}
