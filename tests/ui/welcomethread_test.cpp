// The start-up splash with the client's own skin: its face, the progress animation, texts and
// progress from another thread, the log line, and that only the start-up ends it.

#include "ui/app/welcomethread.h"

#include "common/debuglog.h"
#include "skin/skin.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        SetDebugLogFolder(log_.path());
    }
    void TearDown() override {
        splash_.reset();
        SetDebugLogFolder("");
        ExitSkinManager();
    }

    CWelcomeThread& Splash() {
        splash_ = std::make_unique<CWelcomeThread>();
        return *splash_;
    }

    // Every line of the debug log, without the time prefix.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(log_.path())) {
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                const size_t text = line.find("] ");
                lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
            }
        }
        return lines;
    }

    testsupport::TempDir log_;
    std::unique_ptr<CWelcomeThread> splash_;
};

TEST_F(SplashTest, TakesItsPictureAndPlacesFromTheFace) {
    CWelcomeThread& splash = Splash();
    EXPECT_EQ(g_pWelcomeThread, &splash);
    ASSERT_TRUE(splash.Start());
    EXPECT_FALSE(splash.Start()) << "started once";
    CWelcomeDialog* dialog = splash.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Tovi");
    EXPECT_EQ(dialog->size(), QSize(420, 260)) << "the window takes the back image's size";
    EXPECT_TRUE(dialog->IsLayered());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->ProgressBar()->geometry().topLeft(), QPoint(36, 196));
    EXPECT_EQ(dialog->ProgressBar()->width(), 348);
    EXPECT_EQ(dialog->StatusLine()->geometry(), QRect(36, 214, 348, 20));
    EXPECT_EQ(dialog->ProgressBar()->Upper(), 1000);
    EXPECT_EQ(dialog->StatusLine()->text(), "正在启动...");
    EXPECT_EQ(dialog->StatusLine()->TextColor(), QColor(Qt::white));
    // The picture's corners are see-through, its middle is not.
    const QImage picture = dialog->grab().toImage();
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(210, 130)), 255);
    splash_.reset();
    EXPECT_EQ(g_pWelcomeThread, nullptr);
}

// A face without BackImage keeps the template's size; without Alpha the splash is an ordinary
// window.
TEST_F(SplashTest, AFaceWithoutPictureOrAlphaKeepsThePlainWindow) {
    ExitSkinManager();
    skintest::SkinBuilder skin;
    skin.AddFace(skintest::Face("WelcomeAlphaDialog", "Dialog",
                                {{"ProgressPosLeft", "10"}, {"StatusPosTop", "40"}}));
    ASSERT_TRUE(skin.Load());
    CWelcomeThread& splash = Splash();
    ASSERT_TRUE(splash.Start());
    CWelcomeDialog* dialog = splash.Dialog();
    EXPECT_EQ(dialog->size(), QSize(450, 225)) << "300 by 150 dialog units of 宋体 9";
    EXPECT_FALSE(dialog->IsLayered());
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->ProgressBar()->x(), 10);
    EXPECT_EQ(dialog->StatusLine()->geometry(), QRect(0, 40, 0, 20));
}

// The animation: 7 tenths a tick; a new value completes the step in progress first.
TEST_F(SplashTest, ProgressAnimatesTowardsTheLatestValue) {
    CWelcomeDialog dialog;
    struct Step {
        int progress;  // a new percent, or -1 for a timer tick
        int target;
        int current;
    };
    const Step steps[] = {
        {30, 300, 0},    {-1, 300, 7},
        {-1, 300, 14},   {80, 800, 300},  // 30 then 80 in quick succession: the bar jumps to 300
        {-1, 800, 307},  {100, 1000, 800},
        {-1, 1000, 807}, {-1, 1000, 814},
    };
    for (const Step& step : steps) {
        if (step.progress >= 0)
            dialog.OnSplashProgress(step.progress);
        else
            dialog.OnTimer();
        EXPECT_EQ(dialog.Target(), step.target) << step.progress;
        EXPECT_EQ(dialog.Current(), step.current) << step.progress;
    }
    // Near the target the last step lands on it exactly, and then nothing moves.
    for (int i = 0; i < 40; ++i) dialog.OnTimer();
    EXPECT_EQ(dialog.Current(), 1000);
    EXPECT_EQ(dialog.ProgressBar()->Pos(), 1000);
    // Going back does not complete anything: current is already past the new target.
    dialog.OnSplashProgress(50);
    EXPECT_EQ(dialog.Current(), 1000);
    EXPECT_EQ(dialog.Target(), 500);
    dialog.OnTimer();
    EXPECT_EQ(dialog.Current(), 1000);
}

