#pragma once

class QPainter;
class QWidget;

// A skinned window that hands its picture to the skinned controls drawn on it.  A control paints
// into its own buffer: first the part of its parent's picture that it covers, then its images
// and text, and then copies the buffer to the screen in one go; transparent pixels of its images
// therefore show the parent's picture.
class CSkinParent {
public:
    // Paints, at (0, 0) of painter, the part of this window's picture that child covers.  False
    // when there is no picture yet; the child then keeps what its buffer holds.
    virtual bool DrawChildBackground(QWidget* child, QPainter& painter) = 0;

protected:
    ~CSkinParent() = default;
};

// Asks child's parent window for the background, when the parent is a skinned window.
bool DrawParentBackground(QWidget* child, QPainter& painter);
