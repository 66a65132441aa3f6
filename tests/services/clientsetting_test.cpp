// The client settings and data/config.dat: defaults, the document's layout, the rules of
// loading, and the protected passwords.

#include "services/clientsetting.h"

#include "common/scrambledfile.h"
#include "platform/codepage.h"
#include "services/dataprotect.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Saves and loads the client settings through data/config.dat in a temporary program folder and
// checks what reaches the file and what comes back. Tests either write a document themselves with
// WriteConfig or let Save produce it; Load then fills a record, and ConfigText with Paths shows
// the XML inside the scrambled container. Passwords pass through protector_, whose keys lie in a
// folder of their own, so a test can load the same file with other keys. Load and Save share root_
// and protector_.
class ClientSettingTest : public ::testing::Test {
protected:
    // The data folder is made here because WriteConfig writes straight into it.
    ClientSettingTest() : protector_(keys_.path()) { fs::create_directories(root_.File("data")); }

    std::string ConfigPath() const { return root_.File("data/config.dat"); }
    void WriteConfig(const std::u16string& xml) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(SaveScrambledFile(xml, ConfigPath()));
    }
    std::string ConfigText() const {
        std::u16string text;
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(LoadScrambledFile(ConfigPath(), text));
        return platform::Utf8FromUtf16(text);
    }
    bool Load(CLIENT_SETTING& s) { return LoadClientConfig(root_.path(), s, protector_); }
    bool Save(const CLIENT_SETTING& s) { return SaveClientConfig(root_.path(), s, protector_); }

    TempDir root_;
    // Must stay above protector_, which is constructed from this folder's path.
    TempDir keys_;
    CDataProtector protector_;
};

// Every element of a document as a path, in document order, with its text.
std::vector<std::string> Paths(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<std::string> paths;
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::string>* out;
        bool for_each(pugi::xml_node& node) override {
            // Returning true goes on with the walk; false would end it at the first text node.
            if (node.type() != pugi::node_element) return true;
            std::string path;
            // Climbs to the root and puts each name in front. The document node above the root is
            // not an element, which ends the loop.
            for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
                path = "/" + std::string(n.name()) + path;
            // Only an element without child elements gets "=" and its text, so an empty leaf ends
            // in "=" and a mere container does not.
            const bool leaf =
                node.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })
                    .empty();
            if (leaf) path += "=" + std::string(node.text().as_string());
            out->push_back(path);
            return true;
        }
    } walker;
    walker.out = &paths;
    // The walk goes depth first, so a parent is listed before its children and the list keeps the
    // order of the file.
    doc.traverse(walker);
    return paths;
}

TEST_F(ClientSettingTest, WithoutAValidFileTheRecordKeepsItsDefaults) {
    const std::string cases[] = {"", "garbage", "<Other><System/></Other>"};
    for (const std::string& content : cases) {
        // The empty case writes nothing and so tests a missing file. The other two are stored in a
        // proper container, so it is their XML that is refused: one does not parse, the other has
        // the wrong root.
        if (!content.empty()) WriteConfig(platform::Utf16FromUtf8(content));
        CLIENT_SETTING setting;
        EXPECT_FALSE(Load(setting)) << content;
        EXPECT_EQ(setting.Net.TaskMaxNum, 3);
        EXPECT_EQ(setting.Net.Speed_Up, 50);
        EXPECT_EQ(setting.Net.Speed_Down, 0);
        EXPECT_EQ(setting.User.User_System, 1);
        EXPECT_EQ(setting.User.CloseType, 1);
        EXPECT_EQ(setting.User.Path_Install, DefaultInstallFolder());
        EXPECT_EQ(setting.User.Path_Down, DefaultDownloadFolder());
    }
    // Written raw, past SaveScrambledFile, so that the container itself is broken and not the XML
    // in it.
    WriteFile(ConfigPath(), "Kyo.\x10");  // a torn container
    CLIENT_SETTING setting;
    EXPECT_FALSE(Load(setting));

    // The process-wide record and its section pointers.
    EXPECT_EQ(g_pUserSetting, &g_ClientSetting.User);
    EXPECT_EQ(g_pNetSetting, &g_ClientSetting.Net);
    EXPECT_EQ(DefaultInstallFolder().back(), u'/');
    EXPECT_NE(DefaultInstallFolder(), DefaultDownloadFolder());
}

