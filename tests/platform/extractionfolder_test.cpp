#include "platform/extractionfolder.h"

#include "filemodes.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using platform::ExtractionFolder;
using Parts = ExtractionFolder::Parts;
namespace fs = std::filesystem;

TEST(ExtractionFolder, EntryPathsStayInside) {
    struct Case {
        const char* path;
        std::optional<Parts> parts;
    };
    const std::vector<Case> cases = {
        {"a/b.txt", Parts{"a", "b.txt"}},
        {"./a//b/.", Parts{"a", "b"}},
        {"..a/b..", Parts{"..a", "b.."}},
        {"a\\b", Parts{"a\\b"}},  // a backslash is part of a name here
        {"", std::nullopt},
        {".", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/..", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractionFolder::SplitEntryPath(c.path), c.parts) << c.path;
    }
}

TEST(ExtractionFolder, LinksStayInside) {
    struct Case {
        Parts link;
        const char* target;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{"l"}, "x", true},
        {{"l"}, "./x/y", true},
        {{"d", "l"}, "../x", true},
        {{"d", "e", "l"}, "../../x/y", true},
        {{"l"}, "", false},
        {{"l"}, "/etc/passwd", false},
        {{"l"}, "../x", false},
        {{"d", "l"}, "../../x", false},
        {{"d", "l"}, ".././../x", false},
        // After a name, ".." could climb out of whatever that name links to.
        {{"d", "l"}, "x/..", false},
        {{"d", "e", "l"}, "../x/../y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractionFolder::LinkStaysInside(c.link, c.target), c.inside) << c.target;
    }
}

// A new file appears only when committed; until then, and after a drop, the older file stays and
// no temporary is left.  A link at the final name is replaced, never written through.
TEST(ExtractionFolder, FilesAppearWhole) {
    testsupport::TempDir tmp;
    fs::create_directories(tmp.File("dest"));
    testsupport::WriteFile(tmp.File("dest/keep.txt"), "old");
    testsupport::WriteFile(tmp.File("victim.txt"), "precious");
    fs::create_symlink("../victim.txt", tmp.File("dest/link.txt"));
    auto folder = ExtractionFolder::Open(tmp.File("dest"));
    ASSERT_NE(folder, nullptr);

    auto dropped = folder->CreateFile({"keep.txt"}, 0644);
    ASSERT_NE(dropped, nullptr);
    ASSERT_TRUE(dropped->Write("new", 3, 0));
    dropped.reset();

    auto replacing = folder->CreateFile({"link.txt"}, 0644);
    ASSERT_NE(replacing, nullptr);
    ASSERT_TRUE(replacing->Write("world", 5, 5));
    ASSERT_TRUE(replacing->Write("hello", 5, 0));
    ASSERT_TRUE(replacing->Commit(std::nullopt));

    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(tmp.File("dest")))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "link.txt"}));
    EXPECT_EQ(testsupport::ReadFile(tmp.File("dest/keep.txt")), "old");
    EXPECT_FALSE(fs::is_symlink(tmp.File("dest/link.txt")));
    EXPECT_EQ(testsupport::ReadFile(tmp.File("dest/link.txt")), "helloworld");
    EXPECT_EQ(testsupport::ReadFile(tmp.File("victim.txt")), "precious");
}

// An installed game is for its user to run and read: folders and programs 0755, other files
// 0644, whatever the umask and whatever modes the archive carries.
TEST(ExtractionFolder, InstalledFilesAndFoldersGetFixedModesWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(mask == 0 ? "umask 000" : "umask 077");
        testsupport::TempDir tmp;
        testsupport::ScopedUmask umask(mask);
        auto folder = ExtractionFolder::Open(tmp.File("new/game"));
        ASSERT_NE(folder, nullptr);
        ASSERT_TRUE(folder->MakeDirectory({"maps"}));
        const struct {
            const char* name;
            mode_t archived;
            unsigned installed;
        } files[] = {
            {"run.sh", 0777, 0755},   {"tool", 0700, 0755}, {"readme.txt", 0666, 0644},
            {"save.dat", 0600, 0644}, {"odd", 04755, 0755},
        };
        for (const auto& f : files) {
            auto file = folder->CreateFile({"bin", f.name}, f.archived);
            ASSERT_NE(file, nullptr) << f.name;
            ASSERT_TRUE(file->Write("x", 1, 0));
            ASSERT_TRUE(file->Commit(std::nullopt));
            EXPECT_EQ(testsupport::ModeOf(tmp.File("new/game/bin/") + f.name), f.installed)
                << f.name;
        }
        for (const char* made : {"new", "new/game", "new/game/maps", "new/game/bin"})
            EXPECT_EQ(testsupport::ModeOf(tmp.File(made)), 0755u) << made;
    }
}

