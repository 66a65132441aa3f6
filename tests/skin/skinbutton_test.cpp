/*
 * Checks what CSkinButton draws and how face keys, button state and the parent shape the result.
 * The fixture registers images and faces in SetUp, a test may add more, and Load then makes them
 * available before the dialog is shown and buttons are placed on it. Tests grab a widget into a
 * picture and compare pixels with known colours, or with the dialog's Cache where the button lets
 * it through. Positions in a button's picture count from its own corner, those in the cache from
 * the dialog's.
 */
#include "skin/skinbutton.h"

#include "skin/skin.h"
#include "skin/skindialog.h"
#include "skin/skinframesimple.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>

using skintest::Rgb;

namespace {

const QColor kEdge(40, 80, 120), kRight(120, 40, 80);
const QColor kStripeA(220, 230, 240), kStripeB(180, 200, 220);  // centre columns 0-3, 4-7
const QColor kNormal(0, 100, 0), kHover(0, 160, 0), kDown(0, 0, 160), kDisabled(128, 128, 128);
const QColor kCapL(200, 0, 0), kMid1(0, 200, 0), kMid2(0, 0, 200), kCapR(200, 200, 0);

QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

// 20 x 10: the left half opaque, the right half transparent.
QImage HalfTransparent(QColor colour) {
    QImage image = skintest::Solid(20, 10, Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) image.setPixelColor(x, y, colour);
    return image;
}

// 30 x 10: caps of 5 and a 20-wide middle of two halves.
QImage Slices() {
    QImage image(30, 10, QImage::Format_ARGB32);
    for (int x = 0; x < 30; ++x) {
        // Columns 0-4 and 25-29 are the caps, 5-14 and 15-24 the halves of the middle; two
        // different halves make a mirrored copy distinguishable from a plain one.
        const QColor c = x < 5 ? kCapL : x < 15 ? kMid1 : x < 25 ? kMid2 : kCapR;
        for (int y = 0; y < 10; ++y) image.setPixelColor(x, y, c);
    }
    return image;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// SetUp only collects the skin, so that a test can still add faces before Load. dialog_ is
// declared last and thus destroyed first, together with the buttons it owns, while skin_ still
// exists.
class SkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.AddImage("Edge", skintest::Solid(12, 12, kEdge));
        skin_.AddImage("Right", skintest::Solid(12, 12, kRight));
        QImage stripes = skintest::Solid(8, 8, kStripeA);
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 8; ++x) stripes.setPixelColor(x, y, kStripeB);
        skin_.AddImage("Stripes", stripes);
        // The 12-pixel edges leave a centre that starts at (12, 12); the right edge has a colour
        // of its own, so a test can tell it from the centre after a resize.
        skin_.AddFace(skintest::Face("GeneralDialog", "Dialog",
                                     {{"LeftTopImage", "Edge"},
                                      {"TopImage", "Edge"},
                                      {"RightTopImage", "Edge"},
                                      {"LeftImage", "Edge"},
                                      {"RightImage", "Right"},
                                      {"LeftBottomImage", "Edge"},
                                      {"BottomImage", "Edge"},
                                      {"RightBottomImage", "Edge"},
                                      {"CenterImage", "Stripes"}}));

        skin_.AddImage("Half", HalfTransparent(kNormal));
        skin_.AddImage("Normal", skintest::Solid(33, 17, kNormal));
        skin_.AddImage("Hover", skintest::Solid(4, 4, kHover));
        skin_.AddImage("Down", skintest::Solid(4, 4, kDown));
        skin_.AddImage("Disabled", skintest::Solid(4, 4, kDisabled));
        skin_.AddImage("Slices", Slices());
        const Keys states = {{"NormalImage", "Normal"},
                             {"HoverImage", "Hover"},
                             {"DownImage", "Down"},
                             {"DisableImage", "Disabled"}};
        skin_.AddFace(skintest::Face("States", "Button", states));
        skin_.AddFace(skintest::Face("NoHover", "Button", {{"NormalImage", "Normal"}}));
        skin_.AddFace(skintest::Face("Half", "Button", {{"NormalImage", "Half"}}));
        skin_.AddFace(skintest::Face("Slices", "Button",
                                     {{"NormalImage", "Slices"},
                                      {"DrawType", "1"},
                                      {"LeftWidth", "5"},
                                      {"RightWidth", "5"}}));
        // A dialog face that carries a button key: if it were read as a button face, the button
        // would turn to the hover colour.
        skin_.AddFace(skintest::Face("WrongType", "Dialog", {{"NormalImage", "Hover"}}));
    }

    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    void Load() { ASSERT_TRUE(skin_.Load()); }

    void ShowDialog(int w, int h) {
        dialog_.resize(w, h);
        dialog_.show();
    }

    CSkinButton* AddButton(const QString& face, QRect geometry) {
        auto* button = new CSkinButton(face, &dialog_);
        button->setGeometry(geometry);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        button->show();
        return button;
    }

    void Hover(CSkinButton* button) {
        // sendEvent delivers at once and does not take ownership, so the event may live on the
        // stack, and no real mouse is involved.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(button, &enter);
    }

    skintest::SkinBuilder skin_;
    CSkinDialog dialog_;
};

}  // namespace

