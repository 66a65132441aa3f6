// New-download requests against the stand-in's game-info and statistics services: the checks of
// a catalogue game and what the user is asked, the permission codes, the accepted task the main
// window receives, the plain-file and patch requests, and opening a fetched file.

#include "flowfixture.h"

#include "common/bytestream.h"
#include "services/newdownload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using flowtest::FlowTest;
using flowtest::kOsOnlyGame;
using flowtest::kPaidUser;
using flowtest::kPoorUser;
using flowtest::kRichUser;

namespace {

using flowtest::FlowWorld;

// Reaches the posted task unchanged; no test here fetches it.
const std::string kUrl = "zef://127.0.0.1/game.rar";

class NewDownloadTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // The download folder and the install folder that the dialog hands back when it is
        // accepted. A test that needs another choice overwrites it before its request.
        world_->dialogs.downloadChoice = {u"/dl/", u"/games/星际远征/"};
    }
};

// One row of the table below. dialogShown and accepted are separate because the permission is
// asked after the dialog: a refusal there has shown the dialog and still posts no task.
struct GameCase {
    const char* name;
    int32_t gameId;
    std::function<void(FlowWorld&)> setUp;  // may be empty
    std::vector<int> answers;               // to the boxes, in order
    std::vector<std::u16string> boxTexts;   // every box shown, in order
    bool dialogShown;
    bool accepted;
};

}  // namespace

// A plain TEST, since each case builds its own world and shares no user, game or box with another.
TEST(NewDownloadCases, CatalogueGameChecksAskTheUserBeforeAnyTaskIsPosted) {
    // The rows show the order of the steps: an installed game, an unsupported system or missing
    // points end the request before the dialog, and the permission codes end it after. The price
    // is compared with the client's own balance first: 50 is less than 200 and stops there, while
    // a believed 500 passes and the service refuses later.
    const GameCase cases[] = {
        {"already installed",
         42,
         [](FlowWorld& w) {
             // The id and the state are enough for this check, which stops before the other fields
             // matter.
             GAMEINFO game;
             game.GameID = 42;
             game.State = kStateInstalled;
             w.library->AddGame(&game);
         },
         {},
         {u"该游戏已经安装!"},
         false,
         false},
        {"unsupported system answered No",
         kOsOnlyGame,
         {},
         {kAnswerNo},
         {u"此游戏不支持此操作系统,是否继续下载安装？"},
         false,
         false},
        {"unsupported system answered Yes",
         kOsOnlyGame,
         {},
         {kAnswerYes},
         {u"此游戏不支持此操作系统,是否继续下载安装？"},
         true,
         true},
        {"points while signed out",
         1001,
         {},
         {kAnswerOk},
         {u"下载此游戏需要200Tovi点!\r\n请先注册，新用户奖励1000Tovi点。"},
         false,
         false},
        {"points, first download declined",
         1001,
         [](FlowWorld& w) { w.SignIn(kRichUser, 1500); },
         {kAnswerNo},
         {u"初次下载此游戏将扣除200Tovi点!"},
         false,
         false},
        {"points, first download accepted",
         1001,
         [](FlowWorld& w) { w.SignIn(kRichUser, 1500); },
         {kAnswerYes},
         {u"初次下载此游戏将扣除200Tovi点!"},
         true,
         true},
        {"points, too few",
         1001,
         [](FlowWorld& w) { w.SignIn(kPoorUser, 50); },
         {kAnswerYes},
         {u"初次下载此游戏将扣除200Tovi点!", u"用户Tovi点不足，下载被终止"},
         false,
         false},
        {"free game, nothing asked", 42, {}, {}, {}, true, true},
        {"a points game downloaded before asks nothing",
         1001,
         [](FlowWorld& w) { w.SignIn(kPaidUser, 10); },
         {},
         {},
         true,
         true},
        {"permission 1",
         42,
         [](FlowWorld& w) { w.AnswerPermission(1); },
         {},
         {u"游戏不存在"},
         true,
         false},
        // The client believes in 500 points, the service knows of 50: code 2.
        {"permission 2",
         1001,
         [](FlowWorld& w) { w.SignIn(kPoorUser, 500); },
         {kAnswerYes},
         {u"初次下载此游戏将扣除200Tovi点!", u"Tovi点不够"},
         true,
         false},
        {"permission 3",
         42,
         [](FlowWorld& w) { w.AnswerPermission(3); },
         {},
         {u"未知错误"},
         true,
         false},
        {"permission 9",
         42,
         [](FlowWorld& w) { w.AnswerPermission(9); },
         {},
         {u"无法识别的错误"},
         true,
         false},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        FlowWorld w;
        ASSERT_TRUE(w.ready);
        w.dialogs.downloadChoice = {u"/dl/", u"/games/x/"};
        // An empty std::function throws when called, so rows without a setup are skipped here.
        if (c.setUp) c.setUp(w);
        for (int answer : c.answers) w.dialogs.QueueAnswers({answer});

        // Called directly and not through the thread's queue, so the results can be checked right
        // after it returns.
        w.thread->NewGameDownload(c.gameId, kUrl, 77);

        // Compared as a whole list, so a box too many fails just like a missing one.
        EXPECT_EQ(w.dialogs.BoxTexts(), c.boxTexts);
        for (const MessageBoxRequest& box : w.dialogs.boxes())
            EXPECT_TRUE(box.ownedByMainWindow) << "the new-download boxes belong to the window";
        EXPECT_EQ(w.dialogs.downloadDialogs().size(), c.dialogShown ? 1u : 0u);
        EXPECT_EQ(w.window.tasks().size(), c.accepted ? 1u : 0u);
        GAMEINFO stored;
        // A refused game may still be known, as the installed one is; what matters then is its
        // state.
        const bool known = w.library->GetGame(c.gameId, &stored);
        if (c.accepted) {
            ASSERT_TRUE(known);
            EXPECT_EQ(stored.State, kStateDownloading);
        } else if (known) {
            EXPECT_NE(stored.State, kStateDownloading) << "a refused game is not downloading";
        }
    }
}

