#pragma once
// What the bridge needs to know of its surroundings: the names of the client's shared blocks,
// the key phrase of the window record, the install-report host and the registry store.  The
// library builds them once from the platform settings; tests give their own.

#include <functional>
#include <string>

namespace bridge {

inline constexpr const char* kToviRegistryKey = "HKCU\\SOFTWARE\\KyoSoft\\Tovi";
inline constexpr const char* kAppValueName = "App";

struct BridgeSettings {
    std::string shareBlock;  // the client's window record
    std::string installGamesBlock = "ToviClient Install Games";
    std::string downGamesBlock = "ToviClient Down Games";
    std::string userInfoBlock = "ToviClient User Info";
    std::string keyPhrase;          // of the window record
    std::string installReportHost;  // "host" or "host:port", plain HTTP
    std::string registryFile;       // empty: the user's registry store
    int requestTimeoutMs = 2000;    // for each request to the client's main window
    // The first network adapter's address text; empty: the machine's own (GetMacAddressText).
    std::function<std::string()> macAddressText;

    // The platform settings of this installation (platform.ini beside the host program), with
    // the shared-block names the client uses.  Also sets the page key of the hex scrambler.
    static BridgeSettings FromPlatform();
};

}  // namespace bridge
