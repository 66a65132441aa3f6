/*
 * Puts a CSkinEdit on a skinned dialog and compares the edit's own pixels with the dialog's cached
 * picture at the same place, first as laid out and then after a move, while checking that the text
 * is still drawn on top.
 */
#include "skin/skinedit.h"

#include "skin/skin.h"
#include "skin/skindialog.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

using skintest::Rgb;

TEST(SkinEdit, ShowsTheDialogPictureBehindItsText) {
    skintest::SkinBuilder skin;
    QImage stripes = skintest::Solid(8, 8, QColor(200, 220, 240));
    // Vertical stripes make a background that is shifted sideways show up; a plain colour would
    // match at any offset.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) stripes.setPixelColor(x, y, QColor(170, 200, 230));
    skin.AddImage("Edge", skintest::Solid(10, 10, QColor(40, 80, 120)));
    skin.AddImage("Stripes", stripes);
    skin.AddFace(skintest::Face("GeneralDialog", "Dialog",
                                {{"LeftTopImage", "Edge"},
                                 {"TopImage", "Edge"},
                                 {"RightTopImage", "Edge"},
                                 {"LeftImage", "Edge"},
                                 {"RightImage", "Edge"},
                                 {"LeftBottomImage", "Edge"},
                                 {"BottomImage", "Edge"},
                                 {"RightBottomImage", "Edge"},
                                 {"CenterImage", "Stripes"}}));
    ASSERT_TRUE(skin.Load());

    CSkinDialog dialog;
    dialog.resize(300, 120);
    auto* edit = new CSkinEdit(&dialog);
    edit->setGeometry(30, 40, 200, 30);
    QFont font = edit->font();
    // A size in pixels keeps the text's width independent of the screen's resolution, so the
    // columns from 150 on stay free of it.
    font.setPixelSize(16);
    edit->setFont(font);
    edit->setText("玩家 Player");
    dialog.show();

    const QImage own = skintest::Grab(edit);
    // The right part, past the text and inside the frame, is the dialog's picture.
    for (int y = 8; y < 22; ++y)
        for (int x = 150; x < 190; ++x)
            ASSERT_EQ(Rgb(own, x, y), Rgb(dialog.Cache(), 30 + x, 40 + y)) << x << "," << y;
    // The text itself is drawn: dark pixels in its first part.
    int dark = 0;
    // The darker stripe has a grey value of 194, so the background adds nothing to this count.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) dark += qGray(own.pixel(x, y)) < 80;
    EXPECT_GT(dark, 20);

    // After a resize the background still matches its new place.
    edit->setGeometry(34, 50, 240, 30);
    const QImage moved = skintest::Grab(edit);
    EXPECT_EQ(moved.size(), QSize(240, 30));
    for (int x = 200; x < 230; ++x)
        ASSERT_EQ(Rgb(moved, x, 15), Rgb(dialog.Cache(), 34 + x, 65)) << x;
}
