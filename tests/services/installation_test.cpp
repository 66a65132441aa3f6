// Installing a finished download: real RAR archives unpacked through the transfer manager's
// extraction into the install folder and recorded in the library's files, the progress and texts
// of the task strip, the error questions and their answers, the retries, points and space checks.

#include "extractors.h"
#include "flowfixture.h"
#include "standin/rarwriter.h"

#include "services/clientsetting.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "services/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using flowtest::FakeExtraction;
using flowtest::FakeStep;
using flowtest::FlowTest;
using flowtest::FlowWorld;
using flowtest::RarExtraction;
using flowtest::StripMessage;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// The strip number handed to the installation. Tests look for the same number in the strip
// messages and in the lParam of the removal message.
constexpr int32_t kStrip = 5;

// Reads a ready-made archive as raw bytes. Archive() then writes them into the test's own download
// folder, so the fixture itself is not the file being installed.
std::string Fixture(const std::string& name) {
    return ReadFile(std::string(TOVI_FIXTURE_DIR) + "/rar/" + name);
}

// Each test first chooses an extraction with UseExtraction, usually puts a game into the library
// with AddDownloading, and then calls Install, which returns when the work is over. The checks
// after it read what the world's dialogs, strips, window and library have gathered.
class InstallationTest : public FlowTest {
protected:
    // The base class makes world_, so it runs first. Only the download folder is created; the
    // install folder is merely named, which lets tests prove that a failed installation did not
    // create it.
    void SetUp() override {
        FlowTest::SetUp();
        fs::create_directories(world_->dir.File("dl"));
        installFolder_ = world_->dir.File("游戏/星际远征/");
    }

    // The thread and the dialogs stay those of the world and only the extraction changes. It is
    // passed as a plain pointer to a member of the fixture, so it outlives the installation.
    void UseExtraction(IExtractionPort* extraction) {
        world_->library->SetServices({world_->thread.get(), &world_->dialogs, extraction});
    }

    // The archive's bytes as the downloaded file.
    std::string Archive(const std::string& bytes, const std::string& name = "game.rar") {
        const std::string path = world_->dir.File("dl/" + name);
        WriteFile(path, bytes);
        return path;
    }

    // A game being downloaded, as an accepted new download leaves it.
    void AddDownloading(int32_t id, uint64_t installSize = 0) {
        // The record has no folders yet; a successful installation fills in DownPath and
        // InstallPath. The size is left at 0 except where a test wants the disk to be too small.
        GAMEINFO game;
        game.GameID = id;
        game.CnName = u"星际远征";
        game.State = kStateDownloading;
        game.InstallSize = installSize;
        world_->library->AddGame(&game);
    }

    // Runs the installation on its one-shot thread and waits for it.
    void Install(int32_t id, const std::string& archive, int32_t points = 0,
                 int32_t strip = kStrip) {
        // The texts go in as code page 936, while the tests' own strings are UTF-8. A failing
        // ASSERT here leaves only this helper, and the test goes on with its checks.
        ASSERT_TRUE(world_->thread->InstallGame(
            id, platform::Cp936FromUtf8("星际远征"), platform::Cp936FromUtf8(archive),
            platform::Cp936FromUtf8(installFolder_), strip, points));
        // Without this wait the checks would race with the installing thread.
        WaitForAsynThreads();
    }

    // UTF-8 with a trailing slash, since tests append file names to it directly.
    std::string installFolder_;
    // rar_ unpacks real archive bytes; fake_ plays the steps and results a test gives it and does
    // not look into the archive. Both belong to the fixture object, so they survive a TearDown and
    // SetUp made inside a test.
    RarExtraction rar_;
    FakeExtraction fake_;
};

