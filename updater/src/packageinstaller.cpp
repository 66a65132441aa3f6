/*
 * Unpacks the packages in order and tells the host how far it has come, measured in compressed
 * bytes. InstallAll sets the totals and raises one event per package, InstallPackage unpacks the
 * archive and removes it, and OnEntry is called back for the entries in between. The three byte
 * counters link them: OnEntry adds the current package's entries to what InstallAll has counted as
 * finished.
 */
#include "packageinstaller.h"

#include "statustexts.h"
#include "updatecontext.h"

#include "common/unzip.h"
#include "platform/fileio.h"

#include <cstring>

namespace updater {
namespace {}  // namespace

PackageInstaller::PackageInstaller(UpdateContext& context) : context_(context) {}

bool PackageInstaller::InstallAll(PackageList& list) {
    totalSize_ = 0;
    for (const auto& node : list) totalSize_ += node.size;
    unpackedSize_ = 0;
    const int count = static_cast<int>(list.size());
    // Integer division: 3 packages give a step of 4 and the statuses 88, 92 and 96; 5 give a step
    // of 2 and end at 94.
    const int step = count == 0 ? 12 : 12 / count;
    int percent = 84;
    int index = 1;
    for (const auto& node : list) {
        // Starts again for each package, because the finished one is counted through its
        // node.size; keeping both would count it twice.
        entryBytes_ = 0;
        percent += step;
        context_.Status(kUpdating, percent);
        if (context_.HasEventCallback()) {
            tagUpdateInstallInfo info{};
            info.packageIndex = index;
            info.packageCount = count;
            info.packageSize = static_cast<int32_t>(node.size);
            info.totalSize = static_cast<int32_t>(totalSize_);
            info.unpackedSize = static_cast<int32_t>(unpackedSize_);
            std::strncpy(info.fileName, node.fileName.c_str(), sizeof info.fileName - 1);
            context_.RaiseEvent(UPDATE_EVENT_INSTALL, &info);
        }
        // Stops at the first failure. Packages before it stay unpacked, and their archives are
        // already gone.
        if (InstallPackage(node) != 0) return false;
        unpackedSize_ += node.size;
        ++index;
    }
    return true;
}

int PackageInstaller::InstallPackage(const PackageNode& node) {
    const std::string archive = node.Path();
    // The staged files become the program's own files, which every user of the program reads.
    constexpr UnzipModes kProgramFileModes{0644, 0755};
    if (!UnzipToFolder(archive, node.folder, this, &PackageInstaller::OnEntry, nullptr,
                       kProgramFileModes))
        return -1;
    platform::RemoveFile(archive);
    return 0;
}

int PackageInstaller::OnEntry(void* self, const char* name, uint64_t compressedSize,
                              uint64_t uncompressedSize) {
    // The unzip code takes a plain function, so the object comes back through the pointer that
    // InstallPackage passed along.
    auto* installer = static_cast<PackageInstaller*>(self);
    installer->entryBytes_ += static_cast<int64_t>(compressedSize);
    if (installer->context_.HasEventCallback()) {
        tagUpdateExtractInfo info{};
        info.totalSize = static_cast<int32_t>(installer->totalSize_);
        // With 1000 bytes of finished packages and entries of 200 and 300, the second entry
        // reports 1500.
        info.compressedDone =
            static_cast<int32_t>(installer->unpackedSize_ + installer->entryBytes_);
        info.compressedSize = static_cast<int32_t>(compressedSize);
        info.uncompressedSize = static_cast<int32_t>(uncompressedSize);
        std::strncpy(info.entryName, name, sizeof info.entryName - 1);
        installer->context_.RaiseEvent(UPDATE_EVENT_EXTRACT, &info);
    }
    return 0;
}

}  // namespace updater
