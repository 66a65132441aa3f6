#pragma once
// A small GIF writer for four-colour pictures: the skin's animations (drawn by the art program)
// and the tests' animated images.  Every frame covers the whole picture.

#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <vector>

// frames: w*h palette indices (0-3) each; delays: hundredths of a second per frame, or empty for a
// file without delay data.  The animation loops for ever.  Throws std::invalid_argument unless
// the palette has four colours.
QByteArray MakeGif(int w, int h, const std::vector<QRgb>& palette,
                   const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& delays);
