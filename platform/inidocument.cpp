/*
 * Keeps an INI text as a list of lines, each with its raw text beside the section name or the key
 * and value read from it, so an edit leaves the text of other lines as it was. Parse builds the
 * list, and Serialize joins it again. Lookups and edits walk it in order, with a flag that each
 * section header sets or clears, so parts under repeated headers of one name act as one section.
 */
#include "platform/inidocument.h"

namespace platform {
namespace {

// A CP936 double-byte character starts at s[i].  Its second byte may look like ASCII ("[", "]",
// "\", letters), so every scan steps over such pairs whole.
bool IsPair(std::string_view s, size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    // A lead byte at the very end has no partner and is treated as a single byte. 0x81 0x5D is one
    // pair, although 0x5D alone is "]".
    if (lead < 0x81 || lead > 0xFE || i + 1 >= s.size()) return false;
    auto trail = static_cast<unsigned char>(s[i + 1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

// ASCII only and independent of the locale, so bytes of double-byte characters are not altered by
// it.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of the first single-byte `c`, or npos.
size_t FindChar(std::string_view s, char c, size_t from = 0) {
    for (size_t i = from; i < s.size();) {
        if (IsPair(s, i)) {
            i += 2;
            continue;
        }
        if (s[i] == c) return i;
        ++i;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Space and tab are below 0x40, so cutting from the back cannot take the second byte of a pair.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != s.npos;
}

bool HasOuterBlanks(std::string_view s) {
    return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

// Whether the text ends in the first byte of a double-byte character, which would swallow the
// character written after it.
bool EndsInLeadByte(std::string_view s) {
    // Has to scan from the front, since the last byte alone does not tell: 0x81 0x81 is one whole
    // character, but 0x81 0x81 0x81 ends in a lone lead byte.
    for (size_t i = 0; i < s.size();) {
        if (IsPair(s, i)) {
            i += 2;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (i + 1 == s.size() && c >= 0x81 && c <= 0xFE) return true;
        ++i;
    }
    return false;
}

bool IsBlankLine(std::string_view s) {
    return Trim(s).empty();
}

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        if (IsPair(a, i)) {
            // Pairs must match exactly. 0x81 0x41 and 0x81 0x61 are different characters, though
            // their second bytes look like "A" and "a".
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            i += 2;
            continue;
        }
        if (Lower(a[i]) != Lower(b[i])) return false;
        ++i;
    }
    return true;
}

// Names that ProfileNamesEqual holds equal fold to the same string.
std::string FoldProfileName(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size();) {
        if (IsPair(out, i)) {
            i += 2;
            continue;
        }
        out[i] = Lower(out[i]);
        ++i;
    }
    return out;
}

IniDocument::Line IniDocument::ParseLine(std::string text) {
    Line line;
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        size_t close = FindChar(t, ']', 1);
        // A "[" line without a closing "]" is no section, and is not tried as a key either, even
        // if it has "=".
        if (close != std::string_view::npos) {
            line.kind = Kind::kSection;
            line.name = Trim(t.substr(1, close - 1));
        }
    } else if (!t.empty() && t.front() != ';') {
        size_t eq = FindChar(t, '=');
        if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
            line.kind = Kind::kKey;
            line.name = Trim(t.substr(0, eq));
            std::string_view v = Trim(t.substr(eq + 1));
            // One matching pair of quotes is taken off after trimming, so blanks inside the quotes
            // survive. A lone quote character stays as the value.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            line.value = v;
        }
    }
    // Moved last, because the views used above point into it.
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    // The mark is set aside so that a header on the first line still begins with "[".
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = text.substr(0, 3);
        text.remove_prefix(3);
    }
    bool sawEol = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The first line break decides the ending for the whole document: "a=1\r\nb=2\n" is
        // written back with "\r\n" after both lines.
        if (nl != std::string_view::npos && !sawEol) {
            sawEol = true;
            if (!line.empty() && line.back() == '\r') doc.eol_ = "\r\n";
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines_.push_back(ParseLine(std::string(line)));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out = bom_;
    for (const auto& line : lines_) {
        out += line.text;
        // The last line gets an ending too, even if the parsed text had none.
        out += eol_;
    }
    return out;
}

// The first matching key wins, and keys above the first header are not found. The pointer leads
// into lines_, so use it before the next edit.
const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const auto& line : lines_) {
        if (line.kind == Kind::kSection)
            inSection = ProfileNamesEqual(line.name, section);
        else if (inSection && line.kind == Kind::kKey && ProfileNamesEqual(line.name, key))
            return &line.value;
    }
    return nullptr;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        if (line.kind != Kind::kSection) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || ProfileNamesEqual(n, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    bool inSection = false;
    for (const auto& line : lines_) {
        if (line.kind == Kind::kSection) {
            inSection = ProfileNamesEqual(line.name, section);
        } else if (inSection && line.kind == Kind::kKey) {
            bool seen = false;
            for (const auto& n : names) seen = seen || ProfileNamesEqual(n, line.name);
            if (!seen) names.push_back(line.name);
        }
    }
    return names;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Refuses names that ParseLine would read back differently: key "a=b" would become key "a". A
    // section ending in a lead byte would pair with the "]" after it and lose its closing bracket;
    // a key has no such trouble, as "=" cannot be a second byte.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || HasOuterBlanks(section) || HasOuterBlanks(key) ||
        FindChar(section, ']') != std::string_view::npos || EndsInLeadByte(section) ||
        FindChar(key, '=') != std::string_view::npos || key.front() == ';' || key.front() == '[')
        return false;
    std::string text = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    size_t firstHeader = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::kSection) {
            inSection = ProfileNamesEqual(line.name, section);
            if (inSection && firstHeader == std::string::npos) firstHeader = i;
        } else if (inSection && line.kind == Kind::kKey && ProfileNamesEqual(line.name, key)) {
            // Parsed anew so that text, name and value agree. Only the first match is replaced,
            // which is the one Find returns.
            line = ParseLine(std::move(text));
            return true;
        }
    }
    if (firstHeader == std::string::npos) {
        lines_.push_back(ParseLine("[" + std::string(section) + "]"));
        lines_.push_back(ParseLine(std::move(text)));
        return true;
    }
    // A new key goes after the last non-blank line of the section's first part, so that the
    // blank line that separates it from the next section stays after it.
    size_t insertAt = firstHeader + 1;
    // For the lines "[a]", "x=1", "", "[b]" insertAt becomes 2, so the new key lands right below
    // "x=1". Comment lines count as non-blank.
    for (size_t i = firstHeader + 1; i < lines_.size() && lines_[i].kind != Kind::kSection; ++i)
        if (!IsBlankLine(lines_[i].text)) insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  ParseLine(std::move(text)));
    return true;
}

bool IniDocument::AddSection(std::string_view section) {
    if (section.empty() || HasLineBreak(section) || HasOuterBlanks(section) ||
        FindChar(section, ']') != std::string_view::npos || EndsInLeadByte(section))
        return false;
    for (const auto& line : lines_)
        if (line.kind == Kind::kSection && ProfileNamesEqual(line.name, section)) return true;
    lines_.push_back(ParseLine("[" + std::string(section) + "]"));
    return true;
}

// Unlike Set, this takes out every match, under repeated headers too; otherwise a later duplicate
// would come to light in Find.
bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    bool inSection = false;
    bool removed = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (auto& line : lines_) {
        if (line.kind == Kind::kSection) inSection = ProfileNamesEqual(line.name, section);
        if (inSection && line.kind == Kind::kKey && ProfileNamesEqual(line.name, key)) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return removed;
}

bool IniDocument::RemoveSection(std::string_view section) {
    bool inSection = false;
    bool removed = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (auto& line : lines_) {
        if (line.kind == Kind::kSection) inSection = ProfileNamesEqual(line.name, section);
        // Drops the header and all that follows it, comments and blank lines included, up to a
        // header of another name.
        if (inSection) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return removed;
}

}  // namespace platform
