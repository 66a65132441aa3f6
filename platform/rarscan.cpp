#include "platform/rarscan.h"

#include "platform/byteorder.h"
#include "platform/codepage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr uint64_t kFileEncryption = 0x01;  // format 5: type of the extra record of encrypted data

constexpr char kSignature4[] = "Rar!\x1a\x07\x00";      // 7 bytes
constexpr char kSignature5[] = "Rar!\x1a\x07\x01\x00";  // 8 bytes

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads the little-endian base-128 numbers of format 5 from a header held in memory.
class VintReader {
public:
    VintReader(const unsigned char* p, size_t size) : p_(p), end_(p + size) {}
    std::optional<uint64_t> Next() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64 && p_ < end_; shift += 7) {
            unsigned char b = *p_++;
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
        return std::nullopt;
    }
    bool Skip(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) return false;
        p_ += n;
        return true;
    }
    const unsigned char* Here() const { return p_; }

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

// The format whose signature opens the file, or 0.
int FindSignature(int fd) {
    char head[8];
    if (!ReadAt(fd, 0, head, sizeof head)) return 0;
    if (std::memcmp(head, kSignature5, 8) == 0) return 5;
    if (std::memcmp(head, kSignature4, 7) == 0) return 4;
    return 0;
}

// Whether a piece that says it is continued goes on with the last entry: that entry's last piece
// ends the previous volume saying it goes on, and both carry the same name.
bool ContinuesLastEntry(const RarScan& scan, const RarScannedEntry& piece, size_t volume) {
    if (scan.entries.empty()) return false;
    const RarScannedEntry& last = scan.entries.back();
    return last.continuesInNext && !last.pieces.empty() &&
           last.pieces.back().volume + 1 == volume && last.storedName == piece.storedName &&
           last.unicodeName == piece.unicodeName && last.nameForm == piece.nameForm;
}

void MergeInto(RarScannedEntry& last, const RarScannedEntry& piece) {
    last.packedSize += piece.packedSize;
    last.stored = last.stored && piece.stored;
    last.encrypted = last.encrypted || piece.encrypted;
    last.pieces.insert(last.pieces.end(), piece.pieces.begin(), piece.pieces.end());
    // The checksum of a split entry that counts is the one in its last part.
    last.hasCrc = piece.hasCrc;
    last.dataCrc = piece.dataCrc;
    last.continuesInNext = piece.continuesInNext;
    last.broken = last.broken || piece.broken;
}

// A piece that continues nothing is an entry of its own, which fails: libarchive lists it in
// format 4 and passes over it in format 5, so it is marked for the reader to put in its place,
// and the entries around it keep their own data and their pairs.
void AddEntry(RarScan& scan, RarScannedEntry entry, bool continued, size_t volume) {
    if (continued && ContinuesLastEntry(scan, entry, volume)) {
        MergeInto(scan.entries.back(), entry);
        return;
    }
    if (continued) {
        entry.broken = true;
        entry.unlisted = scan.format == 5;
    }
    scan.entries.push_back(std::move(entry));
}

// The Unicode form of a format-4 two-form name: after the plain name and its zero byte come a
// high byte, then groups of four characters, each group led by a byte of four 2-bit codes: 0 a
// byte, 1 a byte under the high byte, 2 two bytes (little-endian), 3 a run taken from the plain
// name (a count, and with the count's top bit set a byte added to each and the high byte).
// Empty when the encoding is cut short or runs past the name field.
std::u16string DecodeUnicodeName(const unsigned char* field, size_t size) {
    const size_t plainSize = static_cast<size_t>(std::find(field, field + size, 0) - field);
    size_t pos = plainSize + 1;
    if (pos >= size) return {};
    const char16_t high = static_cast<char16_t>(field[pos++] << 8);
    std::u16string name;
    unsigned flags = 0;
    int flagBits = 0;
    while (pos < size) {
        if (flagBits == 0) {
            flags = field[pos++];
            flagBits = 8;
            if (pos >= size) break;  // a last code byte with nothing after it
        }
        switch ((flags >> 6) & 3) {
            case 0:
                name += static_cast<char16_t>(field[pos++]);
                break;
            case 1:
                name += static_cast<char16_t>(high | field[pos++]);
                break;
            case 2:
                if (pos + 1 >= size) return {};
                name += static_cast<char16_t>(field[pos] | (field[pos + 1] << 8));
                pos += 2;
                break;
            default: {
                const unsigned count = field[pos++];
                unsigned char correction = 0;
                if (count & 0x80) {
                    if (pos >= size) return {};
                    correction = field[pos++];
                }
                for (unsigned n = (count & 0x7F) + 2; n > 0; --n) {
                    if (name.size() >= size) return {};
                    const unsigned char plain = field[name.size()];
                    name += count & 0x80 ? static_cast<char16_t>(high | static_cast<unsigned char>(
                                                                            plain + correction))
                                         : static_cast<char16_t>(plain);
                }
            }
        }
        if (name.size() > size) return {};
        flags <<= 2;
        flagBits -= 2;
    }
    return name.substr(0, name.find(u'\0'));
}

