// The main window in this process on Qt's offscreen platform, with the platform's services played
// by the stand-in: its look, its layout, the advertisements, closing by the close setting, the
// port from other threads, and the flows that ask the platform without holding the GUI thread.

#include "mainwindowfixture.h"
#include "nginxserver.h"

#include "common/debuglog.h"
#include "platform/codepage.h"
#include "platform/copydata.h"
#include "platform/platformsettings.h"
#include "platform/registry.h"
#include "services/apphelpers.h"
#include "services/appmessages.h"
#include "services/clientsetting.h"
#include "services/commonthread.h"
#include "services/gamelibrary.h"
#include "services/newdownload.h"
#include "services/shortcuts.h"
#include "skin/dialoghost.h"
#include "skin/dialogresult.h"
#include "skin/messagebox.h"
#include "skin/popupbox.h"
#include "skin/skin.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "skin/skinmenu.h"
#include "skin/skinstatic.h"
#include "standin/enginesources.h"
#include "standin/heldsource.h"
#include "standin/publishedfile.h"
#include "standin/samplecatalogue.h"
#include "standin/samplegamearchive.h"
#include "standin/website.h"
#include "transfer/core/transferformat.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udtaskframe.h"
#include "ui/app/mainmessages.h"
#include "ui/app/qttranslations.h"
#include "ui/app/stateframe.h"
#include "ui/app/tvclientapp.h"
#include "ui/app/tvmaindlg.h"
#include "ui/app/welcomethread.h"
#include "ui/app/windowport.h"
#include "ui/games/addgamedialog.h"
#include "ui/games/uninstalldialog.h"
#include "ui/pages/explorerframe.h"
#include "ui/pages/minihomepage.h"
#include "ui/pages/userinfoframe.h"
#include "ui/pages/webexplorer.h"
#include "ui/settings/settingpages.h"
#include "ui/settings/spinbuttonctrl.h"
#include "ui/settings/syssettingframe.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the GUI thread's loop until done() or the limit; done()'s last answer.
bool SpinFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

using uitest::MainWindowTest;

namespace {

// The settings sign the saved user in at the start; the sign-in opens the user's home page.
void SaveAutoSignIn(const std::string& program) {
    g_pUserSetting->User_System = 1;
    g_ClientSetting.AutoLoginUserName = u"张三";
    g_ClientSetting.AutoLoginPassword = u"tovi-pass";
    ASSERT_TRUE(SaveClientConfig(program));
    g_ClientSetting = CLIENT_SETTING();
}

// A web view of the window whose drawing surface is made (it may still wait for its page), or
// null.
QWebEngineView* DrawingWebView(QWidget* window) {
    for (QWebEngineView* view : window->findChildren<QWebEngineView*>())
        if (view->focusProxy() != nullptr) return view;
    return nullptr;
}

// What the window's web views show, for a failure's message.
std::string WebViewsText(QWidget* window) {
    std::string text;
    for (QWebEngineView* view : window->findChildren<QWebEngineView*>()) {
        text += "[" + std::string(view->isVisible() ? "shown " : "hidden ") +
                (view->focusProxy() != nullptr ? "drawn " : "") +
                view->url().toString().toStdString() + " \"" + view->title().toStdString() + "\"";
        for (QWidget* w = view; w != nullptr; w = w->parentWidget())
            if (w->isHidden()) text += std::string(" hidden:") + w->metaObject()->className();
        text += "] ";
    }
    return text;
}

}  // namespace

TEST_F(MainWindowTest, ShowsTheSkinnedWindowWithStatusLineAndVersion) {
    Open();
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tovi"));
    const std::u16string status = u"正在连接游戏平台...";
    dialog->Port()->Send(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(&status));
    EXPECT_EQ(dialog->StatusLine()->text(), QString::fromStdU16String(status));
    EXPECT_EQ(dialog->VersionText()->text(),
              QStringLiteral("主程序版本: ") + QString::fromUtf8(ProgramVersionText()));
    // Step A: the version text and the status line at the bottom, above the foot band's edge.
    EXPECT_EQ(dialog->VersionText()->geometry(), QRect(800 - 130, 600 - 20, 124, 14));
    EXPECT_EQ(dialog->StatusLine()->geometry(), QRect(6, 580, 800 - 252 - 6, 14));

    const QImage shot = skintest::Grab(dialog.get());
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/main_window.png")));
    // The head band is blue, the body pale, the foot band dark blue; the logo is at the top left.
    const QColor head = QColor(skintest::Rgb(shot, 400, 70));
    EXPECT_GT(head.blue(), head.red() + 60);
    const QColor foot = QColor(skintest::Rgb(shot, 400, 595));
    EXPECT_LT(foot.lightness(), 110);
    const QColor logo = QColor(skintest::Rgb(shot, 30, 40));
    EXPECT_GT(logo.red(), 200);  // the orange badge
}

TEST_F(MainWindowTest, FunctionButtonsThatDoNotFitMoveIntoTheMoreMenu) {
    Open();
    struct Case {
        int width;
        std::vector<std::string> shown;
        std::vector<unsigned> menu;
    };
    const Case cases[] = {
        {800, {"home", "transfers", "official", "help", "more"}, {ID_MORE_OPTION}},
        {862, {"home", "transfers", "official", "help", "more"}, {ID_MORE_OPTION}},
        {863, {"home", "transfers", "official", "help", "settings"}, {}},
        {1200, {"home", "transfers", "official", "help", "settings"}, {}},
        {820, {"home", "transfers", "official", "help", "more"}, {ID_MORE_OPTION}},
    };
    for (const Case& c : cases) {
        dialog->resize(c.width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(VisibleFunctionButtons(), c.shown) << c.width;
        const std::unique_ptr<CSkinMenu> menu = dialog->BuildMoreMenu();
        std::vector<unsigned> items;
        for (int i = 0; i < menu->GetMenuItemCount(); ++i) items.push_back(menu->GetMenuItemID(i));
        EXPECT_EQ(items, c.menu) << c.width;
        // The buttons stand from x = 470, 12 apart; the more button at the right.
        EXPECT_EQ(dialog->FunctionButton(IDC_HOMEPAGE)->pos(), QPoint(470, 12));
        const QWidget* more = dialog->FunctionButton(IDC_MORE);
        if (more->isVisible()) {
            EXPECT_EQ(more->pos(), QPoint(c.width - more->width() - 16, 36));
        }
    }
    // The window keeps its minimum size.
    dialog->resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->size(), QSize(800, 600));
}

