#include "transfer/core/rarextraction.h"

#include "childwatchdog.h"
#include "foldertree.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/unrar.h"
#include "standin/rarwriter.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace transfer;
using rartest::Entry;
using rartest::File;
using rartest::Kind;
using rartest::Tree;
namespace fs = std::filesystem;

namespace {

const std::string kFixtures = TOVI_FIXTURE_DIR "/rar/";

// Records every message as text ("open", "start a.txt 5/5", "error a.txt 12", "done a.txt",
// "end") and answers errors from a script (skip once the script is used up).
struct Recorder {
    std::vector<std::string> log;
    std::vector<int> answers;
    std::function<void()> beforeAnswer;  // runs on each error, before answering

    static int Callback(int message, void* user, void* record) {
        auto* self = static_cast<Recorder*>(user);
        switch (message) {
            case kRarMsgOpened:
                EXPECT_EQ(record, nullptr);
                self->log.push_back("open");
                return 0;
            case kRarMsgEntryStart:
            case kRarMsgEntryDone: {
                auto* info = static_cast<tagRarEntryInfo*>(record);
                std::string name = platform::Utf8FromCp936(info->fileName);
                self->log.push_back(message == kRarMsgEntryStart
                                        ? "start " + name + " " +
                                              std::to_string(info->unpackedSize) + "/" +
                                              std::to_string(info->packedSize)
                                        : "done " + name);
                return 0;
            }
            case kRarMsgEntryError: {
                auto* error = static_cast<tagRarEntryError*>(record);
                self->log.push_back("error " + platform::Utf8FromCp936(error->fileName) + " " +
                                    std::to_string(error->errorCode));
                if (self->beforeAnswer) self->beforeAnswer();
                if (self->answers.empty()) return kRarAnswerSkip;
                int answer = self->answers.front();
                self->answers.erase(self->answers.begin());
                return answer;
            }
            case kRarMsgArchiveEnd:
                EXPECT_EQ(record, nullptr);
                self->log.push_back("end");
                return 0;
        }
        ADD_FAILURE() << "unknown message " << message;
        return 0;
    }

    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const std::string& line : log) {
            if (line.rfind("error ", 0) == 0) errors.push_back(line.substr(6));
        }
        return errors;
    }
};

int Extract(const std::string& archive, const std::string& dest, Recorder* recorder) {
    return ExtractRarArchive(platform::Cp936FromUtf8(archive).c_str(),
                             platform::Cp936FromUtf8(dest).c_str(),
                             recorder ? &Recorder::Callback : nullptr, recorder);
}

std::string WriteArchive(const testsupport::TempDir& tmp, const std::string& name,
                         const std::string& bytes) {
    std::string path = tmp.File(name);
    testsupport::WriteFile(path, bytes);
    return path;
}

}  // namespace

