// The game library: its files (read back by an independent XML parser), the run order and its
// enumeration, the messages to the main window, the installed-games answer block, deleting a
// game's files, recovering from a broken index, and callbacks from the main window.

#include "services/gamelibrary.h"

#include "gamerecords.h"
#include "platform/codepage.h"
#include "platform/sharedmemory.h"
#include "services/answerblock.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "tempdir.h"
#include "testports.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using testports::PortMessage;
using testports::Posted;
using testports::Sent;

namespace fs = std::filesystem;
using gamerecords::ExpectSameFields;
using gamerecords::FullRecord;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Builds a small record in which the remaining fields keep their defaults. The tests mostly vary
// the state and the category, because these decide whether a game joins the run order and which
// answers list it.
GAMEINFO Game(int32_t id, int32_t state, uint8_t category = kCategorySingle,
              std::u16string name = u"游戏") {
    GAMEINFO g;
    g.GameID = id;
    g.State = state;
    g.CategoryID = category;
    g.CnName = std::move(name);
    return g;
}

// The index as an independent parser reads it.
struct ParsedIndex {
    std::vector<std::string> rootChildren;
    // Kept as text, so that the exact form in the file is compared.
    std::string count;
    std::vector<int> ids;
    std::vector<std::string> names;
    std::vector<std::string> files;
    std::vector<int> runGames;
};

// A missing or unreadable index is reported and gives empty lists: in pugixml, looking for
// children of an empty node is allowed and finds nothing.
ParsedIndex ParseIndex(const std::string& path) {
    pugi::xml_document doc;
    ParsedIndex index;
    pugi::xml_parse_result result = doc.load_file(path.c_str());
    EXPECT_TRUE(result) << result.description();
    EXPECT_FALSE(doc.child("ToviGames").empty());
    EXPECT_TRUE(doc.find_child([](pugi::xml_node n) { return n.type() == pugi::node_declaration; })
                    .empty());
    pugi::xml_node root = doc.child("ToviGames");
    for (pugi::xml_node n : root.children()) index.rootChildren.push_back(n.name());
    index.count = root.child("Count").text().as_string();
    for (pugi::xml_node g : root.child("Games").children("Game")) {
        index.ids.push_back(g.child("GameID").text().as_int());
        index.names.push_back(g.child("GameName").text().as_string());
        index.files.push_back(g.child("File").text().as_string());
    }
    for (pugi::xml_node g : root.child("RunGames").children("Game"))
        index.runGames.push_back(g.child("GameID").text().as_int());
    return index;
}

std::string ReadBlock(const std::string& name) {
    platform::SharedMemory block;
    // Opens the block by its name, as a separate reader would, so the test sees what was published
    // and not the library's own copy.
    EXPECT_TRUE(block.Open(name, false, kAnswerBlockSize));
    const uint8_t* data = block.Map();
    // This text matches no list of ids, so the comparison in the caller fails with a readable
    // message.
    if (data == nullptr) return "<unmapped>";
    const char* text = reinterpret_cast<const char*>(data);
    // The length is limited by the block size, so a block without a closing zero is not read past
    // its end.
    return std::string(text, strnlen(text, kAnswerBlockSize));
}

class GameLibraryTest : public ::testing::Test {
protected:
    GameLibraryTest() {
        static int counter = 0;
        // Names of shared memory are visible to other processes. The process id keeps parallel
        // test runs apart, and the counter does so for tests within one process.
        blockName_ = "ToviClient Install Games test " + std::to_string(::getpid()) + "-" +
                     std::to_string(++counter);
        fs::create_directories(temp_.File("data/info"));
        fs::create_directories(temp_.File("data/img"));
    }

    // The library starts without reading the disk; a test that wants the saved games calls Load.
    // Libraries made here share the folder, the window port and the block name, so a second one
    // can check what the first one saved. Each keeps a pointer to port_ and must be gone before
    // the fixture is.
    std::unique_ptr<CGameLibrary> NewLibrary() {
        return std::make_unique<CGameLibrary>(temp_.path(), &port_, blockName_);
    }
    std::string Root() const { return temp_.path(); }
    std::string File(const std::string& name) const { return temp_.File(name); }
    std::string Index() const { return temp_.File("data/GameList.xml"); }

