// The installed-game scanner on temporary folder trees: a game found by its executable's name
// and hash and handed to the library with its folder and run-steps file; rescans, links and
// loops, cancelling, files that fit several games, shortcuts, and games added by hand.

#include "flowfixture.h"

#include "common/filehash.h"
#include "platform/codepage.h"
#include "platform/privateprofile.h"
#include "services/runsteps.h"
#include "services/scanthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using flowtest::FlowTest;
using flowtest::FlowWorld;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// Runs the scanner against files written into a temporary tree and checks what reaches the
// library, the window and the dialogs. A test turns Feature records into a Features.xml, starts
// the scanner on it, writes files, scans, and reads the recorded ids back. The scan runs apart
// from the test, so helpers wait for a signature count or a finish message before results are
// looked at. StartScanner has to come before ScanTree, which uses the scanner without a check. The
// last tests add games through the library directly, one of them with the scanner reachable
// through a global pointer.
struct Feature {
    int32_t gameId;
    std::string name;     // UTF-8
    std::string exeName;  // as the platform writes it
    std::string content;  // of the executable the signature describes
    std::string size;     // FileSize as written; empty: the content's size
};

// The hex buffer takes 32 digits and the closing NUL; it starts zeroed, and the result is built
// from it as a C string.
std::string HexHashOf(const std::string& content) {
    uint8_t hash[kHashSize];
    HashBuffer(content.data(), static_cast<uint32_t>(content.size()), hash, nullptr, nullptr);
    char hex[33] = {};
    HashToHex(hash, hex);
    return hex;
}

// A GB2312 Features.xml, as the platform's package holds it.
std::string FeaturesXml(const std::vector<Feature>& features) {
    // The text is put together in UTF-8 and converted once at the end, so the bytes agree with the
    // encoding the first line declares. Writing it out unconverted would garble the Chinese names.
    std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<GameFeatures>";
    for (const Feature& f : features) {
        // The hash is computed from the content, so a test file with the same content matches by
        // construction. The size can be made to disagree: "abc" with an empty size is listed as 3,
        // while "999" is written as given.
        xml += "<GameFeature><WebGameID>0</WebGameID><GameID>" + std::to_string(f.gameId) +
               "</GameID><CategoryID>1</CategoryID><Name>" + f.name + "</Name><ExeName>" +
               f.exeName + "</ExeName><FileHash>" + HexHashOf(f.content) + "</FileHash><FileSize>" +
               (f.size.empty() ? std::to_string(f.content.size()) : f.size) +
               "</FileSize><OtherFile></OtherFile><UpdateTime>2009-06-01</UpdateTime>"
               "</GameFeature>";
    }
    return platform::Cp936FromUtf8(xml + "</GameFeatures>\n");
}

// These two share path and content and differ in id and name, so one file bin/game.exe holding
// "abc" fits both. Loaded alone, kStar gives a clear match; loaded together they force a choice,
// with kStar at index 0 and kRacer at index 1.
const Feature kStar{42, "星际远征", "BIN\\GAME.EXE", "abc", ""};
const Feature kRacer{7, "极速赛车", "BIN\\GAME.EXE", "abc", ""};

class ScanThreadTest : public FlowTest {
protected:
    // The base class has to go first because world_ supplies the folder. The path keeps its
    // closing slash, so relative names are appended directly and it equals the text the scanner
    // shows for the top folder.
    void SetUp() override {
        FlowTest::SetUp();
        tree_ = world_->dir.File("tree/");
        fs::create_directories(tree_);
    }
    // The scanner holds plain pointers to the world's window, dialogs, thread and library, so it
    // is destroyed before the base class takes the world down.
    void TearDown() override {
        scanner_.reset();
        FlowTest::TearDown();
    }

