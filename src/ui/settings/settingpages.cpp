/*
 * Moves values between the shared settings objects and the controls of three dialog pages. On each
 * page OnInitDialog prepares the controls and ends with LoadValues, SaveValues copies the controls
 * back, and ShowPage switches visibility. The bool results let a page object: the install page
 * refuses to be saved or left while a folder is invalid, whereas the other two agree every time.
 * Limits on the network page are applied twice, once while the user types and again on saving.
 */
#include "ui/settings/settingpages.h"

#include "common/textutil.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "skin/filepicker.h"
#include "skin/messagebox.h"
#include "transfer/volumeprobe.h"
#include "ui/settings/spinbuttonctrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

using K = DialogItemKind;

// The entries with bare numbers are frames that this page does not look up; the named ids are how
// LoadValues and SaveValues reach their controls.
const DialogItem kUsedItems[] = {
    {CUsedSettingFrame::IDC_AUTORUN, K::CheckBox, "启动计算机时，自动启动Tovi", 10, 10, 200, 10},
    {CUsedSettingFrame::IDC_AUTO_LOGIN, K::CheckBox, "启动程序时自动登陆用户系统", 10, 26, 200, 10},
    {1084, K::GroupBox, "点击最小化按钮时", 6, 44, 220, 40},
    {CUsedSettingFrame::IDC_MIN_TASKBAR, K::RadioButton, "最小化到任务栏", 14, 56, 200, 10},
    {CUsedSettingFrame::IDC_MIN_TRAY, K::RadioButton, "隐藏到任务栏托盘", 14, 70, 200, 10},
    {1085, K::GroupBox, "点击关闭按钮时", 6, 90, 220, 54},
    {CUsedSettingFrame::IDC_CLOSE_ASK, K::RadioButton, "弹出提示框", 14, 102, 200, 10},
    {CUsedSettingFrame::IDC_CLOSE_TRAY, K::RadioButton, "隐藏到任务栏托盘", 14, 116, 200, 10},
    {CUsedSettingFrame::IDC_CLOSE_EXIT, K::RadioButton, "直接退出", 14, 130, 200, 10},
};
const DialogTemplate kUsedTemplate{232, 160, "", "宋体", 9, kUsedItems};

// The labels 1076 to 1079 and 1081 to 1083 are addressed by number further down, to be enabled or
// disabled with their fields, so renumbering them here means changing EnableProxyFields and
// OnInitDialog too.
const DialogItem kNetItems[] = {
    {1074, K::GroupBox, "代理设置", 6, 4, 220, 84},
    {CNetSettingFrame::IDC_PROXY_TYPE, K::ComboBox, "", 14, 16, 90, 12},
    {CNetSettingFrame::IDC_PROXY_TEST, K::Button, "测试代理", 150, 16, 50, 13},
    {1076, K::Static, "代理地址: ", 14, 36, 40, 10},
    {CNetSettingFrame::IDC_PROXY_ADDR, K::Edit, "", 56, 34, 80, 12},
    {1077, K::Static, "端口: ", 142, 36, 24, 10},
    {CNetSettingFrame::IDC_PROXY_PORT, K::Edit, "", 168, 34, 40, 12},
    {1078, K::Static, "用户名: ", 14, 56, 40, 10},
    {CNetSettingFrame::IDC_PROXY_USER, K::Edit, "", 56, 54, 60, 12},
    {1079, K::Static, "密码: ", 122, 56, 24, 10},
    {CNetSettingFrame::IDC_PROXY_PASSWORD, K::Edit, "", 148, 54, 60, 12},
    {1080, K::GroupBox, "限速", 6, 92, 220, 58},
    {1081, K::Static, "将下载速度限制为: ", 14, 104, 70, 10},
    {CNetSettingFrame::IDC_SPEED_DOWN, K::Edit, "", 86, 102, 36, 12},
    {CNetSettingFrame::IDC_SPIN_DOWN, K::Custom, "", 122, 102, 10, 12},
    {1083, K::Static, "将上传速度限制为: ", 14, 120, 70, 10},
    {CNetSettingFrame::IDC_SPEED_UP, K::Edit, "", 86, 118, 36, 12},
    {CNetSettingFrame::IDC_SPIN_UP, K::Custom, "", 122, 118, 10, 12},
    // Under both limits, which it explains, and inside the group's border.
    {1082, K::Static, "KB/s (0-2048  0代表不限速)", 86, 135, 134, 10},
    {1084, K::GroupBox, "任务", 6, 154, 220, 28},
    {1061, K::Static, "同时下载任务数为: ", 14, 166, 70, 10},
    {CNetSettingFrame::IDC_TASK_MAX, K::Edit, "", 86, 164, 36, 12},
    {CNetSettingFrame::IDC_SPIN_TASK, K::Custom, "", 122, 164, 10, 12},
    {1085, K::Static, "(1-10)", 136, 166, 30, 10},
};
const DialogTemplate kNetTemplate{232, 186, "", "宋体", 9, kNetItems};