// Every sample archive yields exactly the files of its manifest; encrypted entries are reported
// through the callback and leave no file behind; an archive cut short does not open.
TEST(ExtractRarArchive, SampleArchivesGiveTheirManifest) {
    const std::string hello = "5a5f16e01faf8adf92eb4499a2d3e93010c4b41dbb7f698f4a8466d9f58e6dd2";
    const std::string test1 = "7d89f86f9f69d744ffff3fc043e15bf89fc3ffc134ffcbb31d164a99bb8b67b0";
    const std::string test2 = "f81e6fceeeab366306b23466bf6bb3aac2875e0906dc20a8652be0696ceb15a2";
    const std::string test3 = "5e621f2b6ce8fed758c3df8221f994eda55d1e432c7cc4349c34a30ec2e1c43d";
    const std::string test4 = "2627f40180217252956edb9a426e8d3e344adaf89019d3bccbe04f6c3416dcdd";
    const std::string bin = "588870a2dade35c2650fbb7898c9a9c7f21fce7c281198604e8d0c9737f2c375";
    const std::string longName = "漢字長いファイル名long-filename-in-漢字.txt";
    struct Case {
        std::string archive;
        Tree tree;
        std::vector<std::string> errors;
        int result;
    };
    const std::vector<Case> cases = {
        {"rar4_basic.rar",
         {{"test.txt", "file " + hello},
          {"testlink", "link -> test.txt"},
          {"testdir", "dir"},
          {"testdir/test.txt", "file " + hello},
          {"testemptydir", "dir"}},
         {},
         0},
        {"rar4_encrypted.rar",
         {{"a.txt", "file 02dc86d8b326a1cd07526f75b66bb7207c43376b21d9ac2c20bfedf510898861"},
          {"c.txt", File("This is from c.txt")}},
         {"b.txt 14", "d.txt 14"},
         0},
        {"rar4_multivolume.part1.rar",
         {{"LibarchiveAddingTest.html",
           "file ee16390e87152d7dec632ae2b37566da6135966e46b5166e6f40a1c827fa61ad"}},
         {},
         0},
        {"rar4_noeof.rar", {{"test.txt", "file " + hello}}, {}, 0},
        {"rar4_truncated.rar", {}, {}, platform::kRarBadArchive},
        {"rar4_unicode.rar",
         {{"abcdefghijklmnopqrsテスト.txt",
           "file 84674f2bcd7325f909505e1532c6a07fdd33d441168618f5aa24f8346f6bec6e"},
          {"表だよ", "dir"},
          {"表だよ/新しいフォルダ", "dir"},
          {"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", File("")},
          {"表だよ/" + longName,
           "file 7faabe854be71defacd1fd3b0403f2c54f446dd60a46db60b7d823cf988a6deb"},
          {"表だよ/ファイル", "link -> " + longName}},
         {},
         0},
        {"rar5_compressed.rar", {{"test.bin", "file " + bin}}, {}, 0},
        {"rar5_multiple_files.rar",
         {{"test1.bin", "file " + test1},
          {"test2.bin", "file " + test2},
          {"test3.bin", "file " + test3},
          {"test4.bin", "file " + test4}},
         {},
         0},
        {"rar5_solid.rar",
         {{"test.bin", "file " + bin},
          {"test1.bin", "file " + test1},
          {"test2.bin", "file " + test2},
          {"test3.bin", "file " + test3},
          {"test4.bin", "file " + test4},
          {"test5.bin", "file b0622b648b174abd9c5f3965155bbcc82c642f997ab8949add0a8632bf94e636"},
          {"test6.bin", "file 0b79ce23670b7c2e5a0d4b62f0de7b0c745522be9ed6a9ec70da6991c2f010f2"}},
         {},
         0},
        {"rar5_stored.rar",
         {{"helloworld.txt",
           "file fef9ad8cf601b43f76c6320075f62267c6e5c0a526d750a70b80c919a4a0aad8"}},
         {},
         0},
        {"rar5_symlink.rar",
         {{"file.txt", "file a883dafc480d466ee04e0d6da986bd78eb1fdd2178d04693723da3a8f95d42f4"},
          {"symlink.txt", "link -> file.txt"},
          {"dirlink", "link -> dir"},
          {"dir", "dir"}},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        testsupport::TempDir tmp;
        const std::string dest = tmp.File("out");
        Recorder recorder;
        EXPECT_EQ(Extract(kFixtures + c.archive, dest, &recorder), c.result);
        EXPECT_EQ(recorder.Errors(), c.errors);
        EXPECT_EQ(fs::exists(dest) ? rartest::FolderTree(dest) : Tree{}, c.tree);
    }
}

namespace {

// A format-4 archive whose first entry's header fails its own checksum.
std::string WithWrongHeaderCrc(std::string archive) {
    const size_t entryAt = rartest::Rar4Begin().size();
    archive[entryAt] = static_cast<char>(archive[entryAt] ^ 0x5A);
    return archive;
}

}  // namespace

// The order of messages, the answers to errors and the results.
TEST(ExtractRarArchive, MessageSequences) {
    const Entry a{"a.txt", "alpha"}, b{"b.txt", "bravo"}, c{"c.txt", "charlie"};
    Entry badB = b;
    badB.badCrc = true;
    struct Case {
        const char* what;
        std::string archive;
        std::vector<int> answers;
        std::vector<std::string> log;
        int result;
        Tree tree;
    };
    const std::vector<Case> cases = {
        {"empty format 4", rartest::Rar4({}), {}, {"open", "end"}, 0, {}},
        {"empty format 5", rartest::Rar5({}), {}, {"open", "end"}, 0, {}},
        {"second fails, skip",
         rartest::Rar4({a, badB, c}),
         {kRarAnswerSkip},
         {"open", "start a.txt 5/5", "done a.txt", "start b.txt 5/5", "error b.txt 12",
          "done b.txt", "start c.txt 7/7", "done c.txt", "end"},
         0,
         {{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}},
        {"second fails, ignore",
         rartest::Rar5({a, badB, c}),
         {kRarAnswerIgnore},
         {"open", "start a.txt 5/5", "done a.txt", "start b.txt 5/5", "error b.txt 12",
          "done b.txt", "start c.txt 7/7", "done c.txt", "end"},
         0,
         {{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}},
        {"first fails, abort",
         rartest::Rar4({badB, a, c}),
         {kRarAnswerAbort},
         {"open", "start b.txt 5/5", "error b.txt 12", "done b.txt"},
         kRarAborted,
         {}},
        {"retry reads the damaged entry again, then skip",
         rartest::Rar5({a, badB, c}),
         {kRarAnswerRetry, 7, kRarAnswerSkip},
         {"open", "start a.txt 5/5", "done a.txt", "start b.txt 5/5", "error b.txt 12",
          "error b.txt 12", "error b.txt 12", "done b.txt", "start c.txt 7/7", "done c.txt", "end"},
         0,
         {{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}},
        {"broken headers end the loop without the end message",
         WithWrongHeaderCrc(rartest::Rar4({a, b})),
         {},
         {"open"},
         platform::kRarBadArchive,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string dest = tmp.File("out");
        Recorder recorder;
        recorder.answers = c.answers;
        EXPECT_EQ(Extract(WriteArchive(tmp, "x.rar", c.archive), dest, &recorder), c.result);
        EXPECT_EQ(recorder.log, c.log);
        EXPECT_EQ(fs::exists(dest) ? rartest::FolderTree(dest) : Tree{}, c.tree);
    }
}

// Retry after the user removed what stood in the way: the same entry is extracted again.
TEST(ExtractRarArchive, RetryExtractsTheSameEntryAgain) {
    testsupport::TempDir tmp;
    const std::string dest = tmp.File("out");
    fs::create_directories(dest + "/b.txt");  // a folder where the file should go
    Recorder recorder;
    recorder.answers = {kRarAnswerRetry};
    recorder.beforeAnswer = [&] { fs::remove(dest + "/b.txt"); };
    const std::string archive =
        WriteArchive(tmp, "x.rar",
                     rartest::Rar4({{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}}));
    EXPECT_EQ(Extract(archive, dest, &recorder), 0);
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"open", "start a.txt 5/5", "done a.txt", "start b.txt 5/5",
                                        "error b.txt 16", "done b.txt", "start c.txt 7/7",
                                        "done c.txt", "end"}));
    EXPECT_EQ(
        rartest::FolderTree(dest),
        (Tree{{"a.txt", File("alpha")}, {"b.txt", File("bravo")}, {"c.txt", File("charlie")}}));
}

// A destination that cannot be made fails each entry through the callback; the extraction itself
// still ends normally, so a caller that repeats extractions on "create failed" is not caught in
// a loop.
TEST(ExtractRarArchive, DestinationThatCannotBeMadeFailsEachEntry) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("taken"), "a file, not a folder");
    const std::string archive =
        WriteArchive(tmp, "x.rar", rartest::Rar5({{"a.txt", "alpha"}, {"b.txt", "bravo"}}));
    Recorder recorder;
    EXPECT_EQ(Extract(archive, tmp.File("taken/game"), &recorder), 0);
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"open", "start a.txt 5/5", "error a.txt 16", "done a.txt",
                                        "start b.txt 5/5", "error b.txt 16", "done b.txt", "end"}));
    EXPECT_EQ(testsupport::ReadFile(tmp.File("taken")), "a file, not a folder");
}

