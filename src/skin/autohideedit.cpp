/*
 * Toggles the edit by mouse position; geometry() and the point share the parent's coordinates, so
 * nothing is mapped.
 */
#include "autohideedit.h"

CAutoHideEdit::CAutoHideEdit(QWidget* parent) : QLineEdit(parent) {}

bool CAutoHideEdit::ShowIfPointInside(const QPoint& point) {
    if (isVisible() || !geometry().contains(point)) return false;
    show();
    return true;
}

void CAutoHideEdit::leaveEvent(QEvent* event) {
    hide();
    QLineEdit::leaveEvent(event);
}
