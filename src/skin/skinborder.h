#pragma once

#include "skinimage.h"

#include <QRegion>
#include <QRgb>

class QImage;
class QPainter;

namespace platform {
class CMarkup;
}

// The eight border pieces of a skinned dialog or frame: corners at natural size, edges tiled
// with every second copy mirrored.  A missing piece counts as 0 by 0 pixels and is not drawn.
struct SkinBorder {
    SkinImagePtr leftTop, top, rightTop, left, right, leftBottom, bottom, rightBottom;

    bool Complete() const {
        return leftTop && top && rightTop && left && right && leftBottom && bottom && rightBottom;
    }

    // Reads the border keys in their fixed order (LeftTopImage, TopImage, RightTopImage,
    // LeftImage, RightImage, LeftBottomImage, BottomImage, RightBottomImage), each search going on
    // after the previous match; a key not found leaves its piece as it was.  xml stands inside the
    // face's Control element.
    void ReadKeys(platform::CMarkup& xml);

    // Draws the border over (0, 0, width, height) and fills the inside with centre (tiled,
    // mirrored both ways) or, without one, with white.
    void Draw(QPainter& painter, int width, int height, const CSkinImage* centre) const;
};

// The window's region: the rectangle (0, 0, width, height) of picture without the pixels of the
// four 10-by-10 corner squares whose colour (alpha ignored) is key.
QRegion CornerMaskRegion(const QImage& picture, QRgb key);