// 1 and 10 are both still accepted. A text that does not start with a number, such as "many", also
// ends as 3.
TEST_F(ClientSettingTest, TaskMaxNumOutsideOneToTenBecomesThree) {
    const struct {
        const char16_t* text;
        int32_t loaded;
    } cases[] = {{u"0", 3}, {u"1", 1}, {u"10", 10}, {u"11", 3}, {u"-2", 3}, {u"many", 3}};
    for (const auto& c : cases) {
        WriteConfig(std::u16string(u"<ToviClient><Net><Limit><TaskMaxNum>") + c.text +
                    u"</TaskMaxNum><Speed_Up>7x</Speed_Up></Limit></Net></ToviClient>");
        CLIENT_SETTING setting;
        // Starts from 5, not the default 3, so that a 3 afterwards proves the loader set it
        // instead of leaving the field alone.
        setting.Net.TaskMaxNum = 5;
        ASSERT_TRUE(Load(setting));
        EXPECT_EQ(setting.Net.TaskMaxNum, c.loaded) << platform::Utf8FromUtf16(c.text);
        EXPECT_EQ(setting.Net.Speed_Up, 7);  // decimal, up to the first non-digit
    }
}

TEST_F(ClientSettingTest, SavesEveryFieldInItsPlaceAndLoadsItBack) {
    CLIENT_SETTING saved;
    saved.AutoLoginUserName = u"玩家一";
    saved.AutoLoginPassword = u"pa<ss>&word";
    saved.AdPic = u"ad.jpg";
    // Set only to show that it is not stored: the expected paths have no AutoRun, and it loads
    // back as 0.
    saved.User.AutoRun = 1;
    saved.User.User_System = 1;
    saved.User.MinType = 1;
    saved.User.CloseType = 2;
    saved.User.InstallType = 1;
    saved.User.Path_Install = u"/home/u/游戏/\u0E01/";  // a character the code page lacks
    saved.User.Path_Down = u"/home/u/下载/";
    saved.Net.Agency_Type = 2;
    saved.Net.Agency_Addr = u"proxy.example";
    saved.Net.Agency_Port = u"8080";
    saved.Net.User_Name = u"proxyuser";
    saved.Net.User_Password = u"proxypass";
    saved.Net.Speed_Down = 100;
    saved.Net.Speed_Up = 20;
    saved.Net.TaskMaxNum = 10;
    ASSERT_TRUE(Save(saved));

    const std::string text = ConfigText();
    // The document is written without an XML declaration.
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    std::vector<std::string> paths = Paths(text);
    // Passwords are protected: only their presence is compared here.
    for (auto& p : paths) {
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        if (p.rfind("/ToviClient/System/AutoLoginPassword=", 0) == 0 ||
            p.rfind("/ToviClient/Net/Agency/User_Password=", 0) == 0) {
            EXPECT_TRUE(CDataProtector::IsProtected(p.substr(p.find('=') + 1))) << p;
            // Cuts at the first "=", which ends the path; the protected value may hold more of
            // them.
            p = p.substr(0, p.find('='));
        }
    }
    // The order matters as much as the names. The loader looks for System, Net and User going
    // forward, so a section written too early would not be found again.
    const std::vector<std::string> expected = {
        "/ToviClient",
        "/ToviClient/System",
        "/ToviClient/System/AdPic=ad.jpg",
        "/ToviClient/System/AutoLoginUserName=玩家一",
        "/ToviClient/System/AutoLoginPassword",
        "/ToviClient/Net",
        "/ToviClient/Net/Agency",
        "/ToviClient/Net/Agency/Agency_Type=2",
        "/ToviClient/Net/Agency/Agency_Addr=proxy.example",
        "/ToviClient/Net/Agency/Agency_Port=8080",
        "/ToviClient/Net/Agency/User_Name=proxyuser",
        "/ToviClient/Net/Agency/User_Password",
        "/ToviClient/Net/Limit",
        "/ToviClient/Net/Limit/Speed_Down=100",
        "/ToviClient/Net/Limit/Speed_Up=20",
        "/ToviClient/Net/Limit/TaskMaxNum=10",
        "/ToviClient/User",
        "/ToviClient/User/Check_Box",
        "/ToviClient/User/Check_Box/User_System=1",
        "/ToviClient/User/Radio_Button",
        "/ToviClient/User/Radio_Button/MinType=1",
        "/ToviClient/User/Radio_Button/CloseType=2",
        "/ToviClient/User/Radio_Button/InstallType=1",
        "/ToviClient/User/Path",
        "/ToviClient/User/Path/Path_Install=" + platform::Utf8FromUtf16(saved.User.Path_Install),
        "/ToviClient/User/Path/Path_Down=/home/u/下载/",
    };
    // Comparing whole lists also catches an extra, missing or moved element.
    EXPECT_EQ(paths, expected);
    // Neither password is in the file, plain or scrambled.
    for (const char* secret : {"pa<ss>&word", "pa&lt;ss&gt;&amp;word", "proxypass"}) {
        // The escaped spelling is searched for too, because a plain password would stand in the
        // XML with its < and & replaced.
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_EQ(ReadFile(ConfigPath()).find(secret), std::string::npos) << secret;
    }

    // A fresh record, so values that match can only come from the file or the defaults.
    CLIENT_SETTING loaded;
    ASSERT_TRUE(Load(loaded));
    EXPECT_EQ(loaded.AutoLoginUserName, saved.AutoLoginUserName);
    EXPECT_EQ(loaded.AutoLoginPassword, saved.AutoLoginPassword);
    EXPECT_EQ(loaded.AdPic, saved.AdPic);
    EXPECT_EQ(loaded.User.AutoRun, 0);  // kept in the registry, not in the file
    EXPECT_EQ(loaded.User.MinType, 1);
    EXPECT_EQ(loaded.User.CloseType, 2);
    EXPECT_EQ(loaded.User.InstallType, 1);
    EXPECT_EQ(loaded.User.Path_Install, saved.User.Path_Install);
    EXPECT_EQ(loaded.User.Path_Down, saved.User.Path_Down);
    EXPECT_EQ(loaded.Net.Agency_Type, 2);
    EXPECT_EQ(loaded.Net.Agency_Addr, saved.Net.Agency_Addr);
    EXPECT_EQ(loaded.Net.Agency_Port, saved.Net.Agency_Port);
    EXPECT_EQ(loaded.Net.User_Name, saved.Net.User_Name);
    EXPECT_EQ(loaded.Net.User_Password, saved.Net.User_Password);
    EXPECT_EQ(loaded.Net.Speed_Down, 100);
    EXPECT_EQ(loaded.Net.Speed_Up, 20);
    EXPECT_EQ(loaded.Net.TaskMaxNum, 10);
}