const DialogItem kInstallItems[] = {
    {1059, K::Static, "游戏默认安装目录：", 10, 10, 100, 10},
    {CInstallSettingFrame::IDC_INSTALL_PATH, K::Edit, "", 10, 22, 160, 12},
    {CInstallSettingFrame::IDC_BROWSE_INSTALL, K::Button, "浏览...", 174, 21, 40, 14},
    {1060, K::Static, "游戏默认下载目录：", 10, 42, 100, 10},
    {CInstallSettingFrame::IDC_DOWN_PATH, K::Edit, "", 10, 54, 160, 12},
    {CInstallSettingFrame::IDC_BROWSE_DOWN, K::Button, "浏览...", 174, 53, 40, 14},
    {1085, K::GroupBox, "下载后安装", 6, 76, 220, 40},
    {CInstallSettingFrame::IDC_AUTO_INSTALL, K::RadioButton, "自动安装", 14, 88, 100, 10},
    {CInstallSettingFrame::IDC_PROMPT_INSTALL, K::RadioButton, "弹出提示安装窗口", 14, 102, 100, 10},
};
const DialogTemplate kInstallTemplate{232, 130, "", "宋体", 9, kInstallItems};

// Gives null when the id is missing or its widget is of another class. Callers use the result
// without a test, so the kind in the template and the requested T must agree.
template <typename T>
T* Item(const CTemplateDialog* dialog, int id) {
    return qobject_cast<T*>(dialog->GetDlgItem(id));
}

// The leading number of a text with its thousands commas removed; 0 without digits.
long long NumberOf(QString text) {
    // After the commas are gone the whole text has to be a number: "1,024" gives 1024, while
    // "12a", an empty text or a value too large for long long gives 0.
    text.remove(',');
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// An existing folder this user may write into, or a folder still to be made whose nearest
// existing parent is one.
bool IsWritableFolder(const QString& path) {
    // For /data/games/new, with only /data/games present, the tests apply to /data/games. A plain
    // file found there fails isDir, since no folder can be made beneath it.
    const QFileInfo nearest(NearestExistingPath(path));
    return nearest.exists() && nearest.isDir() && nearest.isWritable();
}

}  // namespace

// ---- common page ----

CUsedSettingFrame::CUsedSettingFrame(QWidget* parent) : CSkinFrameSimple(&kUsedTemplate, parent) {}

QCheckBox* CUsedSettingFrame::Check(int id) const { return Item<QCheckBox>(this, id); }
QRadioButton* CUsedSettingFrame::Radio(int id) const { return Item<QRadioButton>(this, id); }

bool CUsedSettingFrame::OnInitDialog() {
    CSkinFrameSimple::OnInitDialog();
    // The two groups' radio buttons exclude each other only within their group.
    auto* minimise = new QButtonGroup(this);
    for (int id : {IDC_MIN_TASKBAR, IDC_MIN_TRAY}) minimise->addButton(Radio(id));
    // Kept as a member because LoadValues has to switch its exclusiveness off and on; it must
    // therefore exist before LoadValues runs.
    m_closeGroup = new QButtonGroup(this);
    for (int id : {IDC_CLOSE_TRAY, IDC_CLOSE_ASK, IDC_CLOSE_EXIT}) m_closeGroup->addButton(Radio(id));
    LoadValues();
    return true;
}

