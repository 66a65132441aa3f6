#pragma once

#include "dialogresult.h"
#include "skinbutton.h"
#include "skindialog.h"

#include <QFont>

// The base of every small popup window of the client: a borderless skinned dialog (face
// "PopupDialog") with rounded corners, a bold title at its top left, a close button in its top
// right corner and, when built from a template, a 30-pixel strip at the top by which it is
// dragged.  Besides the dialog keys its face has one of its own:
//   CloseButton  the close button's face
// The dialog ends with IDOK or IDCANCEL (the close button, Esc).
class CPopupDialog : public CSkinDialog {
    Q_OBJECT

public:
    static constexpr int kCloseButtonId = 8001;

    explicit CPopupDialog(QWidget* parent = nullptr);
    CPopupDialog(const DialogTemplate* tpl, QWidget* parent);

    // The dialog's face, then its CloseButton key.
    bool LoadSkin(const QString& name) override;
    // A rounded rectangle with 6-by-6 corner ellipses.
    void UpdateRegion(const QImage& cache) override;

    void reject() override { done(IDCANCEL); }
    // A popup that has not placed itself opens centred on its owner, or on the main window
    // (DialogHost::CentredRect), with the size its initialisation gave it.
    void setVisible(bool visible) override;

    // Created by OnInitDialog; null before.
    CSkinButton* CloseButton() const { return m_closeButton; }
    const QFont& TitleFont() const { return m_titleFont; }

    // The window's region for a size.
    static QRegion RoundedRegion(const QSize& size);

protected:
    // Derived dialogs call it first.
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUp();
    void PlaceCloseButton();

    CSkinButton* m_closeButton = nullptr;  // a child of the dialog
    QFont m_titleFont;
};
