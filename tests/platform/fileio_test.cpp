/*
 * Checks the file layer, which takes CP936 paths and stores the names on disk as UTF-8, and the
 * atomic writer built for it. Results are mostly read back with std::filesystem or the test
 * helpers, so a mistake made the same way on both sides of the layer would not cancel out. The
 * mode tests run under two opposite umasks. The writer's tests make writes fail in a forked child
 * and then look for the old content and for leftover temporaries.
 */
#include "platform/fileio.h"
#include "filemodes.h"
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
#include <functional>

using namespace platform;

TEST(FileIo, ChineseNarrowPathsReachTheDiskAsUtf8) {
    testsupport::TempDir tmp;
    const std::string folder = Cp936FromUtf8(tmp.path() + "/游戏/子目录");
    ASSERT_TRUE(MakeDirs(folder));
    const std::string file = folder + Cp936FromUtf8("/文件.txt");
    ASSERT_TRUE(WriteFileAtomically(file, "hello"));

    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "/游戏/子目录"));
    EXPECT_EQ(testsupport::ReadFile(tmp.path() + "/游戏/子目录/文件.txt"), "hello");
    // Listing converts back, so the name is expected in CP936 although the disk holds UTF-8.
    auto names = ListFolder(folder);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{Cp936FromUtf8("文件.txt")});
    auto info = StatPath(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    EXPECT_EQ(ReadWholeFile(file), "hello");

    const std::string renamed = folder + Cp936FromUtf8("/新.txt");
    // The steps depend on each other: the file is renamed, then removed under its new name, and
    // only then is the folder empty enough to remove.
    EXPECT_TRUE(RenamePath(file, renamed));
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(RemoveFile(renamed));
    EXPECT_TRUE(RemoveDir(folder));
}