TEST_F(MainWindowTest, TheTrayIconIsSquareAndTheMenusShowTheirPictures) {
    Open();
    // The window's and the tray's icon is the square badge, not the wide logo squeezed.
    const QIcon icon = dialog->windowIcon();
    const QSize full = icon.actualSize(QSize(256, 256));
    EXPECT_EQ(full.width(), full.height());
    const QImage small = icon.pixmap(16, 16).toImage();
    ASSERT_EQ(small.size(), QSize(16, 16));
    const QColor badge = small.pixelColor(4, 8);  // the badge's orange beside the play mark
    EXPECT_GT(badge.red(), 200);
    EXPECT_LT(badge.blue(), 120);

    const std::unique_ptr<CSkinMenu> tray = dialog->BuildTrayMenu();
    ASSERT_EQ(tray->GetMenuItemCount(), 2);
    EXPECT_EQ(tray->GetMenuItemID(0), unsigned{ID_TRAY_SHOW});
    EXPECT_EQ(tray->GetMenuItemID(1), unsigned{ID_TRAY_EXIT});
    tray->popup(dialog->mapToGlobal(QPoint(600, 400)));
    QCoreApplication::processEvents();
    const QImage shot = skintest::Grab(tray.get());
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/tray_menu.png")));
    // Each item shows its picture in the room left of its text: coloured pixels there.
    auto pictureShown = [](CSkinMenu* menu, const QImage& image, int position) {
        const QRect item = menu->actionGeometry(menu->actions()[position]);
        for (int y = item.top() + 2; y < item.top() + 17; ++y)
            for (int x = item.left() + 2; x < item.left() + 18; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.saturation() > 80) return true;
            }
        return false;
    };
    EXPECT_TRUE(pictureShown(tray.get(), shot, 0));
    EXPECT_TRUE(pictureShown(tray.get(), shot, 1));
    tray->close();

    // At 800 pixels the settings button lives in the more menu, with its gear.
    dialog->resize(800, 600);
    QCoreApplication::processEvents();
    const std::unique_ptr<CSkinMenu> more = dialog->BuildMoreMenu();
    ASSERT_EQ(more->GetMenuItemCount(), 1);
    EXPECT_GE(more->Record(0)->imageIndex, 0);
    more->popup(dialog->mapToGlobal(QPoint(600, 100)));
    QCoreApplication::processEvents();
    const QImage moreShot = skintest::Grab(more.get());
    moreShot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/more_menu.png"));
    EXPECT_TRUE(pictureShown(more.get(), moreShot, 0));
    more->close();
}

TEST_F(MainWindowTest, PanelsFoldAndTheStatusStripComesWithTheFirstTask) {
    Open();
    QWidget* content = dialog->ExplorerFrame();
    EXPECT_EQ(content->geometry(), QRect(268, 80, 800 - 6 - 268, 600 - 30 - 80));
    dialog->OnCommand(IDC_COLLAPSE_LEFT);
    EXPECT_FALSE(dialog->IsLeftShown());
    EXPECT_EQ(content->geometry().left(), 13);
    dialog->OnCommand(IDC_EXPAND_LEFT);
    EXPECT_EQ(content->geometry().left(), 268);

    // The first task strip opens the bottom band: the window grows by the band's height and
    // keeps its top-left corner; the last one closes it again.
    const QRect before = dialog->geometry();
    tagAddDowningPageInfo task;
    task.gameId = 42;
    task.name = u"星际远征";
    EXPECT_EQ(dialog->WindowProc(WM_TASKSTRIP_ADD, 0, reinterpret_cast<intptr_t>(&task)), 1);
    ASSERT_NE(task.stripWindow, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->IsBottomShown());
    EXPECT_EQ(dialog->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(dialog->height(), before.height() + CStateFrame::kHeight);
    EXPECT_EQ(dialog->StateFrame()->GetTaskCount(), 1);
    EXPECT_TRUE(dialog->StateFrame()->isVisible());
    EXPECT_EQ(dialog->StateFrame()->geometry(),
              QRect(6, dialog->height() - CStateFrame::kHeight - 23, dialog->width() - 12,
                    CStateFrame::kHeight));
    // The content ends above the band.
    EXPECT_EQ(content->geometry().bottom() + 1, dialog->height() - CStateFrame::kHeight - 30);
    const QImage shot = skintest::Grab(dialog.get());
    shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/main_window_task.png"));

    dialog->WindowProc(WM_TASKSTRIP_REMOVE, 0, task.stripWindow);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsBottomShown());
    EXPECT_EQ(dialog->height(), before.height());
    EXPECT_EQ(dialog->StateFrame()->GetTaskCount(), 0);
}

// A restart: the downloads of the task list come back with their strips while the window starts,
// so the band shows without the window growing.  Once the last strip goes the band closes and the
// pages reach down to the status line again, also in a window held at its least height; a start
// without any download shows no band at all.
TEST_F(MainWindowTest, AfterARestartTheBandShowsOnlyWhileItHoldsAStrip) {
    const std::string data = "paused download";
    const std::string name = "paused.rar";
    const std::string url =
        standin::ZefUrl(name, data.size(), standin::PublishPartHashes(tmp.File("www"), data));
    const std::string saves = tmp.File("saves");
    fs::create_directories(saves);
    // The first run leaves a paused download behind: the engine keeps its task and the list
    // names it (written here, whatever the run itself saved).
    Open();
    auto* transfers = dialog->findChild<CUpAndDownDlg*>();
    ASSERT_NE(transfers, nullptr);
    ASSERT_EQ(transfers->AddDownload(QString::fromStdString(url), QString::fromStdString(saves),
                                     QString(), kPlainFileGameId),
              1);
    ASSERT_EQ(transfers->StripMap().size(), 1u);
    const intptr_t firstStrip = transfers->StripMap().begin()->second;
    transfers->OnTaskMessage(WM_TASK_STOP, static_cast<uintptr_t>(firstStrip));
    dialog->OnDestroy();
    dialog.reset();
    const std::string pausedList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Task_List><DownloadIng><Task_Item>"
        "<StatusTag>6</StatusTag><Handle>7</Handle><Size>" +
        std::to_string(data.size()) + "</Size><GameId>" + std::to_string(kPlainFileGameId) +
        "</GameId><StartTimeLow>1</StartTimeLow><StartTimeHigh>0</StartTimeHigh>"
        "<UseTime>0</UseTime><Name>" + name + "</Name><Path>" + saves +
        "</Path><InstallPath></InstallPath><Url>" + url +
        "</Url></Task_Item></DownloadIng><DownloadEd/><UploadIng/><UploadEd/></Task_List>";
    const std::string emptyList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Task_List><DownloadIng/><DownloadEd/><UploadIng/><UploadEd/></Task_List>";

    const auto expectBand = [&](bool shown) {
        EXPECT_EQ(dialog->IsBottomShown(), shown);
        EXPECT_EQ(dialog->StateFrame()->isVisible(), shown);
        // The pages end above the band, or right above the status line.
        const int bottom = dialog->height() - 30 - (shown ? CStateFrame::kHeight : 0);
        EXPECT_EQ(dialog->ExplorerFrame()->geometry().bottom() + 1, bottom);
        EXPECT_EQ(dialog->findChild<CUpAndDownDlg*>()->geometry().bottom() + 1, bottom);
    };
    const struct {
        const char* what;
        const char* shot;  // the pictures' names
        const std::string* taskList;
        QSize size;  // of the restarted window before the strip goes; empty: as it starts
    } cases[] = {
        {"a paused download", "paused", &pausedList, {}},
        {"a paused download, the window made larger", "paused_larger", &pausedList, {1000, 700}},
        {"no download", "none", &emptyList, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(program + "/data/tasklist.xml", *c.taskList);
        Open();
        const bool withStrip = c.taskList == &pausedList;
        ASSERT_EQ(dialog->StateFrame()->GetTaskCount(), withStrip ? 1 : 0);
        expectBand(withStrip);
        if (withStrip) {
            // The strip is the paused download's: its start button shows.
            const auto strips = dialog->StateFrame()->findChildren<CUDTaskFrame*>();
            ASSERT_EQ(strips.size(), 1);
            EXPECT_EQ(strips.front()->TaskState(), 0);
            EXPECT_EQ(dialog->size(), QSize(800, 600));  // as it starts: the band did not add
            if (c.size.isValid()) dialog->resize(c.size);
            QCoreApplication::processEvents();
            skintest::Grab(dialog.get())
                .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/main_window_restart_%1_strip.png")
                          .arg(c.shot));
            const int height = dialog->height();
            // The strip goes as the transfer window removes it.
            transfers = dialog->findChild<CUpAndDownDlg*>();
            ASSERT_EQ(transfers->StripMap().size(), 1u);
            dialog->WindowProc(WM_TASKSTRIP_REMOVE, 0, transfers->StripMap().begin()->second);
            QCoreApplication::processEvents();
            EXPECT_EQ(dialog->StateFrame()->GetTaskCount(), 0);
            expectBand(false);
            EXPECT_EQ(dialog->height(), std::max(height - CStateFrame::kHeight, 600));
        }
        skintest::Grab(dialog.get())
            .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/main_window_restart_%1_after.png")
                      .arg(c.shot));
        dialog->OnDestroy();
        dialog.reset();
    }
}

