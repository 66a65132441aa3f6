#pragma once
// What the art sources share: the skin's common colours and the small strokes several images
// repeat, so that every window keeps one palette and one look of its marks.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

// The client's blue: dialog outlines, the main window's rims and the marks on light buttons.
inline const QColor kArtBlue(0x2B, 0x78, 0xC2);
// The pale blue line along list headers, strips and panels.
inline const QColor kArtEdge(0xA9, 0xC6, 0xE3);
// A close button's red square under the mouse and while pressed.
inline const QColor kArtCloseHover(0xE0, 0x4B, 0x3C);
inline const QColor kArtCloseDown(0xB0, 0x30, 0x24);
// A mark on the blue caption or head band when its button is disabled.
inline const QColor kArtCaptionMarkDisabled(0xA8, 0xC4, 0xE0);

// A see-through w by h image to draw a sprite into.
QImage ArtBlank(int w, int h);

// The two diagonals of rect in the painter's current pen.
void ArtCrossLines(QPainter& p, const QRectF& rect);
// The two diagonals of rect as round-capped strokes of the given colour and width.
void ArtCross(QPainter& p, const QRectF& rect, const QColor& colour, qreal width);

// The small rounded square behind a caption button's mark while it is hovered or pressed;
// nothing for a transparent colour.
void ArtButtonPlate(QPainter& p, const QRectF& cell, const QColor& colour);