// The full successful path, checked at each place it leaves a trace: the unpacked files, the
// library in memory, the saved files, the strip and the main window.
TEST_F(InstallationTest, RealArchiveLandsInTheFolderAndTheGameIsRecordedInstalled) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(42);
    // This archive holds two files of the same text, one of them in a subfolder, so the folder
    // structure is checked along with the data.
    Install(42, Archive(Fixture("rar4_basic.rar")));

    EXPECT_EQ(ReadFile(installFolder_ + "test.txt"), "test text document\r\n");
    EXPECT_EQ(ReadFile(installFolder_ + "testdir/test.txt"), "test text document\r\n");
    EXPECT_TRUE(w.dialogs.boxes().empty());

    // The library, and its files as a fresh library reads them.
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    EXPECT_EQ(game.State, kStateInstalled);
    EXPECT_EQ(game.DownPath, platform::Utf16FromUtf8(w.dir.File("dl/")));
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(installFolder_));
    // Read straight from the disk, so a library that changed only its memory would fail here.
    GAMEINFO saved;
    ASSERT_TRUE(ReadGameInfoFile(w.dir.File("data/info/42.dat"), &saved));
    EXPECT_EQ(saved.State, kStateInstalled);
    EXPECT_EQ(saved.InstallPath, game.InstallPath);
    GameListIndex index;
    ASSERT_EQ(ReadGameListFile(w.dir.File("data/GameList.xml"), index), GameListRead::kRead);
    ASSERT_FALSE(index.runGames.empty());
    // The game just installed stands at the head of the list.
    EXPECT_EQ(index.runGames.front(), 42);

    // The strip: its texts in order, percents rising to 100; then the window's messages.
    EXPECT_EQ(w.strips.Texts(),
              (std::vector<std::u16string>{u"准备安装", u"正在安装...", u"安装完成"}));
    const auto percents = w.strips.Percents();
    // front() and back() below need a list that is not empty, and a real run reports at least the
    // start and the end.
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    for (const StripMessage& m : w.strips.messages()) EXPECT_EQ(m.strip, kStrip);

    // The window keeps its messages from the start of the test, so the one sent by AddDownloading
    // counts too.
    ASSERT_EQ(w.window.With(WM_GAMELIST_EDIT).size(), 2u);  // added (downloading), installed
    EXPECT_EQ(w.window.With(WM_TV_SKIPLABLE).size(), 1u);
    EXPECT_EQ(w.window.With(WM_TV_SKIPLABLE)[0].wParam, 0x1000Au);
    const auto removed = w.window.With(WM_TASKSTRIP_REMOVE);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].lParam, kStrip);
    const auto status = w.window.StatusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(), u"《星际远征》安装完成！"), status.end());
    const auto balloon = w.window.With(WM_TRAY_BALLOON);
    ASSERT_EQ(balloon.size(), 1u);
    // The part before the bar is the same sentence as the status text; the part after it names the
    // install folder.
    EXPECT_EQ(balloon[0].text, u"《星际远征》安装完成！|安装目录: " +
                                   platform::Utf16FromUtf8(installFolder_) +
                                   u"\n点击\"本地游戏\"的运行按钮即可进入游戏.");
}

TEST_F(InstallationTest, AGameTheLibraryDoesNotHoldIsFetchedFromThePlatform) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    // Game 7 was not added first, so its record has to be fetched during the installation.
    Install(7, Archive(Fixture("rar5_stored.rar")));
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(7, &game));
    EXPECT_EQ(game.State, kStateInstalled);
    // Install passes the name 星际远征 whatever the id, so this other name shows that the record came
    // from the platform and not from the argument.
    EXPECT_EQ(game.CnName, u"极速赛车");
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(installFolder_));

    // A game the platform does not know is not installed.
    Install(999, Archive(Fixture("rar5_stored.rar"), "other.rar"));
    // Null asks only whether the game is held, without copying a record.
    EXPECT_FALSE(w.library->GetGame(999, nullptr));
    EXPECT_EQ(w.dialogs.BoxTexts(), std::vector<std::u16string>{u"无法识别的游戏"});
}

TEST_F(InstallationTest, EmptyArchiveInstallsAndTheStripEndsFull) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(42);
    Install(42, Archive(rartest::Rar4({})));
    EXPECT_TRUE(w.library->IsInstalled(42));
    // No entry moves the strip between the two values; the end of the archive alone takes it from
    // 0 to 100.
    EXPECT_EQ(w.strips.Percents(), (std::vector<intptr_t>{0, 100}));
}

