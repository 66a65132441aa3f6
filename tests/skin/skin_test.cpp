/*
 * Checks how the skin manager turns skin markup into images and face text. The image tests collect
 * pictures and resource entries in a SkinBuilder, call Load to fill the global g_pSkinManager,
 * then look images up by name and compare pixels. The face tests parse short strings with a local
 * CSkinManager instead. Entry order matters, because an entry can only refer to an image declared
 * above it. Other tests cover the life of the global manager, images that outlive it, and reads
 * from a second thread.
 */
#include "skin/skin.h"

#include "skin/drawhelpers.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QFile>

#include <thread>

using skintest::Rgb;
using skintest::SkinBuilder;

namespace {

// 3 x 2, every pixel different: each rotation and flip gives another picture.
//   A B C
//   D E F
QImage Asymmetric() {
    QImage image(3, 2, QImage::Format_ARGB32);
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, colours[y][x]);
    return image;
}

std::string ImageEx(const std::string& name, const std::string& children) {
    return "<ImageEx Name=\"" + name + "\">" + children + "</ImageEx>";
}

// Face markup without the layout white space the XML kit writes between elements.
std::string Squeezed(const QString& text) {
    std::string out;
    // Only line breaks and tabs go; spaces must stay because they separate the attributes.
    for (char c : text.toStdString())
        if (c != '\n' && c != '\t') out += c;
    return out;
}

// An unknown name gives a null QImage of size 0 x 0, so a failed lookup shows up as a wrong size
// rather than a crash.
QImage FrameOf(const std::string& name) {
    SkinImagePtr image = g_pSkinManager->FindImage(QString::fromStdString(name));
    return image ? image->Frame().convertToFormat(QImage::Format_RGB32) : QImage();
}

}  // namespace

