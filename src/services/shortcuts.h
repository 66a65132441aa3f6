#pragma once
// Shortcuts to programs as freedesktop desktop entries (".desktop" files), and the client's
// autostart entry "Tovi.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart,
// default ~/.config/autostart), which desktops start at log-in.
//
// Paths are narrow system-code-page text; the entry files hold UTF-8, as desktops read them.

#include <string>

// Writes an application entry that starts `target` (an absolute path, started without arguments)
// in the target's folder.  False when the target is not absolute, holds a line break, or the file
// cannot be written.
bool CreateShortcut(const std::string& target, const std::string& linkPath);

// The program an application entry starts: the first word of its Exec line, unquoted.  Empty
// when the file cannot be read or is no application entry with an Exec line.
std::string ResolveShortcut(const std::string& linkPath);

// "<autostart folder>/Tovi.desktop".
std::string AutoStartEntryPath();
// The running program's own path.
std::string CurrentProgramPath();

// Whether the autostart entry starts exactly `programPath`.
bool IsAutoStartSet();
bool IsAutoStartSet(const std::string& entryPath, const std::string& programPath);

// on: true when the entry already starts the program, else writes it (creating the folder).
// off: deletes the entry; true when none is left.
bool SetAutoStart(bool on);
bool SetAutoStart(bool on, const std::string& entryPath, const std::string& programPath);
