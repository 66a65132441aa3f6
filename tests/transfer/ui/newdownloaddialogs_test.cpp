// The new-download and patch dialogs: the install conditions against folder names and file
// systems, the space lines, the OK button's rule in each mode, a refused folder at OK, the
// folders handed back to the dialog port, and a screenshot of each mode.
#include "transfer/newdownloaddialogs.h"
#include "services/clientsetting.h"
#include "skin/dialoghost.h"
#include "skin/skinbutton.h"
#include "skin/skinstatic.h"
#include "tempdir.h"
#include "transfer/newdownloadpatchdlg.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/spaceline.h"
#include "uitestsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <optional>

namespace transfertest {
namespace {

// Game mode takes the file name 天龙.zip from this link, but the space checks use the sizes passed
// to SetGameTask, not the number in the link.
const QString kUrl = QStringLiteral("ZEF://天龙.zip&3221225472&0123456789abcdef0123456789abcdef=");

// The dialogs read their starting folders from the global user settings, so the fixture sets known
// ones and puts the old ones back. free_, inherited from WindowTest, holds the free bytes by mount
// point; a test may change it while a dialog is open.
class NewDownloadDialogs : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The whole struct is copied before the two folders are overwritten; copied later, it
        // would carry the test's folders into TearDown and on into other tests.
        saved_ = *g_pUserSetting;
        g_pUserSetting->Path_Down = u"/home/u/GameDownloads/";
        g_pUserSetting->Path_Install = u"/home/u/Games/";
    }
    // Undoes SetUp in reverse order: settings first, then the base fixture.
    void TearDown() override {
        *g_pUserSetting = saved_;
        WindowTest::TearDown();
    }
    USER_SETTING saved_;
};

// The flags are a bit mask. 0x01 lets letters, spaces, separators and a drive colon through but
// refuses digits, underscores and Chinese; 0x02 refuses spaces; 0x04 refuses the FAT mount and
// 0x08 refuses the others. An empty folder passes the two name conditions, having no character to
// refuse, but fails 0x04.
TEST_F(NewDownloadDialogs, InstallConditionsAgainstFoldersAndFileSystems) {
    const QString refusedName = QStringLiteral("安装路径只能使用英文名!");
    const QString refusedSpace = QStringLiteral("安装路径不能出现空格!");
    const QString needsLarge = QStringLiteral("安装分区需要NTFS格式!");
    const QString needsFat = QStringLiteral("磁盘格式要求为FAT32!");
    const struct {
        const char* folder;
        int flags;
        // Three outcomes: nullopt accepts, a text refuses with that message, and an engaged but
        // empty QString refuses without one, as for the bits 0x10 and 0x20. Testing only for an
        // empty text would take those two for accepted.
        std::optional<QString> refusal;
    } cases[] = {
        {"/home/u/Games/Abc", 0x01, std::nullopt},
        {"/home/u/My Games/Abc", 0x01, std::nullopt},
        {"/home/u/Games2/Abc", 0x01, refusedName},
        {"/home/u/游戏/Abc", 0x01, refusedName},
        {"/home/u/Games_x", 0x01, refusedName},
        {"C:\\Games\\Abc", 0x03, std::nullopt},
        {"/home/u/My Games", 0x02, refusedSpace},
        {"/home/u/Games 2", 0x03, refusedName},  // the first condition that fails speaks
        {"/home/u/Games", 0x04, std::nullopt},
        {"/fat/Games", 0x04, needsLarge},
        {"/fat/Games", 0x08, std::nullopt},
        {"/home/u/Games", 0x08, needsFat},
        {"/fat/Games", 0x05, needsLarge},
        {"", 0x03, std::nullopt},
        {"", 0x04, needsLarge},
        {"/home/u/Games", 0x10, QString()},
        {"/home/u/Games", 0x20, QString()},
        {"/home/u/Games9", 0x00, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.flags));
        EXPECT_EQ(FolderRefusal(QString::fromUtf8(c.folder), c.flags), c.refusal);
    }
}

