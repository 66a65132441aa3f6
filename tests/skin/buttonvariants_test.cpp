// The power, function and link buttons, the auto-hide edit and the page opener.

#include "skin/autohideedit.h"
#include "skin/funcbutton.h"
#include "skin/linkbutton.h"
#include "skin/pageopener.h"
#include "skin/powerbutton.h"
#include "skin/skin.h"
#include "skin/skinframesimple.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>

#include <thread>

using skintest::Rgb;

namespace {

// The parent's fill and the two image halves all differ, so one probed pixel tells which of the
// three was painted there.
const QColor kBack(90, 90, 90), kLeftHalf(200, 0, 0), kRightHalf(0, 0, 200);

// QColor::rgb() puts 0xFF in the alpha byte. Masking it off leaves 24 bits, the same form as the
// 0xFFFFFFu that a probe is compared with below.
QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

// Stands in for the main window: it checks the message and its wParam, then records the name and
// URL of each page asked for.
class RecordingSender : public IMainWindowSender {
public:
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        EXPECT_EQ(message, WM_TV_NEWWEBPAGE);
        EXPECT_EQ(wParam, 0u);
        // lParam carries a pointer to the page info. Both texts go into strings owned by the
        // record, so the later checks do not need the struct to outlive the call.
        const auto* info = reinterpret_cast<const tagNewWebPageInfo*>(lParam);
        pages.emplace_back(info->name, info->url);
        return 0;
    }
    std::vector<std::pair<std::u16string, std::u16string>> pages;
};

class ButtonVariantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 40 x 20: the left half red, the right half blue.
        QImage halves = skintest::Solid(40, 20, kLeftHalf);
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x) halves.setPixelColor(x, y, kRightHalf);
        // The face below refers to this image by name; both are added before Load(). A failed
        // Load() is fatal here, so the test body does not run without a skin.
        skin_.AddImage("Halves", halves);
        skin_.AddFace(skintest::Face("Power", "Button", {{"NormalImage", "Halves"}}));
        ASSERT_TRUE(skin_.Load());
        parent_.SetBkColor(kBack);
        parent_.resize(300, 200);
        parent_.show();
    }
    // The sender is global to the process. Clearing it lets the next test start without a main
    // window, which the link and page opener tests rely on in their first steps.
    void TearDown() override { SetMainWindowSender(nullptr); }

    // Sends the enter event straight to the widget, so the hovered look does not depend on where
    // the real cursor is.
    static void Hover(QWidget* w) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &enter);
    }

    // How many pixels of a colour a picture holds.
    static int Count(const QImage& picture, QRgb colour) {
        int n = 0;
        // The comparison yields 0 or 1, so adding it counts the matching pixels.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) n += Rgb(picture, x, y) == colour;
        return n;
    }

    // Declared before parent_, so it is destroyed after it: the buttons that parent_ owns are gone
    // before the skin goes.
    skintest::SkinBuilder skin_;
    CSkinFrameSimple parent_;
};

}  // namespace

TEST_F(ButtonVariantsTest, PowerButtonCentresItsImageAtTheTop) {
    auto* button = new CPowerButton(&parent_);
    button->setGeometry(10, 10, 20, 30);
    button->SetSkin("Power");
    button->show();
    const QImage narrow = skintest::Grab(button);
    // 40 wide in 20: cut 10 at each side, so the halves meet in the middle.
    EXPECT_EQ(Rgb(narrow, 9, 5), C(kLeftHalf));
    EXPECT_EQ(Rgb(narrow, 10, 5), C(kRightHalf));
    EXPECT_EQ(Rgb(narrow, 10, 25), C(kBack));  // natural height: below it the parent
    // With 60 for a 40 wide image, (60 - 40) / 2 = 10 pixels stay free at each side, so the image
    // covers x = 10 to 49 and the parent shows at 9 and 50.
    button->resize(60, 30);
    const QImage wide = skintest::Grab(button);
    EXPECT_EQ(Rgb(wide, 9, 5), C(kBack));
    EXPECT_EQ(Rgb(wide, 10, 5), C(kLeftHalf));
    EXPECT_EQ(Rgb(wide, 49, 5), C(kRightHalf));
    EXPECT_EQ(Rgb(wide, 50, 5), C(kBack));
}

// No skin is set here. The probe at (1, 15) reads the frame at the left edge, the one at (40, 5)
// the white inside.
TEST_F(ButtonVariantsTest, FuncButtonFramesByState) {
    auto* button = new CFuncButton(&parent_);
    button->setGeometry(10, 10, 80, 30);
    button->show();
    const QRgb blue = C(QColor(0xAA, 0xDC, 0xFA));
    EXPECT_EQ(Rgb(skintest::Grab(button), 1, 15), blue);
    EXPECT_EQ(Rgb(skintest::Grab(button), 40, 5), 0xFFFFFFu);
    Hover(button);
    EXPECT_EQ(Rgb(skintest::Grab(button), 1, 15), C(QColor(0xC8, 0xC8, 0xC8)));
    // The hover is not withdrawn first, so this also shows that the pressed frame wins over the
    // hovered one.
    button->SetDown(true);
    EXPECT_EQ(Rgb(skintest::Grab(button), 1, 15), C(QColor(0xC8, 0xC8, 0x14)));
}