TEST_F(InstallationTest, CorruptEntryAsksAndTheAnswerDecides) {
    // The fourth value marks bad.txt as damaged. It stands in the middle so that the file before
    // it shows what was kept and the file after it shows whether unpacking went on.
    const std::string archive = rartest::Rar4({{"good.txt", "fine"},
                                               {"bad.txt", "damaged", rartest::Kind::File, true},
                                               {"last.txt", "after"}});
    struct Case {
        int answer;
        bool installed;
    };
    // No gives up the installation; Yes leaves out the damaged file and goes on, and the game then
    // counts as installed.
    for (const Case c : {Case{kAnswerNo, false}, Case{kAnswerYes, true}}) {
        SCOPED_TRACE(c.answer);
        // Gives each answer a world of its own, with no files or boxes from the case before. gtest
        // has already called SetUp and will call TearDown at the end, so the pair inside the loop
        // keeps the calls balanced.
        TearDown();
        SetUp();
        // Bound only after SetUp, since a reference taken earlier would point to the world just
        // torn down.
        FlowWorld& w = *world_;
        UseExtraction(&rar_);
        AddDownloading(42);
        w.dialogs.QueueAnswers({c.answer});
        Install(42, Archive(archive));

        const auto boxes = w.dialogs.boxes();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, u"安装《星际远征》");
        EXPECT_EQ(boxes[0].type, kBoxYesNo);
        // Unlike the boxes of a new download, which belong to the main window.
        EXPECT_FALSE(boxes[0].ownedByMainWindow);
        EXPECT_EQ(boxes[0].text,
                  u"安装过程中出现错误！是否继续安装？\n错误号: 12\n错误说明: 数据损坏\n\n"
                  u"继续安装会导致游戏无法正常运行，建议重新下载游戏后安装。");
        EXPECT_EQ(w.library->IsInstalled(42), c.installed);
        EXPECT_FALSE(fs::exists(installFolder_ + "bad.txt")) << "no damaged file is left";
        // Files unpacked before the error stay, even when the installation is given up.
        EXPECT_EQ(ReadFile(installFolder_ + "good.txt"), "fine");
        if (c.installed) {
            EXPECT_EQ(ReadFile(installFolder_ + "last.txt"), "after");
            EXPECT_EQ(boxes.size(), 1u);
        } else {
            EXPECT_FALSE(fs::exists(installFolder_ + "last.txt")) << "stopped at the error";
            // After No a second box reports the failure. Its text ends at 失败！ with no reason
            // added, whereas a failure that asked no question gives its reason there.
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].title, u"安装失败");
            EXPECT_EQ(boxes[1].text,
                      u"解压文件" + platform::Utf16FromUtf8(w.dir.File("dl/game.rar")) + u"失败！");
            const auto reports = w.window.With(WM_REPORT_ACTION);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].lParam, 2);
            EXPECT_EQ(reports[0].gameId, 42);
            EXPECT_TRUE(w.window.With(WM_TV_SKIPLABLE).empty());
            // The strip goes away after a failure as well.
            EXPECT_EQ(w.window.With(WM_TASKSTRIP_REMOVE).size(), 1u);
        }
    }
}

// An entry that says it goes on from a previous volume in an archive of one file: the user is
// asked about it and about the entry before it, and no file holds another entry's data.
TEST_F(InstallationTest, NoFileIsWrittenWithAnotherEntrysData) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(42);
    // Two questions are expected, and Yes to each skips the entry in question: a.txt and b.txt are
    // missing, c.txt and d.txt hold their own data, and the game still counts as installed.
    w.dialogs.QueueAnswers({kAnswerYes, kAnswerYes});
    Install(42, Archive(rartest::Rar4WithAContinuedEntryInside()));

    EXPECT_EQ(w.dialogs.boxes().size(), 2u);
    EXPECT_TRUE(w.library->IsInstalled(42));
    EXPECT_FALSE(fs::exists(installFolder_ + "a.txt"));
    EXPECT_FALSE(fs::exists(installFolder_ + "b.txt"));
    EXPECT_EQ(ReadFile(installFolder_ + "c.txt"), "CCCC");
    EXPECT_EQ(ReadFile(installFolder_ + "d.txt"), "DDDD");
}