    // Writes a library to disk directly: the info files and an index listing them.
    void WriteLibraryFiles(const std::vector<GAMEINFO>& games, const std::vector<int32_t>& run) {
        // Going around AddGame causes no window messages and lets the run order be set freely,
        // including ids that have no record.
        std::vector<GameListEntry> entries;
        for (const auto& g : games) {
            ASSERT_TRUE(WriteGameInfoFile(&g, File(GameInfoFileName(g.GameID))));
            // The index gets the name relative to the library folder, while the file itself is
            // written under the full path.
            entries.push_back({g.GameID, g.CnName, GameInfoFileName(g.GameID)});
        }
        ASSERT_TRUE(WriteGameListFile(Index(), entries, run));
    }

    TempDir temp_;
    testports::MainWindow port_;
    std::string blockName_;
};

TEST_F(GameLibraryTest, SavedIndexListsGamesByIdAndTheRunOrderMostRecentFirst) {
    auto lib = NewLibrary();
    GAMEINFO a = Game(30, kStateInstalled, kCategoryOnline, u"三十 & <甲>");
    GAMEINFO b = Game(5, kStateInstalled);
    GAMEINFO c = Game(12, kStateDownloading);
    GAMEINFO d = Game(100001, kStateAddedByHand);
    // Each installed game goes to the front as it is added, which gives 100001, 5, 30; game 12 is
    // left out. Touching 30 then moves it forward to give 30, 100001, 5. The list of games is
    // sorted by id, whatever the order of adding.
    for (const GAMEINFO* g : {&a, &b, &c, &d}) lib->AddGame(g);
    lib->TouchGame(30);
    lib->Save();

    ParsedIndex index = ParseIndex(Index());
    EXPECT_EQ(index.rootChildren, (std::vector<std::string>{"Count", "Games", "RunGames"}));
    EXPECT_EQ(index.count, "4");
    EXPECT_EQ(index.ids, (std::vector<int>{5, 12, 30, 100001}));
    // Index 2 is game 30, whose name contains & and angle brackets. An independent parser must get
    // them back, so they have to be escaped in the file.
    EXPECT_EQ(index.names[2], platform::Utf8FromUtf16(a.CnName));
    EXPECT_EQ(index.files, (std::vector<std::string>{"data/info/5.dat", "data/info/12.dat",
                                                     "data/info/30.dat", "data/info/100001.dat"}));
    // A game being downloaded is in the library but not in the run order.
    EXPECT_EQ(index.runGames, (std::vector<int>{30, 100001, 5}));
    for (const auto& file : index.files) {
        GAMEINFO read;
        ASSERT_TRUE(ReadGameInfoFile(File(file), &read)) << file;
    }

    // A removed game leaves the index, the run order and its info file.
    auto removed = lib->RemoveGame(100001);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->GameID, 100001);
    // Read without a call to Save, because RemoveGame has to write the index itself.
    index = ParseIndex(Index());
    EXPECT_EQ(index.count, "3");
    EXPECT_EQ(index.ids, (std::vector<int>{5, 12, 30}));
    EXPECT_EQ(index.runGames, (std::vector<int>{30, 5}));
    EXPECT_FALSE(fs::exists(File("data/info/100001.dat")));

    // What was saved loads again, every field.
    GAMEINFO full = FullRecord(77);
    lib->AddGame(&full);
    // Loads from disk only, and there was no Save after adding game 77, so AddGame must have
    // stored the record and listed it.
    auto again = NewLibrary();
    again->Load();
    GAMEINFO read;
    ASSERT_TRUE(again->GetGame(77, &read));
    ExpectSameFields(read, full);
    EXPECT_TRUE(read.Tools.empty());  // copies never carry tools
    EXPECT_TRUE(again->GetGame(5, &read));
    EXPECT_FALSE(again->GetGame(100001, &read));
}

