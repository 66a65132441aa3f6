#pragma once
// The staging folder: emptied and created again before every package list is taken in.

#include <string>

namespace updater {

// Removes `path` with everything in it, depth first, without following links: a link is
// removed itself, never what it points to.  A path that does not exist counts as removed.
// Refuses "/" and empty paths.  True when nothing is left.
bool RemoveTree(const std::string& path);

// Empties and re-creates `folder`; false when that fails.
bool PrepareStagingFolder(const std::string& folder);

}  // namespace updater
