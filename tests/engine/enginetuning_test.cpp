// The test-only tuning: the protocol's values unless a test changes them.

#include "engine/src/enginetuning.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrel;
using std::chrono::milliseconds;

namespace {

TEST(KestrelEngineTuning, TheProtocolsValuesUnlessTheEnvironmentSetsOthers) {
    ::unsetenv("KESTREL_TEST_SECOND_MS");
    ::unsetenv("KESTREL_TEST_UDP_PORT");
    EngineTuning::Reset();
    EngineTuning::LoadFromEnvironment();
    EXPECT_EQ(EngineTuning::Second(), milliseconds(1000));
    EXPECT_EQ(EngineTuning::Slice(), milliseconds(500));
    EXPECT_EQ(EngineTuning::ServicePort(), 7135);

    struct Case {
        const char* second;
        const char* port;
        int secondMs;
        int servicePort;
    };
    const Case cases[] = {
        {"20", "0", 20, 0},
        {"abc", "70000", 1000, 7135},  // not numbers the engine can use: ignored
        {"0", "-1", 1000, 7135},
        {"5000", "7a", 1000, 7135},  // never longer than the protocol's second
        {"1", "65535", 1, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EngineTuning::Reset();
        ::setenv("KESTREL_TEST_SECOND_MS", c.second, 1);
        ::setenv("KESTREL_TEST_UDP_PORT", c.port, 1);
        EngineTuning::LoadFromEnvironment();
        EXPECT_EQ(EngineTuning::Second(), milliseconds(c.secondMs));
        EXPECT_EQ(EngineTuning::ServicePort(), c.servicePort);
    }
    EXPECT_EQ(EngineTuning::Slice(), milliseconds(1));  // half of 1 ms, at least 1
    ::unsetenv("KESTREL_TEST_SECOND_MS");
    ::unsetenv("KESTREL_TEST_UDP_PORT");
    EngineTuning::Reset();
}

}  // namespace
