/*
 * Checks unpacking of zip archives to a folder, extraction of a single entry, and creation of
 * folder chains. A typical test builds an archive in a temporary folder with `WriteZip`, unpacks
 * it, then compares the return value, the resulting tree from `Tree` and the file contents. Tests
 * of the callbacks pass a `Seen` as the user pointer, which `OnEntry` both reads (names to skip)
 * and fills (entries seen). Two tests need more than that: one runs the external zip program, and
 * one forks a child that changes its working folder.
 */
#include "common/unzip.h"
#include "filemodes.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Tests fill this by position, as in `{"bad.bin", data, false, true}`, so the order of the fields
// matters. A name ending in "/" with empty data makes a folder entry.
struct ZipEntry {
    std::string name;  // stored as given
    std::string data;
    bool utf8Name = false;
    bool wrongCrc = false;  // stored raw with a CRC that does not match the data
};

// Builds an archive with minizip's writer, which stores any name it is given.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    // Append mode 0 starts a new archive. The ASSERT macros below return from this helper only, so
    // it must return void, and after a failure the calling test still runs on.
    zipFile zip = zipOpen64(path.c_str(), 0);
    ASSERT_NE(zip, nullptr);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        // The entry with the wrong CRC is opened in raw mode, where minizip writes the bytes as
        // they come. Method 0 (stored) therefore describes the data truthfully, and the CRC is the
        // only thing wrong with the entry.
        const int method = e.wrongCrc ? 0 : Z_DEFLATED;
        // Bit 11 of the general purpose flags marks the name as UTF-8. Without it a reader has to
        // assume some other encoding, which the code page test relies on.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, method, Z_DEFAULT_COMPRESSION, e.wrongCrc,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          0, e.utf8Name ? 1u << 11 : 0u, 0),
                  ZIP_OK);
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())),
                      ZIP_OK);
        }
        if (e.wrongCrc) {
            // In raw mode minizip computes neither size nor CRC, so both are handed over on
            // closing. Flipping the lowest bit of the true CRC guarantees a mismatch for whatever
            // data is used.
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                              static_cast<uInt>(e.data.size()));
            ASSERT_EQ(zipCloseFileInZipRaw64(zip, e.data.size(), crc ^ 1), ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
    }
    // Closing writes the central directory, without which the archive cannot be read back.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Every file and folder under `root`, as relative paths ("a/", "a/b.txt").
std::set<std::string> Tree(const std::string& root) {
    // A set makes the comparison independent of the order in which the file system lists its
    // entries.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(e.path(), root).string();
        // The added "/" makes a folder differ from a file of the same name, so a folder entry
        // unpacked as an empty file would show up in the comparison.
        names.insert(e.is_directory() ? name + "/" : name);
    }
    return names;
}

// One refused name makes the whole result false, yet the acceptable entries before and after it
// are still written.
TEST(UnzipToFolder, HostileNamesAreRefusedWhileTheRealFilesLand) {
    TempDir tmp;
    const std::string zip = tmp.File("hostile.zip");
    const std::string nested = Pattern(10000, 1);
    // The refused names cover climbing with either slash, an absolute path and drive letters with
    // and without a slash. "docs/../../up.txt" starts harmlessly: "docs/.." is the target itself,
    // and only the second ".." leaves it. A backslash alone is no reason for refusal, as
    // "docs\\readme.txt" becomes a file in "docs/".
    WriteZip(zip, {
                      {"game/bin/run.dat", nested},  // no folder entries before it
                      {"../escape.txt", "x"},
                      {tmp.File("absolute.txt"), "x"},  // "/tmp/.../absolute.txt"
                      {"empty.txt", ""},
                      {"C:/drive.txt", "x"},
                      {"c:drive.txt", "x"},
                      {"..\\back.txt", "x"},
                      {"docs/../../up.txt", "x"},
                      {"docs\\readme.txt", "read me"},  // written on Windows
                      {"notes/", ""},
                  });
    // The target lies several levels deep so that an escaping entry would still land inside the
    // temporary folder: "../escape.txt" would become "out/deep/escape.txt".
    const std::string target = tmp.File("out/deep/target");

    EXPECT_FALSE(UnzipToFolder(zip, target, nullptr, nullptr, nullptr));

    // Listing the whole temporary folder, not just the target, is what reveals an entry written
    // outside the target.
    EXPECT_EQ(Tree(tmp.path()),
              (std::set<std::string>{"hostile.zip", "out/", "out/deep/", "out/deep/target/",
                                     "out/deep/target/game/", "out/deep/target/game/bin/",
                                     "out/deep/target/game/bin/run.dat",
                                     "out/deep/target/empty.txt", "out/deep/target/docs/",
                                     "out/deep/target/docs/readme.txt", "out/deep/target/notes/"}));
    EXPECT_EQ(ReadFile(target + "/game/bin/run.dat"), nested);
    EXPECT_TRUE(fs::is_regular_file(target + "/empty.txt"));
    EXPECT_EQ(fs::file_size(target + "/empty.txt"), 0u);
    EXPECT_EQ(ReadFile(target + "/docs/readme.txt"), "read me");
}

