/*
 * Asks the user which game a file belongs to and turns the answer into a candidate index or a
 * typed name with a category. Candidates and the file path have to be set before OnInitDialog,
 * which makes one radio button per candidate, puts them in a scrolling grid and preselects one
 * whose name occurs in the path. OnOK maps the checked button back to its candidate by position.
 * RunGameSelectionDialog wraps the dialog for the GUI thread, and AskGameSelection passes calls
 * from other threads to it.
 */
#include "ui/games/selectgamedialog.h"

#include "ui/games/mygameframe.h"
#include "skin/dialoghost.h"
#include "skin/messagebox.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace {

const DialogItem kItems[] = {
    {IDOK, DialogItemKind::DefButton, "确定", 150, 196, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 210, 196, 50, 14},
    {2001, DialogItemKind::Static, "文件路径:", 10, 24, 40, 10},
    {CSelectGameDialog::IDC_FOLDER, DialogItemKind::Edit, "", 52, 22, 208, 12},
    {2002, DialogItemKind::Static, "文件名称:", 10, 40, 40, 10},
    {CSelectGameDialog::IDC_FILE, DialogItemKind::Edit, "", 52, 38, 208, 12},
    {CSelectGameDialog::IDC_PICK, DialogItemKind::RadioButton,
     "请您给Tovi扫描到的游戏文件选择游戏名:", 10, 56, 250, 10},
    {CSelectGameDialog::IDC_FRAME, DialogItemKind::Static, "", 10, 70, 250, 90},
    {CSelectGameDialog::IDC_OTHER, DialogItemKind::RadioButton, "其他:", 10, 170, 34, 10},
    {CSelectGameDialog::IDC_NAME, DialogItemKind::Edit, "", 46, 168, 120, 12},
    {CSelectGameDialog::IDC_CATEGORY, DialogItemKind::ComboBox, "", 172, 168, 88, 60},
};
const DialogTemplate kTemplate{270, 216, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CSelectGameDialog::CSelectGameDialog(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_frame = new CSkinStatic(this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_folderEdit = new QLineEdit(this);
    m_fileEdit = new QLineEdit(this);
    m_nameEdit = new QLineEdit(this);
    m_categoryList = new QComboBox(this);
    m_pick = new QRadioButton(this);
    m_other = new QRadioButton(this);
    BindItem(IDC_FRAME, m_frame);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(IDC_FOLDER, m_folderEdit);
    BindItem(IDC_FILE, m_fileEdit);
    BindItem(IDC_NAME, m_nameEdit);
    BindItem(IDC_CATEGORY, m_categoryList);
    BindItem(IDC_PICK, m_pick);
    BindItem(IDC_OTHER, m_other);
    connect(m_ok, &QAbstractButton::clicked, this, &CSelectGameDialog::OnOK);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_pick, &QAbstractButton::clicked, this, [this] { EnableOther(false); });
    connect(m_other, &QAbstractButton::clicked, this, [this] { EnableOther(true); });
}

// Empties the grid's list while the option buttons still exist; they are Qt children of the grid
// and are deleted with it after this body has run. The grid is null when OnInitDialog never ran.
CSelectGameDialog::~CSelectGameDialog() {
    if (m_optionFrame) m_optionFrame->RemoveAllChildren();
    m_candidates.clear();
}

// Null is dropped here because OnInitDialog reads the name of each entry without checking.
void CSelectGameDialog::AddCandidate(const CONFIG_ITEM* candidate) {
    if (candidate) m_candidates.push_back(candidate);
}

bool CSelectGameDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("扫描提示"));
    CPopupDialog::OnInitDialog();
    m_folderEdit->setReadOnly(true);
    m_fileEdit->setReadOnly(true);
    m_optionFrame = new CMyGameFrame(m_frame);
    m_optionFrame->InitDialog();
    m_frame->SetDrawStyle(2);
    m_frame->SetFillColor(Qt::white);
    m_frame->SetBorderColor(ColorFromColorRef(0xE4D890));
    m_optionFrame->setGeometry(6, 4, m_frame->width() - 12, m_frame->height() - 8);
    // The options are one group of their own, apart from the two choices of the dialog.
    auto* group = new QButtonGroup(m_optionFrame);
    int index = 0;
    for (const CONFIG_ITEM* candidate : m_candidates) {
        auto* option = new QRadioButton(QString::fromStdU16String(candidate->Name), m_optionFrame);
        // The options are named by consecutive numbers in candidate order: "4001", "4002" and so
        // on.
        option->setObjectName(QString::number(kFirstOption + index++));
        // The grid is 12 pixels narrower than the frame and an option 32, which leaves 20 pixels
        // beside it. Two options do not fit side by side in a frame wider than 52 pixels, so each
        // gets its own row.
        option->resize(m_frame->width() - 32, 20);
        option->setFont(font());
        group->addButton(option);
        m_options.push_back(option);
        m_optionFrame->AddChild(option, false, -1);
    }
    m_optionFrame->Relayout();
    m_optionFrame->show();
    // Setting the button from code emits no clicked(), so EnableOther is called directly to match.
    m_pick->setChecked(true);
    EnableOther(false);
    // The order of these entries matters: OnOK derives the category number from the index.
    m_categoryList->addItem(QStringLiteral("单机游戏"));
    m_categoryList->addItem(QStringLiteral("网络游戏"));
    m_categoryList->setCurrentIndex(0);
    // For "D:/games/a.exe" slash is 8, giving "D:/games/" and "a.exe". Without a slash it is -1,
    // so the folder is empty and the whole text is the file name.
    const int slash = static_cast<int>(m_strFilePath.lastIndexOf('/'));
    m_folderEdit->setText(m_strFilePath.left(slash + 1));
    m_fileEdit->setText(m_strFilePath.mid(slash + 1));
    SelectMatchingCandidate(m_strFilePath);
    return true;
}

