/*
 * Tests whether a package list takes the client from its running version exactly to the announced
 * one.
 */
#include "packageversions.h"

#include <algorithm>

namespace updater {

bool PackagesLeadForward(const PackageList& list, uint32_t runningVersion,
                         uint32_t announcedVersion) {
    for (const PackageNode& node : list)
        if (node.version <= runningVersion || node.version > announcedVersion) return false;
    // Running 5, announced 8: versions 6 and 8 pass, 6 and 7 do not.
    return !list.empty() && NewestVersion(list) == announcedVersion;
}

uint32_t NewestVersion(const PackageList& list) {
    uint32_t newest = 0;
    for (const PackageNode& node : list) newest = std::max(newest, node.version);
    return newest;
}

}  // namespace updater