    // The caller's settings can bring their own folder hooks; the fields that tie the scanner to
    // this world are overwritten here. The feature file is written before Start so that the first
    // load finds it, and the wait makes sure a scan does not begin with signatures still missing.
    // It returns void because ASSERT_TRUE can only be used in such a function.
    void StartScanner(const std::vector<Feature>& features, ScanThreadSettings settings = {}) {
        FlowWorld& w = *world_;
        WriteFile(w.dir.File("data/Features.xml"), FeaturesXml(features));
        settings.programFolder = w.dir.path();
        settings.mainWindow = &w.window;
        settings.dialogs = &w.dialogs;
        settings.commonThread = w.thread.get();
        settings.library = w.library.get();
        scanner_ = std::make_unique<CScanThread>(settings);
        ASSERT_TRUE(scanner_->Start());
        ASSERT_TRUE(Eventually([&] { return scanner_->SignatureCount() == features.size(); }));
    }

    // Parent folders are made as needed, and the name keeps its letter case, which the tests on
    // case and on the recorded ExeName rely on.
    void File(const std::string& relative, const std::string& content) {
        fs::create_directories(fs::path(tree_ + relative).parent_path());
        WriteFile(tree_ + relative, content);
    }

    // Scans the tree and waits for the scan's end.
    void ScanTree() {
        // The count is taken before the scan is asked for; taken afterwards, it could already
        // include a quick scan's message and the wait would never end. Waiting for one more than
        // before lets a test scan several times.
        const size_t before = world_->window.With(WM_SCAN_FINISHED).size();
        const std::u16string folder = platform::Utf16FromUtf8(tree_);
        scanner_->ScanPaths(&folder, 1);
        ASSERT_TRUE(
            Eventually([&] { return world_->window.With(WM_SCAN_FINISHED).size() == before + 1; }));
    }

    // Looks up a fixed set of ids instead of listing the library, so a game with an id outside
    // this set goes unnoticed; a test with a new id has to add it here. The ids are in ascending
    // order, and expected lists must be too.
    std::vector<int32_t> Games() {
        std::vector<int32_t> ids;
        GAMEINFO game;
        for (int32_t id : {7, 42, 1001, 100000, 100001, 100002})
            if (world_->library->GetGame(id, &game)) ids.push_back(id);
        return ids;
    }

    std::string tree_;
    std::unique_ptr<CScanThread> scanner_;
};

TEST_F(ScanThreadTest, GameIsFoundRecordedWithItsFolderAndGetsARunFileARescanAddsNothing) {
    FlowWorld& w = *world_;
    // The signature's name has two parts, BIN and GAME.EXE, so the install folder is the one above
    // bin: foo/bin/game.exe gives the folder foo/ and the name bin/game.exe.
    StartScanner({kStar});
    File("foo/bin/game.exe", "abc");
    // The right content under another name, so a match on the hash alone would show up.
    File("foo/bin/readme.txt", "abc");
    File("bar/game.exe", "abc");  // the right name in the wrong folder
    ScanTree();

    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    EXPECT_EQ(game.State, kStateFoundByScanner);
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tree_ + "foo/"));
    EXPECT_EQ(game.ExeName, u"bin/game.exe") << "as it stands on the disk";
    EXPECT_EQ(game.CnName, u"星际远征");
    EXPECT_EQ(game.EnName, u"Game 42") << "completed from the platform's record";
    EXPECT_TRUE(w.library->IsPathInstalled(platform::Utf16FromUtf8(tree_ + "foo/bin/game.exe")));

    const std::string runFile = tree_ + "foo/" + kRunStepFileName;
    // The count is asserted first because the vector below has room for exactly one step. The
    // step's file is relative to the install folder, like ExeName.
    ASSERT_EQ(ReadRunStepCount(runFile), 1);
    std::vector<RUNSTEP> steps(1);
    ReadRunSteps(runFile, steps);
    EXPECT_EQ(steps[0].file, "bin/game.exe");

    const auto status = w.window.StatusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(), u"正在更新《星际远征》的游戏信息..."),
              status.end());
    EXPECT_EQ(status.back(), u"扫描完毕");
    // A single matching signature leaves nothing to ask the user.
    EXPECT_TRUE(w.dialogs.selections().empty());

    // Both counts are taken after the first scan. If the second scan handed the known game over
    // again, another list edit or another game-info request (1011) would raise one of them.
    const size_t edits = w.window.With(WM_GAMELIST_EDIT).size();
    const size_t requests = w.gameInfo.RequestsWithCommand(1011).size();
    ScanTree();
    EXPECT_EQ(Games(), std::vector<int32_t>{42});
    EXPECT_EQ(w.window.With(WM_GAMELIST_EDIT).size(), edits) << "nothing handed over again";
    EXPECT_EQ(w.gameInfo.RequestsWithCommand(1011).size(), requests);
}

