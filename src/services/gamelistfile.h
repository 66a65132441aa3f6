#pragma once
// The library's index data/GameList.xml (UTF-8, no declaration):
//   ToviGames / Count, Games / Game {GameID, GameName, File}, RunGames / Game {GameID}
// and the names of the per-game files under the program folder.  The web-page bridge reads the
// run order from the index while the client is not running.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Data files, relative to the program folder.
inline constexpr const char* kGameListFileName = "data/GameList.xml";
inline constexpr const char* kGameInfoFolder = "data/info";
inline constexpr const char* kGameImageFolder = "data/img";

// "data/info/<id>.dat", the name the index stores for a game's info file.
std::string GameInfoFileName(int32_t id);

// A data file named by stored text, relative to the program folder `root` ("data\info\7.dat" and
// "data/info/7.dat" alike; an absolute path inside `root` is also taken): root + "/" + the name
// when the name lies inside `folder` (such as kGameInfoFolder) and holds no "." or ".." step;
// nullopt for anything else, so that stored text never reaches a file outside that folder.
std::optional<std::string> ResolveDataFile(const std::string& root, std::string_view name,
                                           std::string_view folder);

struct GameListEntry {
    int32_t id = 0;
    std::u16string name;  // the game's CnName
    std::string file;     // the info file, as stored
};

struct GameListIndex {
    std::vector<GameListEntry> games;  // entries with a non-zero id and a file, in file order
    std::vector<int32_t> runGames;     // non-zero ids, most recently used first
};

enum class GameListRead {
    kRead,     // a well-formed index
    kMissing,  // no file
    kDamaged,  // a file that is no well-formed index; `index` holds what could still be read
};

GameListRead ReadGameListFile(const std::string& path, GameListIndex& index);

// Writes the index atomically: Count is the number of games, then the games in the order given
// and the run order.  False when it could not be written (the old file is then unchanged).
bool WriteGameListFile(const std::string& path, const std::vector<GameListEntry>& games,
                       const std::vector<int32_t>& runGames);
