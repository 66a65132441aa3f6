// The client's own skin (res/face.xml and its images) on a sample dialog: screenshots for review
// and probes against the skin's images.  Runs in the program folder, where the skin's relative
// image paths point.

#include "skin/skin.h"
#include "skin/skinbutton.h"
#include "skin/skindialog.h"
#include "skin/skinedit.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>

using skintest::Rgb;

namespace {

enum {
    IDC_USER_LABEL = 1001,
    IDC_USER,
    IDC_PASSWORD_LABEL,
    IDC_PASSWORD,
    IDC_REGISTER,
    IDOK = 1,
    IDCANCEL = 2,
};

const DialogItem kItems[] = {
    {IDC_USER_LABEL, DialogItemKind::Static, "用户名：", 14, 32, 40, 10},
    {IDC_USER, DialogItemKind::Edit, "玩家一号", 56, 30, 120, 14},
    {IDC_PASSWORD_LABEL, DialogItemKind::Static, "密码：", 14, 52, 40, 10},
    {IDC_PASSWORD, DialogItemKind::Edit, "", 56, 50, 120, 14},
    {IDOK, DialogItemKind::DefButton, "登录", 40, 80, 44, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 90, 80, 44, 14},
    {IDC_REGISTER, DialogItemKind::Button, "注册", 140, 80, 44, 14},
};
const DialogTemplate kTemplate{200, 110, "示例", "宋体", 9, kItems};

class SampleDialog : public CSkinDialog {
public:
    SampleDialog() : CSkinDialog(&kTemplate, nullptr) {
        for (CSkinButton*& button : buttons) button = new CSkinButton("GeneralButton", this);
        BindItem(IDOK, buttons[0]);
        BindItem(IDCANCEL, buttons[1]);
        BindItem(IDC_REGISTER, buttons[2]);
        user = new CSkinEdit(this);
        password = new CSkinEdit(this);
        BindItem(IDC_USER, user);
        BindItem(IDC_PASSWORD, password);
    }

    CSkinButton* buttons[3];
    CSkinEdit* user;
    CSkinEdit* password;

protected:
    bool OnInitDialog() override {
        CSkinDialog::OnInitDialog();
        buttons[2]->setEnabled(false);
        password->setEchoMode(QLineEdit::Password);
        return true;
    }
};

class ClientSkin : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        QDir().mkpath(TOVI_SCREENSHOT_DIR);
    }
    void TearDown() override { ExitSkinManager(); }

    static QImage Image(const char* name) {
        SkinImagePtr image = g_pSkinManager->FindImage(name);
        EXPECT_NE(image, nullptr) << name;
        return image ? image->Frame() : QImage();
    }
    static void Save(const QImage& picture, const char* name) {
        const QString path = QString(TOVI_SCREENSHOT_DIR) + "/" + name;
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

// The first pixel of image at or after column x0 on row y with alpha a (searching rightwards).
int ColumnWithAlpha(const QImage& image, int x0, int y, int alpha) {
    for (int x = x0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) == alpha) return x;
    return -1;
}

}  // namespace

TEST_F(ClientSkin, SampleDialogShowsTheSkinImages) {
    SampleDialog dialog;
    dialog.show();
    ASSERT_EQ(dialog.size(), QSize(300, 165));
    const QImage picture = skintest::Grab(&dialog);
    Save(picture, "sample_dialog.png");

    const int W = dialog.width(), H = dialog.height();
    const QImage leftTop = Image("Dialog_LeftTop");
    const QImage top = Image("Dialog_Top");
    const QImage centre = Image("Dialog_Center");
    const QImage rightBottom = Image("Dialog_RightBottom");
    // Corners at their places; the white outside of the rounded corner is cut from the window.
    EXPECT_EQ(Rgb(picture, 5, 5), Rgb(leftTop, 5, 5));
    EXPECT_EQ(Rgb(leftTop, 0, 0), 0xFFFFFFu);
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(W - 1, H - 1)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(W / 2, 0)));
    EXPECT_EQ(Rgb(picture, W - 3, H - 3),
              Rgb(rightBottom, rightBottom.width() - 3, rightBottom.height() - 3));
    // The caption strip and the body.
    EXPECT_EQ(Rgb(picture, W / 2, 14), Rgb(top, 0, 14));
    EXPECT_EQ(Rgb(picture, 10, H - 12), Rgb(centre, 0, 0));
    EXPECT_EQ(Rgb(picture, W / 2, H - 12), Rgb(centre, 0, 0));

    // The enabled buttons wear the normal image, the disabled one its own; slices keep the
    // image's height (26) whatever the template said.
    const QImage normal = Image("Button_Normal");
    const QImage disabled = Image("Button_Disable");
    for (int i = 0; i < 3; ++i) {
        const QRect r = dialog.buttons[i]->geometry();
        SCOPED_TRACE(i);
        EXPECT_EQ(r.height(), 26);
        const QImage& expected = i == 2 ? disabled : normal;
        EXPECT_EQ(Rgb(picture, r.x() + r.width() / 2, r.y() + 2), Rgb(expected, 24, 2));
        EXPECT_EQ(Rgb(picture, r.x() + 1, r.y() + 13), Rgb(expected, 1, 13));
        // Where the rounded cap is fully transparent, the dialog's body shows.
        const int clear = ColumnWithAlpha(expected, 0, 0, 0);
        ASSERT_EQ(clear, 0);
        EXPECT_EQ(Rgb(picture, r.x(), r.y()), Rgb(centre, 0, 0));
    }

    // The edits let the body show around their text.
    const QRect user = dialog.user->geometry();
    EXPECT_EQ(Rgb(picture, user.right() - 8, user.center().y()), Rgb(centre, 0, 0));
}

TEST_F(ClientSkin, ButtonStatesAndAWiderDialog) {
    SampleDialog dialog;
    dialog.show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(dialog.buttons[0], &enter);
    dialog.buttons[1]->SetDown(true);
    dialog.resize(480, 220);
    const QImage picture = skintest::Grab(&dialog);
    Save(picture, "sample_dialog_states.png");

    const QRect hovered = dialog.buttons[0]->geometry();
    const QRect down = dialog.buttons[1]->geometry();
    EXPECT_EQ(Rgb(picture, hovered.center().x(), hovered.y() + 2),
              Rgb(Image("Button_Hover"), 24, 2));
    EXPECT_EQ(Rgb(picture, down.center().x(), down.y() + 2), Rgb(Image("Button_Down"), 24, 2));
    EXPECT_EQ(Rgb(picture, 470, 200), Rgb(Image("Dialog_Center"), 0, 0));
    EXPECT_EQ(Rgb(picture, 476, 14), Rgb(Image("Dialog_RightTop"), 4, 14));
    EXPECT_FALSE(dialog.mask().contains(QPoint(479, 0)));
}
