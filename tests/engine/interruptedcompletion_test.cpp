// Downloads whose process was killed: on completion, after its data file took the final name but
// before KnownFile.ini said so, the next start finds the finished file, checks it and completes
// the download, instead of dropping it and leaving a second copy behind; while two sources fill
// two parts at once, the next start keeps the blocks written into both.

#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/downloadtask.h"
#include "engine/src/enginetuning.h"
#include "engine/src/inifile.h"

#include "eventually.h"
#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/httpserver.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kBlock = kBlockSize;

namespace {

// A child process that runs an engine when told to: `run` ends the child itself, or the test
// kills it.  It is forked before the test starts any thread: a child forked from a threaded
// process may inherit a lock some other thread held at that moment (the sanitizers' allocator has
// such locks) and hang on it at its first allocation.
class EngineChild {
public:
    explicit EngineChild(const std::function<void()>& run) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char go = 0;
            if (::read(fds[0], &go, 1) != 1) ::_exit(4);  // the test ended before it began
            run();
            ::_exit(5);
        }
        ::close(fds[0]);
        if (pid_ < 0) {
            ::close(fds[1]);
            return;
        }
        goFd_ = fds[1];
    }
    ~EngineChild() {
        if (goFd_ >= 0) ::close(goFd_);
        if (pid_ > 0) Reap(std::chrono::seconds(10));
    }

    // Lets the child run.
    bool Start() {
        if (goFd_ < 0 || ::write(goFd_, "g", 1) != 1) return false;
        ::close(goFd_);
        goFd_ = -1;
        return true;
    }
    // Lets the child run; its exit status, -1 if it did not end by itself.
    int Go() { return Start() ? Reap(std::chrono::seconds(120)) : -1; }
    // Ends the child at once, as a crash would.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap(std::chrono::seconds(10));
    }

private:
    int Reap(std::chrono::seconds limit) {
        int status = 0;
        const auto deadline = Clock::now() + limit;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int goFd_ = -1;
};

// In the child: an engine that downloads `url`; with `untilRenamed`, the child ends right after
// the data file took its final name, else it runs until it is killed.
[[noreturn]] void Download(const std::string& data, const std::string& url, const std::string& save,
                           bool untilRenamed) {
    if (untilRenamed) CDownloadTask::SetAfterRenameHook([] { ::_exit(42); });
    CClientCore core;
    uint64_t id = 0;
    if (!core.Init(data.c_str(), "MD5") || !core.Run(&id)) ::_exit(2);
    const uint32_t handle = core.NewDownload(url.c_str(), save.c_str(), 1);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (handle && Clock::now() < deadline && core.Status(handle) != 7)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_exit(3);  // failed or never completed
}

// The folders of a download whose engine runs in a child (www for the servers, data, saves and
// the engine's log), with the engine's seconds short; they are set back at the end.
struct ChildRunFolders {
    ChildRunFolders() : www(dir.File("www")), data(dir.File("data")), saves(dir.File("saves")) {
        for (const auto& folder : {www, data, saves}) std::filesystem::create_directories(folder);
        CBaseLog::ReleaseLog();
        CBaseLog::Instance()->Open(dir.File("kestrel.log"));
        EngineTuning::SetSecond(std::chrono::milliseconds(200));
        EngineTuning::SetServicePort(0);
    }
    ~ChildRunFolders() { EngineTuning::Reset(); }

    testsupport::TempDir dir;
    std::string www, data, saves;
};

