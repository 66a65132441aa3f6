// The client's own skin on lists, tabs, menus and message boxes: a transfer-like list with
// progress cells, tabs, a menu and every kind of message box.  Screenshots for review, and probes
// against the skin's images.  Runs in the program folder, where the skin's image paths point.

#include "skin/messagebox.h"
#include "skin/pagebutton.h"
#include "skin/popupbox.h"
#include "skin/skin.h"
#include "skin/skindialog.h"
#include "skin/skinlist.h"
#include "skin/skinmenu.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

using skintest::Rgb;

namespace {

// Loads the client's real skin anew for each test and drops it afterwards. The test bodies hold
// their windows as locals, so these are destroyed before TearDown() runs ExitSkinManager().
class ClientSkin : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        // The path is relative, so a failure prints the current folder, the usual thing to check
        // first.
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        // mkpath() also succeeds when the folder is already there, so repeated runs need no
        // cleaning up.
        QDir().mkpath(TOVI_SCREENSHOT_DIR);
    }
    void TearDown() override { ExitSkinManager(); }

    // Gives the skin's own picture, to compare a grabbed pixel with. A missing image fails the
    // test but returns a null QImage, so that the pointer is not dereferenced and the test can go
    // on.
    static QImage Image(const char* name) {
        SkinImagePtr image = g_pSkinManager->FindImage(name);
        EXPECT_NE(image, nullptr) << name;
        return image ? image->Frame() : QImage();
    }
    static void Save(const QImage& picture, const QString& name) {
        const QString path = QString(TOVI_SCREENSHOT_DIR) + "/" + name;
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

}  // namespace

TEST_F(ClientSkin, DownloadListWithProgressCells) {
    CSkinDialog window;
    window.resize(620, 260);
    auto* list = new CSkinList(&window);
    list->setGeometry(12, 36, 596, 212);
    const std::pair<const char*, int> columns[] = {
        {"状态", 50}, {"游戏名", 150}, {"大小", 80}, {"进度", 180}, {"速度", 70}};
    // Columns are inserted from left to right, so the index i is also the column number that the
    // styles and cell texts below refer to.
    for (int i = 0; i < 5; ++i)
        list->InsertColumn(i, columns[i].first, LVCFMT_LEFT, columns[i].second);
    tagCELLSTYLE progress;
    progress.kind = kCellProgress;
    tagCELLSTYLE right;
    right.format = 0x8026;
    list->SetColumnStyle(3, &progress);
    list->SetColumnStyle(2, &right);
    list->SetColumnStyle(4, &right);
    list->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    const char* rows[][5] = {
        {"下载中", "仙剑奇侠传", "1.5 MB", "45.7%", "120 KB/s"},
        {"暂停", "大富翁", "900 KB", "0%", "0 KB/s"},
        {"下载中", "星际争霸", "650 MB", "99.9%", "1.2 MB/s"},
        {"完成", "红色警戒", "300 MB", "100%", ""},
    };
    for (int r = 0; r < 4; ++r) {
        // InsertItem() fills column 0 and stores 1000 + r as the row's data; the other four
        // columns get their texts one by one.
        list->InsertItem(LVIF_TEXT | LVIF_PARAM, r, rows[r][0], 0, 0, 0, 1000 + r);
        for (int c = 1; c < 5; ++c) list->SetItemText(r, c, rows[r][c]);
    }
    // Selects row 2 through its state bits: the first LVIS_SELECTED is the value, the second the
    // mask of bits to change.
    list->SetItem(2, 0, LVIF_STATE, "", 0, LVIS_SELECTED, LVIS_SELECTED, 0);
    window.show();
    QApplication::processEvents();
    // Drops the current index but keeps the selection, so row 2 still shows its band, without the
    // look of a current cell mixed in.
    list->selectionModel()->clearCurrentIndex();
    const QImage picture = skintest::Grab(&window);
    Save(picture, "list_progress_cells.png");

    // The header wears the skin's strip and takes its height.
    const QImage back = Image("Header_Back");
    EXPECT_EQ(list->Header()->height(), back.height());
    // The header is grabbed by itself, so its pixel (3, 2) can be compared with the same pixel of
    // the strip.
    const QImage header = skintest::Grab(list->Header());
    EXPECT_EQ(Rgb(header, 3, 2), Rgb(back, 3, 2));

    // The first row's bar: filled up to 45% of the bar, the track after it.
    const QRect cell = list->visualRect(list->Model()->index(0, 3));
    // visualRect() answers in viewport coordinates, so the viewport is grabbed and not the window.
    const QImage rowsPicture = skintest::Grab(list->viewport());
    const QRect bar = cell.adjusted(3, 3, -2, -2);
    const QImage fill = Image("Progress_FillMiddle");
    const QImage track = Image("Progress_Middle");
    // The bar's images are centred in the height left inside the cell; the probes count their rows
    // from this top.
    const int barTop = bar.y() + (bar.height() - fill.height()) / 2;
    // The cell says 45.7%, but only whole percents count, and the division rounds down: a bar 175
    // wide would be filled for 175 * 45 / 100 = 78 pixels.
    const int fillEnd = bar.x() + bar.width() * 45 / 100;
    // The middle piece starts 4 pixels into the bar and repeats every 8, so 10 pixels in shows its
    // column (10 - 4) % 8 = 6.
    EXPECT_EQ(Rgb(rowsPicture, bar.x() + 10, barTop + 3), Rgb(fill, (10 - 4) % 8, 3));
    EXPECT_EQ(Rgb(rowsPicture, fillEnd + 8, barTop + 3), Rgb(track, 0, 3));
    // The selected row's plain cells carry the band.
    const QRect selected = list->visualRect(list->Model()->index(2, 1));
    // Read near the right edge, which the left-aligned name does not reach, so the band is probed
    // and not a glyph.
    EXPECT_EQ(Rgb(rowsPicture, selected.right() - 4, selected.y() + 3),
              list->SelectedColor().rgb() & 0xFFFFFF);
    EXPECT_EQ(list->GetItemData(2), 1002u);
}

