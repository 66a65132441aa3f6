/*
 * Builds a GIF in memory, strictly in stream order: header, screen size, colour table, loop block,
 * then the frames and the trailer. Each frame's indices pass through LzwPixels, whose output
 * MakeGif cuts into length-prefixed blocks. Nothing is kept between calls.
 */
#include "gifwriter.h"

#include <stdexcept>

namespace {

// LZW data for 2-bit pixels that never lets the code table grow past 3-bit codes: a clear code
// goes before every second pixel.
QByteArray LzwPixels(const std::vector<uint8_t>& pixels) {
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
    // Packs 3-bit codes low bits first. Pixels {1, 2} give codes 4, 1, 2, 5: the first three fill
    // 0x8C with one bit over, and the end code leaves 0x0A for the final flush.
    auto put = [&](uint32_t code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            out.append(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) put(4);  // clear
        put(pixels[i] & 3);
    }
    put(5);  // end of information
    if (bits > 0) out.append(static_cast<char>(acc & 0xFF));
    return out;
}

// Low byte first, as GIF wants: 300 becomes 2C 01. Bits above the sixteenth are dropped.
void Put16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

QByteArray MakeGif(int w, int h, const std::vector<QRgb>& palette,
                   const std::vector<std::vector<uint8_t>>& frames,
                   const std::vector<int>& delays) {
    if (palette.size() != 4) throw std::invalid_argument("MakeGif needs four colours");
    QByteArray gif("GIF89a");
    Put16(gif, w);
    Put16(gif, h);
    gif.append(static_cast<char>(0x91));  // global table of 4 colours
    gif.append('\0');
    gif.append('\0');
    for (QRgb c : palette) {
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    gif.append("\x00\x00\x00", 3);
    for (size_t f = 0; f < frames.size(); ++f) {
        // Non-empty delays must hold an entry for every frame, since they are indexed by frame
        // number.
        if (!delays.empty()) {
            gif.append("\x21\xF9\x04\x04", 4);  // disposal: leave in place
            Put16(gif, delays[f]);
            gif.append("\x00\x00", 2);
        }
        gif.append('\x2C');
        Put16(gif, 0);
        Put16(gif, 0);
        Put16(gif, w);
        Put16(gif, h);
        gif.append('\0');
        gif.append('\x02');  // minimum code size
        const QByteArray data = LzwPixels(frames[f]);
        // A block's length is one byte, so 600 bytes go out as 255, 255 and 90; the zero after the
        // loop ends the frame's data.
        for (qsizetype pos = 0; pos < data.size(); pos += 255) {
            const qsizetype len = std::min<qsizetype>(255, data.size() - pos);
            gif.append(static_cast<char>(len));
            gif.append(data.mid(pos, len));
        }
        gif.append('\0');
    }
    gif.append('\x3B');
    return gif;
}
