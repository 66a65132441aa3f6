// The download manager's bookkeeping: which known files come back as tasks, and what the task
// calls do to files without a task, to complete files and to files whose state cannot be kept.

#include "clientdownload.h"
#include "clientconfig.h"
#include "inifile.h"
#include "knownfilemanager.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kestrel;
using testsupport::TempDir;

namespace {

class KestrelDownloadManager : public ::testing::Test {
protected:
    void SetUp() override { config_.Load(dir_.path()); }
    void TearDown() override {
        manager_.reset();
        if (CKnownFileManager* files = CKnownFileManager::Current()) {
            files->ReleaseAll();
            CKnownFileManager::ReleaseInstance();
        }
    }

    // A known file of `size` bytes with this status byte, its data file present.
    std::string AddKnown(char tag, uint8_t status, uint64_t size = 1000) {
        const std::string hash(32, tag);
        const std::string data = dir_.File(std::string(1, tag) + ".bin.zef");
        testsupport::WriteFile(data, std::string(size, 'x'));
        uint8_t sizeBytes[8];
        for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<uint8_t>(size >> (8 * i));
        IniFile ini(dir_.File("KnownFile.ini"));
        EXPECT_TRUE(ini.WriteStrings(hash, {{"part", "1"},
                                            {"name", data},
                                            {"size", IniFile::StructText(sizeBytes, 8)},
                                            {"hash", hash},
                                            {"status", IniFile::StructText(&status, 1)}}));
        return hash;
    }
    CKnownFile* Find(const std::string& hexHash) {
        uint8_t hash[16];
        for (int i = 0; i < 16; ++i)
            hash[i] = static_cast<uint8_t>(std::stoi(hexHash.substr(2 * i, 2), nullptr, 16));
        return CKnownFileManager::Current()->Find(hash);
    }
    void LoadManager() {
        CKnownFileManager::Instance()->Load(dir_.File("KnownFile.ini"), 0);
        manager_ = std::make_unique<CClientDownload>();
        ASSERT_TRUE(manager_->Init(&config_, dir_.path()));
    }

    TempDir dir_;
    CClientConfig config_;
    std::unique_ptr<CClientDownload> manager_;
};

TEST_F(KestrelDownloadManager, RestoresUnfinishedFilesAsTasksWithoutStartingThem) {
    const std::string paused = AddKnown('a', 5);
    const std::string failed = AddKnown('b', 7);
    const std::string running = AddKnown('c', 4);  // comes back paused
    const std::string complete = AddKnown('d', 6);
    const std::string fresh = AddKnown('e', 2);
    LoadManager();
    EXPECT_EQ(manager_->TaskCount(), 3u);
    EXPECT_EQ(manager_->RunningCount(), 0);
    EXPECT_TRUE(manager_->HasTask(Find(paused)));
    EXPECT_TRUE(manager_->HasTask(Find(failed)));
    EXPECT_TRUE(manager_->HasTask(Find(running)));
    EXPECT_FALSE(manager_->HasTask(Find(complete)));
    EXPECT_FALSE(manager_->HasTask(Find(fresh)));
    EXPECT_EQ(Find(running)->GetStatus(), 5);
    EXPECT_EQ(Find(failed)->GetStatus(), 7);
    // Each restored task has its state file.
    EXPECT_TRUE(std::filesystem::exists(dir_.File("a.bin.zef.cfg")));
}

TEST_F(KestrelDownloadManager, CallsOnFilesWithoutATaskOrCompleteChangeNothing) {
    const std::string complete = AddKnown('d', 6);
    const std::string paused = AddKnown('a', 5);
    LoadManager();
    CKnownFile* done = Find(complete);
    EXPECT_TRUE(manager_->RunTask(done, 1));
    EXPECT_TRUE(manager_->PauseTask(done));
    EXPECT_EQ(manager_->GetSpeed(done), 0);
    // A complete file without a task answers its whole size, never "0 bytes".
    EXPECT_EQ(manager_->GetDownloaded(done), 1000u);
    EXPECT_EQ(done->GetStatus(), 6);

    CKnownFile* file = Find(paused);
    file->SetStatus(6);  // completed meanwhile
    EXPECT_TRUE(manager_->PauseTask(file));
    EXPECT_EQ(file->GetStatus(), 6);
    EXPECT_TRUE(manager_->RunTask(file, 1));  // complete: nothing starts
    EXPECT_EQ(manager_->RunningCount(), 0);
}

TEST_F(KestrelDownloadManager, AFileWhoseStateCannotBeKeptGetsNoTask) {
    const std::string hash = AddKnown('f', 5);
    LoadManager();
    CKnownFile* file = Find(hash);
    ASSERT_TRUE(manager_->DeleteTask(file, false));  // drop the restored task
    EXPECT_EQ(file->GetStatus(), 1);
    // The state file's place is taken by a folder.
    std::filesystem::remove(dir_.File("f.bin.zef.cfg"));
    std::filesystem::create_directory(dir_.File("f.bin.zef.cfg"));
    EXPECT_FALSE(manager_->AddTask(file, 1));
    EXPECT_FALSE(manager_->HasTask(file));
    EXPECT_EQ(manager_->RunningCount(), 0);
    EXPECT_EQ(file->GetStatus(), 7);
    EXPECT_NE(testsupport::ReadFile(dir_.File("KnownFile.ini")).find("status=0707"),
              std::string::npos);
}

}  // namespace
