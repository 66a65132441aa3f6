#include "packageversions.h"

namespace updater {

bool PackagesLeadForward(const PackageList& list, uint32_t runningVersion,
                         uint32_t announcedVersion) {
    uint32_t newest = 0;
    for (const PackageNode& node : list) {
        if (node.version <= runningVersion || node.version > announcedVersion) return false;
        if (node.version > newest) newest = node.version;
    }
    return !list.empty() && newest == announcedVersion;
}

}  // namespace updater
