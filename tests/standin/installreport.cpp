/*
 * Decodes install-report records from a request's query and keeps those that check out. The page's
 * handler runs on the server's connection threads and shares a mutex-guarded list with Reports(),
 * which returns a copy.
 */
#include "standin/installreport.h"

#include "common/checksum.h"

namespace standin {

// The first four bytes, lowest first, are both the key and the expected CRC-32. The rest is
// unscrambled in place before the CRC is taken, so the order of the two calls matters.
std::optional<InstallReport> DecodeInstallReport(std::string_view query) {
    std::string record = PercentDecode(query);
    if (record.size() < 6) return std::nullopt;
    uint32_t check = 0;
    for (int i = 0; i < 4; ++i)
        check |= static_cast<uint32_t>(static_cast<uint8_t>(record[static_cast<size_t>(i)]))
                 << (8 * i);
    XorWithTable(check, record.data() + 4, record.size() - 4);
    if (Crc32Update(record.data() + 4, record.size() - 4) != check) return std::nullopt;
    InstallReport report;
    // Low byte first: 0x34 0x12 gives 0x1234. A record of just 6 bytes leaves the MAC text empty.
    report.pid = static_cast<uint16_t>(static_cast<uint8_t>(record[4]) |
                                       static_cast<uint8_t>(record[5]) << 8);
    report.mac = record.substr(6);
    return report;
}

// The handler shares ownership of the state, so it stays valid if the server outlives this object.
InstallReportSite::InstallReportSite(HttpServer& server) : state_(std::make_shared<State>()) {
    server.Route("/service/tovisetup.aspx", [state = state_](const HttpRequest& request) {
        auto report = DecodeInstallReport(request.query);
        if (!report) return HttpResponse::Text(400, "bad record");
        std::lock_guard lock(state->mutex);
        state->reports.push_back(std::move(*report));
        return HttpResponse::Text(200, "OK");
    });
}

std::vector<InstallReport> InstallReportSite::Reports() const {
    std::lock_guard lock(state_->mutex);
    return state_->reports;
}

}  // namespace standin
