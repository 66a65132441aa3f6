#pragma once
// EngineTuning: the few fixed values of the protocol layer that tests need to move: the length
// of the "second" in which request time-outs, wait slices and the keep-alive interval are
// counted, the clock those time-outs are measured on, and the first UDP port the service tries.
//
// The defaults are the protocol's own (1000 ms, a monotonic clock, port 7135) and production
// never changes them: nothing of the shipped library reads them from outside (no environment,
// no file).  Tests call the setters: those that drive the engine's classes directly, and those
// of the exports through a test-only build of the library that exports one more function for
// it (tests/engine); the shipped library exports nothing of the kind.  Port 0 lets the kernel
// choose.

#include <chrono>
#include <cstdint>

namespace kestrel {

class EngineTuning {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = Clock::time_point (*)();

    static constexpr int kSecondMs = 1000;
    static constexpr uint16_t kServicePort = 7135;

    // One second of every time-out, keep-alive interval and wait of the protocol layer.
    static std::chrono::milliseconds Second();
    // Waiting threads look at their replies and their stop flags this often: half a second.
    static std::chrono::milliseconds Slice();
    static uint16_t ServicePort();
    // Monotonic time; never the calendar clock, which the user or a time service may move.
    static Clock::time_point Now();

    static void SetSecond(std::chrono::milliseconds second);
    static void SetServicePort(uint16_t port);
    // Null restores the real clock.
    static void SetClock(NowFunction now);
    // Back to the protocol's values.
    static void Reset();
};

}  // namespace kestrel
