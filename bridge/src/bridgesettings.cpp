/*
 * Takes the key phrase and report host from the platform settings; unassigned fields, such as the
 * request timeout, keep their header defaults, and the page key goes to the hex scrambler instead
 * of the result.
 */
#include "bridgesettings.h"

#include "common/checksum.h"
#include "common/sharedata.h"
#include "platform/platformsettings.h"

namespace bridge {

BridgeSettings BridgeSettings::FromPlatform() {
    SetHexScrambleKey(platform::PlatformSetting(platform::setting::kPageKey));
    BridgeSettings settings;
    settings.shareBlock = kShareDataBlockName;
    settings.keyPhrase = platform::PlatformSetting(platform::setting::kKeyPhrase);
    settings.installReportHost = platform::PlatformSetting(platform::setting::kInstallReportHost);
    return settings;
}

}  // namespace bridge
