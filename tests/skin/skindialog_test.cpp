/*
 * Shows CSkinDialog windows dressed in a small synthetic skin and compares painted pixels, window
 * mask, margins and hit-test codes with values worked out from the image sizes. The fixture's
 * SetUp registers images and faces and loads them; each test then creates its own dialog, whose
 * first show initialises it and builds the cached picture and the mask. After that, a resize or
 * SetSkin has to refresh both. The last test runs without the fixture, to see the dialog with no
 * skin at all.
 */
#include "skin/skindialog.h"

#include "skin/skin.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

using skintest::Rgb;

namespace {

// Each piece has colours of its own, so a single probed pixel tells which image was painted there
// and which half of it. None is white, because white marks cut corner pixels and an empty inside.
const QColor kLT(200, 0, 0), kRT(0, 0, 200), kLB(150, 0, 150), kRB(255, 128, 0);
const QColor kTopA(0, 150, 0), kTopB(0, 90, 0);       // columns 0-1, 2-3 of the 4-wide top
const QColor kLeftA(150, 150, 0), kLeftB(90, 90, 0);  // rows 0-1, 2-3 of the 4-high left
const QColor kRightA(0, 150, 150), kRightB(0, 90, 90);
const QColor kBottomA(100, 100, 100), kBottomB(60, 60, 60);
const QColor kCenterA(230, 230, 250), kCenterB(200, 200, 240);  // columns 0-3, 4-7
const QColor kAlt(255, 0, 128);

// Fills the image with a, then overwrites with b from half the size onwards, by column or by row.
// A width of 4 gives columns 0-1 in a and 2-3 in b; an odd size would give b the extra line.
QImage Halves(int w, int h, QColor a, QColor b, bool columns) {
    QImage image = skintest::Solid(w, h, a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((columns ? x : y) >= (columns ? w : h) / 2) image.setPixelColor(x, y, b);
    return image;
}

// Works on its own copy of the image, so the caller's stays as it was. The points must lie inside
// the image.
QImage WithWhite(QImage image, std::initializer_list<QPoint> points) {
    for (QPoint p : points) image.setPixelColor(p, Qt::white);
    return image;
}

// The order of the pairs is the order of the keys in the face, and it matters: the Reordered face
// below shows a key being passed over because it stands too early.
std::vector<std::pair<std::string, std::string>> BorderKeys(const std::string& centre) {
    std::vector<std::pair<std::string, std::string>> keys = {
        {"LeftTopImage", "LT"}, {"TopImage", "T"},         {"RightTopImage", "RT"},
        {"LeftImage", "L"},     {"RightImage", "R"},       {"LeftBottomImage", "LB"},
        {"BottomImage", "B"},   {"RightBottomImage", "RB"}};
    // An empty centre leaves the key out altogether instead of naming an image that does not
    // exist.
    if (!centre.empty()) keys.emplace_back("CenterImage", centre);
    // The first element spells out std::pair so that the list's element type can be deduced; the
    // bare braces after it convert to that type.
    for (auto [key, value] : {std::pair{"NCLeft", "5"},
                              {"NCTop", "5"},
                              {"NCRight", "5"},
                              {"NCBottom", "5"},
                              {"NCCaption", "30"}})
        keys.emplace_back(key, value);
    return keys;
}

// Corners 12x12 with a few white pixels, edges with two-coloured halves so that mirrored copies
// show, a two-coloured centre.
class SkinDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.AddImage("LT", WithWhite(skintest::Solid(12, 12, kLT), {{0, 0},
                                                                      {1, 0},
                                                                      {2, 0},
                                                                      {0, 1},
                                                                      {1, 1},
                                                                      {2, 1},
                                                                      {0, 2},
                                                                      {1, 2},
                                                                      {2, 2},
                                                                      {9, 9},
                                                                      {11, 11},
                                                                      {10, 0}}));
        skin_.AddImage("T", Halves(4, 12, kTopA, kTopB, true));
        // The corner starts at W-12, so image column 2 lands on W-10, the first column of the
        // 10x10 square at the right, and column 1 lands on W-11, just outside it.
        skin_.AddImage("RT", WithWhite(skintest::Solid(12, 12, kRT), {{9, 0},
                                                                      {10, 0},
                                                                      {11, 0},
                                                                      {9, 1},
                                                                      {10, 1},
                                                                      {11, 1},
                                                                      {9, 2},
                                                                      {10, 2},
                                                                      {11, 2},
                                                                      {2, 2},
                                                                      {1, 2}}));
        // The side edges are 6 wide and the bottom edge 10 high, both less than the 12x12 corners,
        // so the centre has to reach past the corners' inner borders to meet them.
        skin_.AddImage("L", Halves(6, 4, kLeftA, kLeftB, false));
        skin_.AddImage("R", Halves(6, 4, kRightA, kRightB, false));
        skin_.AddImage("LB", WithWhite(skintest::Solid(12, 12, kLB), {{0, 11}}));
        skin_.AddImage("B", Halves(4, 10, kBottomA, kBottomB, true));
        skin_.AddImage("RB", WithWhite(skintest::Solid(12, 12, kRB), {{11, 11}}));
        skin_.AddImage("C", Halves(8, 8, kCenterA, kCenterB, true));
        skin_.AddImage("Alt", skintest::Solid(12, 12, kAlt));
        // The face a dialog takes when no SetSkin call names another.
        skin_.AddFace(skintest::Face("GeneralDialog", "Dialog", BorderKeys("C")));
        skin_.AddFace(skintest::Face("NoCentre", "Dialog", BorderKeys("")));
        skin_.AddFace(skintest::Face("ButtonKind", "Button", {{"LeftTopImage", "Alt"}}));
        // TopImage stands before LeftTopImage: only LeftTopImage is read.
        skin_.AddFace(
            skintest::Face("Reordered", "Dialog", {{"TopImage", "Alt"}, {"LeftTopImage", "Alt"}}));
        // A fatal failure in SetUp keeps the test body from running against a skin that did not
        // load.
        ASSERT_TRUE(skin_.Load());
    }

