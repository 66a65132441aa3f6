// Web pages against a loopback site: titles, history buttons, error texts, new windows and pages
// that close themselves, as the user sees them in the page container.
#include "standin/httpserver.h"
#include "ui/pages/catalogueurl.h"
#include "ui/pages/explorerframe.h"
#include "ui/pages/pagemessages.h"
#include "ui/pages/webpage.h"
#include "pagetestsupport.h"
#include "freeport.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <QWebEngineHistory>

#include <memory>
#include <optional>

namespace {

using pagetest::SpinUntil;

// Title and body go in unescaped, which lets callers pass markup and scripts in the body; a title
// holding markup would break the document. The Chinese texts travel as UTF-8 bytes, so the meta
// tag has to name that charset.
std::string Html(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body style=\"font-family:sans-serif\">" + body + "</body></html>";
}

standin::HttpResponse Page(const std::string& title, const std::string& body) {
    return standin::HttpResponse::Text(200, Html(title, body), "text/html; charset=utf-8");
}

// Fixture that puts one page container in a shown host widget and serves its pages from a local
// site. Tests open pages with Open, spin until the state they expect arrives, and read tab titles
// through TitleOf.
class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        // The history test opens this path with ?type=1 and expects this title, so the route has
        // to match on the path without its query. The link's id, next, is what that test's script
        // clicks.
        site.Route("/catalog.aspx", [](const standin::HttpRequest&) {
            return Page("游戏目录",
                        "<h1>单机游戏</h1><p>三国志 · 仙剑奇侠传 · 大富翁</p>"
                        "<a id=next href=\"/second\">下一页</a>");
        });
        site.Route("/second", [](const standin::HttpRequest&) {
            return Page("第二页", "<p>更多游戏</p>");
        });
        // No route answers /nothing-here, so the frame's load fails while the main document
        // succeeds. The pathname check keeps a load event of the frame's initial blank document
        // from setting the flag.
        site.Route("/frames", [](const standin::HttpRequest&) {
            // The frame's load event marks that its failed load has been through the engine.
            return Page("带框架的页面",
                        "<iframe src=\"/nothing-here\" onload=\"if (this.contentWindow.location"
                        ".pathname == '/nothing-here') window.frameLoaded = true\"></iframe>");
        });
        site.Route("/urltitle", [](const standin::HttpRequest&) {
            return Page("http://127.0.0.1/urltitle", "x");
        });
        // An error document that renames itself once shown, and says so.
        site.Route("/renamed-error", [](const standin::HttpRequest&) {
            // The 50 ms delay lets the document arrive under its first title, so the rename is a
            // separate, later title change.
            return standin::HttpResponse::Text(
                404,
                Html("找不到页面",
                     "<script>setTimeout(() => { document.title = '改过的标题';"
                     " }, 50)</script>"),
                "text/html; charset=utf-8");
        });
        site.Route("/openurl", [](const standin::HttpRequest&) { return Page("openurl.html", "x"); });
        ASSERT_TRUE(site.Start());