// A strip that comes or goes after the window's first layout but before it is ready (a box of the
// command line lets the transfer window's poll run) moves the band in a window that keeps its size.
TEST_F(MainWindowTest, AStripBeforeTheWindowIsReadyMovesTheBandInPlace) {
    Open();
    g_bMainDialogReady = false;  // as between the first layout and the end of the start
    const QSize size = dialog->size();
    const auto contentBottom = [&] { return dialog->ExplorerFrame()->geometry().bottom() + 1; };
    tagAddDowningPageInfo task;
    task.gameId = 42;
    task.name = u"星际远征";
    ASSERT_EQ(dialog->WindowProc(WM_TASKSTRIP_ADD, 0, reinterpret_cast<intptr_t>(&task)), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->size(), size);
    EXPECT_TRUE(dialog->StateFrame()->isVisible());
    EXPECT_EQ(dialog->StateFrame()->geometry().bottom() + 1, size.height() - 23);
    EXPECT_EQ(contentBottom(), size.height() - CStateFrame::kHeight - 30);

    dialog->WindowProc(WM_TASKSTRIP_REMOVE, 0, task.stripWindow);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->size(), size);
    EXPECT_FALSE(dialog->IsBottomShown());
    EXPECT_FALSE(dialog->StateFrame()->isVisible());
    EXPECT_EQ(contentBottom(), size.height() - 30);
}

TEST_F(MainWindowTest, AdvertisementsRotateOverThePicturesThatShow) {
    const std::string img = program + "/data/img/";
    ASSERT_TRUE(skintest::Solid(300, 54, Qt::red).save(QString::fromStdString(img + "a.png")));
    testsupport::WriteFile(img + "b.png", "no picture");
    ASSERT_TRUE(skintest::Solid(300, 54, Qt::green).save(QString::fromStdString(img + "c.png")));
    // Each window asks the service for its advertisements as it opens; here the service has none,
    // so the lists below are the only ones the window gets, however fast it answers.
    struct NoAdvertisements : standin::GameInfoService {
        NoAdvertisements() : GameInfoService(Catalogue()) {}
        static standin::SampleCatalogue Catalogue() {
            standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
            catalogue.adXml.clear();
            return catalogue;
        }
        using GameInfoService::Answer;
    };
    // Owned by the answer: a window's request may still come after this test's body.
    auto noAdvertisements = std::make_shared<NoAdvertisements>();
    standIn.gameInfo.SetAnswer(1028, [noAdvertisements](const standin::ServiceRequest& request) {
        return noAdvertisements->Answer(request);
    });
    Open();
    EXPECT_FALSE(dialog->IsAdTimerActive());  // no list yet

    AdItemList ads = {{u"http://127.0.0.1:1/a", platform::Utf16FromUtf8(img + "a.png")},
                      {u"http://127.0.0.1:1/b", platform::Utf16FromUtf8(img + "b.png")},
                      {u"http://127.0.0.1:1/c", platform::Utf16FromUtf8(img + "c.png")}};
    EXPECT_EQ(dialog->Port()->Send(WM_AD_UPDATED, 1, reinterpret_cast<intptr_t>(&ads)), 1);
    EXPECT_EQ(dialog->AdIndex(), 0);
    EXPECT_TRUE(dialog->IsAdTimerActive());
    EXPECT_TRUE(dialog->AdPicture()->isVisible());
    const int expected[] = {2, 0, 2, 0};  // the broken picture is skipped every round
    for (int index : expected) {
        dialog->RotateAd();
        EXPECT_EQ(dialog->AdIndex(), index);
        EXPECT_EQ(dialog->AdLink().toStdU16String(), ads[static_cast<size_t>(index)].link);
    }

    // The list is kept: a new window loads it and starts at its first picture that shows.
    ASSERT_TRUE(fs::exists(program + "/data/AdList.xml"));
    dialog->OnDestroy();
    dialog.reset();
    Open();
    ASSERT_EQ(dialog->AdList().size(), 3u);
    EXPECT_EQ(dialog->AdIndex(), 0);
    EXPECT_TRUE(dialog->IsAdTimerActive());

    // A new list starts from its first entry; with none that shows the rotation stops.
    AdItemList broken = {{u"http://127.0.0.1:1/x", platform::Utf16FromUtf8(img + "b.png")},
                         {u"http://127.0.0.1:1/c", platform::Utf16FromUtf8(img + "c.png")}};
    dialog->Port()->Send(WM_AD_UPDATED, 1, reinterpret_cast<intptr_t>(&broken));
    EXPECT_EQ(dialog->AdIndex(), 1);
    fs::remove(img + "c.png");
    g_pSkinManager->RemoveImage(QString::fromStdString(img + "c.png"));
    dialog->RotateAd();
    EXPECT_FALSE(dialog->IsAdTimerActive());
    EXPECT_FALSE(dialog->AdPicture()->isVisible());
    EXPECT_EQ(dialog->Port()->Send(WM_AD_UPDATED, 0, 0), 0);
    EXPECT_TRUE(dialog->AdList().empty());
}

TEST_F(MainWindowTest, TheCloseBoxWithoutATrayAsksOrClosesButNeverDoesNothing) {
    // Neither the offscreen platform nor a bare X server has a notification area.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Open();
    struct Case {
        int closeType;
        int answer;  // to the question; 0: no question
        bool ends;
    };
    const Case cases[] = {
        {0, IDCANCEL, false}, {0, IDOK, true},
        // Hiding to a tray that is not there would lose the window: asked as with 0.
        {1, IDCANCEL, false}, {1, IDOK, true},
        {2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CloseType " << c.closeType << " answer " << c.answer);
        ended.reset();
        dialog->show();
        QCoreApplication::processEvents();
        g_pUserSetting->CloseType = c.closeType;
        QString question;
        skintest::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<CPopupBox*>(modal);
            question = box != nullptr ? box->TextStatic()->text() : QStringLiteral("?");
            static_cast<QDialog*>(modal)->done(c.answer != 0 ? c.answer : IDCANCEL);
        });
        static_cast<QAbstractButton*>(dialog->FunctionButton(IDC_CLOSE))->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(question, c.answer != 0 ? QStringLiteral("确认关闭Tovi") : QString());
        EXPECT_EQ(ended.has_value(), c.ends);
        if (!c.ends) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(dialog->isMinimized());
        }
    }
}

TEST_F(MainWindowTest, AMinimisedWindowComesBackRaisedAndActiveOnTheWakeUp) {
    Open();
    struct Case {
        const char* what;
        bool maximised;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    const Case cases[] = {
        {"second start", false, WM_MAINWND_SHOW, 0, 0},
        {"second start, maximised before", true, WM_MAINWND_SHOW, 0, 0},
        {"tray double click", false, WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.maximised)
            dialog->showMaximized();
        else
            dialog->showNormal();
        QCoreApplication::processEvents();
        dialog->OnCommand(IDC_MINIMIZE);  // MinType 0: iconified
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog->isMinimized());
        dialog->WindowProc(c.message, c.wParam, c.lParam);
        EXPECT_FALSE(dialog->isMinimized());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->isMaximized(), c.maximised);
        EXPECT_TRUE(SpinFor([&] { return dialog->isActiveWindow(); }, 10s));
    }
}

