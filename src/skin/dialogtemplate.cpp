/*
 * Turns dialog templates into pixel geometry and fonts. BaseUnitsFor picks the base units that
 * MapDialogRect scales by, and both BaseUnitsFor and TemplateFont size through PixelSize.
 */
#include "dialogtemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct FontUnits {
    const char* name;
    int pointSize;
    DialogBaseUnits units;
};

// Measured once for each font the client's templates use; fixed from then on.
constexpr FontUnits kFontUnits[] = {
    {"MS Shell Dlg", 8, {6, 13}}, {"MS Shell Dlg 2", 8, {6, 13}}, {"MS Sans Serif", 8, {6, 13}},
    {"Tahoma", 8, {6, 13}},       {"宋体", 9, {6, 12}},           {"SimSun", 9, {6, 12}},
    {"宋体", 12, {8, 16}},        {"SimSun", 12, {8, 16}},
};

// Multiplies then divides, rounding half away from zero.
int MulDivRound(int value, int mul, int div) {
    // Half the divisor is added to the magnitude, so signs mirror: 7 * 6 / 4 gives 11, and -7
    // gives -11. div must be positive.
    const long long product = static_cast<long long>(value) * mul;
    const long long half = div / 2;
    return static_cast<int>(product >= 0 ? (product + half) / div : -((-product + half) / div));
}

int PixelSize(int pointSize) {
    return static_cast<int>(std::lround(pointSize * 96.0 / 72.0));
}

}  // namespace

DialogBaseUnits BaseUnitsFor(const char* fontName, int pointSize) {
    if (fontName != nullptr) {
        for (const FontUnits& f : kFontUnits) {
            if (f.pointSize == pointSize && std::strcmp(f.name, fontName) == 0) return f.units;
        }
    }
    // An unlisted font of 10 points has 13 pixels and gets {7, 15}; a size of zero or less counts
    // as 11 pixels and gets {6, 13}.
    const int pixels = pointSize > 0 ? PixelSize(pointSize) : 11;
    return {std::max(1, (pixels + 1) / 2), pixels + 2};
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    const int left = MulDivRound(x, units.x, 4);
    const int top = MulDivRound(y, units.y, 8);
    // With units.x 6, x 3 and cx 3 the edges are 5 and 9, so the width is 4; converting cx alone
    // would give 5.
    const int right = MulDivRound(x + cx, units.x, 4);
    const int bottom = MulDivRound(y + cy, units.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

QFont TemplateFont(const DialogTemplate& tpl) {
    QFont font(QString::fromUtf8(tpl.fontName != nullptr ? tpl.fontName : ""));
    font.setPixelSize(tpl.pointSize > 0 ? PixelSize(tpl.pointSize) : 12);
    return font;
}
