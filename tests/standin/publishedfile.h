#pragma once
// What a file needs before the download engine can fetch it: its hash (the MD5 of the whole
// file), the check server's part-hash list (the MD5 of every 9,728,000-byte part, one after the
// other, at /H0/H1H2/H3H4/H.md5 with H the hash in lower-case hexadecimal) and the ZEF URL of
// the download.  The engine's tests and the stand-in publish files this way.

#include "standin/httpserver.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

inline constexpr uint64_t kPublishedPartSize = 9'728'000;

std::string Md5(std::string_view data);       // 16 bytes
std::string HexText(std::string_view bytes);  // lower case
std::string PartHashes(std::string_view data);
// Where a check server serves the part-hash list of the file with this hash (16 bytes).
std::string PartHashPath(std::string_view hash);
// "ZEF://<name>&<size>&<hash in hex>=".
std::string ZefUrl(const std::string& name, uint64_t size, std::string_view hash);

// Writes the part-hash list of `data` where a check server serving the folder `checkRoot`
// serves it; answers the file hash.
std::string PublishPartHashes(const std::string& checkRoot, std::string_view data);
// Serves the part-hash list of `data` on `checkServer`; answers the file hash.
std::string ServePartHashes(HttpServer& checkServer, std::string_view data);

}  // namespace standin