TEST_F(ScanThreadTest, NameAndHashMustAgreeWhileTheListedSizeIsNotCompared) {
    FlowWorld& w = *world_;
    // The second signature has no folder part, so the file name alone has to fit, and its listed
    // size is wrong on purpose.
    StartScanner({kStar, {7, "极速赛车", "RACE.EXE", "xyz", "999"}});
    File("a/xbin/game.exe", "abc");  // not a whole "BIN" part
    File("b/bin/game.exe", "abd");   // another hash
    ScanTree();
    EXPECT_TRUE(Games().empty());

    File("d/BIN/GAME.EXE", "abc");  // case does not matter
    ScanTree();
    EXPECT_EQ(Games(), std::vector<int32_t>{42});
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tree_ + "d/"));
    // The name is recorded with the disk's letter case and with forward slashes, not with the
    // signature's backslash.
    EXPECT_EQ(game.ExeName, u"BIN/GAME.EXE");

    // The list's size went stale (999 for a 3-byte file) but the hash is right: still the game.
    File("c/race.exe", "xyz");
    ScanTree();
    // Game 42 from the scan before stays in the library and 7 joins it.
    EXPECT_EQ(Games(), (std::vector<int32_t>{7, 42}));
}

TEST_F(ScanThreadTest, LinksAreNotFollowedAndALoopEnds) {
    FlowWorld& w = *world_;
    StartScanner({kStar});
    File("real/bin/game.exe", "abc");
    // If links were followed, the walk would go through loop/loop/... without reaching an end, and
    // ScanTree's wait would fail.
    fs::create_directory_symlink(tree_, tree_ + "loop");            // back to the top
    fs::create_directory_symlink(tree_ + "real", tree_ + "alias");  // another way to the game
    fs::create_symlink(tree_ + "real/bin/game.exe", tree_ + "real/bin/link.exe");
    fs::create_directories(tree_ + "l/bin");
    // This link has a fitting name in a fitting folder. A folder walk has no fixed order, so if it
    // were taken for a game, l/ could end up as the install path instead of real/.
    fs::create_symlink(tree_ + "real/bin/game.exe", tree_ + "l/bin/game.exe");
    ScanTree();

    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tree_ + "real/"));
    // The status texts name the folders being walked, so they also reveal a linked folder that was
    // entered without a game being recorded from it.
    for (const std::u16string& text : w.window.StatusTexts()) {
        const std::string folder = platform::Utf8FromUtf16(text);
        EXPECT_EQ(folder.find("/loop/"), std::string::npos) << folder;
        EXPECT_EQ(folder.find("/alias/"), std::string::npos) << folder;
    }
}

