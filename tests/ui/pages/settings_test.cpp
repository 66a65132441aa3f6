// The settings dialog: every control round-trips through the settings record and data/config.dat,
// the typed limits are corrected, an invalid folder keeps the install page in front, and Apply
// tells the main window.
#include "services/clientsetting.h"
#include "services/dataprotect.h"
#include "skin/skingroupbox.h"
#include "ui/settings/spinbuttonctrl.h"
#include "ui/settings/syssettingframe.h"
#include "pagetestsupport.h"
#include "skintestsupport.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Each test starts from a default settings record and puts the process-wide one back afterwards,
// so no test sees values another one stored. The record is replaced by assignment, in place, which
// lets the tests go on reaching its User and Net parts through g_pUserSetting and g_pNetSetting.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        saved = g_ClientSetting;
        g_ClientSetting = CLIENT_SETTING{};
    }
    void TearDown() override { g_ClientSetting = saved; }

    // Accepts whatever message box comes up, counting them.
    void AnswerBoxes() {
        // The handler has to be set up before the call that brings up the box, because a modal box
        // holds that call until it is closed. The tests call this again before each box they
        // expect. The count runs on through the whole test, so they compare totals or differences.
        skintest::WhenModal([this](QWidget* box) {
            ++boxes;
            box->close();
        });
    }

    CLIENT_SETTING saved;
    int boxes = 0;
};

TEST_F(SettingsTest, EveryControlRoundTripsThroughTheConfigFile) {
    testsupport::TempDir dir;
    pagetest::ScopedMainWindow mainWindow;
    g_pUserSetting->AutoRun = 1;
    g_pUserSetting->User_System = 0;
    g_pUserSetting->MinType = 1;
    g_pUserSetting->CloseType = 2;
    g_pUserSetting->InstallType = 1;
    // Neither folder exists yet. They lie under the temporary folder, where they could be created,
    // so the install page's folder check accepts them when Apply runs.
    g_pUserSetting->Path_Install = (QString::fromStdString(dir.path()) + "/游戏").toStdU16String();
    g_pUserSetting->Path_Down = (QString::fromStdString(dir.path()) + "/下载").toStdU16String();
    g_pNetSetting->Agency_Type = 1;
    g_pNetSetting->Agency_Addr = u"10.0.0.1";
    g_pNetSetting->Agency_Port = u"1080";
    g_pNetSetting->User_Name = u"代理用户";
    g_pNetSetting->User_Password = u"secret";
    g_pNetSetting->Speed_Down = 300;
    g_pNetSetting->Speed_Up = 40;
    g_pNetSetting->TaskMaxNum = 7;
    // Keeps the expected values, because the record itself is cleared before Apply and can't serve
    // for the comparison later.
    const CLIENT_SETTING before = g_ClientSetting;

    {
        // The inner block destroys the dialog before the messages are counted, so the count of one
        // covers its whole life: opening, changing tabs, Apply and closing.
        CSysSettingFrame dialog;
        dialog.InitDialog();
        dialog.show();
        // The pages show what the record holds.
        EXPECT_TRUE(dialog.UsedPage()->Check(CUsedSettingFrame::IDC_AUTORUN)->isChecked());
        EXPECT_FALSE(dialog.UsedPage()->Check(CUsedSettingFrame::IDC_AUTO_LOGIN)->isChecked());
        EXPECT_TRUE(dialog.UsedPage()->Radio(CUsedSettingFrame::IDC_MIN_TRAY)->isChecked());
        EXPECT_TRUE(dialog.UsedPage()->Radio(CUsedSettingFrame::IDC_CLOSE_EXIT)->isChecked());
        EXPECT_TRUE(dialog.InstallPage()->Radio(CInstallSettingFrame::IDC_PROMPT_INSTALL)->isChecked());
        EXPECT_EQ(dialog.NetPage()->Edit(CNetSettingFrame::IDC_PROXY_USER)->text(), QStringLiteral("代理用户"));
        // A stored proxy type 1 enables the proxy fields, never the type's own box.
        EXPECT_TRUE(dialog.NetPage()->ProxyFieldsEnabled());
        EXPECT_FALSE(dialog.NetPage()->ProxyType()->isEnabled());
        pagetest::SaveScreenshot(&dialog, "settings_network");
        dialog.OnCommand(CSysSettingFrame::IDC_TAB_USED);
        EXPECT_EQ(dialog.PageCaption(), QStringLiteral("常用设置"));
        pagetest::SaveScreenshot(&dialog, "settings_common");
        dialog.OnCommand(CSysSettingFrame::IDC_TAB_INSTALL);
        pagetest::SaveScreenshot(&dialog, "settings_install");

        // Without this reset the record would still hold the values set above, and the comparisons
        // below would pass even if Apply stored nothing.
        g_ClientSetting = CLIENT_SETTING{};  // Apply writes the controls back
        EXPECT_TRUE(dialog.Apply());
    }
    // Stops the test here when the count is wrong, as the next line would otherwise index into a
    // list that may be empty.
    ASSERT_EQ(mainWindow.recorder().messages.size(), 1u);
    EXPECT_EQ(mainWindow.recorder().messages[0].message, WM_SETTINGS_APPLY);

    // What Apply stored survives the settings file.
    CDataProtector protector(dir.path());
    // One protector serves both saving and loading, and the file is read into a fresh record, so a
    // value that matches below must have come from the file.
    ASSERT_TRUE(SaveClientConfig(dir.path(), g_ClientSetting, protector));
    CLIENT_SETTING loaded;
    ASSERT_TRUE(LoadClientConfig(dir.path(), loaded, protector));
    EXPECT_EQ(loaded.User.User_System, before.User.User_System);
    EXPECT_EQ(loaded.User.MinType, before.User.MinType);
    EXPECT_EQ(loaded.User.CloseType, before.User.CloseType);
    EXPECT_EQ(loaded.User.InstallType, before.User.InstallType);
    EXPECT_EQ(loaded.User.Path_Install, before.User.Path_Install);
    EXPECT_EQ(loaded.User.Path_Down, before.User.Path_Down);
    EXPECT_EQ(loaded.Net.Agency_Type, 1);
    EXPECT_EQ(loaded.Net.Agency_Addr, before.Net.Agency_Addr);
    EXPECT_EQ(loaded.Net.Agency_Port, before.Net.Agency_Port);
    EXPECT_EQ(loaded.Net.User_Name, before.Net.User_Name);
    EXPECT_EQ(loaded.Net.User_Password, before.Net.User_Password);
    EXPECT_EQ(loaded.Net.Speed_Down, 300);
    EXPECT_EQ(loaded.Net.Speed_Up, 40);
    EXPECT_EQ(loaded.Net.TaskMaxNum, 7);
    // The autostart flag lives in the registry, not in the file: the record carries it.
    EXPECT_EQ(g_ClientSetting.User.AutoRun, 1);
}

