// The run-game thread with shell scripts as the games and recording main-window and dialog
// ports.

#include "services/rungamethread.h"

#include "platform/privateprofile.h"
#include "services/appmessages.h"
#include "services/runsteps.h"
#include "tempdir.h"
#include "testports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A game body that runs until the test creates "stop" (or its folder goes, or a minute passes, so
// that no game outlives its test).
constexpr char kRunsUntilStopped[] =
    "n=0\nwhile [ -e game.sh ] && [ ! -e stop ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); "
    "done\n";

// Each test gets its own temporary folder with a "game" folder inside as the install folder. The
// parameters hold plain pointers to the window and dialog members, so no run-game thread may
// outlive the fixture.
class RunGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.path() + "/game/";
        ::mkdir(folder_.c_str(), 0755);
    }
    // Ends the threads a test may have left behind, also after a failed ASSERT, before the ports
    // they point to are destroyed.
    void TearDown() override { StopRunGameThreads(); }

    // A script that appends its name to run.log in its working folder.
    void Script(const std::string& name, const std::string& body = {}) {
        const std::string path = folder_ + name;
        // The name is logged after the body, so an entry means the script came to its end. The log
        // path is relative, so the entries land in the install folder only if the script is
        // started there.
        WriteFile(path, "#!/bin/sh\n" + body + "echo " + name + " >> run.log\n");
        ::chmod(path.c_str(), 0755);
    }
    void RunFile(const std::string& text) { WriteFile(runFile(), text); }
    std::string runFile() const { return folder_ + kRunStepFileName; }
    // A missing log reads as empty, which lets a test compare with "" to show that no script ran.
    std::string Log() const {
        struct stat st {};
        return ::stat((folder_ + "run.log").c_str(), &st) == 0 ? ReadFile(folder_ + "run.log")
                                                               : std::string();
    }
    RUNGAMEPARAM Param(int32_t gameId = 7) {
        RUNGAMEPARAM param;
        param.runFile = runFile();
        param.gameId = gameId;
        param.gameName = "\xc9\xad\xc1\xd6";  // 森林 in the system code page
        param.mainWindow = &window_;
        param.dialogs = &dialogs_;
        return param;
    }
    // Picks the show messages out of all recorded ones, in order: 1 hides the main window when a
    // game starts, 0 shows it again.
    std::vector<uint32_t> ShowCalls() const {
        std::vector<uint32_t> calls;
        for (const auto& s : window_.messages()) {
            if (s.message == WM_MAINWND_SHOW) calls.push_back(static_cast<uint32_t>(s.wParam));
        }
        return calls;
    }

    TempDir dir_;
    std::string folder_;
    testports::MainWindow window_;
    testports::Dialogs dialogs_;
};

TEST_F(RunGameTest, FirstRunDoesBothStepsAndTheNextOnlyTheGame) {
    Script("setup.sh");
    Script("game.sh");
    // The setup step has one run left and the game step, with 0, runs every time. The leading
    // backslash of the first file name must not prevent its start.
    RunFile(
        "[runstep]\ncount=2\n"
        "[step0]\nfile=\\setup.sh\nrunParams=\nruntimes=1\nslient=0\nwait=1\n"
        "[step1]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\nwait=0\n");

    // Called directly, the procedure runs in the test's own thread and returns after the game has
    // ended, so the log can be read without waiting.
    RunGameThreadProc(Param());
    EXPECT_EQ(Log(), "setup.sh\ngame.sh\n");
    // The used-up counter goes from 1 to -1 and not to 0, because 0 would mean that the step runs
    // every time.
    EXPECT_EQ(platform::GetPrivateProfileString("step0", "runtimes", "", runFile()), "-1");
    EXPECT_EQ(ShowCalls(), (std::vector<uint32_t>{1, 0}));  // hidden while the game ran

    RunGameThreadProc(Param());
    EXPECT_EQ(Log(), "setup.sh\ngame.sh\ngame.sh\n");
    EXPECT_TRUE(dialogs_.boxes().empty());
}

TEST_F(RunGameTest, WaitKeepsTheOrderOfASlowStep) {
    // The script sleeps 0.3 seconds before it logs. If the thread did not wait for it, game.sh
    // would be first in the log.
    Script("slow.sh", "sleep 0.3\n");
    Script("game.sh");
    RunFile(
        "[runstep]\ncount=2\n"
        "[step0]\nfile=slow.sh\nrunParams=\nruntimes=0\nslient=1\nwait=1\n"
        "[step1]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\nwait=0\n");
    RunGameThreadProc(Param());
    EXPECT_EQ(Log(), "slow.sh\ngame.sh\n");
    // A step that runs every time stays so.
    EXPECT_EQ(platform::GetPrivateProfileString("step0", "runtimes", "", runFile()), "0");
}