TEST_F(ScanThreadTest, CancelStopsWithinOneEntry) {
    FlowWorld& w = *world_;
    StartScanner({kStar});
    // Eight matching files in separate folders, so whichever folder comes first, a walk that went
    // on after the cancel would soon record game 42.
    for (int i = 0; i < 8; ++i) File("d" + std::to_string(i) + "/bin/game.exe", "abc");
    // The hook cancels at a known point of the walk, when the top folder is shown. The argument
    // false asks for the stop without waiting for the scan's end, which matters because the hook
    // runs in the middle of that scan.
    w.window.onSend = [&](const flowtest::WindowMessage& m) {
        if (m.message == WM_STATUS_TEXT && platform::Utf8FromUtf16(m.text) == tree_)
            scanner_->Cancel(false);
    };
    ScanTree();
    // The hook has to be removed, or it would cancel the second scan at the same point.
    w.window.onSend = nullptr;

    // Only the top folder was shown before the walk stopped; at most one entry followed it.
    const auto status = w.window.StatusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), u"扫描完毕");
    // Three texts at most: the top folder, one more entry, and the closing text. A cancelled scan
    // still sends its closing text and finish message, otherwise ScanTree would time out.
    EXPECT_LE(status.size(), 3u);
    EXPECT_TRUE(Games().empty());

    // Waiting for no scan returns at once; the next scan runs whole.
    scanner_->Cancel(true);
    ScanTree();
    // The eight copies share one id, so they count as one game.
    EXPECT_EQ(Games(), std::vector<int32_t>{42});
}

TEST_F(ScanThreadTest, AFileThatFitsTwoGamesIsAskedAboutOnceAtTheEnd) {
    FlowWorld& w = *world_;
    StartScanner({kStar, kRacer});
    File("a/bin/game.exe", "abc");
    // A second folder without a game; its status text shows how far the walk had come when the
    // question was put.
    File("z/last.txt", "");
    std::vector<std::u16string> statusAtQuestion;
    // Keeps a copy of the status texts at the moment of the question, because after the scan the
    // order of question and walk could no longer be told.
    w.dialogs.onSelection = [&] { statusAtQuestion = w.window.StatusTexts(); };
    // The candidate is an index into the offered games, which come in the order of the feature
    // list: 0 is kStar, 1 is kRacer, so game 7 is recorded.
    w.dialogs.selection.candidate = 1;
    ScanTree();

    const auto selections = w.dialogs.selections();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].path, platform::Utf16FromUtf8(tree_ + "a/bin/game.exe"));
    EXPECT_EQ(selections[0].games, (std::vector<std::u16string>{u"星际远征", u"极速赛车"}));
    // Asked after the walk (every folder shown), before the scan's end.
    EXPECT_NE(std::find(statusAtQuestion.begin(), statusAtQuestion.end(),
                        platform::Utf16FromUtf8(tree_ + "z/")),
              statusAtQuestion.end());
    EXPECT_EQ(std::find(statusAtQuestion.begin(), statusAtQuestion.end(), u"扫描完毕"),
              statusAtQuestion.end());
    EXPECT_EQ(Games(), std::vector<int32_t>{7});
}