TEST_F(MainWindowTest, EnterInThePasswordEditSignsIn) {
    Open();
    CUserInfoFrame* panel = dialog->UserInfoFrame();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignInForm);
    panel->NameEdit()->setText(QStringLiteral("张三"));
    panel->PasswordEdit()->setText(QStringLiteral("tovi-pass"));
    panel->PasswordEdit()->setFocus();
    skintest::PressKey(panel->PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSigningIn);
    ASSERT_TRUE(SpinFor([&] { return panel->IsSignedIn(); }, 30s));
    ASSERT_EQ(standIn.accounts->Checks().size(), 1u);
    EXPECT_EQ(standIn.accounts->Checks()[0].name, "张三");
    // Signed in, Enter signs in no more.
    skintest::PressKey(panel, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignedIn);
    EXPECT_EQ(standIn.accounts->Checks().size(), 1u);
}

TEST_F(MainWindowTest, DialogsOpenCentredOverTheMainWindow) {
    // As a user meets them: signed in, with the home page opened.
    SaveAutoSignIn(program);
    Open();
    ASSERT_TRUE(SpinFor([&] { return dialog->UserInfoFrame()->IsSignedIn(); }, 30s));
    ASSERT_TRUE(SpinFor([&] { return DrawingWebView(dialog.get()) != nullptr; }, 60s))
        << WebViewsText(dialog.get());
    // The main window away from the screen's centre (partly off its left edge).
    dialog->move(-200, 0);
    QCoreApplication::processEvents();
    const QPoint centre = dialog->frameGeometry().center();
    const QRect screen = dialog->screen()->availableGeometry();
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"uninstall, no owner", [] {
             CUninstallDialog uninstall(QStringLiteral("星际远征"));
             GetDialogHost().Exec(uninstall);
         }},
        {"message box, no owner",
         [] { PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("居中")); }},
        {"add game, owned by a screen of the window", [this] {
             CAddGameDialog add(dialog->UserInfoFrame());
             GetDialogHost().Exec(add);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRect shown;
        skintest::WhenModal([&](QWidget* modal) {
            shown = modal->frameGeometry();
            if (&c == &cases[0]) {
                // The whole screen with the dialog over the window, once the dialog is drawn.
                EXPECT_TRUE(SpinFor(
                    [&] {
                        return modal->windowHandle() != nullptr &&
                               modal->windowHandle()->isExposed();
                    },
                    10s));
                QCoreApplication::processEvents();
                fs::create_directories(TOVI_SCREENSHOT_DIR);
                modal->screen()->grabWindow(0).save(
                    QStringLiteral(TOVI_SCREENSHOT_DIR "/dialog_over_main_window.png"));
            }
            static_cast<QDialog*>(modal)->done(IDCANCEL);
        });
        c.open();
        ASSERT_FALSE(shown.isNull());
        EXPECT_LE(std::abs(shown.center().x() - centre.x()), 1) << shown.center().x();
        EXPECT_LE(std::abs(shown.center().y() - centre.y()), 1) << shown.center().y();
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
    }
}

// The window's first web page (the transfers' hot games without a sign-in, the home page after
// one) leaves the window its native window and its place: no new window, no flash, and dialogs
// open over the window where it is.  Only a real X server has native windows.
class FirstWebPageTest : public MainWindowTest {
protected:
    void ExpectTheSameWindowWhen(const std::function<void()>& openFirstPage) {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "native windows need an X server";
        Open();
        // Somewhere a new window would not be put.
        dialog->move(137, 91);
        ASSERT_TRUE(SpinFor(
            [&] {
                return dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed();
            },
            10s));
        const WId before = dialog->winId();
        const QPoint place = dialog->pos();
        ASSERT_EQ(DrawingWebView(dialog.get()), nullptr);
        openFirstPage();
        // A new native window would come with the view's drawing surface; shown again, it would
        // be exposed again.
        ASSERT_TRUE(SpinFor([&] { return DrawingWebView(dialog.get()) != nullptr; }, 60s))
            << WebViewsText(dialog.get());
        ASSERT_TRUE(SpinFor([&] { return dialog->windowHandle()->isExposed(); }, 10s));
        EXPECT_EQ(dialog->winId(), before);
        EXPECT_EQ(dialog->pos(), place);
        // A box opens over the window where it is.
        QRect shown;
        skintest::WhenModal([&](QWidget* modal) {
            shown = modal->frameGeometry();
            static_cast<QDialog*>(modal)->done(IDCANCEL);
        });
        PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("居中"));
        const QPoint centre = dialog->frameGeometry().center();
        EXPECT_LE(std::abs(shown.center().x() - centre.x()), 1) << shown.center().x();
        EXPECT_LE(std::abs(shown.center().y() - centre.y()), 1) << shown.center().y();
    }
};

TEST_F(FirstWebPageTest, TheTransfersPageKeepsTheWindowsNativeWindowAndPlace) {
    ExpectTheSameWindowWhen(
        [&] { static_cast<QAbstractButton*>(dialog->FunctionButton(IDC_UPDOWN))->click(); });
}

TEST_F(FirstWebPageTest, TheHomePageAtTheSignInKeepsTheWindowsNativeWindowAndPlace) {
    // The user signs in by hand; the settings keep the user, so the home page opens.
    g_pUserSetting->User_System = 1;
    ASSERT_TRUE(SaveClientConfig(program));
    g_ClientSetting = CLIENT_SETTING();
    ExpectTheSameWindowWhen([&] {
        CUserInfoFrame* panel = dialog->UserInfoFrame();
        panel->NameEdit()->setText(QStringLiteral("张三"));
        panel->PasswordEdit()->setText(QStringLiteral("tovi-pass"));
        panel->PasswordEdit()->setFocus();
        skintest::PressKey(panel->PasswordEdit(), Qt::Key_Return);
        ASSERT_TRUE(SpinFor([&] { return panel->IsSignedIn(); }, 30s));
    });
}

TEST_F(MainWindowTest, TheSplashShowsEveryStartUpStepWithItsText) {
    // The splash as the start-up runs it, painted while the main window initialises.
    CWelcomeThread splash;
    ASSERT_TRUE(splash.Start());
    // On the screen before the start-up goes on, as after the update check.
    auto exposed = [](CWelcomeThread& shown) {
        return SpinFor(
            [&] {
                const QWindow* window = shown.Dialog()->windowHandle();
                return window != nullptr && window->isExposed();
            },
            10s);
    };
    ASSERT_TRUE(exposed(splash));
    struct Painted {
        int bar;
        QString text;
    };
    std::vector<Painted> painted;
    struct Recorder : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) onPaint();
            return false;
        }
    } recorder;
    CWelcomeDialog* screen = splash.Dialog();
    recorder.onPaint = [&] {
        painted.push_back({screen->Current(), screen->StatusLine()->text()});
    };
    screen->installEventFilter(&recorder);

    // The application's last step before the main window, then the window's own steps; nothing
    // handles events in between.
    SetSplashText(u"正在启动...", 20);
    Open();
    screen = nullptr;  // gone with the end of the splash

    // Each step completes the one before: 20 % shows when 30 comes, and so on up to 90 %.
    const int steps[] = {200, 300, 800, 880, 900};
    size_t at = 0;
    for (const Painted& p : painted) {
        if (at < std::size(steps) && p.bar == steps[at]) {
            EXPECT_EQ(p.text, QStringLiteral("正在启动...")) << p.bar;
            ++at;
        }
    }
    EXPECT_EQ(at, std::size(steps)) << "painted " << painted.size() << " times";
    EXPECT_EQ(splash.Dialog(), nullptr);  // ended by the window's initialisation

    // What the screen shows of a step made while the GUI thread is busy.
    CWelcomeThread again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(exposed(again));
    SetSplashText(u"正在启动...", 20);
    SetSplashProgress(30);
    SetSplashProgress(80);
    CWelcomeDialog* shown = again.Dialog();
    const QImage shot = shown->screen()->grabWindow(shown->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/splash_progress.png"));
    EXPECT_EQ(shown->StatusLine()->text(), QStringLiteral("正在启动..."));
    EXPECT_EQ(shown->Current(), 300);
    // The bar's filled part reaches 30 % of its width: its colour at 25 % differs from that at
    // 75 %.
    const QRect bar = shown->ProgressBar()->geometry();
    const QPoint filled(bar.x() + bar.width() / 4, bar.center().y());
    const QPoint empty(bar.x() + bar.width() * 3 / 4, bar.center().y());
    EXPECT_NE(skintest::Rgb(shot, filled.x(), filled.y()),
              skintest::Rgb(shot, empty.x(), empty.y()));
    again.Quit();
    QCoreApplication::processEvents();
}

