#pragma once

#include "skinparent.h"
#include "templatedialog.h"

#include <QColor>

// A child frame inside another window, painted in one flat colour; skinned controls on it get
// that colour as their background.  Whatever its template says, it is a captionless child
// widget, and Enter and Esc never close it: Enter works the OK of the dialog that holds it, or
// else reaches accept(), which does nothing unless a frame gives it a meaning.
class CSkinFrameSimple : public CTemplateDialog, public CSkinParent {
    Q_OBJECT

public:
    explicit CSkinFrameSimple(QWidget* parent = nullptr);
    CSkinFrameSimple(const DialogTemplate* tpl, QWidget* parent);

    void SetBkColor(const QColor& color);
    const QColor& BkColor() const { return m_crBackground; }
    bool IsInitialised() const { return m_bInitialised; }

    // A child frame never ends itself.
    void accept() override {}
    void reject() override {}

    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    // Enter in a frame without an OK control works the OK of the dialog that holds it, else
    // accept(), the frame's own OK handling.
    void keyPressEvent(QKeyEvent* event) override;

    bool m_bInitialised = false;
    QColor m_crBackground = Qt::white;

private:
    void SetUp();
};
