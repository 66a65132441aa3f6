#pragma once
// The upload dialog ("上传游戏"): a game name, an optional introduction and the source, a local
// file or a network URL.  It checks the entries only as far as a missing name, an empty URL and a
// local path that cannot be read; the upload itself is the store's.  Two result codes say which
// source was chosen; closing or cancelling gives IDCANCEL.
//
// GUI thread only.

#include "skin/popupdialog.h"

#include <QString>

class CSkinButton;
class CSkinEdit;
class QComboBox;
class QLabel;
class QPlainTextEdit;

class CUpLoadGameDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId {
        kLocalPath = 1065,
        kNetUrl = 1066,
        kBrowse = 1067,
        kStart = 1068,
        kUrlLabel = 1069,
        kPathLabel = 1070,
        kSourceLabel = 1071,
        kGameName = 1073,
        kIntroduction = 1074,
        kNameLabel = 1075,
        kNameError = 1076,
        kSource = 1077,
        // Labels that nothing addresses.
        kIntroductionLabel = 2001,
        kSizeHint = 2002,
        kFormatHint = 2003,
    };
    // Result codes besides IDCANCEL.
    static constexpr int kUploadLocalFile = 0x20000000;
    static constexpr int kUploadNetUrl = 0x20000001;

    explicit CUpLoadGameDialog(QWidget* parent = nullptr);

    // Local file chosen, every entry empty; call before each run.
    void Reset();
    int DoModal() { return exec(); }

    int IsLocalFile() const { return m_nLocal; }
    // Each empties `out`, then copies its entry; false when the entry is empty.
    bool GetLocalPath(QString& out) const { return Copy(m_strLocalPath, out); }
    bool GetNetUrl(QString& out) const { return Copy(m_strNetUrl, out); }
    bool GetGameName(QString& out) const { return Copy(m_strGameName, out); }
    bool GetIntroduction(QString& out) const { return Copy(m_strIntroduction, out); }

    // The controls, for the window's tests.
    CSkinEdit* GameNameEdit() const { return m_gameName; }
    QPlainTextEdit* IntroductionEdit() const { return m_introduction; }
    CSkinEdit* LocalPathEdit() const { return m_localPath; }
    CSkinEdit* NetUrlEdit() const { return m_netUrl; }
    QComboBox* SourceBox() const { return m_source; }
    CSkinButton* StartButton() const { return m_start; }
    CSkinButton* BrowseButton() const { return m_browse; }
    QLabel* NameErrorLabel() const;

    static QString NameHint();
    static QString IntroductionHint();

protected:
    bool OnInitDialog() override;

private:
    static bool Copy(const QString& member, QString& out);
    // No game name: empty, blanks only, or the hint itself.
    static bool IsBlank(const QString& name);
    // The members from the controls, or the controls from the members.
    void UpdateData(bool fromControls);
    void OnSourceChanged();
    void OnBrowse();
    void OnStart();

    CSkinEdit* m_localPath;
    CSkinEdit* m_netUrl;
    CSkinEdit* m_gameName;
    QPlainTextEdit* m_introduction;
    QComboBox* m_source;
    CSkinButton* m_start;
    CSkinButton* m_cancel;
    CSkinButton* m_browse;

    int m_nLocal = 1;
    QString m_strLocalPath;
    QString m_strNetUrl;
    QString m_strGameName;
    QString m_strIntroduction;
};