void CUsedSettingFrame::LoadValues() {
    // Only 1 counts as on. Any other stored value shows an empty box and becomes 0 at the next
    // save.
    Check(IDC_AUTORUN)->setChecked(g_pUserSetting->AutoRun == 1);
    Check(IDC_AUTO_LOGIN)->setChecked(g_pUserSetting->User_System == 1);
    // Any value but 1 is shown as the taskbar choice, so unlike CloseType this group has a button
    // checked for every stored value.
    Radio(g_pUserSetting->MinType == 1 ? IDC_MIN_TRAY : IDC_MIN_TASKBAR)->setChecked(true);
    // Another stored value shows none of the three.
    m_closeGroup->setExclusive(false);
    // Qt ignores an attempt to uncheck the checked button of an exclusive group, so without the
    // lifted exclusiveness an earlier choice would survive a reload.
    for (int id : {IDC_CLOSE_ASK, IDC_CLOSE_TRAY, IDC_CLOSE_EXIT}) Radio(id)->setChecked(false);
    m_closeGroup->setExclusive(true);
    switch (g_pUserSetting->CloseType) {
    case 0: Radio(IDC_CLOSE_ASK)->setChecked(true); break;
    case 1: Radio(IDC_CLOSE_TRAY)->setChecked(true); break;
    case 2: Radio(IDC_CLOSE_EXIT)->setChecked(true); break;
    default: break;
    }
}

// A group with no button checked leaves its setting alone: a stored CloseType of 7 shows no choice
// and is still 7 after saving.
bool CUsedSettingFrame::SaveValues() {
    g_pUserSetting->AutoRun = Check(IDC_AUTORUN)->isChecked() ? 1 : 0;
    g_pUserSetting->User_System = Check(IDC_AUTO_LOGIN)->isChecked() ? 1 : 0;
    if (Radio(IDC_MIN_TRAY)->isChecked())
        g_pUserSetting->MinType = 1;
    else if (Radio(IDC_MIN_TASKBAR)->isChecked())
        g_pUserSetting->MinType = 0;
    if (Radio(IDC_CLOSE_TRAY)->isChecked())
        g_pUserSetting->CloseType = 1;
    else if (Radio(IDC_CLOSE_ASK)->isChecked())
        g_pUserSetting->CloseType = 0;
    else if (Radio(IDC_CLOSE_EXIT)->isChecked())
        g_pUserSetting->CloseType = 2;
    return true;
}

// Hiding is never refused here, since these controls cannot hold an invalid value.
bool CUsedSettingFrame::ShowPage(bool show) {
    setVisible(show);
    return true;
}

// ---- network page ----

CNetSettingFrame::CNetSettingFrame(QWidget* parent)
    : CSkinFrameSimple(&kNetTemplate, parent),
      m_proxyType(new QComboBox(this)),
      m_test(new CSkinButton(QStringLiteral("GeneralButton"), this)) {
    // The combo box, the button and the spin controls are made here and tied to their template
    // entries by id; Spin later finds them through the same ids.
    BindItem(IDC_PROXY_TYPE, m_proxyType);
    BindItem(IDC_PROXY_TEST, m_test);
    for (int id : {IDC_SPIN_DOWN, IDC_SPIN_UP, IDC_SPIN_TASK})
        BindItem(id, new CSpinButtonCtrl(this));
}

CSpinButtonCtrl* CNetSettingFrame::Spin(int id) const { return Item<CSpinButtonCtrl>(this, id); }

QLineEdit* CNetSettingFrame::Edit(int id) const { return Item<QLineEdit>(this, id); }

