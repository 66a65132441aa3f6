#pragma once
// Asks the update server for the latest version of the program and compares it with the
// caller's.  One object for the whole load of the library; used on the caller's thread.

#include "httpsocketclient.h"

#include <cstdint>
#include <string>

namespace updater {

class UpdateContext;

class VersionChecker : public HttpSocketClient {
public:
    static constexpr int kOlder = 0x10000003;

    void Setup(uint16_t softId, uint16_t unionId, uint32_t currentVersion, uint64_t clientId,
               uint32_t language);
    // Queries the server named by the UpdateServer setting; true when a latest version other
    // than 0 was obtained.  Reports its percentages and writes its log entries through `context`.
    bool Query(UpdateContext& context);
    // 1 when current < latest, 0 when equal, kOlder when current > latest.
    int Compare() const;
    uint32_t GetLatestVersion() const { return latest_; }

    // "/GetVersion.ashx?SoftID=..&UnionID=..&ClientID=..".
    std::string RequestPath() const;
    // The latest version from a reply body: Return/Version as a decimal; 0 for a missing
    // element or a value of 0 or less, else its low 32 bits.
    static uint32_t ParseVersion(const std::string& body);

private:
    uint16_t softId_ = 0;
    uint16_t unionId_ = 0;
    uint32_t current_ = 0;
    uint32_t latest_ = 0;
    uint64_t clientId_ = 0;
    uint32_t language_ = 0;  // kept, not sent
};

}  // namespace updater