    // Outlives the dialogs, which are locals of the test bodies.
    skintest::SkinBuilder skin_;
};

struct Probe {
    int x, y;
    QColor colour;
};

void ExpectProbes(const QImage& picture, const std::vector<Probe>& probes) {
    // QColor::rgb() has 0xFF in its alpha byte, so the mask removes it before comparing: kLT gives
    // 0xFFC80000, which becomes 0xC80000.
    for (const Probe& p : probes)
        EXPECT_EQ(Rgb(picture, p.x, p.y), p.colour.rgb() & 0xFFFFFF)
            << "at " << p.x << "," << p.y << " of " << picture.width() << "x" << picture.height();
}

}  // namespace

TEST_F(SkinDialogTest, DrawsCornersEdgesAndCentreAtEverySize) {
    CSkinDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    ASSERT_TRUE(dialog.IsInitialised());

    // Probes valid at every size: corners at their places, edges and centre tiled from the
    // top-left corner with every second copy mirrored.
    auto common = [](int W, int H) {
        // The top edge starts at x = 12 in copies of 4: 12-15 read A A B B, the mirrored copy at
        // 16-19 reads B B A A, and 20 starts with A again. The centre starts at x = 6 in copies of
        // 8, so 6-9 are A, 10-17 are B and 18-25 are A.
        return std::vector<Probe>{
            {5, 5, kLT},           {W - 6, 5, kRT},        {5, H - 6, kLB},
            {W - 6, H - 6, kRB},   {5, H - 12, kLB},       {12, 5, kTopA},
            {14, 5, kTopB},        {16, 5, kTopB},         {18, 5, kTopA},
            {20, 5, kTopA},        {2, 12, kLeftA},        {2, 14, kLeftB},
            {2, 16, kLeftB},       {2, 18, kLeftA},        {W - 3, 12, kRightA},
            {W - 3, 14, kRightB},  {12, H - 5, kBottomA},  {14, H - 5, kBottomB},
            {6, 20, kCenterA},     {10, 20, kCenterB},     {14, 20, kCenterB},
            {18, 20, kCenterA},    {22, 20, kCenterA},     {W - 7, 100, kCenterA},
            {W - 6, 100, kRightA}, {22, H - 11, kCenterA}, {20, H - 10, kBottomA}};
    };
    // Probes whose colour depends on the size: where the tiling ends at the far edges.
    std::vector<Probe> at300 = common(300, 200);
    // At x = 287 the top edge is 275 pixels in: copy 68, column 3, not mirrored, hence B. At width
    // 400, x = 387 is 375 in: copy 93, column 3, mirrored, hence A. The other far probes follow
    // the same sum, with copies of 8 for the centre.
    at300.insert(at300.end(),
                 {{287, 5, kTopB}, {287, 195, kBottomB}, {2, 187, kLeftA}, {288, 100, kCenterB}});
    ExpectProbes(skintest::Grab(&dialog), at300);

    // The dialog is already visible here, so the picture has to be rebuilt by the resize itself.
    dialog.resize(400, 260);
    std::vector<Probe> at400 = common(400, 260);
    at400.insert(at400.end(),
                 {{387, 5, kTopA}, {387, 255, kBottomA}, {2, 247, kLeftB}, {388, 100, kCenterA}});
    const QImage grabbed = skintest::Grab(&dialog);
    // Checked first, because the far probes would read outside a picture that had kept the old
    // size.
    ASSERT_EQ(grabbed.size(), QSize(400, 260));
    ExpectProbes(grabbed, at400);
}

