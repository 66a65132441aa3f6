#include "standin/gameinfosite.h"

#include "platform/codepage.h"
#include "standin/updatepackage.h"

#include <cstdio>

namespace standin {

namespace {

std::string Element(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">";
}

std::string Category(int id, const char* name, const std::string& url, int games,
                     const std::string& children = {}) {
    return "<Category>" + Element("CategoryID", std::to_string(id)) + Element("Name", name) +
           Element("Url", url) + Element("GameCount", std::to_string(games)) + children +
           "</Category>";
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

std::string GameInfoSite::CategorysXml(const SampleCatalogue& catalogue,
                                       const std::string& siteUrl) {
    const std::string search = siteUrl + "/GameSearch.aspx?category=";
    const int games = static_cast<int>(catalogue.games.size());
    std::string xml = std::string(kDeclaration) + "<CategoryConfig>";
    xml += Category(100, "新游推荐", search + "100", games);
    xml += Category(1, "单机游戏", search + "1", games,
                    Category(101, "角色扮演", search + "101", 1) +
                        Category(102, "赛车竞速", search + "102", 1,
                                 Category(1021, "街头赛车", search + "1021", 0)));
    xml += Category(2, "网络游戏", search + "2", 0);
    xml += Category(3, "Flash游戏", search + "3", 0);
    xml += Category(4, "网页游戏", search + "4", 0);
    xml += Category(5, "游戏补丁", search + "5", 0);
    return xml + "</CategoryConfig>\n";
}

std::string GameInfoSite::GameHotsXml(const SampleCatalogue& catalogue,
                                      const std::string& siteUrl) {
    std::string children;
    for (const SampleGame& game : catalogue.games) {
        children += Category(static_cast<int>(game.id), platform::Utf8FromCp936(game.name).c_str(),
                             siteUrl + "/GameDetail.aspx?id=" + std::to_string(game.id), 0);
    }
    return std::string(kDeclaration) + "<CategoryConfig>" +
           Category(100, "热门游戏", siteUrl + "/DoloadModelPage.aspx",
                    static_cast<int>(catalogue.games.size()), children) +
           "</CategoryConfig>\n";
}

std::string GameInfoSite::FeaturesXml(const SampleCatalogue& catalogue) {
    std::string xml = std::string(kDeclaration) + "<GameFeatures>";
    for (const SampleGame& game : catalogue.games) {
        char hash[33];
        std::snprintf(hash, sizeof hash, "%08X%08X%08X%08X", game.id, game.id * 31u, game.id * 977u,
                      ~game.id);
        const std::string id = std::to_string(game.id);
        xml += "<GameFeature>" + Element("WebGameID", "0") + Element("GameID", id) +
               Element("CategoryID", "1") + Element("Name", platform::Utf8FromCp936(game.name)) +
               Element("ExeName", "BIN/GAME" + id + ".EXE") + Element("FileHash", hash) +
               Element("FileSize", std::to_string(4096 + game.id)) +
               Element("OtherFile", "DATA/GAME" + id + ".PAK") +
               Element("UpdateTime", "2009-06-01") + "</GameFeature>";
    }
    return xml + "</GameFeatures>\n";
}

std::string GameInfoSite::PictureBytes(const std::string& path) {
    return "\x89PNG picture at " + path;
}

GameInfoSite::GameInfoSite(HttpServer& server, const SampleCatalogue& catalogue)
    : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    // A scripted answer, when one is due for the path.
    auto scripted = [state](const std::string& path) -> std::optional<HttpResponse> {
        std::lock_guard lock(state->mutex);
        auto it = state->scripts.find(path);
        if (it == state->scripts.end() || it->second.times <= 0) return std::nullopt;
        --it->second.times;
        return HttpResponse::Text(it->second.status, it->second.body, "text/html");
    };
    using Document = std::string (*)(const SampleCatalogue&, const std::string&);
    const std::pair<const char*, std::pair<const char*, Document>> packages[] = {
        {"/gameInfo/Categorys.zip", {"Categorys.xml", &CategorysXml}},
        {"/gameInfo/GameHots.zip", {"GameHots.xml", &GameHotsXml}},
        {"/gameInfo/Features.zip",
         {"Features.xml",
          [](const SampleCatalogue& c, const std::string&) { return FeaturesXml(c); }}},
    };
    HttpServer* site = &server;
    for (const auto& [path, package] : packages) {
        const auto [entry, document] = package;
        // Built when asked for: the documents name the site, whose port is known once it runs.
        // A readme goes beside the document, as real packages carry one, so that the entry is
        // found by its name rather than by its place.
        server.Route(path,
                     [scripted, site, catalogue, entry, document](const HttpRequest& request) {
                         if (auto answer = scripted(request.path)) return *answer;
                         HttpResponse response;
                         response.headers.push_back({"Content-Type", "application/zip"});
                         response.body = BuildZip({{"readme.txt", "game-info package\n"},
                                                   {entry, document(catalogue, site->Url(""))}});
                         return response;
                     });
    }
    for (const char* prefix : {"/img/", "/ad/"}) {
        server.RoutePrefix(prefix, [scripted](const HttpRequest& request) {
            if (auto answer = scripted(request.path)) return *answer;
            return HttpResponse::Text(200, PictureBytes(request.path), "image/png");
        });
    }
}

void GameInfoSite::ScriptAnswer(const std::string& path, int status, const std::string& body,
                                int times) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[path] = {status, body, times};
}

}  // namespace standin
