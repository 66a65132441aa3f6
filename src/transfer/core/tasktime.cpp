#include "transfer/core/tasktime.h"

#include <chrono>
#include <ctime>

uint64_t LocalFileTimeNow() {
    constexpr int64_t kEpochDifference = 11'644'473'600;  // 1601-01-01 to 1970-01-01, seconds
    const auto now = std::chrono::system_clock::now();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<uint64_t>(ticks + (kEpochDifference + local.tm_gmtoff) * kTicksPerSecond);
}
