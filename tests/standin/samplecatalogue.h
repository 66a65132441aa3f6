#pragma once
// The small catalogue that the stand-in's datagram services answer from: a few games with their
// records, tools, news and updates, a few users with their statistics and downloaded games, the
// advertisement text and the upload account.  Texts are in the system code page (CP936), as the
// services send them.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct SampleGame {
    uint32_t id = 0;
    std::string name;         // Chinese name
    std::string gameInfoXml;  // the game's GameInfo element
    std::string toolsXml;     // GameInfo with RelationTool children
    std::string newsXml;      // global/gamenews/item
    uint32_t version = 0;     // the version an update starts from
    uint32_t newVersion = 0;  // equal to version: no update
    std::string updateText;
    std::string updateNote;
    uint32_t needPoint = 0;
    uint8_t os = 0;  // the systems the game supports (bits of the OS codes), 0 any
    uint8_t category = 1;  // GAMEINFO::CategoryID
};

// A game with its texts made from the id and name (UTF-8), as the catalogue's own are.
SampleGame MakeSampleGame(uint32_t id, const char* utf8Name, uint32_t needPoint, uint32_t version,
                          uint32_t newVersion, uint8_t os = 0, uint8_t category = 1);

struct SampleUser {
    uint32_t id = 0;
    uint32_t onlineHours = 0;
    uint32_t points = 0;
    uint32_t level = 0;
    std::vector<uint32_t> downloadedGames;
};

struct SampleCatalogue {
    std::vector<SampleGame> games;
    std::vector<SampleUser> users;
    uint32_t adKind = 1;  // picture advertisements
    std::string adXml;
    std::string uploadAccount;  // user:password@host:port

    const SampleGame* Game(uint32_t id) const;
    const SampleUser* User(uint32_t id) const;

    // Games 42 (needs no points), 1001 (200 points) and 7 (an update from version 3 to 4);
    // users 5001 (1500 points, downloaded 42 and 7) and 5002 (50 points, nothing downloaded).
    static SampleCatalogue Default();
    // Default's games and two more of each other category (online, Flash, web), for the screens
    // that show games by category.
    static SampleCatalogue AllCategories();
};

}  // namespace standin