TEST_F(NewDownloadTest, TheBoxesNameTheGameAndTheRegisterBoxLinksAndOpensThePage) {
    FlowWorld& w = *world_;
    w.dialogs.QueueAnswers({kAnswerOk});
    // Nobody is signed in and the game costs points, which brings up the box with the link for
    // registering.
    w.thread->NewGameDownload(1001, kUrl, 77);
    const auto boxes = w.dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, u"下载《三国志》提示");
    EXPECT_EQ(boxes[0].type, kBoxOkCancel);
    EXPECT_EQ(boxes[0].linkText, u"免费注册，享受更多功能");
    EXPECT_EQ(boxes[0].linkUrl, u"http://127.0.0.1:8080/v1/Register.Aspx");
    EXPECT_EQ(w.window.With(WM_REGISTER_PAGE).size(), 1u);

    w.dialogs.QueueAnswers({kAnswerCancel});
    w.thread->NewGameDownload(1001, kUrl, 77);
    // The count includes the page opened by OK above, so it must stay at 1.
    EXPECT_EQ(w.window.With(WM_REGISTER_PAGE).size(), 1u) << "Cancel opens no page";

    w.AnswerPermission(9);
    w.thread->NewGameDownload(42, kUrl, 77);
    // Titles of questions end in 提示 and those of refusals in 错误. Game 42 is free, so the
    // permission code is what brings up this box.
    EXPECT_EQ(w.dialogs.boxes().back().title, u"下载《星际远征》错误");
}

