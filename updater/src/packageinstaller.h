#pragma once
// Unpacks every downloaded package (a zip archive) into the staging folder, in list order,
// reporting each package and each entry to the event callback, and deletes each archive once it
// is unpacked.  Entries cannot land outside the staging folder.

#include "packagenode.h"

#include <cstdint>

namespace updater {

class UpdateContext;

class PackageInstaller {
public:
    explicit PackageInstaller(UpdateContext& context);

    // True when every package was unpacked.
    bool InstallAll(PackageList& list);
    // 0 on success, -1 on failure (the archive then stays).
    int InstallPackage(const PackageNode& node);

private:
    static int OnEntry(void* self, const char* name, uint64_t compressedSize,
                       uint64_t uncompressedSize);

    UpdateContext& context_;
    int64_t totalSize_ = 0;
    int64_t unpackedSize_ = 0;  // packages already unpacked
    int64_t entryBytes_ = 0;    // compressed bytes of the current package's entries so far
};

}  // namespace updater
