#include "engine/src/clientcore.h"
#include "engine/src/baselog.h"
#include "engine/src/enginetuning.h"
#include "engine/src/inifile.h"
#include "engine/src/knownfilemanager.h"
#include "engine/src/utility.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

// 32 hex digits for a 16-byte hash; it also serves as the section name in KnownFile.ini.
const std::string kHash = "00112233445566778899aabbccddeeff";

std::string ZefUrl(const std::string& name, uint64_t size, const std::string& hash = kHash) {
    return "ZEF://" + name + "&" + std::to_string(size) + "&" + hash + "=";
}

class KestrelClientCoreTest : public ::testing::Test {
protected:
    // The core is created but not initialised, so a test can check the calls before Init or
    // prepare files that Init will read.
    void SetUp() override {
        CBaseLog::ReleaseLog();
        CBaseLog::Instance()->Open(dir_.File("kestrel.log"));  // the core keeps this one
        data_ = dir_.File("data");
        std::filesystem::create_directory(data_);
        testsupport::WriteFile(data_ + "/reg.cfg", "[REG_SERVER_UDP]\ndomain=127.0.0.1\n");
        core_ = std::make_unique<CClientCore>();
    }
    // Close also runs after tests that closed the core themselves or did not call Init, so it must
    // tolerate both.
    void TearDown() override {
        core_->Close();
        core_.reset();
    }
    std::string Log() { return testsupport::ReadFile(dir_.File("kestrel.log")); }

    TempDir dir_;
    std::string data_;
    std::unique_ptr<CClientCore> core_;
};

// The second argument selects MD4 by a whole-string match that ignores case. Anything else falls
// back to MD5, including null, a path and "md4" with a trailing space.
TEST_F(KestrelClientCoreTest, HashKindFollowsTheSecondArgument) {
    const std::pair<const char*, int32_t> cases[] = {
        {"md4", kHashMd4},
        {"MD4", kHashMd4},
        {"Md4", kHashMd4},
        {"MD5", kHashMd5},
        {"", kHashMd5},
        {nullptr, kHashMd5},
        {"/home/user/下载", kHashMd5},
        {"md4 ", kHashMd5},
    };
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(kind ? kind : "(null)");
        ASSERT_TRUE(core_->Init(data_.c_str(), kind));
        ASSERT_NE(CKnownFileManager::Current(), nullptr);
        EXPECT_EQ(CKnownFileManager::Current()->HashKind(), expected);
        EXPECT_EQ(core_->Close(), 0);
        // The manager exists between Init and Close, so code that calls Current() must expect null
        // outside that span.
        EXPECT_EQ(CKnownFileManager::Current(), nullptr);
    }
    EXPECT_NE(Log().find("p2sp \xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB3\xC9\n"), std::string::npos);
}

TEST_F(KestrelClientCoreTest, RunFailsHonestlyWhenTheServersDoNotAnswer) {
    uint64_t id = 0;
    EXPECT_FALSE(core_->Run(&id));  // before Init: no service
    EXPECT_NE(Log().find("Run Client failed\n"), std::string::npos);

    // A registration server that never answers (port 9, discard), with short time-outs.
    EngineTuning::SetSecond(std::chrono::milliseconds(20));
    EngineTuning::SetServicePort(0);
    testsupport::WriteFile(data_ + "/reg.cfg", "[REG_SERVER_UDP]\ndomain=127.0.0.1:9\n");
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    // A recognisable value: a failed Run must leave the caller's id alone. As it is not 0, it also
    // counts as a known id, so Run does not depend on a new registration here.
    id = 77;
    EXPECT_FALSE(core_->Run(&id));
    EXPECT_EQ(id, 77u);
    EXPECT_NE(Log().find("p2sp Controller"), std::string::npos);
    // Register reports failure as 0, which is not a valid id.
    EXPECT_EQ(core_->Register(), 0u);
    // Stop must also work after a Run that failed.
    core_->Stop();
    // TearDown of this fixture does not restore the tuning, so the test does it.
    EngineTuning::Reset();
}

TEST_F(KestrelClientCoreTest, OptionsNeedTheSettings) {
    // The settings come with Init; before it, a write is refused and a read gives -1.
    EXPECT_FALSE(core_->SetOption(1, 5));
    EXPECT_EQ(core_->GetOption(1), -1);
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    EXPECT_TRUE(core_->SetOption(11, 42));
    EXPECT_TRUE(core_->SetOption(1, 10));
    core_->SetDownloadSpeedLimit(0x12345);  // 16 bits kept, nothing written
    // 0x12345 loses its top digit in 16 bits and becomes 0x2345. SetOption refuses id 2, so this
    // call is the way to change the limit, and it lasts until Close.
    EXPECT_EQ(core_->GetOption(2), 0x2345);
    EXPECT_EQ(IniFile(data_ + "/stat.ini").ReadInt("CONTROLLER", "max_dl_speed", -1), -1);
    core_->Close();
    EXPECT_EQ(core_->GetOption(11), -1);
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    // Both values went through stat.ini, as Close discarded the settings in memory.
    EXPECT_EQ(core_->GetOption(11), 42);
    EXPECT_EQ(core_->GetOption(1), 10);
}

