/*
 * Draws the current frame of a button's image unscaled; a 40-pixel frame in a 100-pixel button
 * starts at x 30.
 */
#include "powerbutton.h"

#include <QPainter>

CPowerButton::CPowerButton(QWidget* parent)
    : CSkinButton(QStringLiteral("GeneralButton"), parent) {}

void CPowerButton::DrawImage(QPainter& dc, const SkinImagePtr& image) {
    if (!image) return;
    SetAnimatedImage(image);
    const QImage* frame = Animation().Frame();
    if (frame == nullptr) return;
    dc.drawImage((width() - frame->width()) / 2, 0, *frame);
}
