#pragma once

#include "dialogtemplate.h"

#include <QDialog>

#include <map>

class QKeyEvent;

// A control that finishes its set-up once it stands at its place in a dialog (position, size and
// text from the template): a skinned button applies its face, which may give it another size.
class CDialogItemHook {
public:
    virtual void PreSubclassWindow() = 0;

protected:
    ~CDialogItemHook() = default;
};

// A dialog built from a template table.  The template's controls are created when the dialog is
// first shown (or by an earlier InitDialog), then OnInitDialog runs once.  A derived dialog that
// wants its own class for a control creates it in its constructor and binds it to the control's
// id; every other control gets a plain widget of its kind.
class CTemplateDialog : public QDialog {
    Q_OBJECT

public:
    explicit CTemplateDialog(QWidget* parent = nullptr);
    // The dialog takes the template's client size, caption and font.  tpl must outlive the dialog.
    CTemplateDialog(const DialogTemplate* tpl, QWidget* parent);

    // Creates the template's controls and runs OnInitDialog, once; later calls do nothing.
    void InitDialog();
    bool IsDialogCreated() const { return m_created; }

    // The control with this id, or null.
    QWidget* GetDlgItem(int id) const;
    // The id of a control of this dialog, or 0.
    int GetDlgCtrlID(const QWidget* control) const;

    // The widget takes the template control's place when the controls are created.  Bind before
    // the dialog is first shown; the dialog becomes the widget's parent.
    void BindItem(int id, QWidget* widget);

    // The template's rectangle for a dialog-unit rectangle, in pixels.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

    // Whether a key press is Enter (either key), which works the dialog's OK.
    static bool IsEnterKey(const QKeyEvent* event);
    // What Enter does: presses the focused push button, else the OK control (id 1) when it is
    // enabled; false when the dialog has neither.
    bool PressDefaultButton();

protected:
    virtual bool OnInitDialog() { return true; }
    void showEvent(QShowEvent* event) override;
    // Enter presses the focused push button, else the OK control (id 1), as the platform's
    // dialogs do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateItems();

    const DialogTemplate* m_template = nullptr;
    DialogBaseUnits m_units{6, 13};
    std::map<int, QWidget*> m_items;  // children of this dialog, owned by it
    bool m_created = false;
};