TEST_F(ClientSettingTest, WithoutAutomaticSignInTheSavedUserIsNotWritten) {
    CLIENT_SETTING saved;
    saved.User.User_System = 0;
    saved.AutoLoginUserName = u"someone";
    saved.AutoLoginPassword = u"secret";
    ASSERT_TRUE(Save(saved));
    // The shared start of both element names, so this covers the user name and the password.
    EXPECT_EQ(ConfigText().find("AutoLogin"), std::string::npos);

    CLIENT_SETTING loaded;
    // Marker values: elements absent from the file must leave the record as it was, not empty it.
    loaded.AutoLoginUserName = u"before";
    loaded.AutoLoginPassword = u"kept";
    ASSERT_TRUE(Load(loaded));
    EXPECT_EQ(loaded.User.User_System, 0);
    EXPECT_EQ(loaded.AutoLoginUserName, u"before");
    EXPECT_EQ(loaded.AutoLoginPassword, u"kept");
}

// The search for a section goes on from the one found before. After System no Net follows, yet
// User is still found, so a missing section does not end the loading.
TEST_F(ClientSettingTest, SectionsAreSearchedInTheirWrittenOrder) {
    WriteConfig(
        u"<ToviClient><Net><Limit><TaskMaxNum>7</TaskMaxNum></Limit></Net>"
        u"<System><AdPic>x.png</AdPic><Unknown>1</Unknown><AdPic>y.png</AdPic></System>"
        u"<User><Radio_Button><CloseType>2</CloseType></Radio_Button>"
        u"<Path><Path_Down>/d/</Path_Down></Path></User></ToviClient>");
    CLIENT_SETTING setting;
    ASSERT_TRUE(Load(setting));
    EXPECT_EQ(setting.AdPic, u"y.png");  // a repeated element overwrites
    EXPECT_EQ(setting.User.CloseType, 2);
    EXPECT_EQ(setting.User.Path_Down, u"/d/");
    // The 7 in the file is within the allowed range, so the 3 is the untouched default and not a
    // correction.
    EXPECT_EQ(setting.Net.TaskMaxNum, 3);  // Net stood before System and was not looked for
}

