// The status strip with the client's own skin: where tasks stand as they come and go, how the row
// scrolls, and when the scroll buttons are enabled.

#include "ui/app/stateframe.h"

#include "skin/skin.h"
#include "skintestsupport.h"
#include "transfer/udtaskframe.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

namespace {

// The scroll buttons of the skin are 14 pixels wide and stand 4 pixels inside the band, so the
// row is 36 pixels narrower than the band.
constexpr int kRowInset = 36;

class StatusStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
    }
    void TearDown() override {
        band_.reset();
        ExitSkinManager();
    }

    // A shown band of that width.
    CStateFrame& Band(int width) {
        band_ = std::make_unique<CStateFrame>();
        band_->resize(width, CStateFrame::kHeight);
        band_->show();
        return *band_;
    }

    // A plain task window of that width, owned by the test until the row adopts it.
    QWidget* Task(int width) {
        auto* task = new QWidget;
        task->resize(width, 44);
        return task;
    }

    // The tasks' x positions in the row, left to right.
    static std::vector<int> Xs(CStateFrame& band) {
        std::vector<int> xs;
        for (int i = 0; i < band.GetTaskCount(); ++i) xs.push_back(band.TaskRow()->GetTask(i)->x());
        return xs;
    }

    // Offset and flags as "offset L R" (L, R when the buttons are enabled, "-" otherwise), after
    // checking that the row's flags and the buttons agree.
    static std::string Scroll(CStateFrame& band) {
        CStateTaskFrame* row = band.TaskRow();
        EXPECT_EQ(band.LeftButton()->isEnabled(), row->CanScrollLeft());
        EXPECT_EQ(band.RightButton()->isEnabled(), row->CanScrollRight());
        return std::to_string(row->Offset()) + (row->CanScrollLeft() ? " L" : " -") +
               (row->CanScrollRight() ? " R" : " -");
    }

    static void Wheel(QWidget* target, int delta) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    static void DoubleClick(QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &click);
    }

    std::unique_ptr<CStateFrame> band_;
};

