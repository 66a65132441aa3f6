/*
 * Checks how a package list becomes download entries, how the list is requested, and how the
 * staging folder is cleared. Parsing takes the reply's XML and a folder path, fills the list and
 * returns the number of entries kept, or -1 for a document it cannot use. The staging tests build
 * real files and links in a temporary folder, so that deletions can be checked on disk.
 */
#include "packagelistfetcher.h"
#include "stagingfolder.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace updater;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Values go into the XML as given, without escaping or checks, so a test can write numbers that
// are out of range. An empty url list still leaves an empty Packages element.
std::string Item(const std::string& version, const std::string& size,
                 const std::vector<std::string>& urls, const std::string& signature = "c2ln") {
    std::string xml =
        "<UpdateItem><Version>" + version + "</Version><FileSize>" + size + "</FileSize><Packages>";
    for (const auto& u : urls) xml += "<Url>" + u + "</Url>";
    return xml + "</Packages><Signature>" + signature + "</Signature></UpdateItem>";
}

TEST(PackageList, KeepsTheUsableItemsInListOrder) {
    TempDir tmp;
    const std::string staging = tmp.File("Updater.staging");
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Return>" +
        Item("3", "100", {"http://a.example/p/three.zip", "http://b.example:8080/q/three.zip"}) +
        Item("0", "100", {"http://a.example/zero.zip"}) +          // version 0
        Item("4294967296", "100", {"http://a.example/big.zip"}) +  // beyond 32 bits
        Item("-1", "100", {"http://a.example/neg.zip"}) +
        Item("5", "0", {"http://a.example/empty.zip"}) +  // size 0
        Item("6", "99999999999999999999", {"http://a.example/huge.zip"}) +
        "<UpdateItem/>" +                                             // no child elements
        Item("2", "4294967396", {"http://a.example/wrap.zip"}, "") +  // size keeps 32 bits
        Item("7", "10", {}) +                                         // no mirror
        Item("8", "10", {"nameonly.zip"}) + "</Return>";
    PackageList list;
    // Of the ten items, versions 3, 2, 7 and 8 remain. An unusable version or size drops only its
    // own item, and parsing goes on with the next.
    ASSERT_EQ(ParsePackageList(body, staging, list), 4);

    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].version, 3u);
    EXPECT_EQ(list[0].size, 100u);
    EXPECT_EQ(list[0].listedSize, 100u);
    EXPECT_EQ(list[0].mirrors, (std::vector<std::string>{"http://a.example/p/three.zip",
                                                         "http://b.example:8080/q/three.zip"}));
    // The name is the part of the url after its last slash.
    EXPECT_EQ(list[0].fileName, "three.zip");
    EXPECT_EQ(list[0].folder, staging);
    EXPECT_EQ(list[0].signature, "c2ln");
    EXPECT_EQ(list[1].version, 2u);
    // 4294967396 is 2^32 + 100, so the low 32 bits leave 100. The size 99999999999999999999 above
    // does not even fit 64 bits, and that item is dropped instead of being cut down.
    EXPECT_EQ(list[1].size, 100u);
    EXPECT_EQ(list[1].signature, "");
    // An item without mirrors is kept and counted, so code that uses the list must cope with an
    // empty file name and no url.
    EXPECT_EQ(list[2].fileName, "");
    EXPECT_TRUE(list[2].mirrors.empty());
    // With no slash in the url, the whole text serves as the file name.
    EXPECT_EQ(list[3].fileName, "nameonly.zip");
    // Nothing in this test creates the folder, so its presence shows that parsing prepares it.
    EXPECT_TRUE(fs::is_directory(staging));
}

// An empty Return is a valid answer with no packages and gives 0, which callers can tell apart
// from the -1 of an unusable document.
TEST(PackageList, ADocumentWithoutReturnFails) {
    TempDir tmp;
    PackageList list;
    EXPECT_EQ(ParsePackageList("<Other/>", tmp.File("s"), list), -1);
    EXPECT_EQ(ParsePackageList("not xml", tmp.File("s"), list), -1);
    EXPECT_EQ(ParsePackageList("<Return></Return>", tmp.File("s"), list), 0);
    EXPECT_TRUE(list.empty());
}

TEST(PackageList, RequestPathWritesSigned32BitNumbers) {
    PackageListFetcher fetcher;
    ASSERT_TRUE(fetcher.Setup(1, 7, 3000000000u, 3000000001u, 9, 42));
    // Versions above 2^31 - 1 appear as negative numbers: 3000000000 - 4294967296 = -1294967296.
    // The arguments 7 and 42 do not show up in the path.
    EXPECT_EQ(fetcher.RequestPath(),
              "/GetPackages.ashx?SoftID=1&StartVersion=-1294967296&EndVersion=-1294967295"
              "&Language=9");
    EXPECT_FALSE(fetcher.Setup(2, 7, 1, 2, 9, 42));
    // A range that ends before it starts is refused, while 5 to 5 below is a valid range of one
    // version.
    EXPECT_FALSE(fetcher.Setup(0, 7, 6, 5, 9, 42));
    EXPECT_TRUE(fetcher.Setup(0, 7, 5, 5, 9, 42));
}

TEST(StagingFolder, IsEmptiedWithoutFollowingLinks) {
    TempDir tmp;
    const std::string staging = tmp.File("Updater.staging");
    fs::create_directories(staging + "/sub/deeper");
    WriteFile(staging + "/sub/deeper/old.zip", "old");
    WriteFile(staging + "/readonly.txt", "r");
    // A read-only file must not stop the clearing.
    fs::permissions(staging + "/readonly.txt", fs::perms::owner_read);
    // Links to things outside: they go, what they point to stays.
    fs::create_directories(tmp.File("outside"));
    WriteFile(tmp.File("outside/precious.txt"), "keep me");
    // Following either link while deleting would destroy precious.txt, which lies outside the
    // staging folder.
    fs::create_directory_symlink(tmp.File("outside"), staging + "/linkdir");
    fs::create_symlink(tmp.File("outside/precious.txt"), staging + "/linkfile");

    ASSERT_TRUE(PrepareStagingFolder(staging));
    EXPECT_TRUE(fs::is_directory(staging));
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_EQ(ReadFile(tmp.File("outside/precious.txt")), "keep me");

    // A staging folder that is itself a link is replaced by a real folder.
    RemoveTree(staging);
    // The link can be made only once the real folder is gone, since creating it over an existing
    // path fails.
    fs::create_directory_symlink(tmp.File("outside"), staging);
    ASSERT_TRUE(PrepareStagingFolder(staging));
    EXPECT_FALSE(fs::is_symlink(staging));
    EXPECT_EQ(ReadFile(tmp.File("outside/precious.txt")), "keep me");

    // The root and an empty path must be turned down before anything is deleted.
    EXPECT_FALSE(RemoveTree("/"));
    EXPECT_FALSE(RemoveTree(""));
}

}  // namespace