TEST_F(SkinButtonTest, TransparentPixelsShowTheDialogPictureAlsoAfterAResize) {
    Load();
    ShowDialog(300, 200);
    // The transparent right half covers x 280..299: centre up to 287, the right edge from 288.
    CSkinButton* button = AddButton("Half", QRect(260, 100, 40, 20));
    auto check = [&](int W, QColor atRightEdge) {
        SCOPED_TRACE(W);
        const QImage picture = skintest::Grab(&dialog_);
        const QImage own = skintest::Grab(button);
        // The 20 x 10 image fills 40 x 20, so its seam lies at x 280; the checks keep a few pixels
        // away from it and from the borders, where scaling may mix colours.
        for (int y = 102; y < 118; ++y) {
            for (int x = 263; x < 277; ++x)
                ASSERT_EQ(Rgb(picture, x, y), C(kNormal)) << x << "," << y;
            for (int x = 283; x < 298; ++x) {
                ASSERT_EQ(Rgb(picture, x, y), Rgb(dialog_.Cache(), x, y)) << x << "," << y;
                ASSERT_EQ(Rgb(own, x - 260, y - 100), Rgb(dialog_.Cache(), x, y)) << x << "," << y;
            }
        }
        EXPECT_EQ(Rgb(picture, 295, 110), C(atRightEdge));
    };
    check(300, kRight);
    // Centre column 295 - 12 = 283: 283 mod 16 = 11, a mirrored copy of column 4.
    dialog_.resize(400, 260);
    // The button has not moved, but the right edge now starts at 388, so x 295 falls into the
    // centre; a button that kept the old background would still show the edge colour.
    check(400, kStripeB);
}

TEST_F(SkinButtonTest, StateImagesFollowDisabledDownHoverNormal) {
    Load();
    ShowDialog(300, 200);
    struct Case {
        const char* name;
        // pressed goes through Qt's setDown, keptDown through the button's own SetDown; both lead
        // to the down image, as does a checked button.
        bool disabled, pressed, checked, keptDown, hover;
        QColor expected;
    } cases[] = {
        {"normal", false, false, false, false, false, kNormal},
        {"hover", false, false, false, false, true, kHover},
        {"pressed", false, true, false, false, false, kDown},
        {"pressed and hover", false, true, false, false, true, kDown},
        {"checked", false, false, true, false, false, kDown},
        {"kept down and hover", false, false, false, true, true, kDown},
        {"kept down", false, false, false, true, false, kDown},
        {"disabled and kept down", true, false, false, true, false, kDisabled},
        {"disabled and hover", true, false, false, false, true, kDisabled},
        {"disabled and checked", true, false, true, false, false, kDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkinButton* button = AddButton("States", QRect(50, 50, 40, 20));
        // setCheckable comes first because setChecked does nothing on a button that is not
        // checkable.
        button->setCheckable(c.checked);
        button->setChecked(c.checked);
        button->setDown(c.pressed);
        button->SetDown(c.keptDown);
        button->setEnabled(!c.disabled);
        if (c.hover) Hover(button);
        EXPECT_EQ(Rgb(skintest::Grab(button), 20, 10), C(c.expected));
        delete button;
    }

    // Without a hover image the parent's picture shows while the mouse is over the button.
    CSkinButton* button = AddButton("NoHover", QRect(50, 50, 40, 20));
    EXPECT_EQ(Rgb(skintest::Grab(button), 20, 10), C(kNormal));
    Hover(button);
    EXPECT_EQ(Rgb(skintest::Grab(button), 20, 10), Rgb(dialog_.Cache(), 70, 60));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHover());
    EXPECT_EQ(Rgb(skintest::Grab(button), 20, 10), C(kNormal));
}

