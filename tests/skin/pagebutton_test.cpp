/*
 * Tests CPageButton tabs inside a parent that records the activate and close events they send. The
 * fixture builds a skin of plain colours, so a single pixel of a grabbed tab tells which slice,
 * state or close button was painted there. Tests add tabs to the shared strip, drive them by calls
 * or hand-made events, and read back the record, the geometry or the picture. Activation is
 * expected as soon as the call returns, but close requests are posted, so processEvents() has to
 * run before they are counted.
 */
#include "skin/pagebutton.h"

#include "skin/skin.h"
#include "skin/skinframesimple.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

using skintest::Rgb;

namespace {

// The states share both cap colours and differ only in the middle one, so a state can be
// recognised only from a pixel between the caps.
const QColor kNormal(0, 100, 0), kHover(0, 160, 0), kSelect(0, 0, 200), kCapL(200, 0, 0),
    kCapR(200, 200, 0), kClose(250, 60, 60), kBack(90, 90, 90);

// QColor::rgb() sets the alpha byte to 0xFF; the mask drops it, so kClose becomes 0xFA3C3C and
// compares equal to a colour read with Rgb().
QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

// Records what the tabs tell their parent.
class TabStrip : public CSkinFrameSimple {
public:
    TabStrip() { SetBkColor(kBack); }
    std::vector<CPageButton*> activated;
    std::vector<QWidget*> closed;

protected:
    bool event(QEvent* e) override {
        if (e->type() == kPageActivateEvent) {
            activated.push_back(static_cast<CPageActivateEvent*>(e)->Tab());
            return true;
        }
        if (e->type() == kPageCloseEvent) {
            // One entry is added per close event, whatever page it carries, so an unchanged count
            // means that no such event arrived.
            closed.push_back(static_cast<CPageCloseEvent*>(e)->Page());
            return true;
        }
        return CSkinFrameSimple::event(e);
    }
};

class PageButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Caps 6 wide, middles 8 wide, all 24 high; a 12-by-12 close button.
        for (auto [state, colour] : {std::pair{"Normal", kNormal}, std::pair{"Hover", kHover},
                                     std::pair{"Select", kSelect}}) {
            skin_.AddImage(std::string(state) + "L", skintest::Solid(6, 24, kCapL));
            skin_.AddImage(std::string(state) + "M", skintest::Solid(8, 24, colour));
            skin_.AddImage(std::string(state) + "R", skintest::Solid(6, 24, kCapR));
        }
        skin_.AddImage("X", skintest::Solid(12, 12, kClose));
        std::vector<std::pair<std::string, std::string>> keys;
        for (const char* state : {"Normal", "Hover", "Select"}) {
            keys.emplace_back(std::string(state) + "Image_Left", std::string(state) + "L");
            keys.emplace_back(std::string(state) + "Image_Middle", std::string(state) + "M");
            keys.emplace_back(std::string(state) + "Image_Right", std::string(state) + "R");
        }
        keys.emplace_back("CloseButton", "TabClose");
        skin_.AddFace(skintest::Face("Explorer_PageButton", "Button", keys));
        skin_.AddFace(
            skintest::Face("TabClose", "Button", {{"NormalImage", "X"}, {"AutoSize", "1"}}));
        ASSERT_TRUE(skin_.Load());
        strip_.resize(400, 100);
        // A child counts as visible only while its parent is, so the isVisible() checks on close
        // buttons need the strip shown.
        strip_.show();
    }

    // The strip is the tab's Qt parent and deletes it. A page local to a test dies before the
    // strip, so the tab outlives it.
    CPageButton* AddTab(bool closable, QWidget* page) {
        auto* tab = new CPageButton(closable, &strip_);
        tab->setGeometry(10, 10, 120, 24);
        tab->SetSkin("Explorer_PageButton");
        tab->SetPageWnd(page);
        tab->show();
        return tab;
    }

    static void DoubleClick(QWidget* w) {
        const QPointF at(5, 5);
        // Sent straight to w, without a press or release around it. The point (5, 5) lies on the
        // left cap, away from the close button.
        QMouseEvent press(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    skintest::SkinBuilder skin_;
    // Declared after skin_, so it is destroyed first and the tabs go while the skin builder still
    // exists.
    TabStrip strip_;
};

}  // namespace

