// Signing in against the stand-in's account site and game-info service.

#include "services/signin.h"

#include "common/asynthread.h"
#include "common/checksum.h"
#include "common/debuglog.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "servicefixture.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "standin/accountsite.h"
#include "testports.h"

#include <filesystem>
#include <mutex>

using testsupport::ReadFile;

namespace {

// Held in code page 936, two bytes to a character, while the site receives UTF-8. The tests
// therefore cover the conversion as well as the escaping.
const std::string kZhangSan = platform::Cp936FromUtf8("张三");  // user 5001, as typed

// One WM_LOGIN_RESULT as the panel got it: the code from wParam and the text copied during the
// send.
struct LoginResult {
    int code = 0;
    std::u16string text;
};

class SignInTest : public servicetest::ServiceThreadTest {
protected:
    // The order matters: the site must be listening before its address is taken, and the image
    // folder is there before a photo is stored. Logs go to the same temporary folder, where
    // LogText looks for them.
    void SetUp() override {
        ServiceThreadTest::SetUp();
        std::filesystem::create_directories(dir_.File("data/img"));
        SetDebugLogFolder(dir_.path());
        ASSERT_TRUE(site_.Start());
        web_.accountSite = site_.Url("");
        web_.programFolder = dir_.path();
        settings_ = Settings();
        StartThread(settings_);
    }

    USERINFO User() const {
        USERINFO user;
        thread_->GetUserInfo(user);
        return user;
    }
    std::string UserInfoBlock() const {
        platform::SharedMemory block;
        if (!block.Open(settings_.userInfoBlock, false, kAnswerBlockSize) || !block.Map())
            return "<none>";
        const char* data = reinterpret_cast<const char*>(block.Data());
        // The length is bounded by the block's size, so text without a closing zero is not read
        // past the mapping.
        return std::string(data, strnlen(data, kAnswerBlockSize));
    }
    // Joins all debug logs in the folder. The directory gives them in no fixed order, so the
    // result is fit for searching but not for checking sequence.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().string().find(".debug.txt") != std::string::npos)
                text += ReadFile(entry.path().string());
        }
        return text;
    }

    standin::HttpServer site_;
    // Built from site_, so it has to be declared after it: members are initialised in the order of
    // declaration.
    standin::AccountSite account_{site_};
    WebSettings web_;
    CommonThreadSettings settings_;
    testports::MainWindow panel_;  // the login panel

    std::vector<LoginResult> Results() const {
        std::vector<LoginResult> results;
        // wParam is unsigned, so the code goes through intptr_t to get its sign back: a stored -2
        // reads as -2 again.
        for (const auto& m : panel_.With(WM_LOGIN_RESULT))
            results.push_back({static_cast<int>(static_cast<intptr_t>(m.wParam)), m.text});
        return results;
    }
};

TEST_F(SignInTest, SendsTheNameEscapedAndThePasswordScrambled) {
    ASSERT_EQ(CheckLogin(*thread_, web_, kZhangSan, "tovi-pass"), kLoginOk);

    ASSERT_EQ(account_.Checks().size(), 1u);
    const standin::LoginCheck check = account_.Checks()[0];
    // The name is turned into UTF-8 and each byte escaped: three bytes for each of the two
    // characters, so six escapes. The expected password comes from HexEncodeXor, the same helper
    // that the published user block is checked with.
    EXPECT_EQ(check.query, "username=%E5%BC%A0%E4%B8%89&password=" + HexEncodeXor("tovi-pass"));
    EXPECT_EQ(check.name, "张三");
    EXPECT_EQ(check.password, "tovi-pass");
    EXPECT_EQ(site_.RequestsFor("/softapi/checklogin.aspx").at(0).path, "/softapi/checklogin.aspx");

    const USERINFO user = User();
    EXPECT_EQ(user.userId, 5001);
    EXPECT_EQ(user.userName, kZhangSan);
    EXPECT_EQ(user.password, "tovi-pass");
    EXPECT_EQ(user.photoUrl, site_.Url("/photo/5001.png"));
    // The photo is named after the user, with the extension taken from its URL. The path is
    // relative to the program folder and in code page 936, while the file itself lies on disk
    // under the UTF-8 name, as the next check shows.
    EXPECT_EQ(user.photoFile, "data/img/" + kZhangSan + ".png");
    EXPECT_EQ(ReadFile(dir_.File("data/img/张三.png")),
              standin::AccountSite::PhotoBytes("/photo/5001.png"));
}

