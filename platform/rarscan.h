#pragma once
// A walk over the block headers of RAR archives (formats 4 and 5) for what libarchive does not
// report: each entry's packed size, its data checksum, whether its data is encrypted, its name
// exactly as stored and the system that packed it.  Nothing is decompressed: the walk reads a
// header, then seeks over the data.  A header it cannot make sense of, or an encrypted one, ends
// the walk quietly and the entries found before it stay; a header that reaches past the end of
// its file, or whose data does, marks the archive damaged, so the walk always moves forward and
// ends.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How a stored name is to be read.
enum class RarNameForm {
    Utf8,     // format 5, names packed on Unix, and format-4 Unicode names kept as UTF-8
    Cp936,    // a format-4 plain name packed on DOS, OS/2 or Windows: the packer's code page
    Unicode,  // format 4: a plain name followed by its own Unicode encoding, which libarchive
              // decodes; storedName holds only the plain part
};

// A stretch of an entry's packed data in one file of the archive.
struct RarDataPiece {
    size_t volume = 0;  // which file: 0 for the first volume, in the order they were walked
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct RarScannedEntry {
    uint64_t packedSize = 0;  // over every volume that holds a part of the entry
    uint64_t unpackedSize = 0;
    bool unpackedSizeKnown = true;  // format 5 may leave it open (data written as a stream)
    bool encrypted = false;  // the data is encrypted (libarchive reports this for format 4 only)
    bool stored = false;     // the data is kept as it is, without compression
    std::vector<RarDataPiece> pieces;  // where the packed data lies, in order
    bool hasCrc = false;               // dataCrc holds the CRC-32 of the whole unpacked data
    uint32_t dataCrc = 0;
    std::string storedName;  // the name bytes of the header, up to a zero byte
    RarNameForm nameForm = RarNameForm::Utf8;
    // RarNameForm::Unicode: the Unicode form decoded, in UTF-8; empty when it cannot be decoded.
    std::string unicodeName;
    bool continuesInNext = false;  // its last piece says the data goes on in the next volume
    // A piece says it continues an entry where none goes on (no volume before it, another
    // name, or an entry that ended): what it belongs to cannot be told, so it is never written.
    bool broken = false;
    // Format 5: libarchive passes over such a piece without listing it; the entry is reported
    // from the walk alone.
    bool unlisted = false;
};

struct RarScan {
    int format = 0;         // 4 or 5 once a signature was found, else 0
    bool isVolume = false;  // the first volume's main header marks it as part of a set
    size_t volumes = 0;     // files walked so far
    bool damaged = false;   // a header or its data reaches past the end of its file
    std::vector<RarScannedEntry> entries;
};

// Walks one file of the archive (its first volume first, then each further volume in order),
// appending its entries to scan.  A piece continued from the previous volume adds to the last
// entry when that one goes on in this volume under the same name; otherwise it is a broken entry
// of its own, which libarchive lists in format 4 and passes over in format 5.
void ScanRarVolume(int fd, RarScan& scan);

}  // namespace platform
