#pragma once
// The texts of the transfer lists' cells and the task strips' status lines: sizes, speeds,
// durations and dates, and the comparisons the lists sort their cells with.  Pure functions.

#include <cstdint>
#include <string>

// Byte count: "512B", "1.5KB", "3.2MB", "1.1GB".  0 or less: empty, false.
bool FormatSize(int64_t bytes, std::u16string& text);
// Bytes per second: "0B/s" ... "1.5KB/s" ... "2.0GB/s".  Always true.
bool FormatSpeed(uint32_t bytesPerSecond, std::u16string& text);
// 100-ns units as " hh:mm:ss" (a leading space; hours at least two digits, never cut).  0 or
// less: empty, false.
bool FormatDuration(int64_t units, std::u16string& text);
// A FILETIME (100-ns units since 1601-01-01, already local time) as "yyyy-mm-dd hh:mm:ss"; a
// year outside 1000 to 10000: empty, false.
bool FormatDateTime(uint64_t fileTime, std::u16string& text);

// Cell comparisons: -1 when a sorts before b, 1 after, 0 equal.
// Ordinal by UTF-16 code units.
int CompareText(const std::u16string& a, const std::u16string& b);
// Size or speed texts: empty first, then by unit (B < KB < MB < GB), then by number.
int CompareSize(const std::u16string& a, const std::u16string& b);
// The decimal numbers the texts start with (trailing text such as "%" ignored; none reads 0).
int CompareNumber(const std::u16string& a, const std::u16string& b);
// Duration texts by the seconds they stand for (empty first), so " 100:00:00" follows
// " 99:00:00".
int CompareDuration(const std::u16string& a, const std::u16string& b);