TEST_F(SettingsTest, NoControlSitsOnItsGroupsFrameLine) {
    // Each group's top line runs through its title; the controls in the group (its own children
    // and the siblings laid over it) stand below that line, on every page.
    CSysSettingFrame dialog;
    dialog.InitDialog();
    dialog.show();
    const struct {
        int tab;
        const char* screenshot;
    } pages[] = {{CSysSettingFrame::IDC_TAB_NET, "settings_network_groups"},
                 {CSysSettingFrame::IDC_TAB_USED, "settings_common_groups"},
                 {CSysSettingFrame::IDC_TAB_INSTALL, "settings_install_groups"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.screenshot);
        dialog.OnCommand(page.tab);
        QApplication::processEvents();
        // The picture is taken after the events of the tab change have been handled, so it shows
        // the new page and not the one before.
        const QImage shot = skintest::Grab(&dialog);
        pagetest::SaveScreenshot(&dialog, page.screenshot);
        int groupsSeen = 0;
        for (CSkinGroupBox* group : dialog.findChildren<CSkinGroupBox*>()) {
            // The dialog keeps the groups of all its pages as descendants; those on pages not in
            // front are invisible and must not be measured against this picture.
            if (!group->isVisible()) continue;
            ++groupsSeen;
            const int line = group->FrameTop();
            // The line is drawn where the box says: dark at its right end, away from the title.
            const QPoint end = group->mapTo(&dialog, QPoint(group->width() - 4, line));
            // Grey runs from 0 for black to 255 for white, so a pale background pixel of 240 fails
            // here and a line pixel of 160 passes.
            EXPECT_LT(qGray(skintest::Rgb(shot, end.x(), end.y())), 200)
                << group->title().toStdString();
            // Each control's rectangle in the group's coordinates.
            std::vector<std::pair<QWidget*, QRect>> inside;
            for (QObject* child : group->children())
                if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                    inside.emplace_back(w, w->geometry());
            // A control that is only laid over the group has the same parent as the group. It
            // counts as inside when its centre falls within the group's rectangle, and its
            // position is then made relative to the group: with the group at y = 50, a sibling at
            // y = 70 has its top at 20.
            for (QObject* sibling : group->parentWidget()->children()) {
                auto* w = qobject_cast<QWidget*>(sibling);
                if (w && w != group && w->isVisible() &&
                    group->geometry().contains(w->geometry().center()))
                    inside.emplace_back(w, w->geometry().translated(-group->pos()));
            }
            for (const auto& [w, at] : inside) {
                // Asks for one free pixel row under the line: with the line at 6, a control
                // starting at 7 fails and one starting at 8 passes.
                EXPECT_GT(at.top(), line + 1)
                    << group->title().toStdString() << ": " << w->metaObject()->className() << " "
                    << at.top() << " on the line at " << line;
            }
        }
        // Also keeps the test from passing emptily, since the checks above run only for groups
        // that were found visible.
        EXPECT_GE(groupsSeen, 3);  // the two of the dialog and at least one of the page
    }
}

