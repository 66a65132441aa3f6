#pragma once
// Length-counted UTF-16 strings of the C interface (ToviBstr): allocated and freed only by the
// library's ToviStringAlloc and ToviStringFree, so that host and library never mix allocators.

#include "tovibridge.h"

#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// The characters of a string made by ToviStringAlloc (null: empty).
std::u16string_view BstrView(const ToviChar* text);

// A new string for a text, null for the null text.  False when memory ran out (*out is null).
bool NewBstr(const std::optional<std::u16string>& text, ToviBstr* out);

}  // namespace bridge
