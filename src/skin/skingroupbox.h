#pragma once
// The group box of the client's dialogs: an etched frame whose top line runs through the middle
// of the title, as the dialogs' layouts (in dialog units, from the platform's templates) expect.
// Qt's own styles put the line under the title instead, on top of the first row of controls.

#include <QGroupBox>

class CSkinGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CSkinGroupBox(const QString& title, QWidget* parent = nullptr);

    // The y of the frame's top line (two pixels: dark, then light) in the box's coordinates.
    int FrameTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
