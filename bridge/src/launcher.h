#pragma once
// What the bridge does while the client is not running: start it, or read its game list file.
// The client's program path is the registry value "App" that the client writes at every start.

#include "bridgesettings.h"

#include <optional>
#include <string>
#include <vector>

namespace bridge {

// The client's program path from "App"; empty when the value is missing or not an absolute path.
std::string GetInstallPath(const BridgeSettings& settings);

// Starts the client with these arguments after its path, in its program folder (its relative
// paths need that), without waiting.  Each argument reaches the client whole, never through a
// shell.  False when "App" is missing or the program could not be started.
bool LaunchMainProgram(const BridgeSettings& settings, const std::vector<std::string>& arguments);

// The ids under RunGames of data/GameList.xml in the client's program folder, "%d" then "|%d"
// for each further non-zero id, in file order; empty when the file is missing or has another
// form.  nullopt (no text at all) when the program folder is not known.
std::optional<std::string> InstalledGamesWithoutClient(const BridgeSettings& settings);

}  // namespace bridge
