/*
 * Opens real modal message boxes and checks their answers, button rows, size, position, frame and
 * texts. An action is registered with WhenModal() before the box is opened; it runs while the
 * modal call blocks, inspects the box and has to end it by a click, a key or reject(), after which
 * the call returns the answer. The fixture's skin has fixed button sizes, and the expected pixel
 * positions are worked out from them. Text sizes are measured with the box's own font, so those
 * checks do not depend on which font is installed.
 */
#include "skin/popupbox.h"

#include "skin/linkbutton.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/skin.h"
#include "skin/skinstatic.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <filesystem>

using skintest::Rgb;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// A main window that records the pages it is asked for.
class RecordingSender : public IMainWindowSender {
public:
    // Only for WM_TV_NEWWEBPAGE is lParam read as a pointer to the page record. Name and url are
    // copied into strings of the list's own, so the test can read them after the box has closed.
    intptr_t Send(uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) override {
        if (message == WM_TV_NEWWEBPAGE) {
            const auto* info = reinterpret_cast<const tagNewWebPageInfo*>(lParam);
            pages.emplace_back(info->name, info->url);
        }
        return 0;
    }
    // Each pair holds the name first and the url second, in the order of the requests.
    std::vector<std::pair<std::u16string, std::u16string>> pages;
};

// The box's own look: 60-by-24 buttons, a 16-by-16 close button, a plain dialog.
class PopupBoxTest : public ::testing::Test {
protected:
    // One image serves all eight border pieces and another the centre. The push buttons take their
    // 60 by 24 from the Width and Height keys, not from their 8-by-8 image; changing these keys
    // shifts the positions and widths the tests expect.
    void SetUp() override {
        skin_.AddImage("Edge", skintest::Solid(8, 8, QColor(40, 90, 160)));
        skin_.AddImage("Body", skintest::Solid(8, 8, QColor(245, 248, 252)));
        skin_.AddImage("Btn", skintest::Solid(8, 8, QColor(200, 220, 240)));
        skin_.AddImage("X", skintest::Solid(16, 16, QColor(220, 60, 50)));
        Keys dialog = {{"LeftTopImage", "Edge"},  {"TopImage", "Edge"},
                       {"RightTopImage", "Edge"}, {"LeftImage", "Edge"},
                       {"RightImage", "Edge"},    {"LeftBottomImage", "Edge"},
                       {"BottomImage", "Edge"},   {"RightBottomImage", "Edge"},
                       {"CenterImage", "Body"},   {"CloseButton", "Close"}};
        skin_.AddFace(skintest::Face("PopupDialog", "Dialog", dialog));
        skin_.AddFace(skintest::Face("GeneralButton", "Button",
                                     {{"NormalImage", "Btn"}, {"Width", "60"}, {"Height", "24"}}));
        skin_.AddFace(skintest::Face("Close", "Button", {{"NormalImage", "X"}, {"AutoSize", "1"}}));
        ASSERT_TRUE(skin_.Load());
    }

    // Shows a box on the GUI thread, lets act answer it once it is up, returns the answer.
    static int Ask(unsigned type, std::function<void(CPopupBox*)> act, const QString& text = "文字",
                   const QString& linkText = {}, const QString& linkUrl = {},
                   QWidget* parent = nullptr) {
        // This has to come before PopupMessageBox(), which blocks until the box is closed. The
        // callback owns act by move; locals that act captures by reference stay alive because
        // Ask() does not return before the box is done.
        skintest::WhenModal([act = std::move(act)](QWidget* modal) {
            auto* box = qobject_cast<CPopupBox*>(modal);
            // A failed ASSERT leaves only this callback, not Ask(), and act is then not run.
            ASSERT_NE(box, nullptr);
            act(box);
        });
        return PopupMessageBox(parent, "提示", text, type, linkText, linkUrl);
    }

    // The key event goes directly to the box, so the answer does not depend on which child has the
    // focus.
    static void Key(QWidget* box, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    }

    // Returns an action instead of clicking at once, since no box exists yet when the table of
    // cases is built. Visibility is checked because QAbstractButton::click() also works on a
    // hidden button and would let a missing choice pass. The cast relies on id naming a button.
    static std::function<void(CPopupBox*)> Click(int id) {
        return [id](CPopupBox* box) {
            ASSERT_NE(box->GetDlgItem(id), nullptr) << id;
            ASSERT_TRUE(box->GetDlgItem(id)->isVisible()) << id;
            static_cast<QAbstractButton*>(box->GetDlgItem(id))->click();
        };
    }
    static std::function<void(CPopupBox*)> Press(int key) {
        return [key](CPopupBox* box) { Key(box, key); };
    }