// /home has 3 GiB free, so 2 GiB fits and 4 GiB does not. /fat has 20 GiB free, yet a file of
// exactly 4 GiB is refused for its size; one byte less passes and is still shown as 4.0GB, because
// the text is rounded to one decimal. A relative folder, or one on no known mount, gets the
// request for a valid folder.
TEST_F(NewDownloadDialogs, SpaceLinesWeighTheNeedAgainstTheFileSystem) {
    const struct {
        const char* folder;
        int64_t size;
        const char* text;
        bool accepted;
    } downloads[] = {
        {"/home/u/GameDownloads", 2 * kGiB, "下载所需磁盘空间: 2.0GB   /home盘可用空间: 3.0GB",
         true},
        {"/home/u/GameDownloads", 4 * kGiB,
         "下载所需磁盘空间: 4.0GB   /home盘可用空间: 3.0GB  磁盘空间不足！", false},
        {"/fat/d", 4 * kGiB, "下载所需磁盘空间: 4.0GB   /fat盘不支持超过4G的文件！", false},
        {"/fat/d", 4 * kGiB - 1, "下载所需磁盘空间: 4.0GB   /fat盘可用空间: 20.0GB", true},
        {"GameDownloads", 1, "请输入有效目录", false},
        {"/elsewhere/x", 1, "请输入有效目录", false},
    };
    for (const auto& c : downloads) {
        SCOPED_TRACE(c.folder);
        const SpaceLine line = DownloadSpaceLine(QString::fromUtf8(c.folder), c.size);
        EXPECT_EQ(line.text, QString::fromUtf8(c.text));
        EXPECT_EQ(line.accepted, c.accepted);
        // The warning is the exact opposite of acceptance in these cases, so a refused line also
        // stands out on screen.
        EXPECT_EQ(line.warning, !c.accepted);
    }
    // On the download's file system the download takes its part first.
    SpaceLine same =
        InstallSpaceLine("/home/u/Games/x", 2 * kGiB, "/home/u/GameDownloads", 2 * kGiB);
    // The 2 GiB download leaves 3 - 2 = 1 GiB on /home, less than the 2 GiB the install needs.
    // Exactly 1 GiB is written as 1024.0MB, not 1.0GB.
    EXPECT_EQ(
        same.text,
        QStringLiteral("安装所需磁盘空间: 2.0GB   /home盘预计可用空间: 1024.0MB  磁盘空间不足！"));
    EXPECT_FALSE(same.accepted);
    // The download goes to /home, so nothing is taken from the 5 GiB of /data.
    SpaceLine apart =
        InstallSpaceLine("/data/Games/x", 2 * kGiB, "/home/u/GameDownloads", 2 * kGiB);
    EXPECT_EQ(apart.text, QStringLiteral("安装所需磁盘空间: 2.0GB   /data盘预计可用空间: 5.0GB"));
    EXPECT_TRUE(apart.accepted);
    // Here the FAT limit decides, not the space: 5 GiB would fit in the 20 GiB free. The install
    // text names the format, unlike the download's.
    SpaceLine fat = InstallSpaceLine("/fat/Games/x", 5 * kGiB, "/data/d", 1);
    EXPECT_EQ(fat.text,
              QStringLiteral("安装所需磁盘空间: 5.0GB   /fat盘为FAT32格式，不支持超过4G的文件！"));
    EXPECT_FALSE(fat.accepted);
}

