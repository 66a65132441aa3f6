// The store driving the engine (its test build, the shipped exports on a free port): the stand-in plays the engine's servers, real
// nginx serves the files and the part-hash lists (a slow stand-in HTTP source where a download
// must be caught half-way).  Downloads run to their end, move to the downloaded list and survive
// a restart of the store; paused ones stay paused; a download stopped half-way resumes; the
// running-task limit; and the lazy restart after a failed PPRun.
#include "common/textutil.h"
#include "fakekestrel.h"
#include "foldertree.h"
#include "nginxserver.h"
#include "platform/codepage.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/heldsource.h"
#include "standin/httpserver.h"
#include "standin/rarwriter.h"
#include "storefixture.h"
#include "testbuildkestrel.h"
#include "transfer/core/pathsafety.h"
#include "transfer/core/rarextraction.h"
#include "transfer/core/upanddownload.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

namespace transfertest {
namespace {

using testsupport::ReadFile;
using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class StoreWithKestrel : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The engine's test build: short engine seconds, a UDP port of the kernel's choice.
        engine_ = enginetest::LoadTestBuildKestrel(20);
        ASSERT_TRUE(engine_) << ::dlerror();
        www_ = dir_.File("www");
        saves_ = dir_.File("saves");
        std::filesystem::create_directories(www_);
        std::filesystem::create_directories(saves_);
        ASSERT_TRUE(servers_.Start());
        ASSERT_TRUE(servers_.WriteRegCfg(data_));
    }

    // Publishes a file under www/ with its part-hash list; its ZEF URL.
    std::u16string Publish(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(www_ + "/" + name, bytes);
        const std::string hash = enginetest::PublishPartHashes(www_, bytes);
        return AnsiToWide(enginetest::ZefUrl(name, bytes.size(), hash));
    }
    void UseNginx(testsupport::NginxServer& nginx) {
        ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
        enginetest::UseCheckServer(data_, nginx.port());
    }
    bool Init(CUpAndDownload& store) {
        return store.Init(U(saves_), U(taskList_), U(data_)) && store.SetMaxDownloadTasks(3);
    }
    // Polls the task as the window's timer does until its status is `status`.
    bool WaitStatus(CUpAndDownload& store, KestrelHandle handle, uint8_t status, int seconds) {
        return WaitFor(
            [&] {
                tagDownloadIngTaskInfo* record = store.GetDownloadingTask(handle);
                return record && record->Status == status;
            },
            seconds);
    }
    // What the window does with a finished download: it moves to the downloaded list.
    tagDownloadEdTaskInfo* MoveFinished(CUpAndDownload& store, KestrelHandle handle) {
        tagDownloadIngTaskInfo* record = store.GetDownloadingTask(handle);
        tagDownloadEdTaskInfo* done = store.AddDownloadedTask(record);
        if (done) store.RemoveDownloadingTask(record);
        return done;
    }

    std::string www_, saves_;
    standin::EngineServers servers_;
    std::unique_ptr<IKestrelEngine> engine_;
};

TEST_F(StoreWithKestrel, ADownloadRunsToItsEndAndSurvivesARestartOfTheStore) {
    const std::string bytes = RandomBytes(3'000'000, 1);
    const std::u16string url = Publish("game.bin", bytes);
    testsupport::NginxServer nginx(www_);
    UseNginx(nginx);
    standin::ServeSources(servers_, {nginx.Url("/game.bin")});
    {
        CUpAndDownload store(*engine_);
        ASSERT_TRUE(Init(store));
        EXPECT_EQ(store.GetUserId(), 0x05060708u);  // the id registration handed out
        bool added = false;
        const KestrelHandle handle =
            store.AddDownload(url, U(saves_ + "/"), u"/games/g", 1, 5, added);
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(WaitStatus(store, handle, kDownloadFinished, 120));
        tagDownloadEdTaskInfo* done = MoveFinished(store, handle);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->Size, 3'000'000);
        EXPECT_EQ(store.GetTaskCount(kListDownloading), 0);
        store.Stop();
    }
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), bytes);

    CUpAndDownload again(*engine_);
    ASSERT_TRUE(Init(again));
    ASSERT_EQ(again.GetTaskCount(kListDownloaded), 1);
    const tagDownloadEdTaskInfo& record = *again.Downloaded().Records()[0];
    EXPECT_NE(record.Handle, 0u);
    EXPECT_EQ(record.Name, u"game.bin");
    EXPECT_EQ(record.Path, U(saves_));
    EXPECT_EQ(record.InstallPath, u"/games/g");
    EXPECT_EQ(record.GameId, 5);
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), bytes);
    again.Stop();
}

