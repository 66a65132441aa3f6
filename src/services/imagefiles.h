#pragma once
// Names of the picture files kept in data/img/ (game pictures, advertisement pictures, the user's
// photo), built from text that comes from outside: a URL's extension or file name, a user name.
// Whatever that text holds, the file stays directly inside data/img/.
//
// Names are narrow system-code-page text.

#include <optional>
#include <string>

inline constexpr char kImageFolder[] = "data/img/";
inline constexpr size_t kMaxImageExtension = 10;

// The extension for a picture fetched from `url`: the text after the URL's last ".", cut to its
// leading letters and digits (at most kMaxImageExtension).  "png" for ".../a.png?v=2", empty when
// nothing usable follows the dot or there is none.
std::string ImageExtensionOfUrl(const std::string& url);

// A name part from outside text: separators ("/", "\") and control characters removed, then
// leading dots.  nullopt when nothing is left.
std::optional<std::string> SafeNamePart(const std::string& text);

// The file name of a URL (after its last "\", else its last "/", else the whole URL), made safe
// as SafeNamePart does.
std::optional<std::string> ImageFileNameOfUrl(const std::string& url);

// programFolder + "/" + relative, for relative names such as "data/img/x.png".
std::string InProgramFolder(const std::string& programFolder, const std::string& relative);