// The name bytes of a header up to the first zero byte, where every reader ends a name.
std::string NameUpToZero(const unsigned char* p, size_t size) {
    const auto* begin = reinterpret_cast<const char*>(p);
    return std::string(begin, std::find(begin, begin + size, '\0'));
}

// Whether `size` bytes from `pos` lie inside a file of `fileSize` bytes; pos never exceeds it.
bool Fits(uint64_t pos, uint64_t size, uint64_t fileSize) {
    return size <= fileSize - pos;
}

void Scan4(int fd, uint64_t pos, uint64_t fileSize, RarScan& scan, bool firstVolume,
           size_t volume) {
    constexpr unsigned char kMain = 0x73, kFile = 0x74, kService = 0x7A, kEnd = 0x7B;
    for (;;) {
        unsigned char base[7];
        if (!ReadAt(fd, pos, base, sizeof base)) return;
        unsigned type = base[2], flags = GetLe<uint16_t>(base + 3),
                 size = GetLe<uint16_t>(base + 5);
        if (size < 7) return;
        if (!Fits(pos, size, fileSize)) {
            scan.damaged = true;
            return;
        }
        std::vector<unsigned char> h(size);
        if (!ReadAt(fd, pos, h.data(), size)) return;
        // Every block may carry data after its header: files and service blocks always (with
        // high words when large), the others when they say so.
        uint64_t dataSize = 0;
        const bool hasEntry = type == kFile || type == kService;
        const bool large = hasEntry && (flags & 0x100);
        if (hasEntry) {
            if (size < (large ? 40u : 32u)) return;
            dataSize = GetLe<uint32_t>(&h[7]);
            if (large) dataSize |= static_cast<uint64_t>(GetLe<uint32_t>(&h[32])) << 32;
        } else if (flags & 0x8000) {
            if (size < 11) return;
            dataSize = GetLe<uint32_t>(&h[7]);
        }
        if (type == kMain) {
            if (firstVolume) scan.isVolume = flags & 0x01;
            if (flags & 0x80) return;  // encrypted headers: nothing more can be read
        }
        if (type == kEnd) return;
        if (!Fits(pos + size, dataSize, fileSize)) {
            scan.damaged = true;
            return;
        }
        if (type == kFile) {
            const size_t nameAt = large ? 40 : 32;
            const size_t nameSize = GetLe<uint16_t>(&h[26]);
            if (nameAt + nameSize > size) return;
            uint64_t unpacked = GetLe<uint32_t>(&h[11]);
            if (large) unpacked |= static_cast<uint64_t>(GetLe<uint32_t>(&h[36])) << 32;
            RarScannedEntry e;
            e.packedSize = dataSize;
            e.unpackedSize = unpacked;
            e.encrypted = flags & 0x04;
            e.stored = h[25] == 0x30;
            e.pieces.push_back({volume, pos + size, dataSize});
            e.hasCrc = true;
            e.dataCrc = GetLe<uint32_t>(&h[16]);
            // A Unicode name is stored as UTF-8 alone, or as a plain name, a zero byte and its
            // own encoding of the Unicode form.  Otherwise Unix packers store names as they are
            // (UTF-8), the others in their code page.
            const bool twoForms =
                std::find(&h[nameAt], &h[nameAt] + nameSize, 0) != &h[nameAt] + nameSize;
            if (flags & 0x200)
                e.nameForm = twoForms ? RarNameForm::Unicode : RarNameForm::Utf8;
            else
                e.nameForm = h[15] == 3 ? RarNameForm::Utf8 : RarNameForm::Cp936;
            e.storedName = NameUpToZero(&h[nameAt], nameSize);
            if (e.nameForm == RarNameForm::Unicode)
                e.unicodeName = Utf8FromUtf16(DecodeUnicodeName(&h[nameAt], nameSize));
            e.continuesInNext = flags & 0x02;
            AddEntry(scan, std::move(e), flags & 0x01, volume);
        }
        pos += size + dataSize;
    }
}

