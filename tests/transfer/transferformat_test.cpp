// The cell texts of the transfer lists and the comparisons the lists sort with, as tables.
#include "transfer/core/transferformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Narrows each UTF-16 unit to one char so that gtest prints readable text. This suits the
// formatted cells, whose expected texts are all ASCII.
std::string N(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Durations and dates are counted in ticks of 100 nanoseconds, the FILETIME unit, which makes
// 10,000,000 a second.
constexpr int64_t kSecond = 10'000'000;
// FILETIME of a local date and time.
constexpr uint64_t kDay = 86400ull * kSecond;

TEST(TransferFormat, SizesSpeedsDurationsAndDates) {
    struct Case {
        const char* what;
        // One signature for all formatters lets a single table cover them. The lambdas below
        // capture nothing, so they convert to this pointer while adapting the argument type.
        bool (*format)(int64_t, std::u16string&);
        int64_t value;
        bool ok;
        const char* text;
    };
    auto size = [](int64_t v, std::u16string& t) { return FormatSize(v, t); };
    // The cast loses nothing in this table: the largest speed, 4294967295, is the highest 32-bit
    // value.
    auto speed = [](int64_t v, std::u16string& t) {
        return FormatSpeed(static_cast<uint32_t>(v), t);
    };
    auto duration = [](int64_t v, std::u16string& t) { return FormatDuration(v, t); };
    auto date = [](int64_t v, std::u16string& t) {
        return FormatDateTime(static_cast<uint64_t>(v), t);
    };
    // A unit is left only above 1024 of it: 1024 stays "1024B", 1025 becomes "1.0KB", and 1 MiB is
    // still "1024.0KB". Durations start with a space and let the hours grow: 3725 s is 1 h, 2 min
    // and 5 s, and 70000 h would not fit in 16 bits. Dates count from 1601: 134774 days lead to
    // 1970-01-01, and 19782 more to 2024-02-29.
    const Case cases[] = {
        {"size 0", size, 0, false, ""},
        {"size negative", size, -5, false, ""},
        {"size 1", size, 1, true, "1B"},
        {"size 1024", size, 1024, true, "1024B"},
        {"size 1025", size, 1025, true, "1.0KB"},
        {"size 1536", size, 1536, true, "1.5KB"},
        {"size 1 MiB", size, 1048576, true, "1024.0KB"},
        {"size 1 MiB + 1 KiB", size, 1049600, true, "1.0MB"},
        {"size 1 GiB", size, 1073741824, true, "1024.0MB"},
        {"size 3 GiB", size, 3221225472, true, "3.0GB"},
        {"speed 0", speed, 0, true, "0B/s"},
        {"speed 1024", speed, 1024, true, "1024B/s"},
        {"speed 1536", speed, 1536, true, "1.5KB/s"},
        {"speed 5 MiB", speed, 5 * 1048576, true, "5.0MB/s"},
        {"speed 4 GiB - 1", speed, 4294967295, true, "4.0GB/s"},
        {"duration 0", duration, 0, false, ""},
        {"duration negative", duration, -kSecond, false, ""},
        {"duration under a second", duration, kSecond - 1, true, " 00:00:00"},
        {"duration 3725 s", duration, 3725 * kSecond, true, " 01:02:05"},
        {"duration 1 h", duration, 36'000'000'000, true, " 01:00:00"},
        {"duration 100 h", duration, 100 * 3600 * kSecond, true, " 100:00:00"},
        {"duration 70000 h is not cut", duration, 70000ll * 3600 * kSecond, true, " 70000:00:00"},
        {"date zero", date, 0, true, "1601-01-01 00:00:00"},
        {"date 1970", date, 134774 * kDay, true, "1970-01-01 00:00:00"},
        {"date leap day", date, (134774 + 19782) * kDay + (13 * 3600 + 5 * 60 + 9) * kSecond, true,
         "2024-02-29 13:05:09"},
        {"date past year 10000", date, static_cast<int64_t>(0x7FFFFFFFFFFFFFFF), false, ""},
    };
    for (const Case& c : cases) {
        // Starting with old text shows that a formatter which returns false also empties the
        // output instead of leaving the previous value.
        std::u16string text = u"old";
        EXPECT_EQ(c.format(c.value, text), c.ok) << c.what;
        EXPECT_EQ(N(text), c.text) << c.what;
    }
}

TEST(TransferFormat, Comparisons) {
    struct Case {
        const char* what;
        int (*compare)(const std::u16string&, const std::u16string&);
        std::u16string a;
        std::u16string b;
        int expected;
    };
    // The same pair sorts differently by column type: as text " 100:00:00" comes before "
    // 99:00:00" because '1' is below '9', while CompareDuration puts 100 h after 99 h. CompareSize
    // ranks the unit before the number, so 2.0MB follows 10.0KB, and an empty cell precedes a
    // filled one. CompareNumber takes "50.0%" and "50%" as equal.
    const Case cases[] = {
        {"text ordinal", CompareText, u"abc", u"abd", -1},
        {"text case-sensitive", CompareText, u"B", u"a", -1},
        {"text equal", CompareText, u"天龙", u"天龙", 0},
        {"text: 100 h before 99 h", CompareText, u" 100:00:00", u" 99:00:00", -1},
        {"size empty first", CompareSize, u"", u"10B", -1},
        {"size both empty", CompareSize, u"", u"", 0},
        {"size second empty", CompareSize, u"1B", u"", 1},
        {"size KB before MB", CompareSize, u"900.0KB", u"1.0MB", -1},
        {"size MB after KB", CompareSize, u"2.0MB", u"10.0KB", 1},
        {"size same unit by number", CompareSize, u"9.5GB", u"10.0GB", -1},
        {"size equal", CompareSize, u"1.5KB", u"1.5KB", 0},
        {"speed by unit", CompareSize, u"1000B/s", u"1.0KB/s", -1},
        {"number percent", CompareNumber, u"9.5%", u"10.0%", -1},
        {"number none reads 0", CompareNumber, u"", u"0.1%", -1},
        {"number equal", CompareNumber, u"50.0%", u"50%", 0},
        {"duration 100 h after 99 h", CompareDuration, u" 100:00:00", u" 99:00:00", 1},
        {"duration seconds", CompareDuration, u" 00:00:59", u" 00:01:00", -1},
        {"duration empty first", CompareDuration, u"", u" 00:00:00", -1},
        {"duration equal", CompareDuration, u" 01:02:05", u" 01:02:05", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.compare(c.a, c.b), c.expected) << c.what;
        // Swapping the arguments must flip the sign, or a sort would depend on the order of its
        // input. This relies on results of exactly -1, 0 or 1; equal pairs stay 0.
        EXPECT_EQ(c.compare(c.b, c.a), -c.expected) << c.what << " (swapped)";
    }
}

}  // namespace
