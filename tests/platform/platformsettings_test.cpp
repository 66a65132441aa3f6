#include "platform/platformsettings.h"
#include "tempdir.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PlatformSettings, FileValuesOverrideDefaultsAndMissingKeysKeepThem) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("platform.ini"),
                           "[Platform]\nGameInfoService=10.0.0.5:9000\n");
    SetPlatformSettingsFile(tmp.File("platform.ini"));
    EXPECT_EQ(PlatformSetting(setting::kGameInfoService), "10.0.0.5:9000");
    EXPECT_EQ(PlatformSetting(setting::kStatService), "127.0.0.1:16400");
    EXPECT_EQ(PlatformSetting(setting::kPageKey).size(), 62u);
    EXPECT_EQ(PlatformSetting(setting::kKeyPhrase).size(), 24u);
    EXPECT_EQ(PlatformSetting("NoSuchKey"), "");

    SetPlatformSettingsFile(tmp.File("absent.ini"));
    EXPECT_EQ(PlatformSetting(setting::kGameInfoService), "127.0.0.1:16300");
    SetPlatformSettingsFile("");
}

TEST(PlatformSettings, HostPortForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"example.org", true, "example.org", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"h:65535", true, "h", 65535},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:80x", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"a b:80", false, "", 0},
        {"h:\r\n", false, "", 0},
    };
    for (const auto& c : cases) {
        auto r = ParseHostPort(c.text, 80);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (r && c.ok) {
            EXPECT_EQ(r->host, c.host) << c.text;
            EXPECT_EQ(r->port, c.port) << c.text;
        }
    }
}

TEST(PlatformSettings, ProgramDirIsTheTestsOwnFolder) {
    std::string dir = ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(testsupport::ReadFile(dir + "/platform_platformsettings_test").size() > 0);
}
