#include "platform/privateprofile.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

TEST(PrivateProfile, StructEncodingIsHexBytesAndByteSum) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("stat.ini");
    struct Case {
        std::vector<uint8_t> bytes;
        const char* stored;
    } cases[] = {
        {{6}, "0606"},
        {{}, "00"},
        {{0x00, 0xFF}, "00FFFF"},
        {{0xAB, 0xCD, 0xEF}, "ABCDEF67"},  // 0x267 keeps its low byte
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            WritePrivateProfileStruct("CONTROLLER", "k", c.bytes.data(), c.bytes.size(), ini));
        EXPECT_EQ(GetPrivateProfileString("CONTROLLER", "k", "", ini), c.stored);
        std::vector<uint8_t> back(c.bytes.size(), 0x5A);
        EXPECT_TRUE(GetPrivateProfileStruct("CONTROLLER", "k", back.data(), back.size(), ini));
        EXPECT_EQ(back, c.bytes) << c.stored;
    }
}

TEST(PrivateProfile, StructWithWrongChecksumOrLengthIsRefused) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("a.ini");
    testsupport::WriteFile(ini,
                           "[S]\nbadsum=0607\nlong=060606\nshort=06\nnothex=0G06\nlower=0a0a\n");
    struct Case {
        const char* key;
        bool accepted;
    } cases[] = {
        {"badsum", false}, {"long", false},    {"short", false},
        {"nothex", false}, {"missing", false}, {"lower", true},
    };
    for (const auto& c : cases) {
        uint8_t out = 0x77;
        EXPECT_EQ(GetPrivateProfileStruct("S", c.key, &out, 1, ini), c.accepted) << c.key;
        EXPECT_EQ(out, c.accepted ? 0x0A : 0x77) << c.key;  // untouched when refused
    }
}

TEST(PrivateProfile, EightThreadsWritingOneFileLoseNoKey) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("shared.ini");
    constexpr int kThreads = 8;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                // Half the threads share one section, the others have their own.
                std::string section = t % 2 ? "Shared" : "Own" + std::to_string(t);
                EXPECT_TRUE(WritePrivateProfileString(section, key, std::to_string(t * k), ini));
            }
        });
    }
    for (auto& th : threads) th.join();

    // Check what reached the disk, not the cache.
    const std::string text = testsupport::ReadFile(ini);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            std::string line = "t" + std::to_string(t) + "k" + std::to_string(k) + "=" +
                               std::to_string(t * k) + "\n";
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    EXPECT_EQ(GetPrivateProfileKeyNames("shared", ini).size(), size_t(kThreads / 2 * kKeys));
}

TEST(PrivateProfile, NamesIgnoreCaseButNotDoubleByteCharacters) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("tovi.ini");
    ASSERT_TRUE(WritePrivateProfileString("Tovi", "UserID", "1", ini));
    EXPECT_EQ(GetPrivateProfileString("TOVI", "userid", "-", ini), "1");
    ASSERT_TRUE(WritePrivateProfileString("tOVI", "USERID", "2", ini));
    EXPECT_EQ(testsupport::ReadFile(ini), "[Tovi]\nUSERID=2\n");  // one section, one key

    // CP936 characters whose second byte looks like "A" and "a" are different characters, and a
    // second byte "]" does not end a section name.
    const std::string upper = "\x81\x41", lower = "\x81\x61", bracket = "\xB0\x5D";
    ASSERT_TRUE(WritePrivateProfileString(upper, "k", "upper", ini));
    ASSERT_TRUE(WritePrivateProfileString(lower, "k", "lower", ini));
    ASSERT_TRUE(WritePrivateProfileString(bracket, "k" + upper, "bracket", ini));
    EXPECT_EQ(GetPrivateProfileString(upper, "K", "", ini), "upper");
    EXPECT_EQ(GetPrivateProfileString(lower, "K", "", ini), "lower");
    EXPECT_EQ(GetPrivateProfileString(bracket, "K" + upper, "", ini), "bracket");
    EXPECT_EQ(GetPrivateProfileString(bracket, "K" + lower, "none", ini), "none");
    EXPECT_EQ(GetPrivateProfileSectionNames(ini),
              (std::vector<std::string>{"Tovi", upper, lower, bracket}));
}

TEST(PrivateProfile, IntegersReadLikeThePlatformCall) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("n.ini");
    testsupport::WriteFile(
        ini,
        "[N]\nplain=42\nneg=-7\nplus=+5\ntail=12abc\nword=abc\nempty=\n"
        "blanks=  9  \nhex=0x10\nwrap=4294967295\nquoted=\"15\"\nover=99999999999\n");
    // Too many digits give the largest unsigned value ("over"), never what they wrap to.
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"plain", 42}, {"neg", -7}, {"plus", 5},  {"tail", 12},   {"word", 0},     {"empty", 99},
        {"blanks", 9}, {"hex", 0},  {"wrap", -1}, {"quoted", 15}, {"missing", 99}, {"over", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, ini), c.expected) << c.key;
}

