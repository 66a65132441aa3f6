#pragma once
// What the upload tests share: a real FTP server (pyftpdlib) with the faults a test asks for, the
// stand-in's game-info service handing out an account on it and recording the upload reports, a
// service thread talking to that service, and local files of a given size.

#include "common/debuglog.h"
#include "common/filehash.h"
#include "eventually.h"
#include "ftpdaemon.h"
#include "ftpserver.h"
#include "services/commonthread.h"
#include "standin/platformservices.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace uploadtest {

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ftpRoot_ = dir_.File("ftp");
        std::filesystem::create_directories(ftpRoot_);
        std::filesystem::create_directories(dir_.File("data"));
        SetDebugLogFolder(dir_.path());
    }
    void TearDown() override {
        StopPlatform();
        SetDebugLogFolder("");
    }
    void StopPlatform() {
        if (thread_) {
            EXPECT_TRUE(thread_->Stop());
        }
        thread_.reset();
        analysis_.reset();
        stat_.reset();
        gameInfo_.reset();
        server_.reset();
        daemon_.reset();
    }

    // Starts the FTP server, the game-info service whose upload slots name it (with this
    // password, the server's own by default) and the service thread.
    CCommonThread& StartPlatform(const testsupport::FtpServerOptions& options = {},
                                 const std::string& password = "") {
        StopPlatform();
        server_ = std::make_unique<testsupport::FtpServer>(ftpRoot_, options);
        EXPECT_TRUE(server_->ok()) << "python3-pyftpdlib is installed by scripts/install-deps.sh";
        return StartServices(server_->user() + ":" +
                             (password.empty() ? server_->password() : password) +
                             "@127.0.0.1:" + std::to_string(server_->port()));
    }

    // The same with the real FTP daemon (proftpd) as the upload server.
    CCommonThread& StartPlatformWithDaemon(const testsupport::FtpDaemonOptions& options = {}) {
        StopPlatform();
        daemon_ = std::make_unique<testsupport::FtpDaemon>(ftpRoot_, options);
        EXPECT_TRUE(daemon_->ok()) << daemon_->errorLog();
        return StartServices(daemon_->user() + ":" + daemon_->password() +
                             "@127.0.0.1:" + std::to_string(daemon_->port()));
    }

    CCommonThread& StartServices(const std::string& account) {
        standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
        catalogue.uploadAccount = account;
        gameInfo_ = std::make_unique<standin::GameInfoService>(catalogue);
        stat_ = std::make_unique<standin::StatService>();
        analysis_ = std::make_unique<standin::AnalysisService>();
        EXPECT_TRUE(gameInfo_->Start());
        EXPECT_TRUE(stat_->Start());
        EXPECT_TRUE(analysis_->Start());
        static std::atomic<int> serial{0};
        const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++serial);
        CommonThreadSettings settings;
        settings.programFolder = dir_.path();
        settings.gameInfoService = gameInfo_->HostPort();
        settings.statService = stat_->HostPort();
        settings.analysisService = analysis_->HostPort();
        settings.userInfoBlock = "ToviTest User Info " + suffix;
        settings.downGamesBlock = "ToviTest Down Games " + suffix;
        thread_ = std::make_unique<CCommonThread>(std::move(settings));
        EXPECT_TRUE(thread_->Start());
        return *thread_;
    }

    // A local file of pseudo-random bytes.
    std::string MakeFile(const std::string& name, size_t size, unsigned seed = 1) {
        std::string data(size, '\0');
        std::mt19937 random(seed);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            const uint32_t v = random();
            std::memcpy(&data[i], &v, 4);
        }
        const std::string path = dir_.File(name);
        testsupport::WriteFile(path, data);
        return path;
    }

    // The name the server stores the file under: its hash and extension.
    static std::string RemoteName(const std::string& path, const std::string& extension) {
        uint8_t digest[kHashSize];
        if (!HashFile(path, digest, nullptr, nullptr)) return "<unhashable>";
        char hex[33] = {};
        HashToHex(digest, hex);
        return std::string(hex) + "." + extension;
    }
    std::string ServerFile(const std::string& name) const {
        return testsupport::ReadFile(ftpRoot_ + "/" + name);
    }
    uint64_t ServerSize(const std::string& name) const {
        std::error_code error;
        const auto size = std::filesystem::file_size(ftpRoot_ + "/" + name, error);
        return error ? 0 : size;
    }
    // The upload reports (command 1026) the platform received.
    size_t Reports() const { return gameInfo_ ? gameInfo_->RequestsWithCommand(1026).size() : 0; }
    size_t SlotRequests() const {
        return gameInfo_ ? gameInfo_->RequestsWithCommand(1024).size() : 0;
    }

    static size_t ThreadCount() {
        size_t count = 0;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (dirent* entry = ::readdir(tasks))
                if (entry->d_name[0] != '.') ++count;
            ::closedir(tasks);
        }
        return count;
    }

    static bool Eventually(const std::function<bool()>& condition, int limitMs = 60000) {
        return testsupport::Eventually(condition, limitMs);
    }

    testsupport::TempDir dir_;
    std::string ftpRoot_;
    std::unique_ptr<testsupport::FtpServer> server_;
    std::unique_ptr<testsupport::FtpDaemon> daemon_;
    std::unique_ptr<standin::GameInfoService> gameInfo_;
    std::unique_ptr<standin::StatService> stat_;
    std::unique_ptr<standin::AnalysisService> analysis_;
    std::unique_ptr<CCommonThread> thread_;
};

}  // namespace uploadtest