TEST(UnzipToFolder, CleanArchiveSucceedsAndReplacesOldFiles) {
    TempDir tmp;
    const std::string zip = tmp.File("clean.zip");
    const std::string big = Pattern(9000, 2);
    WriteZip(zip, {{"a/b/c.txt", "new"}, {"top.bin", big}, {"empty/", ""}});
    const std::string target = tmp.File("out/");  // a trailing "/" is accepted
    fs::create_directories(target + "a/b");
    // The old text is longer than the new one on purpose. Overwriting without truncating would
    // leave "new and longer" instead of "new".
    WriteFile(target + "a/b/c.txt", "old and longer");

    EXPECT_TRUE(UnzipToFolder(zip, target, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFile(target + "a/b/c.txt"), "new");
    EXPECT_EQ(ReadFile(target + "top.bin"), big);
    EXPECT_TRUE(fs::is_directory(target + "empty"));
}

// What an unpacking creates is private unless the caller asks for wider modes (the updater's
// program files), whatever the umask.
TEST(UnzipToFolder, CreatedFilesAndFoldersGetTheModesAskedForWhateverTheUmask) {
    // With `nullopt` the modes argument is left out of the calls below, so the first case tests
    // the functions' own defaults.
    const struct {
        const char* what;
        std::optional<UnzipModes> modes;
        unsigned file, folder;
    } cases[] = {
        {"default", std::nullopt, 0600, 0700},
        {"program files", UnzipModes{0644, 0755}, 0644, 0755},
    };
    TempDir tmp;
    const std::string zip = tmp.File("modes.zip");
    WriteZip(zip, {{"a/b/c.txt", "c"}, {"top.txt", "t"}, {"empty/", ""}});
    // With a umask of 0 the system masks nothing, so modes that are too wide become visible. Under
    // 022, for example, a file created with 0666 would end up as 0644 and pass the second case by
    // luck.
    testsupport::ScopedUmask umask(0);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder (out1, out2), since folders left by an earlier case would
        // keep their old modes.
        const std::string target = tmp.File("out" + std::to_string(++n));
        ASSERT_TRUE(c.modes ? UnzipToFolder(zip, target + "/x", nullptr, nullptr, nullptr, *c.modes)
                            : UnzipToFolder(zip, target + "/x", nullptr, nullptr, nullptr));
        const std::map<std::string, unsigned> expected = {
            {"x", c.folder},         {"x/a", c.folder},     {"x/a/b", c.folder},
            {"x/a/b/c.txt", c.file}, {"x/top.txt", c.file}, {"x/empty", c.folder},
        };
        EXPECT_EQ(testsupport::ModesUnder(target), expected);
        // The map above holds paths below `target`, so `target` itself, created only as a parent
        // of "x", needs its own check.
        EXPECT_EQ(testsupport::ModeOf(target), c.folder) << "a parent made on the way";

        // This file goes into `target` only after the modes were collected, otherwise it would
        // appear as an extra item in that map.
        const std::string one = target + "/one.txt";
        ASSERT_TRUE(c.modes ? UnzipOneFile(zip, "top.txt", one, nullptr, nullptr, nullptr, *c.modes)
                            : UnzipOneFile(zip, "top.txt", one, nullptr, nullptr, nullptr));
        EXPECT_EQ(testsupport::ModeOf(one), c.file);
    }
}

