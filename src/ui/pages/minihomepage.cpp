/*
 * Sizes and centres a popup around a requested page area, then loads the address. Size, address
 * and title must be set before OnInitDialog runs, since they are read there.
 */
#include "ui/pages/minihomepage.h"

#include "ui/pages/webexplorer.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

namespace {

const DialogItem kItems[] = {
    {CMiniHomePage::IDC_BROWSER, DialogItemKind::Custom, "", 2, 20, 267, 206},
};
const DialogTemplate kTemplate{271, 230, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CMiniHomePage::CMiniHomePage(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_browser = new CWebExplorer(this);
    BindItem(IDC_BROWSER, m_browser);
}

void CMiniHomePage::SetWindowSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
}

bool CMiniHomePage::OnInitDialog() {
    setWindowTitle(m_strTitle);
    CPopupDialog::OnInitDialog();
    // PlaceBrowser subtracts the same margins: a page of 400 by 300 under a caption of 25 makes a
    // window of 408 by 329.
    const QSize size(m_nWidth + 8, m_nHeight + NCCaption() + 4);
    // Centred on the screen's work area, whatever the size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the area equals the window's own size, so centring puts it at (0, 0).
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    setGeometry(QRect(area.x() + (area.width() - size.width()) / 2,
                      area.y() + (area.height() - size.height()) / 2, size.width(), size.height()));
    PlaceBrowser();
    m_browser->Navigate(m_strUrl);
    return true;
}

void CMiniHomePage::resizeEvent(QResizeEvent* event) {
    CPopupDialog::resizeEvent(event);
    // Earlier resizes are skipped; OnInitDialog places the browser itself.
    if (IsInitialised()) PlaceBrowser();
}

void CMiniHomePage::PlaceBrowser() {
    const int caption = NCCaption();
    m_browser->setGeometry(4, caption, width() - 8, height() - caption - 4);
}