TEST(KestrelInterruptedCompletion, AFileRenamedBeforeItsRecordWasSavedIsCompletedAtTheNextStart) {
    const ChildRunFolders folders;
    const std::string &www = folders.www, &data = folders.data, &saves = folders.saves;
    const testsupport::TempDir& dir = folders.dir;

    std::string content(12'000'000, '\0');  // two parts
    std::mt19937 random(11);
    for (auto& c : content) c = static_cast<char>(random());
    testsupport::WriteFile(www + "/game.bin", content);
    const std::string hash = enginetest::PublishPartHashes(www, content);
    const std::string url = enginetest::ZefUrl("game.bin", content.size(), hash);
    const std::string save = saves + "/game.bin";
    EngineChild child([&] { Download(data, url, save, true); });

    testsupport::NginxServer nginx(www);
    ASSERT_TRUE(nginx.ok());
    standin::EngineServers servers;
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(servers.WriteRegCfg(data));
    enginetest::UseCheckServer(data, nginx.port());
    standin::ServeSources(servers, {nginx.Url("/game.bin")});

    ASSERT_EQ(child.Go(), 42) << testsupport::ReadFile(dir.File("kestrel.log"));
    // Where the kill left things: the final file, and a record that still names the ".zef".
    const std::string section = enginetest::HexText(hash);
    std::string name;
    IniFile(data + "/KnownFile.ini").ReadString(section, "name", "", name);
    ASSERT_EQ(name, save + ".zef");
    ASSERT_TRUE(std::filesystem::exists(save));
    ASSERT_FALSE(std::filesystem::exists(save + ".zef"));

    {
        CClientCore core;
        ASSERT_TRUE(core.Init(data.c_str(), "MD5"));
        const uint32_t handle = core.RediscoveryHandle(url.c_str());
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(core.Status(handle), 6);
        EXPECT_EQ(core.FileName(handle), save);
        // Asked for again, the finished file starts nothing.
        EXPECT_EQ(core.NewDownload(url.c_str(), save.c_str(), 1), handle);
        EXPECT_EQ(core.Status(handle), 6);
        core.Close();
    }
    EXPECT_EQ(testsupport::ReadFile(save), content);
    EXPECT_FALSE(std::filesystem::exists(save + ".zef"));
    EXPECT_FALSE(std::filesystem::exists(save + ".zef.cfg"));
    IniFile known(data + "/KnownFile.ini");
    known.ReadString(section, "name", "", name);
    EXPECT_EQ(name, save);
    uint8_t status = 0;
    EXPECT_TRUE(known.ReadStruct(section, "status", &status, 1));
    EXPECT_EQ(status, 6);
}

TEST(KestrelInterruptedCompletion, AFinalFileThatIsNotTheDownloadsIsNotTaken) {
    testsupport::TempDir dir;
    const std::string data = dir.File("data"), save = dir.File("game.bin");
    std::filesystem::create_directories(data);
    CBaseLog::ReleaseLog();
    CBaseLog::Instance()->Open(dir.File("kestrel.log"));
    // A record of a finished part whose hash the file of the final name does not have.
    const std::string content(1000, 'x');
    testsupport::WriteFile(save, content);
    const std::string section(32, 'a');
    testsupport::WriteFile(
        data + "/KnownFile.ini",
        "[" + section + "]\npart=1\nname=" + save + ".zef\nsize=E80300000000000" + "0EB\nhash=" +
            section + "\nstatus=0404\n0_h=" + std::string(32, 'b') + "\n0_s=4\n0_o=0\n0_z=1000\n");
    CClientCore core;
    ASSERT_TRUE(core.Init(data.c_str(), "MD5"));
    EXPECT_EQ(core.RediscoveryHandle(
                  enginetest::ZefUrl("game.bin", 1000, std::string(16, '\xaa')).c_str()),
              0u);
    core.Close();
    EXPECT_EQ(testsupport::ReadFile(save), content);  // left alone
}

// Two servers of /game.bin.  While the engine runs the first time they hold the GET that
// reaches the first part's last block, so the part stays under way, and answer `answersPast`
// GETs beyond it before they hold every later one too; once that engine is gone, they refuse
// what they held and answer every GET.  Every range they answer is recorded.
class GatedSources {
public:
    GatedSources(const std::string& content, int answersPast)
        : content_(content), answersPast_(answersPast) {
        for (standin::HttpServer* http : {&first_, &second_})
            http->Route("/game.bin", [this](const standin::HttpRequest& request) {
                standin::HttpResponse response;
                response.rangeable = true;
                const auto range = request.Header("Range");
                if (request.method == "GET" && range) {
                    const size_t dash = range->find('-');
                    const uint64_t first = std::stoull(range->substr(6, dash - 6));
                    const uint64_t last = std::stoull(range->substr(dash + 1));
                    if (!Pass(first, last)) return standin::HttpResponse::Text(503, "");
                }
                response.body = content_;
                return response;
            });
    }
    ~GatedSources() { Open(); }  // before the servers join their handlers

    bool Start() { return first_.Start() && second_.Start(); }
    std::vector<std::string> Urls() const {
        return {first_.Url("/game.bin"), second_.Url("/game.bin")};
    }
    // The engine that asked before is gone: from now on every GET is answered.
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        opened_.notify_all();
    }
    // [first, end) of every range answered.
    std::vector<std::pair<uint64_t, uint64_t>> Answered() const {
        std::lock_guard<std::mutex> guard(lock_);
        return answered_;
    }
    int AnsweredPast() const {
        std::lock_guard<std::mutex> guard(lock_);
        return past_;
    }