        host = std::make_unique<QWidget>();
        host->resize(760, 520);
        container = new CExplorerFrame(host.get());
        container->InitDialog();
        container->setGeometry(0, 0, 760, 520);
        // Built on the container, so it has to go before the host that parents the container;
        // TearDown keeps that order.
        mainWindow = std::make_unique<pagetest::ScopedMainWindow>(container);
        host->show();
    }
    void TearDown() override {
        container->RemoveAllPages();
        mainWindow.reset();
        host.reset();
        site.Stop();
    }

    // Runs script in the page until it answers true.  The answer comes back from the page's
    // renderer after everything that renderer reported before it.
    bool SpinUntilScriptIsTrue(CWebPage* page, const QString& script) {
        // Shared with the script callback, because an answer may still arrive after SpinUntil has
        // timed out and this function has returned; a captured local would be gone by then. An
        // empty optional means no answer yet.
        auto answer = std::make_shared<std::optional<bool>>();
        // Tells "never asked" from "asked and still waiting", since the optional is empty in both
        // cases.
        bool asked = false;
        return SpinUntil([&] {
            // An empty optional compares unequal to true, so a pending answer does not end the
            // wait.
            if (*answer == true) return true;
            // Keeps one script in flight at a time: it runs on the first poll and again after a
            // false answer. A late reply therefore cannot overwrite the result of a newer
            // question.
            if (!asked || answer->has_value()) {
                answer->reset();
                asked = true;
                page->Browser()->Page()->runJavaScript(
                    script, [answer](const QVariant& result) { *answer = result.toBool(); });
            }
            return false;
        });
    }

    // A page of the container, as the main window opens one, loading `path` of the site.
    CWebPage* Open(const std::string& path) {
        // The page is set up, inserted and activated before it navigates, so its tab exists when
        // the first title arrives. Open returns without waiting for the load; callers spin for the
        // state they need.
        auto* page = new CWebPage(host.get());
        page->InitDialog();
        container->InsertPage(page, QStringLiteral("新页面"), 1, container->GetPageCount());
        container->ActivatePage(page);
        page->Navigate(QString::fromStdString(site.Url(path)));
        return page;
    }

    // Finds the tab by page pointer. A page that is not in the container gives a null string,
    // which equals none of the titles the tests expect.
    QString TitleOf(QWidget* page) {
        for (const PAGEITEM& item : container->Pages())
            if (item.page == page) return item.title;
        return {};
    }

    pagetest::MainWindowRecorder& recorder() { return mainWindow->recorder(); }

    standin::HttpServer site;
    std::unique_ptr<QWidget> host;
    // Not owned here: it is created with host as its parent and goes with it.
    CExplorerFrame* container = nullptr;
    std::unique_ptr<pagetest::ScopedMainWindow> mainWindow;
};

TEST_F(WebPageTest, CataloguePageTakesItsTitleAndFollowsHistory) {
    CWebPage* page = Open("/catalog.aspx?type=1");
    // Checked straight after Open, before the test spins, so these see the loading state rather
    // than the loaded page.
    EXPECT_TRUE(page->IsShowingIndicators());
    EXPECT_EQ(page->LoadingText(), QStringLiteral("数据加载中..."));
    // Title and content are awaited separately, so the test does not depend on which comes first.
    ASSERT_TRUE(SpinUntil([&] { return TitleOf(page) == QStringLiteral("游戏目录"); }));
    ASSERT_TRUE(SpinUntil([&] { return page->IsShowingContent(); }));
    EXPECT_FALSE(page->IsShowingIndicators());
    EXPECT_FALSE(page->Button(CWebPage::IDC_BACK)->isEnabled());
    // Let the engine paint before the picture is taken.
    SpinUntil([] { return false; }, 600);
    pagetest::SaveScreenshot(host.get(), "web_page");

    // Following the link inside the page, rather than calling Navigate, makes the engine add a
    // history entry of its own accord.
    page->Browser()->Page()->runJavaScript("document.getElementById('next').click()");
    ASSERT_TRUE(SpinUntil([&] { return TitleOf(page) == QStringLiteral("第二页"); }));
    ASSERT_TRUE(SpinUntil([&] { return page->Button(CWebPage::IDC_BACK)->isEnabled(); }));
    EXPECT_TRUE(page->CurrentUrl().endsWith("/second"));
    EXPECT_FALSE(page->Button(CWebPage::IDC_FORWARD)->isEnabled());

    // Going back leaves /second ahead and nothing behind, hence forward enabled and back disabled.
    page->OnCommand(CWebPage::IDC_BACK);
    ASSERT_TRUE(SpinUntil([&] { return TitleOf(page) == QStringLiteral("游戏目录"); }))
        << TitleOf(page).toStdString() << " " << page->CurrentUrl().toStdString();
    ASSERT_TRUE(SpinUntil([&] { return page->Button(CWebPage::IDC_FORWARD)->isEnabled(); }));
    EXPECT_FALSE(page->Button(CWebPage::IDC_BACK)->isEnabled());
}