TEST_F(MainWindowTest, ApplyingTheSettingsWritesAutoRunAndTheAutostartEntry) {
    Open();
    platform::Registry registry;
    ASSERT_EQ(AutoStartEntryPath().rfind(users.config, 0), 0u);  // the test's own folder
    for (const bool on : {true, false, true, false}) {
        // The settings button opens the dialog; the user ticks the box and presses Apply.
        bool applied = false;
        skintest::WhenModal([&](QWidget* modal) {
            auto* settings = qobject_cast<CSysSettingFrame*>(modal);
            if (settings == nullptr) {
                ADD_FAILURE() << "another dialog opened";
                modal->close();
                return;
            }
            settings->OnCommand(CSysSettingFrame::IDC_TAB_USED);
            settings->UsedPage()->Check(CUsedSettingFrame::IDC_AUTORUN)->setChecked(on);
            settings->OnCommand(CSysSettingFrame::IDC_APPLY);
            applied = true;
            settings->OnCommand(CSysSettingFrame::IDC_CLOSE);
        });
        dialog->OnCommand(IDC_OPTION);
        ASSERT_TRUE(applied) << on;
        EXPECT_EQ(registry.GetU32(kToviRegistryKey, "AutoRun"), std::optional<uint32_t>(on ? 1 : 0))
            << on;
        EXPECT_EQ(fs::exists(AutoStartEntryPath()), on);
        if (on) {
            EXPECT_TRUE(IsAutoStartSet());  // the entry starts this very program
        }
    }
}

TEST_F(MainWindowTest, TheSettingsShowTheirSpinsAndTheFolderPickerSpeaksChinese) {
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
    const std::string games = tmp.File("我的游戏");
    fs::create_directories(games + "/存档");
    g_pUserSetting->Path_Install = QString::fromStdString(games + "/还没有的子目录").toStdU16String();
    ASSERT_TRUE(SaveClientConfig(program));
    g_ClientSetting = CLIENT_SETTING();
    Open();
    bool looked = false;
    skintest::WhenModal([&](QWidget* modal) {
        auto* settings = qobject_cast<CSysSettingFrame*>(modal);
        if (settings == nullptr) {
            ADD_FAILURE() << "another dialog opened";
            modal->close();
            return;
        }
        // The network page: its three spins beside their edits, the limits' two disabled.
        CNetSettingFrame* net = settings->NetPage();
        const struct {
            int spin, edit, lower, upper;
            bool enabled;
        } spins[] = {
            {CNetSettingFrame::IDC_SPIN_DOWN, CNetSettingFrame::IDC_SPEED_DOWN, 0, 2048, false},
            {CNetSettingFrame::IDC_SPIN_UP, CNetSettingFrame::IDC_SPEED_UP, 0, 2048, false},
            {CNetSettingFrame::IDC_SPIN_TASK, CNetSettingFrame::IDC_TASK_MAX, 1, 10, true}};
        for (const auto& c : spins) {
            CSpinButtonCtrl* spin = net->Spin(c.spin);
            ASSERT_NE(spin, nullptr) << c.spin;
            EXPECT_EQ(spin->GetBuddy(), net->Edit(c.edit)) << c.spin;
            EXPECT_EQ(spin->Lower(), c.lower) << c.spin;
            EXPECT_EQ(spin->Upper(), c.upper) << c.spin;
            EXPECT_EQ(spin->isEnabled(), c.enabled) << c.spin;
            EXPECT_TRUE(spin->isVisible()) << c.spin;
            EXPECT_EQ(spin->geometry().left(), net->Edit(c.edit)->geometry().right() + 1) << c.spin;
        }
        // Every text of the limits' group stays inside its border.
        const QRect group = net->GetDlgItem(1080)->geometry();
        for (int id : {1081, 1082, 1083}) {
            const auto* label = qobject_cast<QLabel*>(net->GetDlgItem(id));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(group.contains(label->geometry())) << id;
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                      label->width()) << id;
        }
        skintest::Grab(settings).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/settings_network.png"));

        // The install page's 浏览… opens Qt's folder picker, in Chinese, where the folder would be.
        settings->OnCommand(CSysSettingFrame::IDC_TAB_INSTALL);
        skintest::WhenModal(
            [&](QWidget* picker) {
                auto* files = qobject_cast<QFileDialog*>(picker);
                ASSERT_NE(files, nullptr);
                EXPECT_EQ(files->directory().absolutePath(), QString::fromStdString(games));
                EXPECT_EQ(files->windowTitle(), QStringLiteral("选择游戏默认安装路径："));
                QStringList buttons;
                for (const QAbstractButton* button : files->findChildren<QAbstractButton*>())
                    if (button->isVisible() && !button->text().isEmpty()) buttons << button->text();
                EXPECT_TRUE(buttons.contains(QStringLiteral("取消")))
                    << buttons.join(' ').toStdString();
                for (const QString& text : buttons) EXPECT_NE(text, QStringLiteral("Cancel"));
                // The list of the folder, as the picker shows it: the kind and the date of the
                // folder in it say nothing in English (not "Folder", not "Dec").
                QAbstractProxyModel* shown = files->proxyModel();
                auto* model = files->findChild<QFileSystemModel*>();
                ASSERT_NE(shown, nullptr);
                ASSERT_NE(model, nullptr);
                const QModelIndex folder =
                    shown->mapFromSource(model->index(QString::fromStdString(games)));
                ASSERT_TRUE(SpinFor([&] { return shown->rowCount(folder) == 1; }, 10s));
                const QString kind = shown->index(0, 2, folder).data().toString();
                const QString date = shown->index(0, 3, folder).data().toString();
                EXPECT_EQ(kind, QStringLiteral("文件夹"));
                EXPECT_FALSE(date.isEmpty());
                static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
                EXPECT_FALSE(date.contains(latin)) << date.toStdString();
                // The picture once the list shows its row.
                auto* list = files->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_NE(list, nullptr);
                EXPECT_TRUE(SpinFor(
                    [&] {
                        return !list->visualRect(list->model()->index(0, 0, list->rootIndex()))
                                    .isEmpty();
                    },
                    10s));
                skintest::Grab(files).save(
                    QStringLiteral(TOVI_SCREENSHOT_DIR "/folder_picker.png"));
                files->reject();
            },
            settings);
        qobject_cast<QAbstractButton*>(
            settings->InstallPage()->GetDlgItem(CInstallSettingFrame::IDC_BROWSE_INSTALL))
            ->click();
        looked = true;
        settings->OnCommand(CSysSettingFrame::IDC_CLOSE);
    });
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    dialog->OnCommand(IDC_OPTION);
    EXPECT_TRUE(looked);
}