TEST_F(GameLibraryTest, LoadTakesOnlyEntriesWhoseInfoFileHoldsThatGame) {
    GAMEINFO g7 = Game(7, kStateInstalled, kCategorySingle, u"七");
    GAMEINFO g7b = Game(7, kStateInstalled, kCategorySingle, u"七乙");
    GAMEINFO g8 = Game(8, kStateInstalled);
    GAMEINFO g99 = Game(99, kStateInstalled);
    GAMEINFO g12 = Game(12, kStateInstalled);
    GAMEINFO g14 = Game(14, kStateInstalled);
    fs::create_directories(File("outside"));
    ASSERT_TRUE(WriteGameInfoFile(&g7, File("data/info/7.dat")));
    ASSERT_TRUE(WriteGameInfoFile(&g7b, File("data/info/7b.dat")));
    ASSERT_TRUE(WriteGameInfoFile(&g8, File("data/info/8.dat")));
    ASSERT_TRUE(WriteGameInfoFile(&g99, File("data/info/9.dat")));   // another game's record
    ASSERT_TRUE(WriteGameInfoFile(&g12, File("data/info/13.dat")));  // game 12 under 13's name
    ASSERT_TRUE(WriteGameInfoFile(&g14, File("outside/14.dat")));
    ASSERT_TRUE(WriteGameInfoFile(&g14, File("data/info/14.dat")));
    const std::string abs = File("data/info/14.dat");
    // One row for each way an entry can go wrong. Backslashes work as separators, and "010" is
    // octal for 8. The entry for 9 points to the record of 99, that of 11 to no file, and 12 and
    // 13 lack a file name or an id. Both entries for 14 contain "..", and are refused although a
    // good data/info/14.dat exists. Count says 12 while ten Game entries follow, which does not
    // stop the loading.
    WriteFile(
        Index(),
        "<ToviGames><Count>12</Count><Games>"
        "<Game><GameID>7</GameID><GameName>七</GameName><File>data\\info\\7.dat</File></Game>"
        "<Game><GameID>010</GameID><File>data/info/8.dat</File></Game>"
        "<Game><GameID>9</GameID><File>data/info/9.dat</File></Game>"
        "<Game><GameID>11</GameID><File>data/info/11.dat</File></Game>"
        "<Game><GameID>0</GameID><File>data/info/8.dat</File></Game>"
        "<Game><GameID>12</GameID></Game>"
        "<Game><File>data/info/13.dat</File></Game>"
        "<Game><GameID>7</GameID><File>data/info/7b.dat</File></Game>"
        "<Game><GameID>14</GameID><File>data/info/../../outside/14.dat</File></Game>"
        "<Game><GameID>14</GameID><File>/" +
            abs.substr(1) +
            "/../14.dat</File></Game>"
            "<Other><GameID>15</GameID></Other>"
            "</Games><RunGames><Game><GameID>11</GameID></Game><Game><GameID>7</GameID></Game>"
            "<Game><GameID>0</GameID></Game><Game><GameID>9</GameID></Game>"
            "<Game><GameID>8</GameID></Game></RunGames></ToviGames>");

    auto lib = NewLibrary();
    lib->Load();
    GAMEINFO read;
    ASSERT_TRUE(lib->GetGame(7, &read));
    EXPECT_EQ(read.CnName, u"七");  // the first entry of an id wins
    EXPECT_TRUE(lib->GetGame(8, &read));
    // When the index says 9 and the file says 99, the game is taken under neither id.
    for (int32_t id : {9, 99, 11, 12, 13, 14, 15, 0}) EXPECT_FALSE(lib->GetGame(id, &read)) << id;

    // Ids without a record stay in the run order until an enumeration drops them.
    lib->Save();
    // The order in the file was 11, 7, 0, 9, 8. The id 0 is dropped at loading, unlike 11 and 9.
    EXPECT_EQ(ParseIndex(Index()).runGames, (std::vector<int>{11, 7, 9, 8}));
    EXPECT_EQ(ParseIndex(Index()).ids, (std::vector<int>{7, 8}));
    // Loading marked the library changed.
    port_.Take();
    // The first call posts the message and clears the changed mark, so the second has nothing to
    // tell.
    lib->NotifyChanged();
    lib->NotifyChanged();
    EXPECT_EQ(port_.Take(), (std::vector<PortMessage>{Posted(WM_GAMELIB_CHANGED, 0, 0)}));
}

