/*
 * Finds a control's skinned parent by a run-time cast and forwards the painting.
 */
#include "skinparent.h"

#include <QWidget>

bool DrawParentBackground(QWidget* child, QPainter& painter) {
    auto* parent = dynamic_cast<CSkinParent*>(child->parentWidget());
    return parent != nullptr && parent->DrawChildBackground(child, painter);
}