TEST_F(SkinDialogTest, RegionDropsExactlyTheWhiteCornerPixels) {
    CSkinDialog dialog;
    for (QSize size : {QSize(300, 200), QSize(400, 260)}) {
        // The first round sizes a dialog that is still hidden, the second one that is already
        // shown, so both ways of arriving at a mask are covered.
        dialog.resize(size);
        dialog.show();
        const int W = size.width(), H = size.height();
        // Starts from the full window and takes away each pixel that has to go. Comparing whole
        // regions also catches a pixel cut by mistake anywhere else.
        QRegion expected(0, 0, W, H);
        // Top-left: the 3x3 block and (9, 9); (10, 0) and (11, 11) lie outside the 10x10 square.
        expected -= QRegion(0, 0, 3, 3);
        expected -= QRegion(9, 9, 1, 1);
        // Top-right: the 3x3 block and (W-10, 2); (W-11, 2) lies outside the square.
        expected -= QRegion(W - 3, 0, 3, 3);
        expected -= QRegion(W - 10, 2, 1, 1);
        // The white pixel (0, 11) of the 12 high corner lands on row H-12+11 = H-1; the
        // bottom-right one lands on (W-1, H-1) in the same way.
        expected -= QRegion(0, H - 1, 1, 1);
        expected -= QRegion(W - 1, H - 1, 1, 1);
        EXPECT_EQ(dialog.mask(), expected) << W << "x" << H;
    }
}

TEST_F(SkinDialogTest, WithoutCentreImageTheInsideIsWhiteAndCutNearSmallCorners) {
    // Corners of 4x4: white inside pixels that fall into the corner squares are cut as well.
    skin_.AddImage("SmallCorner", skintest::Solid(4, 4, kLT));
    std::vector<std::pair<std::string, std::string>> small;
    for (const char* key : {"LeftTopImage", "TopImage", "RightTopImage", "LeftImage", "RightImage",
                            "LeftBottomImage", "BottomImage", "RightBottomImage"})
        small.emplace_back(key, "SmallCorner");
    skin_.AddFace(skintest::Face("Small", "Dialog", small));
    // Loads a second time because SmallCorner and Small were added after SetUp's Load.
    ASSERT_TRUE(skin_.Load());

    CSkinDialog dialog;
    dialog.resize(100, 80);
    // Has to come before show: keys absent from a face keep their earlier values, so a dialog that
    // had first loaded GeneralDialog would still have its centre image.
    dialog.SetSkin("NoCentre");
    dialog.show();
    EXPECT_EQ(Rgb(skintest::Grab(&dialog), 50, 40), 0xFFFFFFu);
    // White alone does not cut a pixel; it must also lie in one of the corner squares.
    EXPECT_TRUE(dialog.mask().contains(QPoint(50, 40)));

    dialog.SetSkin("Small");
    const QImage picture = skintest::Grab(&dialog);
    // (8, 8) is past the 4 pixels of corner and edges, so it is bare white, yet still within the
    // square 0-9. At the far end the squares start at 90 and 70, which puts (91, 71) inside as
    // well.
    EXPECT_EQ(Rgb(picture, 8, 8), 0xFFFFFFu);
    EXPECT_FALSE(dialog.mask().contains(QPoint(8, 8)));    // white inside, in the top-left square
    EXPECT_FALSE(dialog.mask().contains(QPoint(91, 71)));  // and in the bottom-right one
    EXPECT_TRUE(dialog.mask().contains(QPoint(8, 14)));    // white inside, below the square
    EXPECT_TRUE(dialog.mask().contains(QPoint(2, 2)));     // the corner image itself
}