// Folders on the way are made as needed, but never entered through a link, and a missing
// destination is made with its parents.
TEST(ExtractionFolder, FoldersOnTheWay) {
    testsupport::TempDir tmp;
    fs::create_directories(tmp.File("elsewhere"));
    auto folder = ExtractionFolder::Open(tmp.File("new/dest"));
    ASSERT_NE(folder, nullptr);
    fs::create_directory_symlink(tmp.File("elsewhere"), tmp.File("new/dest/away"));

    EXPECT_TRUE(folder->MakeDirectory({"a", "b", "c"}));
    EXPECT_TRUE(folder->MakeDirectory({"a", "b"}));  // already there
    EXPECT_TRUE(fs::is_directory(tmp.File("new/dest/a/b/c")));
    EXPECT_FALSE(folder->MakeDirectory({"away", "x"}));
    EXPECT_EQ(folder->CreateFile({"away", "x.txt"}, 0644), nullptr);
    EXPECT_FALSE(folder->MakeSymlink({"away", "l"}, "x"));
    EXPECT_TRUE(fs::is_empty(tmp.File("elsewhere")));

    testsupport::WriteFile(tmp.File("new/dest/file"), "f");
    EXPECT_FALSE(folder->MakeDirectory({"file"}));
    EXPECT_FALSE(folder->MakeDirectory({"file", "x"}));
}

// A hard link to a symbolic link is the same link text at another place: it is made only where
// that text still stays inside, and a refused one leaves nothing behind.
TEST(ExtractionFolder, HardLinksToSymbolicLinksAreJudgedWhereTheyLand) {
    testsupport::TempDir tmp;
    auto folder = ExtractionFolder::Open(tmp.File("dest"));
    ASSERT_NE(folder, nullptr);
    const Parts deep = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "up"};
    const std::string tenUp = "../../../../../../../../../..";  // the destination, from `deep`
    ASSERT_TRUE(folder->MakeSymlink(deep, tenUp));
    ASSERT_TRUE(folder->MakeSymlink({"d", "sibling"}, "../plain.txt"));
    testsupport::WriteFile(tmp.File("dest/plain.txt"), "p");

    struct Case {
        Parts link;
        Parts target;
        bool made;
    };
    Parts deepTwin = deep;
    deepTwin.back() = "twin";
    const std::vector<Case> cases = {
        {{"escape"}, deep, false},
        {{"x", "escape"}, deep, false},
        {deepTwin, deep, true},
        {{"e", "cousin"}, {"d", "sibling"}, true},
        {{"top"}, {"d", "sibling"}, false},
        {{"plain2"}, {"plain.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.back());
        errno = 0;
        EXPECT_EQ(folder->MakeHardlink(c.link, c.target), c.made);
        if (!c.made) {
            EXPECT_EQ(errno, EPERM);
        }
    }
    // Nothing below the destination leads out of it, and no temporary was left.
    const fs::path root = fs::canonical(tmp.File("dest"));
    size_t links = 0;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(item.path().filename().string().rfind(".tovi-", 0), std::string::npos);
        if (!item.is_symlink()) continue;
        ++links;
        const std::string resolved = fs::weakly_canonical(item.path()).string();
        EXPECT_EQ(resolved.rfind(root.string(), 0), 0u) << item.path() << " -> " << resolved;
    }
    EXPECT_EQ(links, 4u);  // up, twin, sibling, cousin
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.File("dest/escape"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.File("dest/top"))));
}
