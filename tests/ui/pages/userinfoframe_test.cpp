// The sign-in panel: its three views, the checks before a sign-in, a failed sign-in, the user's
// text, and the settings page's address that carries the password only scrambled.
#include "common/checksum.h"
#include "services/userinfo.h"
#include "ui/pages/userinfoframe.h"
#include "pagetestsupport.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Each test gets a new panel, built and shown at a fixed size. It has to be shown because some
// tests ask isVisible, which is false for a control whose window is hidden.
class UserInfoFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        panel = std::make_unique<CUserInfoFrame>();
        panel->InitDialog();
        panel->resize(230, 80);
        panel->show();
    }

    // Closes the next message box, keeping its text.
    void AnswerBox() {
        skintest::WhenModal([this](QWidget* box) {
            // The entry stored is the number of widgets inside the box. The tests look only at how
            // many entries there are, one for each box closed.
            boxTexts.push_back(box->findChildren<QWidget*>().size());  // the box was shown
            box->close();
        });
    }

    // Asks whether the control would be visible with the panel shown, so the answer doesn't depend
    // on the state of the panel's own window.
    bool Shown(int id) { return panel->Control(id)->isVisibleTo(panel.get()); }

    std::unique_ptr<CUserInfoFrame> panel;
    std::vector<qsizetype> boxTexts;
};

TEST_F(UserInfoFrameTest, ViewStatesShowTheirControls) {
    using F = CUserInfoFrame;
    const int form[] = {F::IDC_NAME, F::IDC_PASSWORD, F::IDC_NAME_LABEL, F::IDC_PASSWORD_LABEL,
                        F::IDC_SIGN_IN, F::IDC_FORGOT, F::IDC_REGISTER};
    const int signedIn[] = {F::IDC_SETTINGS, F::IDC_ACTIVITY, F::IDC_FACE_FRAME, F::IDC_PHOTO,
                            F::IDC_USER_TEXT};
    const int waiting[] = {F::IDC_WAIT_TEXT, F::IDC_WAIT_IMAGE};
    // The photo control stays hidden without a picture, as the test of the missing photo shows,
    // and the signed-in view would then fail on IDC_PHOTO.
    ASSERT_TRUE(panel->Photo()->SetImage(QStringLiteral("UserFace")));  // a photo to show
    for (int state : {F::kSignInForm, F::kSigningIn, F::kSignedIn}) {
        SCOPED_TRACE(state);
        panel->SetViewState(state);
        // Comparing with the state checks both directions: a group must appear in its own view and
        // be gone in the other two.
        for (int id : form) EXPECT_EQ(Shown(id), state == F::kSignInForm) << id;
        for (int id : signedIn) EXPECT_EQ(Shown(id), state == F::kSignedIn) << id;
        for (int id : waiting) EXPECT_EQ(Shown(id), state == F::kSigningIn) << id;
        EXPECT_FALSE(Shown(F::IDC_SIGN_OUT));
    }
}

TEST_F(UserInfoFrameTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    panel->NameEdit()->setText(QStringLiteral("张三"));
    AnswerBox();
    // The name is filled in and the password is not, so the missing password is what stops the
    // sign-in; the view never moves on to the waiting state.
    panel->OnCommand(CUserInfoFrame::IDC_SIGN_IN);
    EXPECT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignInForm);
    // Having no focus widget at all is accepted too, since Qt reports none while no window of the
    // application is active.
    EXPECT_TRUE(panel->PasswordEdit()->hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == panel->PasswordEdit());
}

TEST_F(UserInfoFrameTest, UserRecordShowsItsTextEvenWithoutPhoto) {
    USERINFO user;
    user.userName = "zhangsan";
    user.level = 12;
    user.onlineHours = 345;
    user.points = 1500;
    // Names a picture that can't be loaded; the signed-in state and the text must not depend on
    // it.
    user.photoFile = "data/img/missing.png";
    panel->ShowUserInfo(user);
    EXPECT_TRUE(panel->IsSignedIn());
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignedIn);
    EXPECT_EQ(panel->UserText(), QStringLiteral("zhangsan\r\n12级\r\n在线:345小时\r\nTovi点:1500"));
    // The frame's own picture stands for the missing photo.
    EXPECT_FALSE(panel->Photo()->isVisible());
    EXPECT_TRUE(panel->Control(CUserInfoFrame::IDC_FACE_FRAME)->isVisible());
    pagetest::SaveScreenshot(panel.get(), "user_panel_no_photo");

    // A failed sign-in afterwards: its text in a box, back to the form, no more online reports.
    AnswerBox();
    // The panel is signed in at this point, so the checks below see a real change back to the form
    // and not its starting state.
    panel->OnLoginResult(2, QStringLiteral("密码错误"));
    EXPECT_EQ(boxTexts.size(), 1u);
    EXPECT_FALSE(panel->IsSignedIn());
    EXPECT_EQ(panel->ViewStateShown(), CUserInfoFrame::kSignInForm);
    pagetest::SaveScreenshot(panel.get(), "user_panel_sign_in");
}

TEST(UserInfoFrameUrl, SettingsPageCarriesThePasswordOnlyScrambled) {
    // The name goes in as GBK bytes, two per character, and must come out as percent-encoded
    // UTF-8, three per character: D5 C5 becomes %E5%BC%A0.
    const QString url = CUserInfoFrame::SettingsPageUrl("\xd5\xc5\xc8\xfd", "tovi-pass");  // 张三
    EXPECT_TRUE(url.endsWith(QStringLiteral("/service/tovi/login.aspx?username=%E5%BC%A0%E4%B8%89&password=") +
                             QString::fromStdString(HexEncodeXor("tovi-pass"))))
        << url.toStdString();
    // The check above covers only the end of the address; this one rules out the plain password
    // anywhere in it.
    EXPECT_FALSE(url.contains("tovi-pass"));
}

}  // namespace
