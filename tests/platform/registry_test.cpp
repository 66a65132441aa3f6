#include "platform/registry.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform;

namespace {

const char kToviKey[] = "HKCU\\SOFTWARE\\KyoSoft\\Tovi";

// Runs `body` in a child process and returns its exit status (the child's result).
template <typename Body>
int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(Registry, ValuesKeepTheirTypeAndBytes) {
    testsupport::TempDir tmp;
    Registry reg(tmp.File("registry.ini"));
    const std::string chinese = Cp936FromUtf8("游戏目录");
    const std::string strings[][2] = {
        {"App", "/opt/tovi/tovi"},
        {"Path", "C:\\Games\\" + chinese + "\\"},
        {"Odd", "100% = [x]; @ \"q\"\r\nline two  "},
        {"Empty", ""},
        {"", "the default value"},
        {"@", "a value named @"},
        {"name=with[odd];chars", "x"},
    };
    for (const auto& [name, value] : strings) ASSERT_TRUE(reg.SetString(kToviKey, name, value));
    ASSERT_TRUE(reg.SetU32(kToviKey, "AutoRun", 4294967295u));
    ASSERT_TRUE(reg.SetU64(kToviKey, "Big", 18446744073709551615ull));
    const std::vector<uint8_t> blob = {0x00, 0x0A, 0xFF, 0x25, 0x00};
    ASSERT_TRUE(reg.SetBinary(kToviKey, "Blob", blob.data(), blob.size()));
    ASSERT_TRUE(reg.SetBinary(kToviKey, "NoBytes", nullptr, 0));

    Registry again(tmp.File("registry.ini"));
    for (const auto& [name, value] : strings) EXPECT_EQ(again.GetString(kToviKey, name), value);
    EXPECT_EQ(again.GetU32(kToviKey, "AutoRun"), 4294967295u);
    EXPECT_EQ(again.GetU64(kToviKey, "Big"), 18446744073709551615ull);
    EXPECT_EQ(again.GetBinary(kToviKey, "Blob"), blob);
    EXPECT_EQ(again.GetBinary(kToviKey, "NoBytes"), std::vector<uint8_t>());
    EXPECT_NE(testsupport::ReadFile(tmp.File("registry.ini")).find("18446744073709551615"),
              std::string::npos);

    // A value of another type, or one that is missing, reads as nothing.
    EXPECT_EQ(again.GetU32(kToviKey, "Big"), std::nullopt);
    EXPECT_EQ(again.GetU64(kToviKey, "AutoRun"), std::nullopt);
    EXPECT_EQ(again.GetString(kToviKey, "Blob"), std::nullopt);
    EXPECT_EQ(again.GetString(kToviKey, "Missing"), std::nullopt);
    EXPECT_EQ(again.GetString("HKCU\\Software\\Other", "App"), std::nullopt);

    // A value changes its type when written with another.
    ASSERT_TRUE(reg.SetString(kToviKey, "AutoRun", "1"));
    EXPECT_EQ(reg.GetU32(kToviKey, "AutoRun"), std::nullopt);
    EXPECT_EQ(reg.GetString(kToviKey, "AutoRun"), "1");
}

TEST(Registry, KeyPathsAndNamesIgnoreCase) {
    testsupport::TempDir tmp;
    Registry reg(tmp.File("registry.ini"));
    ASSERT_TRUE(reg.SetU32("HKCU\\Software\\Tovi", "UserID", 1));
    ASSERT_TRUE(reg.SetU32("hkcu\\SOFTWARE\\tovi\\", "userid", 2));
    EXPECT_EQ(reg.GetU32("\\HKCU\\\\software\\TOVI", "USERID"), 2u);
    EXPECT_EQ(reg.GetU32("HKCU\\Software", "UserID"), std::nullopt);  // no parent lookup
    EXPECT_FALSE(reg.SetU32("\\\\", "x", 1));
    EXPECT_FALSE(reg.SetU32("", "x", 1));
    EXPECT_FALSE(Registry("").SetU32("HKCU\\A", "x", 1));
}

TEST(Registry, DeletingValuesAndKeysWithTheirSubkeys) {
    testsupport::TempDir tmp;
    Registry reg(tmp.File("registry.ini"));
    const std::string clsid = "HKCU\\Software\\Classes\\CLSID\\{6A3D}";
    ASSERT_TRUE(reg.SetString(clsid, "", "ToviCom Class"));
    ASSERT_TRUE(reg.SetString(clsid + "\\InprocServer32", "", "/opt/tovi/libtovibridge.so"));
    ASSERT_TRUE(reg.SetString(clsid + "\\InprocServer32", "ThreadingModel", "Apartment"));
    ASSERT_TRUE(reg.SetString(clsid + "X", "", "a sibling that shares the prefix"));
    ASSERT_TRUE(reg.SetString(kToviKey, "App", "/opt/tovi/tovi"));
    ASSERT_TRUE(reg.SetString(kToviKey, "AutoRun", "0"));

    EXPECT_TRUE(reg.DeleteValue(kToviKey, "autorun"));
    EXPECT_FALSE(reg.DeleteValue(kToviKey, "AutoRun"));  // nothing left to delete
    EXPECT_EQ(reg.GetString(kToviKey, "AutoRun"), std::nullopt);
    EXPECT_EQ(reg.GetString(kToviKey, "App"), "/opt/tovi/tovi");

    EXPECT_TRUE(reg.DeleteKey("hkcu\\software\\classes\\clsid\\{6a3d}"));
    EXPECT_EQ(reg.GetString(clsid, ""), std::nullopt);
    EXPECT_EQ(reg.GetString(clsid + "\\InprocServer32", "ThreadingModel"), std::nullopt);
    EXPECT_EQ(reg.GetString(clsid + "X", ""), "a sibling that shares the prefix");
    EXPECT_EQ(reg.GetString(kToviKey, "App"), "/opt/tovi/tovi");
    EXPECT_FALSE(reg.DeleteKey(clsid));
}

TEST(Registry, EmptyKeysExistUntilTheyOrAParentAreDeleted) {
    testsupport::TempDir tmp;
    Registry reg(tmp.File("registry.ini"));
    const std::string classes = "HKCU\\Software\\Classes";
    EXPECT_FALSE(reg.KeyExists(classes + "\\CLSID"));
    ASSERT_TRUE(reg.CreateKey(classes + "\\CLSID"));
    ASSERT_TRUE(reg.CreateKey(classes + "\\clsid"));  // already there: unchanged
    ASSERT_TRUE(reg.CreateKey(classes + "\\CLSID\\{6A3D}\\Programmable"));
    EXPECT_TRUE(reg.KeyExists(classes + "\\CLSID\\{6A3D}\\Programmable"));
    EXPECT_TRUE(reg.KeyExists(classes + "\\CLSID\\{6A3D}"));  // a parent of a key exists
    EXPECT_TRUE(reg.KeyExists(classes));
    EXPECT_FALSE(reg.KeyExists(classes + "\\CLSI"));
    EXPECT_EQ(reg.GetString(classes + "\\CLSID", ""), std::nullopt);  // no values of its own

    // Values go into the created key; the text form keeps one section per key.
    ASSERT_TRUE(reg.SetString(classes + "\\CLSID", "x", "1"));
    EXPECT_EQ(reg.GetString(classes + "\\CLSID", "X"), "1");
    const std::string text = testsupport::ReadFile(reg.file());
    EXPECT_EQ(text.find("[HKCU\\Software\\Classes\\CLSID]"),
              text.rfind("[HKCU\\Software\\Classes\\CLSID]"));

    EXPECT_TRUE(reg.DeleteKey(classes + "\\CLSID\\{6A3D}"));
    EXPECT_FALSE(reg.KeyExists(classes + "\\CLSID\\{6A3D}\\Programmable"));
    EXPECT_TRUE(reg.KeyExists(classes + "\\CLSID"));
    EXPECT_FALSE(reg.CreateKey("\\"));
    EXPECT_FALSE(Registry("").KeyExists(classes));
}

TEST(Registry, ASecondProcessSeesWhatTheFirstWrote) {
    testsupport::TempDir tmp;
    const std::string file = tmp.File("registry.ini");
    Registry reg(file);
    ASSERT_TRUE(reg.SetU64(kToviKey, "Big", 18446744073709551615ull));
    ASSERT_EQ(reg.GetString(kToviKey, "FromChild"), std::nullopt);  // now cached here

    int child = InChild([&] {
        Registry other(file);
        if (other.GetU64(kToviKey, "Big") != 18446744073709551615ull) return 1;
        return other.SetString(kToviKey, "FromChild", "hello") ? 0 : 2;
    });
    ASSERT_EQ(child, 0);
    EXPECT_EQ(reg.GetString(kToviKey, "FromChild"), "hello");
    EXPECT_EQ(reg.GetU64(kToviKey, "Big"), 18446744073709551615ull);
}

TEST(Registry, WritersInTwoProcessesLoseNothing) {
    testsupport::TempDir tmp;
    const std::string file = tmp.File("registry.ini");
    constexpr uint32_t kValues = 60;
    auto writeAll = [&](const std::string& who) {
        Registry reg(file);
        for (uint32_t i = 0; i < kValues; ++i)
            if (!reg.SetU32(kToviKey, who + std::to_string(i), i)) return false;
        return true;
    };
    pid_t pid = fork();
    if (pid == 0) _exit(writeAll("child") ? 0 : 1);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(writeAll("parent"));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Registry reg(file);
    for (const char* who : {"child", "parent"})
        for (uint32_t i = 0; i < kValues; ++i)
            EXPECT_EQ(reg.GetU32(kToviKey, who + std::to_string(i)), i) << who << i;
}

TEST(Registry, TheUsersFileLivesInTheConfigFolderAndIsPrivate) {
    testsupport::TempDir tmp;
    setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    Registry reg;
    EXPECT_EQ(reg.file(), tmp.path() + "/tovi/registry.ini");
    ASSERT_TRUE(reg.SetString(kToviKey, "App", "/opt/tovi/tovi"));
    for (const char* name : {"/tovi/registry.ini", "/tovi/registry.ini.lock"}) {
        struct stat st {};
        ASSERT_EQ(stat((tmp.path() + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(
        InChild([&] { return Registry().GetString(kToviKey, "App") == "/opt/tovi/tovi" ? 0 : 1; }),
        0);
}