TEST_F(NewDownloadDialogs, GameModeEnablesOkOnlyWhenBothFoldersFit) {
    CNewDownloadTaskDlg dialog;
    // An empty name or a negative size is turned down before the dialog is set up. The same object
    // can still take a valid task afterwards.
    EXPECT_FALSE(dialog.SetGameTask("", kUrl, 1, 1, 0));
    EXPECT_FALSE(dialog.SetGameTask("x", kUrl, -1, 1, 0));
    // 0x02 forbids spaces in the install folder. It plays no part in the button's state and comes
    // into effect when OK is clicked below.
    ASSERT_TRUE(dialog.SetGameTask(QStringLiteral("天龙:八部?"), kUrl, kGiB, kGiB, 0x02));
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("新建任务"));
    // The game's name becomes the last level of the install folder. Its colon is replaced by an
    // underscore, since it could not stand in a folder name everywhere, while the question mark
    // stays.
    EXPECT_EQ(dialog.InstallFolderBox()->currentText(),
              QStringLiteral("/home/u/Games/天龙_八部?/"));
    EXPECT_EQ(dialog.DownloadFolderBox()->currentText(), QStringLiteral("/home/u/GameDownloads/"));
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CNewDownloadTaskDlg::kFileName))->text(),
              QStringLiteral("天龙.zip"));
    // 1 GiB + 1 GiB on the 3 GiB of /home: both fit.
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot(&dialog, "newdownload_game");

    // Each alone fits, both together do not.
    dialog.InstallFolderBox()->setEditText("/home/u/Games/big");
    free_["/home"] = kGiB + kGiB / 2;
    // Changing free_ sends no edit signal, so the check is run by hand. It must refresh the
    // install line too, because the download's share is taken off first: 1.5 GiB holds the 1 GiB
    // download, but the 0.5 GiB left is too little for the 1 GiB install.
    dialog.UpdateDownloadSpace();
    EXPECT_TRUE(dialog.DownloadAccepted());
    EXPECT_FALSE(dialog.InstallAccepted());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // From here the edits alone bring the button up to date, with no call to UpdateDownloadSpace.
    dialog.InstallFolderBox()->setEditText("/data/Games/big");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.DownloadFolderBox()->setEditText("relative/folder");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.DownloadSpaceLine()->text(), QStringLiteral("请输入有效目录"));
    // Both folders are now on /data: 5 - 1 = 4 GiB remain for the 1 GiB install.
    dialog.DownloadFolderBox()->setEditText("/data/d");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());

    // A folder with a space is refused at OK: named in a box, the dialog stays open.
    dialog.InstallFolderBox()->setEditText("/data/My Games");
    QString boxText;
    // The handler has to be in place before the click, which does not return while the modal box
    // is open. It closes the box itself, or the test would wait for a user.
    skintest::WhenModal([&](QWidget* box) {
        // The texts of all the labels are joined, so the check does not depend on which label
        // carries the message.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty()) boxText += label->text();
        static_cast<QDialog*>(box)->reject();
    });
    dialog.OkButton()->click();
    EXPECT_TRUE(boxText.contains(QStringLiteral("安装路径不能出现空格!"))) << boxText.toStdString();
    EXPECT_EQ(dialog.result(), 0);
    // The getter gives nothing until OK is accepted, even though the box already holds a folder.
    EXPECT_TRUE(dialog.GetInstallPath().isEmpty());
    dialog.InstallFolderBox()->setEditText("/data/Games");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.GetInstallPath(), QStringLiteral("/data/Games"));
    EXPECT_EQ(dialog.GetDownloadPath(), QStringLiteral("/data/d"));
}

TEST_F(NewDownloadDialogs, TheLiveCheckRefusesAFolderThatCannotBeOneAtOnce) {
    testsupport::TempDir dir;
    // The temporary folder counts as a mount of its own with 10 GiB free. The 1 GiB download and 1
    // GiB install fit easily, so the form of the folder alone decides.
    free_[dir.path()] = 10 * kGiB;
    testsupport::WriteFile(dir.File("一个文件"), "x");
    const QString base = QString::fromStdString(dir.path());
    const QString tooLong = QStringLiteral("目录名太长，请输入有效目录");
    // A level of the folder ends at NAME_MAX bytes, the whole before PATH_MAX (UTF-8 bytes).
    QString deep = base;
    while (deep.toUtf8().size() < 4096) deep += "/" + QString(200, QChar(u'a'));
    // Lengths count in UTF-8 bytes: 85 Chinese characters make 85 * 3 = 255 bytes and pass, 300
    // make 900 and fail. The levels added to deep have 200 bytes, within the limit for one level,
    // so its total length is what gets it refused. A path that is a file and a path below a file
    // get different messages.
    const struct {
        const char* what;
        QString folder;
        QString refusal;  // empty: accepted
    } cases[] = {
        {"relative", QStringLiteral("下载/游戏"), QStringLiteral("请输入有效目录")},
        {"a level of 300 characters", base + "/" + QString(300, QChar(u'长')), tooLong},
        {"a level of 256 bytes", base + "/" + QString(256, QChar(u'a')), tooLong},
        {"a level of 255 bytes", base + "/" + QString(255, QChar(u'a')), QString()},
        {"a level of 85 Chinese characters", base + "/" + QString(85, QChar(u'长')), QString()},
        {"a path of 4096 bytes", deep, tooLong},
        {"a file", base + "/一个文件", QStringLiteral("这是一个文件，请输入有效目录")},
        {"under a file", base + "/一个文件/下载", QStringLiteral("请输入有效目录")},
        {"a good folder", base + "/新的目录", QString()},
    };
    CNewDownloadTaskDlg dialog;
    ASSERT_TRUE(dialog.SetGameTask(QStringLiteral("天龙"), kUrl, kGiB, kGiB, 0));
    dialog.InitDialog();
    // The same cases go through both boxes.
    for (const bool install : {false, true}) {
        QComboBox* typed = install ? dialog.InstallFolderBox() : dialog.DownloadFolderBox();
        QComboBox* other = install ? dialog.DownloadFolderBox() : dialog.InstallFolderBox();
        CSkinStatic* line = install ? dialog.InstallSpaceLine() : dialog.DownloadSpaceLine();
        // The box not under test gets a good folder, so the state of OK depends on the typed one.
        // In the second round this also replaces the last case left in the download box.
        other->setEditText(base + "/其他");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (install ? " (install)" : " (download)"));
            typed->setEditText(c.folder);
            if (c.refusal.isEmpty()) {
                // The install line says 预计可用空间 and the download line 可用空间; the shared part is
                // compared, so one check serves both.
                EXPECT_TRUE(line->text().contains(QStringLiteral("可用空间")))
                    << line->text().toStdString();
                EXPECT_TRUE(dialog.OkButton()->isEnabled());
            } else {
                EXPECT_EQ(line->text(), c.refusal);
                EXPECT_FALSE(dialog.OkButton()->isEnabled());
            }
        }
    }
    // The same check at OK, where a test of the folder's use is not faked.
    EXPECT_EQ(FolderUseRefusal(base + "/" + QString(300, QChar(u'长')), false),
              QStringLiteral("下载目录“%1”的名字太长，请选择其他目录！")
                  .arg(base + "/" + QString(300, QChar(u'长'))));
    EXPECT_EQ(FolderUseRefusal(base + "/新的目录", true), std::nullopt);
}

