// The upload dialog offscreen: its first look, the checks that keep it open, both result codes,
// and a 50 MB upload made from its choices through the store to a real FTP server, across a
// restart of the store.

#include "transfer/uploadgamedialog.h"

#include "../fakekestrel.h"
#include "../uploadfixture.h"
#include "common/textutil.h"
#include "skin/dialoghost.h"
#include "skin/skin.h"
#include "skin/skinbutton.h"
#include "skin/skinedit.h"
#include "skintestsupport.h"
#include "transfer/core/engineids.h"
#include "transfer/core/upanddownload.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <vector>

namespace {

class UploadDialogTest : public uploadtest::UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        skintest::EnsureApp();
        // A modal hook that an earlier test in this process left waiting (one that expected no
        // box) would act on this test's boxes with that test's dead locals.
        for (QTimer* hook : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) delete hook;
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        QDir().mkpath(TOVI_SCREENSHOT_DIR);
    }
    void TearDown() override {
        ExitSkinManager();
        UploadTest::TearDown();
    }
    // Shows the dialog as DoModal would, without blocking the test.
    void Open(CUpLoadGameDialog& dialog) {
        dialog.Reset();
        dialog.show();
        ASSERT_TRUE(dialog.IsDialogCreated());
    }
    static QString BoxText(QWidget* box) {
        QString text;
        for (QLabel* label : box->findChildren<QLabel*>()) text += label->text();
        return text;
    }
};

TEST_F(UploadDialogTest, OpensWithTheHintsInTheEmptyFieldsAndTheLocalSourceChosen) {
    CUpLoadGameDialog dialog;
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("上传游戏"));
    EXPECT_TRUE(dialog.GameNameEdit()->text().isEmpty());
    EXPECT_EQ(dialog.GameNameEdit()->placeholderText(), CUpLoadGameDialog::NameHint());
    EXPECT_TRUE(dialog.IntroductionEdit()->toPlainText().isEmpty());
    EXPECT_EQ(dialog.IntroductionEdit()->placeholderText(), CUpLoadGameDialog::IntroductionHint());
    ASSERT_EQ(dialog.SourceBox()->count(), 2);
    EXPECT_EQ(dialog.SourceBox()->itemText(0), QStringLiteral("本地上传"));
    EXPECT_EQ(dialog.SourceBox()->itemText(1), QStringLiteral("来源网络"));
    EXPECT_EQ(dialog.SourceBox()->currentIndex(), 0);
    EXPECT_TRUE(dialog.LocalPathEdit()->isEnabled());
    EXPECT_FALSE(dialog.NetUrlEdit()->isEnabled());
    EXPECT_EQ(dialog.StartButton()->text(), QStringLiteral("开始上传"));
    EXPECT_EQ(dialog.size(), dialog.MapDialogRect(0, 0, 303, 226).size());
    skintest::Grab(&dialog).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/upload_dialog.png"));
}