private:
    bool Pass(uint64_t first, uint64_t last) {
        std::unique_lock<std::mutex> guard(lock_);
        const uint64_t heldAt = kPartSize - (kPartSize % kBlock ? kPartSize % kBlock : kBlock);
        const bool past = first >= kPartSize;
        if (!open_ && ((first <= heldAt && heldAt <= last) || (past && past_ >= answersPast_))) {
            opened_.wait(guard, [this] { return open_; });
            return false;
        }
        if (past) ++past_;
        answered_.push_back({first, last + 1});
        return true;
    }

    const std::string& content_;
    const int answersPast_;
    mutable std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
    int past_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> answered_;
    standin::HttpServer first_, second_;  // last: they go (joining their handlers) first
};

// The file offsets of the blocks the state file records as written, in every part it names.
std::set<uint64_t> RecordedBlocks(const std::string& statePath) {
    std::set<uint64_t> blocks;
    IniFile state(statePath);
    for (int slot = 0; slot < 4; ++slot) {
        const std::string section = "PartFile" + std::to_string(slot);
        uint8_t offset[8] = {}, total[4] = {}, bitmap[8] = {};
        if (!state.ReadStruct(section, "p_offset", offset, 8) ||
            !state.ReadStruct(section, "p_piece_total", total, 4) || total[0] > 64 ||
            !state.ReadStruct(section, "p_piece_status", bitmap, (total[0] + 7u) / 8))
            continue;
        uint64_t partOffset = 0;
        for (int i = 7; i >= 0; --i) partOffset = partOffset << 8 | offset[i];
        for (int block = 0; block < total[0]; ++block)
            if (bitmap[block / 8] >> (block % 8) & 1) blocks.insert(partOffset + block * kBlock);
    }
    return blocks;
}

TEST(KestrelInterruptedDownload, AKillWhileTwoSourcesFillTwoPartsKeepsTheBlocksOfBoth) {
    const ChildRunFolders folders;
    const std::string &www = folders.www, &data = folders.data, &saves = folders.saves;
    const testsupport::TempDir& dir = folders.dir;

    std::string content(2 * kPartSize, '\0');  // two parts
    std::mt19937 random(12);
    for (auto& c : content) c = static_cast<char>(random());
    const std::string hash = enginetest::PublishPartHashes(www, content);
    const std::string url = enginetest::ZefUrl("game.bin", content.size(), hash);
    const std::string save = saves + "/game.bin";
    EngineChild child([&] { Download(data, url, save, false); });

    testsupport::NginxServer nginx(www);  // the part-hash lists
    ASSERT_TRUE(nginx.ok());
    constexpr int kAnswersPast = 2;
    GatedSources sources(content, kAnswersPast);
    ASSERT_TRUE(sources.Start());
    standin::EngineServers servers;
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(servers.WriteRegCfg(data));
    enginetest::UseCheckServer(data, nginx.port());
    standin::ServeSources(servers, sources.Urls());

    ASSERT_TRUE(child.Start());
    // The first part's last bundle is held while the second part fills: the kill comes once the
    // state file records every block the sources brought.
    std::set<uint64_t> brought;
    const bool recorded = testsupport::Eventually(
        [&] {
            if (sources.AnsweredPast() < kAnswersPast) return false;
            brought.clear();
            for (const auto& [start, end] : sources.Answered())
                for (uint64_t at = start; at < end; at += kBlock) brought.insert(at);
            const std::set<uint64_t> blocks = RecordedBlocks(save + ".zef.cfg");
            return std::includes(blocks.begin(), blocks.end(), brought.begin(), brought.end());
        },
        60'000);
    child.Kill();
    ASSERT_TRUE(recorded) << testsupport::ReadFile(dir.File("kestrel.log"));

    sources.Open();
    {
        CClientCore core;
        ASSERT_TRUE(core.Init(data.c_str(), "MD5"));
        const uint32_t handle = core.RediscoveryHandle(url.c_str());
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(core.Status(handle), 5);  // it was running: back as paused
        // Each part ends in a shorter block, which a source starting from a part's far end
        // brings too.
        uint64_t broughtBytes = 0;
        for (uint64_t at : brought)
            broughtBytes += std::min<uint64_t>(kBlock, (at / kPartSize + 1) * kPartSize - at);
        EXPECT_EQ(core.Downloaded(handle), broughtBytes);
        uint64_t id = 0;
        ASSERT_TRUE(core.Run(&id));
        ASSERT_TRUE(core.RunDownload(handle, 1));
        EXPECT_TRUE(testsupport::Eventually([&] { return core.Status(handle) == 6; }, 120'000));
        core.Close();
    }
    EXPECT_TRUE(testsupport::ReadFile(save) == content);
    // What both parts held was not fetched again: the bytes asked for stay within one bundle
    // of the file.
    uint64_t fetched = 0;
    for (const auto& [start, end] : sources.Answered()) fetched += end - start;
    EXPECT_LE(fetched, content.size() + 5 * kBlock);
}

}  // namespace
