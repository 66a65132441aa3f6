#pragma once
// RAR archives (formats 4 and 5, single files and volume sets) read and extracted through four
// calls: open, read the next entry's header, extract or skip that entry, close.  Built over
// libarchive, with our own checks where it has none.
//
// Safety: an entry is written only inside the destination folder.  Absolute names, names with a
// ".." part, links whose target leads out of the destination, and paths that pass through an
// existing link are refused with kRarCreateFailed and nothing is written for them; so is a hard
// link to a symbolic link whose text would lead out from the hard link's place.  A file is
// written under a temporary name, checked against the checksum and the unpacked size of its
// header and only then renamed into place, so an entry that fails leaves no partial file behind.
// Encrypted entries (both formats) are reported in the header flags and never written.  A file
// is written only when our own walk over the headers describes it under the same name (a
// format-4 two-form name compared in its Unicode form) and size; one whose name cannot be
// compared, or a piece that says it goes on from a previous volume where no entry goes on (in
// both formats an entry of its own), fails with kRarBadData, and the entries around it keep
// their own data.
//
// Stored (uncompressed) entries are copied straight from the archive's files; libarchive reads
// the headers and every compressed entry.
//
// Names: format 4 stores a plain name, and may add its Unicode form.  A plain name packed on DOS,
// OS/2 or Windows is in the packer's code page, taken here as CP936; one packed on Unix is UTF-8,
// as are format-5 names.  The header reports each name in CP936 ('?' for characters CP936 lacks);
// files are created under their full Unicode names.
//
// Threads: a handle is used by one thread at a time; separate handles are independent.

#include <cstdint>

namespace platform {

// Results of the calls.
enum : int {
    kRarSuccess = 0,
    kRarEndArchive = 10,  // no more entries
    kRarNoMemory = 11,
    kRarBadData = 12,        // an entry's data is damaged, truncated or fails its checksum
    kRarBadArchive = 13,     // a RAR signature, but the archive's headers cannot be read
    kRarUnknownFormat = 14,  // not a RAR archive, or an entry that cannot be read (encrypted)
    kRarOpenFailed = 15,     // the archive file cannot be opened
    kRarCreateFailed = 16,   // an entry cannot be created, or is refused (see above)
    kRarWriteFailed = 19,    // writing an entry's file failed (disk full)
};

// Open modes: both read every entry; the mode records what the caller means to do.
enum : unsigned { kRarOpenList = 0, kRarOpenExtract = 1 };

// Operations of RARProcessFile.
enum : int { kRarSkip = 0, kRarExtract = 2 };

// Header flags.
enum : unsigned { kRarEntryDirectory = 0x1, kRarEntryEncrypted = 0x2 };

struct RarOpenArchiveData {
    const char* archiveName;       // CP936 path of the archive (of its first volume)
    const char16_t* archiveNameW;  // used only when archiveName is null
    unsigned openMode;             // kRarOpenList or kRarOpenExtract
    unsigned openResult;           // out: kRarSuccess, or why the archive did not open
    char* commentBuffer;           // may be null; archive comments are not read, so it is
    unsigned commentBufferSize;    // left holding an empty text
    unsigned commentSize;          // out: always 0
};

struct RarHeaderData {
    char fileName[4096];  // out: CP936 path inside the archive, "/"-separated, NUL-ended
    unsigned flags;       // out: kRarEntry... bits
    uint32_t packSize;    // out: packed size over all volumes, low and high 32 bits
    uint32_t packSizeHigh;
    uint32_t unpSize;  // out: unpacked size, low and high 32 bits
    uint32_t unpSizeHigh;
};

struct RarArchive;
using RarHandle = RarArchive*;

// Opens the archive and, when it is the first volume of a set, the volumes that follow it
// ("name.part2.rar", ... or "name.r00", ...).  Returns null with data->openResult set when it
// cannot be opened: kRarOpenFailed, kRarUnknownFormat, kRarBadArchive or kRarNoMemory.
RarHandle RAROpenArchiveEx(RarOpenArchiveData* data);

// Moves to the next entry and describes it.  kRarSuccess, kRarEndArchive after the last entry,
// or kRarBadArchive when the headers are damaged (the handle then only can be closed).
int RARReadHeader(RarHandle handle, RarHeaderData* header);

// Handles the entry that the last RARReadHeader described.  kRarExtract writes it under
// destPath (a CP936 folder, made when missing; null means the current folder); kRarSkip passes
// it.  destName must be null.  When extraction fails it may be called again for the same entry:
// the entry is read anew.  Results: kRarSuccess, kRarBadData, kRarUnknownFormat (encrypted),
// kRarCreateFailed, kRarWriteFailed, kRarNoMemory, kRarBadArchive (the archive can no longer be
// read).
int RARProcessFile(RarHandle handle, int operation, const char* destPath, const char* destName);

// Closes the archive and frees the handle.  kRarSuccess.
int RARCloseArchive(RarHandle handle);

}  // namespace platform
