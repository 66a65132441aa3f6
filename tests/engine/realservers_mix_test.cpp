// A download from a mix of sources, one of them (or both) FTP, completes byte-equal and reads
// each FTP stream on through many parts: an FTP retrieve runs on to the file's end, so each new
// one cuts the stream before it and wastes what the server had sent ahead.  proftpd logs every
// retrieve; a file of seven parts is fetched with a few of them, not one or more per part.

#include "ftpdaemon.h"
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = Bytes(size, seed++);
        Publish(c.file, data);
        std::vector<std::string> urls = {ftpA->Url("/" + c.file)};
        urls.push_back(c.http ? nginx.Url("/" + c.file) : ftpB->Url("/" + c.file));
        ASSERT_EQ(Fetch(c.file, data, urls), "");
        // Each stream starts once, and a source left without work starts a second one at
        // most once (a stream may also be asked for again after a lost connection).
        EXPECT_LE(Retrieves(logs[0]) + Retrieves(logs[1]), 4);
        for (const auto& log : logs) std::ofstream(log, std::ios::trunc).flush();
    }
}

}  // namespace
