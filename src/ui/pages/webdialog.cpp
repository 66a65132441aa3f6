/*
 * Shows a web address in a popup whose window is sized around the page. The caller sets size,
 * address and title before the dialog is initialised, because OnInitDialog reads them once, sizes
 * the window and starts the navigation. Layout then divides the window, using the same margins as
 * that sizing.
 */
#include "ui/pages/webdialog.h"

#include "ui/pages/webexplorer.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace {

const DialogItem kItems[] = {
    {IDOK, DialogItemKind::DefButton, "确定", 60, 120, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 120, 120, 50, 14},
    {CWebDialog::IDC_BROWSER, DialogItemKind::Custom, "", 4, 20, 200, 90},
};
const DialogTemplate kTemplate{210, 140, "", "宋体", 9, kItems};

// The popup's drag strip, where the face names no caption height.
constexpr int kDefaultCaption = 30;

}  // namespace

CWebDialog::CWebDialog(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_browser = new CWebExplorer(this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    BindItem(IDC_BROWSER, m_browser);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
}

void CWebDialog::SetSize(int width, int height) {
    // Sizes come from web pages: keep them on the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize limit = screen ? screen->availableSize() : QSize(4096, 4096);
    // With 1920 pixels available, 0 becomes 1 and 5000 becomes 1920.
    m_nWidth = std::clamp(width, 1, limit.width());
    m_nHeight = std::clamp(height, 1, limit.height());
}

int CWebDialog::CaptionHeight() const { return NCCaption() > 0 ? NCCaption() : kDefaultCaption; }

bool CWebDialog::OnInitDialog() {
    setWindowTitle(m_strTitle);
    CPopupDialog::OnInitDialog();
    // Has to mirror Layout: 4 pixels at each side and 36 below. A 400 by 300 page with a caption
    // of 30 needs 408 by 366.
    resize(m_nWidth + 8, m_nHeight + CaptionHeight() + 36);
    m_browser->Navigate(m_strUrl);
    m_ok->hide();
    m_cancel->setText(QStringLiteral("关闭"));
    m_cancel->show();
    Layout();
    return true;
}

void CWebDialog::resizeEvent(QResizeEvent* event) {
    CPopupDialog::resizeEvent(event);
    if (IsInitialised()) Layout();
}

void CWebDialog::Layout() {
    const QRect r = rect();
    const int c = CaptionHeight();
    m_browser->setGeometry(4, c, r.width() - 8, r.height() - c - 36);
    // bottom() is one less than the height, hence the + 1; the button starts 6 pixels below the
    // page.
    m_cancel->move((r.width() - m_cancel->width()) / 2, r.bottom() + 1 - 30);
}
