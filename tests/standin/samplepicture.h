#pragma once
// Pictures of the sample catalogue, drawn here: small PNG files (a two-colour gradient with a
// disc and a frame), the same bytes for the same name every time, so that a client's copy can be
// compared with what the site serves.

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// A width x height PNG whose colours follow from `name`.
std::string DrawPicture(std::string_view name, uint32_t width, uint32_t height);

}  // namespace standin
