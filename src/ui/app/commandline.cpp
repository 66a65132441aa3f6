/*
 * Turns the process arguments into one action in two passes: the first copies argv into tokens,
 * the second walks them once and fills a CommandLineAction, reading numbers through
 * CommandLineNumber. Tokens it does not know are skipped. A malformed line returns a fresh default
 * action, so nothing gathered before the error gets out.
 */
#include "ui/app/commandline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

std::vector<std::string> CommandLineTokens(int argc, const char* const* argv) {
    std::vector<std::string> tokens;
    for (int i = 1; i < argc; ++i) {
        std::string token = argv[i] ? argv[i] : "";
        // The size test keeps a lone quote, which is both front and back, from being cut; a bare
        // pair of quotes becomes an empty token.
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
            token = token.substr(1, token.size() - 2);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

int32_t CommandLineNumber(const std::string& text) {
    if (text.empty()) return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin || std::isnan(value)) return 0;
    // Casting a double outside int32_t's range is undefined, so the ends are clamped first:
    // "3000000000" gives 2147483647, while "12.9" and "12abc" both give 12.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

CommandLineAction ParseCommandLineTokens(const std::vector<std::string>& tokens) {
    CommandLineAction action;
    bool verbSeen = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        CommandLineAction::Verb verb = CommandLineAction::kNone;
        if (token == "-download") verb = CommandLineAction::kDownload;
        if (token == "-rungame") verb = CommandLineAction::kRunGame;
        if (token == "-openurl") verb = CommandLineAction::kOpenUrl;
        if (verb != CommandLineAction::kNone) {
            if (verbSeen) return {};
            verbSeen = true;
            action.verb = verb;
            continue;
        }
        if (token == "-id" || token == "-type" || token == "-url") {
            if (i + 1 >= tokens.size()) return {};
            // The next token is the value whatever it looks like: "-id -rungame" sets id to 0 and
            // sees no verb.
            const std::string& value = tokens[++i];
            if (token == "-id")
                action.id = CommandLineNumber(value);
            else if (token == "-type")
                action.type = CommandLineNumber(value);
            else
                action.url = value;
        }
    }
    return action;
}
