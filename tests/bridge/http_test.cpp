// The object's own HTTP work: the scrambled page fetched from the platform's sites only, and the
// install report the platform's page decodes.

#include "bridgefixture.h"

#include "common/checksum.h"
#include "common/hardware.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "standin/httpserver.h"
#include "standin/installreport.h"

#include <cctype>
#include <cstring>

using namespace bridgetest;

namespace {

// Gives the high four bits first, so 0x4F becomes "4F".
std::string HexOf(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// Both servers run, but the settings file names only site_. A request that wrongly reached
// elsewhere_ would therefore be answered and recorded, not lost.
class EncodedPageTest : public BridgeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Start());
        ASSERT_TRUE(elsewhere_.Start());
        testsupport::WriteFile(dir_.File("platform.ini"),
                               "[Platform]\nGameInfoSite=" + site_.Url("/") + "\n");
        platform::SetPlatformSettingsFile(dir_.File("platform.ini"));
    }
    // The path is set through a free function and not on object_, so it would outlast this test
    // and its temporary folder.
    void TearDown() override { platform::SetPlatformSettingsFile(""); }

    // GetEncodePage's text; nullopt for the null text.
    std::optional<std::u16string> Fetch(const std::string& url) {
        const Bstr in(platform::Utf16FromUtf8(url));
        // Begins with text that no case expects, so the starting value cannot be mistaken for a
        // result.
        Bstr out(u"stale");
        // A refused or failed fetch still returns TOVI_S_OK; only the null text tells it from a
        // page.
        EXPECT_EQ(object_.vtbl().GetEncodePage(object_.get(), in.get(), out.out()), TOVI_S_OK);
        if (out.null()) return std::nullopt;
        return out.text();
    }

    standin::HttpServer site_;       // a configured site
    standin::HttpServer elsewhere_;  // any other
    BridgeObject object_{settings_};
};

TEST_F(EncodedPageTest, PagesAreDecodedWithThePageKey) {
    const std::string text = platform::Cp936FromUtf8("游戏 page: 新闻");
    const std::string encoded = HexEncodeXor(text.c_str());
    const std::string key = GetHexScrambleKey();
    // Index 3 is the place right after "abc". XOR with the key byte at that place gives zero, so
    // writing the key byte itself there encodes a zero byte. The "4142" behind it stands for two
    // more bytes, which must not show up in the text.
    const size_t at = std::strlen("abc");
    struct Case {
        const char* what;
        std::string body;
        std::u16string expected;
    } cases[] = {
        {"whole page", encoded, u"游戏 page: 新闻"},
        {"odd last character ignored", encoded + "7", u"游戏 page: 新闻"},
        {"ends at the first zero byte",
         HexEncodeXor("abc") + HexOf(static_cast<uint8_t>(key[at])) + "4142", u"abc"},
        {"empty body", "", u""},
    };
    // An empty body must give an empty text, not the null text, which Fetch keeps apart as
    // nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site_.ServeFile("/page.aspx", c.body, "text/plain");
        EXPECT_EQ(Fetch(site_.Url("/page.aspx?id=1")), c.expected);
    }
}

TEST_F(EncodedPageTest, OnlyTheConfiguredSitesAreFetched) {
    // A properly encoded page, so fetching it would give readable text and the null result can
    // only come from the refusal.
    const std::string encoded = HexEncodeXor("secret");
    elsewhere_.ServeFile("/page.aspx", encoded);
    // The first request goes to a configured site and is allowed, so this case passes only if the
    // redirect's target is checked as well.
    site_.Route("/moved", [&](const standin::HttpRequest&) {
        standin::HttpResponse r = standin::HttpResponse::Text(302, "");
        r.headers.emplace_back("Location", elsewhere_.Url("/page.aspx"));
        return r;
    });
    // 1,048,578 characters, an even count of valid hex digits, so nothing but the size can make
    // this page fail.
    site_.ServeFile("/big", std::string((1u << 20) + 2, 'A'));
    // In the user information case the text up to the "@" looks like the configured site, but a
    // URL's host comes after it, so the real target is elsewhere_.
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"another origin", elsewhere_.Url("/page.aspx")},
        {"a redirect away from the site", site_.Url("/moved")},
        {"user information before the host", "http://127.0.0.1:" + std::to_string(site_.port()) +
                                                 "@127.0.0.1:" + std::to_string(elsewhere_.port()) +
                                                 "/page.aspx"},
        {"not http", "file:///etc/passwd"},
        {"missing page", site_.Url("/absent")},
        {"a page over the size limit", site_.Url("/big")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Fetch(c.url), std::nullopt);
    }
    // Null text alone would not show whether a request went out before the result was dropped; the
    // empty record does.
    EXPECT_TRUE(elsewhere_.Requests().empty());
}

