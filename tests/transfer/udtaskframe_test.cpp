// The task strip with the client's own skin: its layout, its buttons by mode and state, the
// commands its buttons give, its picture, and the progress and text it shows.

#include "transfer/udtaskframe.h"

#include "services/gameinfo.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "skin/popupbox.h"
#include "skin/skin.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TaskStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
    }
    void TearDown() override { ExitSkinManager(); }

    static std::unique_ptr<CUDTaskFrame> NewStrip(uint32_t id = 7, const QString& name = "仙剑") {
        auto strip = std::make_unique<CUDTaskFrame>(id, name);
        EXPECT_TRUE(strip->Create(nullptr));
        return strip;
    }

    // Which of delete, start and pause are shown, as "DSP" with "-" for a hidden one.
    static std::string Buttons(CUDTaskFrame& strip) {
        std::string shown;
        shown += strip.DeleteButton()->isHidden() ? '-' : 'D';
        shown += strip.StartButton()->isHidden() ? '-' : 'S';
        shown += strip.PauseButton()->isHidden() ? '-' : 'P';
        return shown;
    }
};

TEST_F(TaskStripTest, TakesItsSizeFaceAndLayout) {
    auto strip = NewStrip();
    EXPECT_EQ(strip->size(), QSize(220, 44));
    EXPECT_EQ(strip->pos(), QPoint(0, 0));
    EXPECT_EQ(strip->TaskId(), 7u);
    EXPECT_EQ(strip->TaskMode(), 0);
    EXPECT_EQ(strip->TaskState(), 1);
    EXPECT_EQ(strip->FaceName(), "UDTaskFrame");
    EXPECT_EQ(strip->NameText()->text(), "仙剑");
    EXPECT_EQ(strip->DefaultIconName(), "res/下载状态区_任务_默认图片.png");
    EXPECT_FALSE(strip->Cache().isNull()) << "the three background images draw the strip";
    // The face sizes the buttons (12 by 12); the layout places everything in the strip.
    struct Place {
        const char* what;
        QWidget* widget;
        QRect rect;
    };
    const Place places[] = {
        {"icon", strip->Icon(), QRect(5, 2, 40, 40)},
        {"name", strip->NameText(), QRect(47, 1, 155, 13)},
        {"status", strip->StatusText(), QRect(47, 27, 170, 13)},
        {"progress", strip->ProgressBar(), QRect(47, 16, 155, 11)},
        {"delete", strip->DeleteButton(), QRect(220 - 12 - 4, 0, 12, 12)},
        {"start", strip->StartButton(), QRect(220 - 12 - 5, 16, 12, 12)},
        {"pause", strip->PauseButton(), QRect(220 - 12 - 5, 16, 12, 12)},
    };
    for (const Place& p : places) EXPECT_EQ(p.widget->geometry(), p.rect) << p.what;
    // A new strip shows its start button even though its state is "running".
    EXPECT_EQ(Buttons(*strip), "DS-");
    // The region rounds the corners off.
    EXPECT_FALSE(strip->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(strip->mask().contains(QPoint(110, 22)));
}

// Mode and state messages in sequence, and the buttons they leave.
TEST_F(TaskStripTest, ModeAndStateChooseTheButtons) {
    struct Step {
        char kind;  // 'm' mode, 's' state
        int value;
        const char* buttons;
    };
    const std::vector<std::vector<Step>> cases = {
        {{'s', 1, "D-P"}, {'s', 0, "DS-"}, {'s', 1, "D-P"}},
        {{'m', 1, "---"}, {'s', 1, "--P"}},  // a later state shows its button again
        {{'s', 0, "DS-"}, {'s', 2, "DS-"}},  // an unknown state leaves the buttons
        {{'m', 1, "---"}, {'m', 0, "D-P"}},  // back to a download strip: state 1 shows pause
        {{'s', 0, "DS-"}, {'m', 1, "---"}, {'m', 0, "DS-"}},
        {{'m', 5, "DS-"}},  // an unknown mode is only stored
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto strip = NewStrip();
        for (const Step& step : cases[i]) {
            if (step.kind == 'm') {
                strip->OnSetTaskMode(0, step.value);
                EXPECT_EQ(strip->TaskMode(), step.value);
            } else {
                strip->OnTaskState(step.value);
                EXPECT_EQ(strip->TaskState(), step.value);
            }
            EXPECT_EQ(Buttons(*strip), step.buttons)
                << "case " << i << " after " << step.kind << step.value;
        }
    }
}

TEST_F(TaskStripTest, DownloadButtonsAskTheMainWindowAndSwapThemselves) {
    auto strip = NewStrip();
    std::vector<std::pair<uint32_t, CUDTaskFrame*>> asked;
    std::vector<std::string> buttonsWhileAsked;
    QObject::connect(strip.get(), &CUDTaskFrame::taskCommand,
                     [&](uint32_t message, CUDTaskFrame* from) {
                         asked.emplace_back(message, from);
                         buttonsWhileAsked.push_back(Buttons(*from));
                     });
    strip->StartButton()->click();
    strip->PauseButton()->click();
    strip->DeleteButton()->click();
    const std::vector<std::pair<uint32_t, CUDTaskFrame*>> expected{
        {WM_TASK_START, strip.get()}, {WM_TASK_STOP, strip.get()}, {WM_TASK_DELETE, strip.get()}};
    EXPECT_EQ(asked, expected);
    // The buttons swap before the main window hears of the click.
    EXPECT_EQ(buttonsWhileAsked, (std::vector<std::string>{"D-P", "DS-", "DS-"}));
}

// An install strip's delete button asks first; only OK asks for the strip's removal, and that
// arrives after the click has returned, so the receiver may destroy the strip.
TEST_F(TaskStripTest, LeavingAnInstallationAsksAndPostsTheRemoval) {
    for (const int answer : {CPopupBox::kCancel, CPopupBox::kOk}) {
        auto strip = NewStrip(9, "天龙");
        strip->OnSetTaskMode(0, CUDTaskFrame::kInstallMode);
        std::vector<std::pair<uint32_t, CUDTaskFrame*>> asked;
        QObject::connect(
            strip.get(), &CUDTaskFrame::taskCommand,
            [&](uint32_t message, CUDTaskFrame* from) { asked.emplace_back(message, from); });
        QString title, text;
        skintest::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<CPopupBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->TextStatic()->text();
            static_cast<QAbstractButton*>(box->GetDlgItem(answer))->click();
        });
        strip->DeleteButton()->click();
        EXPECT_EQ(title, "安装《天龙》");
        EXPECT_EQ(text, "确认退出安装吗?");
        EXPECT_TRUE(asked.empty()) << "nothing is sent from inside the click";
        QApplication::processEvents();
        if (answer == CPopupBox::kCancel) {
            EXPECT_TRUE(asked.empty());
        } else {
            const std::vector<std::pair<uint32_t, CUDTaskFrame*>> expected{
                {WM_TASKSTRIP_REMOVE, strip.get()}};
            EXPECT_EQ(asked, expected);
        }
    }
}

