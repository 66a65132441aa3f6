#include "platform/fileio.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

using namespace platform;

TEST(FileIo, ChineseNarrowPathsReachTheDiskAsUtf8) {
    testsupport::TempDir tmp;
    const std::string folder = Cp936FromUtf8(tmp.path() + "/游戏/子目录");
    ASSERT_TRUE(MakeDirs(folder));
    const std::string file = folder + Cp936FromUtf8("/文件.txt");
    ASSERT_TRUE(WriteFileAtomically(file, "hello"));

    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "/游戏/子目录"));
    EXPECT_EQ(testsupport::ReadFile(tmp.path() + "/游戏/子目录/文件.txt"), "hello");
    auto names = ListFolder(folder);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{Cp936FromUtf8("文件.txt")});
    auto info = StatPath(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    EXPECT_EQ(ReadWholeFile(file), "hello");

    const std::string renamed = folder + Cp936FromUtf8("/新.txt");
    EXPECT_TRUE(RenamePath(file, renamed));
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(RemoveFile(renamed));
    EXPECT_TRUE(RemoveDir(folder));
}

TEST(FileIo, UnconvertiblePathFailsVisibly) {
    errno = 0;
    EXPECT_EQ(OpenFile(std::string("/tmp/bad\xD6"), O_RDONLY), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(MakeDirs(std::string("/tmp/bad\xD6")));
}

TEST(FileIo, MakeDirsAcceptsExistingAndRefusesFileInTheWay) {
    testsupport::TempDir tmp;
    EXPECT_TRUE(MakeDirs(tmp.path() + "/a/b/c/"));
    EXPECT_TRUE(MakeDirs(tmp.path() + "/a/b/c"));
    testsupport::WriteFile(tmp.File("plain"), "x");
    EXPECT_FALSE(MakeDirs(tmp.File("plain") + "/sub"));
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileWhole) {
    testsupport::TempDir tmp;
    const std::string target = tmp.File("data.xml");
    const std::string old(4096, 'o');
    testsupport::WriteFile(target, old);

    // A child process with a file-size limit fails part-way through a large write.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        AtomicFileWriter writer(target);
        bool wrote = writer.Write(std::string(100000, 'n'));
        bool committed = writer.Commit();
        _exit(!wrote && !committed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed and been reported";
    EXPECT_EQ(testsupport::ReadFile(target), old);
    // No temporary file is left behind.
    auto names = ListFolder(tmp.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 1u);
}

TEST(AtomicFile, TheNextWriteRemovesTemporariesOfProcessesThatAreGone) {
    testsupport::TempDir dir;
    // A process that has ended: its id names no process any more.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string target = dir.File("KnownFile.ini");
    const std::string dead = target + ".tmp-" + std::to_string(child) + "-3";
    const std::string live = target + ".tmp-" + std::to_string(::getppid()) + "-0";
    const std::string other = dir.File("stat.ini") + ".tmp-" + std::to_string(child) + "-1";
    const std::string unlike = target + ".tmp-" + std::to_string(child) + "-x";
    for (const auto& path : {dead, live, other, unlike}) testsupport::WriteFile(path, "torn");
    ASSERT_TRUE(platform::WriteFileAtomically(target, "whole"));
    EXPECT_EQ(testsupport::ReadFile(target), "whole");
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));    // its writer may still be at work
    EXPECT_TRUE(std::filesystem::exists(other));   // another file's
    EXPECT_TRUE(std::filesystem::exists(unlike));  // not a name the writer makes
}

TEST(AtomicFile, CommitReplacesAndUncommittedWriterCleansUp) {
    testsupport::TempDir tmp;
    const std::string target = tmp.File("f");
    testsupport::WriteFile(target, "old");
    {
        AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.Write("abandoned"));
    }
    EXPECT_EQ(testsupport::ReadFile(target), "old");
    EXPECT_EQ(ListFolder(tmp.path())->size(), 1u);

    ASSERT_TRUE(WriteFileAtomically(target, "new", 0600));
    EXPECT_EQ(testsupport::ReadFile(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A target folder that does not exist fails.
    EXPECT_FALSE(WriteFileAtomically(tmp.File("none/f"), "x"));
}

TEST(AtomicFile, EitherDurabilityReplacesWholeOrLeavesTheOldFile) {
    for (const Durability durability : {Durability::kSynced, Durability::kDeferred}) {
        SCOPED_TRACE(durability == Durability::kSynced ? "synced" : "deferred");
        testsupport::TempDir tmp;
        const std::string target = tmp.File("state.cfg");
        testsupport::WriteFile(target, "old");
        // A writer that fails part-way (a file-size limit in a child) leaves the old file.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            AtomicFileWriter writer(target, 0644, durability);
            const bool wrote = writer.Write(std::string(100000, 'n'));
            _exit(!wrote && !writer.Commit() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testsupport::ReadFile(target), "old");

        ASSERT_TRUE(WriteFileAtomically(target, "new", 0600, durability));
        EXPECT_EQ(testsupport::ReadFile(target), "new");
        EXPECT_EQ(ListFolder(tmp.path())->size(), 1u);  // no temporary left
        EXPECT_TRUE(SyncFile(target));
        EXPECT_FALSE(SyncFile(tmp.File("missing")));
    }
}
