// Size texts, free space, version texts and what the helpers tell the main window.

#include "services/apphelpers.h"

#include "platform/platformsettings.h"
#include "tempdir.h"
#include "testports.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Checks the helpers that turn sizes, disk space and program versions into values for display, and
// those that report to the main window. The plain tests call a function and compare its result.
// The tests on this fixture first register window_ as the helpers' main window, then call a helper
// and inspect the messages window_ recorded, in the order of the calls.
class MainWindowHelpers : public ::testing::Test {
protected:
    void SetUp() override { SetHelperMainWindow(&window_); }
    // The helpers keep the window in process-wide state, so it is taken back before window_ is
    // destroyed.
    void TearDown() override { SetHelperMainWindow(nullptr); }
    testports::MainWindow window_;
};

// A unit is left only when its value exceeds 1024: 1024 stays "1024B" and 1025 becomes "1.0KB". GB
// is the largest unit, so 5 TiB reads "5120.0GB". Zero and negative sizes give an empty text.
TEST(SizeText, FormatsEachRange) {
    struct Case {
        int64_t size;
        const char16_t* text;
    } cases[] = {
        {-5, u""},
        {0, u""},
        {1, u"1B"},
        {1024, u"1024B"},
        {1025, u"1.0KB"},
        {1536, u"1.5KB"},
        {1048576, u"1024.0KB"},
        {1048577, u"1.0MB"},
        {1073741824, u"1024.0MB"},
        {1073741825, u"1024.0MB"},  // single precision: 1 GiB and a byte rounds to 1024 MiB
        {1181745152, u"1.1GB"},
        {5LL << 40, u"5120.0GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSizeText(c.size), c.text) << c.size;
}

TEST(DiskSpace, ReadsTheFileSystemOfTheNearestFolder) {
    TempDir dir;
    int64_t free = GetDiskFreeSpace64(dir.path());
    EXPECT_GT(free, 0);
    // A folder still to be made is measured on the file system it will be made on.
    int64_t later = GetDiskFreeSpace64(dir.File("not/made/yet/"));
    // Not compared with the first figure, since other processes can change the free space between
    // the two calls.
    EXPECT_GT(later, 0);
    EXPECT_EQ(GetDiskFreeSpace64(""), -1);
    EXPECT_GT(GetDiskFreeSpace64("/"), 0);
}

TEST(VersionText, OnlyTheProgramsOwnBinariesHaveOne) {
    char self[PATH_MAX];
    // readlink adds no NUL, so one byte is held back for the one written below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // This test program runs from its folder, which is its program folder.
    EXPECT_EQ(GetFileVersionText(self), std::string(ProgramVersionText()));
    EXPECT_FALSE(std::string(ProgramVersionText()).empty());

    TempDir dir;
    // The literal is split because E is a hex digit: in one piece, the escape would read on past
    // 7f.
    WriteFile(dir.File("tovi"),
              "\x7f"
              "ELF elsewhere");
    // The name and the ELF mark are not enough; a file outside the program folder has no version.
    EXPECT_EQ(GetFileVersionText(dir.File("tovi")), "");
    EXPECT_EQ(GetFileVersionText(platform::ProgramDir()), "");
    EXPECT_EQ(GetFileVersionText(dir.File("missing")), "");
}

// Ids from 0 to 99999 are reported; 100000 and above, and negative ids, send nothing.
TEST_F(MainWindowHelpers, ClicksOfPlatformGamesOnlyAreReported) {
    struct Case {
        int32_t gameId;
        bool sent;
    } cases[] = {
        {0, true}, {42, true}, {99999, true}, {100000, false}, {123456, false}, {-1, false},
    };
    for (const Case& c : cases) {
        window_.Clear();
        ReportClick(0x30000003, c.gameId);
        const auto messages = window_.messages();
        ASSERT_EQ(messages.size(), c.sent ? 1u : 0u) << c.gameId;
        if (c.sent) {
            EXPECT_TRUE(messages[0].sent);
            EXPECT_EQ(messages[0].message, WM_TV_RESPONE);
            EXPECT_EQ(messages[0].click.areaId, 0x30000003);
            EXPECT_EQ(messages[0].click.gameId, c.gameId);
        }
    }
}

TEST_F(MainWindowHelpers, ActionStatusAndBalloonReachTheMainWindow) {
    ReportUserAction(2, 5101, u"数据损坏");
    ShowStatusText(u"《森林》安装完成！");
    // Both texts are longer than a balloon takes: 70 title characters are cut to 63, and 300 text
    // characters to 255.
    const std::u16string title(70, u'标');
    const std::u16string text(300, u'x');
    ShowTrayBalloon(&title, &text, 5000);
    // A null title is passed on as "no title", not as an empty one.
    ShowTrayBalloon(nullptr, &text, 100);

    const auto messages = window_.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].message, WM_REPORT_ACTION);
    EXPECT_EQ(messages[0].lParam, 2) << "the kind";
    EXPECT_EQ(messages[0].gameId, 5101);
    EXPECT_EQ(messages[0].text, u"数据损坏");
    EXPECT_EQ(messages[1].message, WM_STATUS_TEXT);
    EXPECT_EQ(messages[1].text, u"《森林》安装完成！");
    const TrayBalloon& full = messages[2].balloon;
    EXPECT_TRUE(full.hasTitle && full.hasText);
    EXPECT_EQ(full.title, title.substr(0, 63));
    EXPECT_EQ(full.text, text.substr(0, 255));
    EXPECT_EQ(full.timeoutMs, 5000);
    EXPECT_FALSE(messages[3].balloon.hasTitle);
    EXPECT_TRUE(messages[3].balloon.hasText);
}

}  // namespace