TEST_F(SkinButtonTest, ThreeSlicesKeepTheCapsAndTileTheMiddleSideways) {
    Load();
    ShowDialog(300, 200);
    CSkinButton* button = AddButton("Slices", QRect(40, 40, 100, 20));
    const QImage picture = skintest::Grab(button);
    // The middle is 90 wide and filled with 20-wide copies, each second one mirrored, so the
    // pattern repeats after 40. Columns 25-44 are a mirrored copy, with kMid2 first; column 94 is
    // offset 89, and 89 % 40 = 9 is kMid1 again, where the last copy is cut off.
    const std::pair<int, QColor> row[] = {
        {0, kCapL},  {4, kCapL},  {5, kMid1},  {14, kMid1}, {15, kMid2}, {24, kMid2}, {25, kMid2},
        {34, kMid2}, {35, kMid1}, {44, kMid1}, {45, kMid1}, {94, kMid1}, {95, kCapR}, {99, kCapR}};
    for (const auto& [x, colour] : row) {
        EXPECT_EQ(Rgb(picture, x, 0), C(colour)) << x;
        EXPECT_EQ(Rgb(picture, x, 9), C(colour)) << x;
    }
    // Slices are drawn at the image's height: below it the dialog shows.
    EXPECT_EQ(Rgb(picture, 50, 10), Rgb(dialog_.Cache(), 90, 50));

    // Narrower than both caps: no middle, the right cap drawn over the left one.
    button->resize(8, 20);
    // The right cap starts at 8 - 5 = 3 and so covers columns 3 and 4 of the left cap.
    const QImage narrow = skintest::Grab(button);
    EXPECT_EQ(Rgb(narrow, 2, 5), C(kCapL));
    EXPECT_EQ(Rgb(narrow, 3, 5), C(kCapR));
    EXPECT_EQ(Rgb(narrow, 7, 5), C(kCapR));
}

TEST_F(SkinButtonTest, SizeKeysResizeTheButton) {
    // Key order decides: AutoSize works only after NormalImage, when there is an image to measure.
    // A Width without Height gives height 0. With DrawType 1 the Height applies but the Width does
    // not, whether DrawType comes first or last.
    struct Case {
        const char* face;
        Keys keys;
        QSize expected;  // from 50 x 20
    } cases[] = {
        {"Sized", {{"Width", "80"}, {"Height", "30"}}, {80, 30}},
        {"WidthOnly", {{"Width", "80"}}, {80, 0}},
        {"Auto", {{"NormalImage", "Normal"}, {"AutoSize", "1"}}, {33, 17}},
        {"AutoOff", {{"NormalImage", "Normal"}, {"AutoSize", "0"}}, {50, 20}},
        {"AutoFirst", {{"AutoSize", "1"}, {"NormalImage", "Normal"}}, {50, 20}},
        {"SlicesSized", {{"DrawType", "1"}, {"Width", "80"}, {"Height", "26"}}, {50, 26}},
        {"SizedSlices", {{"Height", "26"}, {"Width", "80"}, {"DrawType", "1"}}, {50, 26}},
    };
    for (const Case& c : cases) skin_.AddFace(skintest::Face(c.face, "Button", c.keys));
    Load();
    for (const Case& c : cases) {
        CSkinButton button("");
        button.resize(50, 20);
        EXPECT_TRUE(button.SetSkin(c.face));
        EXPECT_EQ(button.size(), c.expected) << c.face;
    }
}

TEST_F(SkinButtonTest, CaptionAlignPicksTheTextFormat) {
    const std::pair<const char*, unsigned> cases[] = {
        {"Top", 0x8021},   {"Bottom", 0x8029}, {"Left", 0x8024},
        {"Right", 0x8026}, {"Middle", 0x8025},
    };
    for (const auto& [align, format] : cases)
        skin_.AddFace(
            skintest::Face(std::string("Align") + align, "Button", {{"CaptionAlign", align}}));
    Load();
    for (const auto& [align, format] : cases) {
        CSkinButton button(QString("Align") + align);
        // These buttons are never shown, so PreSubclassWindow is called by hand before the format
        // is read.
        button.PreSubclassWindow();
        EXPECT_EQ(button.CaptionFormat(), format) << align;
    }
}

TEST_F(SkinButtonTest, CaptionIsDrawnInTheFaceColourOrEngravedWhenDisabled) {
    // Red is the low byte here, the reverse of Qt's 0xRRGGBB order.
    skin_.AddFace(skintest::Face("Red", "Button", {{"FontColor", "0x000000FF"}}));
    Load();
    ShowDialog(300, 200);
    CSkinButton* button = AddButton("Red", QRect(40, 40, 120, 40));
    QFont font = button->font();
    font.setPixelSize(20);
    button->setFont(font);
    auto redPixels = [&] {
        const QImage picture = skintest::Grab(button);
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                // The limits are loose so that smoothed glyph edges count too; the stripes behind
                // the button have green at 200 or more, so they never count.
                count += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
            }
        return count;
    };
    EXPECT_EQ(redPixels(), 0);  // no text, no caption
    button->setText("确定 OK");
    EXPECT_GT(redPixels(), 20);
    button->setEnabled(false);
    EXPECT_EQ(redPixels(), 0);
    // Zero red pixels would also result from drawing nothing, so the disabled picture is compared
    // with one without text.
    const QImage engraved = skintest::Grab(button);
    button->setText("");
    EXPECT_NE(engraved, skintest::Grab(button));  // the engraved text was there
}

