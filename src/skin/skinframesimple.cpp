#include "skinframesimple.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

CSkinFrameSimple::CSkinFrameSimple(QWidget* parent) : CTemplateDialog(parent) {
    SetUp();
}

CSkinFrameSimple::CSkinFrameSimple(const DialogTemplate* tpl, QWidget* parent)
    : CTemplateDialog(tpl, parent) {
    SetUp();
}

void CSkinFrameSimple::SetUp() {
    // A dialog with a parent would be a window of its own; a frame is a child.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CSkinFrameSimple::SetBkColor(const QColor& color) {
    m_crBackground = color;
    update();
}

bool CSkinFrameSimple::OnInitDialog() {
    CTemplateDialog::OnInitDialog();
    m_bInitialised = true;
    return true;
}

void CSkinFrameSimple::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), m_crBackground);
}

bool CSkinFrameSimple::DrawChildBackground(QWidget* child, QPainter& painter) {
    painter.fillRect(QRect(QPoint(0, 0), child->size()), m_crBackground);
    return true;
}

void CSkinFrameSimple::keyPressEvent(QKeyEvent* event) {
    if (!IsEnterKey(event)) {
        CTemplateDialog::keyPressEvent(event);
        return;
    }
    if (PressDefaultButton()) return;
    // A frame on a dialog with an OK control: Enter is that dialog's OK.
    auto* dialog = qobject_cast<CTemplateDialog*>(window());
    if (dialog != nullptr && dialog != this && dialog->GetDlgItem(1) != nullptr) {
        dialog->PressDefaultButton();
        return;
    }
    accept();
}
