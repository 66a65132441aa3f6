/*
 * Checks the drawing helpers pixel by pixel, mostly on small canvases painted in memory. The fill
 * tests compare tiled, mirrored, shifted and transparent patterns with computed colours. The
 * loading tests write files into a temporary folder and check what LoadBitmapFromFile() makes of
 * them: null for what it cannot or will not read, otherwise an image with its frames and delays.
 * The text test looks for dark pixels to tell where DrawTextFormat() put the text.
 */
#include "skin/drawhelpers.h"

#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QPainter>

#include <fstream>

using skintest::Rgb;

namespace {

// A 2x2 image whose four pixels all differ: mirror images are told apart.
QImage Quad() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 0));
    return image;
}

QImage Canvas(int w, int h) {
    QImage canvas(w, h, QImage::Format_RGB32);
    // A new QImage has undefined contents. Black makes untouched pixels read as 0, the value
    // expected outside the filled rectangle.
    canvas.fill(Qt::black);
    return canvas;
}

// The pixel of Quad() that should land at tile coordinates (x, y) of a pattern mirrored as asked.
QRgb Expected(int x, int y, bool flipX, bool flipY) {
    // Odd tiles are mirrored. With flipX, x = 0 to 7 reads the image columns 0, 1, 1, 0, 0, 1, 1,
    // 0; without it, 0, 1 repeats. The coordinates must not be negative, so the caller asks only
    // for points inside the rectangle.
    int ix = x % 2, iy = y % 2;
    if (flipX && (x / 2) % 2 == 1) ix = 1 - ix;
    if (flipY && (y / 2) % 2 == 1) iy = 1 - iy;
    return Rgb(Quad(), ix, iy);
}

}  // namespace

TEST(FillTexture, EachWrapModeRepeatsAndMirrorsFromTheRectangleCorner) {
    struct Case {
        WrapMode wrap;
        bool flipX, flipY;
    } cases[] = {
        {WrapModeTile, false, false},
        {WrapModeTileFlipX, true, false},
        {WrapModeTileFlipY, false, true},
        {WrapModeTileFlipXY, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        // The canvas leaves a margin on all four sides of the 8 x 8 rectangle, so painting outside
        // it is noticed. The odd left offset of 3 also tells a pattern that starts at the
        // rectangle from one that starts at the canvas corner.
        QImage canvas = Canvas(13, 11);
        {
            // The painter has its own scope so that it has ended before the pixels are read.
            QPainter p(&canvas);
            FillTexture(&p, Quad(), c.wrap, 3, 2, 8, 8);
        }
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 13; ++x) {
                const bool inside = x >= 3 && x < 11 && y >= 2 && y < 10;
                const QRgb want = inside ? Expected(x - 3, y - 2, c.flipX, c.flipY) : 0;
                // Fatal on purpose: one wrong pixel ends the test instead of up to 143 reports for
                // each mode.
                ASSERT_EQ(Rgb(canvas, x, y), want) << "at " << x << "," << y;
            }
        }
    }
}

TEST(FillTexture, EmptyRectanglesAndMissingImagesDrawNothing) {
    QImage canvas = Canvas(6, 6);
    {
        QPainter p(&canvas);
        // A zero width here and a negative height next: both count as empty.
        FillTexture(&p, Quad(), WrapModeTileFlipX, 1, 1, 0, 4);
        FillTexture(&p, Quad(), WrapModeTileFlipX, 1, 1, 4, -3);
        // The cast selects the overload that takes a CSkinImage pointer; the next call passes a
        // null QImage instead.
        FillTexture(&p, static_cast<const CSkinImage*>(nullptr), WrapModeTile, 0, 0, 6, 6);
        FillTexture(&p, QImage(), WrapModeTile, 0, 0, 6, 6);
    }
    EXPECT_EQ(canvas, Canvas(6, 6));
}

TEST(FillTexture, SeparateOriginShiftsThePattern) {
    QImage canvas = Canvas(4, 2);
    {
        QPainter p(&canvas);
        // The last two arguments are the pattern's origin, apart from the rectangle's own corner.
        // With the origin at x = 1, x = 0 falls on the right column of the tile before, and x = 2
        // on column (2 - 1) % 2 = 1.
        FillTextureRect(&p, 0, 0, 4, 2, Quad(), WrapModeTile, 1, 0);
    }
    // The image's left column starts at x = 1: the pattern is shifted by one pixel.
    EXPECT_EQ(Rgb(canvas, 0, 0), Rgb(Quad(), 1, 0));
    EXPECT_EQ(Rgb(canvas, 1, 0), Rgb(Quad(), 0, 0));
    EXPECT_EQ(Rgb(canvas, 2, 1), Rgb(Quad(), 1, 1));
}

TEST(FillTexture, TransparentPixelsLetWhatIsBelowShow) {
    QImage image = skintest::Solid(2, 1, Qt::transparent);
    // qRgb() gives full alpha, so this pixel is opaque while its left neighbour stays transparent.
    image.setPixel(1, 0, qRgb(10, 20, 30));
    QImage canvas = Canvas(4, 1);
    canvas.fill(qRgb(200, 100, 50));
    {
        QPainter p(&canvas);
        FillTexture(&p, image, WrapModeTile, 0, 0, 4, 1);
    }
    EXPECT_EQ(Rgb(canvas, 0, 0), qRgb(200, 100, 50) & 0xFFFFFF);
    EXPECT_EQ(Rgb(canvas, 1, 0), qRgb(10, 20, 30) & 0xFFFFFF);
}

