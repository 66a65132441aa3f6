#pragma once
// The platform's install-report page as the stand-in plays it: "/service/tovisetup.aspx?" with
// the percent-escaped record {u32 check value, then scrambled from it: u16 process id, the MAC
// text}.  A record whose check value matches is kept and answered with 200 "OK"; anything else
// gets 400.

#include "standin/httpserver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct InstallReport {
    uint16_t pid = 0;
    std::string mac;
};

// The record in a request's query, percent-decoded; nullopt when it is too short or its check
// value does not match.
std::optional<InstallReport> DecodeInstallReport(std::string_view query);

class InstallReportSite {
public:
    explicit InstallReportSite(HttpServer& server);

    // The reports that checked out, in arrival order.
    std::vector<InstallReport> Reports() const;

private:
    struct State {
        mutable std::mutex mutex;  // guards reports
        std::vector<InstallReport> reports;
    };
    std::shared_ptr<State> state_;
};

}  // namespace standin