// Shared between a test and `OnEntry`: the test sets `skip` before unpacking and reads `entries`
// afterwards.
struct Seen {
    std::vector<std::string> entries;  // name, "c" (or "0" for no compressed bytes), size
    std::set<std::string> skip;
};

// A nonzero result refuses the entry. The entry is recorded before that decision, so skipped ones
// are listed too. Of the compressed size only zero or nonzero is kept, because the exact number
// depends on the deflate implementation: a one-byte file gives "skip.me c 1".
int OnEntry(void* user, const char* name, uint64_t compressed, uint64_t uncompressed) {
    auto* seen = static_cast<Seen*>(user);
    seen->entries.push_back(name + std::string(compressed > 0 ? " c " : " 0 ") +
                            std::to_string(uncompressed));
    return seen->skip.count(name) ? 1 : 0;
}

// Refuses every block that starts with 'X'.
int DropXBlocks(void*, const char* block, uint32_t length) {
    // Checking the length first keeps an empty block from being read. Only the first byte decides,
    // so a block with an 'X' further in is kept.
    return length > 0 && block[0] == 'X' ? 1 : 0;
}

TEST(UnzipToFolder, CallbacksSeeEveryEntryAndCanSkipEntriesAndBlocks) {
    TempDir tmp;
    const std::string zip = tmp.File("cb.zip");
    // The runs match the 4096-byte blocks in which data reaches the callback: 4096 + 4096 + 100 =
    // 8292 bytes, with the 'X' run filling exactly the second block. With another block size the
    // expected output below would no longer hold.
    const std::string blocks =
        std::string(4096, 'a') + std::string(4096, 'X') + std::string(100, 'c');
    WriteZip(zip, {{"dir/", ""}, {"dir/blocks.txt", blocks}, {"skip.me", "s"}, {"keep.txt", "k"}});
    Seen seen;
    seen.skip = {"skip.me"};
    const std::string target = tmp.File("out");

    // Entries and blocks refused by a callback do not count as failures, so the result stays true.
    EXPECT_TRUE(UnzipToFolder(zip, target, &seen, OnEntry, DropXBlocks));
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"dir/ 0 0", "dir/blocks.txt c 8292",
                                                      "skip.me c 1", "keep.txt c 1"}));
    // The refused block is left out and reading went on.
    EXPECT_EQ(ReadFile(target + "/dir/blocks.txt"), std::string(4096, 'a') + std::string(100, 'c'));
    EXPECT_FALSE(fs::exists(target + "/skip.me"));
    EXPECT_EQ(ReadFile(target + "/keep.txt"), "k");

    // A skipped folder entry is not created.
    Seen skipFolder;
    const std::string target2 = tmp.File("out2");
    WriteZip(tmp.File("folder.zip"), {{"dir/", ""}, {"lonely/", ""}});
    skipFolder.skip = {"lonely/"};
    EXPECT_TRUE(UnzipToFolder(tmp.File("folder.zip"), target2, &skipFolder, OnEntry, nullptr));
    EXPECT_TRUE(fs::is_directory(target2 + "/dir"));
    EXPECT_FALSE(fs::exists(target2 + "/lonely"));
}

TEST(UnzipToFolder, CrcMismatchIsAFailure) {
    TempDir tmp;
    // The last two values are `utf8Name` = false and `wrongCrc` = true.
    WriteZip(tmp.File("crc.zip"), {{"bad.bin", Pattern(5000, 3), false, true}});
    EXPECT_FALSE(UnzipToFolder(tmp.File("crc.zip"), tmp.File("out"), nullptr, nullptr, nullptr));
    EXPECT_FALSE(UnzipOneFile(tmp.File("crc.zip"), "bad.bin", tmp.File("one.bin"), nullptr, nullptr,
                              nullptr));
    // The same archive with a correct CRC extracts.
    WriteZip(tmp.File("good.zip"), {{"bad.bin", Pattern(5000, 3)}});
    // This unpacks into the same "out" as the failed attempt, so anything left there must not get
    // in the way.
    EXPECT_TRUE(UnzipToFolder(tmp.File("good.zip"), tmp.File("out"), nullptr, nullptr, nullptr));
}

