#pragma once
// What the splash shows for each event of the updater during the start's update check: the
// status text and the progress of the event table, computed in 64 bits and kept within 0..100.
// A total of 0 bytes leaves the progress where it is.  No Qt here.

#include <cstdint>
#include <optional>
#include <string>

struct UpdateProgressStep {
    std::optional<std::u16string> text;
    std::optional<int> percent;
    bool bridgeUpdated = false;  // the extracted entry replaces the bridge library
};

// The bridge library's file name in the program folder (and in update packages).
inline constexpr const char* kBridgeLibraryFileName = "libtovibridge.so";

// The step for one event of the updater (info: the updater's record for that code, or null).
UpdateProgressStep UpdateProgressFor(int code, const void* info);

// base + done * span / total, in 64 bits, clamped to 0..100; nullopt when total is not positive.
std::optional<int> ScaledPercent(int64_t done, int64_t total, int span, int base);