TEST_F(StatusStripTest, LaysOutItsButtonsAndRowFromTheFace) {
    CStateFrame& band = Band(600);
    EXPECT_EQ(band.height(), 52);
    EXPECT_EQ(band.FaceName(), "StateFrame");
    EXPECT_FALSE(band.Cache().isNull()) << "left, middle and right image draw the band";
    EXPECT_EQ(band.LeftButton()->geometry(), QRect(4, 4, 14, 44));
    EXPECT_EQ(band.RightButton()->geometry(), QRect(600 - 14 - 4, 4, 14, 44));
    EXPECT_EQ(band.TaskRow()->geometry(), QRect(18, 4, 600 - kRowInset, 44));
    EXPECT_EQ(band.TaskRow()->VisibleWidth(), 600 - kRowInset);
    EXPECT_FALSE(band.LeftButton()->isEnabled());
    EXPECT_FALSE(band.RightButton()->isEnabled());
    // Rounded corners.
    EXPECT_FALSE(band.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(band.mask().contains(QPoint(599, 51)));
    EXPECT_TRUE(band.mask().contains(QPoint(300, 26)));
}

TEST_F(StatusStripTest, EachTaskStandsThreePixelsAfterThePrevious) {
    CStateFrame& band = Band(1000);
    struct Step {
        int width;
        int x;
        int contentWidth;
    };
    const Step steps[] = {{220, 3, 226}, {100, 226, 329}, {220, 329, 552}, {60, 552, 615}};
    for (const Step& step : steps) {
        QWidget* task = Task(step.width);
        band.AddTask(task);
        EXPECT_EQ(task->parentWidget(), band.TaskRow());
        EXPECT_EQ(task->geometry(), QRect(step.x, 0, step.width, 44));
        EXPECT_TRUE(task->isVisible());
        EXPECT_EQ(band.TaskRow()->ContentWidth(), step.contentWidth);
    }
    EXPECT_EQ(band.GetTaskCount(), 4);
    // The same task twice, or none, adds nothing.
    band.AddTask(band.TaskRow()->GetTask(1));
    band.AddTask(nullptr);
    EXPECT_EQ(band.GetTaskCount(), 4);
    EXPECT_EQ(band.TaskRow()->ContentWidth(), 615);
}

TEST_F(StatusStripTest, RemovingATaskClosesTheGap) {
    const std::vector<int> widths{220, 100, 220, 60};
    struct Case {
        int removed;  // index, or -1 for a window that is not in the row
        std::vector<int> xs;
        int contentWidth;
    };
    const Case cases[] = {
        {0, {3, 106, 329}, 392},
        {1, {3, 226, 449}, 512},
        {3, {3, 226, 329}, 552},
        {-1, {3, 226, 329, 552}, 615},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        CStateFrame& band = Band(1000);
        std::vector<QWidget*> tasks;
        for (int w : widths) {
            tasks.push_back(Task(w));
            band.AddTask(tasks.back());
        }
        std::unique_ptr<QWidget> stranger(Task(50));
        QWidget* removed = c.removed < 0 ? stranger.get() : tasks[static_cast<size_t>(c.removed)];
        band.RemoveTask(removed);
        EXPECT_EQ(Xs(band), c.xs);
        EXPECT_EQ(band.TaskRow()->ContentWidth(), c.contentWidth);
        // The owner still destroys the task: it stays where it was, out of the list.
        if (c.removed >= 0) {
            EXPECT_EQ(removed->parentWidget(), band.TaskRow());
        }
        EXPECT_EQ(Scroll(band), "0 - -");
    }
}

// After the additions the row shows its right end; only then can it scroll left.
TEST_F(StatusStripTest, ScrollButtonsAreEnabledExactlyWhenTheRowCanScroll) {
    struct Case {
        int bandWidth;
        int tasks;  // of 220 pixels: content width 3 + 223 n
        const char* afterAdding;
        const char* atStart;
    };
    const Case cases[] = {
        {600, 1, "0 - -", "0 - -"},
        {600, 2, "0 - -", "0 - -"},
        {449 + kRowInset, 2, "0 - -", "0 - -"},  // exactly as wide as the content
        {448 + kRowInset, 2, "1 L -", "0 - R"},  // one pixel short
        {600, 3, "108 L -", "0 - R"},
        {600, 5, "554 L -", "0 - R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bandWidth) + " wide, " + std::to_string(c.tasks) + " tasks");
        CStateFrame& band = Band(c.bandWidth);
        for (int i = 0; i < c.tasks; ++i) band.AddTask(Task(220));
        EXPECT_EQ(Scroll(band), c.afterAdding);
        // The last task ends 3 pixels before the row's right edge, or where it stands unscrolled.
        const int visible = band.TaskRow()->VisibleWidth();
        const int content = band.TaskRow()->ContentWidth();
        const QWidget* last = band.TaskRow()->GetTask(c.tasks - 1);
        EXPECT_EQ(last->x() + last->width(), std::min(visible, content) - 3);
        band.ScrollToStart();
        EXPECT_EQ(Scroll(band), c.atStart);
        EXPECT_EQ(band.TaskRow()->GetTask(0)->x(), 3);
    }
}

// Clicks move the row by 223 pixels, the wheel by 20, double clicks to either end; nothing goes
// past an end.
TEST_F(StatusStripTest, ButtonsWheelAndDoubleClicksScrollWithinTheEnds) {
    CStateFrame& band = Band(600);  // four tasks: content 895, visible 564, end offset 331
    for (int i = 0; i < 4; ++i) band.AddTask(Task(220));
    struct Step {
        const char* action;
        const char* scroll;
    };
    const Step steps[] = {
        {"", "331 L -"},          {"left", "108 L R"},         {"left", "0 - R"},
        {"wheel down", "0 - R"},  {"right", "223 L R"},        {"right", "331 L -"},
        {"wheel up", "331 L -"},  {"wheel down", "311 L R"},   {"wheel up", "331 L -"},
        {"double left", "0 - R"}, {"double right", "331 L -"},
    };
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "left") band.LeftButton()->click();
        if (action == "right") band.RightButton()->click();
        if (action == "wheel up") Wheel(&band, 120);
        if (action == "wheel down") Wheel(&band, -120);
        if (action == "double left") DoubleClick(band.LeftButton());
        if (action == "double right") DoubleClick(band.RightButton());
        EXPECT_EQ(Scroll(band), step.scroll) << action;
        // The tasks move with the content.
        EXPECT_EQ(band.TaskRow()->GetTask(0)->x(), 3 - band.TaskRow()->Offset()) << action;
    }
}

TEST_F(StatusStripTest, OneTaskInAWideBandDoesNotScroll) {
    CStateFrame& band = Band(800);
    band.AddTask(Task(220));
    Wheel(band.TaskRow()->GetTask(0), 120);  // the wheel over a task reaches the band
    Wheel(&band, -120);
    band.RightButton()->click();
    EXPECT_EQ(Scroll(band), "0 - -");
    EXPECT_EQ(band.TaskRow()->GetTask(0)->x(), 3);
}

TEST_F(StatusStripTest, RemovalWhileScrolledKeepsTheRowFilled) {
    struct Case {
        int tasks;
        int removed;
        const char* scroll;
        int firstX;
    };
    const Case cases[] = {
        // The rest fits: back to the start.
        {3, 0, "0 - -", 3},
        // Removing the last of five at the end: the row ends at the new last task.
        {5, 4, "331 L -", 3 - 331},
        // Removing the first of five at the end: the same.
        {5, 0, "331 L -", 3 - 331},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tasks) + " tasks, removing " + std::to_string(c.removed));
        CStateFrame& band = Band(600);
        std::vector<QWidget*> tasks;
        for (int i = 0; i < c.tasks; ++i) {
            tasks.push_back(Task(220));
            band.AddTask(tasks.back());
        }
        band.RemoveTask(tasks[static_cast<size_t>(c.removed)]);
        EXPECT_EQ(Scroll(band), c.scroll);
        EXPECT_EQ(band.TaskRow()->GetTask(0)->x(), c.firstX);
        for (int i = 1; i < band.GetTaskCount(); ++i)
            EXPECT_EQ(band.TaskRow()->GetTask(i)->x(), c.firstX + 223 * i);
    }
}