TEST_F(RunGameTest, ADamagedRunFileStartsNothing) {
    Script("game.sh");
    // This script lies one level above the install folder. Started from its own folder it would
    // write to game/run.log, the same log the test reads, so an escape would be seen.
    WriteFile(dir_.path() + "/evil.sh", "#!/bin/sh\necho evil >> game/run.log\n");
    ::chmod((dir_.path() + "/evil.sh").c_str(), 0755);
    // A sound last step, added to the files that announce two steps, so that the bad first step is
    // the only reason to refuse them.
    const std::string game = "[step1]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\nwait=0\n";
    const char* files[] = {
        "",                      // no steps at all
        "[runstep]\ncount=0\n",  // none announced
        "[runstep]\ncount=1\n",  // announced but missing
        "[runstep]\ncount=2\n[step0]\nfile=..\\evil.sh\nruntimes=0\nslient=0\nwait=1\n",
        "[runstep]\ncount=2\n[step0]\nfile=/game/../../evil.sh\nruntimes=0\nslient=0\nwait=1\n",
        "[runstep]\ncount=2\n[step0]\nfile=game.sh\nruntimes=0\nslient=0\nwait=2\n",
    };
    for (const char* text : files) {
        const size_t boxesBefore = dialogs_.boxes().size();
        RunFile(std::string(text) +
                (std::string(text).find("count=2") != std::string::npos ? game : std::string()));
        RunGameThreadProc(Param());
        // The sound game.sh must not run either: one bad step stops the whole start before any
        // script is launched.
        EXPECT_EQ(Log(), "") << text;
        ASSERT_EQ(dialogs_.boxes().size(), boxesBefore + 1) << text;
        const MessageBoxRequest box = dialogs_.boxes().back();
        // The title shows the game's name converted from the code page bytes given in Param to
        // Unicode.
        EXPECT_EQ(box.title, u"运行《森林》失败");
        EXPECT_EQ(box.text, u"运行游戏失败,游戏文件已遭到破坏，建议卸载游戏后重新下载安装");
        EXPECT_TRUE(box.ownedByMainWindow);
    }
    // The main window was shown before every box, and never hidden.
    EXPECT_EQ(ShowCalls(), std::vector<uint32_t>(std::size(files), 0));
}

TEST_F(RunGameTest, AnEmptyInstallFolderHasNoRunFile) {
    struct Case {
        const char* folder;
        const char* runFile;
    } cases[] = {
        {"", ""},
        {"games/x/", ""},
        {"veradev.run.dat", ""},
        {"/games/x/", "/games/x/veradev.run.dat"},
        {"/games/x", "/games/x/veradev.run.dat"},
    };
    // Only an absolute folder yields a path, and the slash is added only when missing. An empty or
    // relative folder gives an empty result, so that no run file is looked up in the current
    // folder of the process.
    for (const Case& c : cases) EXPECT_EQ(RunFileOfInstallFolder(c.folder), c.runFile) << c.folder;

    RUNGAMEPARAM param = Param();
    param.runFile = RunFileOfInstallFolder("");
    // The empty path ends in the same message as a damaged file, not in a silent return.
    RunGameThreadProc(param);
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].text,
              u"运行游戏失败,游戏文件已遭到破坏，建议卸载游戏后重新下载安装");
}

TEST_F(RunGameTest, AGameThatCannotStartIsReported) {
    Script("setup.sh");
    RunFile(
        "[runstep]\ncount=2\n"
        "[step0]\nfile=setup.sh\nrunParams=\nruntimes=1\nslient=0\nwait=1\n"
        "[step1]\nfile=missing.sh\nrunParams=\nruntimes=0\nslient=0\nwait=0\n");
    RunGameThreadProc(Param());
    // The setup step has run to its end before the missing game is noticed; both steps are well
    // formed, so the file itself is accepted.
    EXPECT_EQ(Log(), "setup.sh\n");
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].title, u"运行《森林》失败");
    // This text says the files may be damaged, while the one for an unusable run file says that
    // they are.
    EXPECT_EQ(dialogs_.boxes()[0].text,
              u"运行游戏失败,可能是游戏文件遭到破坏，建议卸载游戏后重新下载安装");
    // No 1 comes first, since the window is hidden only once the game has really started.
    EXPECT_EQ(ShowCalls(), (std::vector<uint32_t>{0}));
}