TEST_F(GameLibraryTest, EnumerationWalksTheRunOrderAndDropsIdsWithoutARecord) {
    std::vector<GAMEINFO> games;
    games.push_back(Game(7, kStateInstalled, kCategorySingle, u"七"));
    games.push_back(Game(8, kStateDownloading));
    // Game 8 is still downloading but is listed in the order, and the walk returns it: the state
    // matters when a game is added, not when the order is walked.
    WriteLibraryFiles(games, {11, 7, 9, 8});
    auto lib = NewLibrary();
    lib->Load();
    // Clears the mark left by loading, so that the message expected after the walk can only come
    // from the ids it dropped.
    lib->NotifyChanged();
    port_.Take();

    std::vector<int32_t> walked;
    GAMEINFO game;
    // Passes over 11, which has no record, and stops at 7. The position returned here has to be
    // given back to EndEnumGames.
    GameEnumPosition* pos = lib->GetFirstGame(&game);
    ASSERT_NE(pos, nullptr);
    walked.push_back(game.GameID);
    EXPECT_EQ(game.CnName, u"七");
    while (lib->GetNextGame(pos, &game)) walked.push_back(game.GameID);
    EXPECT_FALSE(lib->GetNextGame(pos, &game));  // stays at the end
    // The position holds the list lock until this call, so it is needed after a complete walk as
    // well as after one that stops early.
    lib->EndEnumGames(pos);
    EXPECT_EQ(walked, (std::vector<int32_t>{7, 8}));
    // The end of the walk saved the shortened order.
    EXPECT_EQ(ParseIndex(Index()).runGames, (std::vector<int>{7, 8}));
    lib->NotifyChanged();
    EXPECT_EQ(port_.Take(), (std::vector<PortMessage>{Posted(WM_GAMELIB_CHANGED, 0, 0)}));

    // A walk that drops nothing saves nothing; an empty order gives no position.
    fs::remove(Index());
    pos = lib->GetFirstGame(&game);
    ASSERT_NE(pos, nullptr);
    lib->EndEnumGames(pos);  // stopped early
    EXPECT_FALSE(fs::exists(Index()));
    auto empty = std::make_unique<CGameLibrary>(Root() + "/nothing", &port_, blockName_ + "x");
    // Without a position there is nothing to end, so callers test for null before they walk.
    EXPECT_EQ(empty->GetFirstGame(&game), nullptr);
    // The list lock was released: other threads can change the order.
    std::thread([&] { lib->TouchGame(8); }).join();
}

TEST_F(GameLibraryTest, TellsTheMainWindowAboutEveryChange) {
    auto lib = NewLibrary();
    GAMEINFO fresh = Game(1, kStateNew);
    GAMEINFO downloading = Game(2, kStateDownloading);
    GAMEINFO installed = Game(3, kStateInstalled);
    GAMEINFO other = Game(77, kStateInstalled);
    const uint32_t E = WM_GAMELIST_EDIT;
    // The steps run in order on one library, each starting from the state the last one left.
    // Touching the game that is already first still posts kEditSetFirst but does not mark the
    // library changed; touching another does both. Updating or removing an unknown game still
    // sends its message, while hiding one sends nothing.
    const struct {
        const char* step;
        std::function<void()> action;
        std::vector<PortMessage> expected;
    } steps[] = {
        {"add new", [&] { lib->AddGame(&fresh); }, {}},
        {"add downloading", [&] { lib->AddGame(&downloading); }, {}},
        {"add installed",
         [&] { lib->AddGame(&installed); },
         {Sent(E, kEditAddGame, 3), Posted(E, kEditSetFirst, 3)}},
        {"clear changed flag", [&] { lib->NotifyChanged(); }, {Posted(WM_GAMELIB_CHANGED, 0, 0)}},
        {"touch first", [&] { lib->TouchGame(3); }, {Posted(E, kEditSetFirst, 3)}},
        {"order unchanged", [&] { lib->NotifyChanged(); }, {}},
        {"touch other", [&] { lib->TouchGame(1); }, {Posted(E, kEditSetFirst, 1)}},
        {"order changed", [&] { lib->NotifyChanged(); }, {Posted(WM_GAMELIB_CHANGED, 0, 0)}},
        {"update known",
         [&] { EXPECT_TRUE(lib->UpdateGame(3, &installed)); },
         {Sent(E, kEditUpdateGame, 3)}},
        {"update unknown",
         [&] { EXPECT_FALSE(lib->UpdateGame(77, &other)); },
         {Sent(E, kEditUpdateGame, 77)}},
        {"hide", [&] { lib->SetHidden(3, true); }, {Sent(E, kEditHideGame, 3)}},
        {"show", [&] { lib->SetHidden(3, false); }, {Sent(E, kEditShowGame, 3)}},
        {"hide unknown", [&] { lib->SetHidden(55, true); }, {}},
        {"remove", [&] { EXPECT_TRUE(lib->RemoveGame(3)); }, {Posted(E, kEditDeleteGame, 3)}},
        {"remove unknown",
         [&] { EXPECT_FALSE(lib->RemoveGame(3)); },
         {Posted(E, kEditDeleteGame, 3)}},
        {"changed by removal", [&] { lib->NotifyChanged(); }, {Posted(WM_GAMELIB_CHANGED, 0, 0)}},
    };
    for (const auto& s : steps) {
        s.action();
        // Take also empties the list, so each step is compared with its own messages alone.
        EXPECT_EQ(port_.Take(), s.expected) << s.step;
    }
    GAMEINFO read;
    EXPECT_FALSE(lib->GetGame(77, &read));  // an update does not add
    EXPECT_TRUE(lib->GetGame(1, &read));
    // Adding game 1 as new did not put it in the order; the later touch did. Game 3 left with its
    // removal, and game 2 was never touched.
    EXPECT_EQ(ParseIndex(Index()).runGames, (std::vector<int>{1}));

    // Only known games are hidden, and only they are saved.
    fs::remove(Index());
    lib->SetHidden(55, true);
    EXPECT_FALSE(fs::exists(Index()));
    lib->SetHidden(2, true);
    ASSERT_TRUE(lib->GetGame(2, &read));
    EXPECT_TRUE(read.Hide);
    EXPECT_TRUE(fs::exists(Index()));
}

