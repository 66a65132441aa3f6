#include "platform/process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

using namespace platform;

TEST(Process, ArgumentsTravelAsAVectorAndTheFolderIsSet) {
    testsupport::TempDir tmp;
    // A quote or blank inside an argument stays inside that argument.
    const std::string hostile = "x\" -rf \"; touch pwned";
    int status = -1;
    ASSERT_TRUE(RunProgramArgv({"/bin/sh", "-c", "printf '%s|%s' \"$1\" \"$(pwd)\" > out", "sh",
                                hostile},
                               tmp.path(), true, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.File("out")), hostile + "|" + tmp.path());
    EXPECT_FALSE(std::ifstream(tmp.File("pwned")).good());
}

TEST(Process, FailedStartsAndExitStatus) {
    EXPECT_FALSE(RunProgramArgv({"/nonexistent/program"}, "", true));
    EXPECT_FALSE(RunProgramArgv({}, "", true));
    EXPECT_FALSE(RunProgramArgv({"true"}, "/nonexistent/folder", true));
    int status = -1;
    ASSERT_TRUE(RunProgramArgv({"sh", "-c", "exit 7"}, "", true, &status));
    EXPECT_EQ(status, 7);

    auto pid = SpawnProcess({"sleep", "5"});
    ASSERT_TRUE(pid);
    EXPECT_FALSE(WaitProcess(*pid, 50).has_value());
    kill(*pid, SIGKILL);
    EXPECT_EQ(WaitProcess(*pid), 128 + SIGKILL);
}

TEST(Process, DetachedProgramsStartInTheirFolderAndAreNoChildOfOurs) {
    testsupport::TempDir tmp;
    const std::string hostile = "x\" -rf \"; touch pwned";
    ASSERT_TRUE(SpawnDetached({"/bin/sh", "-c",
                               "printf '%s|%s|%s' \"$1\" \"$(pwd)\" $PPID > out.tmp"
                               " && mv out.tmp out",
                               "sh", hostile},
                              {tmp.path()}));
    std::string out;
    for (int i = 0; i < 3000 && out.empty(); ++i) {
        std::ifstream file(tmp.File("out"));
        std::getline(file, out);
        if (out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(out.empty());
    const auto bar = out.rfind('|');
    EXPECT_EQ(out.substr(0, bar), hostile + "|" + tmp.path());
    EXPECT_NE(out.substr(bar + 1), std::to_string(getpid()));
    EXPECT_FALSE(std::ifstream(tmp.File("pwned")).good());
    // Nothing of ours is left to collect.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    EXPECT_FALSE(SpawnDetached({"/nonexistent/program"}));
    EXPECT_FALSE(SpawnDetached({"true"}, {"/nonexistent/folder"}));
    EXPECT_FALSE(SpawnDetached({}));
}
