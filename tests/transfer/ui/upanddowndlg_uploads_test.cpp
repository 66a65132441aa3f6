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
#include "transfer/poweroff.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/uploadgamedialog.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTimer>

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
