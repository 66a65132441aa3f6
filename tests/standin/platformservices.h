#pragma once
// The platform's three datagram services as the stand-in plays them, answering every request
// record from a sample catalogue:
//   game information (port 16300): 1011 game record, 1018 news, 1020 tools, 1022 user statistics,
//     1024 upload slot, 1026 upload done, 1028 advertisements, 1031 downloaded games, 1035 update,
//     1036 update note;
//   statistics (16400): 1015 download permission, 1037 points, 1038 action report, and the
//     send-only 1016 run, 1019 client state and 1030 online reports, which get no answer;
//   analysis (17000): 1500 usage events.
// The statistics service keeps the users' points and downloaded games as the requests change
// them.  Every request is recorded (ScriptedService::Requests).
//
// The game-error page of the game-info web site and the bridge's install-report page are served
// on an HttpServer, which records their requests; a callback hears each report decoded.

#include "standin/httpserver.h"
#include "standin/samplecatalogue.h"
#include "standin/scriptedservice.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class GameInfoService : public ScriptedService {
public:
    explicit GameInfoService(SampleCatalogue catalogue = SampleCatalogue::Default())
        : catalogue_(std::move(catalogue)) {}
    ~GameInfoService() override { Stop(); }

protected:
    std::optional<std::string> Answer(const ServiceRequest& request) override;

private:
    const SampleCatalogue catalogue_;
};

class StatService : public ScriptedService {
public:
    explicit StatService(SampleCatalogue catalogue = SampleCatalogue::Default())
        : catalogue_(std::move(catalogue)) {}
    ~StatService() override { Stop(); }

    // Permission codes of 1015.
    static constexpr int32_t kMayDownload = 0;
    static constexpr int32_t kNoSuchGame = 1;
    static constexpr int32_t kNotEnoughPoints = 2;

    uint32_t PointsOf(uint32_t userId) const;

protected:
    std::optional<std::string> Answer(const ServiceRequest& request) override;

private:
    mutable std::mutex mutex_;  // guards catalogue_ (points and downloaded games change)
    SampleCatalogue catalogue_;
};

class AnalysisService : public ScriptedService {
public:
    ~AnalysisService() override { Stop(); }

    // The 28-byte usage events of every batch received, in order, and each batch's count.
    std::vector<std::string> Events() const;
    std::vector<size_t> BatchSizes() const;

protected:
    std::optional<std::string> Answer(const ServiceRequest& request) override;
};

struct GameErrorReport {
    int gameId = 0;
    int bugType = 0;
    std::string bugInfo;  // as sent: UTF-8
    int os = 0;
    int dx = 0;
};

// Routes "/GameErrorCollect.aspx?game_id=&bug_type=&bug_info=&os=&dx=" on the game-info web
// site: it answers "OK".
void ServeGameErrorPage(HttpServer& server,
                        std::function<void(const GameErrorReport&)> onReport = {});

struct InstallReport {
    bool valid = false;  // the check value matched the record
    uint16_t pid = 0;
    std::string mac;
};

// Routes "/service/tovisetup.aspx?<record>" (the record percent-escaped, its bytes after the
// check value scrambled from that value's offset): it answers "OK" to a valid record, 400 to
// any other.
void ServeInstallReportPage(HttpServer& server,
                            std::function<void(const InstallReport&)> onReport = {});

}  // namespace standin