    skintest::SkinBuilder skin_;
};

}  // namespace

TEST_F(PopupBoxTest, EveryTypeAnswersWithItsCodes) {
    // The same kOk button answers IDYES in the yes/no types and IDOK in the others. Enter takes
    // the leftmost choice, except with abort/retry/ignore, where it takes retry. Esc and the close
    // button give IDCANCEL even for yes/no, which has no cancel button.
    struct Case {
        const char* what;
        unsigned type;
        std::function<void(CPopupBox*)> act;
        int expected;
    } cases[] = {
        {"yes/no: 是", MB_YESNO, Click(CPopupBox::kOk), IDYES},
        {"yes/no: 否", MB_YESNO, Click(CPopupBox::kNo), IDNO},
        {"yes/no: close button", MB_YESNO, Click(CPopupDialog::kCloseButtonId), IDCANCEL},
        {"yes/no: Esc", MB_YESNO, Press(Qt::Key_Escape), IDCANCEL},
        {"yes/no: Enter", MB_YESNO, Press(Qt::Key_Return), IDYES},
        {"ok: Enter", MB_OK, Press(Qt::Key_Enter), IDOK},
        {"ok: 确定", MB_OK, Click(CPopupBox::kOk), IDOK},
        {"ok/cancel: 取消", MB_OKCANCEL, Click(CPopupBox::kCancel), IDCANCEL},
        {"ok/cancel: Enter", MB_OKCANCEL, Press(Qt::Key_Return), IDOK},
        {"yes/no/cancel: 取消", MB_YESNOCANCEL, Click(CPopupBox::kCancel), IDCANCEL},
        {"yes/no/cancel: 否", MB_YESNOCANCEL, Click(CPopupBox::kNo), IDNO},
        {"yes/no/cancel: Enter", MB_YESNOCANCEL, Press(Qt::Key_Return), IDYES},
        {"abort/retry/ignore: abort", MB_ABORTRETRYIGNORE, Click(CPopupBox::kAbort), IDABORT},
        {"abort/retry/ignore: retry", MB_ABORTRETRYIGNORE, Click(CPopupBox::kRetry), IDRETRY},
        {"abort/retry/ignore: ignore", MB_ABORTRETRYIGNORE, Click(CPopupBox::kIgnore), IDIGNORE},
        {"abort/retry/ignore: Enter", MB_ABORTRETRYIGNORE, Press(Qt::Key_Return), IDRETRY},
        {"retry/cancel: retry", MB_RETRYCANCEL, Click(CPopupBox::kRetry), IDRETRY},
        {"retry/cancel: Esc", MB_RETRYCANCEL, Press(Qt::Key_Escape), IDCANCEL},
        {"high bits ignored", 0x40 | MB_YESNO, Click(CPopupBox::kNo), IDNO},
        {"type 9 shows OK", 9, Click(CPopupBox::kOk), IDOK},
    };
    // In the last two cases, 0x40 | MB_YESNO still behaves as yes/no, and 9, which matches no type
    // of the table, falls back to a lone OK. EXPECT lets the remaining cases run after a wrong
    // answer.
    for (const Case& c : cases) EXPECT_EQ(Ask(c.type, c.act), c.expected) << c.what;
}

