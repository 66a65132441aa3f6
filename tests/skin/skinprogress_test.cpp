/*
 * Checks how a progress bar paints its track and fill from skin pictures, and how its face sets
 * its size. The fixture registers pictures and one face; a test may add faces of its own, then
 * calls Load() and only after that gives a bar its face by name. Painting is checked by comparing
 * single pixels of a grey picture or a grabbed window, which works because the pieces of the Bar
 * face differ in colour.
 */
#include "skin/skinprogress.h"

#include "skin/skin.h"
#include "skin/skinframesimple.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QPainter>

#include <climits>

using skintest::Rgb;

namespace {

// Track pieces and fill pieces in colours of their own; the fill caps are two-coloured so that a
// probe tells which of their columns was drawn.
const QColor kTrackL(10, 20, 200), kTrackM(200, 200, 210), kTrackR(10, 20, 120);
const QColor kFillA(200, 0, 0), kFillB(150, 0, 0);  // fill-left column 0, columns 1-3
const QColor kFillM(0, 180, 0);
const QColor kFillC(0, 0, 150), kFillD(0, 0, 250);  // fill-right columns 0-2, column 3
const QColor kBack(90, 90, 90);

QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

// The argument first colours the one odd column, which is column 3 and not column 0 when
// lastColumnDiffers is set. Cap(kFillD, kFillC, true) gives kFillC in columns 0 to 2 and kFillD in
// column 3.
QImage Cap(QColor first, QColor rest, bool lastColumnDiffers) {
    QImage image = skintest::Solid(4, 10, rest);
    const int x = lastColumnDiffers ? 3 : 0;
    for (int y = 0; y < 10; ++y) image.setPixelColor(x, y, first);
    return image;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

const Keys kBarKeys = {{"LeftImage", "TL"},       {"MiddleImage", "TM"},
                       {"RightImage", "TR"},      {"FillLeftImage", "FL"},
                       {"FillMiddleImage", "FM"}, {"FillRightImage", "FR"}};

class SkinProgressTest : public ::testing::Test {
protected:
    // Load() is left to the tests, because two of them register more faces first and every AddFace
    // call has to come before it.
    void SetUp() override {
        skin_.AddImage("TL", skintest::Solid(4, 10, kTrackL));
        skin_.AddImage("TM", skintest::Solid(8, 10, kTrackM));
        skin_.AddImage("TR", skintest::Solid(4, 10, kTrackR));
        skin_.AddImage("FL", Cap(kFillA, kFillB, false));
        skin_.AddImage("FM", skintest::Solid(8, 10, kFillM));
        skin_.AddImage("FR", Cap(kFillD, kFillC, true));
        skin_.AddImage("Tall", skintest::Solid(4, 16, kTrackL));
        skin_.AddFace(skintest::Face("Bar", "Progress", kBarKeys));
    }

    // The bar drawn over (0, 0, width, 20) of a grey picture.
    static QImage Draw(CSkinProgress& bar, int width) {
        QImage picture = skintest::Solid(width, 20, kBack);
        QPainter painter(&picture);
        bar.DrawBar(painter, QRect(0, 0, width, 20));
        return picture;
    }

    skintest::SkinBuilder skin_;
};

}  // namespace

TEST_F(SkinProgressTest, FillFollowsThePositionOverTheTrack) {
    ASSERT_TRUE(skin_.Load());
    // The fill is (position - lower) * 200 / (upper - lower) pixels long. 1 of 0..100 gives 2
    // pixels, shared by column 0 of the left cap and column 3 of the right cap; 4 gives 8, exactly
    // two caps of 4. 150 gives 300, so the right cap would stand at 296 and column 199 still shows
    // the middle piece. Equal or reversed bounds, and positions at or below the lower bound, leave
    // the track alone.
    struct Case {
        const char* name;
        // INT_MAX - INT_MIN is 4294967295, which does not fit an int, and neither does 200 *
        // INT_MAX, so the two overflow cases need wider arithmetic.
        int lower, upper, position;
        std::vector<std::pair<int, QColor>> probes;  // x at the bar's middle row
    } cases[] = {
        {"1 of 100: one column of each cap",
         0,
         100,
         1,
         {{0, kFillA}, {1, kFillD}, {2, kTrackL}, {4, kTrackM}, {199, kTrackR}}},
        {"500 of 0..1000: half the bar",
         0,
         1000,
         500,
         {{0, kFillA},
          {1, kFillB},
          {4, kFillM},
          {95, kFillM},
          {96, kFillC},
          {99, kFillD},
          {100, kTrackM},
          {195, kTrackM},
          {196, kTrackR}}},
        {"empty range: the track only",
         0,
         0,
         0,
         {{0, kTrackL}, {4, kTrackM}, {100, kTrackM}, {199, kTrackR}}},
        {"empty range with a position", 50, 50, 60, {{0, kTrackL}, {100, kTrackM}}},
        {"reversed range", 100, 0, 50, {{0, kTrackL}, {100, kTrackM}}},
        {"position 0: the track only", 0, 100, 0, {{0, kTrackL}, {100, kTrackM}}},
        {"below the lower bound", 10, 100, 5, {{0, kTrackL}, {100, kTrackM}}},
        {"exactly both caps, no middle",
         0,
         100,
         4,
         {{0, kFillA}, {3, kFillB}, {4, kFillC}, {7, kFillD}, {8, kTrackM}}},
        {"at the upper bound: the whole bar",
         0,
         100,
         100,
         {{0, kFillA}, {100, kFillM}, {195, kFillM}, {196, kFillC}, {199, kFillD}}},
        {"above the upper bound: cut at the edge", 0, 100, 150, {{0, kFillA}, {199, kFillM}}},
        {"widest range does not overflow", INT_MIN, INT_MAX, INT_MAX, {{0, kFillA}, {199, kFillD}}},
        {"huge position does not overflow", 0, 1, INT_MAX, {{0, kFillA}, {199, kFillM}}},
        {"lower bound counts: 60 of 50..150",
         50,
         150,
         60,
         {{0, kFillA}, {19, kFillD}, {20, kTrackM}}},
    };
    // One bar goes through all the cases, so SetRange has to replace both bounds and the position;
    // a leftover value would shift the next fill.
    CSkinProgress bar;
    bar.SetSkin("Bar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar.SetRange(c.lower, c.upper, c.position);
        const QImage picture = Draw(bar, 200);
        for (const auto& [x, colour] : c.probes) EXPECT_EQ(Rgb(picture, x, 10), C(colour)) << x;
        // Pieces 10 high are centred in the 20-pixel rectangle.
        EXPECT_EQ(Rgb(picture, 100, 4), C(kBack));
        // (20 - 10) / 2 = 5, so the pieces cover rows 5 to 14, and rows 4 and 15 stay grey.
        EXPECT_EQ(Rgb(picture, 100, 5), Rgb(picture, 100, 10));
        EXPECT_EQ(Rgb(picture, 100, 15), C(kBack));
    }
    // SetPos keeps the range.
    bar.SetRange(0, 1000, 0);
    bar.SetPos(500);
    EXPECT_EQ(bar.FillLength(200), 100);
    EXPECT_EQ(Rgb(Draw(bar, 200), 99, 10), C(kFillD));
}

// Track and fill are each drawn complete or not at all. NoTrackRight lacks one track piece, so
// column 150 shows the grey ground although the other two exist, while its complete fill covers
// columns 0 to 99. NoFillMiddle lacks one fill piece, so even its left cap gives way to the track
// at column 0.
TEST_F(SkinProgressTest, MissingPiecesAreNotDrawn) {
    skin_.AddFace(skintest::Face("NoTrackRight", "Progress",
                                 {{"LeftImage", "TL"},
                                  {"MiddleImage", "TM"},
                                  {"FillLeftImage", "FL"},
                                  {"FillMiddleImage", "FM"},
                                  {"FillRightImage", "FR"}}));
    skin_.AddFace(skintest::Face("NoFillMiddle", "Progress",
                                 {{"LeftImage", "TL"},
                                  {"MiddleImage", "TM"},
                                  {"RightImage", "TR"},
                                  {"FillLeftImage", "FL"},
                                  {"FillRightImage", "FR"}}));
    ASSERT_TRUE(skin_.Load());
    CSkinProgress noTrack;
    noTrack.SetSkin("NoTrackRight");
    noTrack.SetRange(0, 100, 50);
    const QImage a = Draw(noTrack, 200);
    EXPECT_EQ(Rgb(a, 50, 10), C(kFillM));
    EXPECT_EQ(Rgb(a, 150, 10), C(kBack));

    CSkinProgress noFill;
    noFill.SetSkin("NoFillMiddle");
    noFill.SetRange(0, 100, 50);
    const QImage b = Draw(noFill, 200);
    EXPECT_EQ(Rgb(b, 0, 10), C(kTrackL));
    EXPECT_EQ(Rgb(b, 50, 10), C(kTrackM));

    // No face at all: nothing.
    CSkinProgress bare;
    bare.SetRange(0, 100, 50);
    const QImage c = Draw(bare, 200);
    EXPECT_EQ(Rgb(c, 0, 10), C(kBack));
    EXPECT_EQ(Rgb(c, 50, 10), C(kBack));
}

TEST_F(SkinProgressTest, FaceSizesTheBar) {
    struct Case {
        const char* face;
        // Keys take effect in the order listed, and a vector of pairs keeps both order and
        // repeats. AutoSize takes its height from the left picture already set: after LeftImage,
        // the 4 x 16 Tall turns 30 into 16, while AutoSize listed first leaves 30.
        Keys keys;
        QSize expected;  // from 200 x 30
    } cases[] = {
        {"HeightOnly", {{"Height", "20"}}, {200, 20}},
        {"WidthOnly", {{"Width", "80"}}, {200, 0}},
        {"AutoAfterLeft", {{"LeftImage", "Tall"}, {"AutoSize", "1"}}, {200, 16}},
        {"AutoBeforeLeft", {{"AutoSize", "1"}, {"LeftImage", "Tall"}}, {200, 30}},
        {"AutoOff", {{"LeftImage", "Tall"}, {"AutoSize", "0"}}, {200, 30}},
        {"LaterKeyWins", {{"Height", "12"}, {"Height", "14"}}, {200, 14}},
        {"WrongType", {{"Height", "20"}}, {200, 30}},
    };
    // A face registered as a Button sets no size on a progress bar, yet FaceName() still returns
    // its name.
    for (const Case& c : cases)
        skin_.AddFace(skintest::Face(
            c.face, std::string(c.face) == "WrongType" ? "Button" : "Progress", c.keys));
    ASSERT_TRUE(skin_.Load());
    for (const Case& c : cases) {
        CSkinProgress bar;
        bar.resize(200, 30);
        bar.SetSkin(c.face);
        EXPECT_EQ(bar.size(), c.expected) << c.face;
        EXPECT_EQ(bar.FaceName(), c.face);
    }
}

TEST_F(SkinProgressTest, TheWindowDrawsTheBarOverItsParent) {
    ASSERT_TRUE(skin_.Load());
    CSkinFrameSimple parent;
    parent.SetBkColor(kBack);
    parent.resize(300, 100);
    auto* bar = new CSkinProgress(&parent);
    bar->setGeometry(20, 20, 200, 20);
    bar->SetSkin("Bar");
    // 25 of 100 on 200 pixels fills 50, so in the parent's coordinates the fill runs from column
    // 20 to 69 and the track from 70 to 219. Row 30 is the bar's middle row, 20 + 10.
    bar->SetRange(0, 100, 25);
    parent.show();
    const QImage picture = skintest::Grab(&parent);
    EXPECT_EQ(Rgb(picture, 20, 30), C(kFillA));
    EXPECT_EQ(Rgb(picture, 60, 30), C(kFillM));
    EXPECT_EQ(Rgb(picture, 69, 30), C(kFillD));
    EXPECT_EQ(Rgb(picture, 70, 30), C(kTrackM));
    EXPECT_EQ(Rgb(picture, 219, 30), C(kTrackR));
    // Above and below the 10-high pieces the parent shows.
    EXPECT_EQ(Rgb(picture, 100, 22), C(kBack));
}
