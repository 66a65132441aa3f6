/*
 * Answers a client's two update queries from a version number and a package list held in memory.
 * Tests fill that state through the setters, AddPackage or Publish, while requests read it through
 * the two route handlers; one mutex guards both sides. Publish puts the archive on the mirrors
 * before listing it, so a listed URL can already be fetched.
 */
#include "standin/updateserver.h"

#include "standin/markuptext.h"

namespace standin {
namespace {

// Query values are signed 32-bit decimals; they stand for unsigned versions.
uint32_t VersionParam(const HttpRequest& request, std::string_view name) {
    auto text = request.QueryParam(name);
    if (!text) return 0;
    try {
        // Parsing wider and then narrowing maps negative text to the upper half of the range: "-1"
        // becomes 4294967295.
        return static_cast<uint32_t>(std::stoll(*text));
    } catch (...) {
        // Text without a number, or one too large for long long, counts as 0, like a missing
        // parameter.
        return 0;
    }
}

HttpResponse Xml(std::string body) {
    return HttpResponse::Text(200, std::move(body), "text/xml; charset=utf-8");
}

}  // namespace

UpdateServer::UpdateServer(HttpServer& site) {
    site.Route("/GetVersion.ashx", [this](const HttpRequest& r) { return VersionAnswer(r); });
    site.Route("/GetPackages.ashx", [this](const HttpRequest& r) { return PackagesAnswer(r); });
}

void UpdateServer::SetLatestVersion(uint32_t version) {
    std::lock_guard lock(mutex_);
    latest_ = version;
}

void UpdateServer::SetVersionResponse(std::optional<HttpResponse> response) {
    std::lock_guard lock(mutex_);
    versionResponse_ = std::move(response);
}

void UpdateServer::AddPackage(UpdatePackage package) {
    // Signs the archive's real size even if listedSize says otherwise. An empty signature counts
    // as given and is kept. Signing needs no shared state, so it happens before the lock.
    if (!package.signature)
        package.signature =
            SignPackage(package.version, static_cast<uint32_t>(package.data.size()), package.data);
    std::lock_guard lock(mutex_);
    packages_.push_back(std::move(package));
}

void UpdateServer::Publish(UpdatePackage package, const std::vector<HttpServer*>& mirrors) {
    const std::string path = "/packages/" + package.fileName;
    for (HttpServer* mirror : mirrors) {
        // Goes on from any URLs the package already has, so those stay ahead of the mirrors.
        mirror->ServeFile(path, package.data);
        package.urls.push_back(mirror->Url(path));
    }
    AddPackage(std::move(package));
}

std::string UpdateServer::PackageListXml(uint32_t startVersion, uint32_t endVersion) const {
    std::lock_guard lock(mutex_);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Return>";
    for (const auto& p : packages_) {
        // With start 3 and end 5, versions 4 and 5 are listed: the client already has its start
        // version.
        if (p.version <= startVersion || p.version > endVersion) continue;
        xml += "<UpdateItem><Version>" + std::to_string(p.version) + "</Version><FileSize>" +
               std::to_string(p.listedSize.value_or(p.data.size())) + "</FileSize><Packages>";
        for (const auto& url : p.urls) xml += "<Url>" + EscapeMarkup(url) + "</Url>";
        xml += "</Packages>";
        // The optional can be dereferenced because AddPackage, the one place that fills packages_,
        // has set it.
        if (!p.signature->empty()) xml += "<Signature>" + *p.signature + "</Signature>";
        xml += "</UpdateItem>";
    }
    return xml + "</Return>";
}

HttpResponse UpdateServer::VersionAnswer(const HttpRequest&) const {
    std::lock_guard lock(mutex_);
    if (versionResponse_) return *versionResponse_;
    return Xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Return><Version>" +
               std::to_string(latest_) + "</Version></Return>");
}

HttpResponse UpdateServer::PackagesAnswer(const HttpRequest& request) const {
    // Takes no lock here: PackageListXml locks mutex_ itself, and a std::mutex must not be locked
    // twice by one thread.
    return Xml(
        PackageListXml(VersionParam(request, "StartVersion"), VersionParam(request, "EndVersion")));
}

}  // namespace standin
