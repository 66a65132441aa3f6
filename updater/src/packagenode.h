#pragma once
// One update package of the package list.

#include <cstdint>
#include <string>
#include <vector>

namespace updater {

struct PackageNode {
    uint32_t version = 0;
    uint32_t received = 0;    // bytes received of this package (set while downloading)
    uint32_t size = 0;        // bytes to download; a full answer's Content-Length may lower it
    uint32_t listedSize = 0;  // FileSize as listed: what the signature covers
    std::string fileName;     // CP936, the text after the last "/" of the last mirror URL
    std::string folder;       // CP936, the staging folder
    std::vector<std::string> mirrors;  // CP936 URLs in the order of the list
    std::string signature;             // base64, empty when the item carries none

    std::string Path() const { return folder + "/" + fileName; }
};

using PackageList = std::vector<PackageNode>;

}  // namespace updater
