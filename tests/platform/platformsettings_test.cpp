#include "platform/platformsettings.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

TEST(PlatformSettings, UrlOrigins) {
    struct Case {
        const char* url;
        const char* origin;  // null: no origin
    } cases[] = {
        {"http://127.0.0.1:8080/page.aspx?id=1", "http://127.0.0.1:8080"},
        {"HTTP://Site.Example/a", "http://site.example:80"},
        {"https://site.example", "https://site.example:443"},
        {"http://site.example:81#x", "http://site.example:81"},
        {"http://site.example?q", "http://site.example:80"},
        {"ftp://site.example/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"http://user@site.example/", nullptr},
        {"http://site.example:8080@evil.example/", nullptr},
        {"http://site.example\\@evil.example/", nullptr},
        {"http://[::1]:8080/", nullptr},
        {"http://site.example:0/", nullptr},
        {"http://site%2eexample/", nullptr},
        {"http://site.example /", nullptr},
        {"http://site.example/\r\nHost: x", nullptr},
        {"//site.example/", nullptr},
        {"http:///path", nullptr},
    };
    for (const auto& c : cases) {
        auto origin = UrlOrigin(c.url);
        if (c.origin)
            EXPECT_EQ(origin, c.origin) << c.url;
        else
            EXPECT_EQ(origin, std::nullopt) << c.url;
    }
}

TEST(PlatformSettings, ConfiguredOriginsAreTheSiteSettings) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("platform.ini"),
                           "[Platform]\nAccountSite=http://account.example\n"
                           "MiniSite=https://mini.example:8443/home/\n"
                           "InstallReportHost=report.example:80\n");
    SetPlatformSettingsFile(tmp.File("platform.ini"));
    EXPECT_TRUE(IsConfiguredOrigin("http://account.example:80/login"));
    EXPECT_TRUE(IsConfiguredOrigin("https://MINI.example:8443/other"));
    EXPECT_TRUE(IsConfiguredOrigin("http://127.0.0.1:8080/x"));     // GameInfoSite's default
    EXPECT_FALSE(IsConfiguredOrigin("http://mini.example:8443/"));  // another scheme
    EXPECT_FALSE(IsConfiguredOrigin("https://mini.example/"));      // another port
    EXPECT_FALSE(IsConfiguredOrigin("http://report.example/"));     // a host setting, no site
    EXPECT_FALSE(IsConfiguredOrigin("http://account.example.evil/"));
    EXPECT_FALSE(IsConfiguredOrigin("not a url"));
    // The list the web pages are given: each site's origin once, no host setting.
    const std::vector<std::string> origins = ConfiguredOrigins();
    EXPECT_EQ(std::set<std::string>(origins.begin(), origins.end()).size(), origins.size());
    for (const char* origin :
         {"http://account.example:80", "https://mini.example:8443", "http://127.0.0.1:8080"})
        EXPECT_NE(std::find(origins.begin(), origins.end(), origin), origins.end()) << origin;
    for (const std::string& origin : origins) {
        EXPECT_TRUE(IsConfiguredOrigin(origin + "/")) << origin;
        EXPECT_NE(origin, "http://report.example:80");
    }
    SetPlatformSettingsFile("");
}

TEST(PlatformSettings, ProgramDirIsTheTestsOwnFolder) {
    std::string dir = ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(testsupport::ReadFile(dir + "/platform_platformsettings_test").size() > 0);
}