TEST_F(ClientSkin, TabsAndMenu) {
    CSkinDialog window;
    window.resize(360, 200);
    const char* titles[] = {"我的游戏", "仙剑奇侠传", "搜索:赛车"};
    std::vector<CPageButton*> tabs;
    for (int i = 0; i < 3; ++i) {
        // The flag is false for the first tab only. The second, made with true, must have a close
        // button, as checked below.
        auto* tab = new CPageButton(i > 0, &window);
        // The tabs start at x = 12, 124 and 236; at 110 wide each, they leave gaps of 2 pixels.
        tab->setGeometry(12 + i * 112, 36, 110, 24);
        tab->SetSkin("Explorer_PageButton");
        tab->SetTitle(titles[i]);
        tabs.push_back(tab);
    }
    window.show();
    tabs[1]->SetSelected(true);
    QApplication::processEvents();
    const QImage picture = skintest::Grab(&window);
    Save(picture, "tabs.png");
    const QRect selected = tabs[1]->geometry();
    // The tabs are direct children of the window, so their geometry fits the picture of the window
    // without mapping.
    EXPECT_EQ(Rgb(picture, selected.x() + 30, selected.y() + 3),
              Rgb(Image("Tab_SelectMiddle"), 0, 3));
    ASSERT_NE(tabs[1]->CloseButton(), nullptr);
    EXPECT_EQ(tabs[1]->CloseButton()->size(), Image("TabClose_Normal").size());

    CSkinMenu menu;
    // The outer entry is a popup without text that only holds the real entries. GetSubMenu(0) then
    // gives the menu to show, with a plain, a checked and a grayed entry and a separator.
    menu.LoadMenu({{0,
                    "",
                    MF_POPUP,
                    {{32792, "个人主页", 0, {}},
                     {32793, "上传下载", MF_CHECKED, {}},
                     {0, "", MF_SEPARATOR, {}},
                     {32797, "官方网站", MF_GRAYED, {}},
                     {32796, "系统设置", 0, {}}}}});
    CSkinMenu* more = menu.GetSubMenu(0);
    ASSERT_NE(more, nullptr);
    // popup() returns at once, unlike exec(), so the test can go on and take the picture while the
    // menu is up.
    more->popup(QPoint(40, 40));
    // Makes the first entry the active one, so the picture also shows the highlighted look.
    more->setActiveAction(more->actions()[0]);
    QApplication::processEvents();
    Save(skintest::Grab(more), "menu.png");
    more->close();
}

TEST_F(ClientSkin, EveryKindOfMessageBox) {
    // The link fields are null except in the MB_YESNO case, which shows the box with a link.
    struct Case {
        unsigned type;
        const char* text;
        const char* linkText;
        const char* linkUrl;
        const char* file;
    } cases[] = {
        {MB_OK, "游戏安装完成。", nullptr, nullptr, "box_ok.png"},
        {MB_OKCANCEL, "确定要删除这个任务吗？\n已下载的文件将被保留。", nullptr, nullptr,
         "box_okcancel.png"},
        {MB_ABORTRETRYIGNORE, "解压文件时出错：磁盘空间不足。", nullptr, nullptr,
         "box_abortretryignore.png"},
        {MB_YESNOCANCEL, "游戏正在运行，是否关闭后继续？", nullptr, nullptr, "box_yesnocancel.png"},
        {MB_YESNO, "该游戏需要消耗10点积分，是否继续下载？", "查看积分说明",
         "http://127.0.0.1/points", "box_yesno_link.png"},
        {MB_RETRYCANCEL, "网络通讯超时，重试请确定，取消将停止下载", nullptr, nullptr,
         "box_retrycancel.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Must be set up before the call below: PopupMessageBox() returns only when the box has
        // ended, so the probes have to run while it waits.
        skintest::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<CPopupBox*>(modal);
            ASSERT_NE(box, nullptr);
            const QImage picture = skintest::Grab(box);
            Save(picture, c.file);
            // The caption strip of the skin, the close button in its corner.
            EXPECT_EQ(Rgb(picture, box->width() / 2, 2), Rgb(Image("Dialog_Top"), 0, 2));
            EXPECT_EQ(box->CloseButton()->size(), Image("Close_Normal").size());
            // Ends the box, which lets the waiting PopupMessageBox() return.
            box->reject();
        });
        // Rejecting gives IDCANCEL for all six types, even for MB_OK, MB_YESNO and
        // MB_ABORTRETRYIGNORE, whose standard buttons include no Cancel.
        EXPECT_EQ(PopupMessageBox(nullptr, "提示", c.text, c.type, c.linkText, c.linkUrl),
                  IDCANCEL);
    }
}
