// The tile grid: rows that wrap, the category page's borders, vertical scrolling.

#include "pagetestsupport.h"
#include "ui/games/gamepage.h"
#include "ui/games/mygameframe.h"
#include "skin/skinbutton.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks where child widgets land when a grid flows them left to right into rows, and how the
// surrounding height, collapsing and scrolling follow from that. Each test loads the client skin
// before it builds a grid or page, fills it with bare widgets from MakeChildren, triggers a layout
// and compares exact pixels. The plain grid is driven from a table of cases, while the page and
// scrolling tests walk one object through successive states, so their later expectations depend on
// the earlier steps.
struct WrapCase {
    const char* name;
    std::vector<QSize> children;
    int width;
    // Needs one entry per child, because the check indexes it by the child's number.
    std::vector<QPoint> places;  // expected, in order
    int contentHeight;
};

// The returned pointers own the widgets, so the vector has to outlive every use the grid makes of
// the raw pointers.
std::vector<std::unique_ptr<QWidget>> MakeChildren(const std::vector<QSize>& sizes) {
    std::vector<std::unique_ptr<QWidget>> children;
    for (const QSize& size : sizes) {
        children.push_back(std::make_unique<QWidget>());
        children.back()->resize(size);
    }
    return children;
}

TEST(TileGrid, PlainGridWrapsRowsBelowTheTallestChild) {
    pagetest::EnsureClientSkin();
    const WrapCase cases[] = {
        {"empty", {}, 300, {}, 0},
        {"one row", {{100, 50}, {100, 50}}, 300, {{0, 0}, {100, 0}}, 50},
        {"exact fit", {{100, 50}, {100, 50}, {100, 50}}, 300, {{0, 0}, {100, 0}, {200, 0}}, 50},
        {"wraps below the tallest", {{100, 80}, {100, 30}, {150, 40}}, 250,
         {{0, 0}, {100, 0}, {0, 80}}, 120},
        {"too wide stands alone", {{400, 20}, {50, 20}}, 300, {{0, 0}, {0, 20}}, 40},
        {"too wide after another", {{50, 20}, {400, 30}, {50, 10}}, 300,
         {{0, 0}, {0, 20}, {0, 50}}, 60},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMyGameFrame grid;
        grid.InitDialog();
        grid.SetFitHeight(true);
        auto children = MakeChildren(c.children);
        for (auto& child : children) grid.AddChild(child.get(), false, -1);
        CMyGameFrame::Positions positions;
        EXPECT_EQ(grid.ComputeLayout(positions, c.width), c.contentHeight);
        // No case expects a height of 10, so a matching height afterwards must come from FitWidth.
        grid.resize(c.width, 10);
        grid.FitWidth(c.width);
        EXPECT_EQ(grid.height(), c.contentHeight);
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(grid.PlaceOf(children[i].get()), c.places[i]) << "child " << i;
    }
}

