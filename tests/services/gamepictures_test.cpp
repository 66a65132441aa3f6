// A game's pictures fetched from the stand-in's game-info web site, and the names built from
// outside text for data/img/.

#include "services/gamepictures.h"

#include "platform/codepage.h"
#include "services/imagefiles.h"
#include "standin/gameinfosite.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Fetches a game's pictures from a local server and checks the requested paths, the file names
// stored in the game record and the files on disk. The fixture prepares a game with three picture
// addresses, converted by Wide because the record holds UTF-16 text; tests change an address or
// script an answer before calling DownloadGameImages. The remaining tests need no server: they
// feed tables of outside text to the functions that derive extensions and file names.
std::u16string Wide(const std::string& text) {
    return platform::Utf16FromUtf8(text);
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("data/img"));
        ASSERT_TRUE(server_.Start());
        // The id becomes the start of each file name, as in 42.hp.jpg. The three addresses end in
        // different extensions, so a mix-up between pictures would show in the names.
        game_.GameID = 42;
        game_.HeadPic = Wide(server_.Url("/img/42/head.jpg"));
        game_.Icon = Wide(server_.Url("/img/42/icon.png"));
        game_.SmallHeadPic = Wide(server_.Url("/img/42/small.gif"));
    }
    std::vector<std::string> FetchedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server_.Requests()) paths.push_back(request.path);
        return paths;
    }
    // Every file below the test folder, relative to it.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        // Walks the whole test folder rather than data/img alone, so a file written beside the
        // image folder is listed too.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), dir_.path()).string());
        }
        // Directory order is unspecified; sorting lets tests compare against a fixed list.
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir_;
    standin::HttpServer server_;
    standin::GameInfoSite site_{server_};
    GAMEINFO game_;
};

TEST_F(PictureTest, NoFlagsFetchNothing) {
    DownloadGameImages(game_, 0, dir_.path());
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(game_.HeadPicFile.empty() && game_.IconFile.empty() &&
                game_.SmallHeadPicFile.empty());
}

TEST_F(PictureTest, AllFlagsFetchHeadIconAndSmallHeadInThatOrder) {
    // The flags are combined in another order than the expected fetches, which shows that the
    // sequence does not follow the way the caller writes them.
    DownloadGameImages(game_, kPictureHead | kPictureSmallHead | kPictureIcon, dir_.path());
    EXPECT_EQ(FetchedPaths(), (std::vector<std::string>{"/img/42/head.jpg", "/img/42/icon.png",
                                                        "/img/42/small.gif"}));
    EXPECT_EQ(game_.HeadPicFile, u"data/img/42.hp.jpg");
    EXPECT_EQ(game_.IconFile, u"data/img/42.ic.png");
    EXPECT_EQ(game_.SmallHeadPicFile, u"data/img/42.shp.gif");
    EXPECT_EQ(ReadFile(dir_.File("data/img/42.ic.png")),
              standin::GameInfoSite::PictureBytes("/img/42/icon.png"));
    // An exact list, so a leftover temporary file would fail the test as well.
    EXPECT_EQ(Files(), (std::vector<std::string>{"data/img/42.hp.jpg", "data/img/42.ic.png",
                                                 "data/img/42.shp.gif"}));
}

TEST_F(PictureTest, OneFlagFetchesOnePictureAndAFailureKeepsTheField) {
    DownloadGameImages(game_, kPictureIcon, dir_.path());
    EXPECT_EQ(FetchedPaths(), (std::vector<std::string>{"/img/42/icon.png"}));
    EXPECT_TRUE(game_.HeadPicFile.empty());

    // A earlier picture name is set first, to tell "kept" from "never filled". The small head
    // picture is still fetched after the head picture fails.
    game_.HeadPicFile = u"data/img/old.jpg";
    site_.ScriptAnswer("/img/42/head.jpg", 404, "missing");
    DownloadGameImages(game_, kPictureHead | kPictureSmallHead, dir_.path());
    EXPECT_EQ(game_.HeadPicFile, u"data/img/old.jpg");
    EXPECT_EQ(game_.SmallHeadPicFile, u"data/img/42.shp.gif");
}

