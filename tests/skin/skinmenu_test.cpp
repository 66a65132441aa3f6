#include "skin/skinmenu.h"

#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

using skintest::Rgb;

namespace {

// Menu 218 of the client, as far as these tests need it.
std::vector<MenuResourceItem> Resource() {
    return {
        {0, "View", MF_POPUP, {{32785, "大图模式", 0, {}}, {32786, "列表模式", 0, {}}}},
        {0,
         "More",
         MF_POPUP,
         {{32792, "个人主页", 0, {}},
          {0, "", MF_SEPARATOR, {}},
          {32793, "上传下载", MF_CHECKED, {}},
          {32797, "官方网站", MF_GRAYED, {}},
          {0, "Sub", MF_POPUP, {{40001, "深处", 0, {}}}}}},
        {0, "Tabs", MF_POPUP, {{0, "", MF_SEPARATOR, {}}, {32799, "关闭所有窗口", 0, {}}}},
    };
}

class SkinMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { skintest::EnsureApp(); }
    void SetUp() override { ASSERT_TRUE(menu_.LoadMenu(Resource())); }

    // Opens the menu and returns its picture.
    static QImage Shown(CSkinMenu* menu) {
        menu->popup(QPoint(20, 20));
        QApplication::processEvents();
        return skintest::Grab(menu);
    }

    CSkinMenu menu_;
};

}  // namespace

TEST_F(SkinMenuTest, RebuildsTheDescriptionWithRecords) {
    ASSERT_EQ(menu_.GetMenuItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(menu_.GetSubMenu(i), nullptr) << i;
        EXPECT_EQ(menu_.GetMenuItemID(i), kSubMenuItemId);
    }
    CSkinMenu* more = menu_.GetSubMenu(1);
    ASSERT_EQ(more->GetMenuItemCount(), 5);
    const unsigned ids[] = {32792, 0, 32793, 32797, kSubMenuItemId};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(more->GetMenuItemID(i), ids[i]) << i;
    EXPECT_EQ(more->Record(0)->text, "个人主页");
    EXPECT_TRUE(more->Record(2)->checked);
    EXPECT_FALSE(more->Record(3)->action->isEnabled());
    ASSERT_NE(more->GetSubMenu(4), nullptr);
    EXPECT_EQ(more->GetSubMenu(4)->GetMenuItemID(0), 40001u);

    // Commands, separators and positions that do not exist have no sub-menu.
    EXPECT_EQ(more->GetSubMenu(0), nullptr);
    EXPECT_EQ(more->GetSubMenu(1), nullptr);
    EXPECT_EQ(more->GetSubMenu(5), nullptr);
    EXPECT_EQ(more->GetSubMenu(-1), nullptr);
    EXPECT_EQ(more->Record(9), nullptr);

    // Loading again starts from an empty menu.
    ASSERT_TRUE(menu_.LoadMenu({{7, "only", 0, {}}}));
    EXPECT_EQ(menu_.GetMenuItemCount(), 1);
    EXPECT_EQ(menu_.actions().size(), 1);
}

TEST_F(SkinMenuTest, ItemsAndSeparatorsHaveTheirHeights) {
    CSkinMenu menu;
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 1, "打开"));
    ASSERT_TRUE(menu.AppendMenu(MF_SEPARATOR, 0, ""));
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 2, "关闭"));
    Shown(&menu);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    const int heights[] = {19, 10, 19};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menu.actionGeometry(actions[i]).height(), heights[i]) << i;
    // One under the other.
    EXPECT_EQ(menu.actionGeometry(actions[1]).top(), menu.actionGeometry(actions[0]).bottom() + 1);

    // A sub-menu item is 15 pixels wider than a command with the same text.
    const tagMENUITEM* command = menu_.GetSubMenu(0)->Record(0);
    const tagMENUITEM* sub = menu_.GetSubMenu(1)->Record(4);
    tagMENUITEM sameText;
    sameText.text = sub->text;
    sameText.id = 5;
    const QSize commandSize = menu_.GetSubMenu(1)->MeasureItem(sameText, QSize());
    EXPECT_EQ(menu_.GetSubMenu(1)->MeasureItem(*sub, QSize()).width(), commandSize.width() + 15);
    EXPECT_EQ(menu_.GetSubMenu(0)->MeasureItem(*command, QSize()).height(), 19);
    menu.close();
}