TEST_F(StatusStripTest, WideningAfterScrollingToTheEndLeavesNoGap) {
    CStateFrame& band = Band(600);
    for (int i = 0; i < 4; ++i) band.AddTask(Task(220));
    ASSERT_EQ(Scroll(band), "331 L -");
    const QWidget* last = band.TaskRow()->GetTask(3);

    band.resize(800, CStateFrame::kHeight);  // visible 764 of 895
    EXPECT_EQ(Scroll(band), "131 L -");
    EXPECT_EQ(last->x() + last->width(), 764 - 3);

    band.resize(1000, CStateFrame::kHeight);  // everything fits
    EXPECT_EQ(Scroll(band), "0 - -");
    EXPECT_EQ(band.TaskRow()->GetTask(0)->x(), 3);

    band.resize(600, CStateFrame::kHeight);  // narrower again: the start stays in view
    EXPECT_EQ(Scroll(band), "0 - R");
}

// A task destroyed by its owner without being removed first leaves the row like a removed one.
TEST_F(StatusStripTest, ADestroyedTaskDropsOutOfTheRow) {
    CStateFrame& band = Band(600);
    std::vector<QWidget*> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(Task(220));
        band.AddTask(tasks.back());
    }
    ASSERT_EQ(Scroll(band), "108 L -");
    delete tasks[1];
    EXPECT_EQ(band.GetTaskCount(), 2);
    EXPECT_EQ(band.TaskRow()->ContentWidth(), 449);
    EXPECT_EQ(band.TaskRow()->Offset(), 0);
    EXPECT_EQ(Xs(band), (std::vector<int>{3, 226}));
    band.RemoveTask(tasks[2]);
    delete tasks[2];
    delete tasks[0];
    EXPECT_EQ(band.GetTaskCount(), 0);
    EXPECT_EQ(band.TaskRow()->ContentWidth(), 3);
}

// A press on a strip or on the row focuses the band (so that the wheel reaches it); a press on a
// strip's button is the button's own.
TEST_F(StatusStripTest, APressOnAStripOrTheRowFocusesTheBand) {
    CStateFrame& band = Band(600);
    auto* strip = new CUDTaskFrame(1, "x");
    strip->Create(nullptr);
    band.AddTask(strip);
    int focus = 0;
    QObject::connect(band.TaskRow(), &CStateTaskFrame::focusRequested, [&] { ++focus; });
    struct Case {
        QWidget* target;
        int focus;
    };
    const Case cases[] = {{strip, 1}, {band.TaskRow(), 2}, {strip->StartButton(), 2}};
    for (const Case& c : cases) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(c.target, &release);
        EXPECT_EQ(focus, c.focus) << c.target->metaObject()->className();
    }
}

// Download strips (running, stopped) and install strips on the band; the picture is saved for
// review.
TEST_F(StatusStripTest, Screenshot) {
    CStateFrame& band = Band(800);
    struct Strip {
        uint32_t id;
        const char* name;
        int mode;
        int state;
        int percent;
        const char* text;
    };
    const Strip strips[] = {
        {101, "仙剑奇侠传", 0, 1, 45, "1.2MB/s  540.0MB/1.2GB"},
        {102, "大富翁", 0, 0, 12, "停止  12.0MB/100.0MB"},
        {103, "天龙八部", 1, 1, 70, "正在安装..."},
        {104, "星际争霸", 0, 1, 0, "正在连接...  0B/2.3GB"},
    };
    for (const Strip& s : strips) {
        auto* strip = new CUDTaskFrame(s.id, QString::fromUtf8(s.name));
        strip->Create(nullptr);
        strip->OnTaskState(s.state);
        strip->OnSetTaskMode(0, s.mode);
        strip->OnTaskProgress(s.percent);
        strip->OnTaskText(QString::fromUtf8(s.text));
        band.AddTask(strip);
    }
    band.ScrollToStart();
    EXPECT_EQ(Scroll(band), "0 - R");
    const QImage shot = skintest::Grab(&band);
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(TOVI_SCREENSHOT_DIR "/status_strip.png"));
    // The first strip's picture frame (border colour 0xE4D890 as 0x00BBGGRR) at its left edge.
    const QPoint icon = band.TaskRow()->GetTask(0)->mapTo(&band, QPoint(5, 20));
    EXPECT_EQ(skintest::Rgb(shot, icon.x(), icon.y()), qRgb(0x90, 0xD8, 0xE4) & 0xFFFFFF);
}

}  // namespace