// An archive whose header leads past the end of the file is damaged as a whole: the installation
// fails at once without a question about the entry before it, and writes nothing.
TEST_F(InstallationTest, AnArchiveWhoseHeadersLeadOutsideItFailsWithoutWritingAnything) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(42);
    rartest::Entry game{"game.dat", "game data"};
    // The data is 9 bytes and is followed by the end block. Stating the length of both plus 1
    // makes the entry reach exactly one byte past the end of the file.
    game.statedPackedSize = game.data.size() + rartest::Rar4End().size() + 1;
    const std::string archive =
        Archive(rartest::Rar4Begin() + rartest::Rar4Entry({"good.txt", "fine"}) +
                rartest::Rar4Entry(game) + rartest::Rar4End());
    Install(42, archive);
    // The list is compared whole, so a question about an entry would fail the test too. The reason
    // follows 失败！ because the user has not been told of it before.
    EXPECT_EQ(w.dialogs.BoxTexts(),
              std::vector<std::u16string>{u"解压文件" + platform::Utf16FromUtf8(archive) +
                                          u"失败！数据损坏"});
    EXPECT_FALSE(w.library->IsInstalled(42));
    // good.txt comes first in the archive and is intact, yet not even the folder exists: the
    // damage is found before the first file is written.
    EXPECT_FALSE(fs::exists(installFolder_));
}

