#include "platform/unrar.h"

#include "platform/codepage.h"
#include "platform/extractionfolder.h"
#include "platform/fileio.h"
#include "platform/rarscan.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

// libarchive converts Unicode names to the thread's locale.  Running every call under a UTF-8
// locale makes those names arrive as UTF-8 and leaves plain names as the bytes stored, whatever
// locale the program runs in.
class Utf8Locale {
public:
    Utf8Locale() {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        previous_ = utf8 ? ::uselocale(utf8) : locale_t{};
    }
    ~Utf8Locale() {
        if (previous_) ::uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_;
};

constexpr size_t kReadBlock = 1 << 20;  // libarchive's reads
constexpr size_t kCopyBlock = 1 << 20;  // reads of stored data

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80           ? 0
                   : (c >> 5) == 0x6  ? 1
                   : (c >> 4) == 0xE  ? 2
                   : (c >> 3) == 0x1E ? 3
                                      : 4;
        if (n == 4 || i + n >= s.size()) return false;  // a stray byte, or cut short
        for (size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files of a volume set, starting with the one given: "x.part1.rar", "x.part2.rar", ... (the
// number keeps its width) or "x.rar", "x.r00", "x.r01", ...; the list ends at the first missing.
std::vector<std::string> VolumeNames(const std::string& first, bool isVolume) {
    std::vector<std::string> names{first};
    if (!isVolume || !EndsWithNoCase(first, ".rar")) return names;
    std::string stem = first.substr(0, first.size() - 4);
    size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
    int width = static_cast<int>(stem.size() - digits);
    if (width > 0 && width <= 9 && EndsWithNoCase(stem.substr(0, digits), ".part")) {
        std::string prefix = stem.substr(0, digits);
        std::string ext = first.substr(first.size() - 4);
        for (unsigned long n = std::strtoul(stem.c_str() + digits, nullptr, 10) + 1;; ++n) {
            char number[32];
            std::snprintf(number, sizeof number, "%0*lu", width, n);
            std::string next = prefix + number + ext;
            if (!FileExists(next)) break;
            names.push_back(next);
        }
    } else {
        char r = first[first.size() - 3];  // keep the case of the extension
        for (int n = 0; n < 100; ++n) {
            char ext[8];
            std::snprintf(ext, sizeof ext, ".%c%02d", r, n);
            std::string next = stem + ext;
            if (!FileExists(next)) break;
            names.push_back(next);
        }
    }
    return names;
}

}  // namespace

struct RarArchive {
    std::vector<std::string> volumes;  // kernel paths, first volume first
    RarScan scan;

    archive* reader = nullptr;
    archive_entry* entry = nullptr;  // the current entry, owned by reader
    long index = -1;                 // libarchive's position of its current entry
    size_t nextScan = 0;             // the scan's position of the next entry
    bool unlisted = false;           // the current entry is one libarchive passes over
    bool atEnd = false;
    bool headersBroken = false;  // the archive cannot be read on
    bool readerBroken = false;   // libarchive failed; reading on needs a fresh reader
    bool dataTouched = false;    // the current entry's data was read (a retry needs it anew)
    const RarScannedEntry* scanned = nullptr;  // what the scan knows of the current entry
    std::string name;                          // the current entry's name, UTF-8
    bool encrypted = false;                    // the current entry's data is encrypted
    std::optional<uint64_t> statedSize;        // its unpacked size as the header states it

    ~RarArchive() { CloseReader(); }

    void CloseReader() {
        if (reader) archive_read_free(reader);
        reader = nullptr;
        entry = nullptr;
    }

    // A fresh reader at the start of the archive; false when libarchive refuses it.
    bool OpenReader() {
        CloseReader();
        readerBroken = false;
        reader = archive_read_new();
        if (!reader) return false;
        archive_read_support_format_rar(reader);
        archive_read_support_format_rar5(reader);
        std::vector<const char*> names;
        for (const std::string& v : volumes) names.push_back(v.c_str());
        names.push_back(nullptr);
        if (archive_read_open_filenames(reader, names.data(), kReadBlock) != ARCHIVE_OK) {
            CloseReader();
            return false;
        }
        return true;
    }

    // Reads the next header; a libarchive status.
    int NextHeader() {
        int r = archive_read_next_header(reader, &entry);
        if (r < ARCHIVE_WARN) readerBroken = true;
        return r;
    }

    // Positions a fresh reader on the entry at `target`; a libarchive status.
    int SeekEntry(long target) {
        if (!OpenReader()) {
            readerBroken = true;
            return ARCHIVE_FATAL;
        }
        int r = ARCHIVE_FATAL;
        for (long i = 0; i <= target; ++i) {
            r = NextHeader();
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
        }
        return r;
    }
};

namespace {

// Whether the scanned entry at libarchive's position describes the entry libarchive just read.
// Both walk the same headers, so entries pair by position; the name and the size confirm each
// pair.  A name that cannot be compared (libarchive reports none, or the walk cannot decode its
// Unicode form) leaves the entry unpaired, so a file of it is never written.  A name one of
// them reads differently spoils that pair only, never the ones after it.
bool SameEntry(const RarScannedEntry& s, archive_entry* e, const char* libName) {
    if (!libName) return false;
    const std::string& scannedName =
        s.nameForm == RarNameForm::Unicode ? s.unicodeName : s.storedName;
    if (scannedName.empty() || Slashes(scannedName) != Slashes(libName)) return false;
    if (archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr &&
        archive_entry_size_is_set(e) &&
        static_cast<uint64_t>(archive_entry_size(e)) != s.unpackedSize) {
        return false;
    }
    return true;
}

// The entry's name in UTF-8; libName is null when libarchive could not decode the name.
std::string EntryName(const RarScannedEntry* s, const char* libName) {
    // libarchive turns every '\' byte of a plain name into '/', even the second byte of a CP936
    // character; decode the stored bytes instead and turn separators afterwards.
    if (s && s->nameForm == RarNameForm::Cp936) {
        auto strict = StrictUtf8FromCp936(s->storedName);
        return Slashes(strict ? *strict : Utf8FromCp936(s->storedName));
    }
    const std::string name = libName ? libName : s ? s->storedName : "";
    // Not known to be CP936: bytes that are not UTF-8 are taken as CP936 all the same.
    return IsValidUtf8(name) ? name : Slashes(Utf8FromCp936(name));
}

// The header's name: CP936, through UTF-16 so that a character CP936 lacks becomes one '?', not
// one per byte.
void SetHeaderName(RarHeaderData& header, const std::string& utf8Name) {
    std::string shown = Cp936FromUtf16(Utf16FromUtf8(utf8Name));
    size_t n = std::min(shown.size(), sizeof header.fileName - 1);
    std::memcpy(header.fileName, shown.data(), n);
}

void SplitSize(uint64_t size, uint32_t& low, uint32_t& high) {
    low = static_cast<uint32_t>(size);
    high = static_cast<uint32_t>(size >> 32);
}

int CreateFailure() {
    return errno == ENOSPC || errno == EDQUOT ? kRarWriteFailed : kRarCreateFailed;
}

// Checks what was written against the header (its checksum when `crc` holds the one computed)
// and puts the file in place.
int FinishFile(const RarArchive& a, ExtractionFolder::NewFile& file, std::optional<uint32_t> crc,
               uint64_t written) {
    if (crc && a.scanned && a.scanned->hasCrc && a.scanned->dataCrc != *crc) return kRarBadData;
    // Data that is not as long as the header says is not the entry, whatever its checksum.
    if (a.statedSize && *a.statedSize != written) return kRarBadData;
    std::optional<int64_t> mtime;
    if (archive_entry_mtime_is_set(a.entry)) mtime = archive_entry_mtime(a.entry);
    if (!file.Commit(mtime))
        return errno == ENOSPC || errno == EDQUOT || errno == EIO ? kRarWriteFailed
                                                                  : kRarCreateFailed;
    return kRarSuccess;
}

// Copies one piece of stored data from fd to the end of what was written so far.
int CopyPiece(int fd, const RarDataPiece& piece, unsigned char* buffer,
              ExtractionFolder::NewFile& file, uint32_t& crc, uint64_t& written) {
    for (uint64_t done = 0; done < piece.size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, piece.size - done));
        ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(piece.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kRarBadData;  // the archive ends before the data does
        crc = static_cast<uint32_t>(crc32_z(crc, buffer, static_cast<size_t>(n)));
        if (!file.Write(buffer, static_cast<size_t>(n), static_cast<int64_t>(written)))
            return kRarWriteFailed;
        written += static_cast<uint64_t>(n);
        done += static_cast<uint64_t>(n);
    }
    return kRarSuccess;
}

// A stored entry is copied straight from the archive's files, piece by piece as the scan found
// them: libarchive hands stored data out in small blocks and computes a checksum of them that it
// never compares, so reading it ourselves passes over the bytes once, with few system calls.
int ExtractStored(const RarArchive& a, ExtractionFolder& folder,
                  const ExtractionFolder::Parts& parts) {
    auto file = folder.CreateFile(parts, archive_entry_perm(a.entry));
    if (!file) return CreateFailure();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyBlock]);
    uint32_t crc = 0;
    uint64_t written = 0;
    for (const RarDataPiece& piece : a.scanned->pieces) {
        int fd = ::open(a.volumes[piece.volume].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return kRarBadData;
        int result = CopyPiece(fd, piece, buffer.get(), *file, crc, written);
        ::close(fd);
        if (result != kRarSuccess) return result;
    }
    return FinishFile(a, *file, crc, written);
}

int ExtractFile(RarArchive& a, ExtractionFolder& folder, const ExtractionFolder::Parts& parts) {
    auto file = folder.CreateFile(parts, archive_entry_perm(a.entry));
    if (!file) return CreateFailure();
    a.dataTouched = true;
    // libarchive compares the checksum of compressed data itself, but not that of stored data
    // (which normally takes ExtractStored's way), and takes a checksum of 0 for none.
    const bool checkCrc =
        a.scanned && a.scanned->hasCrc && (a.scanned->stored || a.scanned->dataCrc == 0);
    uint32_t crc = 0;
    uint64_t written = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(a.reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            if (r < ARCHIVE_WARN) a.readerBroken = true;
            return kRarBadData;
        }
        // zlib takes a null block as "give me the start value", so empty blocks are skipped.
        if (checkCrc && size > 0)
            crc = static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(block), size));
        if (!file->Write(block, size, offset)) return kRarWriteFailed;
        written += size;
    }
    return FinishFile(a, *file, checkCrc ? std::optional<uint32_t>(crc) : std::nullopt, written);
}