TEST_F(GameLibraryTest, InstalledGamesTextFollowsTheRunOrderAndTheCategory) {
    auto lib = NewLibrary();
    // Adding puts each installed game in front, so the order becomes 100000, 5, 4, 3, 2, 1. Game 6
    // is in state 1 and joins only when it is touched below.
    const struct {
        int32_t id;
        uint8_t category;
        int32_t state;
    } games[] = {{1, 1, 2}, {2, 2, 3}, {3, 3, 2}, {4, 4, 4}, {5, 0, 2}, {6, 1, 1}, {100000, 1, 3}};
    for (const auto& g : games) {
        GAMEINFO game = Game(g.id, g.state, g.category);
        lib->AddGame(&game);
    }
    lib->TouchGame(6);    // not installed
    lib->TouchGame(999);  // no record
    // Category 0 gives the games of categories 0, 1 and 2, here 5, 2 and 1, but not 3 and 4, which
    // are listed only when asked for by their own category. Game 100000 is installed and in
    // category 1, yet is in neither answer. An unknown category gives an empty text.
    const struct {
        int32_t category;
        std::u16string text;
    } cases[] = {{0, u"5|2|1"}, {1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}, {5, u""}};
    for (const auto& c : cases) {
        EXPECT_EQ(lib->GetInstalledGamesText(c.category), c.text) << c.category;
        // Each answer replaces the one before. The answer "1" comes after "5|2|1", so a block that
        // was not ended anew would still show the old tail.
        EXPECT_EQ(ReadBlock(blockName_), platform::Utf8FromUtf16(c.text)) << c.category;
    }
}

TEST_F(GameLibraryTest, TheAnswerBlockHoldsTheWholeIdsThatFit) {
    std::vector<GAMEINFO> games;
    std::vector<int32_t> run;
    std::string all;
    for (int32_t id = 10000; id < 11000; ++id) {
        games.push_back(Game(id, kStateInstalled));
        run.push_back(id);
        all += (all.empty() ? "" : "|") + std::to_string(id);
    }
    // Written to disk directly to keep the ids ascending in the run order; AddGame would put each
    // new game in front and reverse them.
    WriteLibraryFiles(games, run);
    auto lib = NewLibrary();
    lib->Load();

    // The returned text is not bound by the block: 1000 ids with 999 separators make 5999
    // characters.
    EXPECT_EQ(platform::Utf8FromUtf16(lib->GetInstalledGamesText(0)), all);  // complete
    const std::string block = ReadBlock(blockName_);
    // 682 ids of five digits and their separators take 4091 bytes; one more would take 4097.
    EXPECT_EQ(block, all.substr(0, 682 * 6 - 1));
    // The first id is 10000, so the 682nd is 10000 + 681 = 10681, and it must be there with all
    // its digits.
    EXPECT_EQ(block.substr(block.size() - 5), "10681");
}

