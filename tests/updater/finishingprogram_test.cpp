// The finishing program, run as the updater library runs it.

#include "eventually.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/updaterecord.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

bool WaitForFile(const std::string& path, int timeoutMs) {
    return testsupport::Eventually([&] { return fs::exists(path); }, timeoutMs);
}

// Runs the finishing program for a client that has already ended; its exit status.
int FinishAfterTheClientEnded(const std::string& folder) {
    auto gone = platform::SpawnProcess({"/bin/true"});
    if (!gone || platform::WaitProcess(*gone) != 0) return -1;
    auto finisher =
        platform::SpawnProcess({FINISHER_PATH, std::to_string(*gone), folder + "/Tovi"});
    return finisher ? platform::WaitProcess(*finisher, 30000).value_or(-1) : -1;
}

TEST(FinishingProgram, WaitsForTheClientInstallsTheStagedFilesAndStartsItAgain) {
    TempDir tmp;
    const std::string folder = tmp.File("prog");
    fs::create_directories(folder + "/Updater.staging/res/skin");
    fs::create_directories(folder + "/res");
    WriteFile(folder + "/res/face.xml", "old face");
    WriteFile(folder + "/keep.txt", "untouched");
    WriteFile(folder + "/Updater.staging/res/face.xml", "new face");
    WriteFile(folder + "/Updater.staging/res/skin/button.png", "png");
    WriteFile(folder + "/Updater.staging/libkestrel.so", "engine");
    // The client: restarted, it records its arguments and its current folder.
    WriteScript(folder + "/Tovi",
                "printf '%s|' \"$@\" > started.tmp; pwd >> started.tmp; "
                "mv started.tmp started.txt\n");
    // The running client, which ends when told to.
    auto client = platform::SpawnProcess(
        {"/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done", tmp.File("release")});
    ASSERT_TRUE(client);

    auto finisher =
        platform::SpawnProcess({FINISHER_PATH, std::to_string(*client), folder + "/Tovi",
                                platform::Cp936FromUtf8("--after-update 你好")},
                               {.workingDir = folder, .searchPath = false});
    ASSERT_TRUE(finisher);

    // While the client runs nothing is installed and nothing is started.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadFile(folder + "/res/face.xml"), "old face");
    EXPECT_FALSE(fs::exists(folder + "/started.txt"));

    WriteFile(tmp.File("release"), "");
    ASSERT_EQ(platform::WaitProcess(*client, 10000), 0);
    ASSERT_EQ(platform::WaitProcess(*finisher, 30000), 0);

    EXPECT_EQ(ReadFile(folder + "/res/face.xml"), "new face");
    EXPECT_EQ(ReadFile(folder + "/res/skin/button.png"), "png");
    EXPECT_EQ(ReadFile(folder + "/libkestrel.so"), "engine");
    EXPECT_EQ(ReadFile(folder + "/keep.txt"), "untouched");
    EXPECT_FALSE(fs::exists(folder + "/Updater.staging"));
    ASSERT_TRUE(WaitForFile(folder + "/started.txt", 10000));
    EXPECT_EQ(ReadFile(folder + "/started.txt"), "--after-update 你好|" + folder + "\n");
}

TEST(FinishingProgram, StartsTheClientWithoutArgumentWhenNoneWasGiven) {
    TempDir tmp;
    const std::string folder = tmp.File("prog");
    fs::create_directories(folder + "/Updater.staging");
    WriteFile(folder + "/Updater.staging/a.txt", "new");
    WriteScript(folder + "/Tovi", "echo \"$#\" > count.tmp; mv count.tmp count.txt\n");
    ASSERT_EQ(FinishAfterTheClientEnded(folder), 0);
    EXPECT_EQ(ReadFile(folder + "/a.txt"), "new");
    ASSERT_TRUE(WaitForFile(folder + "/count.txt", 10000));
    EXPECT_EQ(ReadFile(folder + "/count.txt"), "0\n");
}

