// The engine id store: tovi.ini wins over the registry, the registry fills in when the ini file
// has neither id, and an 8-byte registry value is read by its low half and rewritten.
#include "transfer/core/engineids.h"

#include <gtest/gtest.h>

#include "platform/privateprofile.h"
#include "platform/registry.h"
#include "tempdir.h"

namespace {

constexpr const char* kKey = "HKCU\\Software\\Tovi";

class EngineIdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_ = dir_.path() + "/tovi.ini";
        registryFile_ = dir_.path() + "/registry.ini";
        SetEngineIdStorePaths(ini_, registryFile_);
        SetEngineUserId(0);
        SetEngineAffiliateId(0);
    }
    void TearDown() override { SetEngineIdStorePaths("", ""); }

    std::string IniValue(const char* key) {
        return platform::GetPrivateProfileString("Option", key, "-", ini_);
    }

    testsupport::TempDir dir_;
    std::string ini_;
    std::string registryFile_;
};

TEST_F(EngineIdsTest, IniUserIdWinsAndOverwritesRegistry) {
    ASSERT_TRUE(platform::WritePrivateProfileString("Option", "UserID", "12345", ini_));
    platform::Registry registry(registryFile_);
    ASSERT_TRUE(registry.SetU32(kKey, "PID", 77));
    ASSERT_TRUE(registry.SetU32(kKey, "UserID", 9));

    EXPECT_TRUE(ReadEngineUserIds());
    EXPECT_EQ(EngineUserId(), 12345u);
    EXPECT_EQ(EngineAffiliateId(), 0u);
    EXPECT_EQ(registry.GetU32(kKey, "UserID"), 12345u);
    EXPECT_EQ(registry.GetU32(kKey, "PID"), 0u);
}

TEST_F(EngineIdsTest, RegistryFillsInAndWideUserIdIsRewritten) {
    platform::Registry registry(registryFile_);
    ASSERT_TRUE(registry.SetU32(kKey, "PID", 70000));
    ASSERT_TRUE(registry.SetU64(kKey, "UserID", 0x1'0000'0042ull));

    EXPECT_TRUE(ReadEngineUserIds());
    EXPECT_EQ(EngineUserId(), 0x42u);
    EXPECT_EQ(EngineAffiliateId(), 70000u);
    EXPECT_EQ(registry.GetU32(kKey, "UserID"), 0x42u);
    EXPECT_EQ(IniValue("UserID"), "66");
    EXPECT_EQ(IniValue("PID"), "70000");

    // The next read (the engine start) finds what the first one wrote.
    SetEngineUserId(0);
    SetEngineAffiliateId(0);
    EXPECT_TRUE(ReadEngineUserIds());
    EXPECT_EQ(EngineUserId(), 0x42u);
    EXPECT_EQ(EngineAffiliateId(), 70000u);
}

TEST_F(EngineIdsTest, NothingStoredLeavesZeroAndWriteStoresBoth) {
    EXPECT_FALSE(ReadEngineUserIds());
    EXPECT_EQ(EngineUserId(), 0u);
    EXPECT_EQ(IniValue("UserID"), "-");  // a failed read leaves the ini file alone

    SetEngineUserId(4242);
    EXPECT_TRUE(WriteEngineUserIds());
    EXPECT_EQ(IniValue("UserID"), "4242");
    EXPECT_EQ(IniValue("PID"), "0");
    EXPECT_EQ(platform::Registry(registryFile_).GetU32(kKey, "UserID"), 4242u);
}

TEST_F(EngineIdsTest, IniDigitsStopAtFirstNonDigit) {
    ASSERT_TRUE(platform::WritePrivateProfileString("Option", "UserID", "318abc", ini_));
    ASSERT_TRUE(platform::WritePrivateProfileString("Option", "PID", "", ini_));
    EXPECT_TRUE(ReadEngineUserIds());
    EXPECT_EQ(EngineUserId(), 318u);
    EXPECT_EQ(EngineAffiliateId(), 0u);
}

}  // namespace
