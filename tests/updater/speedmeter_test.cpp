#include "speedmeter.h"

#include <gtest/gtest.h>

namespace {

using updater::SpeedMeter;

TEST(SpeedMeter, CountsTheBytesOfTheLastSecond) {
    uint32_t now = 5000;
    SpeedMeter meter([&] { return now; });
    EXPECT_EQ(meter.Rate(), 0u);

    meter.Add(100);  // at 5000
    now = 5600;
    meter.Add(200);
    meter.Add(0);   // ignored
    meter.Add(-7);  // ignored
    now = 5999;
    EXPECT_EQ(meter.Rate(), 300u);
    now = 6000;  // the first sample is a second old
    EXPECT_EQ(meter.Rate(), 200u);
    now = 6600;
    EXPECT_EQ(meter.Rate(), 0u);

    meter.Add(50);
    meter.Reset();
    EXPECT_EQ(meter.Rate(), 0u);
}

TEST(SpeedMeter, KeepsTheLatestThreeHundredSamples) {
    uint32_t now = 0xFFFFFF00u;  // the tick count wraps during the run
    SpeedMeter meter([&] { return now; });
    for (int i = 0; i < 400; ++i) {
        meter.Add(1);
        ++now;
    }
    // All 400 lie within the last second, but only 300 are kept, and each counts once.
    EXPECT_EQ(meter.Rate(), 300u);
}

}  // namespace