TEST_F(StoreWithKestrel, APausedDownloadStaysPausedAndAStoppedOneResumes) {
    const std::string paused = RandomBytes(2'000'000, 2);
    const std::string running = RandomBytes(12'000'000, 3);
    const std::u16string pausedUrl = Publish("paused.bin", paused);
    const std::u16string runningUrl = Publish("running.bin", running);
    testsupport::NginxServer checkServer(www_);
    UseNginx(checkServer);
    // Sources held part-way (the paused one from its start), so the store is stopped half-way
    // however fast the machine is.
    standin::HttpServer http;
    standin::HeldSource pausedSource(http, "/paused.bin", paused, 0);
    standin::HeldSource runningSource(http, "/running.bin", running, 3'000'000);
    ASSERT_TRUE(http.Start());
    standin::ServeSources(servers_, {http.Url("/paused.bin"), http.Url("/running.bin")});

    {
        CUpAndDownload store(*engine_);
        ASSERT_TRUE(Init(store));
        bool added = false;
        const KestrelHandle p =
            store.AddDownload(pausedUrl, U(saves_), u"", 1, kPlainFileGameId, added);
        ASSERT_TRUE(store.StopTask(p, kListDownloading, 1));
        const KestrelHandle r = store.AddDownload(runningUrl, U(saves_), u"/g", 1, 6, added);
        ASSERT_NE(r, 0u);
        ASSERT_TRUE(WaitFor(
            [&] {
                auto* record = store.GetDownloadingTask(r);
                return record && record->Downloaded > 0 && runningSource.HeldRequestSeen();
            },
            120));
        EXPECT_EQ(store.GetDownloadingTask(p)->Status, kDownloadPaused);
        store.Stop();
    }
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/running.bin"));

    CUpAndDownload store(*engine_);
    ASSERT_TRUE(Init(store));
    ASSERT_EQ(store.GetTaskCount(kListDownloading), 2);
    tagDownloadIngTaskInfo* listed[2];
    ASSERT_EQ(store.GetDownloadingTasks(listed, 2), 2);  // the window's listing at start
    ASSERT_EQ(listed[0]->Url, pausedUrl);
    EXPECT_EQ(listed[0]->GameId, kPlainFileGameId);
    KestrelHandle p = listed[0]->Handle;
    KestrelHandle r = listed[1]->Handle;
    EXPECT_EQ(listed[1]->Status, kDownloadPaused);
    EXPECT_GT(listed[1]->Downloaded, 0);  // what was written before the stop counts
    const uint64_t pausedBefore = engine_->PPGetDownloadedCapability(p);

    runningSource.Open();
    ASSERT_TRUE(store.StartTask(r, kListDownloading, 0));
    ASSERT_TRUE(WaitStatus(store, r, kDownloadFinished, 180));
    EXPECT_EQ(ReadFile(saves_ + "/running.bin"), running);
    // All that time the paused one did not move.
    EXPECT_EQ(store.GetDownloadingTask(p)->Status, kDownloadPaused);
    EXPECT_EQ(engine_->PPGetDownloadStatus(p), kEnginePaused);
    EXPECT_EQ(engine_->PPGetDownloadedCapability(p), pausedBefore);
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/paused.bin"));
    store.Stop();
}