TEST_F(MainWindowTest, TheSavedUserSignsInAtStartAndABusySiteGetsItsMessage) {
    // The settings ask for the automatic sign-in of a saved user.
    g_pUserSetting->User_System = 1;
    g_ClientSetting.AutoLoginUserName = u"张三";
    g_ClientSetting.AutoLoginPassword = u"tovi-pass";
    ASSERT_TRUE(SaveClientConfig(program));
    g_ClientSetting = CLIENT_SETTING();
    Open();
    CUserInfoFrame* panel = dialog->UserInfoFrame();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(SpinFor([&] { return panel->IsSignedIn(); }, 30s));
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignedIn);
    EXPECT_TRUE(panel->UserText().startsWith(QStringLiteral("张三\r\n")))
        << panel->UserText().toStdString();
    EXPECT_EQ(g_CommonThread->GetUserId(), 5001);
    ASSERT_EQ(standIn.accounts->Checks().size(), 1u);
    EXPECT_EQ(standIn.accounts->Checks()[0].name, "张三");

    // Signed out, the user signs in again by hand while the account service is busy: the
    // service's message in a box, and the form again.
    panel->OnCommand(CUserInfoFrame::IDC_SIGN_OUT);
    standIn.accounts->SetReplyForm(standin::LoginReplyForm::kBusy);
    panel->NameEdit()->setText(QStringLiteral("张三"));
    panel->PasswordEdit()->setText(QStringLiteral("tovi-pass"));
    QString boxText;
    skintest::WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<CPopupBox*>(modal)) boxText = box->TextStatic()->text();
        modal->close();
    });
    panel->OnCommand(CUserInfoFrame::IDC_SIGN_IN);
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSigningIn);
    ASSERT_TRUE(SpinFor([&] { return !boxText.isEmpty(); }, 30s));
    EXPECT_EQ(boxText, QStringLiteral("服务器忙,请稍后再试!"));
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignInForm);
    EXPECT_FALSE(panel->IsSignedIn());
}

TEST_F(MainWindowTest, TheSignedInPanelShowsThePhotoFourLinesAndItsButtons) {
    g_pUserSetting->User_System = 1;
    g_ClientSetting.AutoLoginUserName = u"张三";
    g_ClientSetting.AutoLoginPassword = u"tovi-pass";
    ASSERT_TRUE(SaveClientConfig(program));
    g_ClientSetting = CLIENT_SETTING();
    Open();
    CUserInfoFrame* panel = dialog->UserInfoFrame();
    ASSERT_TRUE(SpinFor([&] { return panel->IsSignedIn(); }, 30s));
    QCoreApplication::processEvents();
    const QRect area = panel->rect();

    // The photo the sign-in downloaded into the program's data folder, inside its frame.
    const QWidget* face = panel->Control(CUserInfoFrame::IDC_FACE_FRAME);
    ASSERT_NE(panel->Photo()->Image(), nullptr);
    EXPECT_TRUE(face->isVisible());
    EXPECT_EQ(panel->Photo()->geometry(), face->geometry().adjusted(3, 3, -3, -3));
    EXPECT_TRUE(area.contains(face->geometry()));

    // The four lines stand 13 pixels apart inside the text's place, which stays in the panel.
    auto* text = static_cast<CSkinStatic*>(panel->Control(CUserInfoFrame::IDC_USER_TEXT));
    EXPECT_EQ(text->LinePitch(), 13);
    EXPECT_EQ(text->geometry(), QRect(60, 6, 100, 52));
    EXPECT_LE(3 * text->LinePitch() + QFontMetrics(text->font()).ascent(), text->height());

    // Both buttons show their skin's pictures and say what they do; they stand apart in the
    // bottom right corner, clear of the text.
    const std::pair<int, const char*> buttons[] = {{CUserInfoFrame::IDC_SETTINGS, "用户设置"},
                                                   {CUserInfoFrame::IDC_ACTIVITY, "Tovi活动"}};
    for (auto [id, tip] : buttons) {
        auto* button = qobject_cast<CSkinButton*>(panel->Control(id));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible()) << id;
        EXPECT_NE(button->FaceName(), QStringLiteral("GeneralButton")) << id;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip));
        EXPECT_TRUE(area.contains(button->geometry())) << id;
        EXPECT_FALSE(button->geometry().intersects(text->geometry())) << id;
    }

    const QImage shot = skintest::Grab(panel);
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QStringLiteral(TOVI_SCREENSHOT_DIR "/user_panel_signed_in.png")));
    // The photo itself shows, over its frame: the panel's pixels are the photo's.
    const QImage& photo = panel->Photo()->Image()->Frame(0);
    const QRect drawn = panel->Photo()->PictureRect().translated(panel->Photo()->pos());
    for (const QPointF at : {QPointF(0.5, 0.5), QPointF(0.2, 0.5), QPointF(0.5, 0.85)}) {
        const QColor want =
            photo.pixelColor(int(at.x() * photo.width()), int(at.y() * photo.height()));
        const QColor got = shot.pixelColor(drawn.left() + int(at.x() * drawn.width()),
                                           drawn.top() + int(at.y() * drawn.height()));
        EXPECT_NEAR(got.red(), want.red(), 24) << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), want.green(), 24) << at.x() << "," << at.y();
        EXPECT_NEAR(got.blue(), want.blue(), 24) << at.x() << "," << at.y();
    }
    skintest::Grab(dialog.get())
        .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/main_window_signed_in.png"));
}

TEST_F(MainWindowTest, TheMiniHomePageShowsTheMiniSiteAndGoesWithTheWindow) {
    standin::ServeWebSite(standIn.site, standin::SampleCatalogue::Default(), *standIn.accounts);
    Open();
    ASSERT_TRUE(g_CommonThread->ShowMiniHomePage());
    bool acted = false;
    skintest::WhenModal([&](QWidget* modal) {
        acted = true;
        auto* page = qobject_cast<CMiniHomePage*>(modal);
        if (page == nullptr) {
            ADD_FAILURE() << "another dialog opened";
            modal->close();
            return;
        }
        EXPECT_EQ(page->parentWidget(), nullptr);
        // The program's mini site setting leads to the stand-in's mini site.
        EXPECT_TRUE(
            SpinFor([&] { return page->Browser()->title() == QStringLiteral("迷你首页"); }, 30s));
        EXPECT_EQ(page->Browser()->url().port(),
                  QUrl(QString::fromStdString(standIn.site.Url("/"))).port());
        // The user closes the main window while the page is open: it goes with it.
        dialog->OnDestroy();
    });
    ASSERT_TRUE(SpinFor([&] { return acted; }, 30s));
    EXPECT_EQ(g_CommonThread, nullptr);
    EXPECT_TRUE(SpinFor([] { return QApplication::activeModalWidget() == nullptr; }, 10s));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CMiniHomePage*>(widget), nullptr);
}

