#pragma once
// Asks which game a file is when it fits several games of the feature list: one option per
// candidate, or a name and category the user types.  The scanner thread reaches it through the
// program's dialog port (AskGameSelection).

#include "skin/popupdialog.h"

#include "services/dialogport.h"
#include "services/featurelist.h"

#include <QString>

#include <list>
#include <vector>

class CMyGameFrame;
class CSkinStatic;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CSelectGameDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_FOLDER = 1100, IDC_FILE = 1163, IDC_FRAME = 1162, IDC_PICK = 1135,
                 IDC_OTHER = 1136, IDC_NAME = 1172, IDC_CATEGORY = 1173, kFirstOption = 4001 };

    explicit CSelectGameDialog(QWidget* parent = nullptr);
    ~CSelectGameDialog() override;

    // Not owned; in the order the options appear.  Before the dialog is shown.
    void AddCandidate(const CONFIG_ITEM* candidate);
    void SetFilePath(const QString& path) { m_strFilePath = path; }

    // After IDOK: the candidate chosen, or null when the user named the game.
    const CONFIG_ITEM* GetSelectedCandidate() const { return m_pSelected; }
    const QString& GetGameName() const { return m_strGameName; }
    int GetGameCategory() const { return m_nGameCategory; }

    const std::vector<QRadioButton*>& Options() const { return m_options; }
    CMyGameFrame* OptionFrame() const { return m_optionFrame; }
    QRadioButton* PickButton() const { return m_pick; }
    QRadioButton* OtherButton() const { return m_other; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QComboBox* CategoryList() const { return m_categoryList; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QLineEdit* FileEdit() const { return m_fileEdit; }
    void OnOK();

protected:
    bool OnInitDialog() override;

private:
    void SelectMatchingCandidate(const QString& path);
    void EnableOther(bool other);

    CMyGameFrame* m_optionFrame = nullptr;
    std::vector<QRadioButton*> m_options;
    const CONFIG_ITEM* m_pSelected = nullptr;
    CSkinStatic* m_frame;
    std::list<const CONFIG_ITEM*> m_candidates;
    QString m_strFilePath;
    CSkinButton* m_ok;
    QLineEdit* m_folderEdit;
    QLineEdit* m_fileEdit;
    QString m_strGameName;
    int m_nGameCategory = 0;
    CSkinButton* m_cancel;
    QLineEdit* m_nameEdit;
    QComboBox* m_categoryList;
    QRadioButton* m_pick;
    QRadioButton* m_other;
};

// The dialog port's game selection, run on the GUI thread with the dialog host: kAnswerOk with the
// choice filled, or kAnswerCancel.
int RunGameSelectionDialog(const GameSelectionRequest& request, GameSelection& selection);

// The same from any thread: the dialog runs on the GUI thread through the dialog host, centred
// over the main window, while the calling thread waits (a message thread keeps handling its
// queue).  kAnswerCancel when the host is shut down meanwhile.
int AskGameSelection(const GameSelectionRequest& request, GameSelection& selection);