TEST_F(ScanThreadTest, TheUsersAnswerDecidesWhichGameAFileIs) {
    struct Case {
        const char* name;
        int answer;
        GameSelection selection;
        std::vector<int32_t> games;
        // Zero means that no game added by hand is expected, and the checks on game 100000 are
        // left out.
        int32_t handAddedState;
    };
    // In the second case candidate -1 picks none of the offered games. The typed name and category
    // 2 then make a new game, which gets the first id for games added by hand, 100000, and neither
    // 42 nor 7 is recorded.
    const Case cases[] = {
        {"cancelled: the first match", kAnswerCancel, {}, {42}, 0},
        {"another game named by the user", kAnswerOk, {-1, u"我的游戏", 2}, {100000}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty library. The test framework has already called SetUp once, so
        // the world is taken down first and then rebuilt; the framework's own TearDown ends the
        // last one. The reference w is taken after this, since it refers to the new world.
        TearDown();
        SetUp();
        FlowWorld& w = *world_;
        StartScanner({kStar, kRacer});
        File("a/bin/game.exe", "abc");
        w.dialogs.selectionAnswer = c.answer;
        w.dialogs.selection = c.selection;
        ScanTree();
        EXPECT_EQ(Games(), c.games);
        GAMEINFO game;
        if (c.handAddedState != 0) {
            ASSERT_TRUE(w.library->GetGame(100000, &game));
            EXPECT_EQ(game.State, c.handAddedState);
            EXPECT_EQ(game.CnName, u"我的游戏");
            EXPECT_EQ(game.CategoryID, 2);
        }
    }
}

TEST_F(ScanThreadTest, AnInstalledGameIsOverwrittenOnlyWhenTheUserSaysSo) {
    FlowWorld& w = *world_;
    StartScanner({kStar, kRacer});
    // The game is in the library as installed before the scan, with another folder, so the
    // scanner's find clashes with it. The folder need not exist for this.
    GAMEINFO installed;
    installed.GameID = 7;
    installed.State = kStateInstalled;
    installed.InstallPath = u"/elsewhere/";
    w.library->AddGame(&installed);
    File("a/bin/game.exe", "abc");
    w.dialogs.selection.candidate = 1;  // 极速赛车, installed at /elsewhere/
    // There are two questions: the selection dialog settles which game the file is, then the box
    // asks whether to replace the record. No leaves the old folder in place.
    w.dialogs.QueueAnswers({kAnswerNo});
    ScanTree();
    ASSERT_EQ(w.dialogs.boxes().size(), 1u);
    EXPECT_EQ(w.dialogs.boxes()[0].title, u"添加扫描游戏");
    EXPECT_EQ(w.dialogs.boxes()[0].text, u"《极速赛车》已经安装，是否覆盖之前的安装记录？");
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(7, &game));
    EXPECT_EQ(game.InstallPath, u"/elsewhere/");

    // The refused file was not recorded, so the next scan asks again; the chosen candidate is
    // still 1. Yes replaces the folder and also changes the state from installed to found by the
    // scanner.
    w.dialogs.QueueAnswers({kAnswerYes});
    ScanTree();
    ASSERT_TRUE(w.library->GetGame(7, &game));
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tree_ + "a/"));
    EXPECT_EQ(game.State, kStateFoundByScanner);
}

TEST_F(ScanThreadTest, WholeDiskScanWalksTheRootsAndShortcutScanTheirTargets) {
    FlowWorld& w = *world_;
    const std::string desk = w.dir.File("desk");
    fs::create_directories(desk);
    ScanThreadSettings settings;
    // The first root does not exist. It must not end the scan, or the game under the second root
    // would not be found.
    settings.driveRoots = [&] { return std::vector<std::string>{w.dir.File("none"), tree_}; };
    settings.shortcutFolders = [&] { return std::vector<std::string>{desk}; };
    StartScanner({kStar, {7, "极速赛车", "RACE.EXE", "xyz", ""}}, settings);
    File("foo/bin/game.exe", "abc");

    scanner_->ScanAllDrives();
    // No scan ran before in this test, so the finish messages can be counted from zero: 1 after
    // the drives, 2 after the shortcuts.
    ASSERT_TRUE(Eventually([&] { return w.window.With(WM_SCAN_FINISHED).size() == 1; }));
    EXPECT_EQ(Games(), std::vector<int32_t>{42});

    // A desktop entry leads to a game outside every scanned folder.
    fs::create_directories(w.dir.File("apps"));
    WriteFile(w.dir.File("apps/race.exe"), "xyz");
    // The Exec line holds the full path of the target. Name and hash of that target are then
    // compared as for a walked file, and since RACE.EXE has no folder part, the file's own folder
    // apps/ is the install path.
    WriteFile(desk + "/race.desktop", "[Desktop Entry]\nType=Application\nName=Race\nExec=" +
                                          w.dir.File("apps/race.exe") + "\n");
    scanner_->ScanShortcuts();
    ASSERT_TRUE(Eventually([&] { return w.window.With(WM_SCAN_FINISHED).size() == 2; }));
    EXPECT_EQ(Games(), (std::vector<int32_t>{7, 42}));
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(7, &game));
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(w.dir.File("apps/")));
}