TEST_F(SignInTest, FieldOrderDoesNotMatter) {
    for (auto form : {standin::LoginReplyForm::kStateFirst, standin::LoginReplyForm::kStateLast}) {
        // Clears the record so that the second pass cannot succeed on values the first one left.
        thread_->SetUserInfo(USERINFO());
        account_.SetReplyForm(form);
        EXPECT_EQ(CheckLogin(*thread_, web_, "player2", "pw2"), kLoginOk);
        EXPECT_EQ(User().userId, 5002);
        EXPECT_EQ(User().photoUrl, site_.Url("/photo/5002.png"));
        EXPECT_EQ(User().photoFile, "data/img/player2.png");
    }
}

TEST_F(SignInTest, SignInFetchesStatisticsAndPublishesTheUser) {
    ASSERT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginOk);

    // The whole sign-in, account check and statistics together, reports to the panel exactly once.
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].code, 0);
    EXPECT_EQ(Results()[0].text, u"登录成功!");
    const USERINFO user = User();
    EXPECT_EQ(user.userId, 5001);
    EXPECT_EQ(user.onlineHours, 120);
    EXPECT_EQ(user.points, 1500);
    EXPECT_EQ(user.level, 4);
    // The order of the list is kept as the service sent it. Its length, 2, is the next to last
    // field of the block below.
    EXPECT_EQ(thread_->GetDownloadedGames(), (std::vector<uint32_t>{42, 7}));

    ASSERT_TRUE(WriteUserInfoShare(*thread_, settings_.userInfoBlock));
    // The fields are id, name, photo URL, level, hours, points, number of downloaded games and
    // scrambled password. The name stays in code page 936.
    EXPECT_EQ(UserInfoBlock(), "5001|" + kZhangSan + "|" + site_.Url("/photo/5001.png") +
                                   "|4|120|1500|2|" + HexEncodeXor("tovi-pass"));
}

TEST_F(SignInTest, TheOneShotLoginAnswersThePanel) {
    ASSERT_TRUE(Login(*thread_, web_, &panel_, "player2", "pw2"));
    // Login returns before the outcome is known, so the test waits for the message first and then
    // for the worker to end. The user's record is read only after that.
    ASSERT_TRUE(Eventually([&] { return !Results().empty(); }));
    WaitForAsynThreads();
    EXPECT_EQ(Results()[0].code, 0);
    EXPECT_EQ(User().userId, 5002);
    EXPECT_EQ(User().points, 50);
}

TEST_F(SignInTest, RefusedSignInKeepsThePreviousUser) {
    // A good sign-in comes first, so that each refusal below has a user to leave untouched.
    ASSERT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginOk);
    struct Case {
        std::string name;
        std::string password;
        int code;
        const char16_t* text;
    } cases[] = {
        {"nobody", "x", kLoginBadUserName, u"用户名错误"},
        {kZhangSan, "wrong", kLoginBadPassword, u"密码错误"},
        {"", "x", kLoginNoUserName, u"没有输入用户名"},
        {"player2", "", kLoginNoPassword, u"没有输入密码"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::SignIn(*thread_, web_, &panel_, c.name, c.password), c.code) << c.name;
        // The results pile up over the cases, so only the newest belongs to this one.
        EXPECT_EQ(Results().back().text, c.text);
        EXPECT_EQ(User().userId, 5001) << c.name;
        EXPECT_EQ(User().points, 1500);
    }
    // An empty password still travels as an empty value.
    EXPECT_EQ(account_.Checks().back().query, "username=%70%6C%61%79%65%72%32&password=");
    EXPECT_TRUE(account_.Checks().back().hadPassword);
}