TEST_F(SettingsTest, TypedLimitsAreCorrected) {
    // The upper limit is 2048, and 2048 itself is kept. A leading zero makes the whole text "0",
    // so "05" doesn't turn into 5, and an empty text stays empty instead of becoming a number.
    const std::pair<const char*, const char*> limits[] = {
        {"3000", "2048"}, {"05", "0"}, {"2048", "2048"}, {"12", "12"}, {"", ""}};
    for (auto [typed, shown] : limits)
        EXPECT_EQ(CNetSettingFrame::CorrectedLimit(typed), QString(shown)) << typed;
    // The task count is held between 1 and 10. A text with a leading zero falls to the minimum, so
    // "07" gives 1 and not 7; empty text is again left alone.
    const std::pair<const char*, const char*> counts[] = {
        {"0", "1"}, {"12", "10"}, {"07", "1"}, {"5", "5"}, {"", ""}};
    for (auto [typed, shown] : counts)
        EXPECT_EQ(CNetSettingFrame::CorrectedTaskCount(typed), QString(shown)) << typed;

    CNetSettingFrame page;
    page.InitDialog();
    page.Edit(CNetSettingFrame::IDC_TASK_MAX)->setText("1,0");
    page.SaveValues();
    EXPECT_EQ(g_pNetSetting->TaskMaxNum, 10);  // the thousands comma is dropped
}

TEST_F(SettingsTest, InvalidFolderKeepsTheInstallPageInFront) {
    CSysSettingFrame dialog;
    dialog.InitDialog();
    dialog.show();
    dialog.OnCommand(CSysSettingFrame::IDC_TAB_INSTALL);
    QLineEdit* install = dialog.InstallPage()->Edit(CInstallSettingFrame::IDC_INSTALL_PATH);
    // The path is absolute, so this refusal is about the folder's name and not about a relative
    // path, which is tried further down.
    install->setText(QStringLiteral("/tmp/游戏?目录"));
    AnswerBoxes();
    // Leaving the install page runs its check. The refusal shows one box, cancels the change of
    // tab and selects the rejected text, so that typing replaces it.
    dialog.OnCommand(CSysSettingFrame::IDC_TAB_USED);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(dialog.InstallPage()->isVisible());
    EXPECT_EQ(dialog.PageCaption(), QStringLiteral("安装设置"));
    EXPECT_EQ(install->selectedText(), install->text());

    install->setText(QStringLiteral("relative/folder"));
    AnswerBoxes();
    // Apply runs the same check without a change of tab. The box count is cumulative, hence 2
    // here.
    EXPECT_FALSE(dialog.Apply());
    EXPECT_EQ(boxes, 2);
    // The record still holds the default folder from SetUp, which shows that a refused Apply
    // leaves the stored path alone.
    EXPECT_EQ(g_pUserSetting->Path_Install, DefaultInstallFolder());  // nothing stored

    testsupport::TempDir dir;
    // The download folder is made valid first, so the empty install folder is the only thing left
    // for Apply to refuse.
    dialog.InstallPage()->Edit(CInstallSettingFrame::IDC_DOWN_PATH)->setText(
        QString::fromStdString(dir.path()));
    install->clear();  // every new download would start from "<game>/"
    AnswerBoxes();
    EXPECT_FALSE(dialog.Apply());
    EXPECT_EQ(boxes, 3);
    install->setText(QString::fromStdString(dir.path()));
    // No answer is set up because no box is expected; the count must stay at 3.
    EXPECT_TRUE(dialog.Apply());
    EXPECT_EQ(boxes, 3);
}

