/*
 * Checks that moves asked for between BeginDeferLayout() and EndDeferLayout() change no geometry
 * until the batch ends, and that the last move of a widget then counts. A widget deleted meanwhile
 * makes EndDeferLayout() return false, while the others still move. Outside a batch a move applies
 * at once.
 */
#include "skin/deferlayout.h"

#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QRect>
#include <QWidget>

TEST(DeferLayout, MovesWaitForTheEndOfTheBatchAndApplyInOrder) {
    skintest::EnsureApp();
    QWidget parent;
    auto* a = new QWidget(&parent);
    auto* b = new QWidget(&parent);
    a->setGeometry(0, 0, 10, 10);
    b->setGeometry(0, 0, 10, 10);

    BeginDeferLayout();
    DeferMoveWindow(a, QRect(5, 6, 30, 40));
    // Takes left, top, right and bottom, not a size: 110 - 10 = 100 wide and 70 - 20 = 50 high.
    DeferMoveWindowCoords(b, 10, 20, 110, 70);
    DeferMoveWindow(a, QRect(7, 8, 20, 20));  // the later move wins
    EXPECT_EQ(a->geometry(), QRect(0, 0, 10, 10));
    EXPECT_EQ(b->geometry(), QRect(0, 0, 10, 10));
    EXPECT_TRUE(EndDeferLayout());
    EXPECT_EQ(a->geometry(), QRect(7, 8, 20, 20));
    EXPECT_EQ(b->geometry(), QRect(10, 20, 100, 50));

    // Closed: moves happen at once.
    DeferMoveWindowCoords(b, 1, 2, 3, 4);
    EXPECT_EQ(b->geometry(), QRect(1, 2, 2, 2));
}

TEST(DeferLayout, AWindowDestroyedMeanwhileIsSkipped) {
    skintest::EnsureApp();
    QWidget parent;
    auto* gone = new QWidget(&parent);
    auto* stays = new QWidget(&parent);
    BeginDeferLayout();
    DeferMoveWindow(gone, QRect(1, 1, 5, 5));
    DeferMoveWindow(stays, QRect(2, 2, 6, 6));
    delete gone;
    EXPECT_FALSE(EndDeferLayout());
    EXPECT_EQ(stays->geometry(), QRect(2, 2, 6, 6));

    // An empty batch opens and closes.
    BeginDeferLayout();
    EXPECT_TRUE(EndDeferLayout());
    DeferMoveWindow(stays, QRect(3, 3, 7, 7));
    EXPECT_EQ(stays->geometry(), QRect(3, 3, 7, 7));
}