// Without a callback a failing entry is skipped and the rest is extracted.
TEST(ExtractRarArchive, WithoutCallbackAFailingEntryIsSkipped) {
    testsupport::TempDir tmp;
    const std::string dest = tmp.File("out");
    Entry bad{"b.txt", "bravo"};
    bad.badCrc = true;
    const std::string archive =
        WriteArchive(tmp, "x.rar", rartest::Rar4({{"a.txt", "alpha"}, bad, {"c.txt", "charlie"}}));
    EXPECT_EQ(Extract(archive, dest, nullptr), 0);
    EXPECT_EQ(rartest::FolderTree(dest),
              (Tree{{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}));
}

// Archives that do not open give the open result and no message at all.
TEST(ExtractRarArchive, ArchivesThatDoNotOpen) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("a.txt"), "alpha");
    int status = -1;
    ASSERT_TRUE(platform::RunProgramArgv(
        {"zip", "-q", "-j", tmp.File("game.zip"), tmp.File("a.txt")}, "", true, &status));
    ASSERT_EQ(status, 0);
    struct Case {
        const char* what;
        std::string path;
        int result;
    };
    fs::create_directories(tmp.File("folder.rar"));
    const std::vector<Case> cases = {
        {"missing file", tmp.File("missing.rar"), platform::kRarOpenFailed},
        {"a folder", tmp.File("folder.rar"), platform::kRarOpenFailed},
        {"zip archive", tmp.File("game.zip"), platform::kRarUnknownFormat},
        {"empty file", WriteArchive(tmp, "empty.rar", ""), platform::kRarUnknownFormat},
        {"text file", WriteArchive(tmp, "text.rar", "not an archive at all"),
         platform::kRarUnknownFormat},
        {"archive after other data",
         WriteArchive(tmp, "late.rar", "MZ" + std::string(100, '\0') + rartest::Rar4({})),
         platform::kRarUnknownFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        EXPECT_EQ(Extract(c.path, tmp.File("out"), &recorder), c.result);
        EXPECT_TRUE(recorder.log.empty());
        EXPECT_FALSE(fs::exists(tmp.File("out")));
    }
}

