// The page container: tab layout and scrolling, activation, closing and hand-back, the page list.
#include "ui/pages/explorerframe.h"
#include "ui/pages/pagemessages.h"
#include "pagetestsupport.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

// A window that owns pages and records the ones handed back.
class Owner : public QWidget, public IPageOwner {
public:
    void OnPopupDestroy(QWidget* page) override {
        returned.push_back(page);
        page->setParent(this);
    }
    std::vector<QWidget*> returned;
};

class ExplorerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        host = std::make_unique<QWidget>();
        owner = std::make_unique<Owner>();
        frame = new CExplorerFrame(host.get());
        frame->InitDialog();
        frame->setGeometry(0, 0, 552, 300);
        host->resize(552, 300);
        host->show();
    }
    void TearDown() override {
        frame->RemoveAllPages();
        delete frame;
        owner.reset();
        host.reset();
    }

    // n pages owned by `owner`, tabs 100 pixels wide; the first `fixed` cannot be closed.
    std::vector<QWidget*> AddPages(int n, int fixed = 0) {
        std::vector<QWidget*> pages;
        for (int i = 0; i < n; ++i) {
            auto* page = new QWidget(owner.get());
            frame->InsertPage(page, QStringLiteral("页面%1").arg(i), i < fixed ? 0 : 1,
                              frame->GetPageCount());
            frame->TabOf(page)->resize(100, 29);
            pages.push_back(page);
        }
        frame->resize(552, 300);  // lays the tabs out again with their sizes
        frame->ActivatePage(pages.front());
        return pages;
    }

    std::vector<int> ShownTabX() {
        std::vector<int> xs;
        for (const PAGEITEM& item : frame->Pages())
            if (item.tab->isVisible()) xs.push_back(item.tab->x());
        return xs;
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<Owner> owner;
    CExplorerFrame* frame = nullptr;
};

TEST_F(ExplorerFrameTest, TabsFillTheStripAndScrollWithActivation) {
    std::vector<QWidget*> pages = AddPages(10);
    // The strip runs from 24 to 524: a fifth tab would end at 524 and is hidden.
    EXPECT_EQ(ShownTabX(), (std::vector<int>{24, 124, 224, 324}));
    EXPECT_EQ(frame->VisibleCount(), 4);
    EXPECT_FALSE(frame->PrevButton()->isVisible());

    frame->ActivatePage(pages[3]);
    frame->NextPage();  // the next tab is just beyond the strip: scroll by one
    EXPECT_EQ(frame->GetCurrentIndex(), 4);
    EXPECT_EQ(frame->FirstVisible(), 1);

    frame->ActivatePage(pages[9]);  // right of the strip: becomes the last visible tab
    EXPECT_EQ(frame->FirstVisible(), 6);
    EXPECT_FALSE(frame->NextButton()->isVisible());
    frame->ActivatePage(pages[2]);  // left of the strip: becomes the first visible tab
    EXPECT_EQ(frame->FirstVisible(), 2);
    EXPECT_TRUE(frame->NextButton()->isVisible());
    EXPECT_TRUE(frame->PrevButton()->isVisible());

    // Only the current page shows, in the page area, and only its tab is selected.
    for (QWidget* page : pages) EXPECT_EQ(page->isVisible(), page == pages[2]);
    EXPECT_EQ(pages[2]->geometry(), frame->PageArea());
    for (const PAGEITEM& item : frame->Pages())
        EXPECT_EQ(item.tab->IsSelected(), item.page == pages[2]);
}

TEST_F(ExplorerFrameTest, InsertingAPageTwiceKeepsOneTab) {
    std::vector<QWidget*> pages = AddPages(2);
    frame->InsertPage(pages[0], QStringLiteral("again"), 1, 0);
    EXPECT_EQ(frame->GetPageCount(), 2);
    EXPECT_EQ(frame->Pages()[0].title, QStringLiteral("页面0"));
}

