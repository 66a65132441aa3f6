/*
 * Builds the dialog from kTemplate, binds its own buttons to the template's ids and sends each
 * click to OnCommand, which switches the page, applies or closes. The three pages are made in
 * OnInitDialog as children of the page frame, so a command that reaches a page needs the dialog
 * initialised first. SwitchTo keeps one page visible and Apply stores all three, visible or not.
 * Layout places everything by hand on each resize once m_bInitialised is set.
 */
#include "ui/settings/syssettingframe.h"

#include "skin/drawhelpers.h"
#include "skin/pageopener.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>

namespace {

using K = DialogItemKind;
// Layout later replaces the position of all eight items; only Apply keeps the size it already has.
// The Custom items are the tabs, for which the constructor binds its own CSettingButton widgets.
const DialogItem kItems[] = {
    {CSysSettingFrame::IDC_TAB_GROUP, K::GroupBox, "选项", 10, 26, 90, 230},
    {CSysSettingFrame::IDC_TAB_NET, K::Custom, "网络设置", 14, 40, 80, 13},
    {CSysSettingFrame::IDC_TAB_USED, K::Custom, "常用设置", 14, 53, 80, 13},
    {CSysSettingFrame::IDC_TAB_INSTALL, K::Custom, "安装设置", 14, 66, 80, 13},
    {CSysSettingFrame::IDC_PAGE_FRAME, K::GroupBox, "", 106, 26, 230, 230},
    {CSysSettingFrame::IDC_APPLY, K::Button, "应用(A)", 160, 262, 50, 14},
    {CSysSettingFrame::IDC_OK, K::Button, "确定(O)", 216, 262, 50, 14},
    {CSysSettingFrame::IDC_CLOSE, K::Button, "关闭(C)", 272, 262, 50, 14},
};
const DialogTemplate kTemplate{350, 280, "系统设置", "宋体", 9, kItems};

}  // namespace

void CSettingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_bSelected ? QColor(0xCE, 0xF2, 0xF4) : QColor(Qt::white));
    painter.setPen(Qt::black);
    painter.setFont(font());
    // DT_NOPREFIX draws an ampersand as it is, and text too wide for the tab ends in an ellipsis.
    DrawTextFormat(&painter, rect(), text(),
                   DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

CSysSettingFrame::CSysSettingFrame(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_apply = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_close = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_tabNet = new CSettingButton(this);
    m_tabUsed = new CSettingButton(this);
    m_tabInstall = new CSettingButton(this);
    const std::pair<int, QAbstractButton*> buttons[] = {
        {IDC_APPLY, m_apply},       {IDC_OK, m_ok},           {IDC_CLOSE, m_close},
        {IDC_TAB_NET, m_tabNet},    {IDC_TAB_USED, m_tabUsed}, {IDC_TAB_INSTALL, m_tabInstall},
    };
    // The id is copied into each lambda, so the handler needs neither the loop variable nor the
    // button array after the constructor returns.
    for (auto [id, button] : buttons) {
        BindItem(id, button);
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    m_tabNet->setText(QStringLiteral("网络设置"));
    m_tabUsed->setText(QStringLiteral("常用设置"));
    m_tabInstall->setText(QStringLiteral("安装设置"));
    resize(525, 430);
}

CSettingButton* CSysSettingFrame::Tab(int id) const {
    // An id that is not one of the three tabs gives nullptr.
    return id == IDC_TAB_NET ? m_tabNet : id == IDC_TAB_USED ? m_tabUsed : id == IDC_TAB_INSTALL ? m_tabInstall : nullptr;
}

QString CSysSettingFrame::PageCaption() const {
    auto* frame = qobject_cast<QGroupBox*>(GetDlgItem(IDC_PAGE_FRAME));
    return frame ? frame->title() : QString();
}

bool CSysSettingFrame::OnInitDialog() {
    setWindowTitle(QStringLiteral("系统设置"));
    CPopupDialog::OnInitDialog();
    // This resize comes before m_bInitialised is set: resizeEvent would otherwise call Layout
    // while the page pointers are still null.
    resize(525, 430);
    m_bInitialised = true;
    QWidget* frame = GetDlgItem(IDC_PAGE_FRAME);
    m_net = new CNetSettingFrame(frame);
    m_used = new CUsedSettingFrame(frame);
    m_install = new CInstallSettingFrame(frame);
    for (CSkinFrameSimple* page : {static_cast<CSkinFrameSimple*>(m_net),
                                   static_cast<CSkinFrameSimple*>(m_used),
                                   static_cast<CSkinFrameSimple*>(m_install)})
        page->InitDialog();
    // The network tab starts selected to match the page shown below; this path sets the state
    // directly and does not go through SwitchTo.
    m_tabNet->SetSelected(true);
    Layout();
    m_used->hide();
    m_install->hide();
    m_net->show();
    return true;
}

void CSysSettingFrame::resizeEvent(QResizeEvent* event) {
    CPopupDialog::resizeEvent(event);
    if (m_bInitialised) Layout();
}

// Needs the three pages and the template's group boxes to exist. QRect built from two points
// includes both corners, hence the +1 and -1 terms. At 525 by 430 the page frame runs from x 160
// to 509 and y 40 to 389, which is 350 by 350, and each page inside it gets 344 by 332.
void CSysSettingFrame::Layout() {
    const QRect r = rect();
    GetDlgItem(IDC_TAB_GROUP)->setGeometry(QRect(QPoint(r.left() + 15, r.top() + 40),
                                                 QPoint(r.left() + 150 - 1, r.bottom() + 1 - 40 - 1)));
    m_tabNet->setGeometry(r.left() + 20, r.top() + 60, 125, 20);
    m_tabUsed->setGeometry(r.left() + 20, r.top() + 80, 125, 20);
    m_tabInstall->setGeometry(r.left() + 20, r.top() + 100, 125, 20);
    QWidget* frame = GetDlgItem(IDC_PAGE_FRAME);
    frame->setGeometry(QRect(QPoint(r.left() + 160, r.top() + 40),
                             QPoint(r.right() + 1 - 15 - 1, r.bottom() + 1 - 40 - 1)));
    for (QWidget* page : {static_cast<QWidget*>(m_net), static_cast<QWidget*>(m_used),
                          static_cast<QWidget*>(m_install)})
        page->setGeometry(3, 15, frame->width() - 6, frame->height() - 3 - 15);
    // Apply's size sets the size of all three buttons. They are placed from the right edge, with
    // 30 pixels of margin, gaps of 10 between them and 12 pixels below.
    const QSize button = m_apply->size();
    const int y = r.height() - button.height() - 12;
    m_apply->move(r.width() - 3 * button.width() - 50, y);
    m_ok->setGeometry(r.width() - 2 * button.width() - 40, y, button.width(), button.height());
    m_close->setGeometry(r.width() - button.width() - 30, y, button.width(), button.height());
}

// Hides the other two pages before showing the wanted one. The && chain stops at the first
// refusal, so when the install page will not hide, the new page is not shown and the caption and
// tab selection stay as they were.
void CSysSettingFrame::SwitchTo(int tab) {
    auto* frame = qobject_cast<QGroupBox*>(GetDlgItem(IDC_PAGE_FRAME));
    bool ok = false;
    QString caption;
    if (tab == IDC_TAB_USED) {
        ok = m_net->ShowPage(false) && m_install->ShowPage(false) && m_used->ShowPage(true);
        caption = QStringLiteral("常用设置");
    } else if (tab == IDC_TAB_NET) {
        ok = m_install->ShowPage(false) && m_used->ShowPage(false) && m_net->ShowPage(true);
        caption = QStringLiteral("网络设置");
    } else {
        // The install page is only shown here, not hidden, so its folder check cannot block this
        // branch.
        ok = m_used->ShowPage(false) && m_net->ShowPage(false) && m_install->ShowPage(true);
        caption = QStringLiteral("安装设置");
    }
    if (ok) {
        frame->setTitle(caption);
        for (int id : {IDC_TAB_NET, IDC_TAB_USED, IDC_TAB_INSTALL}) Tab(id)->SetSelected(id == tab);
    }
    // SetSelected changes only a flag, so the repaint has to be asked for here.
    update();
}

bool CSysSettingFrame::Apply() {
    // The order matters: the chain stops at the first page that refuses, and the main window is
    // told only after all three have stored their values.
    if (!(m_install->SaveValues() && m_used->SaveValues() && m_net->SaveValues())) return false;
    SendToMainWindow(WM_SETTINGS_APPLY, 0, 0);
    return true;
}

void CSysSettingFrame::OnCommand(int id) {
    switch (id) {
    case IDC_TAB_NET:
    case IDC_TAB_USED:
    case IDC_TAB_INSTALL:
        SwitchTo(id);
        break;
    case IDC_APPLY:
        Apply();
        break;
    case IDC_OK:
        // A refused Apply leaves the dialog open so that the user can correct the page. Close, in
        // contrast, ends the dialog without calling SaveValues.
        if (Apply()) done(IDOK);
        break;
    case IDC_CLOSE:
        done(IDCANCEL);
        break;
    default:
        break;
    }
}

void CSysSettingFrame::keyPressEvent(QKeyEvent* event) {
    // Enter never closes the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    CPopupDialog::keyPressEvent(event);
}
