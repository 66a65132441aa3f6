#include "standin/samplecatalogue.h"

#include "platform/codepage.h"
#include "standin/markuptext.h"
#include "standin/samplegamearchive.h"

namespace standin {

std::string GameRecordXml(const SampleGame& game) {
    const std::string ids = std::to_string(game.id);
    const std::string pictures = game.siteUrl + "/img/" + ids;
    // Only the value is escaped; the tag goes in as given, so it must be a plain element name.
    auto element = [](const char* tag, const std::string& value) {
        return "<" + std::string(tag) + ">" + EscapeMarkup(value) + "</" + tag + ">";
    };
    // The name is already in CP936 and is not converted again. The one-byte fields os and
    // categoryId come out as digits because std::to_string promotes them to int. GameVer is the
    // starting version, so game 7 reports 3, not 4.
    return "<GameInfo>" + element("GameID", ids) + element("WebGameID", ids) +
           element("CnName", game.name) + element("EnName", "Game " + ids) +
           element("ExeName", SampleGameProgramPath(game)) + element("CommendLevel", "3") +
           element("Icon", pictures + "/icon.png") +
           element("SmallHeadPic", pictures + "/small.png") + element("FileExt", "rar") +
           element("FileSize", std::to_string(game.fileSize)) +
           element("InstallSize", std::to_string(game.installSize)) +
           element("Os", std::to_string(game.os)) +
           element("DetailUrl", game.siteUrl + "/GameDetail.aspx?id=" + ids) +
           element("HeadPic", pictures + "/head.png") +
           element("CategoryID", std::to_string(game.categoryId)) +
           element("InstallCondition", "0") + element("ZefUrl", game.zefUrl) +
           element("GameVer", std::to_string(game.version)) +
           element("NeedPoint", std::to_string(game.needPoint)) + "</GameInfo>";
}

SampleGame MakeSampleGame(uint32_t id, const char* utf8Name, uint32_t needPoint, uint32_t version,
                          uint32_t newVersion, uint8_t os, uint8_t category) {
    SampleGame game;
    game.id = id;
    game.name = platform::Cp936FromUtf8(utf8Name);
    game.os = os;
    game.categoryId = category;
    const std::string ids = std::to_string(id);
    // This URL and updateText are fixed here; placing the game on another site later does not move
    // them.
    game.zefUrl = "zef://127.0.0.1/" + ids + ".rar";
    game.version = version;
    game.newVersion = newVersion;
    game.updateText = "http://127.0.0.1/update/" + ids + ".rar";
    game.updateNote = platform::Cp936FromUtf8("修正了若干问题");
    game.needPoint = needPoint;
    // This must come last, since the record is built from the name, version, points, category and
    // download URL set above. Passing the game's own siteUrl is harmless: the assignment inside is
    // then a self-assignment.
    PlaceSampleGame(game, game.siteUrl);
    return game;
}

// Replaces all three texts, so elements inserted afterwards, as AllCategories() does, are lost
// when a game is placed again.
void PlaceSampleGame(SampleGame& game, const std::string& siteUrl) {
    const std::string ids = std::to_string(game.id);
    // Must precede GameRecordXml, which takes the site from the game and not from the parameter.
    game.siteUrl = siteUrl;
    game.gameInfoXml = GameRecordXml(game);
    // The tool's number is the game's id with "01" appended, so game 42 gets tool 4201.
    game.toolsXml = "<GameInfo><RelationTool><ToolID>" + ids + "01</ToolID><Name>" +
                    platform::Cp936FromUtf8("补丁") + "</Name><DownUrl>" + siteUrl + "/tools/" +
                    ids + ".zip</DownUrl><Url>" + siteUrl + "/GameDetail.aspx?id=" + ids +
                    "</Url></RelationTool></GameInfo>";
    game.newsXml = "<global><gamenews><item><title>" + platform::Cp936FromUtf8("新版本上线") +
                   "</title><url>" + siteUrl + "/GameDetail.aspx?id=" + ids +
                   "</url></item></gamenews></global>";
}

SampleCatalogue SampleCatalogue::AllCategories() {
    SampleCatalogue catalogue = Default();
    const struct {
        uint32_t id;
        const char* name;
        uint8_t category;
    } more[] = {{2001, "天龙传说", 2}, {2002, "征途在线", 2}, {3001, "泡泡龙", 3},
                {3002, "连连看", 3},   {4001, "开心农场", 4}, {4002, "三国杀网页版", 4}};
    for (const auto& m : more) {
        // The equal versions mean no update. The category is set on the game alone; the lists in
        // the catalogue's categories stay as Default() made them.
        SampleGame game = MakeSampleGame(m.id, m.name, 0, 1, 1, 0, m.category);
        // These games also have a picture, an official site and dated news.
        const std::string ids = std::to_string(m.id);
        // Inserting before the closing tag keeps the new elements inside the record. If the tag
        // were not found, insert would throw std::out_of_range.
        game.gameInfoXml.insert(game.gameInfoXml.find("</GameInfo>"),
                                "<SmallHeadPic>http://127.0.0.1/img/" + ids +
                                    ".shp.png</SmallHeadPic><OfficialUrl>http://127.0.0.1/games/" +
                                    ids + "</OfficialUrl>");
        game.newsXml.insert(game.newsXml.find("</item>"),
                            "<datetime>2009-06-01 10:00:00</datetime>");
        catalogue.games.push_back(std::move(game));
    }
    return catalogue;
}

// Returns the first match, or null for an unknown id. The pointer goes stale once the vector
// reallocates or the catalogue is destroyed.
const SampleGame* SampleCatalogue::Game(uint32_t id) const {
    for (const SampleGame& game : games)
        if (game.id == id) return &game;
    return nullptr;
}

const SampleUser* SampleCatalogue::User(uint32_t id) const {
    for (const SampleUser& user : users)
        if (user.id == id) return &user;
    return nullptr;
}

const SampleCategory* SampleCatalogue::Category(int id) const {
    for (const SampleCategory& category : categories)
        if (category.id == id) return &category;
    return nullptr;
}

SampleCatalogue SampleCatalogue::Default() {
    SampleCatalogue catalogue;
    // A parent repeats the games of its children: 7 is listed under 1021, 102 and 1. Code that
    // adds a game to a subcategory has to add it to the ancestors too.
    catalogue.categories = {
        {100, "新游推荐", 0, {42, 1001, 7}},
        {1, "单机游戏", 0, {42, 1001, 7}},
        {101, "角色扮演", 1, {42, 1001}},
        {102, "赛车竞速", 1, {7}},
        {1021, "街头赛车", 102, {7}},
        {2, "网络游戏", 0, {}},
        {3, "Flash游戏", 0, {}},
        {4, "网页游戏", 0, {}},
        {5, "游戏补丁", 0, {}},
    };
    catalogue.games.push_back(MakeSampleGame(42, "星际远征", 0, 1, 1));
    catalogue.games.push_back(MakeSampleGame(1001, "三国志", 200, 2, 2));
    catalogue.games.push_back(MakeSampleGame(7, "极速赛车", 0, 3, 4));
    // The 1500 points of this user cover the 200 that game 1001 needs; the 50 of the next user do
    // not.
    catalogue.users.push_back({5001, 120, 1500, 4, {42, 7}});
    catalogue.users.push_back({5002, 3, 50, 1, {}});
    catalogue.adXml =
        "<AdInfo><AdContent>PIC:http://127.0.0.1/ad/1.jpg|http://127.0.0.1/a1\n"
        "PIC:http://127.0.0.1/ad/2.jpg|http://127.0.0.1/a2</AdContent></AdInfo>";
    catalogue.uploadAccount = "upload:secret@127.0.0.1:2121";
    return catalogue;
}

}  // namespace standin