TEST_F(NewDownloadDialogs, FileModeAsksOnlyForTheDownloadFolder) {
    // A game-mode dialog serves as the measure for the layout: file mode must be 100 shorter, with
    // OK moved up by the same amount.
    CNewDownloadTaskDlg game;
    game.SetGameTask("g", kUrl, 1, 1, 0);
    game.InitDialog();
    CNewDownloadTaskDlg dialog;
    EXPECT_FALSE(dialog.SetFileTask(""));
    ASSERT_TRUE(dialog.SetFileTask("http://host/files/setup.exe&id=3"));
    dialog.InitDialog();
    EXPECT_EQ(dialog.height(), game.height() - 100);
    EXPECT_EQ(dialog.OkButton()->y(), game.OkButton()->y() - 100);
    EXPECT_TRUE(dialog.InstallFolderBox()->isHidden());
    // With no install folder to ask for, the install side counts as accepted; otherwise OK could
    // not be enabled in this mode.
    EXPECT_TRUE(dialog.InstallAccepted());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot(&dialog, "newdownload_file");
    dialog.DownloadFolderBox()->setEditText("/nowhere");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.DownloadFolderBox()->setEditText("/home/u/Downloads");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.GetDownloadPath(), QStringLiteral("/home/u/Downloads"));
    EXPECT_TRUE(dialog.GetInstallPath().isEmpty());

    // The name runs from the last slash, or the start if there is none, to the first ampersand.
    // Without an ampersand there is no name, so c.rar gives an empty text.
    const struct {
        const char* url;
        const char* name;
    } names[] = {{"ZEF://a.zip&5&h=", "a.zip"},
                 {"http://h/dir/b.rar&k=1", "b.rar"},
                 {"http://h/dir/c.rar", ""},
                 {"plain&x", "plain"}};
    for (const auto& n : names)
        EXPECT_EQ(CNewDownloadTaskDlg::FileNameOfUrl(n.url), QString::fromUtf8(n.name)) << n.url;
}

TEST_F(NewDownloadDialogs, InstallModeAsksOnlyForTheInstallFolder) {
    CNewDownloadTaskDlg game;
    game.SetGameTask("g", kUrl, 1, 1, 0);
    game.InitDialog();
    CNewDownloadTaskDlg dialog;
    ASSERT_TRUE(dialog.SetInstallTask(QStringLiteral("天龙八部"), "/home/u/GameDownloads/tl.rar",
                                      "", 2 * kGiB, 0x04));
    dialog.SetPromptText(QStringLiteral("请选择安装目录"));
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("安装《天龙八部》"));
    EXPECT_EQ(dialog.height(), game.height() - 85);
    // The install box moves into the place the download box has in game mode, so no gap is left
    // where the hidden rows were.
    EXPECT_EQ(dialog.InstallFolderBox()->geometry(), game.DownloadFolderBox()->geometry());
    EXPECT_TRUE(dialog.DownloadFolderBox()->isHidden());
    EXPECT_EQ(dialog.InstallFolderBox()->currentText(), QStringLiteral("/home/u/Games/天龙八部/"));
    // The archive is already on /home, so no download share is taken off and the full 3 GiB is
    // shown.
    EXPECT_EQ(dialog.InstallSpaceLine()->text(),
              QStringLiteral("安装所需磁盘空间: 2.0GB   /home盘预计可用空间: 3.0GB"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot(&dialog, "newdownload_install");
    // A FAT folder fails condition 4 at OK; the dialog stays open.
    dialog.InstallFolderBox()->setEditText("/fat/Games");
    skintest::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), 0);
    dialog.InstallFolderBox()->setEditText("/data/Games");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.GetInstallPath(), QStringLiteral("/data/Games"));
}

