/*
 * Places skin frames inside a green parent widget and checks their mask, their cached picture and
 * what the parent shows through the cut corners. Becoming visible with the parent initialises a
 * frame, and InitDialog does so directly; until then there is no picture. Other tests cover a face
 * with an image missing, the simple frame's colour and the keys that would close an ordinary
 * dialog.
 */
#include "skin/skinframe.h"

#include "skin/skin.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>

using skintest::Rgb;

namespace {

const QColor kMagenta(255, 0, 255);
const QColor kCorner(30, 60, 90), kEdge(90, 120, 150);
const QColor kParent(0, 200, 0);

// One image serves all four corners without being mirrored, so the magenta pixels sit at the same
// three offsets in each.
QImage Corner() {
    QImage image = skintest::Solid(8, 8, kCorner);
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1)}) image.setPixelColor(p, kMagenta);
    image.setPixelColor(2, 2, Qt::white);  // white is not this frame's key colour
    return image;
}

class SkinFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.AddImage("Corner", Corner());
        skin_.AddImage("Edge", skintest::Solid(8, 8, kEdge));
        std::vector<std::pair<std::string, std::string>> keys = {
            {"LeftTopImage", "Corner"},  {"TopImage", "Edge"},
            {"RightTopImage", "Corner"}, {"LeftImage", "Edge"},
            {"RightImage", "Edge"},      {"LeftBottomImage", "Corner"},
            {"BottomImage", "Edge"},     {"RightBottomImage", "Corner"}};
        skin_.AddFace(skintest::Face("GeneralDialog", "Dialog", keys));
        // Relies on RightBottomImage being the last entry of the list.
        keys.pop_back();  // no RightBottomImage
        skin_.AddFace(skintest::Face("Incomplete", "Dialog", keys));
        ASSERT_TRUE(skin_.Load());

        parent_.resize(200, 150);
        // Without this the parent would not paint its palette colour, and the tests could not tell
        // where it shows through.
        parent_.setAutoFillBackground(true);
        QPalette pal = parent_.palette();
        pal.setColor(QPalette::Window, kParent);
        parent_.setPalette(pal);
    }

    // Declared before the parent, so it is destroyed after it and after the frames the parent
    // owns.
    skintest::SkinBuilder skin_;
    QWidget parent_;
};

}  // namespace

TEST_F(SkinFrameTest, IsAChildDrawnWithItsBorderAndCutAtMagentaCorners) {
    auto* frame = new CSkinFrame(&parent_);
    frame->setGeometry(20, 10, 100, 80);
    parent_.show();
    ASSERT_FALSE(frame->isWindow());
    ASSERT_TRUE(frame->IsInitialised());

    QRegion expected(0, 0, 100, 80);
    // The corners are 8x8, so the far ones start at 100-8 = 92 and 80-8 = 72.
    for (QPoint corner : {QPoint(0, 0), QPoint(92, 0), QPoint(0, 72), QPoint(92, 72)})
        for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1)})
            expected -= QRegion(QRect(corner + p, QSize(1, 1)));
    EXPECT_EQ(frame->mask(), expected);

    // Grabs the parent, not the frame, because the effect of the mask shows only against what lies
    // behind. Positions are therefore shifted by the frame's place, (20, 10).
    const QImage picture = skintest::Grab(&parent_);
    EXPECT_EQ(Rgb(picture, 20 + 5, 10 + 5), kCorner.rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(picture, 20 + 2, 10 + 2), 0xFFFFFFu);  // the white corner pixel stays
    EXPECT_EQ(Rgb(picture, 20 + 50, 10 + 1), kEdge.rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(picture, 20 + 50, 10 + 40), 0xFFFFFFu);       // white inside
    EXPECT_EQ(Rgb(picture, 20, 10), kParent.rgb() & 0xFFFFFF);  // cut away: the parent shows

    // The lower right corner image now starts at (52, 42), where its first magenta pixel is cut.
    frame->resize(60, 50);
    EXPECT_EQ(frame->Cache().size(), QSize(60, 50));
    EXPECT_FALSE(frame->mask().contains(QPoint(52, 42)));  // the corner moved with the size
    EXPECT_TRUE(frame->mask().contains(QPoint(59, 49)));
}

TEST_F(SkinFrameTest, WithoutAllEightImagesItShowsNoPictureOfItsOwn) {
    auto* frame = new CSkinFrame(&parent_);
    frame->SetSkin("Incomplete");
    frame->setGeometry(20, 10, 100, 80);
    parent_.show();
    EXPECT_TRUE(frame->Cache().isNull());
    // QWidget::mask() returns an empty region when no mask is set, so this does not mean that
    // everything is cut away.
    EXPECT_TRUE(frame->mask().isEmpty());  // no region set
    const QImage picture = skintest::Grab(&parent_);
    EXPECT_EQ(Rgb(picture, 20 + 50, 10 + 40), kParent.rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(picture, 20 + 2, 10 + 2), kParent.rgb() & 0xFFFFFF);
}

TEST_F(SkinFrameTest, LoadsItsFaceBeforeInitialisationButDrawsOnlyAfter) {
    CSkinFrame frame(&parent_);
    frame.resize(50, 40);
    frame.SetSkin("GeneralDialog");
    EXPECT_FALSE(frame.IsInitialised());
    EXPECT_TRUE(frame.Cache().isNull());
    // Initialises the frame without showing it or its parent, and the picture appears at the size
    // set earlier.
    frame.InitDialog();
    EXPECT_TRUE(frame.IsInitialised());
    EXPECT_EQ(frame.Cache().size(), QSize(50, 40));

    frame.SetFrameFlag(1);
    EXPECT_EQ(frame.FrameFlag(), 1);
}

TEST_F(SkinFrameTest, EnterAndEscapeNeverCloseAFrame) {
    auto* frame = new CSkinFrameSimple(&parent_);
    frame->setGeometry(0, 0, 50, 50);
    parent_.show();
    ASSERT_TRUE(frame->isVisible());
    // QDialog closes on Escape by default, and Enter may press a default button; a frame embedded
    // in a page would then vanish from it.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(frame, &press);
        EXPECT_TRUE(frame->isVisible()) << key;
    }
    // Called directly as well, since code can reach these without any key.
    frame->accept();
    frame->reject();
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(SkinFrameTest, SimpleFrameIsPaintedInItsColour) {
    auto* frame = new CSkinFrameSimple(&parent_);
    frame->setGeometry(10, 10, 50, 50);
    parent_.show();
    // (30, 30) in the parent is (20, 20) in the frame, well inside; white is the colour before any
    // is set.
    EXPECT_EQ(Rgb(skintest::Grab(&parent_), 30, 30), 0xFFFFFFu);
    frame->SetBkColor(QColor(10, 20, 30));
    EXPECT_EQ(Rgb(skintest::Grab(&parent_), 30, 30), qRgb(10, 20, 30) & 0xFFFFFFu);
}
