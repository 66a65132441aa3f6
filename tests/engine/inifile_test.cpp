/*
 * Checks how IniFile encodes, reads, updates and deletes values in an ini file, mostly by
 * comparing the exact bytes left on disk. Each test works on a file in its own TempDir, so they
 * share no state and can run in any order. Binary values go through a hex text with a checksum,
 * which StructText builds, WriteStruct stores and ReadStruct verifies. Batch writes are all or
 * nothing and keep the order of keys and sections. Updates must also hold when several objects in
 * different threads write the same file.
 */
#include "engine/src/inifile.h"

#include "platform/privateprofile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using kestrel::IniFile;
using testsupport::TempDir;

namespace {

TEST(KestrelIniFile, StoresTheStatusByteAsItsStructText) {
    TempDir dir;
    IniFile ini(dir.File("KnownFile.ini"));
    uint8_t status = 6;
    ASSERT_TRUE(ini.WriteStruct("s", "status", &status, 1));
    EXPECT_EQ(testsupport::ReadFile(dir.File("KnownFile.ini")), "[s]\nstatus=0606\n");
    // The text built for a batch write is the same encoding and reads back.
    const uint64_t size = 9728001;
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
    EXPECT_EQ(IniFile::StructText(bytes, 8), "017094000000000005");
    EXPECT_EQ(IniFile::StructText(&status, 1), "0606");
    ASSERT_TRUE(ini.WriteStrings("s", {{"size", IniFile::StructText(bytes, 8)}}));
    uint8_t back[8] = {};
    ASSERT_TRUE(ini.ReadStruct("s", "size", back, 8));
    // The explicit length makes the strings hold all eight bytes; without it the comparison would
    // stop at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 8),
              std::string(reinterpret_cast<char*>(bytes), 8));
}

TEST(KestrelIniFile, DamagedStructLeavesTheOutputAlone) {
    TempDir dir;
    IniFile ini(dir.File("a.ini"));
    // In "0607" the byte 06 calls for the sum 06, not 07. "06" has the byte but no sum after it.
    ASSERT_TRUE(ini.WriteStrings("s", {{"bad_sum", "0607"}, {"short", "06"}, {"good", "0606"}}));
    // A value that no entry encodes, so any write to the output by a failed read would show.
    uint8_t out = 0x77;
    EXPECT_FALSE(ini.ReadStruct("s", "bad_sum", &out, 1));
    EXPECT_FALSE(ini.ReadStruct("s", "short", &out, 1));
    EXPECT_FALSE(ini.ReadStruct("s", "missing", &out, 1));
    EXPECT_EQ(out, 0x77);
    EXPECT_TRUE(ini.ReadStruct("s", "good", &out, 1));
    EXPECT_EQ(out, 6);
}

TEST(KestrelIniFile, ReadsNumbersAndTextsAsTheEngineExpects) {
    TempDir dir;
    IniFile ini(dir.File("stat.ini"));
    ASSERT_TRUE(ini.WriteStrings("CONTROLLER", {{"client_id", "18446744073709551615"},
                                                {"letter", "x12"},
                                                {"negative", "-42abc"},
                                                {"over", "99999999999999999999999"},
                                                {"max_task_num", "7"},
                                                {"long", std::string(300, 'n')},
                                                // 254 ASCII bytes and a double-byte character
                                                {"gbk", std::string(254, 'g') + "\xD6\xD0"}}));
    // ReadInt64 returns a signed value, so an id above the signed range comes back negative with
    // the same bits. The cast restores it: here the stored maximum is read as -1.
    EXPECT_EQ(static_cast<uint64_t>(ini.ReadInt64("CONTROLLER", "client_id")),
              18446744073709551615ull);
    EXPECT_EQ(ini.ReadInt64("CONTROLLER", "letter"), 0);
    EXPECT_EQ(ini.ReadInt64("CONTROLLER", "missing"), 0);
    // Parsing stops at the first character that isn't a digit, so "-42abc" gives -42, while "x12"
    // has no leading number and gives 0.
    EXPECT_EQ(ini.ReadInt64("CONTROLLER", "negative"), -42);
    // Too many digits give the largest value, not what they wrap to.
    EXPECT_EQ(static_cast<uint64_t>(ini.ReadInt64("CONTROLLER", "over")), 18446744073709551615ull);
    EXPECT_EQ(ini.ReadInt("CONTROLLER", "max_task_num", 5), 7);
    EXPECT_EQ(ini.ReadInt("CONTROLLER", "missing", 5), 5);

    std::string out = "kept";
    // A missing key returns 0 and leaves the caller's text as it was, so a value set beforehand
    // serves as the default.
    EXPECT_EQ(ini.ReadString("CONTROLLER", "missing", "", out), 0);
    EXPECT_EQ(out, "kept");
    // The default limit is 255 bytes, and the result is the length after the cut, not the 300
    // bytes stored.
    EXPECT_EQ(ini.ReadString("CONTROLLER", "long", "", out), 255);
    EXPECT_EQ(out, std::string(255, 'n'));
    EXPECT_EQ(ini.ReadString("CONTROLLER", "long", "", out, 0), 300);  // no limit
    // The value has 256 bytes. A plain cut at 255 would keep the lead byte 0xD6 without its
    // partner, so the cut moves back to 254.
    ini.ReadString("CONTROLLER", "gbk", "", out);
    EXPECT_EQ(out, std::string(254, 'g'));  // never half a character
}