// Disabling the grid leaves its checked option checked, so going back to the list restores the
// earlier choice.
void CSelectGameDialog::EnableOther(bool other) {
    m_nameEdit->setEnabled(other);
    m_categoryList->setEnabled(other);
    if (m_optionFrame) m_optionFrame->setEnabled(!other);
}

// The first option in list order whose text occurs in the path wins, even if a later, longer name
// fits better: with "Chess" before "Chess2", a path holding "Chess2" selects "Chess". Without a
// match no option is checked, and OnOK asks for a choice.
void CSelectGameDialog::SelectMatchingCandidate(const QString& path) {
    for (QRadioButton* option : m_options) {
        // An empty name has to be skipped, since every path contains the empty string.
        if (option->text().isEmpty() || !path.contains(option->text(), Qt::CaseSensitive)) continue;
        option->setChecked(true);
        if (m_optionFrame->IsScrollBarShown()) {
            const int half = m_optionFrame->height() / 2;
            // Aims to bring the option's top to the middle of the grid: at y 200 in a grid 80 high
            // the target is 200 - 40 = 160. An option at y 20 would give -20, which is raised to
            // 0.
            const int target = std::max(
                0, std::min(m_optionFrame->PlaceOf(option).y() - half,
                            m_optionFrame->ScrollMax() + m_optionFrame->height() - half));
            m_optionFrame->OnVScroll(CMyGameFrame::SB_THUMBPOSITION, target);
        }
        return;
    }
}

void CSelectGameDialog::OnOK() {
    if (m_pick->isChecked()) {
        m_pSelected = nullptr;
        // Buttons and candidates were filled in the same order, so the iterator advances once per
        // button, checked or not.
        auto it = m_candidates.begin();
        for (QRadioButton* option : m_options) {
            if (option->isChecked()) m_pSelected = *it;
            ++it;
        }
        if (m_pSelected == nullptr) {
            PopupMessageBox(this, QStringLiteral("提示"), QStringLiteral("请选择一个游戏！"));
            return;
        }
    } else if (m_other->isChecked()) {
        // A null selection tells the caller to use the typed name, so a candidate from an earlier
        // attempt must not remain.
        m_pSelected = nullptr;
        m_strGameName = m_nameEdit->text();
        // Categories count from 1 in the order of the combo box: the first entry gives 1, the
        // second 2.
        m_nGameCategory = m_categoryList->currentIndex() + 1;
        if (m_strGameName.isEmpty()) {
            PopupMessageBox(this, QStringLiteral("提示"), QStringLiteral("请输入游戏名称！"));
            return;
        }
    }
    done(IDOK);
}

int RunGameSelectionDialog(const GameSelectionRequest& request, GameSelection& selection) {
    // The dialog keeps pointers into this vector, so it gets its full size first and is not
    // resized afterwards. Being declared before the dialog, it also outlives it.
    std::vector<CONFIG_ITEM> candidates(request.games.size());
    for (size_t i = 0; i < request.games.size(); ++i) candidates[i].Name = request.games[i];
    CSelectGameDialog dialog(GetDialogHost().MainWindow());
    for (const CONFIG_ITEM& candidate : candidates) dialog.AddCandidate(&candidate);
    dialog.SetFilePath(QString::fromStdU16String(request.path));
    if (GetDialogHost().Exec(dialog) != IDOK) return kAnswerCancel;
    const CONFIG_ITEM* chosen = dialog.GetSelectedCandidate();
    if (chosen != nullptr) {
        // The chosen pointer points into the vector, so the difference is the index in
        // request.games: the third game gives 2.
        selection.candidate = static_cast<int>(chosen - candidates.data());
    } else {
        selection.candidate = -1;
        selection.gameName = dialog.GetGameName().toStdU16String();
        selection.category = dialog.GetGameCategory();
    }
    return kAnswerOk;
}

// The GUI thread runs the dialog directly, because it cannot wait for itself to serve the request.
int AskGameSelection(const GameSelectionRequest& request, GameSelection& selection) {
    if (DialogHost::OnGuiThread()) return RunGameSelectionDialog(request, selection);
    struct Answer {
        int result = kAnswerCancel;
        GameSelection selection;
    };
    // The request is copied into the lambda and the choice travels back by value, so the GUI
    // thread does not touch the caller's objects. The caller's selection is written only on
    // kAnswerOk; the default Answer already means cancel.
    Answer answer = GetDialogHost().Run<Answer>(
        [request](QWidget*) {
            Answer a;
            a.result = RunGameSelectionDialog(request, a.selection);
            return a;
        },
        false, Answer{});
    if (answer.result == kAnswerOk) selection = answer.selection;
    return answer.result;
}
