// The real FTP daemon fixture (proftpd) that protocol tests run against: it comes up, serves its
// folder to its user and no one else, plays the resumed-store rule it is given, and goes away and
// comes back on the same port for outage tests.

#include "common/ftpclient.h"
#include "common/ftpfile.h"

#include "freeport.h"
#include "ftpdaemon.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

using testsupport::FtpDaemon;
using testsupport::FtpDaemonOptions;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class FtpDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.File("srv");
        ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    }
    TempDir temp_;
    std::string root_;
};

TEST_F(FtpDaemonTest, StoresAndServesItsFolderToItsUserOnly) {
    FtpDaemon daemon(root_);
    ASSERT_TRUE(daemon.ok()) << daemon.errorLog();
    EXPECT_EQ(daemon.Url("/a.bin"),
              "ftp://tovi:s3cret-pw@127.0.0.1:" + std::to_string(daemon.port()) + "/a.bin");

    const std::string data = Pattern(300'000, 3);
    WriteFile(temp_.File("a.bin"), data);
    CFtpClient client;
    ASSERT_TRUE(client.Connect(daemon.user(), daemon.password(), "127.0.0.1", daemon.port()))
        << client.GetReply() << daemon.errorLog();
    EXPECT_EQ(client.UploadFile(temp_.File("a.bin"), "a.bin", 0, data.size()), data.size());
    EXPECT_TRUE(ReadFile(root_ + "/a.bin") == data);
    EXPECT_EQ(client.DownloadFile("a.bin", temp_.File("back.bin"), 0, data.size()), data.size());
    EXPECT_TRUE(ReadFile(temp_.File("back.bin")) == data);
    client.Close();

    CFtpClient stranger;
    EXPECT_FALSE(stranger.Connect(daemon.user(), "wrong", "127.0.0.1", daemon.port()));
    EXPECT_EQ(std::strncmp(stranger.GetReply(), "530", 3), 0) << stranger.GetReply();
    CFtpClient anonymous;  // not let in unless asked for
    EXPECT_FALSE(anonymous.Connect("anonymous", "guest@", "127.0.0.1", daemon.port()));
}

TEST_F(FtpDaemonTest, AnonymousReadsButDoesNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "proftpd's anonymous logins need root";
    WriteFile(root_ + "/pub.bin", "public bytes");
    FtpDaemonOptions options;
    options.anonymous = true;
    FtpDaemon daemon(root_, options);
    ASSERT_TRUE(daemon.ok()) << daemon.errorLog();
    EXPECT_EQ(daemon.AnonymousUrl("/pub.bin"),
              "ftp://127.0.0.1:" + std::to_string(daemon.port()) + "/pub.bin");

    CFtpClient client;
    ASSERT_TRUE(client.Connect("anonymous", "guest@", "127.0.0.1", daemon.port()))
        << client.GetReply() << daemon.errorLog();
    EXPECT_EQ(client.DownloadFile("pub.bin", temp_.File("pub.bin"), 0, 12), 12u);
    EXPECT_EQ(ReadFile(temp_.File("pub.bin")), "public bytes");
    ASSERT_TRUE(client.Pasv());
    EXPECT_FALSE(client.Stor("new.bin"));
    EXPECT_EQ(std::strncmp(client.GetReply(), "550", 3), 0) << client.GetReply();
}

TEST_F(FtpDaemonTest, ResumedStoreFollowsTheOption) {
    const std::string data = Pattern(20'000, 5);
    WriteFile(temp_.File("whole.bin"), data);
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        WriteFile(root_ + "/part.bin", data.substr(0, 5000));
        FtpDaemonOptions options;
        options.allowStoreRestart = allow;
        FtpDaemon daemon(root_, options);
        ASSERT_TRUE(daemon.ok()) << daemon.errorLog();
        CFtpClient client;
        ASSERT_TRUE(client.Connect(daemon.user(), daemon.password(), "127.0.0.1", daemon.port()));
        if (allow) {
            EXPECT_EQ(client.UploadFile(temp_.File("whole.bin"), "part.bin", 5000, 0),
                      data.size() - 5000);
            EXPECT_TRUE(ReadFile(root_ + "/part.bin") == data);
        } else {
            ASSERT_TRUE(client.Pasv());
            ASSERT_TRUE(client.Rest(5000));  // the REST itself is accepted
            EXPECT_FALSE(client.Stor("part.bin"));
            EXPECT_EQ(std::strncmp(client.GetReply(), "451", 3), 0) << client.GetReply();
            EXPECT_TRUE(ReadFile(root_ + "/part.bin") == data.substr(0, 5000));
        }
    }
}

TEST_F(FtpDaemonTest, StopRefusesConnectionsAndStartComesBackOnTheSamePort) {
    FtpDaemon daemon(root_);
    ASSERT_TRUE(daemon.ok()) << daemon.errorLog();
    const uint16_t port = daemon.port();
    CFtpClient before;
    ASSERT_TRUE(before.Connect(daemon.user(), daemon.password(), "127.0.0.1", port));

    daemon.Stop();
    EXPECT_FALSE(daemon.ok());
    EXPECT_FALSE(testsupport::CanConnect(port));
    // The open session went with the daemon.
    EXPECT_FALSE(before.Pasv());

    ASSERT_TRUE(daemon.Start()) << daemon.errorLog();
    EXPECT_TRUE(daemon.ok());
    EXPECT_EQ(daemon.port(), port);
    CFtpClient after;
    EXPECT_TRUE(after.Connect(daemon.user(), daemon.password(), "127.0.0.1", port));
}

TEST_F(FtpDaemonTest, ExtraConfigurationApplies) {
    FtpDaemonOptions options;
    options.extraConfig = "<Limit STOR>\n  DenyAll\n</Limit>\n";
    FtpDaemon daemon(root_, options);
    ASSERT_TRUE(daemon.ok()) << daemon.errorLog();
    CFtpClient client;
    ASSERT_TRUE(client.Connect(daemon.user(), daemon.password(), "127.0.0.1", daemon.port()));
    ASSERT_TRUE(client.Pasv());
    EXPECT_FALSE(client.Stor("denied.bin"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/denied.bin"));
}

}  // namespace
