// The FTP client's local file: open modes made from flags, length and seeking.

#include "common/ftpfile.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <string>

using namespace common;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(CFtpFile, FlagsMakeTheOpenMode) {
    struct Case {
        unsigned flags;
        bool opensExisting;  // the file holds "old" before the open
        bool opensMissing;
        const char* afterWrite;  // contents after writing "new" (existing file); null: no write
    };
    const Case cases[] = {
        {kFtpFileRead | kFtpFileBinary, true, false, nullptr},                 // "rb"
        {kFtpFileWrite | kFtpFileBinary, true, true, "new"},                   // "wb"
        {kFtpFileWrite | kFtpFileBinary | kFtpFileUpdate, true, true, "new"},  // "wb+"
        {kFtpFileRead | kFtpFileBinary | kFtpFileUpdate, true, false, "new"},  // "rb+"
        {0, false, false, nullptr},                                            // no mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TempDir temp;
        WriteFile(temp.File("old"), "old-bytes");
        CFtpFile existing(temp.File("old"), c.flags);
        EXPECT_EQ(existing.IsOpen(), c.opensExisting);
        if (c.afterWrite) {
            EXPECT_EQ(existing.Write("new", 3), 3u);
            existing.Close();
            // "w" truncates; "r+" overwrites in place.
            std::string expected = (c.flags & kFtpFileWrite) ? "new" : "new-bytes";
            EXPECT_EQ(ReadFile(temp.File("old")), expected);
        }
        CFtpFile missing(temp.File("missing"), c.flags);
        EXPECT_EQ(missing.IsOpen(), c.opensMissing);
    }
}

TEST(CFtpFile, LengthSeekAndRead) {
    TempDir temp;
    WriteFile(temp.File("f"), "0123456789");
    CFtpFile file;
    EXPECT_EQ(file.GetLength(), 0u);  // closed
    EXPECT_TRUE(file.SetPath(temp.File("f")));
    EXPECT_EQ(file.GetPath(), temp.File("f"));
    ASSERT_NE(file.Open(kFtpFileRead | kFtpFileBinary), nullptr);
    EXPECT_EQ(file.GetLength(), 10u);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);  // the position stayed at the end
    EXPECT_EQ(file.Seek(7, SEEK_SET), 0);
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    file.SetPath(temp.File("other"));  // releases the stream
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