// The main window handles the messages on its own thread and calls back into the library while
// the sender waits, as the real window does.
TEST_F(GameLibraryTest, AMainWindowThatCallsBackInsideEachSendDoesNotDeadlock) {
    auto lib = NewLibrary();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> tasks;
    bool quit = false;
    std::thread gui([&] {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return quit || !tasks.empty(); });
                // Looks at the queue and not at quit, so tasks that are still waiting are run
                // before the thread ends.
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs with the mutex released, so that a worker can queue its message while another
            // is being handled.
            task();
        }
    });
    std::atomic<int> handled{0};
    // Called on the thread that sends, which then waits here until the window thread has finished
    // the task. If the library held one of its locks across the send, the calls below would wait
    // for that lock while its owner waits for them.
    port_.onSend = [&](const testports::WindowMessage& m) {
        std::packaged_task<void()> task([&, m] {
            GAMEINFO game;
            lib->GetGame(static_cast<int32_t>(m.lParam), &game);
            lib->IsInstalled(static_cast<int32_t>(m.lParam));
            if (GameEnumPosition* pos = lib->GetFirstGame(&game)) {
                while (lib->GetNextGame(pos, &game)) {
                }
                lib->EndEnumGames(pos);
            }
            lib->GetInstalledGamesText(0);
            // Touching, saving and NotifyChanged may only post. If one of them sent a message, the
            // window thread would queue a task for itself and wait for it in vain.
            lib->TouchGame(static_cast<int32_t>(m.lParam));
            lib->Save();
            lib->NotifyChanged();
            ++handled;
        });
        // The future has to be taken before the task is moved into the queue.
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
        // Ends the whole process, because threads that are stuck could never be joined and a
        // normal test failure would hang.
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the library deadlocked with its main window\n");
            std::abort();
        }
    };

    // Two workers change the library while the window reads it.
    auto work = [&](int32_t base) {
        // Each worker has its own ids, 1000 to 1019 and 2000 to 2019. They compete for the locks
        // but never for the same game, which makes the final state predictable.
        for (int32_t i = 0; i < 20; ++i) {
            GAMEINFO game = Game(base + i, kStateInstalled);
            lib->AddGame(&game);
            lib->UpdateGame(base + i, &game);
            lib->SetHidden(base + i, true);
            lib->SetHidden(base + i, false);
            if (i % 2 == 0) lib->RemoveGame(base + i);
        }
    };
    std::thread other(work, 1000);
    work(2000);
    other.join();
    {
        // Set under the mutex, so the window thread cannot check the condition, miss the change
        // and then sleep through the wake-up. Both workers are finished by now, so no more tasks
        // can arrive.
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    gui.join();
    // Two workers with 20 games each, and four sent messages per game: one for adding, one for
    // updating, one for hiding and one for showing. Removal only posts and is not counted.
    EXPECT_EQ(handled.load(), 2 * 20 * 4);
    // The last save holds the final state.
    ParsedIndex index = ParseIndex(Index());
    // Every second game was removed, which leaves ten for each worker.
    EXPECT_EQ(index.ids.size(), 20u);
    // The handler touches a game only while its sender waits, thus before that game can be
    // removed, so no removed id gets back into the order.
    EXPECT_EQ(index.runGames.size(), 20u);
}

