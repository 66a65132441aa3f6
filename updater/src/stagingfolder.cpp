#include "stagingfolder.h"

#include "platform/fileio.h"

namespace updater {

bool RemoveTree(const std::string& path) {
    if (path.empty() || path == "/") return false;
    auto info = platform::StatPath(path, false);
    if (!info) return !platform::PathExists(path);
    // lstat: a link, even to a folder, is not a folder here and is unlinked itself.
    if (!info->isDirectory) return platform::RemoveFile(path);
    auto names = platform::ListFolder(path);
    if (!names) return false;
    bool ok = true;
    for (const auto& name : *names) ok = RemoveTree(path + "/" + name) && ok;
    return platform::RemoveDir(path) && ok;
}

bool PrepareStagingFolder(const std::string& folder) {
    if (folder.empty()) return false;
    RemoveTree(folder);
    if (!platform::MakeDirs(folder)) return false;
    auto info = platform::StatPath(folder, false);
    return info && info->isDirectory;
}

}  // namespace updater
