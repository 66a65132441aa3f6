// The web frames and the web popup: the hot-games strip reloads on every show and hides its view
// after a failed load; the favourites list; the popup's page area takes the size asked for.
#include "platform/platformsettings.h"
#include "standin/httpserver.h"
#include "ui/pages/favoriteframe.h"
#include "ui/pages/hotgameframe.h"
#include "ui/pages/webdialog.h"
#include "ui/pages/webexplorer.h"
#include "pagetestsupport.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

namespace {

using pagetest::SpinUntil;

// Serves the hot-games page from a local server and points the platform settings at it through a
// file in a temporary folder, so the frame's requests can be counted and made to fail.
class WebFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        site.Route("/DoloadModelPage.aspx", [this](const standin::HttpRequest&) {
            // The flag is read at each request and stays in force until the test clears it, so
            // every request in between gets the 500 answer. It is atomic because the handler may
            // run beside the test's own code.
            if (failNext) return standin::HttpResponse::Text(500, "busy");
            return standin::HttpResponse::Text(
                200, "<html><head><title>热门游戏</title></head><body>热门</body></html>",
                "text/html; charset=utf-8");
        });
        // The server starts before the settings file is written, because the file carries the
        // server's address.
        ASSERT_TRUE(site.Start());
        testsupport::WriteFile(dir.File("platform.ini"),
                               "[Platform]\nGameInfoSite=" + site.Url("") + "\n");
        platform::SetPlatformSettingsFile(dir.File("platform.ini"));
    }
    void TearDown() override {
        platform::SetPlatformSettingsFile("");
        site.Stop();
    }

    testsupport::TempDir dir;
    standin::HttpServer site;
    std::atomic<bool> failNext{false};
};

TEST_F(WebFramesTest, HotGamesReloadOnEveryShowAndHideAfterAFailure) {
    CHotGameFrame frame;
    frame.InitDialog();
    frame.resize(600, 160);
    frame.show();
    EXPECT_EQ(CHotGameFrame::PageUrl(), QString::fromStdString(site.Url("/DoloadModelPage.aspx")));

    // Counts the requests that reached the server, so a load is proved by the server and not by
    // the state of the view.
    auto loads = [&] { return site.RequestsFor("/DoloadModelPage.aspx").size(); };
    frame.SetFrameFlag(1);
    ASSERT_TRUE(SpinUntil([&] { return loads() == 1; }));
    frame.SetFrameFlag(0);  // nothing
    frame.SetFrameFlag(1);
    ASSERT_TRUE(SpinUntil([&] { return loads() == 2; }));

    failNext = true;
    frame.SetFrameFlag(1);
    // The view is hidden only once the failed answer has come back, so the event loop has to run
    // until then.
    ASSERT_TRUE(SpinUntil([&] { return frame.Browser()->isHidden(); }));
    failNext = false;
    frame.SetFrameFlag(1);
    // Checked without running the event loop: the new show itself brings the view back, before its
    // page has loaded.
    EXPECT_FALSE(frame.Browser()->isHidden());
    // The view sits under the toolbar strip, one pixel inside the sides and the bottom.
    EXPECT_EQ(frame.Browser()->geometry(), QRect(1, 34, 598, 125));
}

TEST(FavoriteFrame, FourColumnsAndOneSampleRow) {
    pagetest::EnsureClientSkin();
    CFavoriteFrame frame;
    frame.InitDialog();
    QTreeWidget* list = frame.List();
    ASSERT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("添加日期"));
    EXPECT_EQ(list->columnWidth(0), 120);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("3.6GB"));
}

TEST(WebDialog, PageAreaTakesTheRequestedSize) {
    pagetest::EnsureClientSkin();
    CWebDialog dialog;
    // Size, title and address are all given before InitDialog, which lays the window out around
    // the requested page size.
    dialog.SetSize(400, 300);
    dialog.SetTitle(QStringLiteral("活动"));
    dialog.SetUrl(QStringLiteral("about:blank"));
    dialog.InitDialog();
    const int caption = dialog.Browser()->y();
    EXPECT_GT(caption, 0);
    // The page area keeps its 400 by 300 and the window grows around it: 8 more in width, and in
    // height the caption above plus 36 below.
    EXPECT_EQ(dialog.size(), QSize(408, 300 + caption + 36));
    EXPECT_EQ(dialog.Browser()->size(), QSize(400, 300));
    EXPECT_EQ(dialog.CloseTextButton()->text(), QStringLiteral("关闭"));
    // Centred across the window: a button 60 wide would start at (408 - 60) / 2 = 174.
    EXPECT_EQ(dialog.CloseTextButton()->x(), (408 - dialog.CloseTextButton()->width()) / 2);

    // Sizes from pages stay on the screen.
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    // Each side is limited on its own: -5 is raised to 1, and the huge height is cut to the
    // screen's available height.
    dialog.SetSize(-5, 1 << 30);
    EXPECT_EQ(dialog.PageSize(), QSize(1, screen.height()));
}

}  // namespace
