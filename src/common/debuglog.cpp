/*
 * Turns printf-style calls from any thread into lines appended to one text file. Each writer
 * formats its arguments into a string of its own first, then takes the lock, reads the clock and
 * hands the text to the one function that names, opens, writes and closes the file. Narrow formats
 * go to vsnprintf whole; wide ones are parsed here, and their numeric conversions are rebuilt as
 * narrow formats and passed back to the narrow formatter. The folder, file name and clock are
 * shared state, read and changed under the lock alone.
 */
#include "common/debuglog.h"

#include "common/textutil.h"
#include "platform/fileio.h"
#include "platform/logtext.h"
#include "platform/urlmask.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

namespace {

// A line longer than this is cut: the callers cut outside texts to far less.
constexpr size_t kMaxLineBytes = 4096;

std::mutex g_logMutex;  // guards everything below; held while one line is named and written
std::string g_folder;
std::string g_fileName;
DebugLogClock g_clock = nullptr;

DebugLogTime SystemClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values;
    // nanoseconds divided by 1000000 give 0 to 999 milliseconds.
    return {tm.tm_year + 1900,        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            int(ts.tv_nsec / 1000000)};
}

// Tries a stack buffer first, so that short lines need one pass. vsnprintf returns the full length
// even when it cuts: 511 characters still fit beside the terminator, while 512 take the second
// pass into a string of 513.
std::string VFormat(const char* format, va_list args) {
    // The first pass uses up the list it is given, so it works on a copy and leaves args fresh for
    // a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    // Drops the extra byte that only held vsnprintf's terminator.
    out.resize(size_t(n));
    return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = VFormat(format, args);
    va_end(args);
    return out;
}

// Formats a wide printf format.  Numbers go through snprintf with the conversion's own flags,
// width, precision and length; strings and characters are handled here.
std::u16string VFormatWide(const char16_t* format, va_list args) {
    std::u16string out;
    std::u16string_view f(format);
    size_t i = 0;
    // Fills with spaces up to the width and never cuts: "abc" with width 6 gets three spaces,
    // before it or, with left set, after it. A width of -1 adds none.
    auto pad = [&out](std::u16string_view text, bool left, int width) {
        size_t fill = width > 0 && size_t(width) > text.size() ? size_t(width) - text.size() : 0;
        if (!left) out.append(fill, u' ');
        out += text;
        if (left) out.append(fill, u' ');
    };
    while (i < f.size()) {
        if (f[i] != u'%') {
            out += f[i++];
            continue;
        }
        size_t start = i++;
        std::string conversion = "%";
        bool left = false;
        while (i < f.size() && std::u16string_view(u"-+ #0").find(f[i]) != f.npos) {
            if (f[i] == u'-') left = true;
            conversion += char(f[i++]);
        }
        // -1 means "not given" for both, which differs from an explicit 0: "%.s" has precision 0
        // and prints nothing.
        int width = -1;
        int precision = -1;
        if (i < f.size() && f[i] == u'*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            conversion += std::to_string(width);
            ++i;
        } else {
            while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
                // The first digit replaces the -1 start value, so "12" goes 1, then 12. A leading
                // 0 never gets here, because the flag loop has already taken it.
                width = (width < 0 ? 0 : width) * 10 + (f[i] - u'0');
                conversion += char(f[i++]);
            }
        }
        if (i < f.size() && f[i] == u'.') {
            conversion += '.';
            ++i;
            precision = 0;
            if (i < f.size() && f[i] == u'*') {
                precision = va_arg(args, int);
                conversion += std::to_string(precision < 0 ? 0 : precision);
                ++i;
            } else {
                while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
                    precision = precision * 10 + (f[i] - u'0');
                    conversion += char(f[i++]);
                }
            }
        }
        // Kept apart from the conversion because it also selects the type read from the argument
        // list. For "%08llX", conversion holds "%08" and length "ll"; they are joined once the
        // letter is known.
        std::string length;
        while (i < f.size() && std::u16string_view(u"hlLqjzt").find(f[i]) != f.npos)
            length += char(f[i++]);
        if (i >= f.size()) {  // a format that ends inside a conversion is copied as it stands
            out += f.substr(start);
            break;
        }
        char16_t conv = f[i++];
        conversion += length;
        switch (conv) {
            case u'%':
                out += u'%';
                break;
            case u's':
            case u'S': {
                std::u16string text;
                if (conv == u's') {
                    const char16_t* s = va_arg(args, const char16_t*);
                    text = s ? std::u16string(s) : std::u16string(u"(null)");
                } else {
                    const char* s = va_arg(args, const char*);
                    text = s ? AnsiToWide(s) : std::u16string(u"(null)");
                }
                // The cut counts UTF-16 units, for %S too, since its text has been widened by
                // then.
                if (precision >= 0 && size_t(precision) < text.size()) text.resize(precision);
                pad(text, left, width);
                break;
            }
            case u'c':
            case u'C': {
                // A char16_t passed through "..." is promoted to int, so it must be read as one.
                char16_t c = char16_t(va_arg(args, int));
                pad(std::u16string_view(&c, 1), left, width);
                break;
            }
            case u'd':
            case u'i':
            case u'u':
            case u'o':
            case u'x':
            case u'X': {
                conversion += char(conv);
                std::string text;
                // The type read must match the one the caller passed, or this and later arguments
                // come out wrong. h and hh arrive promoted to int, and the h kept in the
                // conversion makes snprintf narrow the value again.
                if (length == "ll" || length == "q" || length == "j")
                    text = Format(conversion.c_str(), va_arg(args, long long));
                else if (length == "l" || length == "z" || length == "t")
                    text = Format(conversion.c_str(), va_arg(args, long));
                else
                    text = Format(conversion.c_str(), va_arg(args, int));
                out.append(text.begin(), text.end());
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                conversion += char(conv);
                std::string text = length == "L"
                                       ? Format(conversion.c_str(), va_arg(args, long double))
                                       : Format(conversion.c_str(), va_arg(args, double));
                out.append(text.begin(), text.end());
                break;
            }
            case u'p': {
                std::string text = Format("%p", va_arg(args, void*));
                out.append(text.begin(), text.end());
                break;
            }
            default:  // unknown conversions (and %n) are copied, consuming nothing
                out += f.substr(start, i - start);
                break;
        }
    }
    return out;
}