int ExtractEntry(RarArchive& a, const char* destPath) {
    if (a.encrypted) return kRarUnknownFormat;
    // Data that continues no entry belongs to none: it is not written under this one's name.
    if (a.scanned && a.scanned->broken) return kRarBadData;
    // Only the scan knows whether format-5 data is encrypted and checks stored data: a file it
    // did not pair with is not written.
    if (!a.scanned && archive_entry_filetype(a.entry) == AE_IFREG &&
        !archive_entry_hardlink(a.entry))
        return kRarBadData;
    auto parts = ExtractionFolder::SplitEntryPath(a.name);
    if (!parts) return kRarCreateFailed;
    auto dest = KernelPath(destPath && *destPath ? destPath : ".");
    if (!dest) return kRarCreateFailed;
    auto folder = ExtractionFolder::Open(*dest);
    if (!folder) return kRarCreateFailed;

    if (const char* hardlink = archive_entry_hardlink(a.entry)) {
        auto target = ExtractionFolder::SplitEntryPath(EntryName(nullptr, hardlink));
        if (!target || !folder->MakeHardlink(*parts, *target)) return kRarCreateFailed;
        return kRarSuccess;
    }
    switch (archive_entry_filetype(a.entry)) {
        case AE_IFDIR:
            return folder->MakeDirectory(*parts) ? kRarSuccess : kRarCreateFailed;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(a.entry);
            if (!target || !folder->MakeSymlink(*parts, EntryName(nullptr, target)))
                return kRarCreateFailed;
            return kRarSuccess;
        }
        case AE_IFREG:
            if (a.scanned->stored && !a.scanned->pieces.empty())
                return ExtractStored(a, *folder, *parts);
            return ExtractFile(a, *folder, *parts);
        default:  // devices, pipes and sockets are never made from an archive
            return kRarCreateFailed;
    }
}

}  // namespace

