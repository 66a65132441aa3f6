/*
 * Builds markup by appending to strings: one function escapes text, the other wraps a value in
 * tags without escaping it, so plain text goes through the first before the second.
 */
#include "standin/markuptext.h"

namespace standin {

std::string EscapeMarkup(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // UTF-8 sequences pass unchanged, since their bytes never equal an ASCII character.
            default:
                out += c;
        }
    }
    return out;
}

std::string Element(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">";
}

}  // namespace standin
