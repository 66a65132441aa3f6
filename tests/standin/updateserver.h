#pragma once
// The update server on an HttpServer: "/GetVersion.ashx" answers the latest version and
// "/GetPackages.ashx" the packages that lead from StartVersion to EndVersion; the packages
// themselves are files on one or more mirror servers.
//
// Thread-safe: the answers are built on the server's connection threads.

#include "standin/httpserver.h"
#include "standin/updatepackage.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct UpdatePackage {
    uint32_t version = 0;
    std::string fileName;                  // the last part of every mirror URL
    std::string data;                      // the archive
    std::vector<std::string> urls;         // mirrors in list order; Publish fills them
    std::optional<uint64_t> listedSize;    // FileSize as listed; default: the archive's size
    std::optional<std::string> signature;  // default: signed with the test key; "" omits it
};

class UpdateServer {
public:
    // Adds the two queries to `site`, which must outlive this object.
    explicit UpdateServer(HttpServer& site);

    void SetLatestVersion(uint32_t version);
    // Replaces the version answer (error replies); nullopt goes back to the normal one.
    void SetVersionResponse(std::optional<HttpResponse> response);

    // Lists the package as it stands (its URLs as given).
    void AddPackage(UpdatePackage package);
    // Serves the archive at "/packages/<fileName>" on every mirror, in order, and lists it with
    // those URLs.
    void Publish(UpdatePackage package, const std::vector<HttpServer*>& mirrors);

    // The package list for versions in (start, end], in the order the packages were added.
    std::string PackageListXml(uint32_t startVersion, uint32_t endVersion) const;

private:
    HttpResponse VersionAnswer(const HttpRequest& request) const;
    HttpResponse PackagesAnswer(const HttpRequest& request) const;

    mutable std::mutex mutex_;  // guards the members below
    uint32_t latest_ = 0;
    std::optional<HttpResponse> versionResponse_;
    std::vector<UpdatePackage> packages_;
};

}  // namespace standin
