/*
 * Turns a sample catalogue into three XML documents and serves them zipped, next to drawn
 * pictures. The constructor registers the routes; each handler first looks for a scripted answer
 * to the path and builds the normal one only when none is due. ScriptAnswer and the handlers share
 * a State behind a mutex, held by shared_ptr so that the routes can outlive the site object. The
 * server must live as long as its handlers run, since the package handlers ask it for its address.
 */
#include "standin/gameinfosite.h"

#include "common/filehash.h"
#include "platform/codepage.h"
#include "standin/markuptext.h"
#include "standin/samplegamearchive.h"
#include "standin/samplepicture.h"
#include "standin/updatepackage.h"

#include <cctype>
#include <cstdint>

namespace standin {

namespace {

std::string Category(int id, const std::string& name, const std::string& url, size_t games,
                     const std::string& children = {}) {
    return "<Category>" + Element("CategoryID", std::to_string(id)) + Element("Name", name) +
           Element("Url", url) + Element("GameCount", std::to_string(games)) + children +
           "</Category>";
}

// The category and, inside it, its sub-categories.
std::string CategoryTree(const SampleCatalogue& catalogue, const SampleCategory& category,
                         const std::string& search) {
    // Recurses depth first and ends at categories that no other names as parent. Parent links must
    // form no loop, and since 0 marks the top level, no category may have id 0.
    std::string children;
    for (const SampleCategory& child : catalogue.categories)
        if (child.parent == category.id) children += CategoryTree(catalogue, child, search);
    // GameCount covers the category's own games only, not those of its sub-categories.
    return Category(category.id, category.name, search + std::to_string(category.id),
                    category.games.size(), children);
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

std::string GameInfoSite::CategorysXml(const SampleCatalogue& catalogue,
                                       const std::string& siteUrl) {
    const std::string search = siteUrl + "/GameSearch.aspx?category=";
    std::string xml = std::string(kDeclaration) + "<CategoryConfig>";
    // A category whose parent id is not in the catalogue is never reached and so is left out.
    for (const SampleCategory& category : catalogue.categories)
        if (category.parent == 0) xml += CategoryTree(catalogue, category, search);
    return xml + "</CategoryConfig>\n";
}

std::string GameInfoSite::GameHotsXml(const SampleCatalogue& catalogue,
                                      const std::string& siteUrl) {
    std::string children;
    for (const SampleGame& game : catalogue.games) {
        // A game takes the shape of a category here, with its id as CategoryID and a count of 0.
        // The name is converted because the document declares UTF-8.
        children += Category(static_cast<int>(game.id), platform::Utf8FromCp936(game.name),
                             siteUrl + "/GameDetail.aspx?id=" + std::to_string(game.id), 0);
    }
    return std::string(kDeclaration) + "<CategoryConfig>" +
           Category(100, "热门游戏", siteUrl + "/DoloadModelPage.aspx", catalogue.games.size(),
                    children) +
           "</CategoryConfig>\n";
}

std::string GameInfoSite::FeaturesXml(const SampleCatalogue& catalogue) {
    std::string xml = std::string(kDeclaration) + "<GameFeatures>";
    for (const SampleGame& game : catalogue.games) {
        // The program that the game's archive installs, named as the platform writes names.
        const std::string program = SampleGameProgram(game);
        uint8_t md4[kHashSize];
        // Hash and size both come from the program's bytes, so they stay in step when the sample
        // program changes.
        HashBuffer(program.data(), static_cast<uint32_t>(program.size()), md4, nullptr, nullptr);
        char hash[2 * kHashSize + 1] = {};
        HashToHex(md4, hash);
        std::string exeName = SampleGameProgramPath(game);
        // For example, bin/game.exe becomes BIN\GAME.EXE.
        for (char& c : exeName) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
        const std::string id = std::to_string(game.id);
        xml += "<GameFeature>" + Element("WebGameID", "0") + Element("GameID", id) +
               Element("CategoryID", std::to_string(game.categoryId)) +
               Element("Name", platform::Utf8FromCp936(game.name)) + Element("ExeName", exeName) +
               Element("FileHash", hash) + Element("FileSize", std::to_string(program.size())) +
               Element("OtherFile", "DATA\\GAME" + id + ".PAK") +
               Element("UpdateTime", "2009-06-01") + "</GameFeature>";
    }
    return xml + "</GameFeatures>\n";
}

std::string GameInfoSite::PictureBytes(const std::string& path) {
    // Sizes by kind: icons, small head pictures, advertisement banners, head pictures.
    if (path.find("icon") != std::string::npos) return DrawPicture(path, 48, 48);
    // The first match wins: /ad/icon1.png is drawn at 48 by 48, not 400 by 80. The words icon and
    // small count anywhere in the path, /ad/ only at its start.
    if (path.find("small") != std::string::npos) return DrawPicture(path, 100, 75);
    if (path.rfind("/ad/", 0) == 0) return DrawPicture(path, 400, 80);
    return DrawPicture(path, 200, 150);
}

GameInfoSite::GameInfoSite(HttpServer& server, const SampleCatalogue& catalogue)
    : state_(std::make_shared<State>()) {
    // A local copy for the lambdas to capture; using state_ in them would capture this and tie the
    // routes to the site object's life.
    std::shared_ptr<State> state = state_;
    // A scripted answer, when one is due for the path.
    auto scripted = [state](const std::string& path) -> std::optional<HttpResponse> {
        std::lock_guard lock(state->mutex);
        auto it = state->scripts.find(path);
        if (it == state->scripts.end() || it->second.times <= 0) return std::nullopt;
        // With times 2, two requests get the script and the third finds 0 and falls through to the
        // normal answer.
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
        // The table is gone when a request comes, but the captured pointers name string literals
        // and functions, which last for the whole program.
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
    // Replaces an earlier script for the path along with its remaining count. The key must equal
    // the full request path, also for pictures, which are routed by prefix.
    state_->scripts[path] = {status, body, times};
}

}  // namespace standin