TEST_F(ClientSettingTest, AnOlderPlainPasswordStillSignsInAndIsWrittenBackProtected) {
    WriteConfig(
        u"<ToviClient><System><AdPic/><AutoLoginUserName>老用户</AutoLoginUserName>"
        u"<AutoLoginPassword>oldpass</AutoLoginPassword></System><Net><Agency>"
        u"<User_Password>proxyold</User_Password></Agency></Net></ToviClient>");
    CLIENT_SETTING setting;
    ASSERT_TRUE(Load(setting));
    EXPECT_EQ(setting.AutoLoginUserName, u"老用户");
    // A value not marked as protected is taken as the password itself.
    EXPECT_EQ(setting.AutoLoginPassword, u"oldpass");
    EXPECT_EQ(setting.Net.User_Password, u"proxyold");

    // Saving is what converts the file; loading alone leaves the plain text in it.
    ASSERT_TRUE(Save(setting));
    EXPECT_EQ(ConfigText().find("oldpass"), std::string::npos);
    EXPECT_EQ(ConfigText().find("proxyold"), std::string::npos);
    CLIENT_SETTING again;
    ASSERT_TRUE(Load(again));
    EXPECT_EQ(again.AutoLoginPassword, u"oldpass");
    EXPECT_EQ(again.Net.User_Password, u"proxyold");
}

// A password that does not open does not fail the load: the other fields are read and the call
// answers true. The field is emptied, so the earlier "before" does not survive to be mistaken for
// the saved one.
TEST_F(ClientSettingTest, APasswordThatCannotBeUnprotectedLoadsEmpty) {
    CLIENT_SETTING saved;
    saved.AutoLoginUserName = u"user";
    saved.AutoLoginPassword = u"secret";
    saved.Net.User_Password = u"proxy";
    ASSERT_TRUE(Save(saved));

    TempDir otherKeys;
    CDataProtector other(otherKeys.path());
    // Gives the second protector a key, so the load below fails on a wrong key and not on a
    // missing one.
    ASSERT_TRUE(other.Protect("x"));  // a key of its own
    CLIENT_SETTING loaded;
    loaded.AutoLoginPassword = u"before";
    ASSERT_TRUE(LoadClientConfig(root_.path(), loaded, other));
    EXPECT_EQ(loaded.AutoLoginUserName, u"user");
    EXPECT_EQ(loaded.AutoLoginPassword, u"");
    EXPECT_EQ(loaded.Net.User_Password, u"");

    // Without any usable key a password is left out, never written in the clear.
    CDataProtector none("");
    // Saving still succeeds without the password, and the user name is written as usual.
    ASSERT_TRUE(SaveClientConfig(root_.path(), saved, none));
    EXPECT_EQ(ConfigText().find("secret"), std::string::npos);
    EXPECT_NE(ConfigText().find("<AutoLoginUserName>user</AutoLoginUserName>"), std::string::npos);
}

}  // namespace
