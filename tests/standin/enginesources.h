#pragma once
// The stand-in's source search: the peer-source server answers 80 with the clients it names,
// the URL-source server answers 84 with the HTTP and FTP URLs it names, for any file hash or
// only for one.  Built on the answer hooks of EngineServers.

#include "standin/engineservers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin {

struct PeerSourceEntry {
    uint64_t clientId = 0;
    uint8_t natClass = 1;
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

// The record of 81: u16 count, then per client its id, NAT class, address block and port.
std::string PeerSourceRecord(const std::vector<PeerSourceEntry>& peers);
// The record of 85: u16 count, then per URL the URL text and a second, empty text.
std::string UrlSourceRecord(const std::vector<std::string>& urls);

// From now on 84 is answered with `urls` and 80 with `peers` (empty lists included).  With a
// hash (16 bytes), requests for other files get empty lists.
void ServeSources(EngineServers& servers, const std::vector<std::string>& urls,
                  const std::vector<PeerSourceEntry>& peers = {}, const std::string& onlyHash = {});
// From now on 84 is answered with the URLs listed for the asked file's hash (16 bytes; none for
// other files) and 80 with no clients.
void ServeFileSources(EngineServers& servers,
                      std::map<std::string, std::vector<std::string>> urlsByHash);

}  // namespace standin
