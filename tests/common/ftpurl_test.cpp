// Parsing of FTP addresses and of the upload account text.

#include "common/ftpurl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseFtpAccount, SplitsUserPasswordHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* user;  // expected outputs; null: left as they were
        const char* password;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"u:p@ftp://h:21", true, "u", "p", "h", 21},
        {"u:p@h:2121", true, "u", "p", "h", 2121},
        {"up:load:pw@10.0.0.5:21", true, "up", "load:pw", "10.0.0.5", 21},
        {"u:p@h", false, "u", "p", nullptr, 0},  // no colon and port after the host
        {"u:p@ftp://h", false, "u", "p", nullptr, 0},
        {"u:p", false, "u", nullptr, nullptr, 0},          // no at sign
        {"nothing", false, nullptr, nullptr, nullptr, 0},  // no colon at all
        {"u:p@h:port", false, "u", "p", "h", 0},           // the port is not a number
        {"u:p@h:70000", false, "u", "p", "h", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string user = "-", password = "-", host = "-";
        uint16_t port = 0;
        EXPECT_EQ(ParseFtpAccount(c.text, user, password, host, port), c.ok);
        EXPECT_EQ(user, c.user ? c.user : "-");
        EXPECT_EQ(password, c.password ? c.password : "-");
        EXPECT_EQ(host, c.host ? c.host : "-");
        EXPECT_EQ(port, c.port);
    }
}

TEST(CFtpUrl, ParsesAddresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* user;
        const char* password;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Case cases[] = {
        {"ftp://h", true, "anonymous", "", "h", 21, ""},
        {"h:2121/a/b.zip", true, "anonymous", "", "h", 2121, "/a/b.zip"},
        {"FTP://u:p@h/x", true, "u", "p", "h", 21, "/x"},
        {"ftp://u:@h:21/", true, "u", "", "h", 21, "/"},
        {"ftp://u@h/x", false, nullptr, nullptr, nullptr, 0, nullptr},  // no password part
        {"ftp://h:abc/x", false, nullptr, nullptr, nullptr, 0, nullptr},
        {"ftp:///x", false, nullptr, nullptr, nullptr, 0, nullptr},  // no host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CFtpUrl url;
        EXPECT_EQ(url.Parse(c.url), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
}

TEST(CFtpUrl, AnAddressWithoutAUserLogsInAnonymously) {
    CFtpUrl fromUrl("ftp://h/f");
    EXPECT_EQ(fromUrl.user, "anonymous");
    EXPECT_EQ(fromUrl.password, "anonymous");
    CFtpUrl withUser("ftp://me:pw@h/f");
    EXPECT_EQ(withUser.user, "me");
    EXPECT_EQ(withUser.password, "pw");
}

}  // namespace