// Gives each test a temporary folder and a way to put a file with chosen bytes into it.
class LoadBitmap : public ::testing::Test {
protected:
    void SetUp() override { skintest::EnsureApp(); }
    std::string Write(const std::string& name, const QByteArray& data) {
        const std::string path = dir_.File(name);
        testsupport::WriteFile(path, data.toStdString());
        return path;
    }
    testsupport::TempDir dir_;
};

TEST_F(LoadBitmap, UnreadableFilesGiveNull) {
    // Four ways to fail: no such file, an empty file, text under an image's name, and a folder in
    // place of a file.
    EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(dir_.File("missing.png"))), nullptr);
    EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(Write("empty.png", {}))), nullptr);
    EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(Write("text.png", "not an image"))),
              nullptr);
    EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(dir_.path())), nullptr);
}

TEST_F(LoadBitmap, DecodesAPngWithItsAlpha) {
    QImage source = skintest::Solid(3, 2, QColor(0, 0, 255, 255));
    source.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    const std::string path = dir_.File("a.png");
    ASSERT_TRUE(source.save(QString::fromStdString(path)));
    auto image = LoadBitmapFromFile(QString::fromStdString(path));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->FrameCount(), 1);
    EXPECT_FALSE(image->HasFrameDelays());
    EXPECT_EQ(qAlpha(image->Frame().pixel(0, 0)), 0);
    // Compared with its alpha byte, which qRgb() sets to 0xFF, so this also checks that the other
    // pixels stay opaque.
    EXPECT_EQ(image->Frame().pixel(1, 1), qRgb(0, 0, 255));
}

TEST_F(LoadBitmap, KeepsEveryFrameOfAGifWithItsDelays) {
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                       qRgb(0, 0, 0)};
    // Every frame is filled with a single palette index, so one pixel is enough to tell which
    // frame was decoded.
    const std::vector<std::vector<uint8_t>> frames = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}};
    const std::string path =
        Write("anim.gif", skintest::MakeGif(2, 2, palette, frames, {5, 0, 20}));
    auto image = LoadBitmapFromFile(QString::fromStdString(path));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->FrameCount(), 3);
    // The delays come back as the numbers given to MakeGif(), and a delay of 0 is kept and not
    // replaced.
    EXPECT_EQ(image->FrameDelays(), (std::vector<int>{5, 0, 20}));
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(image->Frame(f).pixel(1, 1), palette[static_cast<size_t>(f)]) << "frame " << f;

    // Without delays the file still has three frames; only HasFrameDelays() tells the two files
    // apart.
    const std::string still =
        Write("still.gif", skintest::MakeGif(2, 2, palette, frames, /*delays=*/{}));
    auto noDelays = LoadBitmapFromFile(QString::fromStdString(still));
    ASSERT_NE(noDelays, nullptr);
    EXPECT_EQ(noDelays->FrameCount(), 3);
    EXPECT_FALSE(noDelays->HasFrameDelays());
}

TEST_F(LoadBitmap, RefusesPicturesBeyondTheLimits) {
    // A picture one pixel wider than the limit is refused before it is decoded.
    QImage wide(kMaxImageSide + 1, 1, QImage::Format_Mono);
    // One bit per pixel keeps this very wide picture small in memory and on disk.
    wide.fill(0);
    const std::string widePath = dir_.File("wide.png");
    ASSERT_TRUE(wide.save(QString::fromStdString(widePath)));
    EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(widePath)), nullptr);

    // A GIF of more frames than the limit keeps only the first ones.
    const std::vector<QRgb> palette = {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4)};
    // Five frames more than allowed. Unlike a picture that is too wide, such a file is not refused
    // but cut short.
    std::vector<std::vector<uint8_t>> frames(kMaxImageFrames + 5, std::vector<uint8_t>{1});
    const std::string many = Write("many.gif", skintest::MakeGif(1, 1, palette, frames, {}));
    auto image = LoadBitmapFromFile(QString::fromStdString(many));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FrameCount(), kMaxImageFrames);
}

TEST(DrawTextFormat, AlignsAndShortensSingleLineText) {
    skintest::EnsureApp();
    // The flags say in which parts of the canvas dark pixels are expected. Text centred in a
    // direction must leave both flags of that direction false.
    struct Case {
        unsigned format;
        bool inLeftThird, inRightThird, inTopHalf, inBottomHalf;
    } cases[] = {
        {DT_LEFT | DT_VCENTER | DT_SINGLELINE, true, false, false, false},
        {DT_RIGHT | DT_VCENTER | DT_SINGLELINE, false, true, false, false},
        {DT_CENTER | DT_SINGLELINE, false, false, true, false},
        {DT_CENTER | DT_BOTTOM | DT_SINGLELINE, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        QImage canvas = Canvas(300, 80);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            p.setPen(Qt::black);
            QFont font = p.font();
            font.setPixelSize(12);
            p.setFont(font);
            DrawTextFormat(&p, canvas.rect(), "ab", c.format);
        }
        // The middle rows 34 to 45 count as neither top nor bottom. They are as high as the 12
        // pixel font, so vertically centred text sets neither flag; likewise x = 100 to 199 is
        // neither left nor right.
        bool left = false, right = false, top = false, bottom = false;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 300; ++x) {
                // Only clearly dark pixels count, so the faint edges of smoothed glyphs cannot set
                // a flag.
                if (qGray(canvas.pixel(x, y)) > 128) continue;
                left |= x < 100;
                right |= x >= 200;
                top |= y < 34;
                bottom |= y >= 46;
            }
        }
        EXPECT_EQ(left, c.inLeftThird);
        EXPECT_EQ(right, c.inRightThird);
        EXPECT_EQ(top, c.inTopHalf);
        EXPECT_EQ(bottom, c.inBottomHalf);
    }
}