TEST_F(NewDownloadTest, AcceptedRequestThroughTheThreadPostsTheTaskAndRecordsTheGame) {
    FlowWorld& w = *world_;
    // Only queues the request; the thread works on it later, which is why the test has to wait for
    // the task.
    w.thread->NewDownloadTask(42, kUrl, 77);
    ASSERT_TRUE(Eventually([&] { return !w.window.tasks().empty(); }));

    const NewDownloadTaskInfo task = w.window.tasks()[0];
    EXPECT_EQ(task.url, kUrl);
    EXPECT_EQ(task.downloadFolder, "/dl/");
    // The dialog gave UTF-16, but the task carries code page 936, where each Chinese character
    // takes two bytes.
    EXPECT_EQ(task.installFolder, platform::Cp936FromUtf8("/games/星际远征/"));
    EXPECT_EQ(task.gameId, 42);
    // wParam is the packed block's size: at least the four fields.
    const size_t fields = 2 + kUrl.size() + 2 + 4 + 2 + task.installFolder.size() + 4;
    EXPECT_GE(w.window.taskSizes()[0], fields);

    // The dialog was given the record's name, sizes and conditions.
    const auto dialogs = w.dialogs.downloadDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].mode, NewDownloadMode::kGame);
    EXPECT_EQ(dialogs[0].name, u"星际远征");
    EXPECT_EQ(dialogs[0].url, platform::Utf16FromUtf8(kUrl));
    EXPECT_EQ(dialogs[0].fileSize, 1048576);
    EXPECT_EQ(dialogs[0].installSize, 4194304u);

    // The permission request named the engine's user.
    const auto permission = w.stat.RequestsWithCommand(1015);
    ASSERT_EQ(permission.size(), 1u);
    // The message holds the user at offset 4 and the game at offset 12.
    EXPECT_EQ(standin::U32At(permission[0].message, 4), 77u);
    EXPECT_EQ(standin::U32At(permission[0].message, 12), 42u);

    GAMEINFO stored;
    ASSERT_TRUE(w.library->GetGame(42, &stored));
    EXPECT_EQ(stored.State, kStateDownloading);
    // The library keeps the folders from the moment the download is accepted, before anything is
    // installed.
    EXPECT_EQ(stored.DownPath, u"/dl/");
    EXPECT_EQ(stored.InstallPath, u"/games/星际远征/");
}

TEST_F(NewDownloadTest, DeclinedDialogOrAFolderThatFailedItsCheckAddsNothing) {
    FlowWorld& w = *world_;
    w.dialogs.downloadAnswer = kAnswerCancel;
    w.thread->NewGameDownload(42, kUrl, 77);
    w.dialogs.downloadAnswer = kAnswerOk;
    // The dialog is accepted this time, but an empty folder counts as a refusal.
    w.dialogs.downloadChoice = {u"/dl/", u""};  // the install folder failed the dialog's check
    w.thread->NewGameDownload(42, kUrl, 77);

    EXPECT_TRUE(w.window.tasks().empty());
    // The permission is asked only after the dialog has given usable folders, so neither request
    // gets that far.
    EXPECT_TRUE(w.stat.RequestsWithCommand(1015).empty()) << "no permission asked";
    EXPECT_FALSE(w.library->GetGame(42, nullptr));
}

TEST_F(NewDownloadTest, SilentGameInfoServiceAsksToRetryUntilTheUserGivesUp) {
    FlowWorld& w = *world_;
    // Three tries of one request go unanswered; the retry after OK is answered.
    w.gameInfo.ScriptFaults(
        {standin::ReplyFault::Drop(), standin::ReplyFault::Drop(), standin::ReplyFault::Drop()});
    // OK starts the request over with fresh tries, and since the drops are used up, the first of
    // them is answered.
    w.dialogs.QueueAnswers({kAnswerOk});
    w.thread->NewGameDownload(42, kUrl, 77);
    ASSERT_EQ(w.dialogs.boxes().size(), 1u);
    EXPECT_EQ(w.dialogs.boxes()[0].title, u"网络故障");
    EXPECT_EQ(w.dialogs.boxes()[0].text, u"网络通讯超时，重试请确定，取消将停止下载");
    EXPECT_EQ(w.window.tasks().size(), 1u);

    w.gameInfo.ScriptFaults(
        {standin::ReplyFault::Drop(), standin::ReplyFault::Drop(), standin::ReplyFault::Drop()});
    w.dialogs.QueueAnswers({kAnswerCancel});
    // Another game than above, because 42 is by now recorded as downloading.
    w.thread->NewGameDownload(7, kUrl, 77);
    // The counts run on from the first half: one new box, but no new task and no second dialog.
    EXPECT_EQ(w.dialogs.boxes().size(), 2u);
    EXPECT_EQ(w.window.tasks().size(), 1u) << "cancelled: nothing more";
    EXPECT_EQ(w.dialogs.downloadDialogs().size(), 1u);
}