TEST_F(PageButtonTest, SelectingActivatesOnce) {
    QWidget page;
    CPageButton* tab = AddTab(false, &page);
    tab->SetSelected(true);
    tab->SetSelected(true);
    ASSERT_EQ(strip_.activated.size(), 1u);
    EXPECT_EQ(strip_.activated[0], tab);
    EXPECT_TRUE(tab->IsSelected());
    // A click on the selected tab sends nothing; deselecting sends nothing either.
    tab->click();
    tab->SetSelected(false);
    EXPECT_EQ(strip_.activated.size(), 1u);
    // A click selects an unselected tab.
    tab->click();
    EXPECT_EQ(strip_.activated.size(), 2u);
    EXPECT_TRUE(tab->IsSelected());
    EXPECT_EQ(tab->GetPageWnd(), &page);
}

TEST_F(PageButtonTest, OnlyClosableTabsClose) {
    QWidget page;
    CPageButton* fixed = AddTab(false, &page);
    EXPECT_EQ(fixed->CloseButton(), nullptr);
    DoubleClick(fixed);
    // Handling events first makes the empty list meaningful: a request wrongly posted would have
    // arrived by now.
    QApplication::processEvents();
    EXPECT_TRUE(strip_.closed.empty());

    CPageButton* closable = AddTab(true, &page);
    ASSERT_NE(closable->CloseButton(), nullptr);
    DoubleClick(closable);
    // Posted: the parent hears of it once events are handled.
    EXPECT_TRUE(strip_.closed.empty());
    QApplication::processEvents();
    ASSERT_EQ(strip_.closed.size(), 1u);
    EXPECT_EQ(strip_.closed[0], &page);

    closable->SetSelected(true);
    closable->CloseButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(strip_.closed.size(), 2u);

    // A page gone before the parent gets to the request: nothing to close.
    auto* gone = new QWidget;
    closable->SetPageWnd(gone);
    DoubleClick(closable);
    // The page must die between posting and delivery, so the delete stands after the double click
    // and before processEvents().
    delete gone;
    QApplication::processEvents();
    EXPECT_EQ(strip_.closed.size(), 2u);
}

TEST_F(PageButtonTest, CloseButtonSitsAtTheRightWhileSelected) {
    QWidget page;
    CPageButton* tab = AddTab(true, &page);
    CSkinButton* close = tab->CloseButton();
    EXPECT_FALSE(close->isVisible());
    tab->SetSelected(true);
    ASSERT_TRUE(close->isVisible());
    EXPECT_EQ(close->size(), QSize(12, 12));
    for (QSize size : {QSize(120, 24), QSize(200, 30), QSize(60, 21)}) {
        tab->resize(size);
        // At 200 by 30 the button goes to x = 200 - 12 - 6 = 182 and y = 18 / 2 = 9; at height 21
        // the division rounds 4.5 down to 4.
        EXPECT_EQ(close->pos(), QPoint(size.width() - 12 - 6, (size.height() - 12) / 2))
            << size.width();
    }
    tab->SetSelected(false);
    EXPECT_FALSE(close->isVisible());
}

TEST_F(PageButtonTest, StatesDrawTheirThreeSlices) {
    QWidget page;
    CPageButton* tab = AddTab(true, &page);
    // Grabs the tab anew on each call, so a probe sees the state as it is then. Row 12 is halfway
    // down the 24-high tab.
    auto probe = [&](int x) { return Rgb(skintest::Grab(tab), x, 12); };
    EXPECT_EQ(probe(0), C(kCapL));
    EXPECT_EQ(probe(5), C(kCapL));
    EXPECT_EQ(probe(60), C(kNormal));
    // The right cap covers columns 114 to 119 of the 120-wide tab, so this is its first column.
    EXPECT_EQ(probe(114), C(kCapR));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(tab, &enter);
    EXPECT_EQ(probe(60), C(kHover));
    tab->SetSelected(true);
    EXPECT_EQ(probe(60), C(kSelect));  // selected wins over hover
    // The close button's transparent room shows the tab's picture around it.
    const QImage picture = skintest::Grab(tab);
    // The close button spans columns 102 to 113. Column 108 is inside it, and 101 below is the
    // last one to its left.
    EXPECT_EQ(Rgb(picture, 120 - 6 - 6, 12), C(kClose));
    EXPECT_EQ(Rgb(picture, 120 - 6 - 13, 12), C(kSelect));

    // Narrower than both caps: no middle, the right cap over the left.
    tab->SetSelected(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tab, &leave);
    tab->resize(10, 24);
    const QImage narrow = skintest::Grab(tab);
    EXPECT_EQ(Rgb(narrow, 3, 12), C(kCapL));
    // At width 10 the right cap starts at 10 - 6 = 4 and covers the left cap's last two columns,
    // leaving it 0 to 3.
    EXPECT_EQ(Rgb(narrow, 4, 12), C(kCapR));
}
