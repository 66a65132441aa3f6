#pragma once
// IniDocument: the parsed form of one ini file, with the private-profile rules.
//
// The file is kept line by line, so that rewriting a value leaves every other line (comments,
// blank lines, lines this reader does not understand, the line ends) as it was.  Text is narrow
// CP936 as stored; double-byte characters are never split or case-folded.
//
// Reading rules:
// - "[name]" starts a section; blanks around the name are ignored.  Lines before the first
//   section belong to none and are never read.
// - "key=value" is a key line; blanks around key and value are ignored, and a value enclosed in
//   a pair of double or single quotes is read without them.
// - A line whose first non-blank character is ";" is a comment.  Comments, blank lines and lines
//   without "=" are kept on writing but are neither read nor listed.
// - Section and key names compare without regard to the case of ASCII letters.
// - A section may appear more than once; its parts act as one section, in file order.  When a
//   key appears more than once, the first one counts: reads return it and writes replace it;
//   deleting a key removes every copy, so a later copy never comes back.
//
// Not thread-safe; the profile store guards each document by the lock of its file.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether two section or key names are the same name (ASCII letters without regard to case).
bool ProfileNamesEqual(std::string_view a, std::string_view b);
// The name with its ASCII letters in lower case; equal names give equal results.
std::string FoldProfileName(std::string_view name);

class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    std::string Serialize() const;

    // The value of the key, or null when the section has no such key.
    const std::string* Find(std::string_view section, std::string_view key) const;
    std::vector<std::string> SectionNames() const;  // each name once, in file order
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Writes "key=value", replacing the key's first line or adding it at the end of the
    // section (a missing section is added at the end of the file).  False, with nothing
    // changed, for an empty name, a line break in any text, "]" in a section name, "=" in a
    // key, a key beginning with ";" or "[", or blanks around a name (which reading would drop).
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Adds an empty section at the end of the file unless it is there; false for a name that
    // Set would refuse.
    bool AddSection(std::string_view section);
    // Each returns whether anything was removed.
    bool RemoveKey(std::string_view section, std::string_view key);
    bool RemoveSection(std::string_view section);

private:
    enum class Kind { kOther, kSection, kKey };
    struct Line {
        Kind kind = Kind::kOther;
        std::string text;   // the line as written, without its line end
        std::string name;   // section or key name
        std::string value;  // key lines: the value as read
    };
    static Line ParseLine(std::string text);

    std::string bom_;
    std::string eol_ = "\n";
    std::vector<Line> lines_;
};

}  // namespace platform