TEST_F(ButtonVariantsTest, LinkOpensItsPageThenNotifies) {
    auto sender = std::make_shared<RecordingSender>();
    auto* link = new CLinkButton(&parent_);
    link->setGeometry(10, 10, 120, 20);
    link->setText("注册新用户");
    link->show();
    // Holds, for each click notice, how many pages had been sent by then. That makes the order of
    // sending and notifying visible.
    std::vector<size_t> pagesAtNotice;
    QObject::connect(link, &QAbstractButton::clicked,
                     [&] { pagesAtNotice.push_back(sender->pages.size()); });

    // Without a main window nothing is sent, but the parent hears of the click.
    link->SetLink("注册新用户", "http://127.0.0.1/v1/Register.Aspx");
    link->click();
    EXPECT_EQ(pagesAtNotice.size(), 1u);

    SetMainWindowSender(sender);
    link->click();
    ASSERT_EQ(sender->pages.size(), 1u);
    EXPECT_EQ(sender->pages[0].first, u"注册新用户");
    EXPECT_EQ(sender->pages[0].second, u"http://127.0.0.1/v1/Register.Aspx");
    // If the notice came before the request, the count recorded for this click would be 0.
    EXPECT_EQ(pagesAtNotice.back(), 1u);  // the page was asked for before the notice

    // An empty URL opens nothing and still notifies.
    link->SetLink("", "");
    link->click();
    EXPECT_EQ(sender->pages.size(), 1u);
    EXPECT_EQ(pagesAtNotice.size(), 3u);
}

TEST_F(ButtonVariantsTest, LinkTextTakesItsColours) {
    auto* link = new CLinkButton(&parent_);
    link->setGeometry(10, 10, 160, 30);
    QFont big = link->font();
    big.setPixelSize(22);
    link->setFont(big);
    // Full blocks at 22 pixels give solid areas in the exact text colour; the smoothed edges of
    // thin glyphs might leave too few exact matches to count.
    link->setText("■■■■");
    link->SetTextColor(QColor(10, 120, 10));
    link->SetHoverColor(QColor(250, 120, 0));
    link->show();
    EXPECT_GT(Count(skintest::Grab(link), C(QColor(10, 120, 10))), 20);
    Hover(link);
    const QImage hovered = skintest::Grab(link);
    EXPECT_GT(Count(hovered, C(QColor(250, 120, 0))), 20);
    // Not one pixel of the normal colour remains, so the hover colour replaces it for the whole
    // text.
    EXPECT_EQ(Count(hovered, C(QColor(10, 120, 10))), 0);
    // No image: the parent shows around the text.
    EXPECT_EQ(Rgb(hovered, 1, 1), C(kBack));
}

TEST_F(ButtonVariantsTest, AutoHideEditShowsOverItsPlace) {
    auto* edit = new CAutoHideEdit(&parent_);
    edit->setGeometry(50, 50, 100, 20);
    edit->hide();
    // The edit covers x 50 to 149 and y 50 to 69 of its parent, and keeps that geometry while
    // hidden. The point (10, 10) lies outside, (60, 55) inside. The result is true only when the
    // call itself made the edit appear.
    EXPECT_FALSE(edit->ShowIfPointInside(QPoint(10, 10)));
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(edit->ShowIfPointInside(QPoint(60, 55)));
    EXPECT_TRUE(edit->isVisible());
    // Already shown: nothing changes.
    EXPECT_FALSE(edit->ShowIfPointInside(QPoint(60, 55)));
    EXPECT_TRUE(edit->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(edit, &leave);
    EXPECT_FALSE(edit->isVisible());
}

TEST_F(ButtonVariantsTest, PageOpenerSendsToTheCurrentMainWindow) {
    OpenWebPage("无人", "http://127.0.0.1/nobody");  // no main window yet: nothing happens
    auto first = std::make_shared<RecordingSender>();
    SetMainWindowSender(first);
    // A page may be asked for from another thread. No events are processed between the join and
    // the check, so the message must have been sent by the time the thread ended.
    std::thread other([] { OpenWebPage("活动", "http://127.0.0.1/GetToviActivity.aspx"); });
    other.join();
    ASSERT_EQ(first->pages.size(), 1u);
    EXPECT_EQ(first->pages[0].first, u"活动");
    auto second = std::make_shared<RecordingSender>();
    // The new sender replaces the first, whose count must stay at 1 from here on.
    SetMainWindowSender(second);
    OpenWebPage("", "http://127.0.0.1/x");
    EXPECT_EQ(first->pages.size(), 1u);
    ASSERT_EQ(second->pages.size(), 1u);
    EXPECT_EQ(second->pages[0].first, u"");
    SetMainWindowSender(nullptr);
    OpenWebPage("晚了", "http://127.0.0.1/late");
    EXPECT_EQ(second->pages.size(), 1u);
}