TEST_F(KestrelClientCoreTest, UnknownZeroAndStaleHandlesGetTheNeutralAnswer) {
    // Handles come from the host and may be out of date, so each call has to answer with zero, an
    // empty name or false instead of failing.
    auto neutral = [this](uint32_t h) {
        EXPECT_EQ(core_->Status(h), 0);
        EXPECT_EQ(core_->FileSize(h), 0u);
        EXPECT_EQ(core_->FileSpeed(h), 0);
        EXPECT_EQ(core_->Downloaded(h), 0u);
        EXPECT_EQ(core_->FileName(h), "");
        EXPECT_FALSE(core_->RunDownload(h, 0));
        EXPECT_FALSE(core_->PauseDownload(h));
        EXPECT_FALSE(core_->DeleteDownload(h, true));
    };
    neutral(0);
    neutral(12345);

    // A known file from an earlier run.
    testsupport::WriteFile(data_ + "/game.rar", "12345");
    // The size is stored as eight raw bytes with the lowest first, so a leading 5 followed by
    // zeros is 5, the length of the data file above.
    uint8_t five[8] = {5};
    uint8_t complete = 6;
    // Has to be written before Init, which loads the known files. Status 6 makes the file
    // complete, and that is what Status returns below.
    ASSERT_TRUE(IniFile(data_ + "/KnownFile.ini")
                    .WriteStrings(kHash, {{"part", "1"},
                                          {"name", data_ + "/game.rar"},
                                          {"size", IniFile::StructText(five, 8)},
                                          {"hash", kHash},
                                          {"status", IniFile::StructText(&complete, 1)}}));
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    neutral(0);
    // Finds the handle from the link alone, which is how a host regains its files after a restart.
    uint32_t handle = core_->RediscoveryHandle(ZefUrl("game.rar", 5).c_str());
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(core_->Status(handle), 6);
    EXPECT_EQ(core_->FileSize(handle), 5u);
    EXPECT_EQ(core_->FileName(handle), data_ + "/game.rar");
    EXPECT_TRUE(core_->RunDownload(handle, 0));  // complete: nothing to do
    std::vector<uint32_t> all;
    core_->AllHandles(all, 0);
    EXPECT_EQ(all, std::vector<uint32_t>{handle});
    all.clear();
    // The one file has status 6, so asking with 5 returns nothing, while 0 above returned it.
    core_->AllHandles(all, 5);
    EXPECT_TRUE(all.empty());
    // The same URL again names the same file and starts nothing.
    EXPECT_EQ(core_->NewDownload(ZefUrl("game.rar", 5).c_str(), (data_ + "/other").c_str(), 0),
              handle);

    // After a restart of the engine the old handle names nothing, the file has a new one.
    core_->Close();
    neutral(handle);
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    neutral(handle);
    uint32_t renewed = core_->RediscoveryHandle(ZefUrl("game.rar", 5).c_str());
    EXPECT_NE(renewed, 0u);
    // The number must not be reused, or an old handle kept by the host would silently act on a
    // file of the new run.
    EXPECT_NE(renewed, handle);

    // Deleted: the handle is stale at once, the section and (on request) the data are gone.
    EXPECT_TRUE(core_->DeleteDownload(renewed, true));
    neutral(renewed);
    EXPECT_FALSE(file_exists(data_ + "/game.rar"));
    // The file's entry is removed from disk too; otherwise the next Init would bring it back.
    EXPECT_TRUE(IniFile(data_ + "/KnownFile.ini").SectionNames().empty());
    EXPECT_EQ(core_->RediscoveryHandle(ZefUrl("game.rar", 5).c_str()), 0u);
}

// By the time the task fails, the data file and the ini section may already exist. The checks go
// through each place that could keep a trace: disk, KnownFile.ini and the lookup by link.
TEST_F(KestrelClientCoreTest, ANewDownloadThatCannotStartLeavesNothingBehind) {
    ASSERT_TRUE(core_->Init(data_.c_str(), "MD5"));
    const std::string save = dir_.File("game.rar");
    // The task cannot keep its state (a folder stands where its state file belongs), so it
    // cannot start, and everything made for the file is taken back.
    std::filesystem::create_directory(save + ".zef.cfg");
    EXPECT_EQ(core_->NewDownload(ZefUrl("game.rar", 9728001).c_str(), save.c_str(), 1), 0u);
    EXPECT_FALSE(file_exists(save + ".zef"));
    EXPECT_TRUE(IniFile(data_ + "/KnownFile.ini").SectionNames().empty());
    EXPECT_EQ(core_->RediscoveryHandle(ZefUrl("game.rar", 9728001).c_str()), 0u);
    // The size from the link is logged even though the download did not start.
    EXPECT_NE(Log().find("s=9728001\n"), std::string::npos);

    // A malformed link and a null one give 0, the same as a failed start.
    EXPECT_EQ(core_->NewDownload("not a url", save.c_str(), 1), 0u);
    EXPECT_EQ(core_->NewDownload(nullptr, save.c_str(), 1), 0u);
}

// Without Init there is no file manager, so these calls have to check for it. AllHandles leaves
// the vector empty.
TEST_F(KestrelClientCoreTest, TaskCallsBeforeInitAnswerNeutrally) {
    EXPECT_EQ(core_->NewDownload(ZefUrl("a", 1).c_str(), dir_.File("a").c_str(), 0), 0u);
    EXPECT_EQ(core_->RediscoveryHandle(ZefUrl("a", 1).c_str()), 0u);
    std::vector<uint32_t> all;
    core_->AllHandles(all, 0);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(core_->Close(), 0);  // closing twice is harmless
    EXPECT_EQ(core_->Close(), 0);
}

}  // namespace
