#pragma once
// A feature list (data/Features.xml, as the platform publishes it) with signatures of the test's
// own, whose hashes are those of real file contents, so that the scanner recognises the files.

#include "common/filehash.h"
#include "platform/codepage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamestest {

// One signature: {game id, UTF-8 name, executable below the install folder, its content}.
struct Signature {
    int32_t id;
    const char* name;
    const char* exeName;
    std::string content;
};

inline std::string HexHash(const std::string& content) {
    uint8_t hash[kHashSize];
    HashBuffer(content.data(), static_cast<uint32_t>(content.size()), hash, nullptr, nullptr);
    char hex[33] = {};
    HashToHex(hash, hex);
    return hex;
}

// The document in the system code page, as the feature package carries it.
inline std::string FeaturesXml(const std::vector<Signature>& signatures) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<GameFeatures>";
    for (const Signature& s : signatures) {
        xml += "<GameFeature><GameID>" + std::to_string(s.id) +
               "</GameID><CategoryID>1</CategoryID><Name>" + s.name + "</Name><ExeName>" +
               s.exeName + "</ExeName><FileHash>" + HexHash(s.content) + "</FileHash><FileSize>" +
               std::to_string(s.content.size()) + "</FileSize></GameFeature>";
    }
    return platform::Cp936FromUtf8(xml + "</GameFeatures>\n");
}

}  // namespace gamestest
