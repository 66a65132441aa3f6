/*
 * Checks how the text of a skin face becomes values: numbers, colours, opening a face by name and
 * type, and handing its keys to handlers. The last two work as a pair, since OpenSkinFace leaves
 * the markup placed so that ReadFaceKeys can walk the keys from the first one.
 */
#include "skin/skinface.h"

#include "platform/markup.h"
#include "skin/skin.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

TEST(FaceNumber, ReadsLikeStrtolWithBaseZeroOnThirtyTwoBits) {
    // Reading stops at the first character that does not fit the base: the leading 0 of "08"
    // selects octal, 8 is no octal digit, and 0 remains. Values out of range stop at the limits,
    // so "0xFFFFFFFF" gives 2147483647 and not -1.
    const std::pair<const char*, int> cases[] = {
        {"12", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"017", 15},
        {"08", 0},
        {"  -5", -5},
        {"+7", 7},
        {"42px", 42},
        {"abc", 0},
        {"", 0},
        {"0xFFFFFF", 0xFFFFFF},
        {"0xFFFFFFFF", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(FaceNumber(text), value) << '"' << text << '"';
}

// Red sits in the lowest byte: 0x00336699 has red 0x99, green 0x66 and blue 0x33, the reverse of
// the usual RGB notation.
TEST(FaceColor, ReadsBlueGreenRedFromHighToLow) {
    EXPECT_EQ(FaceColor("0x000000FF"), QColor(255, 0, 0));
    EXPECT_EQ(FaceColor("0x00FF0000"), QColor(0, 0, 255));
    EXPECT_EQ(FaceColor("0x00336699"), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(FaceColor("0"), QColor(0, 0, 0));
}

TEST(OpenSkinFace, NeedsAWellFormedFaceOfTheRightKind) {
    skintest::SkinBuilder skin;
    skin.AddFace(skintest::Face("Btn", "Button", {{"First", "1"}}));
    skin.AddFace(skintest::Face("Dlg", "Dialog", {{"First", "2"}}));
    ASSERT_TRUE(skin.Load());
    // Handed to the manager as raw text: the first face lacks its closing tags, the second is well
    // formed but has the wrong root element.
    g_pSkinManager->SetFace("Broken", "<Control Name=\"Broken\" Type=\"Button\"><First>");
    g_pSkinManager->SetFace("NotControl", "<Face Type=\"Button\"><First>3</First></Face>");

    struct Case {
        const char* name;
        const char* type;
        const char* first;  // the first key's text, or null when the face must be refused
    } cases[] = {
        {"Btn", "Button", "1"},
        {"Dlg", "Dialog", "2"},
        {"Btn", "Dialog", nullptr},
        {"Btn", "button", nullptr},
        {"Missing", "Button", nullptr},
        {"Broken", "Button", nullptr},
        {"NotControl", "Button", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.type);
        // A fresh object for each case, so nothing of a face opened earlier can be mistaken for a
        // result.
        platform::CMarkup xml;
        const bool opened = OpenSkinFace(c.name, c.type, xml);
        ASSERT_EQ(opened, c.first != nullptr);
        if (opened) {
            // The first FindElem after opening must land on the first key, not on the Control
            // element around it.
            ASSERT_TRUE(xml.FindElem());
            EXPECT_EQ(xml.GetTagName(), "First");
            EXPECT_EQ(xml.GetData(), c.first);
        }
    }
    ExitSkinManager();
    platform::CMarkup xml;
    EXPECT_FALSE(OpenSkinFace("Btn", "Button", xml));  // no manager
}

TEST(ReadFaceKeys, AppliesEveryEntryOfAKeyInTheFacesOrderAndSkipsUnknownKeys) {
    skintest::SkinBuilder skin;
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    skin.AddImage("Red", red);
    skin.AddFace(skintest::Face("Dlg", "Dialog",
                                {{"Top", "Red"},
                                 {"Missing", "NoSuchImage"},
                                 {"Unknown", "x"},
                                 {"Button", "First"},
                                 {"Button", "Second"}}));
    ASSERT_TRUE(skin.Load());

    platform::CMarkup xml;
    ASSERT_TRUE(OpenSkinFace("Dlg", "Dialog", xml));
    SkinImagePtr top;
    // Starts with an image, as a null pointer here could not show that the key cleared it.
    SkinImagePtr missing = FaceImage("Red");  // a key naming no image clears the member
    std::vector<std::string> seen;
    // The handlers write to the locals above, which therefore have to outlive this call.
    ReadFaceKeys(xml, {
                          FaceImageKey("Top", top),
                          FaceImageKey("Missing", missing),
                          {"Button", [&](const std::string& v) { seen.push_back("a:" + v); }},
                          {"Button", [&](const std::string& v) { seen.push_back("b:" + v); }},
                      });
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Frame().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(missing, nullptr);
    // The face's entries form the outer order and the handlers the inner one: both handlers see
    // First before either sees Second.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:First", "b:First", "a:Second", "b:Second"}));
}
