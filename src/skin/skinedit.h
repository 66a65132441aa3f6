#pragma once

#include "templatedialog.h"

#include <QImage>
#include <QLineEdit>

// A line edit without a background of its own: the part of its skinned parent's picture that it
// covers shows behind its frame and text.
class CSkinEdit : public QLineEdit, public CDialogItemHook {
    Q_OBJECT

public:
    explicit CSkinEdit(QWidget* parent = nullptr);

    void PreSubclassWindow() override;

protected:
    // Sizes the buffer the background is drawn in to the edit.
    virtual void PrepareBackground();
    void paintEvent(QPaintEvent* event) override;

    QImage m_buffer;
};