TEST(UnzipToFolder, UnusableArchivesFail) {
    TempDir tmp;
    WriteFile(tmp.File("not.zip"), "this is not an archive");
    // A well-formed archive without entries counts as a failure too, just like a missing or
    // unreadable one.
    WriteZip(tmp.File("empty.zip"), {});
    for (const char* name : {"missing.zip", "not.zip", "empty.zip"}) {
        EXPECT_FALSE(UnzipToFolder(tmp.File(name), tmp.File("out"), nullptr, nullptr, nullptr))
            << name;
        EXPECT_FALSE(UnzipOneFile(tmp.File(name), "a", tmp.File("one"), nullptr, nullptr, nullptr))
            << name;
        // A failed extraction must not leave an empty output file behind.
        EXPECT_FALSE(fs::exists(tmp.File("one")));
    }
}

TEST(UnzipToFolder, NamesInTheSystemCodePageOrFlaggedUtf8LandUnderTheirUnicodeNames) {
    TempDir tmp;
    // The GBK bytes are stored without the UTF-8 flag, while the second archive holds the same
    // name as flagged UTF-8. Both have to end up under one name on disk.
    const std::string gbkName = platform::Cp936FromUtf8("游戏/说明.txt");
    WriteZip(tmp.File("gbk.zip"), {{gbkName, "gbk"}});
    WriteZip(tmp.File("utf8.zip"), {{"游戏/说明.txt", "utf8", true}});

    // Both runs append to this one record. The contents differ in length ("gbk" is 3 bytes, "utf8"
    // is 4), which tells the two otherwise equal names apart.
    Seen seen;
    EXPECT_TRUE(UnzipToFolder(tmp.File("gbk.zip"), tmp.File("a"), &seen, OnEntry, nullptr));
    EXPECT_TRUE(UnzipToFolder(tmp.File("utf8.zip"), tmp.File("b"), &seen, OnEntry, nullptr));
    EXPECT_EQ(ReadFile(tmp.File("a/游戏/说明.txt")), "gbk");
    EXPECT_EQ(ReadFile(tmp.File("b/游戏/说明.txt")), "utf8");
    // Callers get the names in the system code page either way.
    EXPECT_EQ(seen.entries, (std::vector<std::string>{gbkName + " c 3", gbkName + " c 4"}));
}

TEST(UnzipToFolder, ArchivesOfTheZipTool) {
    TempDir tmp;
    const std::string source = tmp.File("src");
    fs::create_directories(source + "/nested/deep");
    fs::create_directories(source + "/emptydir");
    const std::string big = Pattern(50000, 4);
    WriteFile(source + "/nested/deep/file.bin", big);
    WriteFile(source + "/top.txt", "top");
    WriteFile(source + "/zero", "");

    struct Case {
        const char* archive;
        std::vector<std::string> options;
        bool folderEntries;
    } cases[] = {{"with-folders.zip", {"-r"}, true}, {"files-only.zip", {"-r", "-D"}, false}};
    // The archives are created beside the source folder, not in it, so that "." does not take in
    // the archive itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        std::vector<std::string> argv = {"zip", "-q", "-X"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(tmp.File(c.archive));
        argv.push_back(".");
        // Starting from -1 means a status that was never filled in fails the check for 0.
        int status = -1;
        ASSERT_TRUE(platform::RunProgramArgv(argv, source, true, &status));
        ASSERT_EQ(status, 0);

        const std::string target = tmp.File(std::string("out-") + c.archive);
        EXPECT_TRUE(UnzipToFolder(tmp.File(c.archive), target, nullptr, nullptr, nullptr));
        std::set<std::string> expected = {"nested/", "nested/deep/", "nested/deep/file.bin",
                                          "top.txt", "zero"};
        // With -D the archive has no folder entries. "nested/deep/" still appears because its
        // file's path requires it, but nothing mentions "emptydir", so it cannot be recreated.
        if (c.folderEntries) expected.insert("emptydir/");
        EXPECT_EQ(Tree(target), expected);
        EXPECT_EQ(ReadFile(target + "/nested/deep/file.bin"), big);
        EXPECT_EQ(ReadFile(target + "/top.txt"), "top");
        EXPECT_EQ(fs::file_size(target + "/zero"), 0u);
    }
}

