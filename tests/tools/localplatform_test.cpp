// The stand-in's whole platform in the test's own process, as other tests start it: on ports
// the kernel picks, with settings for the client that name exactly those ports.

#include "standin/localplatform.h"

#include "common/checksum.h"
#include "common/httpget.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Starts the platform once and checks its ports from three sides: the service list, the printed
// settings and a real sign-in over HTTP. It ends by stopping the platform and asking again at the
// same address.
TEST(LocalPlatform, RunsOnPortsTheKernelPicksAndItsSettingsNameThem) {
    testsupport::TempDir work;
    standin::LocalPlatform platform;
    standin::LocalPlatformOptions options;
    options.ports = standin::PlatformPorts::Any();
    options.dataFolder = work.path();
    ASSERT_TRUE(platform.Start(options)) << platform.error();
    EXPECT_FALSE(platform.Start(options)) << "a second start";

    // Keyed by protocol and port, so an insert that reports false below means two UDP services
    // were given the same port.
    std::set<std::pair<std::string, uint16_t>> taken;
    for (const auto& service : platform.Services()) {
        EXPECT_NE(service.port, 0) << service.name;
        // Services with "site" in their name must all be on the one HTTP port; the others are just
        // checked for a port that is not 0.
        if (service.name.find("site") == std::string::npos) continue;
        EXPECT_EQ(service.port, platform.ports().http) << service.name;
    }
    const standin::PlatformPorts ports = platform.ports();
    for (uint16_t port : {ports.gameInfo, ports.stat, ports.analysis, ports.registration,
                          ports.login, ports.peerSource, ports.urlSource, ports.natTest})
        EXPECT_TRUE(taken.insert({"udp", port}).second) << port;

    // The client, configured by the printed settings, signs in at the account site they name.
    testsupport::WriteFile(work.File("platform.ini"), platform.PlatformIni());
    platform::SetPlatformSettingsFile(work.File("platform.ini"));
    EXPECT_EQ(platform::PlatformSetting(platform::setting::kGameInfoService),
              "127.0.0.1:" + std::to_string(ports.gameInfo));
    // Kept in a string of its own, because the settings file is changed on the next line while the
    // requests below still need this address.
    const std::string account = platform::PlatformSetting(platform::setting::kAccountSite);
    platform::SetPlatformSettingsFile("");
    std::u16string reply;
    ASSERT_TRUE(HttpGetText(platform::Utf16FromUtf8(account +
                                                    "/softapi/checklogin.aspx?username="
                                                    "player2&password=" +
                                                    HexEncodeXor("pw2")),
                            reply, 5000));
    // The id shows that the sign-in was answered for the account, which a bare HTTP success would
    // not.
    EXPECT_NE(reply.find(u"<UserId>5002</UserId>"), std::u16string::npos);
    EXPECT_EQ(platform.RegCfg(), standin::LocalPlatform::RegCfg(ports));

    platform.Stop();
    // The same site answered before Stop, so a failure here shows that its listener has gone.
    EXPECT_FALSE(HttpGetText(platform::Utf16FromUtf8(account + "/"), reply, 2000));
}

}  // namespace