TEST(KestrelIniFile, BatchWritesKeepTheirOrderAndSkipUnchangedKeys) {
    TempDir dir;
    const std::string path = dir.File("KnownFile.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteStrings("abc", {{"part", "1"}, {"name", "x"}, {"0_s", "0"}}));
    EXPECT_EQ(platform::GetPrivateProfileKeyNames("abc", path),
              (std::vector<std::string>{"part", "name", "0_s"}));
    auto before = testsupport::ReadFile(path);
    // The batch names only two of the three keys: "name" stays untouched, and "0_s" is changed in
    // its old place and not moved to the end.
    ASSERT_TRUE(ini.WriteStrings("abc", {{"part", "1"}, {"0_s", "4"}}));
    EXPECT_EQ(testsupport::ReadFile(path), "[abc]\npart=1\nname=x\n0_s=4\n");
    // A line break in a key would split the entry in the file. The valid "ok" comes before the bad
    // key, yet it isn't written either.
    EXPECT_FALSE(ini.WriteStrings("abc", {{"ok", "1"}, {"bad\nkey", "2"}}));  // all or nothing
    EXPECT_EQ(testsupport::ReadFile(path), "[abc]\npart=1\nname=x\n0_s=4\n");
}

TEST(KestrelIniFile, SeveralSectionsAreWrittenAndRemovedInOneUpdate) {
    TempDir dir;
    const std::string path = dir.File("game.bin.zef.cfg");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteStrings("KnownFile", {{"f_hash", "00"}}));
    ASSERT_TRUE(ini.WriteSections(
        {{"PartFile0", {{"p_offset", "1"}}}, {"PartFile1", {{"p_offset", "2"}}}}));
    EXPECT_EQ(testsupport::ReadFile(path),
              "[KnownFile]\nf_hash=00\n[PartFile0]\np_offset=1\n[PartFile1]\np_offset=2\n");
    // A section given no values goes; a missing one given none changes nothing.
    ASSERT_TRUE(ini.WriteSections(
        {{"PartFile0", {{"p_offset", "3"}}}, {"PartFile1", {}}, {"PartFile2", {}}}));
    EXPECT_EQ(testsupport::ReadFile(path), "[KnownFile]\nf_hash=00\n[PartFile0]\np_offset=3\n");
    // All or nothing.
    EXPECT_FALSE(ini.WriteSections({{"PartFile0", {}}, {"PartFile1", {{"bad\nkey", "1"}}}}));
    EXPECT_EQ(testsupport::ReadFile(path), "[KnownFile]\nf_hash=00\n[PartFile0]\np_offset=3\n");
}

// Each write must read, change and save the file as one step, or a thread saving an older copy
// would drop another thread's keys. As every thread has its own IniFile, a lock inside one object
// couldn't prevent that; the protection has to cover the file.
TEST(KestrelIniFile, EightThreadsWriteAndNoKeyIsLost) {
    TempDir dir;
    const std::string path = dir.File("KnownFile.ini");
    constexpr int kThreads = 8, kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            IniFile ini(path);  // one object per thread, one file
            for (int k = 0; k < kKeys; ++k) {
                // The thread number makes each key unique, while t % 3 makes threads share
                // sections: 0, 3 and 6 all write to section0. Odd keys go through WriteInt and
                // even ones through WriteStrings, so both paths compete.
                std::string key = std::to_string(t) + "_" + std::to_string(k);
                if (k % 2)
                    ini.WriteInt("section" + std::to_string(t % 3), key, t * 1000 + k);
                else
                    ini.WriteStrings("section" + std::to_string(t % 3),
                                     {{key, std::to_string(t * 1000 + k)}});
            }
        });
    }
    for (auto& t : threads) t.join();
    IniFile ini(path);
    // Read only after the joins. Thread 5 and key 7, for example, must give 5007 for "5_7" in
    // section2. The default -1 is never a written value, so a lost key can't pass as a stored one.
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInt("section" + std::to_string(t % 3),
                                  std::to_string(t) + "_" + std::to_string(k), -1),
                      t * 1000 + k);
}

TEST(KestrelIniFile, DeletesKeysAndSections) {
    TempDir dir;
    IniFile ini(dir.File("a.ini"));
    ini.WriteStrings("one", {{"a", "1"}, {"b", "2"}});
    ini.WriteStrings("two", {{"c", "3"}});
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(ini.DeleteKey("one", "a"));
    EXPECT_TRUE(ini.DeleteSection("two"));
    // Deleting the section takes its header line with it, while deleting one key leaves its
    // section and the other key in place.
    EXPECT_EQ(testsupport::ReadFile(dir.File("a.ini")), "[one]\nb=2\n");
}

}  // namespace
