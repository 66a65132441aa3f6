// The client's self-update as a user meets it: the real client of the program folder against
// `tovi-standin --offer-update`, whose signed package its platform.ini trusts.  The update is
// installed once, the finishing program starts the client once, and that client shows its main
// window; an install that fails restarts the client once as well.

#include "clientfixture.h"
#include "standinprocess.h"

#include "platform/codepage.h"
#include "platform/numberparse.h"
#include "platform/updaterecord.h"
#include "standin/localplatform.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kOffered = standin::LocalPlatform::kClientVersion + 1;

// How often `text` stands in the file.
size_t Count(const std::string& path, const std::string& text) {
    const std::string data = testsupport::ReadFile(path);
    size_t n = 0;
    for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1)) ++n;
    return n;
}

// The current version that the last check of the step log names.
std::string LastCheckedVersion(const std::string& stepLog) {
    const std::string log = platform::Utf8FromCp936(testsupport::ReadFile(stepLog));
    const std::string field = "当前版本号：";
    const size_t at = log.rfind(field);
    if (at == std::string::npos) return {};
    const size_t from = at + field.size();
    return log.substr(from, log.find_first_not_of("0123456789", from) - from);
}

// The client that the finishing program started is no child of the test: it is found by its
// copy-data socket in the session's runtime folder, and ended when the test ends.
class RestartedClient {
public:
    explicit RestartedClient(const std::string& runtime) : runtime_(runtime + "/tovi") {}
    ~RestartedClient() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }
    bool Find(pid_t first) {
        return uitest::WaitFor(
            [&] {
                std::error_code ignored;
                for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind("wnd.", 0) != 0) continue;
                    const auto pid = platform::ParseInteger<int32_t>(name.substr(4));
                    if (pid && *pid > 0 && *pid != first) pid_ = *pid;
                }
                return pid_ > 0;
            },
            20s);
    }
    // Ends it as the desktop would and waits until it has ended (whoever reaps it).
    bool Terminate() {
        if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0) return false;
        const bool ended = uitest::WaitFor([&] { return Ended(); }, 30s);
        if (ended) pid_ = -1;
        return ended;
    }

private:
    bool Ended() const {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    }

    std::string runtime_;
    pid_t pid_ = -1;
};

TEST(SelfUpdate, TheOfferedUpdateIsInstalledOnceAndTheRestartedClientShowsItsWindow) {
    tooltest::StandinProcess standin({"--offer-update"});
    ASSERT_TRUE(standin.ok()) << standin.failure();
    const auto ports = standin::PlatformPorts{}.Shifted(standin.offset());
    ASSERT_TRUE(ports);

    struct Case {
        const char* name;
        bool blocked;        // a folder stands where the package puts its file
        uint32_t reported;   // the version the restarted client checks with
        uint32_t installed;  // as recorded afterwards
    };
    for (const Case& c : {Case{"installed whole", false, kOffered, kOffered},
                          Case{"install failed", true, kOffered - 1, 0}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir tmp;
        uitest::UserFolders users(tmp.path());
        uitest::ProgramFolder folder(tmp.path(), "prog",
                                     standin::LocalPlatform::PlatformIni(*ports, true),
                                     standin::LocalPlatform::RegCfg(*ports));
        // The update writes into res/: a folder of its own here, not the link to the build's.
        fs::remove(folder.File("res"));
        fs::copy(TOVI_DIST_DIR "/res", folder.File("res"), fs::copy_options::recursive);
        if (c.blocked) {
            fs::create_directories(folder.File("res/update-note.txt"));
            testsupport::WriteFile(folder.File("res/update-note.txt/inside"), "folder");
        }

        uitest::ClientProcess first(folder);
        ASSERT_EQ(first.WaitExit(120s), 0);
        RestartedClient restarted(users.runtime);
        ASSERT_TRUE(folder.WaitForLog("MainDialog Init Success", 120s));
        ASSERT_TRUE(restarted.Find(first.pid()));

        // Two starts: the one that handed over and the one the finishing program made.
        const auto lines = folder.LogLines();
        EXPECT_EQ(uitest::Matching(lines, "App Init").size(), 2u);
        EXPECT_EQ(uitest::Matching(lines, "MainDialog Init Success").size(), 1u);
        const std::string stepLog = folder.File("Updater_Dll_Output.txt");
        EXPECT_EQ(Count(stepLog, "Run Updater.exe Success"), 1u);
        EXPECT_EQ(LastCheckedVersion(stepLog), std::to_string(c.reported))
            << platform::Utf8FromCp936(testsupport::ReadFile(stepLog));
        EXPECT_EQ(platform::ReadUpdateRecord(folder.path()).installed, c.installed);
        EXPECT_EQ(platform::ReadUpdateRecord(folder.path()).pending, 0u);
        if (!c.blocked) {
            EXPECT_NE(testsupport::ReadFile(folder.File("res/update-note.txt"))
                          .find(std::to_string(kOffered)),
                      std::string::npos);
        }

        EXPECT_TRUE(restarted.Terminate());
    }
}

}  // namespace