// Call with g_logMutex held. A slash is added only where the folder lacks one: "logs" and "logs/"
// give the same path.
std::string LogPath() {
    if (g_folder.empty()) return g_fileName;
    return g_folder.back() == '/' ? g_folder + g_fileName : g_folder + "/" + g_fileName;
}

// Under g_logMutex: names the file on the run's first line and appends one line to it.
void AppendLine(const DebugLogTime& now, bool withPrefix, const std::string& text) {
    // An empty name is the sign that no line has been written since the start or the last folder
    // change. 5 March 2024 gives "20240305.debug.txt"; the name stays set even if the open below
    // fails.
    if (g_fileName.empty())
        g_fileName = Format("%04d%02d%02d.debug.txt", now.year, now.month, now.day);
    // Append mode creates a missing file and puts each write at its end, so earlier lines survive
    // the reopening for every line.
    std::FILE* file = platform::OpenStdFile(LogPath(), "a+");
    if (!file) return;
    if (withPrefix)
        std::fprintf(file, "[%02d:%02d:%02d-%03d] ", now.hour, now.minute, now.second,
                     now.millisecond);
    // Addresses are logged as they came; their passwords stay out of the file.  Whatever a
    // caller passes, the line stays one line of bounded length.
    const std::string line = platform::LogText(platform::MaskUrlPasswords(text), kMaxLineBytes);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

// Reads g_clock, so the caller must hold g_logMutex.
DebugLogTime Now() {
    return g_clock ? g_clock() : SystemClock();
}

}  // namespace

void WriteDebugLog(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    // Taken after formatting, so a long format holds up no other thread. The time is read under
    // the lock, so prefixes follow the order in which lines are written.
    std::lock_guard lock(g_logMutex);
    AppendLine(Now(), true, text);
}

void WriteDebugLogW(const char16_t* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::u16string text = VFormatWide(format, args);
    va_end(args);
    std::string narrow = WideToAnsi(std::u16string_view(text));
    // Without a prefix the time serves only to name the file, should this be the first line.
    std::lock_guard lock(g_logMutex);
    AppendLine(Now(), false, narrow);
}

void SetDebugLogFolder(const std::string& folder) {
    std::lock_guard lock(g_logMutex);
    g_folder = folder;
    g_fileName.clear();
}

void SetDebugLogClock(DebugLogClock clock) {
    std::lock_guard lock(g_logMutex);
    // A file already named keeps its name; the new clock affects the lines that follow.
    g_clock = clock;
}