// Plays scripted steps against an archive of a given length and compares the strip's percents
// exactly.
TEST_F(InstallationTest, ProgressOfAFakeExtractionFollowsThePackedSizes) {
    struct Case {
        const char* name;
        size_t archiveSize;
        std::vector<FakeStep> steps;
        std::vector<intptr_t> percents;
    };
    // Only finished entries count, added up and divided by the archive's length, rounded up. In
    // the first case 50 of 200 gives 25, 151 of 200 is 75.5 and gives 76, and 200 of 200 gives
    // 100. The archive's end then adds no second 100 to the list.
    const Case cases[] = {
        {"three entries",
         200,
         {{kExtractOpened},
          {kExtractEntryStart, 50},
          {kExtractEntryDone, 50},
          {kExtractEntryStart, 101},
          {kExtractEntryDone, 101},
          {kExtractEntryStart, 49},
          {kExtractEntryDone, 49},
          {kExtractArchiveEnd}},
         {0, 25, 76, 100}},
        // Headers take room too: the entries alone end short and the end fills the strip.
        {"entries short of the size",
         100,
         {{kExtractOpened}, {kExtractEntryDone, 40}, {kExtractEntryDone, 40}, {kExtractArchiveEnd}},
         {0, 40, 80, 100}},
        {"an archive of no bytes",
         0,
         {{kExtractOpened}, {kExtractEntryDone, 0}, {kExtractArchiveEnd}},
         {0, 100}},
        {"an entry counted twice never passes 100",
         100,
         {{kExtractOpened}, {kExtractEntryDone, 80}, {kExtractEntryDone, 80}, {kExtractArchiveEnd}},
         {0, 80, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FlowWorld& w = *world_;
        // Set anew for each case, since fake_ is not replaced by TearDown and SetUp.
        fake_.steps = c.steps;
        UseExtraction(&fake_);
        AddDownloading(42);
        // The content is mere filler; only the length matters, as the number the packed sizes are
        // divided by.
        Install(42, Archive(std::string(c.archiveSize, 'r')));
        EXPECT_EQ(w.strips.Percents(), c.percents);
        // The texts do not depend on the entries: the archive of no bytes shows the same three.
        EXPECT_EQ(w.strips.Texts(),
                  (std::vector<std::u16string>{u"准备安装", u"正在安装...", u"安装完成"}));
        EXPECT_TRUE(w.library->IsInstalled(42));
    }
}

// Rounding up means that any progress shows: 1 of 300 gives 1, and 299 of 300, being 99.67,
// already gives 100. An empty archive counts as done, and more than the whole stays at 100.
TEST(InstallPercentTest, RoundsUpAndStaysWithinZeroAndHundred) {
    struct Case {
        uint64_t done, size;
        int percent;
    };
    // The two cases with UINT64_MAX catch a calculation that multiplies by 100 in 64 bits and
    // wraps around.
    for (const Case c : {Case{0, 0, 100}, Case{5, 0, 100}, Case{0, 7, 0}, Case{1, 300, 1},
                         Case{299, 300, 100}, Case{150, 300, 50}, Case{301, 300, 100},
                         Case{UINT64_MAX, 1, 100}, Case{1, UINT64_MAX, 1}}) {
        EXPECT_EQ(InstallPercent(c.done, c.size), c.percent) << c.done << "/" << c.size;
    }
}

// Calls the progress callback directly, without thread, library or archive, to check how a box's
// answer becomes the answer given to the extraction.
TEST(InstallProgressTest, DiskFullAsksAbortRetryIgnoreOtherErrorsYesNo) {
    struct Case {
        int code;
        int boxAnswer;
        unsigned boxType;
        int callbackAnswer;
    };
    // Code 19 is the one with three buttons. The same Cancel, which neither box offers as a
    // button, skips the entry for 19 but aborts for 14.
    const Case cases[] = {
        {19, kAnswerAbort, kBoxAbortRetryIgnore, kExtractAbort},
        {19, kAnswerRetry, kBoxAbortRetryIgnore, kExtractRetry},
        {19, kAnswerIgnore, kBoxAbortRetryIgnore, kExtractIgnore},
        {19, kAnswerCancel, kBoxAbortRetryIgnore, kExtractSkip},
        {16, kAnswerYes, kBoxYesNo, kExtractSkip},
        {16, kAnswerNo, kBoxYesNo, kExtractAbort},
        {14, kAnswerCancel, kBoxYesNo, kExtractAbort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.boxAnswer));
        flowtest::Dialogs dialogs;
        dialogs.QueueAnswers({c.boxAnswer});
        // For an entry error the callback needs only the name for the title and the dialogs to ask
        // through.
        INSTALL_CONTEXT context;
        context.gameName = "game";
        context.dialogs = &dialogs;
        ExtractEntryError error{c.code, "x.bin"};
        EXPECT_EQ(InstallProgress(kExtractEntryError, &context, &error), c.callbackAnswer);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].type, c.boxType);
        EXPECT_EQ(dialogs.boxes()[0].title, u"安装《game》");
        // The advice depends on the code alone, not on the answer: a full disk can be helped by
        // making room and retrying, other errors cannot.
        const std::u16string advice =
            c.code == 19 ? u"磁盘空间不足，建议整理磁盘后重试。"
                         : u"继续安装会导致游戏无法正常运行，建议重新下载游戏后安装。";
        EXPECT_EQ(dialogs.boxes()[0].text, u"安装过程中出现错误！是否继续安装？\n错误号: " +
                                               platform::Utf16FromUtf8(std::to_string(c.code)) +
                                               u"\n错误说明: " + InstallErrorText(c.code) +
                                               u"\n\n" + advice);
    }
    EXPECT_EQ(InstallErrorText(19), u"写磁盘失败");
    // A code without a text of its own gets the general one.
    EXPECT_EQ(InstallErrorText(17), u"未知错误");
}