TEST_F(SkinMenuTest, HighlightedAndCheckedItemsShowTheirBands) {
    CSkinMenu* more = menu_.GetSubMenu(1);
    QImage picture = Shown(more);
    const QList<QAction*> actions = more->actions();
    auto probe = [&](const QImage& image, int index) {
        const QRect r = more->actionGeometry(actions[index]);
        return Rgb(image, r.right() - 2, r.top() + 2);  // away from the text
    };
    const QRgb highlight = 0xDCF2FC, checked = 0xB6E0F9;
    EXPECT_EQ(probe(picture, 0), 0xFFFFFFu);
    EXPECT_EQ(probe(picture, 2), checked);
    EXPECT_EQ(probe(picture, 3), 0xFFFFFFu);  // grayed, not checked
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    picture.save(QString(TOVI_SCREENSHOT_DIR) + "/menu_plain.png");

    more->setActiveAction(actions[0]);
    picture = skintest::Grab(more);
    EXPECT_EQ(probe(picture, 0), highlight);
    more->setActiveAction(actions[2]);
    picture = skintest::Grab(more);
    EXPECT_EQ(probe(picture, 2), highlight);  // highlighted wins over checked
    EXPECT_EQ(probe(picture, 0), 0xFFFFFFu);

    // The separator: an etched line across its middle, dark above white.
    const QRect sep = more->actionGeometry(actions[1]);
    const int x = sep.left() + 40;
    EXPECT_EQ(Rgb(picture, x, sep.top() + 5), 0x400080u);
    EXPECT_EQ(Rgb(picture, x, sep.top() + 6), 0xFFFFFFu);
    EXPECT_EQ(Rgb(picture, x, sep.top() + 2), 0xFFFFFFu);

    // A grayed item's text is drawn in the text colour over its disabled rendering.
    const QRect grayed = more->actionGeometry(actions[3]);
    bool sawText = false;
    for (int gx = grayed.left() + 27; gx < grayed.right() && !sawText; ++gx)
        for (int gy = grayed.top(); gy <= grayed.bottom() && !sawText; ++gy)
            sawText = qGray(Rgb(picture, gx, gy)) < 0x40;
    EXPECT_TRUE(sawText);
    more->close();
}

TEST_F(SkinMenuTest, EveryTextEndsClearOfThePanelsBorder) {
    // Chinese and Latin texts, short and long: the last inked column of each item stays a margin
    // away from the item's right end (the panel's border lies just beyond it).
    CSkinMenu menu;
    const char* const texts[] = {"显示Tovi", "退出", "关闭所有窗口", "WWWW"};
    unsigned id = 1;
    for (const char* text : texts) ASSERT_TRUE(menu.AppendMenu(MF_STRING, id++, text));
    const QImage picture = Shown(&menu);
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    picture.save(QString(TOVI_SCREENSHOT_DIR) + "/menu_text_ends.png");
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    for (int i = 0; i < actions.size(); ++i) {
        const QRect item = menu.actionGeometry(actions[i]);
        int lastInk = -1;
        for (int x = item.left(); x <= item.right(); ++x)
            for (int y = item.top(); y <= item.bottom(); ++y)
                if (qGray(Rgb(picture, x, y)) < 160) lastInk = x;
        ASSERT_GE(lastInk, 0) << texts[i];
        EXPECT_LE(lastInk, item.right() - 6) << texts[i];
    }
    menu.close();
}

TEST_F(SkinMenuTest, InsertModifyRemoveKeepRecordsInStep) {
    CSkinMenu* tabs = menu_.GetSubMenu(2);
    // The page-list menu: one item per page inserted by position above the separator.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(
            tabs->InsertMenu(k, MF_BYPOSITION | MF_STRING, 33000 + k, QString("页面%1").arg(k)));
    const unsigned ids[] = {33000, 33001, 33002, 0, 32799};
    ASSERT_EQ(tabs->GetMenuItemCount(), 5);
    ASSERT_EQ(tabs->actions().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->GetMenuItemID(i), ids[i]) << i;
        EXPECT_EQ(tabs->Record(i)->action, tabs->actions()[i]) << i;
    }
    // Inserting before a command; a command that is not there.
    ASSERT_TRUE(tabs->InsertMenu(32799, MF_BYCOMMAND, 32800, "之前"));
    EXPECT_EQ(tabs->GetMenuItemID(4), 32800u);
    EXPECT_FALSE(tabs->InsertMenu(12345, MF_BYCOMMAND, 1, "x"));

    // Modify by command and by position; id 0 keeps the id.
    ASSERT_TRUE(tabs->ModifyMenu(33001, MF_BYCOMMAND | MF_CHECKED, 0, "改名"));
    EXPECT_EQ(tabs->Record(1)->text, "改名");
    EXPECT_EQ(tabs->Record(1)->id, 33001u);
    EXPECT_TRUE(tabs->Record(1)->checked);
    ASSERT_TRUE(tabs->ModifyMenu(0, MF_BYPOSITION | MF_GRAYED, 34000, "新"));
    EXPECT_EQ(tabs->GetMenuItemID(0), 34000u);
    EXPECT_FALSE(tabs->Record(0)->action->isEnabled());
    EXPECT_EQ(CSkinMenu::CommandId(tabs->Record(0)->action), 34000u);
    EXPECT_FALSE(tabs->ModifyMenu(9, MF_BYPOSITION, 1, "x"));

    // Removing by position takes the record of that position, also a separator's.
    ASSERT_TRUE(tabs->RemoveMenu(3, MF_BYPOSITION));
    EXPECT_EQ(tabs->GetMenuItemCount(), 5);
    EXPECT_EQ(tabs->GetMenuItemID(3), 32800u);
    ASSERT_TRUE(tabs->RemoveMenu(32799, MF_BYCOMMAND));
    EXPECT_FALSE(tabs->RemoveMenu(32799, MF_BYCOMMAND));
    ASSERT_EQ(tabs->GetMenuItemCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->Record(i)->action, tabs->actions()[i]) << i;

    // Removing a sub-menu item takes its sub-menu along.
    CSkinMenu* more = menu_.GetSubMenu(1);
    QPointer<CSkinMenu> deep = more->GetSubMenu(4);
    ASSERT_TRUE(more->RemoveMenu(4, MF_BYPOSITION));
    EXPECT_TRUE(deep.isNull());
    EXPECT_EQ(more->GetMenuItemCount(), 4);

    // The radio mark of the view menu.
    CSkinMenu* view = menu_.GetSubMenu(0);
    ASSERT_TRUE(view->CheckMenuRadioItem(0, 1, 1, MF_BYPOSITION));
    EXPECT_FALSE(view->Record(0)->checked);
    EXPECT_TRUE(view->Record(1)->checked);
    EXPECT_EQ(view->CheckMenuItem(32786, MF_BYCOMMAND | MF_UNCHECKED), int{MF_CHECKED});
    EXPECT_FALSE(view->Record(1)->checked);
    EXPECT_EQ(view->EnableMenuItem(32785, MF_BYCOMMAND | MF_GRAYED), int{MF_ENABLED});
    EXPECT_EQ(view->CheckMenuItem(999, MF_BYCOMMAND), -1);
}

