// The transfer window's upload page against a real FTP server (pyftpdlib) and the stand-in's
// upload accounts: an upload started from the window's button and dialog shows hashing, then
// uploading, and moves to the finished list; the buttons and menu commands stop, start and delete
// uploads; the finished list survives a restart of the window.

#include "../fakekestrel.h"
#include "../uploadfixture.h"
#include "common/textutil.h"
#include "services/clientsetting.h"
#include "skin/popupbox.h"
#include "skin/skin.h"
#include "skin/skinbutton.h"
#include "skin/skinedit.h"
#include "skin/skinlist.h"
#include "skintestsupport.h"
#include "transfer/core/engineids.h"
#include "transfer/core/tasktime.h"
#include "transfer/poweroff.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/uploadgamedialog.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace {

using transfertest::FakeKestrel;

// Never powers anything off.
class NoPowerOff : public IPowerOff {
public:
    bool PowerOff(QString*) override {
        ++calls;
        return true;
    }
    int calls = 0;
};

class WindowUploads : public uploadtest::UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        QDir().mkpath(TOVI_SCREENSHOT_DIR);
        SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
        saved_ = *g_pUserSetting;
        g_pUserSetting->Path_Down = Utf8ToWide(dir_.File("saves"));
    }
    void TearDown() override {
        *g_pUserSetting = saved_;
        SetEngineIdStorePaths("", "");
        ExitSkinManager();
        UploadTest::TearDown();
    }

    std::unique_ptr<CUpAndDownDlg> Open(CCommonThread& service) {
        auto window = std::make_unique<CUpAndDownDlg>(nullptr, engine_);
        window->SetDataFolder(QString::fromStdString(dir_.File("data")));
        window->Store().SetUploadService(&service);
        window->InitDialog();
        window->resize(800, 560);
        window->show();
        window->ShowList(kListUploading);
        return window;
    }

    // Starts an upload of file as `name` through the upload button (or the uploading list's
    // menu command) and the upload dialog.
    static void Upload(CUpAndDownDlg& window, const QString& name, const std::string& file,
                       bool byMenu = false) {
        skintest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CUpLoadGameDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->GameNameEdit()->setText(name);
            dialog->LocalPathEdit()->setText(QString::fromStdString(file));
            dialog->StartButton()->click();
        });
        if (byMenu)
            window.OnListCommand(CUpAndDownDlg::kCmdAddUpload);
        else
            window.ButtonBar(CUpAndDownDlg::kButtonUpload)->click();
    }

    static int RowOf(const CSkinList* list, const QString& name, int nameColumn) {
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, nameColumn) == name) return row;
        return -1;
    }
    static void Select(CSkinList* list, int row) {
        list->selectionModel()->select(
            list->Model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->setCurrentIndex(list->Model()->index(row, 0));
        emit list->clicked(list->Model()->index(row, 0));
    }
    static void AnswerYes() {
        skintest::WhenModal([](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("删除提示"));
            static_cast<QAbstractButton*>(static_cast<CPopupBox*>(modal)->Button(CPopupBox::kOk))
                ->click();
        });
    }

    FakeKestrel engine_;
    USER_SETTING saved_;
};