TEST_F(GameLibraryTest, DeletingAGameRemovesOnlyItsOwnFilesUnderData) {
    const std::string root = Root();
    WriteFile(File("data/img/icon.png"), "i");
    WriteFile(File("data/img/small.png"), "s");
    WriteFile(File("data/img/abs.png"), "a");
    WriteFile(File("victim.png"), "v");
    WriteFile(File("outside.png"), "o");
    // The link itself lies in the picture folder and belongs to game 5, while its target lies
    // outside.
    fs::create_symlink(File("victim.png"), File("data/img/link.png"));
    auto lib = NewLibrary();

    GAMEINFO own = Game(5, kStateInstalled);
    own.IconFile = u"data/img/icon.png";
    // Backslashes are accepted as separators here, as they are in the index.
    own.SmallHeadPicFile = u"data\\img\\small.png";
    own.HeadPicFile = u"data/img/link.png";
    lib->AddGame(&own);
    GAMEINFO abs = Game(6, kStateInstalled);
    // A full path is accepted as long as it leads into data/img.
    abs.IconFile = platform::Utf16FromUtf8(File("data/img/abs.png"));
    lib->AddGame(&abs);
    GAMEINFO hostile = Game(7, kStateInstalled);
    // Three ways out of the picture folder: going up at once, going up after a proper start, and a
    // full path. Removing game 7 must leave the file alone in each case.
    hostile.IconFile = u"../outside.png";
    hostile.SmallHeadPicFile = u"data/img/../../outside.png";
    hostile.HeadPicFile = platform::Utf16FromUtf8(File("outside.png"));
    lib->AddGame(&hostile);
    GAMEINFO info = Game(8, kStateInstalled);
    info.IconFile = u"data/info/5.dat";  // pictures live in data/img only
    lib->AddGame(&info);
    // Makes sure the file is there first; otherwise finding it gone after the removal would prove
    // nothing.
    ASSERT_TRUE(fs::exists(File("data/info/5.dat")));

    lib->RemoveGame(5);
    EXPECT_FALSE(fs::exists(File("data/info/5.dat")));
    EXPECT_FALSE(fs::exists(File("data/img/icon.png")));
    EXPECT_FALSE(fs::exists(File("data/img/small.png")));
    EXPECT_FALSE(fs::is_symlink(File("data/img/link.png")));  // the link went, not its target
    EXPECT_EQ(ReadFile(File("victim.png")), "v");
    lib->RemoveGame(6);
    EXPECT_FALSE(fs::exists(File("data/img/abs.png")));
    // Game 8 names this file as its picture, so it has to exist again before game 8 is removed.
    lib->AddGame(&own);  // data/info/5.dat again
    lib->RemoveGame(7);
    lib->RemoveGame(8);
    EXPECT_EQ(ReadFile(File("outside.png")), "o");
    EXPECT_TRUE(fs::exists(File("data/info/5.dat")));

    // A picture folder that is a link to elsewhere is not followed.
    TempDir other;
    fs::create_directories(other.File("data/info"));
    fs::create_directories(other.File("elsewhere"));
    WriteFile(other.File("elsewhere/pic.png"), "p");
    fs::create_directory_symlink(other.File("elsewhere"), other.File("data/img"));
    // A library on a second folder, with a block name of its own so that the two do not share an
    // answer.
    CGameLibrary linked(other.path(), &port_, blockName_ + "b");
    GAMEINFO through = Game(9, kStateInstalled);
    through.IconFile = u"data/img/pic.png";
    linked.AddGame(&through);
    linked.RemoveGame(9);
    EXPECT_EQ(ReadFile(other.File("elsewhere/pic.png")), "p");
    // Leaving the picture alone does not stop the rest: the info file of the game is still
    // deleted.
    EXPECT_FALSE(fs::exists(other.File("data/info/9.dat")));
}