TEST_F(SignInTest, UnusableRepliesAndAClosedPortGiveTheirCodes) {
    account_.SetReplyForm(standin::LoginReplyForm::kNotXml);
    EXPECT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginUserInfoError);
    EXPECT_EQ(Results().back().text, u"获取用户信息错误!");
    account_.SetReplyForm(standin::LoginReplyForm::kNoGlobal);
    // XML without the expected root element ends in the same code as a reply that is no XML at
    // all.
    EXPECT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginUserInfoError);

    WebSettings closed = web_;
    standin::HttpServer gone;
    // Starting and stopping a server yields a real address with a port on which nothing listens
    // any more, so the connection is refused.
    ASSERT_TRUE(gone.Start());
    closed.accountSite = gone.Url("");
    gone.Stop();
    EXPECT_EQ(::SignIn(*thread_, closed, &panel_, kZhangSan, "tovi-pass"), kLoginNetworkError);
    EXPECT_EQ(Results().back().text, u"通讯失败，请检查网络!");
    EXPECT_EQ(User().userId, 0);  // nobody signed in all along
}

TEST_F(SignInTest, BusyStatisticsAreRetriedThenReportedBusy) {
    // The first statistics answer is unusable: the second attempt signs in.
    gameInfo_.ScriptFaults({standin::ReplyFault::Code(1)});
    EXPECT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginOk);
    // One request met the scripted fault and one succeeded, hence two.
    EXPECT_EQ(gameInfo_.RequestsWithCommand(1022).size(), 2u);

    // No usable answer at all: three attempts, then busy, with the account's record kept.
    thread_->SetUserInfo(USERINFO());
    gameInfo_.SetStandingFault(standin::ReplyFault::Code(1));
    EXPECT_EQ(::SignIn(*thread_, web_, &panel_, "player2", "pw2"), kLoginServerBusy);
    EXPECT_EQ(Results().back().text, u"服务器忙,请稍后再试!");
    // The count runs on from the first half: 2 earlier requests and 3 attempts now make 5.
    EXPECT_EQ(gameInfo_.RequestsWithCommand(1022).size(), 2u + 3u);
    // The account check stores the user before statistics are asked for, so the id is there
    // although the sign-in failed. The points stay 0 because only the statistics would have filled
    // them.
    EXPECT_EQ(User().userId, 5002);
    EXPECT_EQ(User().points, 0);
}

TEST_F(SignInTest, ThePasswordNeverReachesTheLog) {
    ASSERT_EQ(::SignIn(*thread_, web_, &panel_, kZhangSan, "tovi-pass"), kLoginOk);
    ::SignIn(*thread_, web_, &panel_, kZhangSan, "wrong");
    const std::string log = LogText();
    // These two finds show that the log was really written and read. Without them the searches
    // below would also pass on an empty text.
    EXPECT_NE(log.find("CCommonThread::OnLogin"), std::string::npos);
    EXPECT_NE(log.find("OnLogin OK"), std::string::npos);
    // The list holds the scrambled forms and pieces of the request's address too, since logging
    // the address would give the password away in its encoded form.
    for (const std::string& secret :
         {std::string("tovi-pass"), HexEncodeXor("tovi-pass"), HexEncodeXor("wrong"),
          std::string("checklogin"), std::string("password=")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SignInTest, OutsideNamesCannotLeaveTheImageFolder) {
    account_.AddAccount({"../../.evil/", "x", 5002, site_.Url("/photo/x.png")});
    account_.AddAccount({"..", "x", 5001, site_.Url("/photo/q.png")});
    ASSERT_EQ(CheckLogin(*thread_, web_, "../../.evil/", "x"), kLoginOk);
    // The dots and slashes are dropped from the name, which leaves evil, and the extension comes
    // from the URL.
    EXPECT_EQ(User().photoFile, "data/img/evil.png");
    EXPECT_TRUE(platform::PathExists(dir_.File("data/img/evil.png")));

    ASSERT_EQ(CheckLogin(*thread_, web_, "..", "x"), kLoginOk);
    EXPECT_EQ(User().photoFile, "");  // no name left to give the photo
    // Having no file for the photo does not fail the sign-in: the rest of the record is filled as
    // usual.
    EXPECT_EQ(User().userId, 5001);
    // Nothing was written beside the data folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.find(".debug.txt") == std::string::npos) {
            // rfind with start 0 can match only at the beginning, so this tests that the path
            // starts with the data folder. Logs are left out above because they belong directly in
            // the program folder.
            EXPECT_EQ(path.rfind(dir_.File("data/"), 0), 0u) << path;
        }
    }
}