TEST_F(WindowUploads, AnUploadFromTheWindowRunsMovesToTheFinishedListAndSurvivesARestart) {
    testsupport::FtpServerOptions options;
    // The big one runs until released: its progress and speed show, and it cannot end early.
    options.readLimit = 1 << 20;
    options.holdAfter = 40 << 20;
    CCommonThread& service = StartPlatform(options);
    const std::string big = MakeFile("星际远征.rar", 50 << 20, 7);
    const std::string small = MakeFile("三国志.zip", 2 << 20, 8);
    const std::string doomed = MakeFile("极速赛车.zip", 2 << 20, 9);

    auto window = Open(service);
    CSkinList* uploading = window->List(kListUploading);
    CSkinList* uploaded = window->List(kListUploaded);
    auto status = [&](const QString& name) {
        const int row = RowOf(uploading, name, CUpAndDownDlg::kColUpName);
        return row < 0 ? QString() : uploading->GetItemText(row, CUpAndDownDlg::kColUpStatus);
    };

    Upload(*window, QStringLiteral("星际远征"), big);
    ASSERT_EQ(uploading->GetItemCount(), 1);
    EXPECT_EQ(uploading->GetItemText(0, CUpAndDownDlg::kColUpSize), "50.0MB");
    QStringList seen{status("星际远征")};

    // The second one is stopped by the menu's command on its marked row before it gets going (it
    // may be waiting for the first); the third is added by the menu and deleted by the button.
    Upload(*window, QStringLiteral("三国志"), small);
    const int second = RowOf(uploading, "三国志", CUpAndDownDlg::kColUpName);
    ASSERT_GE(second, 0);
    Select(uploading, second);
    window->OnListCommand(CUpAndDownDlg::kCmdStopUpload);
    EXPECT_EQ(uploading->GetItemText(0, CUpAndDownDlg::kColUpState), "UpDown_State_Stop");
    Upload(*window, QStringLiteral("极速赛车"), doomed, true);
    ASSERT_EQ(uploading->GetItemCount(), 3);
    Select(uploading, RowOf(uploading, "极速赛车", CUpAndDownDlg::kColUpName));
    AnswerYes();
    ASSERT_TRUE(window->ButtonBar(CUpAndDownDlg::kButtonDelete)->isEnabled());
    window->ButtonBar(CUpAndDownDlg::kButtonDelete)->click();
    EXPECT_EQ(RowOf(uploading, "极速赛车", CUpAndDownDlg::kColUpName), -1);
    EXPECT_EQ(window->Store().GetTaskCount(kListUploading), 2);
    EXPECT_EQ(window->Rows(kListUploading).size(), 2u);

    // The big one runs: hashing first, then bytes and speed.
    auto uploadingWithSpeed = [&] {
        window->RefreshUploadRows();
        QCoreApplication::processEvents();
        const QString now = status("星际远征");
        if (!now.isEmpty() && now != seen.back()) seen << now;
        const int row = RowOf(uploading, "星际远征", CUpAndDownDlg::kColUpName);
        return now == "上传" && row >= 0 &&
               !uploading->GetItemText(row, CUpAndDownDlg::kColUpSpeed).isEmpty() &&
               !uploading->GetItemText(row, CUpAndDownDlg::kColUpDone).isEmpty();
    };
    ASSERT_TRUE(Eventually(uploadingWithSpeed, 60000)) << seen.join(' ').toStdString();
    EXPECT_EQ(seen.join(' '), "初始化 上传");
    EXPECT_EQ(status("三国志"), "停止");
    skintest::Grab(window.get())
        .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/transfer_window_uploads.png"));

    // Switching off once the transfers are done: a running upload holds it back; a stopped one
    // does not, so the big one's end brings the countdown ("later" is chosen).
    NoPowerOff power;
    window->SetPowerOff(&power);
    window->ButtonBar(CUpAndDownDlg::kButtonShutdown)->click();
    ASSERT_TRUE(window->IsShutdownArmed());
    int countdowns = 0;
    window->CheckAutoShutdown();
    bool checked = false;
    QTimer::singleShot(0, [&] { checked = true; });
    ASSERT_TRUE(skintest::SpinUntil([&] { return checked; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the upload still runs";
    skintest::WhenModal([&](QWidget* modal) {
        ++countdowns;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("自动关机提示"));
        static_cast<QDialog*>(modal)->reject();
    });
    server_->Release();

    // The window's own poll moves it once it is done.
    ASSERT_TRUE(skintest::SpinUntil([&] { return uploaded->GetItemCount() == 1; }, 120000))
        << window->Store().Uploading().Engine().GetTaskError(
               window->Rows(kListUploading).begin()->first);
    EXPECT_EQ(uploaded->GetItemText(0, CUpAndDownDlg::kColDoneName), "星际远征");
    EXPECT_EQ(uploaded->GetItemText(0, CUpAndDownDlg::kColDoneSize), "50.0MB");
    EXPECT_EQ(RowOf(uploading, "星际远征", CUpAndDownDlg::kColUpName), -1);
    ASSERT_TRUE(skintest::SpinUntil([&] { return countdowns == 1; }));
    EXPECT_EQ(power.calls, 0);
    window->ButtonBar(CUpAndDownDlg::kButtonShutdown)->click();
    EXPECT_FALSE(window->IsShutdownArmed());
    const std::string remote = RemoteName(WideToAnsi(Utf8ToWide(big)), "rar");
    EXPECT_TRUE(ServerFile(remote) == testsupport::ReadFile(big)) << "the bytes differ";

    // The stopped one starts again from the button bar, and finishes.
    Select(uploading, RowOf(uploading, "三国志", CUpAndDownDlg::kColUpName));
    ASSERT_TRUE(window->ButtonBar(CUpAndDownDlg::kButtonStart)->isEnabled());
    EXPECT_FALSE(window->ButtonBar(CUpAndDownDlg::kButtonPause)->isEnabled());
    window->ButtonBar(CUpAndDownDlg::kButtonStart)->click();
    EXPECT_EQ(uploading->GetItemText(0, CUpAndDownDlg::kColUpState), "UpDown_State_Uploading");
    EXPECT_EQ(uploading->currentIndex().row(), -1) << "the mark is cleared";
    ASSERT_TRUE(skintest::SpinUntil([&] { return uploaded->GetItemCount() == 2; }, 120000));
    EXPECT_EQ(uploaded->GetItemText(0, CUpAndDownDlg::kColDoneName), "三国志");
    EXPECT_EQ(uploading->GetItemCount(), 0);
    EXPECT_EQ(Reports(), 2u);

    // Its history goes by the delete button on the finished tab.
    window->ShowList(kListUploaded);
    Select(uploaded, 0);
    AnswerYes();
    window->ButtonBar(CUpAndDownDlg::kButtonDelete)->click();
    ASSERT_EQ(uploaded->GetItemCount(), 1);
    window->Teardown();
    window.reset();

    window = Open(service);
    ASSERT_EQ(window->List(kListUploaded)->GetItemCount(), 1);
    EXPECT_EQ(window->List(kListUploaded)->GetItemText(0, CUpAndDownDlg::kColDoneName),
              "星际远征");
    EXPECT_EQ(window->List(kListUploading)->GetItemCount(), 0);
    window->Teardown();
}

}  // namespace

namespace {

int RowImageOf(const CSkinList* list, int row) {
    LVITEM item;
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    return list->GetItem(&item) ? item.iImage : -1;
}

// Faults of the server and of the platform as the window shows them: the row ends failed with
// the reason, it holds no switch-off, and a start once the fault is gone runs it to the end.
TEST_F(WindowUploads, AFailedUploadSaysWhyHoldsNoSwitchOffAndStartsAgain) {
    struct Case {
        const char* name;
        testsupport::FtpServerOptions options;
        bool slotTimesOut;       // the platform leaves the upload-slot request unanswered, once
        const char* error;       // part of the row's status text
        const char* screenshot;  // of the failed row; null for none
    };
    testsupport::FtpServerOptions login, cut, full, dropped;
    login.refuseLogins = 1;
    cut.cutAfter = full.diskFullAfter = dropped.dropAfter = 1 << 20;
    cut.faultUploads = full.faultUploads = dropped.faultUploads = 1;
    const Case cases[] = {
        {"refused login", login, false, "登录失败（530", nullptr},
        {"data connection cut (426)", cut, false, "上传失败（426", nullptr},
        {"disk full (452)", full, false, "上传失败（452", "transfer_window_failed_upload"},
        {"connection dropped without a reply", dropped, false, "与服务器的连接中断", nullptr},
        {"slot request timed out", {}, true, "申请上传空间失败", nullptr},
    };
    int seed = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommonThread& service = StartPlatform(c.options);
        if (c.slotTimesOut) {
            using standin::ReplyFault;
            gameInfo_->ScriptFaults({ReplyFault::Drop(), ReplyFault::Drop(), ReplyFault::Drop()});
        }
        const std::string file = MakeFile("fault" + std::to_string(seed) + ".rar", 3 << 20, seed);
        ++seed;
        auto window = Open(service);
        CSkinList* uploading = window->List(kListUploading);
        CSkinList* uploaded = window->List(kListUploaded);
        const int finishedBefore = uploaded->GetItemCount();
        const QString name = QStringLiteral("极速赛车%1").arg(seed);
        Upload(*window, name, file);
        auto row = [&] { return RowOf(uploading, name, CUpAndDownDlg::kColUpName); };
        ASSERT_GE(row(), 0);

        // The window's own poll shows the failure.
        ASSERT_TRUE(skintest::SpinUntil(
            [&] { return row() >= 0 && RowImageOf(uploading, row()) == kUploadFailed; }, 60000));
        const QString status = uploading->GetItemText(row(), CUpAndDownDlg::kColUpStatus);
        EXPECT_TRUE(status.startsWith(QString::fromUtf8(c.error))) << status.toStdString();
        EXPECT_EQ(uploading->GetItemText(row(), CUpAndDownDlg::kColUpState),
                  "UpDown_State_Uploading");
        EXPECT_TRUE(uploading->GetItemText(row(), CUpAndDownDlg::kColUpSpeed).isEmpty());
        EXPECT_NE(uploading->GetItemText(row(), CUpAndDownDlg::kColUpProgress), "100.0%")
            << "what was in flight is not counted as done";
        EXPECT_EQ(Reports(), 0u);
        // The cell cuts the text short; hovering shows it whole.
        const QRect cell = uploading->visualRect(
            uploading->Model()->index(row(), CUpAndDownDlg::kColUpStatus));
        QHelpEvent hover(QEvent::ToolTip, cell.center(),
                         uploading->viewport()->mapToGlobal(cell.center()));
        Select(uploading, row());
        QCoreApplication::sendEvent(uploading->viewport(), &hover);
        EXPECT_EQ(QToolTip::text(), status);
        if (c.screenshot) {
            // The window as the user sees it, the tooltip over it.
            QImage shot = skintest::Grab(window.get());
            for (QWidget* tip : QApplication::topLevelWidgets()) {
                if (!tip->inherits("QTipLabel") || !tip->isVisible()) continue;
                QPainter painter(&shot);
                painter.drawImage(tip->pos() - window->mapToGlobal(QPoint(0, 0)),
                                  skintest::Grab(tip));
            }
            shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(c.screenshot));
        }
        QToolTip::hideText();

        // Nothing else runs: the failed upload does not hold the switch-off back.
        NoPowerOff power;
        window->SetPowerOff(&power);
        window->ButtonBar(CUpAndDownDlg::kButtonShutdown)->click();
        int countdowns = 0;
        skintest::WhenModal([&](QWidget* modal) {
            ++countdowns;
            static_cast<QDialog*>(modal)->reject();
        });
        window->CheckAutoShutdown();
        ASSERT_TRUE(skintest::SpinUntil([&] { return countdowns == 1; }));
        window->ButtonBar(CUpAndDownDlg::kButtonShutdown)->click();
        EXPECT_FALSE(window->IsShutdownArmed());
        EXPECT_EQ(power.calls, 0);

        // Started again from the button bar, it runs to the end.
        Select(uploading, row());
        ASSERT_TRUE(window->ButtonBar(CUpAndDownDlg::kButtonStart)->isEnabled());
        window->ButtonBar(CUpAndDownDlg::kButtonStart)->click();
        ASSERT_TRUE(skintest::SpinUntil(
            [&] { return uploaded->GetItemCount() == finishedBefore + 1; }, 120000))
            << uploading->GetItemText(std::max(row(), 0), CUpAndDownDlg::kColUpStatus)
                   .toStdString();
        EXPECT_EQ(uploaded->GetItemText(0, CUpAndDownDlg::kColDoneName), name);
        EXPECT_EQ(row(), -1);
        EXPECT_TRUE(ServerFile(RemoteName(file, "rar")) == testsupport::ReadFile(file))
            << "the bytes differ";
        EXPECT_EQ(Reports(), 1u);
        window->Teardown();
    }
}