TEST_F(GameLibraryTest, ABrokenOrMissingIndexDoesNotEraseTheLibrary) {
    std::vector<GAMEINFO> games;
    std::vector<int32_t> run;
    for (int32_t id = 1; id <= 20; ++id) {
        // Every fourth game is downloading and stays out of the run order. The other 15 are put in
        // front one by one, so the order starts with 19 and ends with 1.
        games.push_back(Game(id, id % 4 == 0 ? kStateDownloading : kStateInstalled));
        if (id % 4 != 0) run.insert(run.begin(), id);
    }
    WriteLibraryFiles(games, run);
    const std::string good = ReadFile(Index());
    const struct {
        const char* name;
        std::string content;  // empty name: no file
        bool missing;
    } cases[] = {
        {"torn", good.substr(0, good.size() / 2), false},
        {"empty", "", false},
        {"garbage", "\x01\x02not xml", false},
        {"foreign root", "<Other><Games/></Other>", false},
        {"missing", "", true},
    };
    // The cases share one folder. The info files stay as they are, and each case replaces the
    // index that the one before it saved.
    for (const auto& c : cases) {
        if (c.missing)
            fs::remove(Index());
        else
            WriteFile(Index(), c.content);
        auto lib = NewLibrary();
        lib->Load();
        GAMEINFO read;
        // With the index missing altogether, the info files are the only source left, and they
        // must bring back the downloading games as well.
        for (const auto& g : games)
            EXPECT_TRUE(lib->GetGame(g.GameID, &read)) << c.name << g.GameID;
        if (!c.missing) {
            // The unreadable index is kept byte for byte under another name, so the save below
            // does not destroy it.
            EXPECT_EQ(ReadFile(Index() + ".broken"), c.content) << c.name;
        }
        lib->Save();
        ParsedIndex index = ParseIndex(Index());
        EXPECT_EQ(index.ids.size(), games.size()) << c.name;
        // Every installed game is in the run order again, where the bridge looks for it.
        std::vector<int> sorted = index.runGames;
        // Only the membership is compared, not the order in which the games come back.
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected(run.begin(), run.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << c.name;
        // A copy left over from this case could otherwise stand in for the next one.
        fs::remove(Index() + ".broken");
    }
    // A torn index keeps the order of the part that was read.
    WriteFile(Index(), good.substr(0, good.find("</RunGames>") - 30));
    auto lib = NewLibrary();
    lib->Load();
    lib->Save();
    // The cut falls near the end of the run order, so its first entry, game 19, was read intact
    // and must still lead after the recovery.
    EXPECT_EQ(ParseIndex(Index()).runGames.front(), run.front());
}

TEST_F(GameLibraryTest, InstalledPathsAndUninstalling) {
    auto lib = NewLibrary();
    fs::create_directories(File("games/Foo/bin"));
    WriteFile(File("games/Foo/bin/GAME.EXE"), "x");
    GAMEINFO game = Game(40, kStateFoundByScanner);
    // The folder ends with a slash and the program name is relative to it; the two joined are the
    // path that IsPathInstalled looks for.
    game.InstallPath = platform::Utf16FromUtf8(File("games/Foo/"));
    game.ExeName = u"bin/GAME.EXE";
    lib->AddGame(&game);
    GAMEINFO pending = Game(41, kStateDownloading);
    // Shares the folder of game 40 but is still downloading, so its program path does not count as
    // installed.
    pending.InstallPath = game.InstallPath;
    pending.ExeName = u"other.exe";
    lib->AddGame(&pending);

    const std::u16string base = game.InstallPath;
    EXPECT_TRUE(lib->IsPathInstalled(base + u"bin/GAME.EXE"));
    EXPECT_FALSE(lib->IsPathInstalled(base + u"bin/game.exe"));  // case matters
    EXPECT_FALSE(lib->IsPathInstalled(base + u"other.exe"));     // not installed
    EXPECT_TRUE(lib->IsInstalled(40));
    EXPECT_FALSE(lib->IsInstalled(41));
    EXPECT_FALSE(lib->IsInstalled(42));

    EXPECT_FALSE(lib->UninstallGame(42, true));
    // With false only the game is taken out of the library, and the folder it names stays.
    EXPECT_TRUE(lib->UninstallGame(41, false));
    EXPECT_TRUE(fs::exists(File("games/Foo/bin/GAME.EXE")));
    // With true the install folder goes too, here including bin and the program in it.
    EXPECT_TRUE(lib->UninstallGame(40, true));
    EXPECT_FALSE(fs::exists(File("games/Foo")));
    EXPECT_TRUE(fs::exists(File("data/GameList.xml")));

    // A record naming the program folder itself never deletes it.
    GAMEINFO hostile = Game(43, kStateInstalled);
    hostile.InstallPath = platform::Utf16FromUtf8(Root() + "/");
    lib->AddGame(&hostile);
    // The result is true although the folder was kept, so it does not tell whether the files are
    // gone.
    EXPECT_TRUE(lib->UninstallGame(43, true));
    EXPECT_TRUE(fs::exists(File("data/GameList.xml")));
}

}  // namespace
