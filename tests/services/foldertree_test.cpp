// Deleting folder trees: everything of ours goes, nothing outside does, protected folders and
// links are never followed.

#include "services/foldertree.h"

#include "platform/platformsettings.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Uses lstat, so a link counts as existing by itself, even when its target is gone. With stat, a
// dangling link left behind by a delete would go unnoticed.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(FolderTree, DeletesEverythingButNeverFollowsLinks) {
    TempDir dir;
    const std::string tree = dir.File("game");
    const std::string outside = dir.File("outside");
    ::mkdir(outside.c_str(), 0755);
    WriteFile(outside + "/keep.txt", "keep");

    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/bin").c_str(), 0755);
    ::mkdir((tree + "/bin/deep").c_str(), 0755);
    WriteFile(tree + "/a.txt", "a");
    WriteFile(tree + "/bin/game.exe", "x");
    // Written before the modes below are set, because a folder with mode 0555 takes no new files
    // from an ordinary user. Removing this file needs write permission on its folder, so the
    // folder's mode has to change before the file can go.
    WriteFile(tree + "/bin/deep/readonly.dat", "r");
    ::chmod((tree + "/bin/deep/readonly.dat").c_str(), 0444);
    ::chmod((tree + "/bin/deep").c_str(), 0555);  // a folder its owner may not change
    ::symlink(outside.c_str(), (tree + "/linked-folder").c_str());
    ::symlink((outside + "/keep.txt").c_str(), (tree + "/bin/linked-file").c_str());
    ::symlink("/nowhere", (tree + "/dangling").c_str());

    EXPECT_TRUE(DeleteFolderTree(tree, {}));
    EXPECT_FALSE(Exists(tree));
    // Both linked-folder and linked-file lead to this file, so it survives only if neither kind of
    // link is followed.
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
}

TEST(FolderTree, LeavesWhatIsNeitherFileNorFolder) {
    TempDir dir;
    const std::string tree = dir.File("game");
    ::mkdir(tree.c_str(), 0755);
    WriteFile(tree + "/a.txt", "a");
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0600), 0);

    // False does not mean that nothing happened: a.txt is gone, while the pipe stays and keeps its
    // parent folder from being removed.
    EXPECT_FALSE(DeleteFolderTree(tree, {}));
    EXPECT_TRUE(Exists(tree + "/pipe"));
    EXPECT_TRUE(Exists(tree));
    EXPECT_FALSE(Exists(tree + "/a.txt"));
}

TEST(FolderTree, RefusesWhatCannotBeAFolderTree) {
    TempDir dir;
    WriteFile(dir.File("file"), "f");
    ::mkdir(dir.File("real").c_str(), 0755);
    WriteFile(dir.File("real/inside.txt"), "i");
    ::symlink(dir.File("real").c_str(), dir.File("link").c_str());

    EXPECT_FALSE(DeleteFolderTree("", {}));
    EXPECT_FALSE(DeleteFolderTree(dir.File("missing"), {}));
    EXPECT_FALSE(DeleteFolderTree(dir.File("file"), {}));
    EXPECT_FALSE(DeleteFolderTree(dir.File("link"), {}));  // a link to a folder is not a folder
    EXPECT_TRUE(Exists(dir.File("file")));
    EXPECT_TRUE(Exists(dir.File("real/inside.txt")));
}

TEST(FolderTree, ProtectedFoldersAndTheirAncestorsStay) {
    TempDir dir;
    const std::string program = dir.File("home/user/tovi");
    ASSERT_EQ(
        std::system(("mkdir -p " + program + "/data " + dir.File("home/user/games/x")).c_str()), 0);
    WriteFile(program + "/data/keep.txt", "k");
    ::symlink(dir.File("home/user").c_str(), dir.File("userlink").c_str());
    // A guard covers the folder and what lies above it, not what lies below. With "/" in the list,
    // home/user/games can still be deleted at the end of the test.
    const std::vector<std::string> guarded{"/", program};

    // Some of these match a guarded folder only once dots and links are resolved:
    // home/user/games/.. is home/user, an ancestor of the program folder. Comparing the given text
    // alone would let them through.
    const std::string refused[] = {
        program,
        program + "/",
        dir.File("home/user"),
        dir.File("home"),
        dir.path(),
        dir.File("home/user/games/.."),  // the user folder under another name
        dir.File("userlink/tovi"),       // the program folder through a link above it
        dir.File("userlink/"),
        "/",
    };
    for (const std::string& folder : refused) {
        EXPECT_FALSE(DeleteFolderTree(folder, guarded)) << folder;
        // Checked after each refusal, since a delete can return false and still have removed part
        // of the tree.
        EXPECT_TRUE(Exists(program + "/data/keep.txt")) << folder;
    }
    // A sibling of the program folder is no ancestor of it.
    EXPECT_TRUE(DeleteFolderTree(dir.File("home/user/games"), guarded));
    EXPECT_FALSE(Exists(dir.File("home/user/games")));
}

TEST(FolderTree, ProtectionComparesWholeFolderNames) {
    // The second guard ends in a slash and still matches "/opt/tovi". "/home/an" is the start of
    // "/home/ann" as text but not a whole name in it, so it is free, as is "/home/anna".
    const std::vector<std::string> guarded{"/home/ann", "/opt/tovi/"};
    struct Case {
        const char* folder;
        bool isProtected;
    } cases[] = {
        {"/", true},           {"", true},
        {"/home", true},       {"/home/", true},
        {"/home/ann", true},   {"/opt", true},
        {"/opt/tovi", true},   {"/home/an", false},
        {"/home/anna", false}, {"/home/ann/games", false},
        {"/opt/tovi2", false}, {"/srv", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProtectedFolder(c.folder, guarded), c.isProtected) << c.folder;
    }
}

TEST(FolderTree, DefaultsProtectRootHomeAndTheProgramFolder) {
    std::vector<std::string> folders = DefaultProtectedFolders();
    auto has = [&](const std::string& f) {
        return std::find(folders.begin(), folders.end(), f) != folders.end();
    };
    EXPECT_TRUE(has("/"));
    EXPECT_TRUE(has(platform::ProgramDir()));
    // HOME may be unset or empty where the tests run; there is then no home folder to look for.
    if (const char* home = std::getenv("HOME"); home && *home) {
        EXPECT_TRUE(has(home));
    }
}

TEST(FolderTree, DeleteFileForceClearsTheReadOnlyMark) {
    TempDir dir;
    const std::string file = dir.File("tovibridge.so");
    WriteFile(file, "x");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(DeleteFileForce(file, true));
    EXPECT_FALSE(Exists(file));
    // A file that is already missing gives false, so a caller cannot read false as "still there".
    EXPECT_FALSE(DeleteFileForce(file, true));  // gone already
}

}  // namespace