bool CNetSettingFrame::OnInitDialog() {
    CSkinFrameSimple::OnInitDialog();
    m_proxyType->clear();
    // The order matters: the index is stored as Agency_Type, so 0 has to stay "no proxy" and 1
    // Socks5.
    m_proxyType->addItems({QStringLiteral("不使用代理"), QStringLiteral("Socks5代理")});
    // The proxy type and the speed limits are offered disabled.
    const struct {
        // Each row ties a spin control to the edit it changes and to the range it may reach.
        int spin, edit, lower, upper;
    } spins[] = {{IDC_SPIN_DOWN, IDC_SPEED_DOWN, 0, 2048},
                 {IDC_SPIN_UP, IDC_SPEED_UP, 0, 2048},
                 {IDC_SPIN_TASK, IDC_TASK_MAX, kMinTaskMaxNum, kMaxTaskMaxNum}};
    for (const auto& spin : spins) {
        Spin(spin.spin)->SetBuddy(Edit(spin.edit));
        Spin(spin.spin)->SetRange(spin.lower, spin.upper);
    }
    m_proxyType->setEnabled(false);
    // The list mixes enumerators with plain ints, so its element type has to be spelled out; the
    // compiler cannot deduce one from the mixture.
    for (int id : std::initializer_list<int>{IDC_SPEED_DOWN, IDC_SPEED_UP, IDC_SPIN_DOWN,
                                             IDC_SPIN_UP, 1081, 1082, 1083})
        GetDlgItem(id)->setEnabled(false);
    // Connected after the items are added, because filling an empty combo box changes its index
    // and would already call the lambda.
    connect(m_proxyType, &QComboBox::currentIndexChanged, this,
            [this](int index) { EnableProxyFields(index != 0); });
    // Admits just digits and commas, the separators NumberOf removes, so a sign or a letter cannot
    // be typed. One validator serves the three edits and belongs to the page.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), this);
    for (int id : {IDC_SPEED_DOWN, IDC_SPEED_UP, IDC_TASK_MAX}) {
        Edit(id)->setValidator(digits);
        // textEdited reports changes by the user, not setText, so the correction made in OnEdited
        // does not call it again.
        connect(Edit(id), &QLineEdit::textEdited, this, [this, id] { OnEdited(id); });
    }
    Edit(IDC_PROXY_PASSWORD)->setEchoMode(QLineEdit::Password);
    LoadValues();
    return true;
}

// Switches the test button and the four fields with their labels as one unit, which is why
// ProxyFieldsEnabled can ask the address field alone.
void CNetSettingFrame::EnableProxyFields(bool enable) {
    m_test->setEnabled(enable);
    for (int id : {1076, 1077, 1078, 1079, static_cast<int>(IDC_PROXY_ADDR),
                   static_cast<int>(IDC_PROXY_PORT), static_cast<int>(IDC_PROXY_USER),
                   static_cast<int>(IDC_PROXY_PASSWORD)})
        GetDlgItem(id)->setEnabled(enable);
}

bool CNetSettingFrame::ProxyFieldsEnabled() const { return GetDlgItem(IDC_PROXY_ADDR)->isEnabled(); }

void CNetSettingFrame::LoadValues() {
    // The clamp keeps the index within the two entries; a stored 5 is shown as Socks5.
    m_proxyType->setCurrentIndex(std::clamp(g_pNetSetting->Agency_Type, 0, 1));
    Edit(IDC_PROXY_ADDR)->setText(QString::fromStdU16String(g_pNetSetting->Agency_Addr));
    Edit(IDC_PROXY_PORT)->setText(QString::fromStdU16String(g_pNetSetting->Agency_Port));
    Edit(IDC_PROXY_USER)->setText(QString::fromStdU16String(g_pNetSetting->User_Name));
    Edit(IDC_PROXY_PASSWORD)->setText(QString::fromStdU16String(g_pNetSetting->User_Password));
    // Called directly because setCurrentIndex emits nothing when the index stays the same, for
    // example when 0 is loaded into a fresh page.
    EnableProxyFields(g_pNetSetting->Agency_Type != 0);
    Edit(IDC_SPEED_DOWN)->setText(QString::number(g_pNetSetting->Speed_Down));
    Edit(IDC_SPEED_UP)->setText(QString::number(g_pNetSetting->Speed_Up));
    Edit(IDC_TASK_MAX)->setText(QString::number(g_pNetSetting->TaskMaxNum));
}

// "05" becomes "0" and "3000" becomes "2048", while "1,024" stays as typed. An empty text is also
// kept, so the field can be cleared before a new number is entered; saving reads it as 0.
QString CNetSettingFrame::CorrectedLimit(const QString& text) {
    if (text.startsWith('0') && text.size() > 1) return QStringLiteral("0");
    const long long value = NumberOf(text);
    return value > 2048 || value < 0 ? QStringLiteral("2048") : text;
}

