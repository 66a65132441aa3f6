// Downloads that a command-line client completes from real servers complete through the engine
// too: redirects of every kind, anonymous FTP, names with blanks and CJK characters written as
// they are or percent-encoded, and a server that ignores ranges as the only source.  nginx serves
// HTTP, proftpd serves FTP; each row is one download from its URLs alone.

#include "ftpdaemon.h"
#include "sourcedownload.h"

#include <string>
#include <vector>

namespace {

using enginetest::SourceDownload;

class RealServers : public SourceDownload {};

// The folder "files" holds the files; the other locations answer with redirects to them or
// serve them without ranges.
const char kNginxConfig[] = R"(
    location /r301/ { rewrite ^/r301/(.*)$ /files/$1 permanent; }
    location /r302/ { rewrite ^/r302/(.*)$ /files/$1 redirect; }
    location ~ ^/r303/(.*)$ { return 303 /files/$1; }
    location ~ ^/r307/(.*)$ { return 307 /files/$1; }
    location ~ ^/r308/(.*)$ { return 308 /r307/$1; }
    location ~ ^/rel/(.*)$ { absolute_redirect off; return 302 /files/$1; }
    location ~ ^/files/old-(.*)$ { absolute_redirect off; return 301 $1; }
    location /whole/ { max_ranges 0; alias WWW/files/; }
)";

std::string NginxConfig(const std::string& www) {
    std::string config = kNginxConfig;
    config.replace(config.find("WWW"), 3, www);
    return config;
}

TEST_F(RealServers, CompleteWhatACommandLineClientCompletes) {
    testsupport::NginxServer nginx(Www(), NginxConfig(Www()));
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    testsupport::FtpDaemon ftp(Www(),
                               {.anonymous = true, .allowStoreRestart = false, .extraConfig = {}});
    ASSERT_TRUE(ftp.ok()) << ftp.errorLog();

    const std::string cjk = "\xE6\xB5\x8B\xE8\xAF\x95 \xE6\x96\x87\xE4\xBB\xB6";  // "测试 文件"
    const std::string cjkEncoded = "%E6%B5%8B%E8%AF%95%20%E6%96%87%E4%BB%B6";
    struct Case {
        std::string what;
        std::string file;  // under files/
        size_t size;
        std::vector<std::string> urls;
    };
    const size_t small = 2'000'000;      // three bundles: ranges after the redirect too
    const size_t twoParts = 12'000'000;  // a stream that goes on into the next part
    const std::vector<Case> cases = {
        {"301", "a.bin", small, {nginx.Url("/r301/a.bin")}},
        {"302", "b.bin", small, {nginx.Url("/r302/b.bin")}},
        {"303", "c.bin", small, {nginx.Url("/r303/c.bin")}},
        {"307", "d.bin", small, {nginx.Url("/r307/d.bin")}},
        {"308, then 307", "e.bin", small, {nginx.Url("/r308/e.bin")}},
        {"relative to the host", "f.bin", small, {nginx.Url("/rel/f.bin")}},
        {"relative to the folder", "g.bin", small, {nginx.Url("/files/old-g.bin")}},
        {"anonymous FTP", "h.bin", small, {ftp.AnonymousUrl("/files/h.bin")}},
        {"HTTP, name as written", cjk + " 1.bin", small, {nginx.Url("/files/" + cjk + " 1.bin")}},
        {"HTTP, name encoded",
         cjk + " 2.bin",
         small,
         {nginx.Url("/files/" + cjkEncoded + "%202.bin")}},
        {"FTP, name as written", cjk + " 3.bin", small, {ftp.Url("/files/" + cjk + " 3.bin")}},
        {"FTP, name encoded",
         cjk + " 4.bin",
         small,
         {ftp.AnonymousUrl("/files/" + cjkEncoded + "%204.bin")}},
        {"no ranges, only source", "i.bin", twoParts, {nginx.Url("/whole/i.bin")}},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = Bytes(c.size, seed++);
        Publish("files/" + c.file, data);
        EXPECT_EQ(Fetch("row" + std::to_string(seed) + ".bin", data, c.urls), "");
    }
}

}  // namespace
