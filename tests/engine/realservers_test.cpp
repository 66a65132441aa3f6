// Downloads that a command-line client completes from real servers complete through the engine
// too: redirects of every kind, anonymous FTP, names with blanks and CJK characters written as
// they are or percent-encoded, a server that ignores ranges and one that streams in chunks as the
// only source.  Sources that can never serve the file end their download at once, and the log
// says why.  nginx serves HTTP, proftpd serves FTP; each row is one download from its URLs alone.

#include "ftpdaemon.h"
#include "loopbackserver.h"
#include "sourcedownload.h"

#include "platform/codepage.h"

#include <chrono>
#include <filesystem>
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
    location /locked/ { deny all; }
    location ~ ^/hop6/(.*)$ { return 302 /hop5/$1; }
    location ~ ^/hop5/(.*)$ { return 302 /hop4/$1; }
    location ~ ^/hop4/(.*)$ { return 302 /hop3/$1; }
    location ~ ^/hop3/(.*)$ { return 302 /hop2/$1; }
    location ~ ^/hop2/(.*)$ { return 302 /hop1/$1; }
    location ~ ^/hop1/(.*)$ { return 302 /files/$1; }
    location ~ ^/tls/(.*)$ { return 302 https://127.0.0.1:$server_port/files/$1; }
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

// The engine's log: kestrel.log beside the test program.
std::string EngineLog() {
    return testsupport::ReadFile(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestrel.log").string());
}

// Whether a line of `log` names `source` and, after it, `answer`.
bool LogNames(const std::string& log, const std::string& source, const std::string& answer) {
    for (size_t at = log.find(source); at != std::string::npos; at = log.find(source, at + 1)) {
        const size_t end = log.find('\n', at);
        if (log.substr(at + source.size(), end - at - source.size()).find(answer) !=
            std::string::npos)
            return true;
    }
    return false;
}

// A lone source whose server says it can never serve the file ends the download in seconds (a
// minute of retries is for servers that are away for a while), and the engine's log names the
// source, without its password, and the answer.  Real seconds: a retry's waits are the real ones.
TEST_F(RealServers, ALoneSourceThatCanNeverServeTheFileEndsTheDownloadAtOnce) {
    testsupport::NginxServer nginx(Www(), NginxConfig(Www()));
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    testsupport::FtpDaemon ftp(Www());  // its user only: a wrong password is refused
    ASSERT_TRUE(ftp.ok()) << ftp.errorLog();
    Kestrel().KestrelTestTune(1000, -1);
    const size_t logStart = EngineLog().size();  // what earlier runs logged is not looked at

    const std::string data = Bytes(2'000'000, 40);
    Publish("files/here.bin", data);
    Publish("files/shorter.bin", data.substr(0, 1'500'000));
    const std::string port = std::to_string(ftp.port());
    const std::string cjk = "\xE6\xB5\x8B\xE8\xAF\x95";  // "测试"
    struct Case {
        std::string what, url;
        std::string answer;  // what the log line names after the source
    };
    const std::vector<Case> cases = {
        {"HTTP 404", nginx.Url("/files/none.bin"), "404"},
        {"HTTP 404, a CJK name", nginx.Url("/files/" + cjk + ".bin"), "404"},
        {"HTTP 403", nginx.Url("/locked/here.bin"), "403"},
        {"FTP 550", ftp.Url("/files/none.bin"), "550"},
        {"FTP, wrong password",
         "ftp://" + ftp.user() + ":wrong-pw@127.0.0.1:" + port + "/files/here.bin", "530"},
        {"6 redirects", nginx.Url("/hop6/here.bin"), "302"},
        {"a redirect to https", nginx.Url("/tls/here.bin"), "https://"},
        {"HTTP, another size", nginx.Url("/files/shorter.bin"), "1500000"},
        {"FTP, another size", ftp.Url("/files/shorter.bin"), "1500000"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const PPHandle handle = Start("refused" + std::to_string(++row) + ".bin", data, {c.url});
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(Wait(handle, 15), 7);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        // The log is in the system code page; passwords are masked, so the source is named
        // from its host on.
        const std::string logged = platform::Cp936FromUtf8(c.url);
        const std::string source = logged.substr(logged.find('@') + 1);
        EXPECT_TRUE(LogNames(EngineLog().substr(logStart), source, c.answer)) << source;
        Kestrel().PPDeleteDownload(handle, 1);
    }
    const std::string log = EngineLog().substr(logStart);
    EXPECT_EQ(log.find("wrong-pw"), std::string::npos);
    EXPECT_EQ(log.find(ftp.password()), std::string::npos);
    EXPECT_EQ(log.find(cjk), std::string::npos);  // no UTF-8 in the log
}

// A script that streams the file answers 200 in chunks and ignores ranges; as the only source it
// serves the whole file, with nothing of the chunks' framing in it.
TEST_F(RealServers, AChunkedAnswerAsTheOnlySourceCompletesByteEqual) {
    const std::string data = Bytes(12'000'000, 41);
    testsupport::LoopbackServer script([&](int fd) {
        const std::string head = testsupport::ReadHttpHead(fd);
        std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        if (head.rfind("GET ", 0) == 0) answer += testsupport::ChunkedBody(data);
        testsupport::SendAll(fd, answer);
    });
    ASSERT_TRUE(script.ok());
    EXPECT_EQ(Fetch("chunked.bin", data, {script.HttpUrl("/stream.cgi")}), "");
}

}  // namespace