TEST_F(ExplorerFrameTest, ClosingActivatesTheNeighbourAndHandsThePageBack) {
    std::vector<QWidget*> pages = AddPages(4);
    frame->ActivatePage(pages[2]);
    frame->ClosePage(pages[2]);
    EXPECT_EQ(frame->CurrentPage(), pages[1]);  // the page left of it
    EXPECT_EQ(owner->returned, std::vector<QWidget*>{pages[2]});
    EXPECT_EQ(pages[2]->parentWidget(), owner.get());

    frame->ActivatePage(pages[0]);
    frame->ClosePage(pages[0]);  // the first page, current: the new first page
    EXPECT_EQ(frame->CurrentPage(), pages[1]);

    frame->ClosePage(pages[3]);
    frame->ClosePage(pages[1]);
    EXPECT_EQ(frame->GetPageCount(), 0);
    EXPECT_EQ(frame->GetCurrentIndex(), -1);
    frame->ClosePage(pages[1]);  // unknown now: nothing
    EXPECT_EQ(owner->returned.size(), 4u);
}

TEST_F(ExplorerFrameTest, CloseAllKeepsFixedPagesInOrder) {
    std::vector<QWidget*> pages = AddPages(5, 2);
    frame->OnMenuCommand(CExplorerFrame::ID_CLOSE_ALL);
    ASSERT_EQ(frame->GetPageCount(), 2);
    EXPECT_EQ(frame->Pages()[0].page, pages[0]);
    EXPECT_EQ(frame->Pages()[1].page, pages[1]);
}

TEST_F(ExplorerFrameTest, PageListCommandsAndTabEvents) {
    std::vector<QWidget*> pages = AddPages(3);
    frame->OnMenuCommand(CExplorerFrame::ID_PAGE_FIRST + 1);
    EXPECT_EQ(frame->CurrentPage(), pages[1]);
    frame->OnMenuCommand(CExplorerFrame::ID_PAGE_FIRST + 7);  // no such page
    EXPECT_EQ(frame->CurrentPage(), pages[1]);

    // A tab's close button posts its close to the container.
    frame->TabOf(pages[1])->CloseButton()->click();
    ASSERT_TRUE(pagetest::SpinUntil([&] { return frame->GetPageCount() == 2; }));
    EXPECT_EQ(frame->CurrentPage(), pages[0]);

    // Selecting a tab activates its page.
    frame->TabOf(pages[2])->SetSelected(true);
    EXPECT_EQ(frame->CurrentPage(), pages[2]);
}

TEST_F(ExplorerFrameTest, TitlesReplaceAndFrameFlag) {
    std::vector<QWidget*> pages = AddPages(2);
    const QString longTitle = QStringLiteral("一个很长很长很长很长很长很长很长很长的标题");
    frame->SetPageTitle(pages[0], longTitle);
    EXPECT_EQ(frame->TabOf(pages[0])->toolTip(), longTitle);

    auto* replacement = new QWidget(owner.get());
    frame->ReplacePage(pages[0], replacement);
    EXPECT_EQ(pages[0]->parentWidget(), owner.get());
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_EQ(frame->CurrentPage(), replacement);
    EXPECT_EQ(frame->Pages()[0].title, longTitle);

    frame->SetFrameFlag(0);
    EXPECT_FALSE(replacement->isVisible());
    frame->SetFrameFlag(1);
    EXPECT_TRUE(replacement->isVisible());
    EXPECT_EQ(frame->CurrentPage(), replacement);
}

TEST_F(ExplorerFrameTest, APageDestroyedElsewhereLeavesNoRecord) {
    std::vector<QWidget*> pages = AddPages(3);
    frame->ActivatePage(pages[1]);
    delete pages[1];
    EXPECT_EQ(frame->GetPageCount(), 2);
    EXPECT_EQ(frame->CurrentPage(), pages[0]);
}

}  // namespace