TEST_F(ScanThreadTest, AReloadedFeatureListIsUsedByTheNextScan) {
    FlowWorld& w = *world_;
    // With no signatures the first scan finds nothing, which shows that the later match comes from
    // the reloaded list.
    StartScanner({});
    File("foo/bin/game.exe", "abc");
    ScanTree();
    EXPECT_TRUE(Games().empty());
    WriteFile(w.dir.File("data/Features.xml"), FeaturesXml({kStar}));
    scanner_->LoadConfig();
    ScanTree();  // queued after the reload
    EXPECT_EQ(Games(), std::vector<int32_t>{42});

    // A file that cannot be read as a feature list leaves no signatures; the earlier list is not
    // kept. No scan follows to wait for, so the count itself is polled.
    WriteFile(w.dir.File("data/Features.xml"), "not a document");
    scanner_->LoadConfig();
    ASSERT_TRUE(Eventually([&] { return scanner_->SignatureCount() == 0; }));
}

TEST_F(ScanThreadTest, FetchGameInfoAddsThePlatformsRecordAsFound) {
    FlowWorld& w = *world_;
    StartScanner({});
    // The library is checked right after the calls without waiting, so the record has to be in
    // place when FetchGameInfo returns.
    scanner_->FetchGameInfo(1001);
    scanner_->FetchGameInfo(999);  // unknown to the platform
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(1001, &game));
    EXPECT_EQ(game.State, kStateFoundByScanner);
    EXPECT_EQ(game.CnName, u"三国志");
    EXPECT_FALSE(w.library->GetGame(999, nullptr));
}

TEST(LocalDriveRootsTest, OnlyLocalDiskFileSystemsEachOnce) {
    // The lines follow the Linux mount table: device, mount point, file system type, options. Here
    // ext4, vfat, btrfs and fuseblk count as local disks, while proc, tmpfs, nfs4 and overlay do
    // not. A space in a mount point is written as the octal escape \040, so /media/usb\040stick
    // must come back as "/media/usb stick". The repeated /home is listed once, and the line with
    // too few fields is passed over.
    const std::string table =
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sda3 /home btrfs rw 0 0\n"
        "/dev/sda3 /home btrfs rw 0 0\n"
        "overlay /var/lib/docker/x overlay rw 0 0\n"
        "/dev/sdc1 /mnt/win fuseblk rw 0 0\n"
        "broken line\n";
    EXPECT_EQ(LocalDriveRoots(table),
              (std::vector<std::string>{"/", "/media/usb stick", "/home", "/mnt/win"}));
}

// --- Games added by hand -------------------------------------------------------------------------