// Whether the extra area of a format-5 header holds a record of the given type.  Each record is
// its size (counting the type and data), its type, then its data.
bool HasRecord5(const unsigned char* extra, size_t size, uint64_t wanted) {
    VintReader r(extra, size);
    while (r.Here() < extra + size) {
        auto recordSize = r.Next();
        if (!recordSize || *recordSize == 0) return false;
        const unsigned char* start = r.Here();
        auto type = r.Next();
        if (!type) return false;
        if (*type == wanted) return true;
        if (!r.Skip(*recordSize - static_cast<size_t>(r.Here() - start))) return false;
    }
    return false;
}

void Scan5(int fd, uint64_t pos, uint64_t fileSize, RarScan& scan, bool firstVolume,
           size_t volume) {
    constexpr uint64_t kMain = 1, kFile = 2, kEncryption = 4, kEnd = 5;
    constexpr uint64_t kMaxHeader = 2 << 20;
    for (;;) {
        unsigned char lead[7];  // CRC-32, then the header size in at most three bytes
        if (!ReadAt(fd, pos, lead, sizeof lead)) return;
        VintReader sizeReader(lead + 4, 3);
        auto headerSize = sizeReader.Next();
        if (!headerSize || *headerSize == 0 || *headerSize > kMaxHeader) return;
        uint64_t headerAt = pos + 4 + static_cast<uint64_t>(sizeReader.Here() - (lead + 4));
        if (!Fits(headerAt, *headerSize, fileSize)) {
            scan.damaged = true;
            return;
        }
        std::vector<unsigned char> h(*headerSize);
        if (!ReadAt(fd, headerAt, h.data(), h.size())) return;
        VintReader r(h.data(), h.size());
        auto type = r.Next(), flags = r.Next();
        if (!type || !flags) return;
        uint64_t extraSize = 0;  // the extra area closes the header
        if (*flags & 0x1) {
            auto x = r.Next();
            if (!x || *x > h.size()) return;
            extraSize = *x;
        }
        uint64_t dataSize = 0;
        if (*flags & 0x2) {
            auto d = r.Next();
            if (!d) return;
            dataSize = *d;
        }
        if (*type != kEncryption && *type != kEnd &&
            !Fits(headerAt + *headerSize, dataSize, fileSize)) {
            scan.damaged = true;
            return;
        }
        if (*type == kMain) {
            auto archiveFlags = r.Next();
            if (!archiveFlags) return;
            if (firstVolume) scan.isVolume = *archiveFlags & 0x1;
        } else if (*type == kFile) {
            auto fileFlags = r.Next(), unpacked = r.Next(), attributes = r.Next();
            if (!fileFlags || !unpacked || !attributes) return;
            if (*fileFlags & 0x2 && !r.Skip(4)) return;  // modification time
            RarScannedEntry e;
            if (*fileFlags & 0x4) {
                const unsigned char* c = r.Here();
                if (!r.Skip(4)) return;
                e.hasCrc = true;
                e.dataCrc = GetLe<uint32_t>(c);
            }
            auto compression = r.Next(), host = r.Next(), nameSize = r.Next();
            if (!compression || !host || !nameSize) return;
            const unsigned char* name = r.Here();
            if (!r.Skip(*nameSize)) return;
            e.packedSize = dataSize;
            e.unpackedSize = *unpacked;
            e.unpackedSizeKnown = !(*fileFlags & 0x8);
            e.stored = ((*compression >> 7) & 0x7) == 0;  // method 0: stored
            e.pieces.push_back({volume, headerAt + *headerSize, dataSize});
            e.storedName = NameUpToZero(name, *nameSize);
            e.encrypted = HasRecord5(h.data() + h.size() - extraSize, extraSize, kFileEncryption);
            e.continuesInNext = *flags & 0x10;
            AddEntry(scan, std::move(e), *flags & 0x8, volume);
        } else if (*type == kEncryption || *type == kEnd) {
            return;
        }
        pos = headerAt + *headerSize + dataSize;
    }
}

}  // namespace

void ScanRarVolume(int fd, RarScan& scan) {
    size_t volume = scan.volumes++;
    bool firstVolume = scan.format == 0;
    int format = FindSignature(fd);
    if (format == 0 || (!firstVolume && format != scan.format)) return;
    scan.format = format;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    if (format == 4)
        Scan4(fd, 7, fileSize, scan, firstVolume, volume);
    else
        Scan5(fd, 8, fileSize, scan, firstVolume, volume);
}

}  // namespace platform