TEST_F(WebPageTest, HttpErrorShowsItsStatusAndRenamesTheTab) {
    CWebPage* page = Open("/renamed-error");
    // Waits only for the prefix common to all failures, so a wrong code shows up in the next
    // comparison with its actual text instead of as a timeout.
    ASSERT_TRUE(SpinUntil([&] { return page->LoadingText().startsWith("数据加载失败"); }));
    EXPECT_EQ(page->LoadingText(), QStringLiteral("数据加载失败！[404]"));
    EXPECT_EQ(TitleOf(page), QStringLiteral("无法打开网页"));
    EXPECT_FALSE(page->IsShowingContent());
    // The error document renaming itself afterwards must not rename the tab.  The engine's title
    // and its title signal change together, so once the title shows the new name the signal has
    // been handled.
    ASSERT_TRUE(
        SpinUntil([&] { return page->Browser()->title() == QStringLiteral("改过的标题"); }));
    EXPECT_EQ(TitleOf(page), QStringLiteral("无法打开网页"));
}

// Nothing listens on the picked port, so there is no HTTP status to show and the text carries an
// H-prefixed code instead of a number such as [404]. Open is not used because it builds addresses
// of the running site.
TEST_F(WebPageTest, RefusedConnectionShowsTheNetworkForm) {
    auto* page = new CWebPage(host.get());
    page->InitDialog();
    container->InsertPage(page, QStringLiteral("新页面"), 1, 0);
    page->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::PickFreePort()));
    ASSERT_TRUE(SpinUntil([&] { return page->LoadingText().startsWith("数据加载失败"); }));
    EXPECT_EQ(page->LoadingText(), QStringLiteral("数据加载失败！[H800C0004]"));
}

TEST_F(WebPageTest, SubFrameFailureChangesNothing) {
    CWebPage* page = Open("/frames");
    ASSERT_TRUE(SpinUntil([&] { return TitleOf(page) == QStringLiteral("带框架的页面"); }));
    ASSERT_TRUE(SpinUntil([&] { return page->IsShowingContent(); }));
    // Without this wait the checks below could pass before the frame's failure had reached the
    // page at all.
    ASSERT_TRUE(SpinUntilScriptIsTrue(page, QStringLiteral("window.frameLoaded === true")));
    EXPECT_TRUE(page->IsShowingContent());
    EXPECT_FALSE(page->HasError());
}

TEST_F(WebPageTest, BlankAddressHidesTheBrowserAndLeavesTheIndicators) {
    CWebPage* page = Open("/catalog.aspx");
    ASSERT_TRUE(SpinUntil([&] { return page->IsShowingContent(); }));
    const QString url = page->CurrentUrl();
    // Compared again after the loop: an unchanged count shows that a blank address did not reload
    // the current page.
    const size_t requests = site.RequestsFor("/catalog.aspx").size();
    // Covers both an empty address and one of spaces only.
    for (const char* blank : {"", "   "}) {
        page->Navigate(QString::fromUtf8(blank));
        // Checked without spinning, so Navigate has to hide the browser before it returns. The
        // address stays that of the last real page.
        EXPECT_FALSE(page->IsShowingContent());
        EXPECT_FALSE(page->IsShowingIndicators());
        EXPECT_EQ(page->CurrentUrl(), url);
    }
    EXPECT_EQ(site.RequestsFor("/catalog.aspx").size(), requests);

    // A failed load's text stays where it is.
    CWebPage* failed = Open("/no-such-page");
    ASSERT_TRUE(SpinUntil([&] { return failed->LoadingText().startsWith("数据加载失败"); }));
    const QString text = failed->LoadingText();
    // A null string counts as blank too. Here the indicators were showing the failure and must
    // stay, whereas in the loop above they were already hidden and must stay hidden.
    failed->Navigate(QString());
    EXPECT_TRUE(failed->IsShowingIndicators());
    EXPECT_EQ(failed->LoadingText(), text);
}