TEST_F(SkinDialogTest, AFaceOfAnotherKindOrAKeyOutOfOrderChangesNothingItShouldNot) {
    CSkinDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    // Both are kept as values, so a later rebuild in the dialog cannot change what is compared.
    const QImage before = dialog.Cache();
    const QRegion mask = dialog.mask();

    // One face exists with the type Button, the other name is unknown; either must leave picture,
    // mask and margins as they were.
    for (const char* face : {"ButtonKind", "Missing"}) {
        dialog.SetSkin(face);
        EXPECT_EQ(dialog.Cache(), before) << face;
        EXPECT_EQ(dialog.mask(), mask) << face;
        EXPECT_EQ(dialog.NCCaption(), 30) << face;
    }

    // The face has neither a centre nor margins, so this call also shows that a new face is laid
    // over the old values instead of resetting them.
    dialog.SetSkin("Reordered");
    const QImage after = skintest::Grab(&dialog);
    EXPECT_EQ(Rgb(after, 5, 5), kAlt.rgb() & 0xFFFFFF);        // LeftTopImage was read
    EXPECT_EQ(Rgb(after, 14, 5), kTopB.rgb() & 0xFFFFFF);      // TopImage kept the earlier one
    EXPECT_EQ(Rgb(after, 10, 20), kCenterB.rgb() & 0xFFFFFF);  // keys absent: kept as well
    EXPECT_EQ(dialog.NCCaption(), 30);
}

TEST_F(SkinDialogTest, FaceIsOnlyStoredUntilTheDialogIsInitialised) {
    CSkinDialog dialog;
    dialog.resize(200, 100);
    dialog.SetSkin("NoCentre");
    EXPECT_FALSE(dialog.IsInitialised());
    EXPECT_EQ(dialog.FaceName(), "NoCentre");
    EXPECT_TRUE(dialog.Cache().isNull());
    EXPECT_EQ(dialog.NCCaption(), 0);
    dialog.show();
    EXPECT_EQ(dialog.NCCaption(), 30);
    // GeneralDialog would have put its tinted centre here, so white proves that the stored name
    // was used at initialisation.
    EXPECT_EQ(Rgb(dialog.Cache(), 100, 50), 0xFFFFFFu);  // the face it was given
}

TEST_F(SkinDialogTest, HitTestFindsBordersGripAndCaption) {
    CSkinDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    // HitTest takes screen positions, so the offsets below are added to the window's place on the
    // screen.
    const QPoint o = dialog.frameGeometry().topLeft();
    // Offsets from the window's top-left corner; the window is 300 x 200 and every margin is 5,
    // the caption 30: the grip reaches 15 pixels from the bottom-right corner both ways.
    const std::tuple<int, int, int> cases[] = {
        {299, 199, HTBOTTOMRIGHT},
        {285, 185, HTBOTTOMRIGHT},
        {284, 190, HTCLIENT},
        {285, 184, HTCLIENT},
        {0, 0, HTTOPLEFT},
        {5, 5, HTTOPLEFT},
        {5, 6, HTLEFT},
        {0, 194, HTLEFT},
        {0, 195, HTBOTTOMLEFT},
        {295, 0, HTTOPRIGHT},
        {295, 100, HTRIGHT},
        {295, 184, HTRIGHT},
        {100, 5, HTTOP},
        {100, 6, HTCAPTION},
        {100, 30, HTCAPTION},
        {100, 31, HTCLIENT},
        {100, 195, HTBOTTOM},
        {6, 100, HTCLIENT},
    };
    // The left and top limits are inclusive, so a margin of 5 covers 0 to 5, while right and
    // bottom start at 300-5 = 295 and 200-5 = 195. The caption is measured from the window's top,
    // so it takes rows 6 to 30. The grip starts at 285 and 185 and goes before the right border:
    // (295, 184) is still HTRIGHT.
    for (const auto& [x, y, hit] : cases)
        EXPECT_EQ(dialog.HitTest(o + QPoint(x, y)), hit) << x << "," << y;
}

TEST(SkinDialogHitTest, WithoutMarginsOnlyTheOuterLeftAndTopLinesAreBorders) {
    // A QWidget needs a running QApplication, and there is no fixture here to provide for it.
    skintest::EnsureApp();
    CSkinDialog dialog;  // no skin manager: every margin stays 0
    dialog.resize(300, 200);
    dialog.show();
    const QPoint o = dialog.frameGeometry().topLeft();
    // With the inclusive limit at 0 the lines x = 0 and y = 0 still count as borders. The right
    // and bottom limits become 300 and 200, which no pixel inside reaches.
    const std::tuple<int, int, int> cases[] = {
        {0, 0, HTTOPLEFT}, {0, 100, HTLEFT},     {100, 0, HTTOP},
        {1, 1, HTCLIENT},  {299, 199, HTCLIENT}, {100, 1, HTCLIENT},
    };
    for (const auto& [x, y, hit] : cases)
        EXPECT_EQ(dialog.HitTest(o + QPoint(x, y)), hit) << x << "," << y;
}
