// data/tasklist.xml as the store loads it: a missing file is created, a broken one is kept
// beside as .broken while every item it still holds is recovered, and what the store does not
// understand stays in the file.
#include "scopedlocale.h"
#include "storefixture.h"
#include "transfer/core/upanddownload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace transfertest {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kA = FakeKestrel::Url("a.zip");
const std::string kB = FakeKestrel::Url("b.zip");
const std::string kNew = FakeKestrel::Url("new.zip");
// The store's download lists do not show this item, so its survival is checked through the file's
// shape, where it appears as up.zip.
const std::string kU = "<Task_Item><Name>up.zip</Name><FullPath>/up.zip</FullPath></Task_Item>";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

struct TaskListCase {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    std::string downloading;          // names of the records kept, in order
    std::string downloaded;
    bool broken;        // the old file was kept as .broken
    std::string shape;  // the file afterwards
};

// Joins the names with spaces and puts "|" between downloads and finished downloads: one of each
// gives "a.zip|b.zip", and two empty lists give "|". Each UTF-16 unit is narrowed to one char,
// which holds only for ASCII names like those used here.
std::string Names(const CUpAndDownload& store) {
    std::string names;
    for (const auto& r : store.Downloading().Records())
        names += (names.empty() ? "" : " ") + std::string(r->Name.begin(), r->Name.end());
    names += "|";
    // The separator is already in the string, so the first finished item is recognised by a
    // trailing "|" and not by an empty string.
    for (const auto& r : store.Downloaded().Records())
        names += (names.back() == '|' ? "" : " ") + std::string(r->Name.begin(), r->Name.end());
    return names;
}

class TaskListFile : public StoreTest {};