// A file of two parts whose source once cut its first reply short (a 206 that names the whole
// file but carries only its first 200 KB) and then held the rest: the store is stopped and
// started again in the same process, and the download resumes from what was written.
TEST_F(StoreWithKestrel, ADownloadCutShortResumesAfterARestartInTheSameProcess) {
    const std::string bytes = RandomBytes(12'000'000, 5);
    const std::u16string url = Publish("cut.bin", bytes);
    testsupport::NginxServer checkServer(www_);
    UseNginx(checkServer);
    standin::HttpServer http;
    standin::HeldSource source(http, "/cut.bin", bytes);
    ASSERT_TRUE(http.Start());
    standin::ServeSources(servers_, {http.Url("/cut.bin")});

    KestrelHandle handle = 0;
    {
        CUpAndDownload store(*engine_);
        ASSERT_TRUE(Init(store));
        bool added = false;
        handle = store.AddDownload(url, U(saves_), u"/g", 1, 6, added);
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(WaitFor(
            [&] {
                auto* record = store.GetDownloadingTask(handle);
                return record && record->Downloaded > 0 && source.HeldRequestSeen();
            },
            120));
        store.Stop();
    }

    CUpAndDownload store(*engine_);
    ASSERT_TRUE(Init(store));
    ASSERT_EQ(store.GetTaskCount(kListDownloading), 1);
    tagDownloadIngTaskInfo* listed[1];
    ASSERT_EQ(store.GetDownloadingTasks(listed, 1), 1);
    handle = listed[0]->Handle;
    EXPECT_EQ(listed[0]->Status, kDownloadPaused);
    // The whole first block of the short reply was kept.
    EXPECT_GE(listed[0]->Downloaded, 184'320);

    source.Open();
    ASSERT_TRUE(store.StartTask(handle, kListDownloading, 0));
    ASSERT_TRUE(WaitStatus(store, handle, kDownloadFinished, 120));
    EXPECT_TRUE(ReadFile(saves_ + "/cut.bin") == bytes);
    store.Stop();
}

// A host that ends its process while a download runs, without stopping the engine (as a test
// that failed half-way does): the engine ends its threads as the library goes, and the process
// exits as it was told.
TEST_F(StoreWithKestrel, AProcessThatEndsWhileTheEngineDownloadsExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bytes = RandomBytes(12'000'000, 7);
    const std::u16string url = Publish("left.bin", bytes);
    EXPECT_EXIT(
        {
            // No server process of its own: one left behind by the exit would hold the
            // child's report open.
            standin::HttpServer http;
            standin::HeldSource source(http, "/left.bin", bytes);
            if (!http.Start()) std::exit(2);
            standin::ServeSources(servers_, {http.Url("/left.bin")});
            CUpAndDownload store(*engine_);
            if (!Init(store)) std::exit(3);
            bool added = false;
            const KestrelHandle handle = store.AddDownload(url, U(saves_), u"/g", 1, 6, added);
            const bool running = WaitFor(
                [&] {
                    auto* record = store.GetDownloadingTask(handle);
                    return record && record->Downloaded > 0 && source.HeldRequestSeen();
                },
                120);
            std::exit(running ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// A game downloaded whose record went (the engine keeps its file) is downloaded again into
// another folder: the engine answers the file it holds, and the record, the finished download
// and the installation take it where it lies.
TEST_F(StoreWithKestrel, AGameDownloadedAgainIntoAnotherFolderInstallsFromWhereTheEngineKeepsIt) {
    const std::string level = RandomBytes(400'000, 8);
    const std::string archive =
        rartest::Rar5({{"readme.txt", "starfarer"}, {"data/level1.dat", level}});
    const std::u16string url = Publish("game.rar", archive);
    testsupport::NginxServer nginx(www_);
    UseNginx(nginx);
    standin::ServeSources(servers_, {nginx.Url("/game.rar")});
    const std::string first = saves_ + "/first", again = saves_ + "/again";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(again);

    CUpAndDownload store(*engine_);
    ASSERT_TRUE(Init(store));
    bool added = false;
    const KestrelHandle handle = store.AddDownload(url, U(first), u"/games/g", 1, 5, added);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitStatus(store, handle, kDownloadFinished, 120));
    tagDownloadEdTaskInfo* done = MoveFinished(store, handle);
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(store.RemoveDownloadedTask(done->Handle));

    const KestrelHandle repeated = store.AddDownload(url, U(again), u"/games/g", 1, 5, added);
    ASSERT_NE(repeated, 0u);
    ASSERT_TRUE(added);
    const tagDownloadIngTaskInfo* record = store.GetDownloadingTask(repeated);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Path, U(first));
    EXPECT_EQ(record->Name, u"game.rar");
    EXPECT_EQ(record->Status, kDownloadFinished);
    done = MoveFinished(store, repeated);
    ASSERT_NE(done, nullptr);
    // What the window hands to the installation.
    const std::u16string installFile = JoinInsideFolder(done->Path, done->Name);
    EXPECT_TRUE(ReadFile(WideToUtf8(installFile)) == archive) << "not the downloaded archive";
    const std::string installed = dir_.File("games/g");
    EXPECT_EQ(
        transfer::ExtractRarArchive(WideToAnsi(installFile).c_str(),
                                    platform::Cp936FromUtf8(installed).c_str(), nullptr, nullptr),
        0);
    EXPECT_EQ(rartest::FolderTree(installed),
              (rartest::Tree{{"readme.txt", rartest::File("starfarer")},
                             {"data", "dir"},
                             {"data/level1.dat", rartest::File(level)}}));
    // Still one file: nothing was fetched into the other folder.
    EXPECT_FALSE(std::filesystem::exists(again + "/game.rar"));
    store.Stop();
}

TEST_F(StoreWithKestrel, TheRunningLimitHoldsTasksBack) {
    standin::ServeSources(servers_, {});  // no source: the tasks keep searching, and running
    CUpAndDownload store(*engine_);
    ASSERT_TRUE(Init(store));
    ASSERT_TRUE(store.SetMaxDownloadTasks(2));
    std::vector<KestrelHandle> handles;
    bool added = false;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::string url = enginetest::ZefUrl(name, 1000, enginetest::Md5(name));
        handles.push_back(store.AddDownload(AnsiToWide(url), U(saves_), u"/g", 1, 9, added));
        ASSERT_NE(handles.back(), 0u);
    }
    auto states = [&] {
        std::string s;
        for (KestrelHandle h : handles)
            s += std::to_string(store.Downloading().FindTask(h)->Status) + "/" +
                 std::to_string(engine_->PPGetDownloadStatus(h)) + " ";
        return s;
    };
    EXPECT_EQ(states(), "0/4 0/4 5/5 5/5 ");
    EXPECT_FALSE(store.SetMaxDownloadTasks(0));
    EXPECT_FALSE(store.SetMaxDownloadTasks(11));
    store.ApplyMaxDownloadTasks();
    EXPECT_EQ(states(), "0/4 0/4 5/5 5/5 ");
    ASSERT_TRUE(store.SetMaxDownloadTasks(3));
    store.ApplyMaxDownloadTasks();
    EXPECT_EQ(states(), "0/4 0/4 0/4 5/5 ");
    ASSERT_TRUE(store.SetMaxDownloadTasks(2));
    store.ApplyMaxDownloadTasks();
    EXPECT_EQ(states(), "0/4 0/4 5/5 5/5 ");
    store.Stop();
}

TEST_F(StoreWithKestrel, AFailedRunIsMadeGoodByTheFirstStart) {
    const std::string bytes = RandomBytes(1'500'000, 4);
    const std::u16string url = Publish("late.bin", bytes);
    testsupport::NginxServer nginx(www_);
    UseNginx(nginx);
    standin::ServeSources(servers_, {nginx.Url("/late.bin")});
    servers_.SetClientId(0);  // registration refused: PPRun fails

    RecordingKestrel engine(*engine_);
    CUpAndDownload store(engine);
    ASSERT_TRUE(Init(store));
    ASSERT_FALSE(store.IsEngineRunning());
    EXPECT_EQ(store.GetUserId(), 0u);
    bool added = false;
    KestrelHandle handle = store.AddDownload(url, U(saves_), u"/g", 1, 3, added);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(store.StopTask(handle, kListDownloading, 1));

    servers_.SetClientId(0x77);
    engine.calls.clear();
    const KestrelHandle before = handle;
    ASSERT_TRUE(store.StartTask(handle, kListDownloading, 0));
    EXPECT_EQ(engine.Since("PPStop"),
              (Calls{"PPStop", "PPClose", "PPInit", "PPRun", "SetOption(1,10)", "SetOption(11,0)",
                     "PPRediscoveryHandle", "PPRunDownload"}));
    EXPECT_NE(handle, before);  // the restarted engine knows the task by a new handle
    EXPECT_EQ(store.GetUserId(), 0x77u);
    ASSERT_TRUE(WaitStatus(store, handle, kDownloadFinished, 120));
    EXPECT_EQ(ReadFile(saves_ + "/late.bin"), bytes);
    store.Stop();
}

}  // namespace
}  // namespace transfertest
