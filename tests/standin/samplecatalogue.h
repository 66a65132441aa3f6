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
    std::string gameInfoXml;  // the game's GameInfo element (GameRecordXml)
    std::string toolsXml;     // GameInfo with RelationTool children
    std::string newsXml;      // global/gamenews/item
    uint32_t version = 0;     // the version an update starts from
    uint32_t newVersion = 0;  // equal to version: no update
    std::string updateText;
    std::string updateNote;
    uint32_t needPoint = 0;
    uint8_t os = 0;  // the systems the game supports (bits of the OS codes), 0 any
    uint8_t categoryId = 1;
    std::string siteUrl = "http://127.0.0.1";  // where its pictures and pages are
    std::string zefUrl;                        // the engine's download URL
    uint64_t fileSize = 1048576;               // of the download
    uint64_t installSize = 4194304;
};

// Puts the game's pictures, pages and tools on the site at `siteUrl` and builds its record, tools
// and news texts anew.
void PlaceSampleGame(SampleGame& game, const std::string& siteUrl);

// The game's GameInfo element made from its fields (UTF-8 names in the system code page, as the
// service sends it): pictures under "<site>/img/<id>/", its detail page, its download.
std::string GameRecordXml(const SampleGame& game);

// A game with its texts made from the id and name (UTF-8), as the catalogue's own are.
SampleGame MakeSampleGame(uint32_t id, const char* utf8Name, uint32_t needPoint, uint32_t version,
                          uint32_t newVersion, uint8_t os = 0);

struct SampleUser {
    uint32_t id = 0;
    uint32_t onlineHours = 0;
    uint32_t points = 0;
    uint32_t level = 0;
    std::vector<uint32_t> downloadedGames;
};

// A category of the catalogue's tree, with the games it lists.
struct SampleCategory {
    int id = 0;
    std::string name;  // UTF-8
    int parent = 0;    // 0: a top-level category
    std::vector<uint32_t> games;
};

struct SampleCatalogue {
    std::vector<SampleGame> games;
    std::vector<SampleCategory> categories;  // parents before their children
    std::vector<SampleUser> users;
    uint32_t adKind = 1;  // picture advertisements
    std::string adXml;
    std::string uploadAccount;  // user:password@host:port

    const SampleGame* Game(uint32_t id) const;
    const SampleUser* User(uint32_t id) const;
    const SampleCategory* Category(int id) const;

    // Games 42 (needs no points), 1001 (200 points) and 7 (an update from version 3 to 4), in
    // the categories 新游推荐 (100), 单机游戏 (1) with 角色扮演 (101) and 赛车竞速 (102, with
    // 街头赛车 1021), and the empty 网络游戏 (2), Flash游戏 (3), 网页游戏 (4), 游戏补丁 (5);
    // users 5001 (1500 points, downloaded 42 and 7) and 5002 (50 points, nothing downloaded).
    static SampleCatalogue Default();
};

}  // namespace standin
