/*
 * Paints statics inside a shown grey parent window and checks picture, border, caption and cursor,
 * mostly by probing pixels of a grab. The fixture loads a skin with one 5 x 5 picture and shows
 * the parent, and AddStatic puts a visible child into it. Pictures come from the skin by name or
 * from a file written into the skin's directory. Wherever a static paints nothing, the parent's
 * grey shows through.
 */
#include "skin/skinstatic.h"

#include "skin/skin.h"
#include "skin/skinframesimple.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

using skintest::Rgb;

namespace {

const QColor kBack(90, 90, 90), kPicture(0, 140, 60), kBorder(200, 0, 0), kFill(250, 230, 0);

QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

class SkinStaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.AddImage("Pic", skintest::Solid(5, 5, kPicture));
        ASSERT_TRUE(skin_.Load());
        parent_.SetBkColor(kBack);
        parent_.resize(200, 100);
        parent_.show();
    }

    CSkinStatic* AddStatic(QRect geometry) {
        auto* s = new CSkinStatic(&parent_);
        s->setGeometry(geometry);
        // The parent is already visible, and Qt keeps a child added to a visible window hidden
        // until the child is shown itself.
        s->show();
        return s;
    }

    // Members are destroyed in reverse order, so parent_ and the statics it owns go before skin_,
    // whose pictures they may still hold.
    skintest::SkinBuilder skin_;
    CSkinFrameSimple parent_;
};

}  // namespace