TEST_F(PictureTest, HostileAddressesStayInsideTheImageFolder) {
    game_.HeadPic = Wide(server_.Url("/img/a.png/..%2F..%2F..%2Fevil"));
    game_.Icon = Wide(server_.Url("/img/b.x%2F..%2F..%2F..%2Ftmp%2Fevil.sh"));
    game_.SmallHeadPic = Wide(server_.Url("/img/c.png%00.txt"));
    // All three fields are filled below, so 7 includes the three picture flags.
    DownloadGameImages(game_, 7, dir_.path());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& file : Files()) EXPECT_EQ(file.rfind("data/img/42.", 0), 0u) << file;
    // The last dot of the address is followed by "%2Fevil", which gives no extension, so the name
    // ends in its dot. In the other two, the text after the last dot is plain: "sh" and "txt".
    EXPECT_EQ(game_.HeadPicFile, u"data/img/42.hp.");
    EXPECT_EQ(game_.IconFile, u"data/img/42.ic.sh");
    EXPECT_EQ(game_.SmallHeadPicFile, u"data/img/42.shp.txt");
}

// The expected extension is the run of letters and digits after the last dot, at most ten long and
// with its case kept: "JPEG?v=2" gives "JPEG", and sixteen letters are cut to "abcdefghij". A
// separator straight after that dot gives an empty result.
TEST(ImageNames, ExtensionsAreShortAlphanumerics) {
    struct Case {
        const char* url;
        const char* ext;
    } cases[] = {
        {"http://h/a.png", "png"},
        {"http://h/a.JPEG?v=2", "JPEG"},
        {"http://h/a.tar.gz", "gz"},
        {"http://h/photo", ""},  // the host's dot is the last one, but "/photo" is no extension
        {"http://h/a./../../etc/passwd", ""},
        {"http://h/a.png/..\\..\\x", ""},
        {"http://h/a.abcdefghijklmnop", "abcdefghij"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageExtensionOfUrl(c.url), c.ext) << c.url;
}

// Separators and control characters go, then the dots left in front: "../../etc/passwd" becomes
// "....etcpasswd" and then "etcpasswd". Dots further in stay, as in "a..b".
TEST(ImageNames, OutsideNamesLoseSeparatorsAndLeadingDots) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    } cases[] = {
        {"ann", "ann"},
        {"../../etc/passwd", "etcpasswd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {".hidden", "hidden"},
        {"a..b", "a..b"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"/", std::nullopt},
        {"./.", std::nullopt},
        {"tab\tand\nline", "tabandline"},
        // A double-byte name whose second byte is a backslash keeps that byte.
        {platform::Cp936FromUtf8("誠品"), platform::Cp936FromUtf8("誠品")},
        {platform::Cp936FromUtf8("/数据/"), platform::Cp936FromUtf8("数据")},
    };
    // An empty optional equals only another empty one, so returning an empty string for "." or "/"
    // would fail here.
    for (const Case& c : cases) EXPECT_EQ(SafeNamePart(c.text), c.name) << c.text;
}

// Both slash kinds end a part, and the last part then loses its leading dots, so ".." leaves no
// name. In the final case, splitting at the backslash byte inside the double-byte character would
// leave only ".jpg".
TEST(ImageNames, AdvertisementFileNamesComeFromTheUrlsLastPart) {
    struct Case {
        std::string url;
        std::optional<std::string> name;
    } cases[] = {
        {"http://h/ad/1.jpg", "1.jpg"},
        {"http://h/ad\\2.jpg", "2.jpg"},
        {"2.jpg", "2.jpg"},
        {"http://h/ad/", std::nullopt},
        {"http://h/ad/..", std::nullopt},
        {"http://h/ad/.profile", "profile"},
        {platform::Cp936FromUtf8("http://h/ad/誠.jpg"), platform::Cp936FromUtf8("誠.jpg")},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageFileNameOfUrl(c.url), c.name) << c.url;
}

}  // namespace
