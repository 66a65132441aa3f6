// Shortcuts as desktop entries and the autostart entry.

#include "services/shortcuts.h"

#include "platform/codepage.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// lstat does not follow symbolic links, so a link whose target is gone still counts as present.
// Any error, a missing parent folder included, reads as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(Shortcuts, EntryStartsTheTargetInItsFolder) {
    TempDir dir;
    const std::string link = dir.File("game.desktop");
    ASSERT_TRUE(CreateShortcut("/opt/games/Forest/run game.sh", link));
    // The whole file is compared byte for byte, so the order of the keys and the quotes round Exec
    // count too. Name keeps the extension and Path is the folder part of the target, unquoted even
    // if it holds spaces.
    EXPECT_EQ(ReadFile(link),
              "[Desktop Entry]\nType=Application\nName=run game.sh\n"
              "Exec=\"/opt/games/Forest/run game.sh\"\nPath=/opt/games/Forest\nTerminal=false\n");
}

TEST(Shortcuts, TargetsSurviveTheRoundTrip) {
    // Each target strains a different step: blanks that need quoting, bytes in code page 936
    // rather than UTF-8, characters that need escaping inside quotes or as a percent sign, and a
    // file directly under the root, whose folder part is just the slash.
    const std::string targets[] = {
        "/usr/bin/tovi",
        "/opt/games/a b/game.sh",
        platform::Cp936FromUtf8("/opt/游戏/森林.sh"),
        "/opt/odd/\"quoted\" $HOME `cmd` 100% back\\slash.sh",
        "/top.sh",
    };
    for (const std::string& target : targets) {
        TempDir dir;
        const std::string link = dir.File("x.desktop");
        ASSERT_TRUE(CreateShortcut(target, link)) << target;
        EXPECT_EQ(ResolveShortcut(link), target) << ReadFile(link);
    }
}

TEST(Shortcuts, RefusesTargetsAnEntryCannotHold) {
    TempDir dir;
    EXPECT_FALSE(CreateShortcut("relative/game.sh", dir.File("a.desktop")));
    EXPECT_FALSE(CreateShortcut("", dir.File("b.desktop")));
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own.
    EXPECT_FALSE(CreateShortcut("/opt/two\nlines", dir.File("c.desktop")));
    // A refusal must come before the file is made, or an unusable entry would be left behind.
    EXPECT_FALSE(Exists(dir.File("a.desktop")));
    EXPECT_FALSE(Exists(dir.File("c.desktop")));
}

// An empty target stands for an entry that names no program. The others show that arguments are
// dropped, that Exec counts only in the [Desktop Entry] group and without a language suffix, that
// blanks round the equals sign and CRLF line ends are accepted, and that the escape \s becomes a
// space.
TEST(Shortcuts, ResolvesEntriesOfOtherPrograms) {
    struct Case {
        const char* entry;
        const char* target;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/foo %U\n", "/usr/bin/foo"},
        {"[Desktop Entry]\nExec=\"/opt/My Game/start\" --full\nType=Application\n",
         "/opt/My Game/start"},
        {"# comment\n[Desktop Action x]\nExec=/wrong\n[Desktop Entry]\nType=Application\n"
         "Exec[zh_CN]=/localised\nExec = /usr/bin/bar\n",
         "/usr/bin/bar"},
        {"[Desktop Entry]\r\nType=Application\r\nExec=/usr/games/solitaire\r\n",
         "/usr/games/solitaire"},
        {"[Desktop Entry]\nType=Application\nExec=\"/opt/a\\sb\"\n", "/opt/a b"},
        {"[Desktop Entry]\nType=Link\nURL=http://example.com/\n", ""},
        {"[Desktop Entry]\nType=Application\nName=no exec\n", ""},
        {"[Desktop Entry]\nType=Application\nExec=\"/unterminated\n", ""},
        {"not a desktop entry at all", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.File("e.desktop"), c.entry);
        EXPECT_EQ(ResolveShortcut(dir.File("e.desktop")), c.target) << c.entry;
    }
    TempDir dir;
    // A missing file gives the same empty answer as an unusable entry, so callers cannot tell the
    // two apart.
    EXPECT_EQ(ResolveShortcut(dir.File("missing.desktop")), "");
}

// The steps build on each other: each call starts from the entry the one before it left on disk.
TEST(Shortcuts, AutostartEntryAppearsAndDisappears) {
    TempDir dir;
    const std::string entry = dir.File("config/autostart/Tovi.desktop");  // folder not made yet
    const std::string program = "/opt/tovi/tovi";

    EXPECT_FALSE(IsAutoStartSet(entry, program));
    ASSERT_TRUE(SetAutoStart(true, entry, program));
    EXPECT_TRUE(Exists(entry));
    EXPECT_TRUE(IsAutoStartSet(entry, program));
    EXPECT_FALSE(IsAutoStartSet(entry, "/opt/tovi/Tovi"));  // exact, case and all
    EXPECT_TRUE(SetAutoStart(true, entry, program));        // already there

    // An entry for another copy of the program is replaced.
    ASSERT_TRUE(SetAutoStart(true, entry, "/home/u/tovi/tovi"));
    EXPECT_TRUE(IsAutoStartSet(entry, "/home/u/tovi/tovi"));
    EXPECT_FALSE(IsAutoStartSet(entry, program));

    // The entry now names /home/u/tovi/tovi, not this program, and is removed all the same:
    // switching off goes by the entry's path alone.
    EXPECT_TRUE(SetAutoStart(false, entry, program));
    EXPECT_FALSE(Exists(entry));
    EXPECT_FALSE(IsAutoStartSet(entry, program));
    EXPECT_TRUE(SetAutoStart(false, entry, program));  // nothing left to remove
}

TEST(Shortcuts, AutostartFolderFollowsTheConfigHome) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
    // The environment is read at each call, which is why the changed variables below take effect
    // at once.
    EXPECT_EQ(AutoStartEntryPath(), "/tmp/cfg-home/autostart/Tovi.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as desktops do
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(AutoStartEntryPath(), "/home/ann/.config/autostart/Tovi.desktop");
    // The path depends on where the test binary lies, so only its presence can be checked.
    EXPECT_FALSE(CurrentProgramPath().empty());
}

}  // namespace