TEST_F(PopupBoxTest, ButtonsOfEachTypeStandInARow) {
    struct Case {
        unsigned type;
        std::vector<int> row;  // visible buttons from left to right
        QString first;         // caption of the leftmost
    } cases[] = {
        {MB_OK, {CPopupBox::kOk}, "确定"},
        {MB_OKCANCEL, {CPopupBox::kOk, CPopupBox::kCancel}, "确定"},
        {MB_ABORTRETRYIGNORE, {CPopupBox::kAbort, CPopupBox::kRetry, CPopupBox::kIgnore}, "中止"},
        {MB_YESNOCANCEL, {CPopupBox::kOk, CPopupBox::kNo, CPopupBox::kCancel}, "是"},
        {MB_YESNO, {CPopupBox::kOk, CPopupBox::kNo}, "是"},
        {MB_RETRYCANCEL, {CPopupBox::kRetry, CPopupBox::kCancel}, "重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Ask(c.type, [&](CPopupBox* box) {
            // kApply stands in none of the rows, so the loop also checks that it is not shown for
            // any of these types.
            const int ids[] = {CPopupBox::kOk,    CPopupBox::kApply, CPopupBox::kCancel,
                               CPopupBox::kNo,    CPopupBox::kRetry, CPopupBox::kAbort,
                               CPopupBox::kIgnore};
            for (int id : ids) {
                const bool wanted = std::find(c.row.begin(), c.row.end(), id) != c.row.end();
                QWidget* button = box->GetDlgItem(id);
                // An unwanted button may be absent or merely hidden; both count as not shown.
                EXPECT_EQ(button != nullptr && button->isVisible(), wanted) << id;
            }
            EXPECT_EQ(box->Button(c.row.front())->text(), c.first);
            // 35 pixels from the bottom, 5 pixels either side of the centre or of the middle one.
            const int centre = box->width() / 2;
            // Measured to the button's top edge: with buttons 24 high, 11 pixels stay free below
            // them.
            for (int id : c.row) EXPECT_EQ(box->Button(id)->y(), box->height() - 35) << id;
            if (c.row.size() == 1) {
                // Half of the 60-pixel button lies on each side of the centre.
                EXPECT_EQ(box->Button(c.row[0])->x(), centre - 30);
            } else if (c.row.size() == 2) {
                // 65 is the button's 60 plus 5, so the left button ends 5 pixels before the centre
                // and the right one starts 5 after it: a gap of 10.
                EXPECT_EQ(box->Button(c.row[0])->x(), centre - 65);
                EXPECT_EQ(box->Button(c.row[1])->x(), centre + 5);
            } else {
                // With three, the middle button is centred and the gaps are 5 instead of 10: the
                // row starts at centre - 95, centre - 30 and centre + 35.
                EXPECT_EQ(box->Button(c.row[1])->x(), centre - 30);
                EXPECT_EQ(box->Button(c.row[0])->x(), centre - 30 - 65);
                EXPECT_EQ(box->Button(c.row[2])->x(), centre + 30 + 5);
            }
            box->reject();
        });
    }
}

TEST_F(PopupBoxTest, BoxIsSizedFromItsText) {
    const QString text = "第一行\n第二行\n第三行";
    const QString link = "这是一条比上面每一行都长得多的链接文字";
    RecordingSender* sender = nullptr;
    // Ownership is shared with the sender registered below, and holder keeps the recorder alive to
    // the end of the test, so the raw pointer stays valid even after the registration is cleared.
    auto holder = std::make_shared<RecordingSender>();
    sender = holder.get();
    SetMainWindowSender(holder);

    Ask(
        MB_OK,
        [&](CPopupBox* box) {
            const QFontMetrics fm(box->font());
            // Flags 0 ask for no word wrap and the rectangle is far larger than the text, so this
            // is the link's natural size on one line.
            const QRect linkRect = fm.boundingRect(QRect(0, 0, 4000, 4000), 0, link);
            CSkinStatic* textStatic = box->TextStatic();
            // The link is the widest line: it sets the width; four lines set the height.
            EXPECT_EQ(box->width(), linkRect.width() + 60);
            EXPECT_EQ(textStatic->pos(), QPoint(30, 45));
            EXPECT_GE(textStatic->height(), 3 * fm.height());
            // 90 is 45 above the text and 45 below the link. The buttons start 35 from the bottom,
            // which leaves 10 pixels between link and buttons.
            EXPECT_EQ(box->height(), textStatic->height() + linkRect.height() + 90);
            // The link sits right below the last line, in the link colour.
            CLinkButton* linkButton = box->Link();
            ASSERT_NE(linkButton, nullptr);
            // Two widgets can show the link line: the link button when there is a page to open,
            // this static when there is only text. Just one of them may be visible.
            EXPECT_FALSE(box->LinkTextStatic()->isVisible());
            EXPECT_TRUE(linkButton->isVisible());
            EXPECT_EQ(linkButton->pos(), QPoint(30, 45 + textStatic->height()));
            EXPECT_EQ(linkButton->text(), link);
            EXPECT_EQ(linkButton->TextColor(), QColor(0x86, 0xAC, 0xE1));
            // Nobody on screen owns the box: it is centred on the screen.
            const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
            // One pixel of slack, because QRect::center() rounds when the size is even.
            EXPECT_LE(std::abs(box->geometry().center().x() - screen.width() / 2), 1);
            EXPECT_LE(std::abs(box->geometry().center().y() - screen.height() / 2), 1);
            // The link opens its page and leaves the box open.
            linkButton->click();
            EXPECT_TRUE(box->isVisible());
            box->reject();
        },
        text, link, "http://127.0.0.1/page");
    // Read after the box has closed: exactly one request must have come from the single click.
    ASSERT_EQ(sender->pages.size(), 1u);
    EXPECT_EQ(sender->pages[0].first, link.toStdU16String());
    EXPECT_EQ(sender->pages[0].second, u"http://127.0.0.1/page");
    // The registered sender is shared by the whole program, so it is cleared before later tests
    // run.
    SetMainWindowSender(nullptr);

    // Narrower than its two buttons: the buttons set the width.
    Ask(
        MB_OKCANCEL,
        [](CPopupBox* box) {
            // Two buttons of 60, the gap of 10 between them and the two side margins of 30 make
            // 190, more than the short text needs.
            EXPECT_EQ(box->width(), 60 + 60 + 10 + 60);
            box->reject();
        },
        "短");

    // A link line without a page is coloured text; "&" is shown as it is.
    Ask(
        MB_OK,
        [](CPopupBox* box) {
            EXPECT_EQ(box->Link(), nullptr);
            EXPECT_TRUE(box->LinkTextStatic()->isVisible());
            EXPECT_EQ(box->LinkTextStatic()->text(), "A & B");
            EXPECT_EQ(box->LinkTextStatic()->TextColor(), QColor(0x86, 0xAC, 0xE1));
            // Without DT_NOPREFIX the "&" in "Tom & Jerry" would be taken as a shortcut mark and
            // not drawn.
            EXPECT_TRUE(box->TextStatic()->CaptionFormat() & DT_NOPREFIX);
            box->reject();
        },
        "Tom & Jerry", "A & B");

    // A page without link text: an empty link at the place the template gives the link line.
    Ask(
        MB_OK,
        [](CPopupBox* box) {
            ASSERT_NE(box->Link(), nullptr);
            EXPECT_TRUE(box->Link()->text().isEmpty());
            // The rectangle is in dialog units, so the box itself converts it; the expected pixels
            // follow its font.
            EXPECT_EQ(box->Link()->pos(), box->MapDialogRect(34, 36, 177, 21).topLeft());
            box->reject();
        },
        "文字", "", "http://127.0.0.1/x");
}

