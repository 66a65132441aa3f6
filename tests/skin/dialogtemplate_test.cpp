/*
 * Checks how a template laid out in dialog units becomes a dialog with controls. The font's name
 * and size give the base units, and MapDialogRect() scales by a quarter of x and an eighth of y.
 * CTemplateDialog takes its size and title at construction, but its controls exist only from the
 * first show, before OnInitDialog() runs. A control bound in the constructor takes the template's
 * place and text for its id.
 */
#include "skin/dialogtemplate.h"

#include "skin/skin.h"
#include "skin/skinbutton.h"
#include "skin/templatedialog.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEST(DialogUnits, ConvertCornerByCornerRoundingHalfAwayFromZero) {
    const DialogBaseUnits units{6, 13};
    // Both corners are converted and the size is their difference. For {10, 20, 50, 14}: x 10 ->
    // 15 and 60 -> 90 give a width of 75; y 20 -> 32.5 -> 33 and 34 -> 55.25 -> 55 give a height
    // of 22. Controls that touch in units therefore touch in pixels.
    const std::pair<std::array<int, 4>, QRect> cases[] = {
        {{0, 0, 4, 8}, QRect(0, 0, 6, 13)},
        {{1, 1, 1, 1}, QRect(2, 2, 1, 1)},  // 1.5 -> 2, 1.625 -> 2, 3, 3.25 -> 3
        {{10, 20, 50, 14}, QRect(15, 33, 75, 22)},
        {{-1, -1, 2, 2}, QRect(-2, -2, 4, 4)},
        {{3, 0, 3, 8}, QRect(5, 0, 4, 13)},  // starts where {0, 0, 3, 8} ends (4.5 -> 5)
    };
    for (const auto& [r, expected] : cases)
        EXPECT_EQ(MapDialogRect(units, r[0], r[1], r[2], r[3]), expected)
            << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
}

TEST(DialogUnits, EachTemplateFontHasFixedBaseUnits) {
    // The name counts as well as the size: at 9, both names 宋体 and SimSun give 6 x 12, an unknown
    // font 6 x 14.
    const std::tuple<const char*, int, int, int> cases[] = {
        {"宋体", 9, 6, 12},  {"SimSun", 9, 6, 12},   {"MS Shell Dlg", 8, 6, 13},
        {"宋体", 12, 8, 16}, {"Unknown", 12, 8, 18}, {"Unknown", 9, 6, 14},
    };
    for (const auto& [font, size, x, y] : cases) {
        const DialogBaseUnits units = BaseUnitsFor(font, size);
        EXPECT_EQ(units.x, x) << font << " " << size;
        EXPECT_EQ(units.y, y) << font << " " << size;
    }
}

namespace {

enum { IDC_NAME_LABEL = 1001, IDC_NAME = 1002, IDC_REMEMBER = 1003, IDC_AREA = 1004 };
enum { IDOK = 1, IDCANCEL = 2 };

// Each entry holds id, kind, text, then x, y, width and height in dialog units. The custom item
// has no text.
const DialogItem kItems[] = {
    {IDC_NAME_LABEL, DialogItemKind::Static, "用户名：", 7, 7, 40, 8},
    {IDC_NAME, DialogItemKind::Edit, "guest", 50, 5, 100, 12},
    {IDC_REMEMBER, DialogItemKind::CheckBox, "记住我", 7, 24, 60, 10},
    {IDC_AREA, DialogItemKind::Custom, nullptr, 7, 40, 143, 20},
    {IDOK, DialogItemKind::DefButton, "确定", 50, 70, 48, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 102, 70, 48, 14},
};
const DialogTemplate kTemplate{160, 90, "登录", "宋体", 9, kItems};

class LoginDialog : public CTemplateDialog {
public:
    LoginDialog() : CTemplateDialog(&kTemplate, nullptr) {
        // The cancel button is a skinned one; the others are plain.
        cancel = new CSkinButton("GeneralButton", this);
        // Has to happen before the first show, when the template's controls are put in place.
        BindItem(IDCANCEL, cancel);
    }
    CSkinButton* cancel;
    int initCalls = 0;
    bool itemsBeforeInit = false;

protected:
    bool OnInitDialog() override {
        ++initCalls;
        // Recorded before the base class runs, so it proves that the items were ready on entry and
        // not made by the base OnInitDialog().
        itemsBeforeInit = GetDlgItem(IDC_NAME) != nullptr && cancel->text() == "取消";
        return CTemplateDialog::OnInitDialog();
    }
};

}  // namespace

TEST(TemplateDialog, CreatesTheControlsAtTheirPlacesBeforeInitialisation) {
    skintest::SkinBuilder skin;
    skin.AddFace(skintest::Face("GeneralButton", "Button", {{"Height", "26"}, {"DrawType", "1"}}));
    ASSERT_TRUE(skin.Load());

    LoginDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(240, 135));  // 160 x 90 units at 6 x 12
    EXPECT_EQ(dialog.windowTitle(), "登录");
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), nullptr);

    dialog.show();
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_TRUE(dialog.itemsBeforeInit);

    auto* label = qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_NAME_LABEL));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "用户名：");
    // At 6 x 12 both directions scale by 1.5: 7 -> 10.5 -> 11, right edge 47 -> 70.5 -> 71, bottom
    // 15 -> 22.5 -> 23, hence 60 x 12.
    EXPECT_EQ(label->geometry(), QRect(11, 11, 60, 12));
    auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_NAME));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "guest");
    EXPECT_EQ(edit->geometry(), QRect(75, 8, 150, 18));  // 7.5 -> 8 down to 25.5 -> 26
    ASSERT_NE(qobject_cast<QCheckBox*>(dialog.GetDlgItem(IDC_REMEMBER)), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(IDC_AREA)->geometry(), QRect(11, 60, 214, 30));
    auto* ok = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(ok->isVisible());

    // The bound button stands at its template place, then its face gives it its height.
    EXPECT_EQ(dialog.GetDlgItem(IDCANCEL), dialog.cancel);
    // The template alone would give a height of 126 - 105 = 21; the face's Height of 26 replaces
    // it.
    EXPECT_EQ(dialog.cancel->geometry(), QRect(153, 105, 72, 26));
    EXPECT_TRUE(dialog.cancel->isVisible());
    EXPECT_EQ(dialog.GetDlgCtrlID(dialog.cancel), IDCANCEL);
    EXPECT_EQ(dialog.GetDlgCtrlID(&dialog), 0);
    EXPECT_EQ(dialog.GetDlgItem(9999), nullptr);

    // Neither a second show nor a direct InitDialog() may initialise again.
    dialog.hide();
    dialog.show();
    dialog.InitDialog();
    EXPECT_EQ(dialog.initCalls, 1);
}

TEST(TemplateDialog, ABoundControlHiddenByTheDialogStaysHidden) {
    skintest::EnsureApp();
    LoginDialog dialog;
    // Hidden before the controls are put in place; the first show must not undo that.
    dialog.cancel->hide();
    dialog.show();
    EXPECT_FALSE(dialog.cancel->isVisible());
    EXPECT_TRUE(dialog.GetDlgItem(IDOK)->isVisible());
}
