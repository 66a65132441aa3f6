// The engine's tunable protocol values: the protocol's own unless code changes them.

#include "engine/src/enginetuning.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrel;
using std::chrono::milliseconds;

namespace {

EngineTuning::Clock::time_point FixedNow() {
    return EngineTuning::Clock::time_point(std::chrono::seconds(42));
}

TEST(KestrelEngineTuning, TheProtocolsValuesUntilCodeSetsOthersAndNeverFromTheEnvironment) {
    // Variables of the kind tests once used change nothing: only the setters do.
    ::setenv("KESTREL_TEST_SECOND_MS", "20", 1);
    ::setenv("KESTREL_TEST_UDP_PORT", "0", 1);
    EngineTuning::Reset();
    EXPECT_EQ(EngineTuning::Second(), milliseconds(1000));
    EXPECT_EQ(EngineTuning::Slice(), milliseconds(500));
    EXPECT_EQ(EngineTuning::ServicePort(), 7135);

    EngineTuning::SetSecond(milliseconds(20));
    EngineTuning::SetServicePort(0);
    EngineTuning::SetClock(&FixedNow);
    EXPECT_EQ(EngineTuning::Second(), milliseconds(20));
    EXPECT_EQ(EngineTuning::Slice(), milliseconds(10));
    EXPECT_EQ(EngineTuning::ServicePort(), 0);
    EXPECT_EQ(EngineTuning::Now(), FixedNow());
    EngineTuning::SetSecond(milliseconds(0));  // never a zero wait
    EXPECT_EQ(EngineTuning::Second(), milliseconds(1));
    EXPECT_EQ(EngineTuning::Slice(), milliseconds(1));

    EngineTuning::Reset();
    EXPECT_EQ(EngineTuning::Second(), milliseconds(1000));
    EXPECT_EQ(EngineTuning::ServicePort(), 7135);
    EXPECT_NE(EngineTuning::Now(), FixedNow());
    ::unsetenv("KESTREL_TEST_SECOND_MS");
    ::unsetenv("KESTREL_TEST_UDP_PORT");
}

}  // namespace