TEST_F(PopupBoxTest, ALongTextIsWrappedAndTheBoxStaysOnTheScreenWithItsButtons) {
    // 300 equal characters without a space give no word boundary to wrap at, so the line has to be
    // broken inside the name.
    const QString folder = "/home/张三/游戏/" + QString(300, QChar(u'长'));
    QStringList manyLines;
    for (int i = 0; i < 300; ++i) manyLines << QString("第%1行").arg(i);
    const struct {
        const char* what;
        QString text;
        unsigned type;
        // False for the 300 lines, which cannot all fit; for that case only the placement and the
        // line widths are checked, not the full text.
        bool whole;  // every character shown
    } cases[] = {
        {"a 300-character folder name", "无法创建下载目录“" + folder + "”，请选择其他目录！", MB_OK,
         true},
        {"a long sentence of words",
         QString("The folder cannot be made here because its name is too long. ").repeated(8),
         MB_YESNOCANCEL, true},
        {"more lines than the screen holds", manyLines.join('\n'), MB_OKCANCEL, false},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ask(
            c.type,
            [&](CPopupBox* box) {
                const QRect shown = box->frameGeometry();
                EXPECT_LE(shown.width(), screen.width());
                EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " "
                                                    << shown.width() << "x" << shown.height();
                int buttons = 0;
                // These three ids cover the buttons of the types used in the table.
                for (int id : {CPopupBox::kOk, CPopupBox::kNo, CPopupBox::kCancel}) {
                    QWidget* button = box->GetDlgItem(id);
                    if (button == nullptr || !button->isVisible()) continue;
                    ++buttons;
                    // A button's own geometry is relative to the box, while the screen and the
                    // frame are in global coordinates, so its corner is mapped before comparing.
                    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                    EXPECT_TRUE(screen.contains(onScreen)) << id;
                    EXPECT_TRUE(shown.contains(onScreen)) << id;
                }
                // Keeps the loop above from passing merely because it found no visible button to
                // check.
                EXPECT_GE(buttons, 1);
                // The lines fit the static that shows them.
                CSkinStatic* text = box->TextStatic();
                const QFontMetrics fm(box->font());
                // The breaks made by wrapping are in the static's text as newlines, so splitting
                // there gives the lines as shown.
                for (const QString& line : text->text().split('\n'))
                    EXPECT_LE(fm.horizontalAdvance(line), text->width()) << line.toStdString();
                // QRect::right() is x + width - 1, so a text from 30 to the 30-pixel margin ends
                // at width - 31 and passes with one pixel to spare.
                EXPECT_LE(text->geometry().right(), box->width() - 30);
                if (c.whole) {
                    // Wrapping adds newlines and may drop spaces at the breaks, so both are taken
                    // out before comparing; every other character must be there in the same order.
                    // The source texts of these cases hold no newline themselves.
                    EXPECT_EQ(text->text().remove('\n').remove(' '), QString(c.text).remove(' '));
                }
                // c is a reference into the array, so comparing addresses picks out the first case
                // and one picture is saved. The folder is made first because QImage::save() does
                // not create it.
                if (&c == &cases[0]) {
                    std::filesystem::create_directories(TOVI_SCREENSHOT_DIR);
                    skintest::Grab(box).save(TOVI_SCREENSHOT_DIR "/long_message_box.png");
                }
                box->reject();
            },
            c.text);
    }
}

