#pragma once
// The three pages of the settings dialog.  Each copies the global settings record into its
// controls when it is initialised and back into the record on SaveValues; ShowPage shows or hides
// it (the install page refuses to hide while a folder is invalid).  GUI thread only.

#include "skin/skinbutton.h"
#include "skin/skinframesimple.h"

class CSpinButtonCtrl;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The common page: autostart, automatic sign-in, minimise and close behaviour.
class CUsedSettingFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    enum : int {
        IDC_AUTORUN = 1050, IDC_AUTO_LOGIN = 1051,
        IDC_MIN_TASKBAR = 1052, IDC_MIN_TRAY = 1053,
        IDC_CLOSE_TRAY = 1054, IDC_CLOSE_ASK = 1055, IDC_CLOSE_EXIT = 1056,
    };
    explicit CUsedSettingFrame(QWidget* parent = nullptr);
    bool ShowPage(bool show);
    void LoadValues();
    bool SaveValues();
    QCheckBox* Check(int id) const;
    QRadioButton* Radio(int id) const;

protected:
    bool OnInitDialog() override;
    void accept() override {}

private:
    QButtonGroup* m_closeGroup = nullptr;
};

// The network page: proxy, speed limits, downloads at once.  The proxy type and the speed limits
// stay disabled; the proxy fields follow the stored proxy type.
class CNetSettingFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    enum : int {
        IDC_PROXY_TYPE = 1063, IDC_PROXY_ADDR = 1064, IDC_PROXY_PORT = 1065,
        IDC_PROXY_USER = 1066, IDC_PROXY_PASSWORD = 1067, IDC_PROXY_TEST = 1019,
        IDC_SPEED_DOWN = 1057, IDC_SPEED_UP = 1070, IDC_TASK_MAX = 1058,
        IDC_SPIN_DOWN = 1069, IDC_SPIN_UP = 1072, IDC_SPIN_TASK = 1071,
    };
    explicit CNetSettingFrame(QWidget* parent = nullptr);
    bool ShowPage(bool show);
    void LoadValues();
    bool SaveValues();
    QLineEdit* Edit(int id) const;
    QComboBox* ProxyType() const { return m_proxyType; }
    CSpinButtonCtrl* Spin(int id) const;
    bool ProxyFieldsEnabled() const;

    // The edit's text corrected as the user types: limits 0-2048, downloads at once 1-10.
    static QString CorrectedLimit(const QString& text);
    static QString CorrectedTaskCount(const QString& text);

protected:
    bool OnInitDialog() override;
    void accept() override {}

private:
    void EnableProxyFields(bool enable);
    void OnEdited(int id);

    QComboBox* m_proxyType;
    CSkinButton* m_test;
};

// The install page: default folders and what follows a download.
class CInstallSettingFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    enum : int {
        IDC_INSTALL_PATH = 1058, IDC_DOWN_PATH = 1057,
        IDC_BROWSE_INSTALL = 1002, IDC_BROWSE_DOWN = 1019,
        IDC_AUTO_INSTALL = 1135, IDC_PROMPT_INSTALL = 1136,
    };
    explicit CInstallSettingFrame(QWidget* parent = nullptr);
    bool ShowPage(bool show);
    void LoadValues();
    bool SaveValues();
    QLineEdit* Edit(int id) const;
    QRadioButton* Radio(int id) const;

    // An empty folder, one whose file system cannot be read, whose name is too long for it, that
    // this user cannot write into, or with a character that names cannot hold after its first
    // part, is refused with a message.
    bool CheckPath(const QString& path);

protected:
    bool OnInitDialog() override;
    void accept() override {}

private:
    bool CheckEdits();
    void Browse(int editId, const QString& title);
};
