#include "standin/samplecatalogue.h"

#include "platform/codepage.h"

namespace standin {

namespace {

std::string GameInfoXml(uint32_t id, const std::string& name, uint32_t needPoint, uint32_t version,
                        uint8_t os, uint8_t category) {
    const std::string ids = std::to_string(id);
    return "<GameInfo><GameID>" + ids + "</GameID><WebGameID>" + ids + "</WebGameID><CnName>" +
           name + "</CnName><EnName>Game " + ids + "</EnName><ExeName>bin/game" + ids +
           ".exe</ExeName><CommendLevel>3</CommendLevel>" + "<Icon>http://127.0.0.1/img/" + ids +
           ".png</Icon><FileExt>rar</FileExt>" +
           "<FileSize>1048576</FileSize><InstallSize>4194304</InstallSize><Os>" +
           std::to_string(os) + "</Os>" +
           "<CategoryID>" + std::to_string(category) + "</CategoryID>" +
           "<InstallCondition>0</InstallCondition>" +
           "<ZefUrl>zef://127.0.0.1/" + ids + ".rar</ZefUrl><GameVer>" + std::to_string(version) +
           "</GameVer><NeedPoint>" + std::to_string(needPoint) + "</NeedPoint></GameInfo>";
}

}  // namespace

SampleGame MakeSampleGame(uint32_t id, const char* utf8Name, uint32_t needPoint, uint32_t version,
                          uint32_t newVersion, uint8_t os, uint8_t category) {
    SampleGame game;
    game.id = id;
    game.name = platform::Cp936FromUtf8(utf8Name);
    game.os = os;
    game.gameInfoXml = GameInfoXml(id, game.name, needPoint, version, os, category);
    game.category = category;
    const std::string ids = std::to_string(id);
    game.toolsXml = "<GameInfo><RelationTool><ToolID>" + ids + "01</ToolID><Name>" +
                    platform::Cp936FromUtf8("补丁") + "</Name><DownUrl>http://127.0.0.1/tools/" +
                    ids + ".zip</DownUrl><Url>http://127.0.0.1/tools/" + ids +
                    "</Url></RelationTool></GameInfo>";
    game.newsXml = "<global><gamenews><item><title>" + platform::Cp936FromUtf8("新版本上线") +
                   "</title><url>http://127.0.0.1/news/" + ids +
                   "</url></item></gamenews></global>";
    game.version = version;
    game.newVersion = newVersion;
    game.updateText = "http://127.0.0.1/update/" + ids + ".rar";
    game.updateNote = platform::Cp936FromUtf8("修正了若干问题");
    game.needPoint = needPoint;
    return game;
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
        SampleGame game = MakeSampleGame(m.id, m.name, 0, 1, 1, 0, m.category);
        // These games also have a picture, an official site and dated news.
        const std::string ids = std::to_string(m.id);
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

SampleCatalogue SampleCatalogue::Default() {
    SampleCatalogue catalogue;
    catalogue.games.push_back(MakeSampleGame(42, "星际远征", 0, 1, 1));
    catalogue.games.push_back(MakeSampleGame(1001, "三国志", 200, 2, 2));
    catalogue.games.push_back(MakeSampleGame(7, "极速赛车", 0, 3, 4));
    catalogue.users.push_back({5001, 120, 1500, 4, {42, 7}});
    catalogue.users.push_back({5002, 3, 50, 1, {}});
    catalogue.adXml =
        "<AdInfo><AdContent>PIC:http://127.0.0.1/ad/1.jpg|http://127.0.0.1/a1\n"
        "PIC:http://127.0.0.1/ad/2.jpg|http://127.0.0.1/a2</AdContent></AdInfo>";
    catalogue.uploadAccount = "upload:secret@127.0.0.1:2121";
    return catalogue;
}

}  // namespace standin