TEST_F(WebPageTest, UrlLikeTitlesKeepTheTabName) {
    CWebPage* first = Open("/urltitle");
    CWebPage* second = Open("/openurl");
    ASSERT_TRUE(SpinUntil([&] { return first->IsShowingContent() && second->IsShowingContent(); }));
    // The engine's title and its title signal change together.
    ASSERT_TRUE(SpinUntil([&] {
        // Until the engine has these titles, the tabs would keep their first name anyway and the
        // checks below would prove nothing.
        return first->Browser()->title() == QStringLiteral("http://127.0.0.1/urltitle") &&
               second->Browser()->title() == QStringLiteral("openurl.html");
    }));
    EXPECT_EQ(TitleOf(first), QStringLiteral("新页面"));
    EXPECT_EQ(TitleOf(second), QStringLiteral("新页面"));
}

TEST_F(WebPageTest, NewWindowBecomesATabAndClosingScriptClosesIt) {
    CWebPage* page = Open("/catalog.aspx");
    ASSERT_TRUE(SpinUntil([&] { return page->IsShowingContent(); }));
    // Only web addresses open as pages: the file is asked for first, and by the time the web
    // page it is followed by has loaded, it would have opened too.
    page->Browser()->Page()->runJavaScript(
        "window.open('file:///etc/passwd'); window.open('/second')");
    ASSERT_TRUE(SpinUntil([&] { return container->GetPageCount() == 2; }));
    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(recorder().openedPages.size(), 1u);
    CWebPage* opened = recorder().openedPages.front();
    EXPECT_TRUE(opened->CurrentUrl().endsWith("/second"));
    ASSERT_TRUE(SpinUntil([&] { return TitleOf(opened) == QStringLiteral("第二页"); }));
    // Counted again once /second has loaded, so a page opened late for the file address would be
    // noticed.
    EXPECT_EQ(container->GetPageCount(), 2);
    EXPECT_EQ(recorder().openedPages.size(), 1u);

    opened->Browser()->Page()->runJavaScript("window.close()");
    // From here on the test looks only at the container and the opener, as the closed page may
    // already be destroyed.
    ASSERT_TRUE(SpinUntil([&] { return container->GetPageCount() == 1; }));
    EXPECT_EQ(container->CurrentPage(), page);
}

// Plain string functions, so no fixture or engine is needed. Each row holds a starting address and
// the four results expected from it.
TEST(CatalogueUrl, SortAndViewCommands) {
    struct Case {
        const char* url;
        const char* byDate;  // "" : nothing to load
        const char* byHot;
        const char* list;
        const char* picture;
    } cases[] = {
        {"http://s/List.aspx?t=1", "http://s/List.aspx?t=1&action=date",
         "http://s/List.aspx?t=1&action=hot", "http://s/List.aspx?t=1&model=simple", ""},
        {"http://s/List.aspx?t=1&action=date", "", "http://s/List.aspx?t=1&action=hot",
         "http://s/List.aspx?t=1&action=date&model=simple", ""},
        {"http://s/List.aspx?t=1&action=HOT&model=simple",
         "http://s/List.aspx?t=1&action=date&model=simple", "", "",
         "http://s/List.aspx?t=1&action=HOT"},
        // The address keeps its own spelling; only the markers are found without case.
        {"http://S/GameList.Aspx?Type=2&MODEL=Simple",
         "http://S/GameList.Aspx?Type=2&MODEL=Simple&action=date",
         "http://S/GameList.Aspx?Type=2&MODEL=Simple&action=hot", "",
         "http://S/GameList.Aspx?Type=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // true asks for date order, false for hot. An existing marker is replaced where it stands:
        // t=1&action=HOT&model=simple becomes t=1&action=date&model=simple. Without one, the
        // marker is appended. Asking for the order already in force gives an empty string, even
        // when it is spelled HOT.
        EXPECT_EQ(CatalogueSortUrl(c.url, true), QString(c.byDate));
        EXPECT_EQ(CatalogueSortUrl(c.url, false), QString(c.byHot));
        // true asks for the list, which adds model=simple, and false for pictures, which removes
        // it: Type=2&MODEL=Simple becomes Type=2. An address already in the wanted view gives an
        // empty string.
        EXPECT_EQ(CatalogueViewUrl(c.url, true), QString(c.list));
        EXPECT_EQ(CatalogueViewUrl(c.url, false), QString(c.picture));
    }
}

}  // namespace