TEST(FileIo, UnconvertiblePathFailsVisibly) {
    // Cleared first so that the EILSEQ below can only come from this call. The path ends in a lone
    // lead byte, which has no UTF-8 form.
    errno = 0;
    EXPECT_EQ(OpenFile(std::string("/tmp/bad\xD6"), O_RDONLY), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(MakeDirs(std::string("/tmp/bad\xD6")));
}

TEST(FileIo, MakeDirsAcceptsExistingAndRefusesFileInTheWay) {
    testsupport::TempDir tmp;
    // The trailing slash must not count as one more, empty folder name.
    EXPECT_TRUE(MakeDirs(tmp.path() + "/a/b/c/"));
    EXPECT_TRUE(MakeDirs(tmp.path() + "/a/b/c"));
    testsupport::WriteFile(tmp.File("plain"), "x");
    EXPECT_FALSE(MakeDirs(tmp.File("plain") + "/sub"));
}

// What the layer creates has exactly the mode asked for, private by default, under a umask that
// lets everything through and one that lets nothing through to others alike; what exists keeps
// its own mode.
TEST(FileIo, CreatedFilesAndFoldersGetTheirModeWhateverTheUmask) {
    // create makes something at the given path and returns whether that worked; mode is what the
    // path must have afterwards.
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> create;
        unsigned mode;
    };
    // Both helpers close what was opened and turn the outcome into a bool, so a failed open or
    // close fails the case.
    const auto closeFd = [](int fd) { return fd >= 0 && ::close(fd) == 0; };
    const auto closeFile = [](std::FILE* file) { return file && std::fclose(file) == 0; };
    const Case cases[] = {
        {"OpenFile default",
         [&](const std::string& p) { return closeFd(OpenFile(p, O_WRONLY | O_CREAT)); }, 0600},
        {"OpenFile 0644",
         [&](const std::string& p) {
             return closeFd(OpenFile(p, O_RDWR | O_CREAT | O_TRUNC, 0644));
         },
         0644},
        {"OpenFile exclusive 0755",
         [&](const std::string& p) {
             return closeFd(OpenFile(p, O_WRONLY | O_CREAT | O_EXCL, 0755));
         },
         0755},
        {"OpenStdFile a+", [&](const std::string& p) { return closeFile(OpenStdFile(p, "a+")); },
         0600},
        {"OpenStdFile wbe 0644",
         [&](const std::string& p) { return closeFile(OpenStdFile(p, "wbe", 0644)); }, 0644},
        {"MakeDir default", [](const std::string& p) { return MakeDir(p); }, 0700},
        {"MakeDirs 0755", [](const std::string& p) { return MakeDirs(p + "/a/b", 0755); }, 0755},
        {"WriteFileAtomically default",
         [](const std::string& p) { return WriteFileAtomically(p, "x"); }, 0600},
        {"WriteFileAtomically 0644",
         [](const std::string& p) { return WriteFileAtomically(p, "x", 0644); }, 0644},
    };
    // Each umask catches a different mistake. Under 0 a file created too wide stays too wide,
    // while under 077 a plain open with 0644 would give 0644 & ~077 = 0600.
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        testsupport::TempDir tmp;
        // Declared after the folder, so the old umask is back before the folder is cleaned up.
        testsupport::ScopedUmask umask(mask);
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (mask == 0 ? " under umask 000" : " under umask 077"));
            // A new name for each case, f1, f2 and so on, since an existing file would keep its
            // mode and prove nothing.
            const std::string path = tmp.File("f" + std::to_string(++n));
            ASSERT_TRUE(c.create(path));
            EXPECT_EQ(testsupport::ModeOf(path), c.mode);
            // Only the MakeDirs case has a folder "a" below its path. There the path and "a" are
            // both parents of the folder asked for, and both must get the mode.
            if (std::filesystem::is_directory(path + "/a")) {
                EXPECT_EQ(testsupport::ModeOf(path + "/a"), c.mode) << "a parent made on the way";
            }
        }
    }

    // An existing file or folder keeps its mode.
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("kept"), "old");
    // 0640 differs from the 0600 passed below, so a layer that reset the mode of an existing file
    // would be noticed. Neither open truncates, so the content must survive too.
    ASSERT_EQ(::chmod(tmp.File("kept").c_str(), 0640), 0);
    ASSERT_TRUE(closeFd(OpenFile(tmp.File("kept"), O_WRONLY | O_CREAT, 0600)));
    ASSERT_TRUE(closeFile(OpenStdFile(tmp.File("kept"), "a", 0600)));
    EXPECT_EQ(testsupport::ModeOf(tmp.File("kept")), 0640u);
    EXPECT_EQ(testsupport::ReadFile(tmp.File("kept")), "old");
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0751), 0);
    EXPECT_TRUE(MakeDirs(tmp.path(), 0700));
    EXPECT_EQ(testsupport::ModeOf(tmp.path()), 0751u);
    // O_EXCL on an existing file still fails, and a bad fopen mode opens nothing.
    EXPECT_EQ(OpenFile(tmp.File("kept"), O_WRONLY | O_CREAT | O_EXCL), -1);
    // O_EXCL must reach the system call unchanged; otherwise an existing file would be opened as
    // if it were new.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(OpenStdFile(tmp.File("kept"), "q"), nullptr);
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
        // Without this the signal for passing the size limit would kill the child; ignored, the
        // write fails with an error the writer can report. The limit is set in a child because it
        // holds for the whole process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        AtomicFileWriter writer(target);
        // 100000 bytes against a limit of 1000, so the write breaks off with part of the data
        // already in the temporary.
        bool wrote = writer.Write(std::string(100000, 'n'));
        bool committed = writer.Commit();
        // _exit skips the writer's destructor. The temporary must therefore be gone by the time
        // the failed Write and Commit have returned, or the folder check below finds it.
        _exit(!wrote && !committed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed and been reported";
    // The target is never opened for writing, so all 4096 old bytes must remain.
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
    // Until it is waited for, an ended child still holds its process id and would look alive.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string target = dir.File("KnownFile.ini");
    // A temporary is named after its target, then ".tmp-", the writer's process id and a number.
    // Only a name of this form, for this target and with a dead process, may be removed.
    const std::string dead = target + ".tmp-" + std::to_string(child) + "-3";
    // The parent process is running and is not this one, which makes its id a live foreign writer.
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
        // Leaving the block without Commit makes the destructor discard the temporary.
        AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.Write("abandoned"));
    }
    EXPECT_EQ(testsupport::ReadFile(target), "old");
    EXPECT_EQ(ListFolder(tmp.path())->size(), 1u);

    ASSERT_TRUE(WriteFileAtomically(target, "new", 0600));
    EXPECT_EQ(testsupport::ReadFile(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A target folder that does not exist fails.
    EXPECT_FALSE(WriteFileAtomically(tmp.File("none/f"), "x"));
}

TEST(AtomicFile, EitherDurabilityReplacesWholeOrLeavesTheOldFile) {
    // Durability concerns what survives a crash, not what readers see, so both settings must pass
    // the same checks.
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
            // Commit is tried only after Write has failed, and it must fail as well; a write that
            // succeeds or a commit that goes through exits with 1.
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
        // Syncs a file that is already in place, as a caller can do after a deferred write. A
        // missing file is reported as a failure.
        EXPECT_TRUE(SyncFile(target));
        EXPECT_FALSE(SyncFile(tmp.File("missing")));
    }
}
