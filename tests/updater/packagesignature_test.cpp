/*
 * Checks that a package file verifies only when its content, version, listed size, signature and
 * key all belong together. One valid set is made first, and each failing case then changes a
 * single part of it, so a wrong result points to the part that was not checked.
 */
#include "packagesignature.h"

#include "platform/base64.h"
#include "standin/updatepackage.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

using namespace updater;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(PackageSignature, HoldsOnlyForThePackageItWasMadeFor) {
    TempDir tmp;
    const std::string package = standin::BuildZip({{"a.txt", "alpha"}});
    const auto size = static_cast<uint32_t>(package.size());
    const std::string path = tmp.File("p.zip");
    WriteFile(path, package);
    const std::string good = standin::SignPackage(7, size, package);
    const std::string key(standin::kTestUpdateSigningPublicKey);
    // 88 base64 characters, padding included, stand for 64 bytes: 22 groups of four characters.
    ASSERT_EQ(good.size(), 88u);

    struct Case {
        const char* name;
        std::string content;
        uint32_t version;
        uint32_t size;
        std::string signature;
        std::string key;
        bool valid;
    };
    std::string flipped = good;
    // Choosing between two letters guarantees a real change, whatever character stood there, and
    // the text remains valid base64.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    std::string altered = package;
    // Flipping one bit keeps the length the same, so comparing sizes cannot reveal this change.
    altered[altered.size() / 2] ^= 1;
    const std::string otherKey = platform::EncodeBase64(std::string(32, '\x11'));
    for (const auto& c : std::vector<Case>{
             {"valid", package, 7, size, good, key, true},
             {"other version", package, 8, size, good, key, false},
             {"other listed size", package, 7, size + 1, good, key, false},
             {"longer file", package + "x", 7, size, good, key, false},
             {"altered byte", altered, 7, size, good, key, false},
             {"flipped signature", package, 7, size, flipped, key, false},
             {"empty signature", package, 7, size, "", key, false},
             {"signature not base64", package, 7, size, good.substr(0, 87) + "*", key, false},
             {"other key", package, 7, size, good, otherKey, false},
             {"no key", package, 7, size, good, "", false},
         }) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same path, so the file on disk always matches the row being
        // checked.
        WriteFile(path, c.content);
        EXPECT_EQ(VerifyPackageFile(path, c.version, c.size, c.signature, c.key), c.valid);
    }
    // A missing file yields false even though all other arguments are good.
    EXPECT_FALSE(VerifyPackageFile(tmp.File("missing.zip"), 7, size, good, key));
}

}  // namespace