TEST(PrivateProfile, WritingKeepsTheRestOfTheFile) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("reg.cfg");
    testsupport::WriteFile(ini,
                           "; settings\r\n"
                           "[REG_SERVER_UDP]\r\n"
                           "domain = reg.example.com \r\n"
                           "port=7000\r\n"
                           "not a key line\r\n"
                           ";port=1\r\n"
                           "port=8000\r\n"
                           "\r\n"
                           "[CHECK_SERVER]\r\n"
                           "host='127.0.0.1:8080'\r\n");
    EXPECT_EQ(GetPrivateProfileString("REG_SERVER_UDP", "domain", "", ini), "reg.example.com");
    EXPECT_EQ(GetPrivateProfileString("CHECK_SERVER", "host", "", ini), "127.0.0.1:8080");
    EXPECT_EQ(GetPrivateProfileInt("REG_SERVER_UDP", "port", 0, ini), 7000);  // first wins
    EXPECT_EQ(GetPrivateProfileString("REG_SERVER_UDP", "not a key line", "-", ini), "-");
    EXPECT_EQ(GetPrivateProfileKeyNames("reg_server_udp", ini),
              (std::vector<std::string>{"domain", "port"}));

    ASSERT_TRUE(WritePrivateProfileString("REG_SERVER_UDP", "port", "7001", ini));
    ASSERT_TRUE(WritePrivateProfileString("REG_SERVER_UDP", "new", "1", ini));
    ASSERT_TRUE(WritePrivateProfileString("NEW_SECTION", "a", "b", ini));
    EXPECT_EQ(testsupport::ReadFile(ini),
              "; settings\r\n"
              "[REG_SERVER_UDP]\r\n"
              "domain = reg.example.com \r\n"
              "port=7001\r\n"
              "not a key line\r\n"
              ";port=1\r\n"
              "port=8000\r\n"
              "new=1\r\n"
              "\r\n"
              "[CHECK_SERVER]\r\n"
              "host='127.0.0.1:8080'\r\n"
              "[NEW_SECTION]\r\n"
              "a=b\r\n");

    // Deleting a key removes every copy of it; deleting a section removes its lines.
    ASSERT_TRUE(DeletePrivateProfileKey("reg_server_udp", "PORT", ini));
    EXPECT_EQ(GetPrivateProfileInt("REG_SERVER_UDP", "port", -1, ini), -1);
    ASSERT_TRUE(DeletePrivateProfileSection("check_server", ini));
    EXPECT_EQ(GetPrivateProfileSectionNames(ini),
              (std::vector<std::string>{"REG_SERVER_UDP", "NEW_SECTION"}));
    EXPECT_TRUE(DeletePrivateProfileKey("NO_SUCH", "key", ini));
    EXPECT_EQ(testsupport::ReadFile(ini),
              "; settings\r\n"
              "[REG_SERVER_UDP]\r\n"
              "domain = reg.example.com \r\n"
              "not a key line\r\n"
              ";port=1\r\n"
              "new=1\r\n"
              "\r\n"
              "[NEW_SECTION]\r\n"
              "a=b\r\n");
}

TEST(PrivateProfile, TextThatWouldChangeTheFileStructureIsRefused) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("safe.ini");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", ini));
    const std::string before = testsupport::ReadFile(ini);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "v\n[Evil]\nx=1"},
        {"S", "k", "v\r"},
        {"S\n", "k", "v"},
        {"S]x", "k", "v"},
        {"S", "k=x", "v"},
        {"S", "", "v"},
        {"", "k", "v"},
        {"S", ";k", "v"},
        {"S", " k", "v"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini))
            << c.section << "|" << c.key << "|" << c.value;
    EXPECT_EQ(testsupport::ReadFile(ini), before);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", tmp.File("missing/folder.ini")));
}

TEST(PrivateProfile, ChangesMadeByAnotherWriterAreSeen) {
    testsupport::TempDir tmp;
    const std::string ini = tmp.File("engine.ini");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "1", ini));
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", ini), "1");

    // Another program rewrites the file in place, then replaces it.
    testsupport::WriteFile(ini, "[S]\nk=22\n");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", ini), "22");
    testsupport::WriteFile(tmp.File("next"), "[S]\nk=333\nother=1\n");
    ASSERT_EQ(std::rename(tmp.File("next").c_str(), ini.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", ini), "333");

    // A write starts from what is on disk now, and keeps the file's mode.
    chmod(ini.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "4", ini));
    EXPECT_EQ(testsupport::ReadFile(ini), "[S]\nk=4\nother=1\n");
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    std::remove(ini.c_str());
    EXPECT_EQ(GetPrivateProfileString("S", "k", "gone", ini), "gone");
}