// An upload started from another tab shows in the uploading list at once, and its finish is the
// server's confirmation, however late the list is looked at.
TEST_F(WindowUploads, ANewUploadShowsAtOnceAndIsDatedByTheServersConfirmation) {
    CCommonThread& service = StartPlatform();
    const std::string file = MakeFile("三国志.zip", 1 << 20, 5);
    auto window = Open(service);
    window->ShowList(kListDownloading);
    CSkinList* uploading = window->List(kListUploading);
    const uint64_t before = LocalFileTimeNow();
    Upload(*window, QStringLiteral("三国志"), file);
    EXPECT_TRUE(uploading->isVisible()) << "its list is shown";
    ASSERT_EQ(uploading->GetItemCount(), 1);
    ASSERT_EQ(window->Rows(kListUploading).size(), 1u);
    const UploadHandle handle = window->Rows(kListUploading).begin()->first;

    // Not looked at while it runs: the list is not polled.
    window->ShowList(kListDownloading);
    const CFtpUpload& engine = window->Store().Uploading().Engine();
    ASSERT_TRUE(skintest::SpinUntil(
        [&] { return engine.GetTaskState(handle) == kUploadFinished; }, 60000))
        << engine.GetTaskError(handle);
    const uint64_t seenDone = LocalFileTimeNow();
    QElapsedTimer later;
    later.start();
    ASSERT_TRUE(skintest::SpinUntil([&] { return later.elapsed() >= 3000; }));
    EXPECT_EQ(window->List(kListUploaded)->GetItemCount(), 0);

    window->ShowList(kListUploading);
    ASSERT_TRUE(
        skintest::SpinUntil([&] { return window->List(kListUploaded)->GetItemCount() == 1; }));
    const tagUploadEdTaskInfo* finished = window->Store().Uploaded().Records().back().get();
    EXPECT_GE(finished->FinishTime, before);
    EXPECT_LE(finished->FinishTime, seenDone + kTicksPerSecond / 2)
        << "dated " << (finished->FinishTime - seenDone) / 10000 << " ms after it was done";
    window->Teardown();
}

}  // namespace