TEST(SkinManager, RotateGivesTheEightRotationsAndFlips) {
    // Each row: the Rotate value and where the source pixel (sx, sy) lands, as rows of source
    // coordinates of the result.  Source is 3 wide, 2 high.
    struct Case {
        int rotate;
        int width, height;
        std::vector<std::pair<int, int>> pixels;  // row by row: source (x, y) of each pixel
    } cases[] = {
        {0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // 90 degrees clockwise: the left column becomes the top row, bottom to top.
        {1, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        {2, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {3, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        // Mirrored left-right.
        {4, 3, 2, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
        // 90 degrees clockwise, then mirrored.
        {5, 2, 3, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        // 180 degrees, then mirrored: upside down.
        {6, 3, 2, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {7, 2, 3, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
    };
    SkinBuilder skin;
    skin.AddImage("Src", Asymmetric());
    for (const Case& c : cases) {
        // All eight entries live in one skin as R0 to R7, and come after Src, since a parent must
        // already be declared.
        skin.AddResource(ImageEx(
            "R" + std::to_string(c.rotate),
            "<ParentImage>Src</ParentImage><Rotate>" + std::to_string(c.rotate) + "</Rotate>"));
    }
    ASSERT_TRUE(skin.Load());
    const QImage source = Asymmetric();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        const QImage out = FrameOf("R" + std::to_string(c.rotate));
        // A missing or wrongly shaped result has to stop the test here, before pixels outside it
        // are read.
        ASSERT_EQ(out.width(), c.width);
        ASSERT_EQ(out.height(), c.height);
        for (int i = 0; i < c.width * c.height; ++i) {
            // Result pixel i lies at column i % width and row i / width. For Rotate 1 the result
            // is 2 wide, so i = 3 is (1, 1), and its entry {1, 0} names the green source pixel B.
            const auto [sx, sy] = c.pixels[static_cast<size_t>(i)];
            EXPECT_EQ(Rgb(out, i % c.width, i / c.width), Rgb(source, sx, sy)) << "pixel " << i;
        }
    }
}

TEST(SkinManager, ImageExCutsTheRectangleItsKeysGiveInOrder) {
    SkinBuilder skin;
    skin.AddImage("Src", Asymmetric());
    // Full cut, then a 2x1 cut at (1, 1).
    skin.AddResource(ImageEx("Whole", "<ParentImage>Src</ParentImage>"));
    // Left 1 and Width 2 just reach the parent's right side, 1 + 2 = 3, and Top 1 is its last row.
    // The 0x1 shows that numbers may be hexadecimal.
    skin.AddResource(ImageEx("Part",
                             "<ParentImage>Src</ParentImage><Left>1</Left><Top>0x1</Top>"
                             "<Width>2</Width><Height>1</Height>"));
    // Width before Left is not found after Left: the full width from Left 1 leaves the parent.
    skin.AddResource(ImageEx("WidthFirst",
                             "<ParentImage>Src</ParentImage><Width>2</Width>"
                             "<Left>1</Left>"));
    // Width before Left with Left 0: Width is not read, the full width fits.
    skin.AddResource(ImageEx("WidthFirstAtZero",
                             "<ParentImage>Src</ParentImage><Width>1</Width>"
                             "<Left>0</Left>"));
    // Rectangles outside the parent, empty ones, and sums beyond 32 bits are refused.
    skin.AddResource(ImageEx("Outside",
                             "<ParentImage>Src</ParentImage><Left>2</Left>"
                             "<Width>2</Width>"));
    skin.AddResource(ImageEx("Empty", "<ParentImage>Src</ParentImage><Width>0</Width>"));
    // Left -1 plus Width 1 ends at 0, so a check of the right side alone would let it through.
    skin.AddResource(ImageEx("Negative",
                             "<ParentImage>Src</ParentImage><Left>-1</Left>"
                             "<Width>1</Width>"));
    // The sum is 0xFFFFFFFE, which as a signed 32-bit number is -2, so a wrapped sum would seem to
    // fit a width of 3.
    skin.AddResource(ImageEx("Huge",
                             "<ParentImage>Src</ParentImage><Left>0x7FFFFFFF</Left>"
                             "<Width>0x7FFFFFFF</Width>"));
    // A parent declared later, or not at all, is not found.
    skin.AddResource(ImageEx("Early", "<ParentImage>Late</ParentImage>"));
    skin.AddResource(ImageEx("NoParent", "<Left>0</Left>"));
    skin.AddImage("Late", Asymmetric());
    // Load succeeds although several entries are refused: a bad entry is skipped and the rest of
    // the skin stays usable.
    ASSERT_TRUE(skin.Load());

    const QImage src = Asymmetric();
    EXPECT_EQ(FrameOf("Whole").size(), QSize(3, 2));
    const QImage part = FrameOf("Part");
    ASSERT_EQ(part.size(), QSize(2, 1));
    EXPECT_EQ(Rgb(part, 0, 0), Rgb(src, 1, 1));
    EXPECT_EQ(Rgb(part, 1, 0), Rgb(src, 2, 1));
    EXPECT_EQ(FrameOf("WidthFirstAtZero").size(), QSize(3, 2));
    for (const char* skipped :
         {"WidthFirst", "Outside", "Empty", "Negative", "Huge", "Early", "NoParent"})
        EXPECT_EQ(g_pSkinManager->FindImage(skipped), nullptr) << skipped;
}

TEST(SkinManager, ALaterImageOfTheSameNameReplacesTheEarlierOne) {
    SkinBuilder skin;
    skin.AddImage("Pic", skintest::Solid(1, 1, Qt::red));
    skin.AddImage("Pic2", skintest::Solid(2, 2, Qt::blue));
    // Pic starts as 1 x 1 red and becomes a cut of Pic2, so size and colour both tell which entry
    // won.
    skin.AddResource(ImageEx("Pic", "<ParentImage>Pic2</ParentImage>"));
    // An entry that cannot be loaded does not replace anything.
    skin.AddResource("<Image Name=\"Pic\">" + skin.dir().File("missing.png") + "</Image>");
    ASSERT_TRUE(skin.Load());
    const QImage pic = FrameOf("Pic");
    EXPECT_EQ(pic.size(), QSize(2, 2));
    EXPECT_EQ(Rgb(pic, 0, 0), 0x0000FFu);
}

TEST(SkinManager, ImageResReadsACompiledInImage) {
    SkinBuilder skin;
    skin.AddResource("<ImageRes Name=\"Buttons\">test/button.png</ImageRes>");
    skin.AddResource("<ImageRes Name=\"Nothing\">test/none.png</ImageRes>");
    ASSERT_TRUE(skin.Load());
    SkinImagePtr buttons = g_pSkinManager->FindImage("Buttons");
    ASSERT_NE(buttons, nullptr);
    QFile file(":/test/button.png");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // QImage equality also compares the pixel format, so the expected picture is converted to the
    // premultiplied format of the manager's frame.
    EXPECT_EQ(
        buttons->Frame(),
        QImage::fromData(file.readAll()).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(g_pSkinManager->FindImage("Nothing"), nullptr);
}

TEST(SkinManager, FacesKeepTheirWholeMarkupAndFollowResources) {
    // No image called x exists in these skins, yet the face loads: a face is kept as text, and the
    // images it names need not exist when it is parsed.
    const std::string face = skintest::Face("A", "Button", {{"NormalImage", "x"}});
    struct Case {
        const char* name;
        std::string body;
        bool faceLoaded;
    } cases[] = {
        {"after resources", "<Resources/><Faces>" + face + "</Faces>", true},
        {"no resources", "<Faces>" + face + "</Faces>", true},
        {"faces first", "<Faces>" + face + "</Faces><Resources/>", false},
    };
    skintest::EnsureApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so that a face from an earlier case cannot satisfy the
        // check.
        CSkinManager manager;
        // Parsing succeeds even when Faces stands before Resources; the faces are then simply
        // absent and GetFace gives an empty string.
        EXPECT_TRUE(manager.ParseSkin("<Skin>" + c.body + "</Skin>"));
        EXPECT_EQ(Squeezed(manager.GetFace("A")), c.faceLoaded ? face : "");
    }
}

TEST(SkinManager, OnlyNamedControlElementsAreFaces) {
    CSkinManager manager;
    ASSERT_TRUE(
        manager.ParseSkin("<Skin><Faces>"
                          "<Control Name=\"A\" Type=\"Dialog\"><X>1</X></Control>"
                          "<Control Type=\"Dialog\"/>"
                          "<Control Name=\"\" Type=\"Dialog\"/>"
                          "<Other Name=\"B\"/>"
                          "<Control Name=\"A\" Type=\"Button\"><Y>2</Y></Control>"
                          "</Faces></Skin>"));
    // The second A replaces the first as a whole: its X key is gone, not merged with Y.
    EXPECT_EQ(Squeezed(manager.GetFace("A")),
              "<Control Name=\"A\" Type=\"Button\"><Y>2</Y></Control>");
    EXPECT_TRUE(manager.GetFace("B").isEmpty());
    EXPECT_TRUE(manager.GetFace("a").isEmpty());  // names are case-sensitive
}

TEST(SkinManager, RejectsDocumentsThatAreNotASkin) {
    CSkinManager manager;
    EXPECT_FALSE(manager.ParseSkin("<Skins><Faces/></Skins>"));
    EXPECT_FALSE(manager.ParseSkin("<Skin><Faces>"));
    EXPECT_FALSE(manager.ParseSkin(""));
    EXPECT_TRUE(manager.ParseSkin("<Skin/>"));
    EXPECT_FALSE(manager.LoadSkinFile("/nonexistent/face.xml"));
}

TEST(SkinManager, ControlsKeepImagesTheManagerDropped) {
    SkinBuilder skin;
    skin.AddImage("Ad", skintest::Solid(4, 4, Qt::green));
    ASSERT_TRUE(skin.Load());
    SkinImagePtr held = g_pSkinManager->FindImage("Ad");
    ASSERT_NE(held, nullptr);

    // Reading the same picture again still makes a new image object, so the comparison below is by
    // pointer, not by content.
    EXPECT_TRUE(
        g_pSkinManager->AddImageFile("Ad", QString::fromStdString(skin.dir().File("Ad.png"))));
    EXPECT_NE(g_pSkinManager->FindImage("Ad"), held);  // replaced
    EXPECT_TRUE(g_pSkinManager->RemoveImage("Ad"));
    EXPECT_FALSE(g_pSkinManager->RemoveImage("Ad"));
    EXPECT_EQ(g_pSkinManager->FindImage("Ad"), nullptr);
    EXPECT_FALSE(g_pSkinManager->AddImageFile("Ad", "/nonexistent.png"));

    g_pSkinManager->Clear();
    ExitSkinManager();
    // The control's reference still draws the picture.
    EXPECT_EQ(Rgb(held->Frame(), 3, 3), 0x00FF00u);
}

TEST(SkinManager, InitOnceAndExitTwice) {
    SkinBuilder skin;
    ASSERT_TRUE(skin.Load());
    CSkinManager* first = g_pSkinManager;
    // A second Init is refused while a manager exists, and it must leave the first one in place.
    EXPECT_FALSE(InitSkinManager(QString::fromStdString(skin.dir().File("face.xml"))));
    EXPECT_EQ(g_pSkinManager, first);
    ExitSkinManager();
    EXPECT_EQ(g_pSkinManager, nullptr);
    ExitSkinManager();
    // A missing file still leaves a manager, empty.
    EXPECT_FALSE(InitSkinManager("/nonexistent/face.xml"));
    // Init returned false here as in the refusal above, so its result alone does not tell whether
    // a manager is present; the pointer does.
    EXPECT_NE(g_pSkinManager, nullptr);
}

TEST(SkinManager, ThreadsReadWhileTheGuiThreadReplacesImages) {
    SkinBuilder skin;
    skin.AddImage("Ad", skintest::Solid(2, 2, Qt::green));
    ASSERT_TRUE(skin.Load());
    // 2 x 2 like the first picture, so the reader's width check holds for whichever image it
    // finds.
    auto image = std::make_shared<CSkinImage>(std::vector<QImage>{skintest::Solid(2, 2, Qt::red)});
    std::thread reader([] {
        for (int i = 0; i < 2000; ++i) {
            // Null is a normal result here, after a RemoveImage. Otherwise p shares ownership, so
            // the image stays alive during the check even if the other thread drops it.
            if (SkinImagePtr p = g_pSkinManager->FindImage("Ad")) {
                ASSERT_EQ(p->Width(), 2);
            }
            g_pSkinManager->GetFace("Any");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        g_pSkinManager->SetImage("Ad", image);
        g_pSkinManager->RemoveImage("Ad");
        g_pSkinManager->SetFace("Any", "<Control/>");
    }
    // Needed before skin goes out of scope, and because destroying a thread that is still joinable
    // ends the program.
    reader.join();
}
