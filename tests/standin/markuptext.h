#pragma once
// Text put into XML or HTML documents the stand-in writes: &, <, >, " and ' as entities.

#include <string>
#include <string_view>

namespace standin {

std::string EscapeMarkup(std::string_view text);
// <tag>value</tag>, the value as it stands.
std::string Element(const std::string& tag, const std::string& value);

}  // namespace standin
