#pragma once
// Waiting for another thread's work in a test: poll a condition until it holds or a generous limit
// passes.  The limit catches a hang, not a slow machine, so a failing wait ends with a message
// instead of the test runner's time-out.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once `condition` holds; false when it still does not after limitMs.
inline bool Eventually(const std::function<bool()>& condition, int limitMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