TEST_F(NewDownloadTest, UnknownGameOrARecordOfAnotherGameIsAnError) {
    FlowWorld& w = *world_;
    w.thread->NewGameDownload(999, kUrl, 77);  // the service answers result 0
    ASSERT_EQ(w.dialogs.boxes().size(), 1u);
    EXPECT_EQ(w.dialogs.boxes()[0].title, u"错误");
    // An answer without a record is final and offers no retry, unlike a service that stays silent.
    EXPECT_EQ(w.dialogs.boxes()[0].text, u"游戏信息错误！");
    EXPECT_TRUE(w.dialogs.downloadDialogs().empty());
}

TEST_F(NewDownloadTest, PlainFileAndPatchRequestsPostTheirTasks) {
    FlowWorld& w = *world_;
    // Game id 0 asks for a plain file: no record is fetched and the dialog opens in file mode.
    w.thread->NewDownloadTask(0, "http://127.0.0.1/tool.zip", 77);
    // Waiting here fixes the order of the tasks, so index 0 below is the file and index 1 the
    // patch.
    ASSERT_TRUE(Eventually([&] { return w.window.tasks().size() == 1; }));
    EXPECT_EQ(w.dialogs.downloadDialogs().back().mode, NewDownloadMode::kFile);

    // Types other than 1 do nothing; the patch queued after them shows they were handled.
    w.thread->DownloadFile("http://127.0.0.1/p0.exe", 0);
    w.thread->DownloadFile("http://127.0.0.1/p2.exe", 2);
    w.thread->DownloadFile("http://127.0.0.1/patch.exe", 1);
    ASSERT_TRUE(Eventually([&] { return w.window.tasks().size() == 2; }));
    EXPECT_EQ(w.dialogs.patchDialogs(), std::vector<std::u16string>{u"http://127.0.0.1/patch.exe"});

    const auto tasks = w.window.tasks();
    EXPECT_EQ(tasks[0].url, "http://127.0.0.1/tool.zip");
    EXPECT_EQ(tasks[0].downloadFolder, "/dl/");
    // The fixture's choice does name an install folder; a plain file does not take it over.
    EXPECT_EQ(tasks[0].installFolder, "");
    EXPECT_EQ(tasks[0].gameId, 0);
    EXPECT_EQ(tasks[1].url, "http://127.0.0.1/patch.exe");
    EXPECT_EQ(tasks[1].installFolder, "");
    // Stands in for a game id in a patch's task. As a signed number it is negative, so it is
    // compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(tasks[1].gameId), 0x8FFFFFFFu);
}

TEST_F(NewDownloadTest, AFetchedFileIsOpenedOnlyWhenTheUserAgrees) {
    FlowWorld& w = *world_;
    std::vector<std::string> opened;
    // Notes the path and reports success, so the test sees whether opening was tried without
    // starting anything.
    auto open = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    // One answer for each call that shows a box. The call with null dialogs takes none, so Yes is
    // left for the last one.
    w.dialogs.QueueAnswers({kAnswerNo, kAnswerCancel, kAnswerYes});
    EXPECT_FALSE(OpenFetchedFile(&w.dialogs, "/dl/patch.exe", open));
    EXPECT_FALSE(OpenFetchedFile(&w.dialogs, "/dl/patch.exe", open));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(OpenFetchedFile(nullptr, "/dl/patch.exe", open)) << "nobody to ask";
    EXPECT_TRUE(OpenFetchedFile(&w.dialogs, "/dl/patch.exe", open));
    EXPECT_EQ(opened, std::vector<std::string>{"/dl/patch.exe"});
    // The question names the file, so the user knows what would be opened.
    EXPECT_NE(w.dialogs.boxes()[0].text.find(u"/dl/patch.exe"), std::u16string::npos);
    EXPECT_EQ(w.dialogs.boxes()[0].type, kBoxYesNo);
}
