#pragma once
// One game of the library: the catalogue data the platform's game-info service returns for it,
// plus what the client keeps locally (folders, state, hidden flag, picture files), and its XML
// form, the GameInfo element, used by the service's reply and by the per-game info files.
//
// Records are plain values used by one thread at a time; the game library hands out copies made
// with Assign, which never carry the tool list.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class CMarkup;
}

// Game ids from this value up are games added by hand; the platform does not know them.
inline constexpr int32_t kFirstHandAddedGameId = 100000;

// GAMEINFO::CategoryID values.
enum GameCategory : uint8_t {
    kCategoryNone = 0,
    kCategorySingle = 1,  // single-player client game
    kCategoryOnline = 2,  // online client game
    kCategoryFlash = 3,   // opened as a page
    kCategoryWeb = 4,     // opened as a page
};

// GAMEINFO::State values.  Every test whether a game is installed asks for 2 or more (unsigned).
enum GameState : int32_t {
    kStateNew = 0,
    kStateDownloading = 1,
    kStateInstalled = 2,
    kStateAddedByHand = 3,
    kStateFoundByScanner = 4,
};

// A tool related to a game.
struct GAMETOOL {
    int32_t ToolID = 0;
    std::u16string Name;
    std::u16string DownUrl;
    std::u16string Url;
};

struct GAMEINFO {
    int32_t GameID = 0;  // key of the library
    int32_t WebGameID = 0;
    std::u16string CnName;  // the name shown everywhere
    std::u16string EnName;
    std::u16string ExeName;  // relative to InstallPath, may hold sub-folders
    int32_t CommendLevel = 0;
    std::u16string Info;
    std::u16string Icon;      // URL
    std::u16string IconFile;  // local file under data/img/
    std::u16string SmallHeadPic;
    std::u16string SmallHeadPicFile;
    std::u16string FileExt;
    uint64_t FileSize = 0;     // bytes of the download
    uint64_t InstallSize = 0;  // bytes the installed game needs
    uint8_t Os = 0;            // bit set of supported systems, 0 any
    std::u16string DetailUrl;
    std::u16string ArtUrl;
    std::u16string HeadPic;
    std::u16string HeadPicFile;
    std::u16string OfficialUrl;
    std::u16string CommuityUrl;
    uint8_t FeeMode = 0;
    std::u16string FeeUrl;  // the page a Flash or web game opens
    uint8_t CategoryID = 0;
    uint8_t InstallCondition = 0;  // conditions the install folder must meet
    std::u16string ZefUrl;         // the engine's download URL
    std::u16string ConfigFeature;
    uint32_t GameVer = 0;
    uint32_t UpdateVer = 0;
    uint32_t NeedPoint = 0;
    std::u16string DownPath;     // folder of the downloaded archive, with a final separator
    std::u16string InstallPath;  // install folder, with a final separator
    uint32_t LastTime = 0;
    bool Hide = false;  // hidden from the my-games view
    int32_t State = 0;
    std::vector<GAMETOOL> Tools;  // owned by the record, in list order

    GAMEINFO() = default;
    GAMEINFO(GAMEINFO&&) = default;
    GAMEINFO& operator=(GAMEINFO&&) = default;
    // Copies go through Assign, which leaves the tool list alone, so that a copy handed out by
    // the library never receives the library record's tools.
    GAMEINFO(const GAMEINFO&) = delete;
    GAMEINFO& operator=(const GAMEINFO&) = delete;

    // Copies every field except the tool list, which stays as it is.
    GAMEINFO& Assign(const GAMEINFO& other);

    bool IsInstalled() const { return static_cast<uint32_t>(State) >= kStateInstalled; }
};

// Where a GameInfo element comes from.  A reply of the platform describes the catalogue game; it
// never sets what only this machine knows (folders, picture files, state, hidden flag, time).
enum class GameInfoSource { kLocalFile, kPlatformReply };

// Finds the next GameInfo element after the document's main position and reads it into the
// record: known children by exact tag, the last occurrence winning, numbers as C literals (a
// leading 0x hexadecimal, a leading 0 octal), DirSize filling InstallSize, each RelationTool
// appended to the record's tools.  False with the record untouched when there is no GameInfo.
bool ParseGameInfoXml(platform::CMarkup& xml, GAMEINFO* game,
                      GameInfoSource source = GameInfoSource::kLocalFile);

// Parses the text of a game-info reply into the record, leaving the local fields alone.  False,
// with the record untouched, when the text is no well-formed document, holds no GameInfo, or
// does not name the game expectedId.
bool ParseGameInfoText(const std::u16string& xml, GAMEINFO* game, int32_t expectedId);

// Only the RelationTool children of the next GameInfo, appended to the record's tools.  False
// when there is no GameInfo.
bool ParseRelationTools(platform::CMarkup& xml, GAMEINFO* game);
bool ParseGameToolsText(const std::u16string& xml, GAMEINFO* game);

// Adds every field as a child of the document's main element (a GameInfo), in the fixed order
// readers of older files expect, then one RelationTool per tool.  DirSize is never written.
void BuildGameInfoXml(const GAMEINFO* game, platform::CMarkup& xml);