// "0" and "05" become "1", "11" becomes "10", and an empty text is left for the user to fill. The
// bounds are written out here and in the "(1-10)" label, while the spin range and SaveValues use
// kMinTaskMaxNum and kMaxTaskMaxNum, so all of them have to change together.
QString CNetSettingFrame::CorrectedTaskCount(const QString& text) {
    if (text.isEmpty()) return text;
    if ((text.startsWith('0') && text.size() > 1) || NumberOf(text) < 1) return QStringLiteral("1");
    return NumberOf(text) > 10 ? QStringLiteral("10") : text;
}

void CNetSettingFrame::OnEdited(int id) {
    QLineEdit* edit = Edit(id);
    const QString corrected =
        id == IDC_TASK_MAX ? CorrectedTaskCount(edit->text()) : CorrectedLimit(edit->text());
    // Written back only when different, because setText moves the cursor to the end and would
    // disturb typing in the middle of a number.
    if (corrected != edit->text()) edit->setText(corrected);
}

// Proxy fields are stored even while they are disabled, so their contents are not lost when no
// proxy is in use.
bool CNetSettingFrame::SaveValues() {
    g_pNetSetting->Agency_Type = m_proxyType->currentIndex();
    g_pNetSetting->Agency_Addr = Edit(IDC_PROXY_ADDR)->text().toStdU16String();
    g_pNetSetting->Agency_Port = Edit(IDC_PROXY_PORT)->text().toStdU16String();
    g_pNetSetting->User_Name = Edit(IDC_PROXY_USER)->text().toStdU16String();
    g_pNetSetting->User_Password = Edit(IDC_PROXY_PASSWORD)->text().toStdU16String();
    // Clamped again because text set by code does not pass through OnEdited. The clamp is done in
    // long long before the cast, so 5000000000 becomes 2048 instead of wrapping in 32 bits.
    g_pNetSetting->Speed_Down = static_cast<int32_t>(std::clamp(NumberOf(Edit(IDC_SPEED_DOWN)->text()), 0LL, 2048LL));
    g_pNetSetting->Speed_Up = static_cast<int32_t>(std::clamp(NumberOf(Edit(IDC_SPEED_UP)->text()), 0LL, 2048LL));
    // An emptied field counts as 0 here and is raised to kMinTaskMaxNum.
    g_pNetSetting->TaskMaxNum = static_cast<int32_t>(std::clamp(
        NumberOf(Edit(IDC_TASK_MAX)->text()), static_cast<long long>(kMinTaskMaxNum),
        static_cast<long long>(kMaxTaskMaxNum)));
    return true;
}

bool CNetSettingFrame::ShowPage(bool show) {
    setVisible(show);
    return true;
}

// ---- install page ----

CInstallSettingFrame::CInstallSettingFrame(QWidget* parent)
    : CSkinFrameSimple(&kInstallTemplate, parent) {
    for (int id : {IDC_BROWSE_INSTALL, IDC_BROWSE_DOWN}) {
        auto* button = new CSkinButton(QStringLiteral("GeneralButton"), this);
        BindItem(id, button);
        // The captured id pairs each browse button with the edit that receives the chosen folder.
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (id == IDC_BROWSE_INSTALL)
                Browse(IDC_INSTALL_PATH, QStringLiteral("选择游戏默认安装路径："));
            else
                Browse(IDC_DOWN_PATH, QStringLiteral("选择游戏默认下载路径："));
        });
    }
}

QLineEdit* CInstallSettingFrame::Edit(int id) const { return Item<QLineEdit>(this, id); }
QRadioButton* CInstallSettingFrame::Radio(int id) const { return Item<QRadioButton>(this, id); }

bool CInstallSettingFrame::OnInitDialog() {
    CSkinFrameSimple::OnInitDialog();
    LoadValues();
    return true;
}

