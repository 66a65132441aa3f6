// The program's extraction port: the game library's callback protocol over the RAR extraction,
// checked on real archives.

#include "transfer/core/rarextractionport.h"

#include "foldertree.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using rartest::FolderTree;
using rartest::Tree;

namespace {

// The macro is a string literal, so the compiler joins it with "/rar/" before the string is built;
// the closing slash lets a test append just an archive's name.
const std::string kFixtures = TOVI_FIXTURE_DIR "/rar/";

// Records the messages in the port's records ("open", "start a 5/5", "error a 14", "done a",
// "end") and answers every entry error with `answer`.
struct Recorder {
    std::vector<std::string> log;
    // Skipping is the default, so a test that leaves this alone lets the extraction run past a bad
    // entry.
    int answer = kExtractSkip;

    // Being static, it converts to the plain function pointer that the port takes. The object is
    // found again through `context`, so each test must pass the address of its own Recorder as the
    // last argument of ExtractArchive; the cast is unchecked.
    static int Callback(int message, void* context, void* record) {
        auto* self = static_cast<Recorder*>(context);
        switch (message) {
            case kExtractOpened:
                // This message is expected to carry no record. A record that did arrive would
                // change the logged text, and the comparison with the expected log would fail.
                self->log.push_back(record == nullptr ? "open" : "open with a record");
                return 0;
            case kExtractEntryStart:
            case kExtractEntryDone: {
                // Start and done messages share one record type. The name in it is in code page
                // 936, so it is converted to UTF-8 to match the literals in the tests.
                const auto* info = static_cast<const ExtractEntryInfo*>(record);
                const std::string name = platform::Utf8FromCp936(info->fileName);
                self->log.push_back(message == kExtractEntryStart
                                        ? "start " + name + " " +
                                              std::to_string(info->unpackedSize) + "/" +
                                              std::to_string(info->packedSize)
                                        : "done " + name);
                return 0;
            }
            case kExtractEntryError: {
                const auto* error = static_cast<const ExtractEntryError*>(record);
                self->log.push_back("error " + platform::Utf8FromCp936(error->fileName) + " " +
                                    std::to_string(error->errorCode));
                // Of all the messages, this is the one whose return value a test can vary; the
                // others return 0.
                return self->answer;
            }
            case kExtractArchiveEnd:
                self->log.push_back(record == nullptr ? "end" : "end with a record");
                return 0;
            default:
                // An unexpected message is logged instead of ignored, so it breaks the exact
                // comparison of the logs.
                self->log.push_back("unknown " + std::to_string(message));
                return 0;
        }
    }
};

}  // namespace

TEST(RarExtractionPort, UnpacksAnArchiveAndReportsEveryEntry) {
    testsupport::TempDir temp;
    // A name outside ASCII makes the test cover the encoding of the target path: it goes to the
    // port in code page 936 and is looked up afterwards by its UTF-8 form.
    const std::string target = temp.File("游戏");
    transfer::RarExtractionPort port;
    IExtractionPort& extraction = port;
    Recorder recorder;
    EXPECT_EQ(
        extraction.ExtractArchive(kFixtures + "rar5_multiple_files.rar",
                                  platform::Cp936FromUtf8(target), &Recorder::Callback, &recorder),
        kExtractOk);

    // Each start entry gives the unpacked size, then the packed one: test1.bin holds 4096 bytes
    // packed into 356.
    const std::vector<std::string> expected{"open",           "start test1.bin 4096/356",
                                            "done test1.bin", "start test2.bin 4096/356",
                                            "done test2.bin", "start test3.bin 4096/368",
                                            "done test3.bin", "start test4.bin 4096/368",
                                            "done test4.bin", "end"};
    EXPECT_EQ(recorder.log, expected);
    const Tree tree{
        {"test1.bin", "file 7d89f86f9f69d744ffff3fc043e15bf89fc3ffc134ffcbb31d164a99bb8b67b0"},
        {"test2.bin", "file f81e6fceeeab366306b23466bf6bb3aac2875e0906dc20a8652be0696ceb15a2"},
        {"test3.bin", "file 5e621f2b6ce8fed758c3df8221f994eda55d1e432c7cc4349c34a30ec2e1c43d"},
        {"test4.bin", "file 2627f40180217252956edb9a426e8d3e344adaf89019d3bccbe04f6c3416dcdd"},
    };
    EXPECT_EQ(FolderTree(target), tree);
}

// The answer to an entry error travels back: skip goes on to the end, abort stops at once.
TEST(RarExtractionPort, EntryErrorsReachTheCallbackAndItsAnswerCounts) {
    struct Case {
        int answer;
        int result;
        std::vector<std::string> log;
    };
    // Entries b.txt and d.txt fail with code 14. With skip, the failed b.txt still gets its "done"
    // and c.txt follows. With abort, "done b.txt" is the last message: neither c.txt nor "end" is
    // reported, and the result is kExtractAborted.
    const Case cases[] = {
        {kExtractSkip,
         kExtractOk,
         {"open", "start a.txt 18/18", "done a.txt", "start b.txt 18/32", "error b.txt 14",
          "done b.txt", "start c.txt 18/18", "done c.txt", "start d.txt 18/32", "error d.txt 14",
          "done d.txt", "end"}},
        {kExtractAbort,
         kExtractAborted,
         {"open", "start a.txt 18/18", "done a.txt", "start b.txt 18/32", "error b.txt 14",
          "done b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each answer gets its own folder, so files unpacked in the skip run cannot affect the
        // abort run.
        testsupport::TempDir temp;
        transfer::RarExtractionPort port;
        Recorder recorder;
        recorder.answer = c.answer;
        EXPECT_EQ(port.ExtractArchive(kFixtures + "rar4_encrypted.rar", temp.File("out"),
                                      &Recorder::Callback, &recorder),
                  c.result);
        EXPECT_EQ(recorder.log, c.log);
    }
}

TEST(RarExtractionPort, WorksWithoutACallbackAndPassesOpenFailuresOn) {
    testsupport::TempDir temp;
    transfer::RarExtractionPort port;
    // Without a callback there is nothing to record, so the result and the unpacked file are what
    // can be checked.
    EXPECT_EQ(
        port.ExtractArchive(kFixtures + "rar5_stored.rar", temp.File("plain"), nullptr, nullptr),
        kExtractOk);
    EXPECT_EQ(FolderTree(temp.File("plain")),
              (Tree{{"helloworld.txt",
                     "file fef9ad8cf601b43f76c6320075f62267c6e5c0a526d750a70b80c919a4a0aad8"}}));

    Recorder recorder;
    const int missing = port.ExtractArchive(temp.File("no such.rar"), temp.File("none"),
                                            &Recorder::Callback, &recorder);
    // The exact code is left open; it must only differ from success and from an abort by the
    // callback.
    EXPECT_NE(missing, kExtractOk);
    EXPECT_NE(missing, kExtractAborted);
    // An archive that cannot be opened sends no message at all, not even "open". The streamed
    // front() is evaluated only when the check fails, which is when the log has an element.
    EXPECT_TRUE(recorder.log.empty()) << recorder.log.front();
}