// Entries that would leave the destination are refused through the error message and never
// written; everything outside stays as it was, and the harmless entries are extracted.
TEST(ExtractRarArchive, EntriesLeavingTheDestinationAreRefused) {
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        testsupport::TempDir tmp;
        const std::string outside = tmp.File("outside");
        const std::string dest = tmp.File("game/dest");
        fs::create_directories(outside);
        fs::create_directories(dest);
        testsupport::WriteFile(outside + "/victim.txt", "precious");
        // A link already in the destination that points outside is never written through.
        fs::create_directory_symlink("../../outside", dest + "/old");
        const Tree before = rartest::FolderTree(outside);

        auto link = [](std::string name, std::string target) {
            Entry e{std::move(name), std::move(target), Kind::Symlink};
            e.unixHost = true;
            return e;
        };
        std::vector<Entry> entries = {
            {"../victim.txt", "evil"},
            {"../../outside/victim.txt", "evil"},
            {"sub/../../../outside/victim.txt", "evil"},
            {tmp.File("outside/victim.txt"), "evil"},
            {"/abs.txt", "evil"},
            link("abslink", outside + "/victim.txt"),
            link("uplink", "../../outside"),
            link("sub/deep/sneaky", "x/../../../.."),
            {"old/victim.txt", "evil"},
            {"good.txt", "fine"},
            link("sub/ok", "../good.txt"),
        };
        if (format == 5) {
            entries.push_back({"hard", "../../outside/victim.txt", Kind::Hardlink});
            entries.push_back({"hardok", "good.txt", Kind::Hardlink});
        }
        const std::string archive = WriteArchive(
            tmp, "x.rar", format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries));
        Recorder recorder;
        EXPECT_EQ(Extract(archive, dest, &recorder), 0);

        std::vector<std::string> refused = {"../victim.txt 16",
                                            "../../outside/victim.txt 16",
                                            "sub/../../../outside/victim.txt 16",
                                            tmp.File("outside/victim.txt") + " 16",
                                            "/abs.txt 16",
                                            "abslink 16",
                                            "uplink 16",
                                            "sub/deep/sneaky 16",
                                            "old/victim.txt 16"};
        Tree inside = {{"good.txt", File("fine")},
                       {"old", "link -> ../../outside"},
                       {"sub", "dir"},
                       {"sub/ok", "link -> ../good.txt"}};
        if (format == 5) {
            refused.push_back("hard 16");
            inside["hardok"] = File("fine");
        }
        EXPECT_EQ(recorder.Errors(), refused);
        EXPECT_EQ(rartest::FolderTree(outside), before);
        EXPECT_EQ(rartest::FolderTree(tmp.path()).count("game/victim.txt"), 0u);
        EXPECT_EQ(rartest::FolderTree(dest), inside);
    }
}

