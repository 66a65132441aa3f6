/*
 * Gives popups their shared frame: the title, the close button, the rounded mask and the centred
 * opening. The first show runs the initialisation, which creates the close button, lets the base
 * class set up the dialog and then puts the button in its corner; later resizes move it again.
 */
#include "popupdialog.h"

#include "dialoghost.h"
#include "platform/markup.h"
#include "skinface.h"

#include <QPainter>

#include <string>

CPopupDialog::CPopupDialog(QWidget* parent) : CSkinDialog(parent) {
    SetUp();
}

CPopupDialog::CPopupDialog(const DialogTemplate* tpl, QWidget* parent) : CSkinDialog(tpl, parent) {
    SetUp();
    // The top strip drags the window unless the face says otherwise.
    m_nNCCaption = 30;
}

void CPopupDialog::SetUp() {
    m_strFaceName = QStringLiteral("PopupDialog");
}

// The close button is created before the base initialisation because LoadSkin skips its face while
// the pointer is null. It is placed last, when the width is known.
bool CPopupDialog::OnInitDialog() {
    m_titleFont = font();
    m_titleFont.setWeight(QFont::Bold);
    m_closeButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_closeButton->setGeometry(0, 0, 10, 10);
    m_closeButton->PreSubclassWindow();
    m_closeButton->show();
    BindItem(kCloseButtonId, m_closeButton);
    connect(m_closeButton, &QAbstractButton::clicked, this, &CPopupDialog::reject);
    CSkinDialog::OnInitDialog();
    PlaceCloseButton();
    return true;
}

void CPopupDialog::setVisible(bool visible) {
    if (visible && isWindow() && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        InitDialog();
        // Tested again because the initialisation may have placed the window itself, as CPopupBox
        // does with setGeometry.
        if (!testAttribute(Qt::WA_Moved))
            setGeometry(GetDialogHost().CentredRect(parentWidget(), size()));
    }
    CSkinDialog::setVisible(visible);
}

bool CPopupDialog::LoadSkin(const QString& name) {
    if (!CSkinDialog::LoadSkin(name)) return false;
    platform::CMarkup xml;
    if (OpenSkinFace(m_strFaceName, "Dialog", xml)) {
        while (xml.FindElem()) {
            if (xml.GetTagName() == "CloseButton" && m_closeButton != nullptr)
                m_closeButton->SetSkin(QString::fromStdString(xml.GetData()));
        }
    }
    return true;
}

QRegion CPopupDialog::RoundedRegion(const QSize& size) {
    // Corner ellipses 6 by 6, the same at all four corners.
    return RoundedRectRegion(QRectF(0, 0, size.width(), size.height()), 3);
}

// The mask depends on the size alone, so the image is not used.
void CPopupDialog::UpdateRegion(const QImage& /*cache*/) {
    setMask(RoundedRegion(size()));
}

void CPopupDialog::PlaceCloseButton() {
    if (m_closeButton == nullptr) return;
    // Keeps 6 pixels to the top and right edges: a button 20 wide in a window of 300 goes to x
    // 274.
    m_closeButton->move(width() - m_closeButton->width() - 6, 6);
}

void CPopupDialog::paintEvent(QPaintEvent* event) {
    CSkinDialog::paintEvent(event);
    QPainter painter(this);
    painter.setFont(m_titleFont);
    painter.setPen(QColor(0x0F, 0x2C, 0x42));
    // One line, cut 14 pixels before the right edge; the title is shown as given.
    const QRect title(14, 6, width() - 28, 21);
    DrawTextFormat(&painter, title, windowTitle(), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CPopupDialog::resizeEvent(QResizeEvent* event) {
    CSkinDialog::resizeEvent(event);
    // Earlier resizes are skipped; OnInitDialog places the button at its end.
    if (m_bInitialised) PlaceCloseButton();
}
