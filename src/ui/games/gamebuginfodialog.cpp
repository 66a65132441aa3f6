/*
 * Collects a problem report about one game: a type from a fixed list and a free description. The
 * constructor builds and binds the controls, and OnInitDialog styles them, puts the game's name in
 * the title and fills the list. OK copies both answers into members before closing, so the caller
 * can read them once the dialog has returned; Cancel leaves them untouched.
 */
#include "ui/games/gamebuginfodialog.h"

#include "skin/drawhelpers.h"
#include "skin/skinstatic.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace {

const DialogItem kItems[] = {
    {CGameBugInfoDialog::IDC_FRAME, DialogItemKind::Static, "", 7, 20, 333, 140},
    {IDOK, DialogItemKind::DefButton, "提交", 230, 166, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 290, 166, 50, 14},
    {CGameBugInfoDialog::IDC_INTRO, DialogItemKind::Static,
     "    请将你在游戏中遇到的问题反馈给Tovi的保障系统，Tovi的工作人员将尽力以最快的速度帮你解决"
     "游戏中遇到的一些问题，谢谢您的支持！",
     14, 24, 320, 26},
    {CGameBugInfoDialog::IDC_TYPE_LABEL, DialogItemKind::Static, "问题类型：", 14, 56, 50, 10},
    {CGameBugInfoDialog::IDC_TYPE, DialogItemKind::ComboBox, "", 66, 54, 150, 80},
    {CGameBugInfoDialog::IDC_TEXT_LABEL, DialogItemKind::Static, "问题描述：", 14, 74, 50, 10},
    {CGameBugInfoDialog::IDC_TEXT, DialogItemKind::Edit, "", 66, 72, 268, 82},
};
const DialogTemplate kTemplate{347, 187, "", "MS Shell Dlg", 8, kItems};

// The order is part of the reported value, because the row index becomes the problem type. A new
// entry belongs at the end, or the numbers of the later rows shift.
const char* const kProblems[] = {"其他", "游戏下载错误", "游戏安装错误", "游戏不能正常运行",
                                 "游戏报毒", "游戏与游戏信息描述对应错误"};

}  // namespace

// Without a name the title reads "《》游戏报错".
CGameBugInfoDialog::CGameBugInfoDialog(QWidget* parent) : CGameBugInfoDialog(QString(), parent) {}

CGameBugInfoDialog::CGameBugInfoDialog(const QString& gameName, QWidget* parent)
    : CPopupDialog(&kTemplate, parent), m_strGameName(gameName) {
    m_frame = new CSkinStatic(this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_intro = new CSkinStatic(this);
    m_typeLabel = new CSkinStatic(this);
    m_type = new QComboBox(this);
    m_textLabel = new CSkinStatic(this);
    m_text = new QPlainTextEdit(this);
    BindItem(IDC_FRAME, m_frame);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(IDC_INTRO, m_intro);
    BindItem(IDC_TYPE_LABEL, m_typeLabel);
    BindItem(IDC_TYPE, m_type);
    BindItem(IDC_TEXT_LABEL, m_textLabel);
    BindItem(IDC_TEXT, m_text);
    connect(m_ok, &QAbstractButton::clicked, this, [this] {
        const int index = m_type->currentIndex();
        // Row 0 has no number of its own in the report and becomes 100; "游戏不能正常运行", row 3, stays
        // 3.
        m_nProblemType = index == 0 ? 100 : index;
        m_strProblemText = m_text->toPlainText();
        done(IDOK);
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
}

bool CGameBugInfoDialog::OnInitDialog() {
    CPopupDialog::OnInitDialog();
    m_frame->SetDrawStyle(2);
    m_frame->SetFillColor(QColor(237, 252, 255));
    m_frame->SetBorderColor(QColor(144, 216, 228));
    m_frame->hide();
    // The introduction is one long string without line breaks, so it needs word wrapping to fit
    // the width of its item.
    m_intro->SetCaptionFormat(DT_WORDBREAK);
    setWindowTitle(QStringLiteral("《") + m_strGameName + QStringLiteral("》游戏报错"));
    for (const char* problem : kProblems) m_type->addItem(QString::fromUtf8(problem));
    m_type->setCurrentIndex(0);
    return true;
}
