// A download whose process was killed on completion after its data file took the final name but
// before KnownFile.ini said so: the next start finds the finished file, checks it and completes
// the download, instead of dropping it and leaving a second copy behind.

#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/downloadtask.h"
#include "engine/src/enginetuning.h"
#include "engine/src/inifile.h"

#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// A child process that runs the download when told to and ends itself right after the rename.
// It is forked before the test starts any thread: a child forked from a threaded process may
// inherit a lock some other thread held at that moment (the sanitizers' allocator has such
// locks) and hang on it at its first allocation.
class DownloadChild {
public:
    DownloadChild(const std::string& data, const std::string& url, const std::string& save) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char go = 0;
            if (::read(fds[0], &go, 1) != 1) ::_exit(4);  // the test ended before it began
            Download(data, url, save);
        }
        ::close(fds[0]);
        if (pid_ < 0) {
            ::close(fds[1]);
            return;
        }
        goFd_ = fds[1];
    }
    ~DownloadChild() {
        if (goFd_ >= 0) ::close(goFd_);
        if (pid_ > 0) Reap(std::chrono::seconds(10));
    }

    // Lets the child run; its exit status, -1 if it did not end by itself.
    int Go() {
        if (goFd_ < 0 || ::write(goFd_, "g", 1) != 1) return -1;
        ::close(goFd_);
        goFd_ = -1;
        return Reap(std::chrono::seconds(120));
    }

private:
    [[noreturn]] static void Download(const std::string& data, const std::string& url,
                                      const std::string& save) {
        CDownloadTask::SetAfterRenameHook([] { ::_exit(42); });
        CClientCore core;
        uint64_t id = 0;
        if (!core.Init(data.c_str(), "MD5") || !core.Run(&id)) ::_exit(2);
        const uint32_t handle = core.NewDownload(url.c_str(), save.c_str(), 1);
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        while (handle && Clock::now() < deadline && core.Status(handle) != 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::_exit(3);  // failed or never completed
    }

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

TEST(KestrelInterruptedCompletion, AFileRenamedBeforeItsRecordWasSavedIsCompletedAtTheNextStart) {
    testsupport::TempDir dir;
    const std::string www = dir.File("www"), data = dir.File("data"), saves = dir.File("saves");
    for (const auto& folder : {www, data, saves}) std::filesystem::create_directories(folder);
    CBaseLog::ReleaseLog();
    CBaseLog::Instance()->Open(dir.File("kestrel.log"));
    EngineTuning::SetSecond(std::chrono::milliseconds(200));
    EngineTuning::SetServicePort(0);

    std::string content(12'000'000, '\0');  // two parts
    std::mt19937 random(11);
    for (auto& c : content) c = static_cast<char>(random());
    testsupport::WriteFile(www + "/game.bin", content);
    const std::string hash = enginetest::PublishPartHashes(www, content);
    const std::string url = enginetest::ZefUrl("game.bin", content.size(), hash);
    const std::string save = saves + "/game.bin";
    DownloadChild child(data, url, save);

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
    EngineTuning::Reset();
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

}  // namespace
