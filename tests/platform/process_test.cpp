#include "platform/process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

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