TEST_F(MainWindowTest, OtherThreadsSendAndPostThroughThePort) {
    Open();
    CMainWindowPort* port = dialog->Port();
    std::atomic<intptr_t> answer{-1};
    const std::u16string text = u"来自另一线程";
    std::thread sender([&] { answer = port->Send(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(&text)); });
    ASSERT_TRUE(SpinFor([&] { return answer != -1; }, 10s));
    sender.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dialog->StatusLine()->text(), QString::fromStdU16String(text));

    std::thread poster([&] { EXPECT_TRUE(port->Post(WM_TASKSTRIP_EXPAND, 0, 0)); });
    poster.join();
    EXPECT_FALSE(dialog->IsBottomShown());
    ASSERT_TRUE(SpinFor([&] { return dialog->IsBottomShown(); }, 10s));

    // A sender still waiting when the window goes is answered 0 and goes on.
    std::atomic<bool> returned{false};
    std::thread late([&] {
        answer = port->Send(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(&text));
        returned = true;
    });
    std::this_thread::sleep_for(50ms);  // give it time to queue; the GUI thread does not spin
    port->Detach();
    late.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(port->Post(WM_TASKSTRIP_EXPAND, 0, 0));
}

TEST_F(MainWindowTest, AFinishedDownloadIsHandledWithoutHoldingTheGuiThread) {
    // The game-info service holds its answer until the test lets it go.
    struct Records : standin::GameInfoService {
        using GameInfoService::Answer;
    } records;
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> asked{0};
    standIn.gameInfo.SetAnswer(1011, [&](const standin::ServiceRequest& request) -> std::optional<std::string> {
        ++asked;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return records.Answer(request);
    });
    Open();
    tagDownloadCompleteInfo done;
    done.gameId = 42;
    done.file = platform::Utf16FromUtf8(tmp.File("42.rar"));
    done.installFolder = platform::Utf16FromUtf8(tmp.File("games/42/"));
    EXPECT_EQ(dialog->WindowProc(WM_DOWNLOAD_COMPLETE, 0, reinterpret_cast<intptr_t>(&done)), 1);
    // Returned while the service has not answered: the request runs on a worker.
    ASSERT_TRUE(SpinFor([&] { return asked > 0; }, 20s));
    GAMEINFO game;
    EXPECT_FALSE(GameLibrary()->GetGame(42, &game));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // Should the held answer have come too late, the retry box asks again.
    skintest::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->done(IDOK); });
    // The record arrives, the game is added and its installation gets a strip.
    ASSERT_TRUE(SpinFor([&] { return GameLibrary()->GetGame(42, &game); }, 20s));
    EXPECT_EQ(game.DownPath, done.file);
    ASSERT_TRUE(SpinFor([&] { return dialog->StateFrame()->GetTaskCount() == 1; }, 20s));
    standIn.gameInfo.SetAnswer(1011, nullptr);
}

// The road of a download through the real engine: a task accepted on another thread reaches the
// transfer window, the engine fetches the sample game's archive from a source held part-way (part
// hashes from nginx, its check server), the row and the strip follow it, the finished download
// moves to the finished list and is handed to the main window, which installs it through its
// strip.
TEST_F(MainWindowTest, ADownloadRunsThroughTheEngineIntoTheFinishedListAndIsInstalled) {
    const standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    const auto game = std::find_if(catalogue.games.begin(), catalogue.games.end(),
                                   [](const standin::SampleGame& g) { return g.id == 42; });
    ASSERT_NE(game, catalogue.games.end());
    const std::string www = tmp.File("www");
    fs::create_directories(www);
    const std::string archive = standin::SampleGameArchive(*game);
    const std::string name = standin::SampleGameArchiveName(*game);
    testsupport::WriteFile(www + "/" + name, archive);
    const std::string hash = standin::PublishPartHashes(www, archive);
    testsupport::NginxServer nginx(www);
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    const std::string regCfg = testsupport::ReadFile(program + "/data/reg.cfg");
    testsupport::WriteFile(program + "/data/reg.cfg", regCfg + "\n[CHECK_SERVER]\nhost=127.0.0.1:" +
                                                          std::to_string(nginx.port()) + "\n");
    // Held part-way, the download is seen running however fast it would otherwise finish.
    standin::HeldSource source(standIn.site, "/" + name, archive);
    standin::ServeSources(standIn.engine, {standIn.site.Url("/" + name)});

    Open();
    dialog->resize(1000, 700);
    auto* transfers = dialog->findChild<CUpAndDownDlg*>();
    ASSERT_NE(transfers, nullptr);
    static_cast<QAbstractButton*>(dialog->FunctionButton(IDC_UPDOWN))->click();
    ASSERT_TRUE(transfers->isVisible());
    ASSERT_NE(transfers->HotGameFrame(), nullptr);
    EXPECT_TRUE(transfers->HotGameFrame()->isVisible());
    const USER_SETTING savedUser = *g_pUserSetting;
    g_pUserSetting->InstallType = 1;  // a notice before the installation starts

    const std::string saves = tmp.File("saves");
    const std::string installFolder = tmp.File("games/42/");
    std::thread service([&] {
        NewDownloadTaskInfo task;
        task.url = standin::ZefUrl(name, archive.size(), hash);
        task.downloadFolder = saves;
        task.installFolder = installFolder;
        task.gameId = 42;
        uintptr_t size = 0;
        CBuffer* buffer = PackNewDownloadTask(task, &size);
        ASSERT_NE(buffer, nullptr);
        if (!dialog->Port()->Post(WM_TV_NEWDOWNLOADTASK, size, reinterpret_cast<intptr_t>(buffer)))
            buffer->Release();
    });
    service.join();

    CSkinList* downloading = transfers->List(kListDownloading);
    CSkinList* finished = transfers->List(kListDownloaded);
    // The row and its strip come with the task; the row goes when the download is done.
    int noticeStripMode = -1;
    auto stripMode = [&] {
        const auto strips = dialog->StateFrame()->findChildren<CUDTaskFrame*>();
        return strips.size() == 1 ? strips.front()->TaskMode() : -1;
    };
    // While the notice is open the strip shows the finished download, in install mode.
    QString noticeStripText;
    int noticeStripPercent = -1;
    skintest::WhenModal([&](QWidget* box) {
        noticeStripMode = stripMode();
        const auto strips = dialog->StateFrame()->findChildren<CUDTaskFrame*>();
        if (strips.size() == 1) {
            noticeStripText = strips.front()->StatusText()->text();
            noticeStripPercent = strips.front()->ProgressBar()->Pos();
            skintest::Grab(strips.front())
                .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/task_strip_finished.png"));
        }
        static_cast<QDialog*>(box)->done(IDOK);
    });
    // Held, the row and the strip show the part that came before the hold.
    ASSERT_TRUE(SpinFor(
        [&] {
            const auto strips = dialog->StateFrame()->findChildren<CUDTaskFrame*>();
            const QString progress = downloading->GetItemCount() == 1
                                         ? downloading->GetItemText(0, CUpAndDownDlg::kColProgress)
                                         : QString();
            return strips.size() == 1 && strips.front()->ProgressBar()->Pos() > 0 &&
                   !progress.isEmpty() && !progress.startsWith('0') && source.HeldRequestSeen();
        },
        120s));
    EXPECT_EQ(finished->GetItemCount(), 0);
    // A page of the page container that finished loading brings the container forward; the
    // transfer window comes back for the picture.
    static_cast<QAbstractButton*>(dialog->FunctionButton(IDC_UPDOWN))->click();
    skintest::Grab(dialog.get())
        .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/transfer_window_in_main.png"));
    source.Open();
    ASSERT_TRUE(SpinFor([&] { return finished->GetItemCount() == 1; }, 120s));
    EXPECT_EQ(downloading->GetItemCount(), 0);
    EXPECT_EQ(finished->GetItemText(0, CUpAndDownDlg::kColDoneName),
              QString::fromStdString(name).section('.', 0, 0));
    EXPECT_EQ(testsupport::ReadFile(saves + "/" + name), archive);

    // The main window took it: the game is in the library and unpacked into its folder, after
    // the notice, with the strip showing the installation.
    ASSERT_TRUE(SpinFor([&] { return fs::exists(installFolder + "bin/game42.sh"); }, 60s));
    EXPECT_TRUE(fs::exists(installFolder + "veradev.run.dat"));
    EXPECT_EQ(noticeStripMode, CUDTaskFrame::kInstallMode);
    const QString size = QString::fromStdU16String([&] {
        std::u16string text;
        FormatSize(static_cast<int64_t>(archive.size()), text);
        return text;
    }());
    EXPECT_EQ(noticeStripText, QStringLiteral("下载完成  %1/%1").arg(size));
    EXPECT_EQ(noticeStripPercent, 100);
    GAMEINFO record;
    ASSERT_TRUE(GameLibrary()->GetGame(42, &record));
    EXPECT_EQ(record.DownPath, platform::Utf16FromUtf8(saves + "/" + name));
    *g_pUserSetting = savedUser;
}

