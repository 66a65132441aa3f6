// A download from a mix of sources, one of them (or both) FTP, completes byte-equal and reads
// each FTP stream on through many parts: an FTP retrieve runs on to the file's end, so each new
// one cuts the stream before it and wastes what the server had sent ahead.  proftpd logs every
// retrieve; a file of seven parts is fetched with a few of them, not one or more per part.

#include "ftpdaemon.h"
#include "eventually.h"
#include "sourcedownload.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::SourceDownload;

class RealServersMix : public SourceDownload {
protected:
    // A proftpd server that logs its retrieves into `log`.
    std::unique_ptr<testsupport::FtpDaemon> LoggingFtp(const std::string& log) {
        return std::make_unique<testsupport::FtpDaemon>(
            Www(), testsupport::FtpDaemonOptions{
                       .anonymous = false,
                       .allowStoreRestart = false,
                       .extraConfig = "LogFormat sent \"%m %b\"\nExtendedLog " + log +
                                      " READ sent\n"});
    }

    static int Retrieves(const std::string& log) {
        std::ifstream sent(log);
        int count = 0;
        for (std::string method, bytes; sent >> method >> bytes;)
            if (method == "RETR") ++count;
        return count;
    }
};

TEST_F(RealServersMix, FtpStreamsRunOnThroughManyParts) {
    testsupport::NginxServer nginx(Www());
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    const std::vector<std::string> logs = {dir_.File("ftp-a.log"), dir_.File("ftp-b.log")};
    auto ftpA = LoggingFtp(logs[0]);
    auto ftpB = LoggingFtp(logs[1]);
    ASSERT_TRUE(ftpA->ok()) << ftpA->errorLog();
    ASSERT_TRUE(ftpB->ok()) << ftpB->errorLog();

    const size_t size = 60'000'000;  // seven parts
    struct Case {
        std::string what;
        std::string file;
        bool http;  // nginx and the first FTP server, else both FTP servers
    };
    const std::vector<Case> cases = {{"HTTP and FTP", "mix1.bin", true},
                                     {"two FTP servers", "mix2.bin", false}};
    unsigned seed = 1;
    std::vector<int> before = {0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = Bytes(size, seed++);
        Publish(c.file, data);
        std::vector<std::string> urls = {ftpA->Url("/" + c.file)};
        urls.push_back(c.http ? nginx.Url("/" + c.file) : ftpB->Url("/" + c.file));
        ASSERT_EQ(Fetch(c.file, data, urls), "");
        // proftpd logs a retrieve once it has ended: every FTP source of the case served at
        // least one, so its log must show it (a log that never comes fails here).
        const std::vector<bool> used = {true, !c.http};
        std::vector<int> now = before;
        const bool logged = testsupport::Eventually(
            [&] {
                for (size_t i = 0; i < logs.size(); ++i) now[i] = Retrieves(logs[i]);
                for (size_t i = 0; i < logs.size(); ++i)
                    if (used[i] && now[i] <= before[i]) return false;
                return true;
            },
            30'000);
        EXPECT_TRUE(logged) << "retrieves logged: " << now[0] - before[0] << " and "
                            << now[1] - before[1];
        // Each stream starts once, and a source left without work starts a second one at
        // most once (a stream may also be asked for again after a lost connection).
        EXPECT_LE(now[0] - before[0] + now[1] - before[1], 4);
        before = now;
    }
}

}  // namespace