TEST_F(TaskListFile, LoadsWhatItCanAndKeepsWhatItDoesNotUnderstand) {
    // A complete file with two downloads and one upload, from which the truncated case below is
    // cut.
    const std::string sound = kDecl + "<Task_List><DownloadIng>" + DownloadingItem("a.zip", kA) +
                              DownloadingItem("b.zip", kB) +
                              "</DownloadIng><DownloadEd></DownloadEd><UploadIng>" + kU +
                              "</UploadIng><UploadEd></UploadEd></Task_List>";
    // The truncated case cuts 8 characters from the start of b.zip's Url element: 5 for the tag
    // and 3 of the address. That item has a name but no complete address and is dropped, and the
    // upload behind the cut is gone too. An empty file counts as missing, not broken, so no
    // .broken copy is expected; missing sections or unknown elements inside a proper root do not
    // make a file broken either.
    const TaskListCase cases[] = {
        {"missing file", std::nullopt, "", "", false,
         "Task_List[DownloadIng(),DownloadEd(),UploadIng(),UploadEd()]"},
        {"empty file", "", "", "", false,
         "Task_List[DownloadIng(),DownloadEd(),UploadIng(),UploadEd()]"},
        {"two roots: both roots' items are recovered",
         kDecl + "<Task_List><DownloadIng>" + DownloadingItem("a.zip", kA) +
             "</DownloadIng></Task_List><Task_List><DownloadEd>" + DownloadedItem("b.zip", kB) +
             "</DownloadEd><UploadIng>" + kU + "</UploadIng></Task_List>",
         "a.zip", "b.zip", true,
         "Task_List[DownloadIng(a.zip),DownloadEd(b.zip),UploadIng(up.zip),UploadEd()]"},
        {"truncated in the second item: the first one stays",
         sound.substr(0, sound.find("<Url>" + kB) + 8), "a.zip", "", true,
         "Task_List[DownloadIng(a.zip),DownloadEd(),UploadIng(),UploadEd()]"},
        {"another root element", kDecl + "<Other><DownloadIng/></Other>", "", "", true,
         "Task_List[DownloadIng(),DownloadEd(),UploadIng(),UploadEd()]"},
        {"unknown elements stay where they are",
         kDecl + "<Task_List><Extra>x</Extra><DownloadIng><Note/>" +
             DownloadingItem("a.zip", kA, "0", "<Colour>red</Colour>") +
             "</DownloadIng><DownloadEd/><UploadIng/><UploadEd/></Task_List>",
         "a.zip", "", false,
         "Task_List[Extra(),DownloadIng(Note a.zip),DownloadEd(),UploadIng(),UploadEd()]"},
        {"missing sections are added at the end",
         kDecl + "<Task_List><UploadIng>" + kU + "</UploadIng><DownloadIng>" +
             DownloadingItem("a.zip", kA) + "</DownloadIng></Task_List>",
         "a.zip", "", false,
         "Task_List[UploadIng(up.zip),DownloadIng(a.zip),DownloadEd(),UploadEd()]"},
    };
    // The C library's messages are in the user's language: the store must tell a missing file
    // from a broken one the same way in each.
    for (const std::string& locale : testsupport::TestLocales()) {
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok()) << locale << " is not installed (scripts/install-deps.sh)";
        for (const TaskListCase& c : cases) {
            SCOPED_TRACE(locale + ": " + c.what);
            // All cases and locales share one data folder. Without these removals a .broken file
            // from an earlier case would fail the next sound one, and the missing-file case would
            // find a list. Removing a file that is not there is no error.
            std::filesystem::remove(taskList_);
            std::filesystem::remove(taskList_ + ".broken");
            // The optional keeps two cases apart: nullopt writes nothing, while an empty string
            // creates a file of zero length.
            if (c.file) WriteFile(taskList_, *c.file);
            FakeKestrel engine;
            // Declared before the store that is built on it, so it is destroyed after the store.
            engine.Know(kA);
            engine.Know(kB, kEngineComplete);
            CUpAndDownload store(engine);
            ASSERT_TRUE(store.Init(u"/downloads", U(taskList_), U(data_)));
            EXPECT_EQ(Names(store), c.downloading + "|" + c.downloaded);
            EXPECT_EQ(std::filesystem::exists(taskList_ + ".broken"), c.broken);
            if (c.broken) {
                // The copy must hold the old text unchanged. Dereferencing is valid because each
                // case marked broken supplies a file.
                EXPECT_EQ(ReadFile(taskList_ + ".broken"), *c.file);
            }
            // Checked before the download below is added, since that would put new.zip into the
            // shape.
            EXPECT_EQ(TaskListShape(taskList_), c.shape);
            // Saving goes on in this run: a new download is in the file at once.
            bool added = false;
            ASSERT_NE(store.AddDownload(U(kNew), u"/downloads", u"", 1, 0, added), 0u);
            // Read before Stop(), so the item must have been written by the time AddDownload
            // returned and not at shutdown.
            EXPECT_NE(ReadFile(taskList_).find("<Name>new.zip</Name>"), std::string::npos);
            store.Stop();
        }
    }
}

TEST_F(TaskListFile, MissingFileIsWrittenWithTheDeclarationAndTheSectionsInOrder) {
    FakeKestrel engine;
    CUpAndDownload store(engine);
    ASSERT_TRUE(store.Init(u"/downloads", U(taskList_), U(data_)));
    const std::string text = ReadFile(taskList_);
    // rfind with position 0 matches only at the start of the text. The newline is cut from kDecl,
    // so the kind of line ending after the declaration is left open.
    EXPECT_EQ(text.rfind(kDecl.substr(0, kDecl.size() - 1), 0), 0u) << text;
    // The searched tags lack the closing bracket, so an empty section matches whether it is
    // written as a pair of tags or as a self-closing one.
    EXPECT_LT(text.find("<DownloadIng"), text.find("<DownloadEd"));
    EXPECT_LT(text.find("<DownloadEd"), text.find("<UploadIng"));
    EXPECT_LT(text.find("<UploadIng"), text.find("<UploadEd"));
    store.Stop();
}

}  // namespace
}  // namespace transfertest
