#pragma once

#include "skinbutton.h"

// A flat text button without images: a light-blue frame on white, a second frame when kept down
// (yellowish) or hovered (grey), the text darker as the button is pressed or hovered.
class CFuncButton : public CSkinButton {
    Q_OBJECT

public:
    explicit CFuncButton(QWidget* parent = nullptr);

protected:
    void DrawCaption(QPainter& dc, const QString& caption) override;
    void paintEvent(QPaintEvent* event) override;
};