TEST(TileGrid, CategoryPageKeepsThreePixelBordersAndSameColumns) {
    pagetest::EnsureClientSkin();
    // Tiles 122 wide in a page 400 wide: three in a row at 3, 128 and 253; the title bar fills
    // the first row alone.
    CGamePage page;
    page.InitDialog();
    page.SetTitle(QStringLiteral("  Flash游戏"));
    page.SetHeaderMode(true);
    auto tiles = MakeChildren(std::vector<QSize>(5, QSize(122, 115)));
    for (auto& tile : tiles) page.AddTile(tile.get(), false, false);
    page.FitWidth(400);
    page.Relayout();
    const int titleBottom = 3 + page.TitleBar()->height() + 3;
    // The page's 400 less a 3 pixel border on either side.
    EXPECT_EQ(page.TitleBar()->width(), 394);
    // Rows are 118 apart, the tile's 115 plus a gap of 3. A fourth tile would start at 378 and end
    // at 500, past the width of 400, so it wraps.
    const QPoint expected[] = {{3, titleBottom},         {128, titleBottom},
                               {253, titleBottom},       {3, titleBottom + 118},
                               {128, titleBottom + 118}};
    for (size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(page.PlaceOf(tiles[i].get()), expected[i]) << "tile " << i;
    // The second row starts at 118 below the first and is 115 high; 6 pixels follow it.
    EXPECT_EQ(page.height(), titleBottom + 118 + 115 + 6);

    // A tile put at the front stands right after the title bar.
    QWidget front;
    front.resize(122, 115);
    page.AddTile(&front, false, true);
    page.Relayout();
    EXPECT_EQ(page.PlaceOf(&front), QPoint(3, titleBottom));
    EXPECT_EQ(page.PlaceOf(tiles[0].get()), QPoint(128, titleBottom));
    // The page holds a plain pointer to this local widget, so it is taken out before the widget
    // goes out of scope.
    page.RemoveTile(&front);
}

TEST(TileGrid, CollapsingKeepsOnlyTheTitleBarAndRemembersTheTiles) {
    pagetest::EnsureClientSkin();
    CGamePage page;
    page.InitDialog();
    page.resize(400, 300);
    page.SetHeaderMode(true);
    auto tiles = MakeChildren(std::vector<QSize>(2, QSize(165, 192)));
    for (auto& tile : tiles) page.AddTile(tile.get(), false, false);
    page.Relayout();
    // Taken before the click, since collapsing changes the height.
    const int expanded = page.height();
    page.OnTitleClicked();
    EXPECT_TRUE(page.IsShownCollapsed());
    EXPECT_EQ(page.ChildCount(), 1);
    EXPECT_LT(page.height(), expanded);
    // Added while collapsed: it comes at the end when expanded again.
    QWidget late;
    late.resize(165, 192);
    // The last argument asks for the front, as in the test above, but the collapsed page puts the
    // tile last.
    page.AddTile(&late, false, true);
    EXPECT_EQ(page.ChildCount(), 1);
    // Shown alone the page is expanded; back in the grid it is collapsed again.
    page.SetHeaderMode(false);
    // The title bar, the two first tiles and the late one.
    EXPECT_EQ(page.ChildCount(), 4);
    EXPECT_EQ(std::prev(page.Children().end())->first, &late);
    page.SetHeaderMode(true);
    EXPECT_TRUE(page.IsShownCollapsed());
    page.RemoveTile(&late);
}

TEST(TileGrid, ScrollsByLinePageThumbAndWheel) {
    pagetest::EnsureClientSkin();
    CMyGameFrame grid;
    grid.InitDialog();
    grid.resize(200, 100);
    // Two tiles side by side would need 300 of the 200 pixels, so each row holds one: 10 rows of
    // 40.
    auto children = MakeChildren(std::vector<QSize>(10, QSize(150, 40)));  // 400 high
    for (auto& child : children) grid.AddChild(child.get(), false, -1);
    grid.Relayout();
    ASSERT_TRUE(grid.IsScrollBarShown());
    const int maximum = grid.ScrollMax();
    EXPECT_EQ(maximum, 400 - 100);
    grid.OnVScroll(CMyGameFrame::SB_LINEDOWN);
    EXPECT_EQ(grid.ScrollPos(), 10);
    EXPECT_EQ(children[1]->y(), 40 - 10);
    // A thumb position past the end is clamped to the maximum, 300.
    grid.OnVScroll(CMyGameFrame::SB_THUMBTRACK, 10000);
    EXPECT_EQ(grid.ScrollPos(), maximum);
    grid.OnVScroll(CMyGameFrame::SB_PAGEUP);
    // A page is the visible height of 100, so this goes from 300 to 200.
    EXPECT_EQ(grid.ScrollPos(), maximum - 100);
    grid.OnVScroll(CMyGameFrame::SB_TOP);
    EXPECT_EQ(grid.ScrollPos(), 0);
    // Starts from 0 after SB_TOP. Only the sign counts: the position goes 30, 60, 60, 30.
    for (int delta : {-120, -720, 0, 120}) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&grid, &wheel);
    }
    EXPECT_EQ(grid.ScrollPos(), 30);  // 30 + 30 + 0 - 30, however large the delta

    // Content that fits hides the bar and scrolls back.
    for (size_t i = 2; i < children.size(); ++i) grid.RemoveChild(children[i].get());
    // Two tiles take 80 of the 100 pixels. The position is still 30 from the wheel, so the zero
    // below shows a real reset.
    grid.Relayout();
    EXPECT_FALSE(grid.IsScrollBarShown());
    EXPECT_EQ(grid.ScrollPos(), 0);
    EXPECT_EQ(children[1]->pos(), QPoint(0, 40));
}

}  // namespace
