#include "transfer/core/rarextraction.h"

#include "foldertree.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/unrar.h"
#include "standin/rarwriter.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Every sample archive yields exactly the files of its manifest; what cannot be read (encrypted
// or cut-off data) is reported through the callback and leaves no file behind.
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
        {"rar4_truncated.rar", {}, {"test 12"}, platform::kRarBadArchive},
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
         std::string("Rar!\x1a\x07\x00", 7) + std::string(64, '\x55'),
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
