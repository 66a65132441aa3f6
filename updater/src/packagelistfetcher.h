#pragma once
// Asks the update server which packages lead from the current version to the latest, prepares
// the staging folder and appends the listed packages to the list.

#include "httpsocketclient.h"
#include "packagenode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

class UpdateContext;

class PackageListFetcher : public HttpSocketClient {
public:
    // False when the end version is below the start version or SoftID is neither 0 nor 1.
    bool Setup(uint16_t softId, uint16_t unionId, uint32_t startVersion, uint32_t endVersion,
               uint32_t language, uint64_t clientId);
    // One request: the number of packages appended to `list`, 0 for none, -1 on failure.
    int Fetch(UpdateContext& context, PackageList& list);

    // "/GetPackages.ashx?SoftID=..&StartVersion=..&EndVersion=..&Language=..".
    std::string RequestPath() const;

private:
    uint16_t softId_ = 0;
    uint16_t unionId_ = 0;
    uint32_t start_ = 0;
    uint32_t end_ = 0;
    uint32_t language_ = 0;
    uint64_t clientId_ = 0;
};

// Parses a package list (UTF-8 XML) and appends its acceptable items to `list`, each with
// `folder` as its folder: the number appended, or -1 when the document has no Return element.
// Items with a Version outside 1..4294967295 or a FileSize of 0 or beyond the 64-bit range are
// skipped.
int ParsePackageList(std::string_view body, const std::string& folder, PackageList& list);

}  // namespace updater