void CInstallSettingFrame::LoadValues() {
    Edit(IDC_INSTALL_PATH)->setText(QString::fromStdU16String(g_pUserSetting->Path_Install));
    Edit(IDC_DOWN_PATH)->setText(QString::fromStdU16String(g_pUserSetting->Path_Down));
    // A checked auto-exclusive button cannot be unchecked, so the rule is lifted while both states
    // are set. A stored value other than 0 or 1 then shows neither button, and SaveValues leaves
    // it unchanged.
    Radio(IDC_AUTO_INSTALL)->setAutoExclusive(false);
    Radio(IDC_PROMPT_INSTALL)->setAutoExclusive(false);
    Radio(IDC_AUTO_INSTALL)->setChecked(g_pUserSetting->InstallType == 0);
    Radio(IDC_PROMPT_INSTALL)->setChecked(g_pUserSetting->InstallType == 1);
    Radio(IDC_AUTO_INSTALL)->setAutoExclusive(true);
    Radio(IDC_PROMPT_INSTALL)->setAutoExclusive(true);
}

void CInstallSettingFrame::Browse(int editId, const QString& title) {
    // Opens where the folder now is (or would be made), else where the user last looked.
    const QString folder = PickExistingFolder(this, title, Edit(editId)->text());
    // An empty result leaves the old path in place. The chosen folder is not checked here; that
    // happens on saving or when the page is hidden.
    if (!folder.isEmpty()) Edit(editId)->setText(folder);
}

bool CInstallSettingFrame::CheckPath(const QString& path) {
    // A folder must name a readable file system (an absolute path whose nearest existing folder
    // can be asked for its free space) and a place this user may write games into.  Both folders
    // are needed: every new download starts from them.
    const std::string narrow = WideToAnsi(path.toStdU16String());
    // The tests stop at the first failure, so an empty or relative path is refused before the file
    // system is asked anything.
    if (path.isEmpty() || !path.startsWith('/') || GetDiskFreeSpace64(narrow) < 0 ||
        FolderNameUse(narrow) == FolderUse::kNameTooLong || !IsWritableFolder(path)) {
        PopupMessageBox(this, QString(), QStringLiteral("请输入有效路径！"));
        return false;
    }
    qsizetype first = path.indexOf('/');
    const qsizetype back = path.indexOf('\\');
    if (first < 0 || (back >= 0 && back < first)) first = back < 0 ? 0 : back;
    static const QString kForbidden = QStringLiteral(":*?\"<>|");
    // Looks for forbidden characters from index 3 on: "/games/a?b" is refused at index 8.
    for (qsizetype i = std::max<qsizetype>(first, 3); i < path.size(); ++i) {
        if (kForbidden.contains(path[i])) {
            PopupMessageBox(nullptr, QString(),
                            QStringLiteral("文件名请不要使用以下字符之一：?  :  \"  >  <  |  *"));
            return false;
        }
    }
    return true;
}

// Stops at the first bad folder, so the user gets one message at a time, and selects that text
// with the focus on it, ready to be overtyped.
bool CInstallSettingFrame::CheckEdits() {
    for (int id : {IDC_INSTALL_PATH, IDC_DOWN_PATH}) {
        if (!CheckPath(Edit(id)->text())) {
            Edit(id)->selectAll();
            Edit(id)->setFocus();
            return false;
        }
    }
    return true;
}

bool CInstallSettingFrame::SaveValues() {
    // Both folders are checked before either is assigned, so a refusal leaves g_pUserSetting
    // untouched.
    if (!CheckEdits()) return false;
    g_pUserSetting->Path_Install = Edit(IDC_INSTALL_PATH)->text().toStdU16String();
    g_pUserSetting->Path_Down = Edit(IDC_DOWN_PATH)->text().toStdU16String();
    if (Radio(IDC_AUTO_INSTALL)->isChecked())
        g_pUserSetting->InstallType = 0;
    else if (Radio(IDC_PROMPT_INSTALL)->isChecked())
        g_pUserSetting->InstallType = 1;
    return true;
}

bool CInstallSettingFrame::ShowPage(bool show) {
    // The check runs only when a visible page is about to be hidden; hiding one that is already
    // hidden brings up no message. On false the page stays visible, and the caller must not go on
    // to another page.
    if (!show && isVisible() && !CheckEdits()) return false;
    setVisible(show);
    return true;
}
