#pragma once

#include "skinbutton.h"

// A button that draws its state image at its natural size at the top, centred sideways (an image
// wider than the button is cut evenly at both sides).
class CPowerButton : public CSkinButton {
public:
    explicit CPowerButton(QWidget* parent = nullptr);

protected:
    void DrawImage(QPainter& dc, const SkinImagePtr& image) override;
};