// A hard link to a symbolic link of the archive re-creates that link's text at the hard link's
// place: a text that is harmless ten folders deep leads out of the destination at its top.
TEST(ExtractRarArchive, HardLinksToSymbolicLinksStayInside) {
    testsupport::TempDir tmp;
    const std::string dest = tmp.File("game/dest");
    const std::string deep = "a/b/c/d/e/f/g/h/i/j/";
    const std::string tenUp = "../../../../../../../../../..";
    const std::vector<Entry> entries = {
        {deep + "up", tenUp, Kind::Symlink},
        {"escape", deep + "up", Kind::Hardlink},
        {deep + "twin", deep + "up", Kind::Hardlink},
        {"after.txt", "after"},
    };
    Recorder recorder;
    EXPECT_EQ(Extract(WriteArchive(tmp, "x.rar", rartest::Rar5(entries)), dest, &recorder), 0);
    EXPECT_EQ(recorder.Errors(), std::vector<std::string>{"escape 16"});
    Tree tree = rartest::FolderTree(dest);
    EXPECT_EQ(tree.count("escape"), 0u);
    EXPECT_EQ(tree[deep + "up"], "link -> " + tenUp);
    EXPECT_EQ(tree[deep + "twin"], "link -> " + tenUp);
    EXPECT_EQ(tree["after.txt"], File("after"));
    const fs::path root = fs::canonical(dest);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_symlink()) continue;
        const std::string resolved = fs::weakly_canonical(item.path()).string();
        EXPECT_EQ(resolved.rfind(root.string(), 0), 0u) << item.path() << " -> " << resolved;
    }
}

namespace {

// The block `block` (an entry as the writer makes it) with its header's type changed to `type`
// and its header checksum made to fit again: a service block or sub-block built like a file's.
std::string Retyped(int format, std::string block, unsigned char type) {
    if (format == 4) {
        const size_t size =
            static_cast<unsigned char>(block[5]) | static_cast<unsigned char>(block[6]) << 8;
        block[2] = static_cast<char>(type);
        const uint32_t crc = rartest::Crc32(block.substr(2, size - 2));
        block[0] = static_cast<char>(crc & 0xFF);
        block[1] = static_cast<char>((crc >> 8) & 0xFF);
        return block;
    }
    size_t at = 4;  // the header size, then the type
    uint64_t size = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(block[at++]);
        size |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) break;
    }
    block[at] = static_cast<char>(type);
    const uint32_t crc = rartest::Crc32(block.substr(4, at + size - 4));
    for (int i = 0; i < 4; ++i) block[i] = static_cast<char>(crc >> (8 * i));
    return block;
}

}  // namespace