TEST_F(UploadDialogTest, TheFilePickerOpensWhereTheUserLooksAndShowsItsColumnsWhole) {
    // A home of the test's own with a game archive in it; the program's folder is the current one.
    const QString home = QString::fromStdString(dir_.File("家"));
    const QString games = home + QStringLiteral("/我的游戏");
    ASSERT_TRUE(QDir().mkpath(games));
    const QString archive = games + QStringLiteral("/星际远征.rar");
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(34'100, 'x'));  // 33.3 KiB
        file.setFileTime(QDateTime(QDate(2026, 12, 28), QTime(23, 59)),
                         QFileDevice::FileModificationTime);
    }
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    CUpLoadGameDialog dialog;
    Open(dialog);

    // Empty field: the home; the field's file: its folder, the file chosen; empty again: the
    // folder the last pick ended in.  Never the program's folder.
    const struct {
        QString field;
        QString folder;
        bool accept;
    } cases[] = {{QString(), home, false}, {archive, games, true}, {QString(), games, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        dialog.LocalPathEdit()->setText(c.field);
        QString opened;
        skintest::WhenModal([&](QWidget* modal) {
            auto* picker = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(picker, nullptr);
            opened = picker->directory().absolutePath();
            auto* view = picker->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            const QModelIndex root = view->rootIndex();
            const QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
            while (view->model()->rowCount(root) == 0 && clock.elapsed() < 10'000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_GT(view->model()->rowCount(root), 0);
            QApplication::processEvents();
            // The size, kind and date of every entry show whole within their column.
            const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
            const QFontMetrics metrics(view->font());
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                for (int column = 1; column <= 3; ++column) {
                    const QString text = view->model()->index(row, column, root).data().toString();
                    EXPECT_LE(metrics.horizontalAdvance(text) + margins, view->columnWidth(column))
                        << text.toStdString();
                }
            }
            if (c.folder == games)
                skintest::Grab(picker).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/file_picker.png"));
            if (c.accept)
                static_cast<QDialog*>(picker)->accept();  // the field's file is chosen
            else
                picker->reject();
        });
        dialog.BrowseButton()->click();
        EXPECT_EQ(opened, QFileInfo(c.folder).absoluteFilePath());
        EXPECT_NE(opened, QDir::currentPath());
        EXPECT_EQ(dialog.LocalPathEdit()->text(), c.accept ? archive : QString());
    }
    qputenv("HOME", savedHome);
}

TEST_F(UploadDialogTest, RefusalsKeepTheDialogOpen) {
    // The message box must really show: a transfer window's teardown earlier in this process
    // cancels the dialog host for good (CTest runs each test in a process of its own).
    if (GetDialogHost().IsCancelled()) GTEST_SKIP() << "the dialog host was cancelled";
    CUpLoadGameDialog dialog;
    Open(dialog);
    // No name, or blanks only.
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        dialog.GameNameEdit()->setText(blank);
        dialog.StartButton()->click();
        EXPECT_EQ(dialog.NameErrorLabel()->text(), QStringLiteral("请输入游戏名称!"));
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(dialog.isVisible());
    }
    skintest::Grab(&dialog).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/upload_dialog_no_name.png"));

    // Typed keys make the name, alone; the message goes with the first of them.
    dialog.GameNameEdit()->clear();
    for (const QChar c : QStringLiteral("星际远征")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(dialog.GameNameEdit(), &press);
        EXPECT_TRUE(dialog.NameErrorLabel()->text().isEmpty());
    }
    EXPECT_EQ(dialog.GameNameEdit()->text(), QStringLiteral("星际远征"));

    // A folder, a missing file and an empty path are no file to upload.
    for (const QString& path : {QString::fromStdString(dir_.path()),
                                QString::fromStdString(dir_.File("missing.rar")), QString()}) {
        dialog.LocalPathEdit()->setText(path);
        QString boxText;
        skintest::WhenModal([&](QWidget* box) {
            boxText = BoxText(box);
            static_cast<QDialog*>(box)->accept();
        });
        dialog.StartButton()->click();
        EXPECT_TRUE(boxText.contains(QStringLiteral("请输入完整的文件路径"))) << path.toStdString();
        EXPECT_TRUE(dialog.NameErrorLabel()->text().isEmpty());
        EXPECT_TRUE(dialog.LocalPathEdit()->text().isEmpty()) << "the path is cleared";
        EXPECT_EQ(dialog.result(), 0);
    }

    // A network source without an address: nothing is said, nothing ends.
    dialog.SourceBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.StartButton()->text(), QStringLiteral("提交"));
    EXPECT_FALSE(dialog.LocalPathEdit()->isEnabled());
    EXPECT_FALSE(dialog.BrowseButton()->isEnabled());
    EXPECT_TRUE(dialog.NetUrlEdit()->isEnabled());
    dialog.StartButton()->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());
    skintest::Grab(&dialog).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/upload_dialog_url.png"));

    dialog.reject();
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST_F(UploadDialogTest, EachSourceEndsWithItsCodeAndItsEntries) {
    const std::string file = MakeFile("game.zip", 1000);
    {
        CUpLoadGameDialog dialog;
        Open(dialog);
        dialog.GameNameEdit()->setText(QStringLiteral("星际远征"));
        dialog.NetUrlEdit()->setText(QStringLiteral("http://example.com/left-over.rar"));
        // To the network source and back: the local path is what counts.
        dialog.SourceBox()->setCurrentIndex(1);
        dialog.SourceBox()->setCurrentIndex(0);
        EXPECT_EQ(dialog.StartButton()->text(), QStringLiteral("开始上传"));
        dialog.LocalPathEdit()->setText(QString::fromStdString(file));
        dialog.StartButton()->click();
        EXPECT_EQ(dialog.result(), CUpLoadGameDialog::kUploadLocalFile);
        QString text;
        EXPECT_TRUE(dialog.GetGameName(text));
        EXPECT_EQ(text, QStringLiteral("星际远征"));
        EXPECT_FALSE(dialog.GetIntroduction(text)) << "an untouched introduction is empty";
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(dialog.GetLocalPath(text));
        EXPECT_EQ(text, QString::fromStdString(file));
        EXPECT_FALSE(dialog.GetNetUrl(text));
        EXPECT_EQ(dialog.IsLocalFile(), 1);
    }
    {
        CUpLoadGameDialog dialog;
        Open(dialog);
        dialog.GameNameEdit()->setText(QStringLiteral("大游戏"));
        dialog.IntroductionEdit()->setPlainText(QStringLiteral("第一行\n第二行"));
        dialog.LocalPathEdit()->setText(QString::fromStdString(file));
        dialog.SourceBox()->setCurrentIndex(1);
        dialog.NetUrlEdit()->setText(QStringLiteral("http://example.com/big.rar"));
        dialog.StartButton()->click();
        EXPECT_EQ(dialog.result(), CUpLoadGameDialog::kUploadNetUrl);
        EXPECT_EQ(dialog.IsLocalFile(), 0);
        QString text;
        EXPECT_FALSE(dialog.GetLocalPath(text));
        EXPECT_TRUE(dialog.GetNetUrl(text));
        EXPECT_EQ(text, QStringLiteral("http://example.com/big.rar"));
        EXPECT_TRUE(dialog.GetIntroduction(text));
        EXPECT_EQ(text, QStringLiteral("第一行\n第二行"));
    }
}