TEST(SignInReply, ReadsTheFieldsInAnyOrder) {
    struct Case {
        const char* body;
        // The State value as sent, such as 3; -1 if it is absent or no number, and -2 if there is
        // no Global root to read from.
        int state;
        int32_t userId;
        // Empty without a PhotoUrl. The extension ends before a query, so a.gif?v=2 gives gif;
        // where the URL has no usable extension the name ends in a bare dot.
        const char* photoFile;
    } cases[] = {
        {"<Global><State>0</State><UserId>9</UserId><PhotoUrl>http://h/a.jpg</PhotoUrl></Global>",
         0, 9, "data/img/ann.jpg"},
        {"<Global><PhotoUrl>http://h/a.gif?v=2</PhotoUrl><UserId>9</UserId><State>0</State>"
         "</Global>",
         0, 9, "data/img/ann.gif"},
        {"<Global><UserId>9</UserId></Global>", -1, 9, ""},
        {"<Global><State>3</State></Global>", 3, 0, ""},
        {"<Global><State>zero</State></Global>", -1, 0, ""},
        {"<Global><State>0</State><PhotoUrl>http://h/photo</PhotoUrl></Global>", 0, 0,
         "data/img/ann."},
        {"<Global><State>0</State><PhotoUrl>http://h/x./../../etc</PhotoUrl></Global>", 0, 0,
         "data/img/ann."},
        {"<Other><State>0</State></Other>", -2, 0, ""},
        {"State=0", -2, 0, ""},
        {"", -2, 0, ""},
    };
    for (const Case& c : cases) {
        USERINFO user;
        // The name has to be set before parsing, because the photo's file name is made from it.
        user.userName = "ann";
        EXPECT_EQ(ParseCheckLoginReply(c.body, user), c.state) << c.body;
        EXPECT_EQ(user.userId, c.userId) << c.body;
        EXPECT_EQ(user.photoFile, c.photoFile) << c.body;
    }
}

TEST(SignInShare, NoDownloadedGamesPublishAZero) {
    USERINFO user;
    user.userId = 12;
    user.userName = "ann";
    user.password = "";
    // Read from the left: id 12, the name, an empty photo URL, then level, hours, points and game
    // count, all 0. The last separator stays although the password after it is empty.
    EXPECT_EQ(UserInfoShareText(user, 0), "12|ann||0|0|0|0|");
}

TEST(SignInText, EveryCodeHasItsText) {
    EXPECT_EQ(LoginResultText(-2), u"获取用户信息错误!");
    EXPECT_EQ(LoginResultText(5), u"服务器忙,请稍后再试!");
    // A code outside the known ones gives an empty text rather than a general error.
    EXPECT_EQ(LoginResultText(6), u"");
    // Plain letters are escaped as well as the blank: a, space and b become %61%20%62. The closing
    // slash of the site's address is not doubled.
    EXPECT_EQ(CheckLoginUrl("https://acct.example/", "a b", "p"),
              "https://acct.example/softapi/checklogin.aspx?username=%61%20%62&password=" +
                  HexEncodeXor("p"));
}

}  // namespace
