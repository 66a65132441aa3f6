// A save killed half-way (the writer process dies at a chosen file) leaves files the library
// loads: the previous index, and info files that are each either old or new but never torn.

#include "services/gamelibrary.h"

#include "common/scrambledfile.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Armed in a child only: the fsync of the n-th file whose path contains the pattern kills the
// process, after the file's data was written and before it was renamed into place.
char g_killPattern[256] = "";
int g_killAt = -1;
int g_seen = 0;

}  // namespace

extern "C" int fsync(int fd) {
    if (g_killPattern[0] != '\0') {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (std::strstr(target, g_killPattern) != nullptr && g_seen++ == g_killAt)
                ::raise(SIGKILL);
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

constexpr int kGames = 50;

std::u16string Hex(int32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(id));
    return std::u16string(text, text + std::strlen(text));
}

bool HasFileContaining(const std::string& folder, const std::string& part) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

class GameLibrarySaveTest : public ::testing::Test {
protected:
    GameLibrarySaveTest() {
        fs::create_directories(temp_.File("data/info"));
        block_ = "ToviClient Install Games crash " + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Runs `change` in a child that dies at the armed file; true when it died that way.
    template <typename Change>
    bool KillWriterDuring(const char* pattern, int at, Change change) {
        pid_t pid = ::fork();
        if (pid == 0) {
            CGameLibrary lib(temp_.path(), nullptr, block_ + "child");
            lib.Load();
            std::snprintf(g_killPattern, sizeof g_killPattern, "%s", pattern);
            g_killAt = at;
            change(lib);
            ::_exit(0);  // not killed: the save never reached the armed file
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    std::string Index() const { return temp_.File("data/GameList.xml"); }

    TempDir temp_;
    std::string block_;
};

TEST_F(GameLibrarySaveTest, AWriterKilledWhileWritingTheIndexLeavesThePreviousIndex) {
    {
        CGameLibrary lib(temp_.path(), nullptr, block_);
        for (int32_t id = 1; id <= kGames; ++id) {
            GAMEINFO game;
            game.GameID = id;
            game.State = kStateInstalled;
            game.CnName = u"游戏" + std::u16string(1, static_cast<char16_t>(u'A' + id % 26));
            lib.AddGame(&game);
        }
    }
    const std::string before = ReadFile(Index());

    ASSERT_TRUE(KillWriterDuring("GameList.xml.tmp", 0, [](CGameLibrary& lib) {
        GAMEINFO added;
        added.GameID = 999;
        added.State = kStateInstalled;
        lib.AddGame(&added);
    }));
    EXPECT_TRUE(HasFileContaining(temp_.File("data"), "GameList.xml.tmp"));  // killed mid-save
    EXPECT_EQ(ReadFile(Index()), before);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(Index().c_str()));

    CGameLibrary lib(temp_.path(), nullptr, block_);
    lib.Load();
    GAMEINFO read;
    for (int32_t id = 1; id <= kGames; ++id) EXPECT_TRUE(lib.GetGame(id, &read)) << id;
    EXPECT_FALSE(lib.GetGame(999, &read));
    lib.Save();  // the leftover temporary file does not disturb later saves
    EXPECT_TRUE(doc.load_file(Index().c_str()));
}

TEST_F(GameLibrarySaveTest, AWriterKilledAmongTheInfoFilesLeavesEveryGameLoadable) {
    // Info files in an older form, which the next save rewrites in the current one.
    std::vector<GameListEntry> entries;
    std::vector<int32_t> run;
    for (int32_t id = 1; id <= kGames; ++id) {
        const std::u16string text =
            u"<?xml version=\"1.0\" encoding=\"GB2312\"?><GameInfo>"
            u"<GameID>0x" +
            Hex(id) +
            u"</GameID>"
            u"<DirSize>4096</DirSize><State>2</State></GameInfo>";
        ASSERT_TRUE(SaveScrambledFile(text, temp_.File(GameInfoFileName(id))));
        entries.push_back({id, u"", GameInfoFileName(id)});
        run.push_back(id);
    }
    ASSERT_TRUE(WriteGameListFile(Index(), entries, run));
    const std::string before = ReadFile(Index());

    ASSERT_TRUE(KillWriterDuring("/data/info/", 10, [](CGameLibrary& lib) { lib.Save(); }));
    EXPECT_TRUE(HasFileContaining(temp_.File("data/info"), ".tmp-"));
    EXPECT_EQ(ReadFile(Index()), before);

    CGameLibrary lib(temp_.path(), nullptr, block_);
    lib.Load();
    int rewritten = 0;
    for (int32_t id = 1; id <= kGames; ++id) {
        GAMEINFO read;
        ASSERT_TRUE(lib.GetGame(id, &read)) << id;
        EXPECT_EQ(read.InstallSize, 4096u) << id;
        std::u16string text;
        ASSERT_TRUE(LoadScrambledFile(temp_.File(GameInfoFileName(id)), text));
        if (text.find(u"<InstallSize>") != std::u16string::npos) ++rewritten;
    }
    EXPECT_EQ(rewritten, 10);  // the files before the killed one are new, the rest old
}

}  // namespace