TEST_F(SkinButtonTest, AFaceThatCannotBeReadKeepsTheImagesAndResetsTheDrawType) {
    Load();
    ShowDialog(300, 200);
    CSkinButton* button = AddButton("Slices", QRect(40, 40, 100, 20));
    ASSERT_EQ(button->DrawType(), 1);
    EXPECT_TRUE(button->SetSkin(""));
    EXPECT_EQ(button->FaceName(), "Slices");
    EXPECT_EQ(button->DrawType(), 1);

    // Failure resets the draw type but keeps the pictures, so a caller that ignores the result
    // gets the old image drawn another way.
    EXPECT_FALSE(button->SetSkin("WrongType"));
    EXPECT_EQ(button->DrawType(), 0);
    // The same slices image, now stretched over the whole button.
    const QImage picture = skintest::Grab(button);
    // Row 15 lies below the 10-pixel slice height, where the dialog would show if slices were
    // still drawn. Stretched to 100, each cap covers about 16 columns.
    EXPECT_EQ(Rgb(picture, 2, 15), C(kCapL));
    EXPECT_EQ(Rgb(picture, 97, 15), C(kCapR));
    EXPECT_FALSE(button->SetSkin("Missing"));
    EXPECT_EQ(Rgb(skintest::Grab(button), 2, 15), C(kCapL));
}

TEST_F(SkinButtonTest, AnimatedStateImagesRestartAndPauseWithTheButton) {
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                       qRgb(0, 0, 0)};
    // Both files hold the same frames, but as separate images, so moving to the hover state counts
    // as a change of image.
    for (const char* name : {"AnimA", "AnimB"}) {
        const std::string path = skin_.dir().File(std::string(name) + ".gif");
        testsupport::WriteFile(
            path, skintest::MakeGif(1, 1, palette, {{0}, {1}, {2}}, {5, 0, 20}).toStdString());
        skin_.AddResource("<Image Name=\"" + std::string(name) + "\">" + path + "</Image>");
    }
    skin_.AddFace(
        skintest::Face("Anim", "Button", {{"NormalImage", "AnimA"}, {"HoverImage", "AnimB"}}));
    Load();
    ShowDialog(300, 200);
    uint32_t now = 5000;
    // Not made with AddButton, because the fake clock has to be in place before the button is
    // shown.
    auto* button = new CSkinButton("Anim", &dialog_);
    button->Animation().SetClock([&now] { return now; });
    button->setGeometry(20, 40, 30, 20);
    button->show();

    auto shown = [&] { return Rgb(skintest::Grab(button), 15, 10); };
    EXPECT_EQ(shown(), 0xFF0000u);
    EXPECT_EQ(button->Animation().CumulativeDelays(), (std::vector<uint32_t>{50, 150, 350}));
    now += 60;
    button->Animation().OnTimer();
    EXPECT_EQ(shown(), 0x00FF00u);

    Hover(button);  // another image: frame 0 again
    EXPECT_EQ(shown(), 0xFF0000u);
    now += 160;
    button->Animation().OnTimer();
    EXPECT_EQ(shown(), 0x0000FFu);

    button->hide();
    EXPECT_FALSE(button->Animation().TimerActive());
    // From the hover start this is 160 + 70 = 230 ms, which would be blue; red after showing
    // proves the restart.
    now += 70;
    button->show();
    EXPECT_TRUE(button->Animation().TimerActive());
    EXPECT_EQ(shown(), 0xFF0000u);
}

TEST_F(SkinButtonTest, OnASimpleFrameTheFrameColourShowsThrough) {
    Load();
    CSkinFrameSimple frame;
    frame.SetBkColor(QColor(250, 240, 10));
    frame.resize(100, 60);
    // A child of the local frame, deleted with it. Its transparent half covers columns 20-39, so
    // column 35 shows the frame.
    auto* button = new CSkinButton("Half", &frame);
    button->setGeometry(10, 10, 40, 20);
    frame.show();
    const QImage picture = skintest::Grab(button);
    EXPECT_EQ(Rgb(picture, 5, 10), C(kNormal));
    EXPECT_EQ(Rgb(picture, 35, 10), qRgb(250, 240, 10) & 0xFFFFFFu);
}

TEST_F(SkinButtonTest, AButtonHandsItsOwnPictureToButtonsOnIt) {
    Load();
    ShowDialog(300, 200);
    CSkinButton* outer = AddButton("States", QRect(20, 40, 100, 50));
    auto* inner = new CSkinButton("Half", outer);
    inner->setGeometry(10, 10, 40, 20);
    inner->show();
    skintest::Grab(outer);  // the outer button draws first
    // Column 35 is in the transparent half, so the colour comes from outer; the dialog's own
    // picture would give a stripe colour.
    EXPECT_EQ(Rgb(skintest::Grab(inner), 35, 10), C(kNormal));
}
