#pragma once

#include <QLineEdit>

// An edit shown while the mouse is over its place in the parent and hidden when the mouse leaves
// it.  A hidden widget hears nothing of the mouse, so the parent passes on every mouse position
// it receives.
class CAutoHideEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CAutoHideEdit(QWidget* parent = nullptr);

    // point in the parent's coordinates.  Shows the edit when it is hidden and the point lies on
    // its place; true then, else false.
    bool ShowIfPointInside(const QPoint& point);

protected:
    void leaveEvent(QEvent* event) override;
};
