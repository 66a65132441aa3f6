/*
 * Converts a usage event to and from its packed 28 bytes through the wire helpers, field by field,
 * so struct padding never reaches the bytes. Encoder and decoder must keep the same offsets.
 */
#include "services/userhabit.h"

#include "services/wireformat.h"

void EncodeUserHabit(const USERHABIT_DATA& event, unsigned char* out) {
    wire::PutU32(out + 0, event.engineUserId);
    wire::PutU32(out + 4, event.version);
    wire::PutU32(out + 8, event.userId);
    wire::PutU32(out + 12, event.gameId);
    wire::PutU32(out + 16, event.areaId);
    // The signed time travels as its 64-bit pattern and is cast back on decoding; it fills bytes
    // 20 to 27.
    wire::PutU64(out + 20, static_cast<uint64_t>(event.time));
}

USERHABIT_DATA DecodeUserHabit(const unsigned char* in) {
    USERHABIT_DATA event;
    event.engineUserId = wire::GetU32(in + 0);
    event.version = wire::GetU32(in + 4);
    event.userId = wire::GetU32(in + 8);
    event.gameId = wire::GetU32(in + 12);
    event.areaId = wire::GetU32(in + 16);
    event.time = static_cast<int64_t>(wire::GetU64(in + 20));
    return event;
}

bool operator==(const USERHABIT_DATA& a, const USERHABIT_DATA& b) {
    return a.engineUserId == b.engineUserId && a.version == b.version && a.userId == b.userId &&
           a.gameId == b.gameId && a.areaId == b.areaId && a.time == b.time;
}