// Before the splash runs, progress and text go straight to the dialog; the first tick then
// animates from 0.  Once it runs, the GUI thread's calls still take effect at once.  Every call
// is logged.
TEST_F(SplashTest, ProgressBeforeTheStartSetsTheTargetDirectly) {
    CWelcomeThread& splash = Splash();
    splash.SetProgress(50);
    splash.SetStatusText("检测更新...");
    EXPECT_EQ(splash.Dialog()->Target(), 500);
    EXPECT_EQ(splash.Dialog()->Current(), 0);
    EXPECT_EQ(splash.Dialog()->StatusText(), "检测更新...");
    ASSERT_TRUE(splash.Start());
    splash.Dialog()->OnTimer();
    EXPECT_EQ(splash.Dialog()->Current(), 7);
    // The running splash's own thread (the start-up's steps) changes it at once, without
    // handling an event: the step to 50 is completed and the bar heads for 60.
    splash.SetProgress(60);
    EXPECT_EQ(splash.Dialog()->Target(), 600);
    EXPECT_EQ(splash.Dialog()->Current(), 500);
    EXPECT_EQ(splash.Dialog()->ProgressBar()->Pos(), 500);
    const std::vector<std::string> expected{"CWelcomeThread::SetProgress 50",
                                            "CWelcomeThread::SetProgress 60"};
    EXPECT_EQ(LogLines(), expected);
}

// The update check's worker feeds the running splash; its calls arrive in order and the timer
// carries the bar to the last value.
TEST_F(SplashTest, AWorkerFeedsTheRunningSplash) {
    CWelcomeThread& splash = Splash();
    ASSERT_TRUE(splash.Start());
    std::vector<QString> texts;
    std::thread worker([&] {
        splash.SetProgress(5);
        splash.SetStatusText("检测更新...");
        splash.SetProgress(10);
        splash.SetStatusText("正在下载更新 3/4");
        splash.SetProgress(12);
    });
    worker.join();
    CWelcomeDialog* dialog = splash.Dialog();
    EXPECT_TRUE(skintest::SpinUntil([&] { return dialog->Current() == 120; }));
    EXPECT_EQ(dialog->Target(), 120);
    EXPECT_EQ(dialog->StatusText(), "正在下载更新 3/4");
    EXPECT_EQ(dialog->StatusLine()->text(), "正在下载更新 3/4");
    EXPECT_EQ(dialog->ProgressBar()->Pos(), 120);
}

TEST_F(SplashTest, OnlyTheStartUpEndsTheSplash) {
    CWelcomeThread& splash = Splash();
    ASSERT_TRUE(splash.Start());
    CWelcomeDialog* dialog = splash.Dialog();
    EXPECT_FALSE(dialog->close()) << "Alt+F4 does nothing";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());

    std::thread ender([&] { splash.Quit(); });
    ender.join();
    EXPECT_FALSE(splash.IsRunning());
    EXPECT_TRUE(skintest::SpinUntil([&] { return splash.Dialog() == nullptr; }));
    // Late calls are dropped.
    splash.SetProgress(90);
    splash.SetStatusText("x");
    splash.Quit();
    QApplication::processEvents();
    EXPECT_EQ(splash.Dialog(), nullptr);
}

// The splash with a text and a percent; the picture is saved for review.
TEST_F(SplashTest, Screenshot) {
    CWelcomeThread& splash = Splash();
    ASSERT_TRUE(splash.Start());
    std::thread worker([&] {
        splash.SetProgress(45);
        splash.SetStatusText("正在下载更新 (2/3) 45%");
    });
    worker.join();
    CWelcomeDialog* dialog = splash.Dialog();
    EXPECT_TRUE(skintest::SpinUntil([&] { return dialog->Current() == 450; }));
    QImage shot = dialog->grab().toImage();
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(TOVI_SCREENSHOT_DIR "/splash.png"));
    // Somewhat less than half of the bar is filled: the fill's green at a third, the track at
    // two thirds.
    const QRect bar = dialog->ProgressBar()->geometry();
    const QImage opaque = shot.convertToFormat(QImage::Format_RGB32);
    const QRgb filled = skintest::Rgb(opaque, bar.left() + bar.width() / 3, bar.center().y());
    const QRgb track = skintest::Rgb(opaque, bar.left() + 2 * bar.width() / 3, bar.center().y());
    EXPECT_GT(qGreen(filled), qBlue(filled));
    EXPECT_NE(filled, track);
}

}  // namespace