TEST_F(MainWindowTest, TheTeardownAnswersAQueuedQuestionAndJoinsItsWorker) {
    Open();
    GAMEINFO installed;
    installed.GameID = 42;
    installed.CnName = u"星际远征";
    installed.CategoryID = 1;
    installed.State = 2;
    GameLibrary()->AddGame(&installed);
    // Installing it again asks first, from a worker; the question stays open.
    tagInstallGameInfo install;
    install.gameId = 42;
    install.name = u"星际远征";
    install.setupFile = platform::Utf16FromUtf8(tmp.File("42.rar"));
    // The window goes at once: the question its worker asks is answered with Cancel, whether it
    // is queued already or asked later, so the worker ends and the installation never starts.
    dialog->WindowProc(WM_INSTALL_GAME, 0, reinterpret_cast<intptr_t>(&install));
    const auto begin = std::chrono::steady_clock::now();
    dialog->OnDestroy();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(g_CommonThread, nullptr);
    EXPECT_EQ(GameLibrary(), nullptr);
    const std::string log = testsupport::ReadFile(LogFile());
    EXPECT_EQ(log.find("CCommonThread::OnInstallGame"), std::string::npos);
}

// A page's download request that no download can come of (its file would land outside the
// download folder, an absurd length, a NUL or another control character in its address, a plain
// HTTP or FTP address the engine starts no download from) is refused with a box that says the
// address is invalid: no new-download dialog opens for it and nothing reaches the services.  The
// debug log keeps one line of bounded length per entry: no address forges a line of its own.
TEST_F(MainWindowTest, HostileDownloadRequestsAreRefusedWithABox) {
    Open();
    const std::string hash(32, 'a');
    const auto zef = [&](const std::string& name) {
        return "ZEF://" + name + "&1000&" + hash + "=";
    };
    const auto i32 = [](int32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        return s;
    };
    const auto newDownload = [&](int32_t id, const std::string& url) {
        return std::string(4, '\0') + i32(id) + std::string(8, '\0') + url + std::string(1, '\0');
    };
    const auto downloadFile = [&](int32_t type, const std::string& url) {
        return std::string(4, '\0') + i32(type) + url + std::string(1, '\0');
    };
    const std::string forged = "[00:00:00-000] FORGED LOG LINE";
    struct Case {
        const char* what;
        uint32_t code;  // 0: the command line
        std::string payload;
        std::vector<std::string> commandLine;
    };
    const Case cases[] = {
        {"outside the folder by ../", 0x502, newDownload(1001, zef("../../evil.rar")), {}},
        {"the folder's parent over HTTP", 0x502, newDownload(0, "http://127.0.0.1:1/games/.."), {}},
        {"a NUL inside",
         0x502,
         newDownload(1001, zef("a.rar") + std::string(1, '\0') + "/../x"),
         {}},
        {"60,000 characters", 0x502, newDownload(1001, zef(std::string(60000, 'a'))), {}},
        {"a control character", 0x502, newDownload(1001, zef("a\x01.rar")), {}},
        {"a patch outside the folder", 0x50C, downloadFile(1, "http://127.0.0.1:1/.."), {}},
        {"70,000 characters on the command line",
         0,
         {},
         {"-download", "-url", zef(std::string(70000, 'a')), "-id", "1001"}},
        {"a line feed", 0x502, newDownload(1001, zef("a\n" + forged + ".rar")), {}},
        {"a carriage return in a patch", 0x50C, downloadFile(1, zef("a\r" + forged)), {}},
        {"an escape sequence", 0x502, newDownload(0, zef("\x1b[2J\x1b]0;x\x07a.rar")), {}},
        {"a NUL in a patch", 0x50C, downloadFile(1, zef("a") + std::string(1, '\0') + "\n"), {}},
        {"60,000 characters of a patch", 0x50C, downloadFile(1, std::string(60000, '\n')), {}},
        {"a line feed on the command line",
         0,
         {},
         {"-download", "-url", zef("a\n" + forged), "-id", "1001"}},
        {"a plain HTTP file", 0x502, newDownload(0, "http://127.0.0.1:1/game.rar"), {}},
        {"a game over HTTP", 0x502, newDownload(1001, "HTTP://127.0.0.1:1/a/../game.rar"), {}},
        {"a patch over FTP", 0x50C, downloadFile(1, "ftp://127.0.0.1:1/patch.exe"), {}},
        {"FTP on the command line",
         0,
         {},
         {"-download", "-url", "ftp://127.0.0.1:1/game.rar", "-id", "0"}},
        {"HTTP on the command line",
         0,
         {},
         {"-download", "-url", "http://127.0.0.1:1/patch.exe", "-id", "0", "-type", "1"}},
    };
    int shots = 0;
    std::error_code noFolder;
    fs::create_directories(TOVI_SCREENSHOT_DIR, noFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString title, text;
        skintest::WhenModal([&](QWidget* modal) {
            if (auto* box = qobject_cast<CPopupBox*>(modal)) {
                title = box->windowTitle();
                text = box->TextStatic()->text();
                if (shots++ == 0)
                    skintest::Grab(box).save(
                        QStringLiteral(TOVI_SCREENSHOT_DIR "/invalid_download_address.png"));
            } else {
                text = QStringLiteral("another dialog: ") + modal->metaObject()->className();
            }
            modal->close();
        });
        if (c.code != 0) {
            platform::CopyDataRequest request;
            request.kind = platform::kCopyDataKind;
            request.code = c.code;
            request.payload = c.payload;
            EXPECT_EQ(dialog->OnCopyData(request), 0);
        } else {
            dialog->SetCommandLine(c.commandLine);
            dialog->ParseCommandLine();
        }
        ASSERT_TRUE(SpinFor([&] { return !text.isEmpty(); }, 30s));
        EXPECT_EQ(text, QStringLiteral("下载地址无效，无法添加下载任务。"));
    }
    const std::string log = testsupport::ReadFile(LogFile());
    EXPECT_EQ(log.find("CCommonThread::OnNewDownloadTask"), std::string::npos);
    EXPECT_TRUE(standIn.GameInfoRequests().empty());
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    uitest::ExpectWellFormedLog(lines);

    // A sound request still goes on to the services.
    platform::CopyDataRequest sound;
    sound.kind = platform::kCopyDataKind;
    sound.code = 0x502;
    sound.payload = newDownload(1001, zef("game.rar"));
    skintest::WhenModal([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog->OnCopyData(sound), 0);
    const auto asked = [&] {
        const auto ids = standIn.GameInfoRequests();
        return std::find(ids.begin(), ids.end(), 1001u) != ids.end();
    };
    EXPECT_TRUE(SpinFor(asked, 30s));
}

}  // namespace
