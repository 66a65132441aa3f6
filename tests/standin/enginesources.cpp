#include "standin/enginesources.h"

namespace standin {

std::string PeerSourceRecord(const std::vector<PeerSourceEntry>& peers) {
    EngineRecord record(81);
    // The count is 16 bits wide, so it matches the entries only up to 65535 of them.
    record.U16(static_cast<uint16_t>(peers.size()));
    for (const auto& peer : peers)
        record.U64(peer.clientId).U8(peer.natClass).Address(peer.host).U16(peer.port);
    return record.record();
}

std::string UrlSourceRecord(const std::vector<std::string>& urls) {
    EngineRecord record(85);
    record.U16(static_cast<uint16_t>(urls.size()));
    for (const auto& url : urls) record.Text(url).Text("");
    return record.record();
}

void ServeSources(EngineServers& servers, const std::vector<std::string>& urls,
                  const std::vector<PeerSourceEntry>& peers, const std::string& onlyHash) {
    // The hash follows command and status in both requests.
    auto forUs = [onlyHash](const EngineDatagram& request) {
        return onlyHash.empty() || request.Bytes(2, 16) == onlyHash;
    };
    servers.SetAnswer(
        EngineServers::kUrlSource, 84,
        [urls, forUs](const EngineDatagram& request) -> std::optional<std::string> {
            // A request for another file still gets a record, with count 0; nullopt would mean no
            // answer at all.
            return UrlSourceRecord(forUs(request) ? urls : std::vector<std::string>{});
        });
    servers.SetAnswer(
        EngineServers::kPeerSource, 80,
        [peers, forUs](const EngineDatagram& request) -> std::optional<std::string> {
            return PeerSourceRecord(forUs(request) ? peers : std::vector<PeerSourceEntry>{});
        });
}

void ServeFileSources(EngineServers& servers,
                      std::map<std::string, std::vector<std::string>> urlsByHash) {
    servers.SetAnswer(EngineServers::kUrlSource, 84,
                      [urlsByHash = std::move(urlsByHash)](
                          const EngineDatagram& request) -> std::optional<std::string> {
                          // The lookup uses the 16 bytes as they stand in the request, so the
                          // map's keys must be raw hashes, not hex text.
                          auto it = urlsByHash.find(request.Bytes(2, 16));
                          return UrlSourceRecord(
                              it != urlsByHash.end() ? it->second : std::vector<std::string>{});
                      });
    servers.SetAnswer(
        EngineServers::kPeerSource, 80,
        [](const EngineDatagram&) -> std::optional<std::string> { return PeerSourceRecord({}); });
}

}  // namespace standin
