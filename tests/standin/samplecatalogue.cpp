#include "standin/samplecatalogue.h"

#include "platform/codepage.h"

namespace standin {

namespace {

std::string GameInfoXml(uint32_t id, const std::string& name, uint32_t needPoint, uint32_t version,
                        uint8_t os) {
    const std::string ids = std::to_string(id);
    return "<GameInfo><GameID>" + ids + "</GameID><WebGameID>" + ids + "</WebGameID><CnName>" +
           name + "</CnName><EnName>Game " + ids + "</EnName><ExeName>bin/game" + ids +
           ".exe</ExeName><CommendLevel>3</CommendLevel>" + "<Icon>http://127.0.0.1/img/" + ids +
           ".png</Icon><FileExt>rar</FileExt>" +
           "<FileSize>1048576</FileSize><InstallSize>4194304</InstallSize><Os>" +
           std::to_string(os) + "</Os>" +
           "<CategoryID>1</CategoryID><InstallCondition>0</InstallCondition>" +
           "<ZefUrl>zef://127.0.0.1/" + ids + ".rar</ZefUrl><GameVer>" + std::to_string(version) +
           "</GameVer><NeedPoint>" + std::to_string(needPoint) + "</NeedPoint></GameInfo>";
}

}  // namespace

SampleGame MakeSampleGame(uint32_t id, const char* utf8Name, uint32_t needPoint, uint32_t version,
                          uint32_t newVersion, uint8_t os) {
    SampleGame game;
    game.id = id;
    game.name = platform::Cp936FromUtf8(utf8Name);
    game.os = os;
    game.gameInfoXml = GameInfoXml(id, game.name, needPoint, version, os);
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