TEST_F(SkinMenuTest, TrackingReturnsTheChosenCommand) {
    CSkinMenu* tabs = menu_.GetSubMenu(2);
    // Chosen with the keyboard once the menu is up.
    QTimer::singleShot(0, tabs, [tabs] {
        tabs->setActiveAction(tabs->Record(1)->action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(tabs, &enter);
    });
    EXPECT_EQ(tabs->TrackPopupMenu(QPoint(10, 10)), 32799u);
    // A chosen command does not toggle a check mark.
    EXPECT_FALSE(tabs->Record(1)->checked);
    QTimer::singleShot(0, tabs, [tabs] { tabs->close(); });
    EXPECT_EQ(tabs->TrackPopupMenu(QPoint(10, 10)), 0u);
}

TEST_F(SkinMenuTest, ItemsShowTheirPicturesFromTheImageList) {
    // Two 16 x 15 pictures side by side: red, then green.
    QImage strip(32, 15, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    for (int y = 0; y < 15; ++y)
        for (int x = 16; x < 32; ++x) strip.setPixel(x, y, qRgb(0, 0xC0, 0));
    CSkinMenu* more = menu_.GetSubMenu(1);
    more->SetImageList(strip);
    EXPECT_TRUE(more->SetItemImage(32792, 1));
    EXPECT_TRUE(more->SetItemImage(32797, 0));  // the grayed item
    EXPECT_FALSE(more->SetItemImage(55555, 0));
    EXPECT_EQ(more->Record(0)->imageIndex, 1);

    QImage picture = Shown(more);
    const QList<QAction*> actions = more->actions();
    const QRect home = more->actionGeometry(actions[0]);
    // The picture stands 2 pixels in from the item's corner, the text further right.
    EXPECT_EQ(Rgb(picture, home.left() + 2, home.top() + 2), 0x00C000u);
    EXPECT_EQ(Rgb(picture, home.left() + 17, home.top() + 16), 0x00C000u);
    EXPECT_EQ(Rgb(picture, home.left() + 1, home.top() + 2), 0xFFFFFFu);
    EXPECT_EQ(Rgb(picture, home.left() + 2, home.top() + 17), 0xFFFFFFu);
    // A grayed item's picture is faded into the white.
    const QRect grayed = more->actionGeometry(actions[3]);
    const QColor faded(Rgb(picture, grayed.left() + 5, grayed.top() + 5));
    EXPECT_EQ(faded.red(), 0xFF);
    EXPECT_NEAR(faded.green(), 0x80, 2);
    // Highlighted, the picture is raised by a pixel.
    more->setActiveAction(actions[0]);
    picture = skintest::Grab(more);
    EXPECT_EQ(Rgb(picture, home.left() + 2, home.top() + 1), 0x00C000u);
    EXPECT_EQ(Rgb(picture, home.left() + 2, home.top() + 15), 0x00C000u);
    EXPECT_EQ(Rgb(picture, home.left() + 2, home.top() + 16), 0xDCF2FCu);
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    picture.save(QString(TOVI_SCREENSHOT_DIR) + "/menu_pictures.png");
    more->close();

    // Measuring only: the room's left edge moves past the picture.
    QImage canvas(100, 40, QImage::Format_ARGB32);
    QPainter dc(&canvas);
    const QRect room = more->DrawItemIcon(dc, QRect(10, 5, 80, 19), false, true, false, false,
                                          *more->Record(0));
    EXPECT_EQ(room.left(), 10 + 16 + 6);
    EXPECT_EQ(more->DrawItemIcon(dc, QRect(10, 5, 80, 19), false, false, false, false,
                                 *more->Record(0)),
              QRect(10, 5, 20, 19));
}
