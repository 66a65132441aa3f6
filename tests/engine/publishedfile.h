#pragma once
// Publishing a file for the engine's tests (standin/publishedfile.h), and naming the check server
// in a data folder's reg.cfg.

#include "standin/publishedfile.h"
#include "tempdir.h"

#include <cstdint>
#include <string>

namespace enginetest {

using standin::HexText;
using standin::kPublishedPartSize;
using standin::Md5;
using standin::PartHashes;
using standin::PublishPartHashes;
using standin::ZefUrl;

// Names the check server in the data folder's reg.cfg.
inline void UseCheckServer(const std::string& dataFolder, uint16_t port) {
    const std::string cfg = testsupport::ReadFile(dataFolder + "/reg.cfg");
    testsupport::WriteFile(dataFolder + "/reg.cfg",
                           cfg + "\n[CHECK_SERVER]\nhost=127.0.0.1:" + std::to_string(port) + "\n");
}

}  // namespace enginetest
