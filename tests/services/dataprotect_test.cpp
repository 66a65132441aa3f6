// Protection of stored secrets: round trips, the key file, and texts that must not unprotect.

#include "services/dataprotect.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The loop seals and reopens each secret with one protector, so every round trip after the first
// relies on the key already stored in the folder.
TEST(DataProtect, ProtectedTextsComeBackOnlyUnderTheSameKey) {
    TempDir temp;
    CDataProtector protector(temp.path());
    // The explicit length 10 keeps the zero byte and what follows it; built from the pointer
    // alone, that string would end at "nul".
    const std::string secrets[] = {"", "p", "密码 with spaces & <xml>", std::string(1000, 'x'),
                                   std::string("nul\0inside", 10)};
    std::set<std::string> seen;
    for (const std::string& secret : secrets) {
        auto sealed = protector.Protect(secret);
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(CDataProtector::IsProtected(*sealed));
        // An empty string is found in any text, and a single letter can turn up in sealed text by
        // chance, so only longer secrets are searched for.
        if (secret.size() > 3) {
            EXPECT_EQ(sealed->find(secret), std::string::npos);
        }
        EXPECT_TRUE(seen.insert(*sealed).second);  // a fresh nonce every time
        auto plain = protector.Unprotect(*sealed);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, secret);
    }
    // The set above compares different secrets; this line shows that even equal ones seal
    // differently.
    EXPECT_NE(*protector.Protect("same"), *protector.Protect("same"));

    // The key: 32 bytes, readable by the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(protector.KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    TempDir other;
    CDataProtector stranger(other.path());
    // This must come before the stranger's first Protect, which creates a key in its folder.
    EXPECT_FALSE(stranger.Unprotect(*protector.Protect("secret")));  // no key there
    ASSERT_TRUE(stranger.Protect("x"));                              // now another key
    EXPECT_FALSE(stranger.Unprotect(*protector.Protect("secret")));
}

TEST(DataProtect, AlteredOrForeignTextsDoNotUnprotect) {
    TempDir temp;
    CDataProtector protector(temp.path());
    const std::string sealed = *protector.Protect("hunter2");
    std::string flipped = sealed;
    // Picking between two letters guarantees a real change: 'A' becomes 'B', anything else becomes
    // 'A'.
    flipped[sealed.size() / 2] = flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        flipped,
        sealed.substr(0, sealed.size() - 4),
        "{AES256GCM}",
        "{AES256GCM}!!!!",
        "{AES256GCM}AAAA",
        "hunter2",
        "",
    };
    for (const std::string& text : cases) EXPECT_FALSE(protector.Unprotect(text)) << text;
}

TEST(DataProtect, AKeyFileOthersCouldReadOrThatIsALinkIsNotUsed) {
    TempDir temp;
    CDataProtector protector(temp.path());
    const std::string sealed = *protector.Protect("secret");
    const std::string key = protector.KeyFile();

    ::chmod(key.c_str(), 0644);
    EXPECT_FALSE(protector.Unprotect(sealed));
    EXPECT_FALSE(protector.Protect("new"));  // nor replaced
    EXPECT_EQ(fs::file_size(key), 32u);
    ::chmod(key.c_str(), 0600);
    // Success here shows that the refused Protect left the key's bytes alone, which the size check
    // cannot tell.
    EXPECT_TRUE(protector.Unprotect(sealed));

    TempDir linked;
    // The target is a valid key with mode 0600 again, so the link alone causes the refusals below.
    fs::create_symlink(key, linked.File("data.key"));
    CDataProtector throughLink(linked.path());
    EXPECT_FALSE(throughLink.Unprotect(sealed));
    EXPECT_FALSE(throughLink.Protect("x"));

    CDataProtector nowhere("");
    EXPECT_FALSE(nowhere.Protect("x"));
    EXPECT_FALSE(nowhere.Unprotect(sealed));
}

TEST(DataProtect, CallersMakingTheKeyAtOnceAgreeOnOne) {
    TempDir temp;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back(
            [&, i] { sealed[i] = CDataProtector(temp.path()).Protect("k").value_or(""); });
    for (auto& t : threads) t.join();
    CDataProtector protector(temp.path());
    // A failed Protect left "" and a failed Unprotect gives "?", so neither can pass as "k".
    for (const auto& s : sealed) EXPECT_EQ(protector.Unprotect(s).value_or("?"), "k");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary files left
}

}  // namespace