TEST_F(InstallationTest, CreateFailedIsRetriedThreeTimesThenTheInstallFails) {
    FlowWorld& w = *world_;
    fake_.steps = {{kExtractOpened}, {kExtractArchiveEnd}};
    // One result serves four runs: the fake goes on giving it, so the retries cannot succeed.
    fake_.results = {kExtractErrorCreate};
    UseExtraction(&fake_);
    AddDownloading(42);
    Install(42, Archive("rar"));
    // The fake notes the folder of each run, so the length of this list is the number of runs.
    EXPECT_EQ(fake_.folders().size(), 4u) << "the first run and three more";
    EXPECT_FALSE(w.library->IsInstalled(42));
    EXPECT_EQ(w.dialogs.BoxTexts(),
              std::vector<std::u16string>{u"解压文件" +
                                          platform::Utf16FromUtf8(w.dir.File("dl/game.rar")) +
                                          u"失败！创建文件失败"});
    // Four runs report to the same strip, and none of them may push it past 100.
    const auto percents = w.strips.Percents();
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
}

TEST_F(InstallationTest, CreateFailedOnceThenSucceedsWithoutAQuestion) {
    FlowWorld& w = *world_;
    // The second run succeeds, so the third and fourth do not happen. The user learns nothing of
    // the first failure, since a box appears only once the retries are used up.
    fake_.results = {kExtractErrorCreate, kExtractOk};
    UseExtraction(&fake_);
    AddDownloading(42);
    Install(42, Archive("rar"));
    EXPECT_EQ(fake_.folders().size(), 2u);
    EXPECT_TRUE(w.library->IsInstalled(42));
    EXPECT_TRUE(w.dialogs.boxes().empty());
}

// Checks both sides of the account, the client's copy and the service's, which must agree after
// the deduction.
TEST_F(InstallationTest, PointsAreSettledOnceAndTheGameCountsAsDownloaded) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    w.SignIn(flowtest::kRichUser, 1500);
    AddDownloading(1001);
    Install(1001, Archive(Fixture("rar5_stored.rar")), 200);
    USERINFO user;
    w.thread->GetUserInfo(user);
    // 1500 less the 200 of this game.
    EXPECT_EQ(user.points, 1300);
    EXPECT_EQ(w.stat.PointsOf(flowtest::kRichUser), 1300u);
    EXPECT_EQ(w.window.With(WM_USERINFO_CHANGED).size(), 1u);
    const auto games = w.thread->GetDownloadedGames();
    EXPECT_NE(std::find(games.begin(), games.end(), 1001u), games.end());

    // The second time the service deducts nothing and neither does the client.
    Install(1001, Archive(Fixture("rar5_stored.rar")), 200);
    w.thread->GetUserInfo(user);
    EXPECT_EQ(user.points, 1300);
    EXPECT_EQ(w.window.With(WM_USERINFO_CHANGED).size(), 1u);
    // The request went out both times. It is the service's answer, not a check in the client, that
    // keeps the second installation from costing 200 again.
    EXPECT_EQ(w.stat.RequestsWithCommand(1037).size(), 2u);
}

TEST_F(InstallationTest, AFreeGameOrNobodySignedInAsksNoPoints) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(1001);
    // Has to come before SignIn: here the game has a price but there is no user, while below there
    // is a user but the price is 0. Either one is enough to send no request.
    Install(1001, Archive(Fixture("rar5_stored.rar")), 200);  // nobody signed in
    w.SignIn(flowtest::kRichUser, 1500);
    Install(42, Archive(Fixture("rar5_stored.rar")), 0);
    EXPECT_TRUE(w.stat.RequestsWithCommand(1037).empty());
    EXPECT_TRUE(w.library->IsInstalled(1001));
    EXPECT_TRUE(w.library->IsInstalled(42));
}

