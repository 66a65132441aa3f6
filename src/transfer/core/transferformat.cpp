#include "transfer/core/transferformat.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (const char* p = ascii; *p; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The unit chain shared by sizes and speeds; count above 1024.
std::u16string ScaledText(int64_t count, const char* suffix) {
    char buffer[64];
    float x = static_cast<float>(count) / 1024.0f;
    const char* unit = "KB";
    if (x > 1024.0f) {
        x /= 1024.0f;
        unit = "MB";
        if (x > 1024.0f) {
            x /= 1024.0f;
            unit = "GB";
        }
    }
    std::snprintf(buffer, sizeof buffer, "%.1f%s%s", static_cast<double>(x), unit, suffix);
    return Widen(buffer);
}

// Two-digit field with its separator: "-05", ":12", " 07".
void AppendField(std::string& out, char separator, long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, value < 10 ? "%c0%lld" : "%c%lld", separator, value);
    out += buffer;
}

int Sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Seconds of a " h:mm:ss" text; -1 for a text that is no duration.
long long DurationSeconds(const std::u16string& text) {
    long long fields[3] = {0, 0, 0};
    int field = 0;
    bool digit = false;
    for (char16_t c : text) {
        if (c == u' ' && field == 0 && !digit) continue;
        if (c >= u'0' && c <= u'9') {
            fields[field] = fields[field] * 10 + (c - u'0');
            digit = true;
        } else if (c == u':' && field < 2 && digit) {
            ++field;
            digit = false;
        } else {
            return -1;
        }
    }
    if (field != 2 || !digit) return -1;
    return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

}  // namespace

bool FormatSize(int64_t bytes, std::u16string& text) {
    text.clear();
    if (bytes <= 0) return false;
    if (bytes <= 1024) {
        text = Widen(std::to_string(bytes).append("B").c_str());
        return true;
    }
    text = ScaledText(bytes, "");
    return true;
}

bool FormatSpeed(uint32_t bytesPerSecond, std::u16string& text) {
    if (bytesPerSecond <= 1024)
        text = Widen(std::to_string(bytesPerSecond).append("B/s").c_str());
    else
        text = ScaledText(bytesPerSecond, "/s");
    return true;
}

bool FormatDuration(int64_t units, std::u16string& text) {
    text.clear();
    if (units <= 0) return false;
    const long long seconds = units / 10'000'000;
    std::string out;
    AppendField(out, ' ', seconds / 3600);
    AppendField(out, ':', seconds % 3600 / 60);
    AppendField(out, ':', seconds % 60);
    text = Widen(out.c_str());
    return true;
}

bool FormatDateTime(uint64_t fileTime, std::u16string& text) {
    text.clear();
    const uint64_t seconds = fileTime / 10'000'000;
    const long long secondOfDay = static_cast<long long>(seconds % 86400);
    // Days since 1601-01-01 -> days since 0000-03-01 in the proleptic Gregorian calendar.
    const long long days = static_cast<long long>(seconds / 86400) + 584694;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1000 || year > 10000) return false;
    std::string out = std::to_string(year);
    AppendField(out, '-', month);
    AppendField(out, '-', day);
    AppendField(out, ' ', secondOfDay / 3600);
    AppendField(out, ':', secondOfDay % 3600 / 60);
    AppendField(out, ':', secondOfDay % 60);
    text = Widen(out.c_str());
    return true;
}

int CompareText(const std::u16string& a, const std::u16string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareNumber(const std::u16string& a, const std::u16string& b) {
    return Sign(std::atof(Narrow(a).c_str()) - std::atof(Narrow(b).c_str()));
}

int CompareSize(const std::u16string& a, const std::u16string& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    auto weigh = [](std::u16string text, int& weight) {
        static const std::pair<const char16_t*, int> kUnits[] = {
            {u"GB", 8}, {u"MB", 4}, {u"KB", 2}, {u"B", 0}};
        weight = 0;
        for (const auto& [unit, w] : kUnits) {
            const size_t at = text.find(unit);
            if (at != std::u16string::npos) {
                weight = w;
                text.resize(at);
                break;
            }
        }
        return text;
    };
    int weightA = 0;
    int weightB = 0;
    const std::u16string numberA = weigh(a, weightA);
    const std::u16string numberB = weigh(b, weightB);
    if (weightA != weightB) return weightA < weightB ? -1 : 1;
    return CompareNumber(numberA, numberB);
}

int CompareDuration(const std::u16string& a, const std::u16string& b) {
    const long long x = DurationSeconds(a);
    const long long y = DurationSeconds(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