TEST(UnzipOneFile, ExtractsOnlyAnExactlyNamedAcceptedEntry) {
    TempDir tmp;
    const std::string zip = tmp.File("pkg.zip");
    const std::string body = Pattern(10000, 5);
    WriteZip(zip, {{"Categorys.xml", body}, {"other.xml", "other"}});

    // The callbacks are plain function pointers, so the lambdas capture nothing and keep their
    // count through the user pointer. In the last case the count is 1 for the first block, which
    // is accepted, and 2 for the next, which is refused, leaving 4096 of the 10000 bytes. Refusing
    // from the first block on gives an empty file and still true, whereas refusing the entry gives
    // false and no file.
    struct Case {
        const char* entry;
        int (*entryCallback)(void*, const char*, uint64_t, uint64_t);
        int (*dataCallback)(void*, const char*, uint32_t);
        bool ok;
        std::optional<std::string> output;  // nullopt: no file is created
    } cases[] = {
        {"Categorys.xml", nullptr, nullptr, true, body},
        {"categorys.xml", nullptr, nullptr, false, std::nullopt},  // names match case-sensitively
        {"missing.xml", nullptr, nullptr, false, std::nullopt},
        {"Categorys.xml", [](void*, const char*, uint64_t, uint64_t) { return 1; }, nullptr, false,
         std::nullopt},
        // Stopping after the first block keeps that block and counts as done.
        {"Categorys.xml", nullptr, [](void*, const char*, uint32_t) { return 1; }, true,
         std::string()},
        {"Categorys.xml", nullptr,
         [](void* user, const char*, uint32_t) { return ++*static_cast<int*>(user) > 1 ? 1 : 0; },
         true, body.substr(0, 4096)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Traced before `n` is incremented, so the number in a failure message matches the output
        // file: case 0 writes "out0.xml".
        SCOPED_TRACE(n);
        const std::string output = tmp.File("out" + std::to_string(n++) + ".xml");
        // Reset for each case, since the counting callback depends on starting at 0.
        int blocks = 0;
        EXPECT_EQ(UnzipOneFile(zip, c.entry, output, &blocks, c.entryCallback, c.dataCallback),
                  c.ok);
        if (c.output)
            EXPECT_EQ(ReadFile(output), *c.output);
        else
            EXPECT_FALSE(fs::exists(output));
    }
}

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    // readlink does not add a terminating null, so the string is built from the returned length.
    // On failure the length is taken as 0 and the function returns an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    std::string exe(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.find_last_of('/'));
}

TEST(UnzipToFolder, RelativePathsAreTakenFromTheProgramFolderNotTheCurrentOne) {
    // The process id keeps test programs running at the same time from sharing this folder.
    const std::string folder = "unzip-test-" + std::to_string(::getpid());
    const std::string absolute = ProgramFolder() + "/" + folder;
    fs::create_directories(absolute);
    WriteZip(absolute + "/pkg.zip", {{"a.txt", "here"}});
    TempDir tmp;

    // A child process moves to another folder, so that the test process never changes its own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // From "/" the relative paths lead nowhere, so these calls can only succeed if they are
        // resolved against the program's folder. The absolute output path in `tmp` is used as it
        // is. Leaving with `_exit` skips destructors and exit handlers, so the child does not run
        // the cleanup of objects the parent still uses.
        bool ok = ::chdir("/") == 0 &&
                  UnzipToFolder(folder + "/pkg.zip", folder + "/out", nullptr, nullptr, nullptr) &&
                  UnzipOneFile(folder + "/pkg.zip", "a.txt", tmp.File("one.txt"), nullptr, nullptr,
                               nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, hence the check for a normal exit first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(absolute + "/out/a.txt"), "here");
    EXPECT_EQ(ReadFile(tmp.File("one.txt")), "here");
    // This folder lies beside the test program, outside `tmp`, so it has to be removed explicitly.
    fs::remove_all(absolute);
}

TEST(MakeDirs, CreatesEveryMissingParent) {
    TempDir tmp;
    EXPECT_TRUE(MakeDirs(tmp.File("a/b/c")));
    EXPECT_TRUE(fs::is_directory(tmp.File("a/b/c")));
    EXPECT_TRUE(MakeDirs(tmp.File("a/b/c/")));  // already there
    // A regular file in the place of a parent cannot be turned into a folder, so the call has to
    // report failure.
    WriteFile(tmp.File("file"), "x");
    EXPECT_FALSE(MakeDirs(tmp.File("file/sub")));
}

}  // namespace