TEST_F(RunGameTest, AHandAddedGameIsReportedWhileItRuns) {
    // The game runs until the test lets it end.
    Script("game.sh", kRunsUntilStopped);
    RunFile(
        "[runstep]\ncount=1\n[step0]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\n"
        "wait=0\n");
    // 100000 is the lowest id tried that the thread reports; the next test uses 99999, just below
    // it, and expects no report.
    RUNGAMEPARAM param = Param(100000);
    param.reportIntervalMs = 20;
    ASSERT_TRUE(StartRunGameThread(param));
    ASSERT_TRUE(window_.WaitFor(WM_GAMERUN_REPORT, 3));
    WriteFile(folder_ + "stop", "");
    // The second show message is the restore after the game's end, so the whole sequence is
    // recorded before the thread is stopped.
    ASSERT_TRUE(window_.WaitFor(WM_MAINWND_SHOW, 2));
    StopRunGameThreads();

    const auto sent = window_.messages();
    // At least five messages: the hide, the three reports waited for and the restore. More reports
    // may come before the script sees the stop file.
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent.front().message, WM_MAINWND_SHOW);
    EXPECT_EQ(sent.front().wParam, 1u);
    EXPECT_EQ(sent.back().message, WM_MAINWND_SHOW);
    EXPECT_EQ(sent.back().wParam, 0u);
    // Checks everything between the first and the last message, so no report may come before the
    // hide or after the restore.
    for (size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i].message, WM_GAMERUN_REPORT);
        EXPECT_EQ(sent[i].wParam, 100000u);
    }
    EXPECT_EQ(Log(), "game.sh\n");
}

TEST_F(RunGameTest, APlatformGameIsNotReportedByTheThread) {
    Script("game.sh", kRunsUntilStopped);
    RunFile(
        "[runstep]\ncount=1\n[step0]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\n"
        "wait=0\n");
    RUNGAMEPARAM param = Param(99999);
    param.reportIntervalMs = 5;
    ASSERT_TRUE(StartRunGameThread(param));
    ASSERT_TRUE(window_.WaitFor(WM_MAINWND_SHOW, 1));
    // 100 ms hold about 20 intervals of 5 ms, enough for a report to show up if the thread sent
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // many intervals
    WriteFile(folder_ + "stop", "");
    ASSERT_TRUE(window_.WaitFor(WM_MAINWND_SHOW, 2));
    EXPECT_EQ(window_.Count(WM_GAMERUN_REPORT), 0u);
}

TEST_F(RunGameTest, StoppingLeavesTheGameRunning) {
    Script("game.sh", kRunsUntilStopped);
    RunFile(
        "[runstep]\ncount=1\n[step0]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\n"
        "wait=0\n");
    ASSERT_TRUE(StartRunGameThread(Param()));
    ASSERT_TRUE(window_.WaitFor(WM_MAINWND_SHOW, 1));
    EXPECT_EQ(RunningGameThreadCount(), 1u);
    // The stop file does not exist yet, so this call must return without waiting for the game's
    // end.
    StopRunGameThreads();
    EXPECT_EQ(RunningGameThreadCount(), 0u);
    EXPECT_EQ(ShowCalls(), (std::vector<uint32_t>{1}));  // no restore: the game still runs
    // Lets the script finish now; otherwise it would loop on until its folder is removed or its
    // 3000 rounds of 0.02 seconds are over.
    WriteFile(folder_ + "stop", "");
}

TEST_F(RunGameTest, TheServiceRequestStartsTheGameOfItsFolder) {
    Script("game.sh");
    RunFile(
        "[runstep]\ncount=1\n[step0]\nfile=game.sh\nrunParams=\nruntimes=0\nslient=0\n"
        "wait=0\n");
    // The engine user id is above 0x7FFFFFFF, so a trip through a signed or shorter field would
    // show.
    RunGameRequest request{7, 0xABCDEF01u, "\xc9\xad\xc1\xd6", folder_};
    CBuffer* buffer = PackRunGameRequest(request);
    ASSERT_NE(buffer, nullptr);
    RunGameRequest unpacked = UnpackRunGameRequest(*buffer);
    // The request is unpacked before the buffer is released and used long after it, so it must own
    // its strings.
    buffer->Release();
    EXPECT_EQ(unpacked.gameId, 7);
    EXPECT_EQ(unpacked.engineUserId, 0xABCDEF01u);
    EXPECT_EQ(unpacked.gameName, request.gameName);
    EXPECT_EQ(unpacked.installFolder, folder_);

    ASSERT_TRUE(StartGameOfRequest(unpacked, &window_, &dialogs_));
    // Waiting for the second show message lets the game end first; stopping earlier could give up
    // on it while it still runs.
    ASSERT_TRUE(window_.WaitFor(WM_MAINWND_SHOW, 2));
    StopRunGameThreads();
    EXPECT_EQ(Log(), "game.sh\n");

    // No install folder: the user hears the game is damaged; nothing else is run.
    unpacked.installFolder.clear();
    // The start itself succeeds even without a folder: the damage is found and reported by the new
    // thread, not through the return value.
    ASSERT_TRUE(StartGameOfRequest(unpacked, &window_, &dialogs_));
    StopRunGameThreads();
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(Log(), "game.sh\n");
}

TEST(RunGameThread, NeedsBothPorts) {
    RUNGAMEPARAM param;
    param.runFile = "/nowhere/veradev.run.dat";
    // Neither port is set, so the start is refused before any thread exists that would need them
    // for its messages.
    EXPECT_FALSE(StartRunGameThread(param));
}

}  // namespace
