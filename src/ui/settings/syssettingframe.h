#pragma once
// The settings dialog: three pages chosen by tabs on its left (network, common, install), Apply,
// OK and Close.  Apply and OK store the pages into the global settings record (install page
// first: an invalid folder stores nothing) and tell the main window (WM_SETTINGS_APPLY), which
// saves and applies them.  Run modally on the GUI thread.

#include "ui/app/mainmessages.h"
#include "ui/settings/settingpages.h"
#include "skin/popupdialog.h"

#include <QAbstractButton>

class QGroupBox;

// A tab of the settings dialog: its text on pale yellow when selected, else on white.
class CSettingButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CSettingButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
    void SetSelected(bool selected) { m_bSelected = selected; }
    bool IsSelected() const { return m_bSelected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bSelected = false;
};

class CSysSettingFrame : public CPopupDialog {
    Q_OBJECT

public:
    enum : int {
        IDC_APPLY = 1003, IDC_OK = 1004, IDC_CLOSE = 1010,
        IDC_TAB_NET = 1086, IDC_TAB_USED = 1019, IDC_TAB_INSTALL = 1002,
        IDC_PAGE_FRAME = 1050, IDC_TAB_GROUP = 1049,
    };

    explicit CSysSettingFrame(QWidget* parent = nullptr);

    // The dialog's commands (tabs, Apply, OK, Close).
    void OnCommand(int id);
    // Apply: true when every page stored its values and the main window was told.
    bool Apply();

    CUsedSettingFrame* UsedPage() const { return m_used; }
    CNetSettingFrame* NetPage() const { return m_net; }
    CInstallSettingFrame* InstallPage() const { return m_install; }
    CSettingButton* Tab(int id) const;
    QString PageCaption() const;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void SwitchTo(int tab);

    CNetSettingFrame* m_net = nullptr;
    CUsedSettingFrame* m_used = nullptr;
    CInstallSettingFrame* m_install = nullptr;
    bool m_bInitialised = false;
    CSkinButton* m_apply;
    CSkinButton* m_ok;
    CSkinButton* m_close;
    CSettingButton* m_tabNet;
    CSettingButton* m_tabUsed;
    CSettingButton* m_tabInstall;
};
