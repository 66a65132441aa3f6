#pragma once
// The process-wide debug log.  Every thread writes to it; one lock makes each line whole.
//
// The file is named "YYYYMMDD.debug.txt" after the local date of the run's first line and keeps
// that name for the whole run, so a run that passes midnight goes on in the same file.  The file
// is opened and closed for every line: a line is on disk when the call returns.  A file that
// cannot be opened loses the line silently.  The password of every URL in a line is masked, its
// control bytes are written as "\xNN" and it is cut at 4 KiB, so that every line is one line;
// callers still pass outside text through platform::LogText, which cuts each text far shorter.
// Text is in the system code page (CP936); platform::SystemErrorText gives the system's messages
// in it.

#include <string>

// Appends "[hh:mm:ss-mmm] " (local time), the formatted text and a line feed.
void WriteDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the text formatted from a wide format, converted to CP936, and a line feed; no time
// prefix.  Conversions are those of printf, except that %s takes a const char16_t* and %S a
// CP936 const char*; %c takes a UTF-16 unit.
void WriteDebugLogW(const char16_t* format, ...);

// The folder of the log file (CP936); empty, the default, is the current folder.  Setting it
// starts a new file: the next line names the file afresh.
void SetDebugLogFolder(const std::string& folder);

// The local time as the log reads it; tests replace the clock.
struct DebugLogTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
using DebugLogClock = DebugLogTime (*)();
void SetDebugLogClock(DebugLogClock clock);  // null: the system clock