TEST_F(TaskStripTest, ShowsProgressAndStatusLine) {
    auto strip = NewStrip();
    strip->OnTaskProgress(25);
    strip->OnTaskText("正在安装...");
    EXPECT_EQ(strip->ProgressBar()->Pos(), 25);
    EXPECT_EQ(strip->StatusText()->text(), "正在安装...");
    // The bar's fill follows the position: a quarter of the bar is filled, the rest is track.
    strip->show();
    const QImage bar = skintest::Grab(strip->ProgressBar());
    const QImage atZero = [&] {
        strip->OnTaskProgress(0);
        return skintest::Grab(strip->ProgressBar());
    }();
    const int y = bar.height() / 2;
    EXPECT_NE(skintest::Rgb(bar, 20, y), skintest::Rgb(atZero, 20, y));
    EXPECT_EQ(skintest::Rgb(bar, 120, y), skintest::Rgb(atZero, 120, y));
}

// The picture: the game's own from the library, else the default picture of the skin.
TEST_F(TaskStripTest, ShowsTheGamesPictureOrTheDefaultOne) {
    struct NoWindow : IMainWindowPort {
        intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
        bool Post(uint32_t, uintptr_t, intptr_t) override { return true; }
    } port;
    testsupport::TempDir temp;
    QDir(QString::fromStdString(temp.path())).mkpath("data/img");
    const QString icon = QString::fromStdString(temp.File("data/img/5.png"));
    ASSERT_TRUE(skintest::Solid(24, 30, Qt::red).save(icon));
    CGameLibrary library(temp.path(), &port,
                         "ToviClient Install Games strips " + std::to_string(::getpid()));
    GAMEINFO game;
    game.GameID = 5;
    game.State = kStateInstalled;
    game.CnName = u"五";
    game.IconFile = icon.toStdU16String();
    library.AddGame(&game);
    GAMEINFO broken;
    broken.GameID = 6;
    broken.State = kStateInstalled;
    broken.IconFile = u"data/img/missing.png";
    library.AddGame(&broken);

    struct Case {
        uint32_t id;
        QSize picture;
    };
    const Case cases[] = {{5, QSize(24, 30)}, {6, QSize(36, 36)}, {404, QSize(36, 36)}};
    for (const Case& c : cases) {
        auto strip = NewStrip(c.id);
        ASSERT_NE(strip->Icon()->Image(), nullptr) << c.id;
        EXPECT_EQ(QSize(strip->Icon()->Image()->Width(), strip->Icon()->Image()->Height()),
                  c.picture)
            << c.id;
        EXPECT_EQ(strip->Icon()->DrawStyle(), 1);
    }
}

}  // namespace