class InstallReportTest : public BridgeTest {
protected:
    // The settings are filled in before any BridgeObject exists, so each test builds its own
    // object after its last change to them. The lambda reads mac_ when it is called.
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        settings_.installReportHost = server_.HostPort();
        settings_.macAddressText = [this] { return mac_; };
    }

    standin::HttpServer server_;
    // Must stay below server_: members are built in order of declaration, and this one takes the
    // server by reference.
    standin::InstallReportSite site_{server_};
    std::string mac_ = "00:1a:2b:3c:4d:5e";
};

TEST_F(InstallReportTest, TheReportCarriesTheLow16BitsOfThePidAndTheMacText) {
    BridgeObject object(settings_);
    EXPECT_EQ(object.vtbl().SendInstallMsg(object.get(), 70000), TOVI_S_OK);
    const auto reports = site_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // 70000 - 65536 = 4464, what is left of the pid in 16 bits.
    EXPECT_EQ(reports[0].pid, 4464);
    EXPECT_EQ(reports[0].mac, mac_);

    const auto requests = server_.RequestsFor("/service/tovisetup.aspx");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Every byte of the 23-byte record escaped, with upper-case digits.
    EXPECT_EQ(requests[0].query.size(), 3u * (6 + mac_.size()));
    // Each byte takes three characters, so the 69 characters are checked in 23 steps.
    for (size_t i = 0; i < requests[0].query.size(); i += 3) {
        EXPECT_EQ(requests[0].query[i], '%');
        for (char c : requests[0].query.substr(i + 1, 2))
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    }
}

TEST_F(InstallReportTest, NoMacOrAFailedRequestGivesSFalse) {
    // Without an address there is nothing to report, so the call must give up before it contacts
    // the server.
    mac_.clear();
    BridgeObject withoutMac(settings_);
    EXPECT_EQ(withoutMac.vtbl().SendInstallMsg(withoutMac.get(), 1), TOVI_S_FALSE);
    EXPECT_TRUE(server_.Requests().empty());

    mac_ = "00:1a:2b:3c:4d:5e";
    // Here the request does get through; the error status alone must turn the result into
    // TOVI_S_FALSE.
    server_.Route("/service/tovisetup.aspx", [](const standin::HttpRequest&) {
        return standin::HttpResponse::Text(500, "down");
    });
    BridgeObject failing(settings_);
    EXPECT_EQ(failing.vtbl().SendInstallMsg(failing.get(), 1), TOVI_S_FALSE);

    settings_.installReportHost = "bad host:x";
    BridgeObject badHost(settings_);
    EXPECT_EQ(badHost.vtbl().SendInstallMsg(badHost.get(), 1), TOVI_S_FALSE);
}

TEST_F(InstallReportTest, TheMachinesOwnAdapterIsUsedWhenThereIsOne) {
    // An empty function leaves the object to find the address by itself.
    settings_.macAddressText = nullptr;
    BridgeObject object(settings_);
    char mac[1024] = {};
    // The test asks for the address too and expects whatever this machine can give, so it also
    // holds on one without an adapter, where the length is 0.
    const size_t length = GetMacAddressText(mac, sizeof mac);
    EXPECT_EQ(object.vtbl().SendInstallMsg(object.get(), 2), length ? TOVI_S_OK : TOVI_S_FALSE);
    if (length) {
        ASSERT_EQ(site_.Reports().size(), 1u);
        EXPECT_EQ(site_.Reports()[0].mac, std::string(mac, length));
    }
}

}  // namespace