RarHandle RAROpenArchiveEx(RarOpenArchiveData* data) {
    if (!data) return nullptr;
    Utf8Locale locale;
    data->commentSize = 0;
    if (data->commentBuffer && data->commentBufferSize > 0) data->commentBuffer[0] = '\0';
    data->openResult = kRarOpenFailed;

    std::string first;
    if (data->archiveName) {
        auto k = KernelPath(data->archiveName);
        if (!k) return nullptr;
        first = *k;
    } else if (data->archiveNameW) {
        first = Utf8FromUtf16(data->archiveNameW);
    } else {
        return nullptr;
    }

    std::unique_ptr<RarArchive> a(new (std::nothrow) RarArchive);
    if (!a) {
        data->openResult = kRarNoMemory;
        return nullptr;
    }
    try {
        int fd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular) ScanRarVolume(fd, a->scan);
        ::close(fd);
        if (!regular) return nullptr;
        if (a->scan.format == 0) {
            data->openResult = kRarUnknownFormat;
            return nullptr;
        }
        a->volumes = VolumeNames(first, a->scan.isVolume);
        for (size_t i = 1; i < a->volumes.size() && !a->scan.damaged; ++i) {
            int vfd = ::open(a->volumes[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (vfd < 0) break;
            ScanRarVolume(vfd, a->scan);
            ::close(vfd);
        }
        // A header whose sizes lead past the end of its file (cut short, or around to an
        // earlier header) makes the whole archive damaged.
        if (a->scan.damaged || !a->OpenReader()) {
            data->openResult = kRarBadArchive;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        data->openResult = kRarNoMemory;
        return nullptr;
    }
    data->openResult = kRarSuccess;
    return a.release();
}

int RARReadHeader(RarHandle a, RarHeaderData* header) {
    if (!a || !header) return kRarBadArchive;
    Utf8Locale locale;
    std::memset(header, 0, sizeof *header);
    if (a->atEnd) return kRarEndArchive;
    if (a->headersBroken) return kRarBadArchive;
    a->dataTouched = false;
    a->scanned = nullptr;
    a->encrypted = false;
    a->statedSize.reset();
    // An entry libarchive passes over stands in its place, described by the walk alone.
    a->unlisted = a->nextScan < a->scan.entries.size() && a->scan.entries[a->nextScan].unlisted;
    if (a->unlisted) {
        a->scanned = &a->scan.entries[a->nextScan++];
        try {
            a->name = EntryName(a->scanned, nullptr);
            SetHeaderName(*header, a->name);
        } catch (const std::bad_alloc&) {
            return kRarNoMemory;
        }
        a->encrypted = a->scanned->encrypted;
        if (a->encrypted) header->flags |= kRarEntryEncrypted;
        SplitSize(a->scanned->unpackedSize, header->unpSize, header->unpSizeHigh);
        SplitSize(a->scanned->packedSize, header->packSize, header->packSizeHigh);
        return kRarSuccess;
    }
    int r = a->readerBroken ? a->SeekEntry(a->index + 1) : a->NextHeader();
    ++a->index;
    if (r == ARCHIVE_EOF) {
        a->atEnd = true;
        return kRarEndArchive;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        a->CloseReader();
        a->headersBroken = true;
        return kRarBadArchive;
    }
    try {
        const char* libName = archive_entry_pathname(a->entry);
        const RarScannedEntry* atPosition =
            a->nextScan < a->scan.entries.size() ? &a->scan.entries[a->nextScan] : nullptr;
        ++a->nextScan;
        if (atPosition && SameEntry(*atPosition, a->entry, libName)) a->scanned = atPosition;
        // A name libarchive cannot report is shown as the walk read it there.
        a->name = EntryName(a->scanned || libName ? a->scanned : atPosition, libName);
        SetHeaderName(*header, a->name);
    } catch (const std::bad_alloc&) {
        return kRarNoMemory;
    }
    // libarchive flags encrypted data of format 4 only; the scan reads format 5's record.
    a->encrypted =
        archive_entry_is_data_encrypted(a->entry) || (a->scanned && a->scanned->encrypted);
    if (archive_entry_filetype(a->entry) == AE_IFDIR) header->flags |= kRarEntryDirectory;
    if (a->encrypted) header->flags |= kRarEntryEncrypted;
    if (a->scanned) {
        if (a->scanned->unpackedSizeKnown) a->statedSize = a->scanned->unpackedSize;
    } else if (archive_entry_size_is_set(a->entry)) {
        a->statedSize = static_cast<uint64_t>(archive_entry_size(a->entry));
    }
    SplitSize(a->statedSize.value_or(0), header->unpSize, header->unpSizeHigh);
    SplitSize(a->scanned ? a->scanned->packedSize : 0, header->packSize, header->packSizeHigh);
    return kRarSuccess;
}

int RARProcessFile(RarHandle a, int operation, const char* destPath, const char* destName) {
    if (!a || a->atEnd || a->headersBroken) return kRarBadArchive;
    if (a->index < 0 && !a->unlisted) return kRarBadArchive;
    if (operation != kRarExtract) return kRarSuccess;  // the next header read passes the data
    if (destName) return kRarCreateFailed;
    // Data that continues no entry belongs to none: it is written under no name.
    if (a->unlisted) return kRarBadData;
    Utf8Locale locale;
    if (a->dataTouched || a->readerBroken) {
        int r = a->SeekEntry(a->index);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            a->CloseReader();
            a->headersBroken = true;
            return kRarBadArchive;
        }
    }
    try {
        return ExtractEntry(*a, destPath);
    } catch (const std::bad_alloc&) {
        return kRarNoMemory;
    }
}

int RARCloseArchive(RarHandle a) {
    Utf8Locale locale;
    delete a;
    return kRarSuccess;
}

}  // namespace platform
