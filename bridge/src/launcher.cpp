#include "launcher.h"

#include "platform/process.h"
#include "platform/registry.h"
#include "services/answerblock.h"
#include "services/gamelistfile.h"

#include <algorithm>

namespace bridge {
namespace {

// The folder of the program path: the text before its last "/"; empty when that is the first
// character.
std::string ProgramFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string GetInstallPath(const BridgeSettings& settings) {
    const platform::Registry registry = settings.registryFile.empty()
                                            ? platform::Registry()
                                            : platform::Registry(settings.registryFile);
    auto path = registry.GetString(kToviRegistryKey, kAppValueName);
    // A relative path would be looked up from wherever the host runs, or in PATH.
    if (!path || path->empty() || (*path)[0] != '/') return {};
    return *path;
}

bool LaunchMainProgram(const BridgeSettings& settings, const std::vector<std::string>& arguments) {
    const std::string path = GetInstallPath(settings);
    if (path.empty()) return false;
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::SpawnOptions options;
    // A program in the root folder has the root as its folder.
    options.workingDir = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    options.searchPath = false;
    return platform::SpawnDetached(argv, options);
}

std::optional<std::string> InstalledGamesWithoutClient(const BridgeSettings& settings) {
    const std::string folder = ProgramFolder(GetInstallPath(settings));
    if (folder.empty()) return std::nullopt;
    GameListIndex index;
    ReadGameListFile(folder + "/" + kGameListFileName, index);
    return JoinIds(index.runGames);
}

}  // namespace bridge
