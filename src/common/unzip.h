#pragma once
// Unpacking zip archives: one named entry into a file, or every entry under a folder.  Runs on
// the calling thread; paths are narrow text in the system code page.  The updater builds this
// file into its own library, so it depends on the platform layer and minizip only.
//
// Zip paths and target folders that are not absolute are taken relative to the program folder
// (the folder of the running executable), whatever the current folder is.

#include <sys/types.h>

#include <cstdint>
#include <string>

// Offered each entry before it is extracted: (user data, entry name, compressed size,
// uncompressed size; both 0 for a folder).  Non-zero skips the entry.
using UnzipEntryCallback = int (*)(void* user, const char* name, uint64_t compressedSize,
                                   uint64_t uncompressedSize);
// Offered each block of up to 4096 bytes read from an entry before it is written.  What a
// non-zero answer means depends on the function.
using UnzipDataCallback = int (*)(void* user, const char* block, uint32_t length);

// The modes of what an unpacking creates, whatever the umask.  Data of our own is private; files
// that other programs run or read (the updater's program files) ask for wider ones.
struct UnzipModes {
    mode_t file = 0600;
    mode_t folder = 0700;
};

// Creates a folder with all its missing parents (private, 0700); true when it exists afterwards.
bool MakeDirs(const std::string& path);

// Extracts the entry whose name equals `entryName` byte for byte into `outputPath` (used as
// given).  A non-zero entry callback refuses the entry (false); a non-zero data callback stops
// the extraction with the blocks written so far kept (true).  False when the archive cannot be
// opened, holds no such entry, or reading or writing fails; no output file is created unless the
// entry was found and accepted.
bool UnzipOneFile(const std::string& zipPath, const std::string& entryName,
                  const std::string& outputPath, void* user, UnzipEntryCallback entryCallback,
                  UnzipDataCallback dataCallback, UnzipModes modes = {});

// Extracts every entry under `folder`, creating it and any missing parent folders.  An entry
// whose name ends in "/" is a folder.  A block refused by the data callback is not written, and
// reading goes on.  Entries that would land outside the folder (absolute names, drive names,
// ".." parts) are refused and make the result false; so do entries that cannot be written or
// fail their CRC check.  Other entries are still extracted.  An entry whose data cannot be
// opened (an unsupported method) is passed over.  False also for an archive that cannot be
// opened or holds no entry.
bool UnzipToFolder(const std::string& zipPath, const std::string& folder, void* user,
                   UnzipEntryCallback entryCallback, UnzipDataCallback dataCallback,
                   UnzipModes modes = {});
