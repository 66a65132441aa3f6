/*
 * Checks which frame CSkinAnimation shows at a given time. The fixture writes small GIF files,
 * decodes them and supplies a fake clock, now_; a test moves now_ and calls OnTimer itself, so
 * nothing waits for real time. The clock is set before SetImage, since elapsed time counts from
 * the moment the image is set.
 */
#include "skin/skinanimation.h"

#include "skin/drawhelpers.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>
#include <QWidget>

namespace {

const std::vector<QRgb> kPalette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                    qRgb(0, 0, 0)};

class Animation : public ::testing::Test {
protected:
    // A three-frame GIF (red, green, blue) decoded as the skin decodes its files.
    SkinImagePtr Gif(const std::vector<int>& delays) {
        const std::string path = dir_.File("a" + std::to_string(++count_) + ".gif");
        testsupport::WriteFile(
            path, skintest::MakeGif(1, 1, kPalette, {{0}, {1}, {2}}, delays).toStdString());
        return LoadBitmapFromFile(QString::fromStdString(path));
    }

    // Members are built in the order they are declared, so this has to stay above owner_, a
    // widget.
    bool app_ = (skintest::EnsureApp(), true);  // before any widget
    testsupport::TempDir dir_;
    int count_ = 0;
    // Not zero, so that absolute time cannot pass for elapsed time: 1000 % 350 is 300, which would
    // be frame 2 at the start.
    uint32_t now_ = 1000;
    QWidget owner_;
};

}  // namespace

TEST_F(Animation, DelaysAddUpWithZeroCountingAsATenth) {
    CSkinAnimation animation(&owner_);
    animation.SetClock([this] { return now_; });
    animation.SetImage(Gif({5, 0, 20}));
    // GIF delays are hundredths of a second: 5 gives 50 ms, 0 counts as 100 and 20 gives 200,
    // which add up to 50, 150 and 350.
    EXPECT_EQ(animation.CumulativeDelays(), (std::vector<uint32_t>{50, 150, 350}));
    EXPECT_TRUE(animation.TimerActive());
    EXPECT_EQ(animation.TimerInterval(), 50);

    // Elapsed time since the start, modulo the whole cycle, picks the frame.
    const std::pair<uint32_t, int> steps[] = {{0, 0},   {49, 0},  {50, 1},  {149, 1}, {150, 2},
                                              {349, 2}, {350, 0}, {400, 1}, {1000, 2}};
    for (const auto& [elapsed, frame] : steps) {
        now_ = 1000 + elapsed;
        animation.OnTimer();
        EXPECT_EQ(animation.CurrentFrame(), frame) << elapsed << " ms";
        EXPECT_EQ(animation.Frame()->pixel(0, 0), kPalette[static_cast<size_t>(frame)]);
    }
}

TEST_F(Animation, TheClockMayWrapAround) {
    now_ = 0xFFFFFFF0u;
    CSkinAnimation animation(&owner_);
    animation.SetClock([this] { return now_; });
    animation.SetImage(Gif({5, 0, 20}));
    // Unsigned subtraction wraps: 0x30 - 0xFFFFFFF0 is 0x40, or 64, which lies between 50 and 150.
    now_ = 0x30;  // 64 ms later
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 1);
}

TEST_F(Animation, ImagesWithoutDelayDataStayOnFrameZero) {
    CSkinAnimation animation(&owner_);
    animation.SetClock([this] { return now_; });
    animation.SetImage(Gif({}));
    ASSERT_EQ(animation.Image()->FrameCount(), 3);
    EXPECT_FALSE(animation.IsAnimated());
    EXPECT_FALSE(animation.TimerActive());
    // If missing delays counted as 100 ms each, 120 ms would give frame 1; no delay data means no
    // animation.
    now_ += 120;
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 0);

    // A single frame never animates either, whatever it declares.
    const std::string path = dir_.File("one.gif");
    testsupport::WriteFile(path, skintest::MakeGif(1, 1, kPalette, {{1}}, {7}).toStdString());
    animation.SetImage(LoadBitmapFromFile(QString::fromStdString(path)));
    EXPECT_FALSE(animation.TimerActive());
    EXPECT_EQ(animation.Frame()->pixel(0, 0), kPalette[1]);
}

TEST_F(Animation, HidingStopsAndShowingRestartsAtFrameZero) {
    CSkinAnimation animation(&owner_);
    animation.SetClock([this] { return now_; });
    owner_.show();
    animation.SetImage(Gif({5, 0, 20}));
    now_ += 200;
    animation.OnTimer();
    ASSERT_EQ(animation.CurrentFrame(), 2);

    owner_.hide();
    EXPECT_FALSE(animation.TimerActive());

    now_ += 60;  // would be frame 1 if the old start still counted
    owner_.show();
    EXPECT_TRUE(animation.TimerActive());
    // Showing starts the timer at 100 ms, where SetImage used the first delay of 50. The frame
    // still follows elapsed time, so the tick at 10 + 45 = 55 ms below gives frame 1.
    EXPECT_EQ(animation.TimerInterval(), 100);
    EXPECT_EQ(animation.CurrentFrame(), 0);
    now_ += 10;
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 0);
    now_ += 45;
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 1);
}

TEST_F(Animation, AnotherImageRestartsTheSameImageDoesNot) {
    CSkinAnimation animation(&owner_);
    animation.SetClock([this] { return now_; });
    SkinImagePtr first = Gif({5, 0, 20});
    // Same pixels and delays, but another object: identity decides about a restart, not content.
    SkinImagePtr second = Gif({5, 0, 20});
    animation.SetImage(first);
    now_ += 60;
    animation.OnTimer();
    ASSERT_EQ(animation.CurrentFrame(), 1);

    animation.SetImage(first);
    EXPECT_EQ(animation.CurrentFrame(), 1);
    animation.SetImage(second);
    EXPECT_EQ(animation.CurrentFrame(), 0);
    // This is 70 ms after the first start, which would be frame 1, but only 10 after the second.
    now_ += 10;
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 0);  // the new start counts
    animation.SetImage(nullptr);
    EXPECT_EQ(animation.Frame(), nullptr);
    EXPECT_FALSE(animation.TimerActive());
}