TEST_F(PopupBoxTest, BoxIsCentredOnAVisibleParent) {
    QWidget owner;
    owner.setGeometry(100, 80, 400, 300);
    owner.show();
    Ask(
        MB_OK,
        [&](CPopupBox* box) {
            const QRect frame = owner.frameGeometry();
            // Uses the frame, so any title bar and borders count. A frame at (100, 80) of 400 by
            // 300 gives (300, 230).
            const QPoint expected((2 * frame.x() + frame.width()) / 2,
                                  (2 * frame.y() + frame.height()) / 2);
            EXPECT_LE(std::abs(box->geometry().center().x() - expected.x()), 1);
            EXPECT_LE(std::abs(box->geometry().center().y() - expected.y()), 1);
            box->reject();
        },
        "文字", {}, {}, &owner);
}

TEST_F(PopupBoxTest, PopupFrameHasRoundCornersATitleAndACloseButton) {
    Ask(MB_OK, [](CPopupBox* box) {
        // The mask is the part of the window that is shown. Corner pixels must lie outside it and
        // the middles of the edges inside, which tells rounded corners from a frame cut back along
        // a whole side.
        const QRegion mask = box->mask();
        const int w = box->width(), h = box->height();
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(QPoint(w - 1, h - 1)));
        EXPECT_TRUE(mask.contains(QPoint(w / 2, 0)));
        EXPECT_TRUE(mask.contains(QPoint(0, h / 2)));
        EXPECT_TRUE(mask.contains(QPoint(w - 1, h / 2)));
        CSkinButton* close = box->CloseButton();
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->size(), QSize(16, 16));
        // 6 pixels from the right and the top edge; the same rule gives the new x after the resize
        // below.
        EXPECT_EQ(close->pos(), QPoint(w - 16 - 6, 6));
        EXPECT_EQ(box->windowTitle(), "提示");
        EXPECT_EQ(box->TitleFont().weight(), QFont::Bold);
        EXPECT_EQ(box->NCCaption(), 30);
        // The close button follows a resize.
        box->resize(w + 40, h);
        EXPECT_EQ(close->pos(), QPoint(w + 40 - 16 - 6, 6));
        EXPECT_FALSE(box->mask().contains(QPoint(w + 39, 0)));
        // The title is drawn in bold dark blue at the top left.
        const QImage picture = skintest::Grab(box);
        bool sawTitle = false;
        // Smoothed glyph edges blend with the background, so no fixed pixel is sure to have the
        // pure text colour. The scan stops at the first exact match; rows 6 to 26 stay within the
        // 30-pixel caption, and the border image has another colour.
        for (int x = 14; x < 60 && !sawTitle; ++x)
            for (int y = 6; y < 27 && !sawTitle; ++y) sawTitle = Rgb(picture, x, y) == 0x0F2C42u;
        EXPECT_TRUE(sawTitle);
        box->reject();
    });
}

TEST_F(PopupBoxTest, NarrowTextsComeInTheSystemCodePage) {
    // "提示" and "确定吗？" in the system code page.
    const char title[] = "\xCC\xE1\xCA\xBE";
    const char text[] = "\xC8\xB7\xB6\xA8\xC2\xF0\xA3\xBF";
    // Registered directly because Ask() opens the box through the QString function, while this
    // test needs the narrow one.
    skintest::WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<CPopupBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "提示");
        EXPECT_EQ(box->TextStatic()->text(), "确定吗？");
        EXPECT_EQ(box->Link(), nullptr);
        box->GetDlgItem(CPopupBox::kNo)->setFocus();
        static_cast<QAbstractButton*>(box->GetDlgItem(CPopupBox::kNo))->click();
    });
    // The null link arguments must leave the box without a link button, as checked above, and the
    // click on kNo makes the blocked call return IDNO.
    EXPECT_EQ(PopupMessageBoxA(nullptr, title, text, MB_YESNO, nullptr, nullptr), IDNO);
}