TEST_F(NewDownloadDialogs, PatchDialogChecksTheTypedFolder) {
    CNewDownloadPatchDlg dialog;
    EXPECT_FALSE(dialog.SetUrl(""));
    ASSERT_TRUE(dialog.SetUrl("http://host/patch/p1.exe&v=2"));
    dialog.InitDialog();
    EXPECT_EQ(dialog.DownloadFolderBox()->currentText(), QStringLiteral("/home/u/GameDownloads/"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot(&dialog, "newdownload_patch");
    dialog.DownloadFolderBox()->setEditText("nowhere");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.DownloadFolderBox()->setEditText("/data/patches");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());

    // An empty text means accepted. The colon of a drive such as C: is allowed, but one inside a
    // folder name is refused. The message about forbidden characters comes with an empty title,
    // the one for an empty folder with 提示.
    const struct {
        const char* folder;
        const char* title;
        const char* text;
    } refusals[] = {
        {"", "提示", "请输入正确的安装路径！"},
        {"/data/a:b", "", "文件名请不要使用以下字符之一：?  :  \"  >  <  |  *"},
        {"/data/a?b", "", "文件名请不要使用以下字符之一：?  :  \"  >  <  |  *"},
        {"C:\\patches", "", ""},
        {"/data/patches", "", ""},
    };
    for (const auto& r : refusals) {
        const auto [title, text] = PatchFolderRefusal(QString::fromUtf8(r.folder));
        EXPECT_EQ(text, QString::fromUtf8(r.text)) << r.folder;
        // The title matters only when there is a message to show, so it is not compared for
        // accepted folders.
        if (!text.isEmpty()) {
            EXPECT_EQ(title, QString::fromUtf8(r.title)) << r.folder;
        }
    }
}

TEST_F(NewDownloadDialogs, ThePortsFunctionsHandBackTheAcceptedFolders) {
    NewDownloadRequest request;
    request.mode = NewDownloadMode::kGame;
    request.name = u"游戏";
    request.url = kUrl.toStdU16String();
    request.fileSize = 1000;
    request.installSize = 2000;
    NewDownloadChoice choice;
    // RunNewDownloadDialog returns when its dialog closes, so the click on OK is arranged
    // beforehand. The sizes are tiny and the default folders valid, which leaves OK enabled.
    skintest::WhenModal(
        [](QWidget* dialog) { static_cast<CNewDownloadTaskDlg*>(dialog)->OkButton()->click(); });
    EXPECT_EQ(RunNewDownloadDialog(request, choice), kAnswerOk);
    EXPECT_EQ(choice.downloadPath, u"/home/u/GameDownloads/");
    EXPECT_EQ(choice.installPath, u"/home/u/Games/游戏/");

    // Cleared so that the install folder of the first run cannot be mistaken for one handed back
    // by the cancelled run.
    choice = {};
    skintest::WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    EXPECT_EQ(RunNewDownloadDialog(request, choice), kAnswerCancel);
    EXPECT_TRUE(choice.installPath.empty());

    std::u16string folder;
    skintest::WhenModal(
        [](QWidget* dialog) { static_cast<CNewDownloadPatchDlg*>(dialog)->OkButton()->click(); });
    EXPECT_EQ(RunPatchDialog(u"http://h/p.exe&1", folder), kAnswerOk);
    EXPECT_EQ(folder, u"/home/u/GameDownloads/");
    // No handler is arranged here: an empty address is answered as a cancel without a dialog
    // opening. If one did open, nothing would close it.
    EXPECT_EQ(RunPatchDialog(u"", folder), kAnswerCancel);
}

}  // namespace
}  // namespace transfertest