// The whole road of an upload: the dialog's choices, the store, the engine, a real FTP server and
// the platform's report; then the finished record in a restarted store.
TEST_F(UploadDialogTest, AFiftyMegabyteUploadFromTheDialogsChoicesEndsInTheFinishedList) {
    testsupport::FtpServerOptions options;
    options.readLimit = 16 << 20;  // some seconds of upload: speed samples come
    CCommonThread& service = StartPlatform(options);
    const size_t size = 50 << 20;
    const std::string file = MakeFile("星际远征.rar", size, 50);

    CUpLoadGameDialog dialog;
    Open(dialog);
    dialog.GameNameEdit()->setText(QStringLiteral("星际远征"));
    dialog.IntroductionEdit()->setPlainText(QStringLiteral("一款太空游戏"));
    dialog.LocalPathEdit()->setText(QString::fromStdString(file));
    dialog.StartButton()->click();
    ASSERT_EQ(dialog.result(), CUpLoadGameDialog::kUploadLocalFile);
    QString name, introduction, path;
    dialog.GetGameName(name);
    dialog.GetIntroduction(introduction);
    dialog.GetLocalPath(path);

    SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
    const std::u16string taskList = Utf8ToWide(dir_.File("data/tasklist.xml"));
    transfertest::FakeKestrel engine;
    auto store = std::make_unique<CUpAndDownload>(engine);
    store->SetUploadService(&service);
    ASSERT_TRUE(store->Init(u"/downloads", taskList, Utf8ToWide(dir_.File("data/"))));
    const UploadHandle handle =
        store->AddUpload(name.toStdU16String(), path.toStdU16String(),
                         introduction.toStdU16String(), dialog.IsLocalFile() != 0);
    ASSERT_NE(handle, 0u);

    // The window's pass, as often as the test can run it.
    std::vector<uint8_t> states;
    bool sawSpeed = false, sawPartial = false;
    UploadPoll poll;
    ASSERT_TRUE(Eventually(
        [&] {
            poll = store->PollUpload(handle);
            if (poll.kind == UploadPoll::kUploading) {
                const tagUploadIngTaskInfo& r = *poll.uploading;
                if (states.empty() || states.back() != r.Status) states.push_back(r.Status);
                if (r.Status == kUploadRunning && r.Speed > 0) sawSpeed = true;
                if (r.Status == kUploadRunning && r.UploadedSize > 0 && r.UploadedSize < r.Size)
                    sawPartial = true;
                EXPECT_EQ(r.Size, static_cast<int64_t>(size));
            }
            return poll.kind != UploadPoll::kUploading;
        },
        120000))
        << store->Uploading().Engine().GetTaskError(handle);
    ASSERT_EQ(poll.kind, UploadPoll::kFinished) << store->Uploading().Engine().GetTaskError(handle);
    ASSERT_GE(states.size(), 2u);
    std::string seen;
    for (uint8_t s : states) seen += std::to_string(s) + " ";
    SCOPED_TRACE(seen);
    EXPECT_EQ(states[states.size() - 2], kUploadPreparing) << "hashing, then uploading";
    EXPECT_EQ(states.back(), kUploadRunning);
    EXPECT_TRUE(sawSpeed);
    EXPECT_TRUE(sawPartial);

    ASSERT_NE(poll.finished, nullptr);
    EXPECT_EQ(poll.finished->Name, u"星际远征");
    EXPECT_EQ(poll.finished->Size, static_cast<int64_t>(size));
    EXPECT_GT(poll.finished->AverageSpeed, 0u);
    EXPECT_EQ(store->GetTaskCount(kListUploading), 0);
    EXPECT_EQ(store->Uploading().Engine().GetTaskCount(), 0u) << "the engine task left with it";
    // The engine takes paths in the system code page.
    const std::string remote = RemoteName(WideToAnsi(Utf8ToWide(file)), "rar");
    EXPECT_EQ(ServerSize(remote), size);
    EXPECT_TRUE(ServerFile(remote) == testsupport::ReadFile(file)) << "the bytes differ";
    EXPECT_EQ(Reports(), 1u);
    const std::string saved = testsupport::ReadFile(dir_.File("data/tasklist.xml"));
    EXPECT_EQ(saved.find(server_->password()), std::string::npos);
    store->Stop();
    store.reset();

    CUpAndDownload restarted(engine);
    ASSERT_TRUE(restarted.Init(u"/downloads", taskList, Utf8ToWide(dir_.File("data/"))));
    ASSERT_EQ(restarted.GetTaskCount(kListUploaded), 1);
    tagUploadEdTaskInfo* finished[4];
    ASSERT_EQ(restarted.GetUploadedTasks(finished, 4), 1);
    EXPECT_EQ(finished[0]->Name, u"星际远征");
    EXPECT_EQ(finished[0]->FullPath, path.toStdU16String());
    EXPECT_EQ(finished[0]->Size, static_cast<int64_t>(size));
    EXPECT_EQ(restarted.GetTaskCount(kListUploading), 0);
    restarted.Stop();
    SetEngineIdStorePaths("", "");
}

}  // namespace