TEST_F(InstallationTest, TheNoticeBeforeTheInstallationDoesNotStopIt) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    // The setting is global and shared with other tests, so its value is kept and put back at the
    // end.
    const int32_t savedType = g_pUserSetting->InstallType;
    // With this value the user gets a notice before the installation begins.
    g_pUserSetting->InstallType = 1;
    struct Case {
        int32_t id;
        int answer;  // the notice's: OK, or closed with its close button
        bool installed;
    };
    // The points are settled before the notice: closing it must not drop what was paid for.
    const Case cases[] = {{42, kAnswerCancel, true}, {43, kAnswerOk, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Both cases run in one world, whose messages add up. The count is therefore taken before
        // and compared as a difference.
        const size_t removedBefore = w.window.With(WM_TASKSTRIP_REMOVE).size();
        AddDownloading(c.id);
        w.dialogs.QueueAnswers({c.answer});
        Install(c.id, Archive(Fixture("rar4_basic.rar"), std::to_string(c.id) + ".rar"));
        ASSERT_FALSE(w.dialogs.boxes().empty());
        // The boxes add up as well; the last one belongs to this case.
        EXPECT_EQ(w.dialogs.boxes().back().text,
                  u"游戏下载已完成，安装过程中可能会影响其他程序运行。\n点击确定开始安装");
        EXPECT_EQ(w.library->IsInstalled(c.id), c.installed);
        EXPECT_EQ(fs::exists(installFolder_ + "test.txt"), c.installed);
        // Either way the strip goes after the installation.
        EXPECT_EQ(w.window.With(WM_TASKSTRIP_REMOVE).size(), removedBefore + 1);
    }
    g_pUserSetting->InstallType = savedType;
}

TEST_F(InstallationTest, AMissingArchiveSaysSoAndRemovesTheStrip) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    AddDownloading(42);
    // The path is only named and no file is written there.
    Install(42, w.dir.File("dl/none.rar"));
    EXPECT_EQ(w.dialogs.BoxTexts(), std::vector<std::u16string>{u"安装文件不存在！"});
    // The strip is removed although the installation ended before any unpacking.
    EXPECT_EQ(w.window.With(WM_TASKSTRIP_REMOVE).size(), 1u);
    EXPECT_FALSE(w.library->IsInstalled(42));
    EXPECT_FALSE(fs::exists(installFolder_));
}

TEST_F(InstallationTest, ShortOfSpaceTheUserPicksAnotherFolderOrGivesUp) {
    FlowWorld& w = *world_;
    UseExtraction(&rar_);
    const uint64_t huge = uint64_t{1} << 62;  // no disk has this much room
    // The size in the library's record is what makes the space check fail; the archive itself is
    // small.
    AddDownloading(42, huge);
    w.dialogs.downloadAnswer = kAnswerCancel;
    Install(42, Archive(Fixture("rar5_stored.rar")));
    ASSERT_EQ(w.dialogs.downloadDialogs().size(), 1u);
    // The dialog is the one used for new downloads, in its install mode and filled with the folder
    // that was too small.
    const NewDownloadRequest asked = w.dialogs.downloadDialogs()[0];
    EXPECT_EQ(asked.mode, NewDownloadMode::kInstall);
    EXPECT_EQ(asked.promptText, u"磁盘空间不足，请选择其他安装目录");
    EXPECT_EQ(asked.installSize, huge);
    EXPECT_EQ(asked.installFolder, platform::Utf16FromUtf8(installFolder_));
    EXPECT_FALSE(w.library->IsInstalled(42));

    // Another folder is taken as it is, even if it is short of room too.
    const std::string other = w.dir.File("other/");
    // Game 42 is not added again, as the refused installation left it in the library with its
    // size.
    w.dialogs.downloadAnswer = kAnswerOk;
    w.dialogs.downloadChoice = {u"", platform::Utf16FromUtf8(other)};
    Install(42, Archive(Fixture("rar5_stored.rar")));
    EXPECT_TRUE(w.library->IsInstalled(42));
    GAMEINFO game;
    ASSERT_TRUE(w.library->GetGame(42, &game));
    // The folder picked in the dialog is recorded, not the one passed to Install.
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(other));
    // is_empty throws for a path that does not exist, so this also needs the folder to have been
    // created.
    EXPECT_FALSE(fs::is_empty(other));

    // A folder that failed the dialog's check is no folder to unpack into.
    AddDownloading(43, huge);
    // The dialog is still answered with OK; the empty folder alone stops the installation.
    w.dialogs.downloadChoice = {u"", u""};
    Install(43, Archive(Fixture("rar5_stored.rar")));
    EXPECT_FALSE(w.library->IsInstalled(43));
}

}  // namespace