TEST_F(SkinStaticTest, DrawStylesPlaceThePicture) {
    // Styles 1 and 2 put a one-pixel border and then a one-pixel ring, white or in the fill
    // colour, around a picture that begins at (2, 2). Styles 0 and 3 spread the picture over the
    // whole static and differ only in the cursor. Style 9 is unknown and paints nothing, like 4
    // without a caption.
    struct Case {
        int style;
        QColor corner, inside1, inside2, centre;  // at (0,0), (1,1), (2,2), (20,10)
        Qt::CursorShape cursor;
    } cases[] = {
        {0, kPicture, kPicture, kPicture, kPicture, Qt::ArrowCursor},
        {1, kBorder, Qt::white, kPicture, kPicture, Qt::PointingHandCursor},
        {2, kBorder, kFill, kPicture, kPicture, Qt::ArrowCursor},
        {3, kPicture, kPicture, kPicture, kPicture, Qt::PointingHandCursor},
        {4, kBack, kBack, kBack, kBack, Qt::ArrowCursor},
        {9, kBack, kBack, kBack, kBack, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CSkinStatic* s = AddStatic(QRect(10, 10, 40, 20));
        s->SetDrawStyle(c.style);
        s->SetBorderColor(kBorder);
        s->SetFillColor(kFill);
        ASSERT_TRUE(s->SetImage("Pic"));
        const QImage picture = skintest::Grab(s);
        EXPECT_EQ(Rgb(picture, 0, 0), C(c.corner));
        EXPECT_EQ(Rgb(picture, 1, 1), C(c.inside1));
        EXPECT_EQ(Rgb(picture, 2, 2), C(c.inside2));
        EXPECT_EQ(Rgb(picture, 20, 10), C(c.centre));
        EXPECT_EQ(s->cursor().shape(), c.cursor);
        // Deleting the static also takes it out of the parent, so statics of earlier cases do not
        // pile up at the same place.
        delete s;
    }

    // Without a picture styles 1 and 2 still draw their border and fill.
    CSkinStatic* s = AddStatic(QRect(10, 10, 40, 20));
    s->SetDrawStyle(2);
    s->SetBorderColor(kBorder);
    s->SetFillColor(kFill);
    const QImage picture = skintest::Grab(s);
    EXPECT_EQ(Rgb(picture, 0, 0), C(kBorder));
    EXPECT_EQ(Rgb(picture, 20, 10), C(kFill));
}

TEST_F(SkinStaticTest, PicturesComeAndGo) {
    CSkinStatic* s = AddStatic(QRect(10, 10, 40, 20));
    const SkinImagePtr skinImage = g_pSkinManager->FindImage("Pic");
    ASSERT_TRUE(s->SetImage("Pic"));
    EXPECT_EQ(s->Image(), skinImage);

    // An unknown name leaves the static without a picture; the skin keeps its image.
    EXPECT_FALSE(s->SetImage("Nothing"));
    EXPECT_EQ(s->Image(), nullptr);
    EXPECT_EQ(g_pSkinManager->FindImage("Pic"), skinImage);
    EXPECT_EQ(Rgb(skintest::Grab(s), 20, 10), C(kBack));

    const std::string file = skin_.dir().File("photo.png");
    ASSERT_TRUE(skintest::Solid(3, 3, kBorder).save(QString::fromStdString(file)));
    const std::string empty = skin_.dir().File("empty.png");
    testsupport::WriteFile(empty, "");
    EXPECT_TRUE(s->LoadImageFile(QString::fromStdString(file)));
    EXPECT_EQ(Rgb(skintest::Grab(s), 20, 10), C(kBorder));
    // A weak pointer does not keep the picture alive; a shared one held here would stop expired()
    // below from becoming true.
    const std::weak_ptr<const CSkinImage> first = s->Image();
    EXPECT_FALSE(s->LoadImageFile(QString::fromStdString(empty)));
    EXPECT_EQ(s->Image(), nullptr);
    EXPECT_TRUE(first.expired());  // the decoded picture belonged to the static alone
    EXPECT_FALSE(s->LoadImageFile(QString::fromStdString(skin_.dir().File("missing.png"))));
}

TEST_F(SkinStaticTest, CaptionIsDrawnInTheTextColour) {
    CSkinStatic* s = AddStatic(QRect(10, 10, 120, 30));
    s->SetDrawStyle(4);
    s->SetTextColor(kBorder);
    s->SetCaptionFormat(0x25);  // centred on one line
    QFont big = s->font();
    big.setPixelSize(24);
    s->setFont(big);
    // Filled squares give pixels of the pure text colour, where thin strokes could leave only
    // blended ones that fail the exact comparison.
    s->setText("■■■■");
    const QImage picture = skintest::Grab(s);
    bool sawText = false;
    for (int x = 0; x < 120 && !sawText; ++x) sawText = Rgb(picture, x, 15) == C(kBorder);
    EXPECT_TRUE(sawText);
    EXPECT_EQ(Rgb(picture, 2, 15), C(kBack));  // centred: the left edge stays clear

    // Style 4 with no text draws nothing at all.
    s->setText("");
    const QImage blank = skintest::Grab(s);
    for (int x = 0; x < 120; x += 7) ASSERT_EQ(Rgb(blank, x, 15), C(kBack)) << x;
}

TEST_F(SkinStaticTest, KeptProportionsCentreThePictureInItsArea) {
    // A 100 x 50 picture in a 60 x 60 static: 60 x 30 across the middle, not stretched.
    const std::string file = skin_.dir().File("wide.png");
    ASSERT_TRUE(skintest::Solid(100, 50, kPicture).save(QString::fromStdString(file)));
    // The scale is the smaller of the two side ratios. 60 / 100 = 0.6 gives 60 x 30, and (60 - 30)
    // / 2 puts its top at 15. Style 1 leaves 56 x 56 inside border and ring, so 0.56 gives 56 x 28
    // with its top at 2 + (56 - 28) / 2 = 16.
    const struct {
        int style;
        bool keep;
        QRect drawn;
    } cases[] = {
        {0, false, QRect(0, 0, 60, 60)},
        {0, true, QRect(0, 15, 60, 30)},
        {1, true, QRect(2, 16, 56, 28)},  // inside the border
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style * 10 + c.keep);
        CSkinStatic* s = AddStatic(QRect(10, 10, 60, 60));
        s->SetDrawStyle(c.style);
        s->SetKeepAspect(c.keep);
        ASSERT_TRUE(s->LoadImageFile(QString::fromStdString(file)));
        EXPECT_EQ(s->PictureRect(), c.drawn);
        const QImage picture = skintest::Grab(s);
        EXPECT_EQ(Rgb(picture, 30, 30), C(kPicture));
        EXPECT_EQ(Rgb(picture, 30, 8), C(c.keep ? (c.style == 1 ? QColor(Qt::white) : kBack)
                                                 : kPicture));
        delete s;
    }
}

TEST_F(SkinStaticTest, LinesStandAtTheirPitchWhateverTheirFont) {
    CSkinStatic* s = AddStatic(QRect(10, 10, 120, 60));
    s->SetDrawStyle(4);
    s->SetTextColor(kBorder);
    s->SetCaptionFormat(0);  // left, top, several lines
    QFont font = s->font();
    font.setPixelSize(10);
    s->setFont(font);
    // The pitch is twice the font's pixel size, so marks starting near rows 20 and 40 show that
    // the pitch places the lines. Were each line end taken as two breaks, the second mark would
    // stand near row 40 and rows 20 to 31 would be empty.
    s->SetLinePitch(20);
    s->setText(QStringLiteral("■\r\n■\r\n■"));
    const QImage picture = skintest::Grab(s);
    // Each line's mark starts in its own 20-pixel band; "\r\n" is one break, not a mark.
    auto inked = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 20; ++x)
                if (Rgb(picture, x, y) == C(kBorder)) return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 12));
    EXPECT_FALSE(inked(13, 20));
    EXPECT_TRUE(inked(20, 32));
    EXPECT_FALSE(inked(33, 40));
    EXPECT_TRUE(inked(40, 52));
}
