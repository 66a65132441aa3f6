#pragma once
// One usage event: a game clicked in one of the client's areas.  The same 28 little-endian bytes
// are a record of data/UserHabit.dat and of the analysis service's batch request.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kUserHabitClientVersion = 9030716;
inline constexpr size_t kUserHabitRecordSize = 28;

struct USERHABIT_DATA {
    uint32_t engineUserId = 0;  // the download engine's user id
    uint32_t version = kUserHabitClientVersion;
    uint32_t userId = 0;  // the signed-in platform user, 0 for nobody
    uint32_t gameId = 0;
    uint32_t areaId = 0;
    int64_t time = 0;  // seconds since 1970, UTC
};

// The record's 28 bytes: +0 engine user id, +4 version, +8 user id, +12 game id, +16 area id,
// +20 time (64-bit).
void EncodeUserHabit(const USERHABIT_DATA& event, unsigned char* out);
USERHABIT_DATA DecodeUserHabit(const unsigned char* in);

bool operator==(const USERHABIT_DATA& a, const USERHABIT_DATA& b);