TEST_F(SettingsTest, BothFoldersMustBeFoldersThatCanTakeTheGames) {
    testsupport::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    // A plain file, used below both as the folder itself and as the parent of one.
    testsupport::WriteFile(dir.File("一个文件"), "x");
    const struct {
        QString folder;
        bool accepted;
    } cases[] = {
        {QString(), false},                                // nowhere to put the games
        {base + "/一个文件", false},                       // a file, not a folder
        {base + "/一个文件/下载", false},                  // under a file
        {QStringLiteral("下载/游戏"), false},              // relative
        {base + "/" + QString(300, QChar(u'长')), false},  // a name too long for a folder
        {base, true},                                      // an existing folder
        {base + "/还没有/的下载目录", true},               // made when needed
    };
    CInstallSettingFrame page;
    page.InitDialog();
    for (const int id :
         {CInstallSettingFrame::IDC_DOWN_PATH, CInstallSettingFrame::IDC_INSTALL_PATH}) {
        const bool install = id == CInstallSettingFrame::IDC_INSTALL_PATH;
        // A reference to the record field that belongs to the edit under test, so the same checks
        // serve both folders.
        std::u16string& stored = install ? g_pUserSetting->Path_Install : g_pUserSetting->Path_Down;
        // The other edit gets a folder that is accepted, so the result of SaveValues depends on
        // the tested edit alone.
        page.Edit(install ? CInstallSettingFrame::IDC_DOWN_PATH
                          : CInstallSettingFrame::IDC_INSTALL_PATH)
            ->setText(base);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.folder.toStdString() + (install ? " (install)" : " (download)"));
            const int before = boxes;
            // A marker no case uses as its folder. If it is still there after a refusal, nothing
            // was stored; after an accepted case it must have been replaced by the typed path.
            stored = u"unchanged";
            page.Edit(id)->setText(c.folder);
            // Answers are prepared for refusals only. Each of those must show exactly one box, and
            // the difference from the count before the case checks that.
            if (!c.accepted) AnswerBoxes();
            EXPECT_EQ(page.SaveValues(), c.accepted);
            EXPECT_EQ(boxes - before, c.accepted ? 0 : 1);
            EXPECT_EQ(QString::fromStdU16String(stored),
                      c.accepted ? c.folder : QStringLiteral("unchanged"));
        }
    }
}

TEST_F(SettingsTest, TheSpinsStepWithinTheirRanges) {
    CNetSettingFrame page;
    page.InitDialog();
    CSpinButtonCtrl* tasks = page.Spin(CNetSettingFrame::IDC_SPIN_TASK);
    QLineEdit* edit = page.Edit(CNetSettingFrame::IDC_TASK_MAX);
    const struct {
        const char* text;
        int steps;
        const char* shown;
    } cases[] = {{"5", 1, "6"}, {"10", 1, "10"}, {"1", -1, "1"}, {"1,0", -2, "8"}, {"", 1, "2"}};
    for (const auto& c : cases) {
        edit->setText(c.text);
        tasks->StepBy(c.steps);
        EXPECT_EQ(edit->text(), QString(c.shown)) << c.text << " " << c.steps;
    }
    // The arrow keys in the edit step too.
    edit->setText("4");
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // sendEvent delivers the key at once and doesn't take ownership, so the event can live on the
    // stack and the text can be checked on the next line.
    QApplication::sendEvent(edit, &up);
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
    // A disabled spin (the speed limits) steps nothing.
    page.Edit(CNetSettingFrame::IDC_SPEED_DOWN)->setText("100");
    page.Spin(CNetSettingFrame::IDC_SPIN_DOWN)->StepBy(1);
    EXPECT_EQ(page.Edit(CNetSettingFrame::IDC_SPEED_DOWN)->text(), QStringLiteral("100"));
}

}  // namespace
