#pragma once
// The client's command line, as the web-page bridge starts it:
//   tovi -download -url URL -id N [-type N]
//   tovi -rungame -id N
// Each argument is one token; a URL may arrive with or without enclosing double quotes (a
// Windows-style caller quotes it), and one enclosing pair is dropped.  Options compare exactly.
// A second verb, or "-id", "-type" or "-url" as the last token, makes the whole line do nothing.
// No Qt here.

#include <cstdint>
#include <string>
#include <vector>

struct CommandLineAction {
    enum Verb { kNone, kDownload, kRunGame, kOpenUrl };
    Verb verb = kNone;
    int32_t id = 0;
    int32_t type = 0;
    std::string url;
};

// The tokens after the program's own name.
std::vector<std::string> CommandLineTokens(int argc, const char* const* argv);

// The action the tokens ask for; kNone when they ask for nothing or are malformed.
CommandLineAction ParseCommandLineTokens(const std::vector<std::string>& tokens);

// A number as the command line gives it: a decimal text, a fraction truncated; 0 for no number.
int32_t CommandLineNumber(const std::string& text);
