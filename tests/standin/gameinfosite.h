#pragma once
// The packages, pictures and advertisement pictures of the platform's game-info web site as the
// stand-in plays them, on an HttpServer:
//   "/gameInfo/Categorys.zip", "/gameInfo/GameHots.zip", "/gameInfo/Features.zip": real zip
//     archives holding Categorys.xml, GameHots.xml and Features.xml made from the sample
//     catalogue;
//   "/img/...": game pictures, "/ad/...": advertisement pictures (PictureBytes of the path).
// Scripts: a path answers a status and body of the test's choosing (404, a page that is no zip)
// a number of times, then goes back to normal.  A closed port is a server that was stopped.

#include "standin/httpserver.h"
#include "standin/samplecatalogue.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace standin {

class GameInfoSite {
public:
    // Routes the site on `server`; the routes keep what they need alive, so the site may go
    // before the server.
    explicit GameInfoSite(HttpServer& server,
                          const SampleCatalogue& catalogue = SampleCatalogue::Default());

    // The package documents (UTF-8 XML): categories with sub-categories (tree ids 100, 1 to 5),
    // the hot games, and one feature signature per catalogue game.
    // Page addresses in them start with `siteUrl`.
    static std::string CategorysXml(const SampleCatalogue& catalogue, const std::string& siteUrl);
    static std::string GameHotsXml(const SampleCatalogue& catalogue, const std::string& siteUrl);
    static std::string FeaturesXml(const SampleCatalogue& catalogue);
    static std::string PictureBytes(const std::string& path);

    // The next `times` requests for `path` get this answer instead.
    void ScriptAnswer(const std::string& path, int status, const std::string& body, int times = 1);

private:
    struct Scripted {
        int status = 0;
        std::string body;
        int times = 0;
    };
    struct State {
        std::mutex mutex;  // guards scripts
        std::map<std::string, Scripted> scripts;
    };
    std::shared_ptr<State> state_;
};

}  // namespace standin
