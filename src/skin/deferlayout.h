#pragma once

// A layout batch: the moves of several child windows collected and applied in one step, so that
// a window lays out its children without showing half-moved states.  GUI thread only.

class QRect;
class QWidget;

// Opens a batch and forgets the moves of an earlier one.
void BeginDeferLayout();
// While a batch is open, records the move (rect in the parent's coordinates); otherwise moves the
// window at once.
void DeferMoveWindow(QWidget* window, const QRect& rect);
// The same with the rectangle's edges: the width is right - left, the height bottom - top.
void DeferMoveWindowCoords(QWidget* window, int left, int top, int right, int bottom);
// Applies the recorded moves in the order they were made and closes the batch.  False when a
// recorded window no longer exists (the others are still moved).
bool EndDeferLayout();
