/*
 * Gives tests a base class that starts three local services, builds settings pointing at them and
 * owns the thread under test. StartThread comes before SignIn, which uses the thread without a
 * check. Time is read from now_ through the clock in the settings, and DownGamesText opens the
 * block whose name StartThread kept.
 */
#pragma once
// A service thread wired to the stand-in's game-info, statistics and analysis services on
// loopback, with its data folder and answer blocks of its own, and a clock the test moves.

#include "services/answerblock.h"
#include "services/commonthread.h"

#include "eventually.h"
#include "platform/sharedmemory.h"
#include "standin/platformservices.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace servicetest {

inline constexpr int64_t kStartTime = 1700000000;  // 2023-11-14, a Tuesday

class ServiceThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.File("data"));
        ASSERT_TRUE(gameInfo_.Start());
        ASSERT_TRUE(stat_.Start());
        ASSERT_TRUE(analysis_.Start());
    }
    // The thread is stopped while the services still exist, since those are members and go later.
    // A test that started no thread is fine.
    void TearDown() override {
        if (thread_) {
            EXPECT_TRUE(thread_->Stop());
        }
        thread_.reset();
    }

    CommonThreadSettings Settings() {
        // The process id separates test programs running side by side, the serial separates calls
        // within one: the third call in process 812 ends its names in "812-3".
        static std::atomic<int> serial{0};
        const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++serial);
        CommonThreadSettings settings;
        settings.programFolder = dir_.path();
        settings.gameInfoService = gameInfo_.HostPort();
        settings.statService = stat_.HostPort();
        settings.analysisService = analysis_.HostPort();
        settings.userInfoBlock = "ToviTest User Info " + suffix;
        settings.downGamesBlock = "ToviTest Down Games " + suffix;
        settings.clock = [this] { return now_.load(); };
        return settings;
    }

    // Creates and starts the service thread.
    CCommonThread& StartThread(CommonThreadSettings settings) {
        // The name is copied first, because the settings are moved away on the next line.
        downGamesBlock_ = settings.downGamesBlock;
        thread_ = std::make_unique<CCommonThread>(std::move(settings));
        EXPECT_TRUE(thread_->Start());
        return *thread_;
    }
    CCommonThread& StartThread() { return StartThread(Settings()); }

    void SignIn(int32_t userId) {
        USERINFO user;
        user.userId = userId;
        user.userName = "tester";
        thread_->SetUserInfo(user);
    }

    // The text in "ToviClient Down Games" as the bridge reads it.
    std::string DownGamesText() const {
        platform::SharedMemory block;
        if (!block.Open(downGamesBlock_, false, kAnswerBlockSize) || !block.Map()) return "<none>";
        const char* data = reinterpret_cast<const char*>(block.Data());
        // The length is bounded by the block size in case the text has no closing NUL.
        return std::string(data, strnlen(data, kAnswerBlockSize));
    }

    std::string HabitFile() const { return testsupport::ReadFile(dir_.File("data/UserHabit.dat")); }

    static bool Eventually(const std::function<bool()>& condition, int limitMs = 30000) {
        return testsupport::Eventually(condition, limitMs);
    }

    testsupport::TempDir dir_;
    standin::GameInfoService gameInfo_;
    standin::StatService stat_;
    standin::AnalysisService analysis_;
    // Atomic because the test changes it while the service thread may be reading the clock.
    std::atomic<int64_t> now_{kStartTime};
    std::string downGamesBlock_;
    std::unique_ptr<CCommonThread> thread_;
};

}  // namespace servicetest