TEST_F(ScanThreadTest, HandAddedGamesTakeTheNextFreeIdsAlsoAfterAReload) {
    FlowWorld& w = *world_;
    // No scanner is started here; the library takes a path by itself. The files lie in folders of
    // their own, so their run-steps files do not overwrite each other.
    File("one/one.exe", "1");
    File("two/two.exe", "2");
    File("three/three.exe", "3");
    auto path = [&](const char* relative) { return platform::Utf16FromUtf8(tree_ + relative); };

    // Ids for games added by hand start at 100000 and go up by one, so the second game gets
    // 100001.
    ASSERT_TRUE(w.library->AddScannedGame(u"一", path("one/one.exe"), 1, false));
    ASSERT_TRUE(w.library->AddScannedGame(u"二", path("two/two.exe"), 2, false));
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(100000, &game));
    EXPECT_EQ(game.CnName, u"一");
    EXPECT_EQ(game.State, kStateAddedByHand);
    // Without a signature there is nothing to tell how deep the program lies, so the file's own
    // folder becomes the install path: one/one.exe gives one/ and one.exe.
    EXPECT_EQ(game.ExeName, u"one.exe");
    EXPECT_EQ(game.InstallPath, path("one/"));
    EXPECT_EQ(game.CategoryID, 1);
    ASSERT_TRUE(w.library->GetGame(100001, &game));
    EXPECT_EQ(game.CnName, u"二");
    std::vector<RUNSTEP> steps(1);
    ASSERT_EQ(ReadRunStepCount(tree_ + "two/" + kRunStepFileName), 1);
    ReadRunSteps(tree_ + "two/" + kRunStepFileName, steps);
    EXPECT_EQ(steps[0].file, "two.exe");

    // After a restart the counter starts again and skips the ids in use.
    w.library.reset();
    // The same program folder is used, so Load can bring back the two saved games. The process id
    // in the block name keeps test runs side by side apart.
    w.library = std::make_unique<CGameLibrary>(
        w.dir.path(), &w.window, "ToviTest Install Games reload " + std::to_string(::getpid()));
    // Loading has to come before the next add: with 100000 and 100001 known to be taken, the third
    // game gets 100002.
    w.library->Load();
    // The new library object does not have the services given to the old one, and the box expected
    // below needs the dialogs.
    w.library->SetServices({w.thread.get(), &w.dialogs, nullptr});
    ASSERT_TRUE(w.library->AddScannedGame(u"三", path("three/three.exe"), 1, false));
    ASSERT_TRUE(w.library->GetGame(100002, &game));
    EXPECT_EQ(game.CnName, u"三");

    // An installed game's path, an empty name or a path that is not absolute adds nothing.
    EXPECT_TRUE(w.library->AddScannedGame(u"再来", path("one/one.exe"), 1, false));
    EXPECT_EQ(w.dialogs.BoxTexts(), std::vector<std::u16string>{u"此游戏已存在！"});
    // These two return false, unlike the known path above, which reports true along with its box.
    EXPECT_FALSE(w.library->AddScannedGame(u"", path("one/one.exe"), 1, false));
    EXPECT_FALSE(w.library->AddScannedGame(u"相对", u"three.exe", 1, false));
    // 100003 would be the next free id, so its absence shows that none of the three calls added a
    // game.
    EXPECT_FALSE(w.library->GetGame(100003, nullptr));
}

TEST_F(ScanThreadTest, AnAddedFileTheFeatureListKnowsIsAddedAsScanned) {
    FlowWorld& w = *world_;
    Feature staleSize = kStar;
    staleSize.size = "12345";  // the hash decides, not the listed size
    StartScanner({staleSize});
    // The library is not handed a scanner, so it has to reach the one of this test through the
    // global pointer, which must be set before the call.
    g_ScanThread = scanner_.get();
    File("foo/bin/game.exe", "abc");
    // The last argument is true here and false in the test above; with it the file is compared
    // with the feature list. The typed name and category give way to the platform's record.
    EXPECT_TRUE(w.library->AddScannedGame(
        u"随便", platform::Utf16FromUtf8(tree_ + "foo/bin/game.exe"), 1, true));
    // Cleared before the fixture destroys the scanner, so that no later code finds a dangling
    // pointer.
    g_ScanThread = nullptr;
    EXPECT_EQ(
        w.dialogs.BoxTexts(),
        std::vector<std::u16string>{u"已经扫描到相关的游戏信息，将按扫描的信息添加到本地游戏库！"});
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    EXPECT_EQ(game.State, kStateFoundByScanner);
    // The signature's BIN part puts the install folder at foo/; taken as a plain file added by
    // hand it would have been foo/bin/.
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tree_ + "foo/"));
    // The game goes in under its platform id 42, and no id for games added by hand is used up.
    EXPECT_FALSE(w.library->GetGame(100000, nullptr));
    EXPECT_EQ(w.window.StatusTexts().back(), u"添加完成");
}

}  // namespace
