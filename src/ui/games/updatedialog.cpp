/*
 * Shows a game's versions in a four-column list, with the version, release date, size and
 * description of each. The constructor creates the list and buttons, and OnInitDialog sets up the
 * columns before it adds a row. Rows are appended through AddUpdateItem, which keeps the row count
 * that also serves as the next insert position.
 */
#include "ui/games/updatedialog.h"

#include "skin/skinlist.h"

namespace {

const DialogItem kItems[] = {
    {CUpdateDialog::IDC_ICON, DialogItemKind::Static, "", 10, 22, 20, 20},
    {CUpdateDialog::IDC_TEXT, DialogItemKind::Static,
     "XXX游戏需要更新，为了保证正常游戏，请立即更新！", 36, 26, 270, 12},
    {CUpdateDialog::IDC_LIST, DialogItemKind::Custom, "", 10, 46, 299, 92},
    {CUpdateDialog::IDC_OK, DialogItemKind::Button, "确定", 200, 144, 50, 14},
    {CUpdateDialog::IDC_CANCEL, DialogItemKind::Button, "取消", 259, 144, 50, 14},
};
const DialogTemplate kTemplate{319, 164, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CUpdateDialog::CUpdateDialog(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_list = new CSkinList(this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    BindItem(IDC_LIST, m_list);
    BindItem(IDC_OK, m_ok);
    BindItem(IDC_CANCEL, m_cancel);
    // The button has its own id, IDC_CANCEL, but the dialog still ends with the standard IDCANCEL
    // result.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
}

bool CUpdateDialog::OnInitDialog() {
    CPopupDialog::OnInitDialog();
    // The new flag is joined to the present style, so flags already set on the list stay.
    setWindowTitle(QStringLiteral("更新提示"));
    // The list has no check boxes and no header dragging of its own: grid lines are its style.
    m_list->SetExtendedStyle(m_list->GetExtendedStyle() | LVS_EX_GRIDLINES);
    // Division rounds down, so the columns together are never wider than the viewport: a width of
    // 299 gives four columns of 74, leaving 3 pixels.
    const int quarter = m_list->viewport()->width() / 4;
    const char* const headings[] = {"版本号", "发布日期", "大小", "描述"};
    for (int i = 0; i < 4; ++i)
        m_list->InsertColumn(i, QString::fromUtf8(headings[i]), LVCFMT_CENTER, quarter);
    AddVersionRow(QStringLiteral("2.4.0"), QStringLiteral("2008-01-10"));
    return true;
}

void CUpdateDialog::AddUpdateItem(const QString& version, const QString& date, const QString& size,
                                  const QString& description) {
    // Inserting at the current count appends: the first call uses index 0, the second 1. The
    // version fills column 0, and the returned row addresses the other cells. Rows put in directly
    // through List() would not be counted.
    const int row = m_list->InsertItem(m_nRows, version);
    m_list->SetItemText(row, 1, date);
    m_list->SetItemText(row, 2, size);
    m_list->SetItemText(row, 3, description);
    ++m_nRows;
}

// Size and description are left blank for a version known only by number and date.
void CUpdateDialog::AddVersionRow(const QString& version, const QString& date) {
    AddUpdateItem(version, date, QString(), QString());
}