// A header whose sizes lead past the end of its file, or around to the same or an earlier header,
// makes the whole archive damaged at once: no message, nothing written, not even the good entry
// before it.  Each extraction runs in a child on a watchdog, so a walk that never ends (as such
// headers once caused) fails here instead of hanging.
TEST(ExtractRarArchive, HeadersLeadingOutsideTheirFileMakeTheArchiveDamaged) {
    const Entry good{"good.txt", "good data"};
    const Entry game{"game.dat", "game data"};
    auto begin = [](int format) {
        return format == 4 ? rartest::Rar4Begin() : rartest::Rar5Begin();
    };
    auto entry = [](int format, const Entry& e) {
        return format == 4 ? rartest::Rar4Entry(e) : rartest::Rar5Entry(e);
    };
    auto end = [](int format) { return format == 4 ? rartest::Rar4End() : rartest::Rar5End(); };
    // The archive good, game, end, with game's packed size made by `packed` from where game's
    // block starts and how long its header is.
    auto archive = [&](int format, const std::function<uint64_t(uint64_t, uint64_t)>& packed,
                       unsigned char type = 0) {
        const std::string head = begin(format) + entry(format, good);
        Entry widest = game;
        widest.statedPackedSize = UINT64_MAX;
        const uint64_t headerLength = entry(format, widest).size() - game.data.size();
        Entry e = game;
        e.statedPackedSize = packed(head.size(), headerLength);
        const std::string block = entry(format, e);
        return head + (type ? Retyped(format, block, type) : block) + end(format);
    };
    auto honest = [&](int format) {
        return begin(format) + entry(format, good) + entry(format, game) + end(format);
    };

    struct Case {
        std::string what;
        std::vector<std::string> volumes;  // the archive's files, first first
    };
    std::vector<Case> cases;
    for (int format : {4, 5}) {
        const std::string f = "format " + std::to_string(format) + ": ";
        const uint64_t mainAt = format == 4 ? 7 : 8;
        cases.push_back({f + "wraps onto the same header",
                         {archive(format, [](uint64_t, uint64_t length) { return 0 - length; })}});
        cases.push_back(
            {f + "wraps to the main header", {archive(format, [&](uint64_t at, uint64_t length) {
                 return mainAt - at - length;
             })}});
        cases.push_back(
            {f + "wraps to the entry before", {archive(format, [&](uint64_t at, uint64_t length) {
                 return begin(format).size() - at - length;
             })}});
        cases.push_back({f + "one byte past the end", {archive(format, [&](uint64_t, uint64_t) {
                             return game.data.size() + end(format).size() + 1;
                         })}});
        cases.push_back({f + "far past the end",
                         {archive(format, [](uint64_t, uint64_t) { return uint64_t{1} << 62; })}});
        cases.push_back({f + "service block wraps onto itself",
                         {archive(
                             format, [](uint64_t, uint64_t length) { return 0 - length; },
                             format == 4 ? 0x7A : 3)}});
        const std::string whole = honest(format);
        const size_t gameAt = begin(format).size() + entry(format, good).size();
        cases.push_back({f + "cut inside a header", {whole.substr(0, gameAt + 10)}});
        cases.push_back(
            {f + "cut inside the data",
             {whole.substr(0, gameAt + entry(format, game).size() - game.data.size() + 3)}});
    }
    // Format 4's older sub-blocks carry their data size in the base header.
    std::string subBlock("\x00\x00\x77\x00\x80\x0E\x00\xF0\xFF\xFF\x7F\x00\x01\x00", 14);
    const uint32_t subCrc = rartest::Crc32(subBlock.substr(2));
    subBlock[0] = static_cast<char>(subCrc & 0xFF);
    subBlock[1] = static_cast<char>((subCrc >> 8) & 0xFF);
    cases.push_back(
        {"format 4: sub-block data past the end",
         {rartest::Rar4Begin() + rartest::Rar4Entry(good) + subBlock + rartest::Rar4End()}});
    // A later volume is walked by the same rule.
    std::string data;
    for (int i = 0; data.size() < 3000; ++i) data += "line " + std::to_string(i) + "\n";
    Entry split{"split.dat", data};
    const auto volumes = rartest::Rar4Volumes(split, 2, true);
    split.statedPackedSize = uint64_t{0} - (40 + split.name.size());  // a large header's length
    cases.push_back({"format 4: second volume wraps onto itself",
                     {volumes[0], rartest::Rar4Volumes(split, 2, true)[1]}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string name = c.volumes.size() > 1 ? "x.part1.rar" : "x.rar";
        const std::string path = WriteArchive(tmp, name, c.volumes[0]);
        for (size_t i = 1; i < c.volumes.size(); ++i)
            WriteArchive(tmp, "x.part" + std::to_string(i + 1) + ".rar", c.volumes[i]);
        const auto result =
            testsupport::ResultInChild([&] { return Extract(path, tmp.File("child"), nullptr); });
        EXPECT_EQ(result, std::optional<int>(platform::kRarBadArchive));
        EXPECT_FALSE(fs::exists(tmp.File("child")));
        if (result != platform::kRarBadArchive) continue;  // not safe to run here
        Recorder recorder;
        EXPECT_EQ(Extract(path, tmp.File("out"), &recorder), platform::kRarBadArchive);
        EXPECT_TRUE(recorder.log.empty());
        EXPECT_FALSE(fs::exists(tmp.File("out")));
    }
}

// An entry whose name the two readers of the headers report differently (cut at a zero byte, or
// not UTF-8) keeps no check from the entries after it: a later encrypted entry without checksum
// is refused as encrypted and a later stored entry with a wrong checksum as damaged.  A name
// that libarchive cannot report at all cannot be compared: that entry fails as damaged.
TEST(ExtractRarArchive, AnOddlyNamedEntryTakesNoCheckFromTheEntriesAfterIt) {
    struct Case {
        const char* what;
        int format;
        std::string name;  // stored bytes
        std::string file;  // what it is extracted as; empty: it fails
    };
    const std::vector<Case> cases = {
        {"format 5, zero byte", 5, std::string("first\0hidden.txt", 16), "first"},
        {"format 5, Latin-1", 5, "caf\xE9.txt", ""},
        {"format 4, zero byte", 4, std::string("first\0hidden.txt", 16), "first"},
        {"format 4, Latin-1", 4, "caf\xE9.txt", platform::Utf8FromCp936("caf\xE9.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        Entry locked{"locked.txt", "secret, 16 bytes"};  // whole cipher blocks: sizes agree
        locked.encrypted = true;
        locked.noCrc = true;
        Entry damaged{"damaged.txt", "damaged data"};
        damaged.badCrc = true;
        std::vector<Entry> entries = {{c.name, "first"}, damaged, {"last.txt", "last"}};
        std::vector<std::string> errors = {"damaged.txt 12"};
        if (c.format == 5) {  // the writer encrypts format 5 only
            entries.insert(entries.begin() + 1, locked);
            errors.insert(errors.begin(), "locked.txt 14");
        }
        Tree tree{{"last.txt", File("last")}};
        if (c.file.empty())
            errors.insert(errors.begin(), platform::Utf8FromCp936("caf?.txt") + " 12");
        else
            tree[c.file] = File("first");
        const std::string dest = tmp.File("out");
        Recorder recorder;
        EXPECT_EQ(
            Extract(WriteArchive(tmp, "x.rar",
                                 c.format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries)),
                    dest, &recorder),
            0);
        EXPECT_EQ(recorder.Errors(), errors);
        EXPECT_EQ(rartest::FolderTree(dest), tree);
    }
}

// An entry that says it goes on from a previous volume in an archive of one file: the extraction
// reports it and the entry before it as damaged, and the entries after it get their own data.
TEST(ExtractRarArchive, NoEntryIsWrittenWithAnotherEntrysData) {
    testsupport::TempDir tmp;
    const std::string dest = tmp.File("out");
    Recorder recorder;
    EXPECT_EQ(Extract(WriteArchive(tmp, "x.rar", rartest::Rar4WithAContinuedEntryInside()), dest,
                      &recorder),
              0);
    EXPECT_EQ(recorder.Errors(), (std::vector<std::string>{"a.txt 12", "b.txt 12"}));
    EXPECT_EQ(rartest::FolderTree(dest), (Tree{{"c.txt", File("CCCC")}, {"d.txt", File("DDDD")}}));
}
