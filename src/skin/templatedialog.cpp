/*
 * Turns a template table into live controls and keeps them in a map from control id to widget. The
 * constructor takes only font, caption and size; the controls come with InitDialog, which
 * showEvent runs before the base class handles the show. A widget bound to an id before that is
 * given the template's text and place, and an id without one gets a plain widget. Enter is handled
 * through the same map, where id 1 is the OK control.
 */
#include "templatedialog.h"

#include "skingroupbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

// A null text becomes an empty string. A combo box takes no text, and a Custom item falls through
// to a bare QWidget that only holds the place. The parent owns the result.
QWidget* CreateDefaultItem(const DialogItem& item, QWidget* parent) {
    const QString text = QString::fromUtf8(item.text != nullptr ? item.text : "");
    switch (item.kind) {
        case DialogItemKind::Button:
        case DialogItemKind::DefButton: {
            auto* button = new QPushButton(text, parent);
            button->setDefault(item.kind == DialogItemKind::DefButton);
            return button;
        }
        case DialogItemKind::Edit:
            return new QLineEdit(text, parent);
        case DialogItemKind::Static:
            return new QLabel(text, parent);
        case DialogItemKind::CheckBox:
            return new QCheckBox(text, parent);
        case DialogItemKind::RadioButton:
            return new QRadioButton(text, parent);
        case DialogItemKind::GroupBox:
            return new CSkinGroupBox(text, parent);
        case DialogItemKind::ComboBox:
            return new QComboBox(parent);
        case DialogItemKind::Custom:
            break;
    }
    return new QWidget(parent);
}

// The QAbstractButton branch covers push buttons, check boxes and radio buttons at once. A widget
// of none of these kinds, such as a combo box, keeps what it has.
void SetItemText(QWidget* widget, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
}

}  // namespace

CTemplateDialog::CTemplateDialog(QWidget* parent) : QDialog(parent) {}

CTemplateDialog::CTemplateDialog(const DialogTemplate* tpl, QWidget* parent)
    : QDialog(parent), m_template(tpl) {
    if (m_template == nullptr) return;
    // The units must be known before the resize below, which maps the template's size through
    // them. Without a template the header's default units stay in force.
    m_units = BaseUnitsFor(m_template->fontName, m_template->pointSize);
    setFont(TemplateFont(*m_template));
    if (m_template->caption != nullptr) setWindowTitle(QString::fromUtf8(m_template->caption));
    resize(MapDialogRect(0, 0, m_template->cx, m_template->cy).size());
}

QRect CTemplateDialog::MapDialogRect(int x, int y, int cx, int cy) const {
    // The leading :: picks the free function; without it the name would find this member again.
    return ::MapDialogRect(m_units, x, y, cx, cy);
}

void CTemplateDialog::BindItem(int id, QWidget* widget) {
    if (widget == nullptr) return;
    // In Qt, setParent hides the widget, so a widget that is already a child is left as it is.
    if (widget->parentWidget() != this) widget->setParent(this);
    m_items[id] = widget;
}

QWidget* CTemplateDialog::GetDlgItem(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

int CTemplateDialog::GetDlgCtrlID(const QWidget* control) const {
    for (const auto& [id, widget] : m_items) {
        if (widget == control) return id;
    }
    return 0;
}

void CTemplateDialog::CreateItems() {
    if (m_template == nullptr) return;
    for (const DialogItem& item : m_template->items) {
        QWidget* widget = GetDlgItem(item.id);
        const bool bound = widget != nullptr;
        if (!bound) {
            widget = CreateDefaultItem(item, this);
            m_items[item.id] = widget;
        } else {
            SetItemText(widget, QString::fromUtf8(item.text != nullptr ? item.text : ""));
        }
        widget->raise();  // template order is the stacking order
        QRect place = MapDialogRect(item.x, item.y, item.cx, item.cy);
        // A drop-down list's template height is that of its open list; closed, it is one line
        // high and leaves the controls below it uncovered.
        if (qobject_cast<QComboBox*>(widget) != nullptr)
            place.setHeight(std::min(place.height(), widget->sizeHint().height()));
        widget->setGeometry(place);
        // The hook runs after setGeometry because it may resize the control; placing the control
        // later would undo that.
        if (auto* hook = dynamic_cast<CDialogItemHook*>(widget)) hook->PreSubclassWindow();
        // Controls created while the dialog is already on screen are not shown with it.
        if (isVisible() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) widget->show();
    }
}

void CTemplateDialog::InitDialog() {
    if (m_created) return;
    // Set before the controls exist, so that an OnInitDialog which shows the dialog, and so gets
    // back here through showEvent, does not build everything twice.
    m_created = true;
    CreateItems();
    OnInitDialog();
}

void CTemplateDialog::showEvent(QShowEvent* event) {
    InitDialog();
    QDialog::showEvent(event);
}

bool CTemplateDialog::IsEnterKey(const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad arrives with KeypadModifier, which is masked out; Shift+Enter
    // keeps its ShiftModifier and is refused.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return enter && modifiers == Qt::NoModifier;
}

bool CTemplateDialog::PressDefaultButton() {
    // A push button with the focus takes Enter itself (check boxes and radio buttons do not).
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if (focused != nullptr && !focused->isCheckable() && isAncestorOf(focused) &&
        focused->isVisible()) {
        // A disabled focused button still uses up the key, so Enter does not slip through to OK.
        if (focused->isEnabled()) focused->click();
        return true;
    }
    auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(1));
    if (ok == nullptr) return false;
    // A hidden or disabled OK is not clicked, yet true is returned, which keeps QDialog from
    // pressing a default button of its own.
    if (ok->isVisible() && ok->isEnabled()) ok->click();
    return true;
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event) && PressDefaultButton()) return;
    // Other keys land here, among them Escape, which QDialog turns into a reject.
    QDialog::keyPressEvent(event);
}
