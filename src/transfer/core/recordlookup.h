#pragma once
// What every transfer list does with its records the same way: find one by its handle, hand them
// out in list order, and check the FILETIME halves read from the task list.

#include <cstdint>
#include <memory>
#include <vector>

// The record with this handle; null for handle 0 or none.
template <class Record>
Record* FindRecordByHandle(const std::vector<std::unique_ptr<Record>>& records, uint32_t handle) {
    if (handle == 0) return nullptr;
    for (const auto& record : records)
        if (record->Handle == handle) return record.get();
    return nullptr;
}

// Fills the array with up to capacity records in list order; how many, or -1 when capacity < 1.
template <class Record>
int FillRecordArray(const std::vector<std::unique_ptr<Record>>& records, Record** array,
                    int capacity) {
    if (capacity < 1 || !array) return -1;
    int filled = 0;
    for (const auto& record : records) {
        if (filled == capacity) break;
        array[filled++] = record.get();
    }
    return filled;
}

// Whether a number read from the task list can be one 32-bit half of a FILETIME.
inline bool IsFileTimeHalf(int64_t value) {
    return value >= 0 && value <= static_cast<int64_t>(UINT32_MAX);
}
