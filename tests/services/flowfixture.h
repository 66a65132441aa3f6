#pragma once
// A service thread, a game library and the flow ports, wired to the stand-in's datagram services
// on loopback, in a temporary program folder of the test's own.  The services know the sample
// catalogue plus game 88, which runs only on a system this program never is (mask 8), and user
// 5003, who has 10 points and has downloaded the points game 1001.

#include "testports.h"

#include "common/asynthread.h"
#include "eventually.h"
#include "platform/codepage.h"
#include "services/commonthread.h"
#include "services/gamelibrary.h"
#include "standin/platformservices.h"
#include "standin/samplecatalogue.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace flowtest {

using testports::Dialogs;
using testports::HelperWindowScope;
using testports::MainWindow;
using testports::StripMessage;
using testports::Strips;
using testports::WindowMessage;

inline constexpr int32_t kOsOnlyGame = 88;
inline constexpr uint32_t kRichUser = 5001;  // 1500 points, downloaded 42 and 7
inline constexpr uint32_t kPoorUser = 5002;  // 50 points, nothing downloaded
inline constexpr uint32_t kPaidUser = 5003;  // 10 points, downloaded 1001

inline standin::SampleCatalogue FlowCatalogue() {
    standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    catalogue.games.push_back(standin::MakeSampleGame(kOsOnlyGame, "古墓探险", 0, 1, 1, 8));
    catalogue.users.push_back({kPaidUser, 1, 10, 1, {1001}});
    return catalogue;
}

// Everything one flow needs, made fresh for each case.
class FlowWorld {
public:
    FlowWorld() {
        std::filesystem::create_directory(dir.File("data"));
        ready = gameInfo.Start() && stat.Start() && analysis.Start();
        static std::atomic<int> serial{0};
        const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++serial);
        library =
            std::make_unique<CGameLibrary>(dir.path(), &window, "ToviTest Install Games " + suffix);
        CommonThreadSettings settings;
        settings.programFolder = dir.path();
        settings.gameInfoService = gameInfo.HostPort();
        settings.statService = stat.HostPort();
        settings.analysisService = analysis.HostPort();
        settings.accountSite = "http://127.0.0.1:8080";
        settings.userInfoBlock = "ToviTest User Info " + suffix;
        settings.downGamesBlock = "ToviTest Down Games " + suffix;
        settings.mainWindow = &window;
        settings.dialogs = &dialogs;
        settings.taskStrips = &strips;
        thread = std::make_unique<CCommonThread>(settings);
        ready = thread->Start() && ready;
        library->SetServices({thread.get(), &dialogs, nullptr});
    }
    ~FlowWorld() {
        WaitForAsynThreads();
        if (thread) {
            EXPECT_TRUE(thread->Stop());
        }
        thread.reset();
        library.reset();
    }

    // Signs the stand-in's user in with the points the client believes the user has, and the
    // user's downloaded games from the service.
    void SignIn(uint32_t userId, int32_t points) {
        USERINFO user;
        user.userId = static_cast<int32_t>(userId);
        user.userName = "tester";
        user.points = points;
        thread->SetUserInfo(user);
        EXPECT_TRUE(thread->GetDownGameList());
    }

    // The statistics service answers `code` to every download-permission request.
    void AnswerPermission(int32_t code) {
        stat.SetAnswer(1015, [code](const standin::ServiceRequest& request) {
            standin::MessageWriter w;
            w.U16(1015).U16(1000).U32(standin::U32At(request.message, 4));
            w.U32(standin::U32At(request.message, 8)).U32(static_cast<uint32_t>(code));
            return std::optional<std::string>(w.str());
        });
    }

    bool ready = false;
    testsupport::TempDir dir;
    standin::GameInfoService gameInfo{FlowCatalogue()};
    standin::StatService stat{FlowCatalogue()};
    standin::AnalysisService analysis;
    MainWindow window;
    HelperWindowScope helperWindow{&window};
    Dialogs dialogs;
    Strips strips;
    std::unique_ptr<CGameLibrary> library;
    std::unique_ptr<CCommonThread> thread;
};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<FlowWorld>();
        ASSERT_TRUE(world_->ready);
    }
    void TearDown() override { world_.reset(); }

    static bool Eventually(const std::function<bool()>& condition, int limitMs = 30000) {
        return testsupport::Eventually(condition, limitMs);
    }

    std::unique_ptr<FlowWorld> world_;
};

}  // namespace flowtest
