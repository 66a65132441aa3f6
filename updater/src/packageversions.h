#pragma once
// Updates only go forward.  The package list comes from a plain-HTTP server, so its versions
// are checked before anything is downloaded: every package must be newer than the running
// version and no newer than the announced one, and the newest must be the announced one.  A
// list that falls short of the announced version would restart the client into the same update
// again; one that reaches below or to the running version would take the client back.  (Each
// package's signature covers its version, so the version checked here is the one installed.)

#include "packagenode.h"

#include <cstdint>

namespace updater {

bool PackagesLeadForward(const PackageList& list, uint32_t runningVersion,
                         uint32_t announcedVersion);

// The highest version of the list; 0 for an empty list.
uint32_t NewestVersion(const PackageList& list);

}  // namespace updater