TEST(FinishingProgram, AReplacedProgramKeepsItsPermissionsAndTheNewOneStarts) {
    TempDir tmp;
    const std::string folder = tmp.File("prog");
    fs::create_directories(folder + "/Updater.staging");
    WriteScript(folder + "/Tovi", "echo old > which.tmp; mv which.tmp which.txt\n");
    // Unpacked from an archive, the new program carries no execute permission of its own.
    WriteFile(folder + "/Updater.staging/Tovi",
              "#!/bin/sh\necho new > which.tmp; mv which.tmp which.txt\n");
    ::chmod((folder + "/Updater.staging/Tovi").c_str(), 0644);
    WriteFile(folder + "/Updater.staging/notes.txt", "a new file");
    ::chmod((folder + "/Updater.staging/notes.txt").c_str(), 0600);
    ASSERT_EQ(FinishAfterTheClientEnded(folder), 0);
    ASSERT_TRUE(WaitForFile(folder + "/which.txt", 10000));
    EXPECT_EQ(ReadFile(folder + "/which.txt"), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/Tovi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A file that replaces nothing keeps its own.
    ASSERT_EQ(::stat((folder + "/notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FinishingProgram, RefusesArgumentsItCannotUse) {
    TempDir tmp;
    for (const auto& argv :
         std::vector<std::vector<std::string>>{{FINISHER_PATH},
                                               {FINISHER_PATH, "12"},
                                               {FINISHER_PATH, "abc", tmp.File("Tovi")},
                                               {FINISHER_PATH, "0", tmp.File("Tovi")},
                                               {FINISHER_PATH, "12", "relative/Tovi"},
                                               {FINISHER_PATH, "12", tmp.File("Tovi"), "a", "b"}}) {
        SCOPED_TRACE(argv.size());
        auto pid = platform::SpawnProcess(argv);
        ASSERT_TRUE(pid);
        EXPECT_EQ(platform::WaitProcess(*pid, 30000), 2);
    }
}

// The version the updater handed over (pending) becomes the program folder's installed version
// only when every staged file was installed; otherwise it stays pending for the client to see.
// Either way the client is started once.
TEST(FinishingProgram, RecordsTheVersionOnlyWhenEverythingWasInstalled) {
    struct Case {
        const char* name;
        bool staged;
        bool blocked;        // a folder stands where a staged file goes
        bool packageRecord;  // the package carries a record of its own
        int status;
        platform::UpdateRecord after;  // 5 was installed before, 6 is handed over
    };
    const std::vector<Case> cases = {
        {"installed whole", true, false, false, 0, {6, 0}},
        {"installed in part", true, true, false, 1, {5, 6}},
        {"nothing staged", false, false, false, 1, {5, 6}},
        {"a record among the package's files", true, false, true, 0, {6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string folder = tmp.File("prog");
        fs::create_directories(folder);
        if (c.staged) {
            fs::create_directories(folder + "/Updater.staging");
            WriteFile(folder + "/Updater.staging/a.txt", "new a");
            WriteFile(folder + "/Updater.staging/b.txt", "new b");
        }
        if (c.packageRecord)
            WriteFile(folder + "/Updater.staging/Updater.ini",
                      "[Update]\nInstalled=9\nPending=9\n");
        if (c.blocked) {
            fs::create_directories(folder + "/b.txt");
            WriteFile(folder + "/b.txt/inside", "a folder");
        }
        ASSERT_TRUE(platform::WriteUpdateRecord(folder, {5, 6}));
        WriteScript(folder + "/Tovi", "echo started >> starts.txt\n");
        EXPECT_EQ(FinishAfterTheClientEnded(folder), c.status);
        const auto record = platform::ReadUpdateRecord(folder);
        EXPECT_EQ(record.installed, c.after.installed);
        EXPECT_EQ(record.pending, c.after.pending);
        if (c.staged) {
            EXPECT_EQ(ReadFile(folder + "/a.txt"), "new a");
        }
        // The shell creates the file before it writes the line: wait for the line itself.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                return fs::exists(folder + "/starts.txt") &&
                       !ReadFile(folder + "/starts.txt").empty();
            },
            10000));
        EXPECT_EQ(ReadFile(folder + "/starts.txt"), "started\n");
    }
}

}  // namespace
