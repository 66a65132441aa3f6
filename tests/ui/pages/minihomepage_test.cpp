// The mini home page: a popup centred on the screen whose page area takes the requested size; the
// service thread shows it on the mini site through the program's dialog port, and its stop closes
// it.
#include "ui/pages/minihomepage.h"
#include "pagetestsupport.h"
#include "services/commonthread.h"
#include "standin/accountsite.h"
#include "standin/httpserver.h"
#include "standin/samplecatalogue.h"
#include "standin/website.h"
#include "tempdir.h"
#include "ui/app/dialogport.h"
#include "ui/pages/webexplorer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace {

using pagetest::SpinUntil;

CMiniHomePage* OpenMiniHomePage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* page = qobject_cast<CMiniHomePage*>(widget);
        if (page != nullptr && page->isVisible()) return page;
    }
    return nullptr;
}

// Calls act from the event loop once a mini home page is open.  A page shown for another thread
// runs its own loop, so the test's own code waits below it until it closes.
void WhenOpen(std::function<void(CMiniHomePage*)> act) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        CMiniHomePage* page = OpenMiniHomePage();
        if (page == nullptr) return;
        timer->stop();
        timer->deleteLater();
        act(page);
    });
    timer->start(5);
}

TEST(MiniHomePage, CentredOnTheScreenForAnySize) {
    pagetest::EnsureClientSkin();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize sizes[] = {{560, 420}, {1, 1}, {301, 77}, {area.width() + 120, area.height() + 9}};
    for (const QSize& size : sizes) {
        CMiniHomePage page;
        page.SetWindowSize(size.width(), size.height());
        page.SetUrl(QStringLiteral("about:blank"));
        page.show();
        ASSERT_TRUE(page.IsInitialised());
        const int caption = page.NCCaption();
        EXPECT_GT(caption, 0);
        EXPECT_EQ(page.size(), QSize(size.width() + 8, size.height() + caption + 4))
            << size.width();
        EXPECT_EQ(page.Browser()->geometry(), QRect(QPoint(4, caption), size)) << size.width();
        // Centred: the margins left and right (and above and below) differ by at most a pixel.
        const QRect frame = page.geometry();
        EXPECT_LE(std::abs((frame.left() - area.left()) - (area.right() - frame.right())), 1)
            << size.width();
        EXPECT_LE(std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())), 1)
            << size.width();
        // The page keeps its border when the window is resized.
        page.resize(page.width() + 40, page.height() + 20);
        EXPECT_EQ(page.Browser()->size(), size + QSize(40, 20));
    }
}

class MiniHomePageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        standin::ServeWebSite(site, catalogue, accounts);
        ASSERT_TRUE(site.Start());
        CommonThreadSettings settings;
        settings.programFolder = dir.path();
        const std::string suffix = std::to_string(::getpid()) + " " +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        settings.userInfoBlock = "ToviTest User Info " + suffix;
        settings.downGamesBlock = "ToviTest Down Games " + suffix;
        // No service answers: nothing here asks one.
        settings.gameInfoService = settings.statService = settings.analysisService = "127.0.0.1:1";
        settings.miniSite = site.Url("/");
        settings.dialogs = &dialogs;
        thread = std::make_unique<CCommonThread>(std::move(settings));
        ASSERT_TRUE(thread->Start());
    }
    void TearDown() override {
        if (thread) StopWhilePumping();
        thread.reset();
        site.Stop();
    }

    // Stops the service thread from another thread while this one keeps the windows going, as the
    // main window does; Stop's answer, or nullopt when it did not return in time.
    std::optional<bool> StopWhilePumping() {
        std::atomic<bool> done{false};
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            stopped = thread->Stop();
            done = true;
        });
        const bool returned = SpinUntil([&] { return done.load(); }, 30000);
        stopper.join();
        if (!returned) return std::nullopt;
        return stopped.load();
    }

    testsupport::TempDir dir;
    standin::HttpServer site;
    standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    standin::AccountSite accounts{site};
    CDialogPort dialogs;
    std::unique_ptr<CCommonThread> thread;
};

TEST_F(MiniHomePageServiceTest, ShowsTheMiniSiteAndStopClosesIt) {
    ASSERT_TRUE(thread->ShowMiniHomePage());
    std::optional<bool> stopped;
    bool acted = false;
    WhenOpen([&](CMiniHomePage* page) {
        EXPECT_EQ(page->windowTitle(), QStringLiteral("迷你首页"));
        EXPECT_EQ(page->Browser()->size(), QSize(560, 420));
        EXPECT_EQ(page->parentWidget(), nullptr);  // no owner window
        EXPECT_TRUE(
            SpinUntil([&] { return page->Browser()->title() == QStringLiteral("迷你首页"); }));
        EXPECT_EQ(page->Browser()->url(), QUrl(QString::fromStdString(site.Url("/"))));
        // Let the engine paint before the picture is taken.
        SpinUntil([] { return false; }, 600);
        pagetest::SaveScreenshot(page, "mini_home_page");
        // The stop comes while the page is open, as the main window's teardown makes it.
        stopped = StopWhilePumping();
        acted = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return acted; }, 60000));
    EXPECT_EQ(stopped, std::optional<bool>(true));
    EXPECT_TRUE(SpinUntil([] { return OpenMiniHomePage() == nullptr; }));
    thread.reset();
}

TEST_F(MiniHomePageServiceTest, APageAskedForJustBeforeTheStopNeverStays) {
    ASSERT_TRUE(thread->ShowMiniHomePage());
    std::optional<bool> stopped;
    bool acted = false;
    WhenOpen([&](CMiniHomePage*) {
        // The second page may not be shown yet when the stop comes.
        EXPECT_TRUE(thread->ShowMiniHomePage());
        stopped = StopWhilePumping();
        acted = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return acted; }, 60000));
    EXPECT_EQ(stopped, std::optional<bool>(true));
    EXPECT_TRUE(SpinUntil([] { return OpenMiniHomePage() == nullptr; }));
    // Nothing opens later either: the stop has ended every thread that asked for a page, so
    // whatever they sent the windows is queued before a call queued now.
    bool roundTrip = false;
    QMetaObject::invokeMethod(
        QApplication::instance(), [&] { roundTrip = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(SpinUntil([&] { return roundTrip; }));
    EXPECT_EQ(OpenMiniHomePage(), nullptr);
    thread.reset();
}

TEST_F(MiniHomePageServiceTest, APageTheUserClosedLeavesNothingForTheStop) {
    ASSERT_TRUE(thread->ShowMiniHomePage());
    bool acted = false;
    WhenOpen([&](CMiniHomePage* page) {
        page->CloseButton()->click();
        acted = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return acted && OpenMiniHomePage() == nullptr; }));
    EXPECT_EQ(StopWhilePumping(), std::optional<bool>(true));
    thread.reset();
}

}  // namespace
