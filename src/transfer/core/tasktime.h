#pragma once
// The clock of the transfer lists: the local wall-clock time as a FILETIME value (100-nanosecond
// intervals since 1601-01-01, the local time taken as if it were UTC), as the task list stores
// it.  Tests give the lists a clock of their own.

#include <cstdint>
#include <functional>

using TaskClock = std::function<uint64_t()>;

inline constexpr int64_t kTicksPerSecond = 10'000'000;

uint64_t LocalFileTimeNow();
