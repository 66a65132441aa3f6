/*
 * Shows one task as a small strip, turning its mode and state into visible buttons and the clicks
 * into taskCommand signals. Create initialises the window; OnInitDialog then fills the controls,
 * applies the face and places everything. After that the OnTask handlers and OnSetTaskMode push
 * changes in, while OnStart, OnPause and OnDelete send requests out. The strip does none of the
 * task's work itself: m_nMode and m_nState hold what it was last told.
 */
#include "transfer/udtaskframe.h"

#include "platform/markup.h"
#include "services/gameinfo.h"
#include "services/gamelibrary.h"
#include "services/servicemessages.h"
#include "skin/drawhelpers.h"
#include "skin/messagebox.h"
#include "skin/skinface.h"

#include <QPainter>
#include <QTimer>

namespace {

// Child window, "MS Shell Dlg" 8, 300 by 44 dialog units; every control is drawn by the strip and
// placed by LayoutControls, so only the buttons' sizes count here.
const DialogItem kItems[] = {
    {CUDTaskFrame::IDC_PAUSE, DialogItemKind::Button, "", 282, 10, 8, 8},
    {CUDTaskFrame::IDC_START, DialogItemKind::Button, "", 282, 10, 8, 8},
    {CUDTaskFrame::IDC_DELETE, DialogItemKind::Button, "", 282, 0, 8, 8},
    {CUDTaskFrame::IDC_ICON, DialogItemKind::Custom, "", 3, 1, 27, 25},
    {CUDTaskFrame::IDC_STATUS, DialogItemKind::Custom, "", 31, 17, 113, 8},
    {CUDTaskFrame::IDC_PROGRESS, DialogItemKind::Custom, "", 31, 10, 103, 7},
    {CUDTaskFrame::IDC_NAME, DialogItemKind::Custom, "", 31, 1, 103, 8},
};
const DialogTemplate kTemplate{300, 44, "", "MS Shell Dlg", 8, kItems};

// The picture shown when the game has none of its own.
const QString kDefaultIconFile = QStringLiteral("res/下载状态区_任务_默认图片.png");

}  // namespace

// The controls are members, not heap children: they are destroyed before the QWidget base, which
// therefore finds none of them left to delete.
CUDTaskFrame::CUDTaskFrame(uint32_t taskId, const QString& name)
    : CSkinFrame(&kTemplate, nullptr), m_strName(name), m_nTaskId(taskId) {
    m_strFaceName = QStringLiteral("UDTaskFrame");
    BindItem(IDC_DELETE, &m_btnDelete);
    BindItem(IDC_START, &m_btnStart);
    BindItem(IDC_PAUSE, &m_btnPause);
    BindItem(IDC_PROGRESS, &m_progress);
    BindItem(IDC_ICON, &m_icon);
    BindItem(IDC_NAME, &m_name);
    BindItem(IDC_STATUS, &m_status);
    connect(&m_btnStart, &QAbstractButton::clicked, this, &CUDTaskFrame::OnStart);
    connect(&m_btnPause, &QAbstractButton::clicked, this, &CUDTaskFrame::OnPause);
    connect(&m_btnDelete, &QAbstractButton::clicked, this, &CUDTaskFrame::OnDelete);
}

bool CUDTaskFrame::Create(QWidget* parent) {
    if (parent != nullptr) setParent(parent);
    InitDialog();
    return true;
}

bool CUDTaskFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_icon.SetDrawStyle(1);
    // A COLORREF keeps red in its lowest byte, so 0xFFFCED is red 0xED, green 0xFC and blue 0xFF.
    m_icon.SetFillColor(ColorFromColorRef(0xFFFCED));
    m_icon.SetBorderColor(ColorFromColorRef(0xE4D890));
    LoadIcon();
    m_name.setText(m_strName);
    setGeometry(0, 0, kWidth, kHeight);
    m_btnStart.setVisible(true);
    m_btnPause.setVisible(false);

    m_textFont = font();
    m_textFont.setPixelSize(11);
    m_textFont.setWeight(QFont::Thin);
    // The font is passed by address. As a member, m_textFont keeps that address valid while the
    // strip is in use, which a local font would not.
    m_name.SetCaptionFont(&m_textFont);
    m_status.SetCaptionFont(&m_textFont);

    SetSkin(m_strFaceName);
    // Placing comes last because it aligns the buttons by their current widths; a face that
    // changed a width afterwards would leave them off their margin.
    LayoutControls();
    return true;
}

// Falls back to the default picture in three cases: there is no library, the library does not know
// the id, or the game's own image fails to load.
void CUDTaskFrame::LoadIcon() {
    GAMEINFO game;
    CGameLibrary* library = GameLibrary();
    if (library != nullptr && library->GetGame(static_cast<int32_t>(m_nTaskId), &game) &&
        m_icon.LoadImageFile(QString::fromStdU16String(game.IconFile)))
        return;
    m_icon.LoadImageFile(kDefaultIconFile);
}

// Only the top and bottom are trimmed, so w is the full strip width. The buttons are aligned to
// the right by their own width: in a 220 pixel strip a 16 pixel start button lands at 220 - 16 - 5
// = 199. Start and pause share one place, since the handlers show one and hide the other.
void CUDTaskFrame::LayoutControls() {
    const QRect client = rect().adjusted(0, 1, 0, -1);
    const int w = client.width();
    m_icon.setGeometry(client.left() + 5, 2, 40, 40);
    m_name.setGeometry(47, client.top(), 155, 13);
    m_status.setGeometry(47, 27, 170, 13);
    m_progress.setGeometry(47, 16, 155, 11);
    m_btnDelete.move(w - m_btnDelete.width() - 4, 0);
    m_btnStart.move(w - m_btnStart.width() - 5, 16);
    m_btnPause.move(w - m_btnPause.width() - 5, 16);
}

void CUDTaskFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // A resize can arrive before the controls are ready; it is skipped then, and OnInitDialog
    // places them itself.
    if (m_bInitialised) LayoutControls();
}

// The name is stored even when the face cannot be opened, while images and button faces stay as
// they were. Unknown tags are passed over, a key missing from the face keeps its earlier value,
// and of a repeated key the last one counts.
bool CUDTaskFrame::LoadSkin(const QString& name) {
    m_strFaceName = name;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const std::string value = xml.GetData();
        const QString text = QString::fromStdString(value);
        if (key == "TaskLeftImage")
            m_pLeft = FaceImage(value);
        else if (key == "TaskMiddleImage")
            m_pMiddle = FaceImage(value);
        else if (key == "TaskRightImage")
            m_pRight = FaceImage(value);
        else if (key == "StartButton")
            m_btnStart.SetSkin(text);
        else if (key == "DeleteButton")
            m_btnDelete.SetSkin(text);
        else if (key == "PauseButton")
            m_btnPause.SetSkin(text);
        else if (key == "DefaultIcon")
            m_strDefaultIcon = text;
        else if (key == "Progress")
            m_progress.LoadSkin(text);
    }
    return true;
}

bool CUDTaskFrame::DrawSkin(QPainter* target, QImage* cache) {
    if (!m_pLeft || !m_pMiddle || !m_pRight) return false;
    return DrawBandPicture(target, cache, size(), *m_pLeft, *m_pMiddle, *m_pRight);
}

void CUDTaskFrame::UpdateRegion(const QImage& /*cache*/) {
    // Corner ellipses 4 by 4 over the rectangle one pixel larger than the strip.
    setMask(RoundedRectRegion(QRectF(0, 0, width() + 1, height() + 1), 2));
}

// A state other than the two known ones leaves both buttons as they are.
void CUDTaskFrame::ShowStateButtons() {
    if (m_nState == kStopped) {
        m_btnStart.setVisible(true);
        m_btnPause.setVisible(false);
    } else if (m_nState == kRunning) {
        m_btnStart.setVisible(false);
        m_btnPause.setVisible(true);
    }
}

void CUDTaskFrame::OnSetTaskMode(uintptr_t /*wParam*/, intptr_t mode) {
    m_nMode = static_cast<int>(mode);
    if (m_nMode == kDownloadMode) {
        m_btnDelete.setVisible(true);
        // Install mode hid the buttons but left m_nState alone, so coming back shows the one that
        // fits the last state received.
        ShowStateButtons();
    } else if (m_nMode == kInstallMode) {
        m_btnDelete.setVisible(false);
        m_btnStart.setVisible(false);
        m_btnPause.setVisible(false);
    }
}

void CUDTaskFrame::OnTaskProgress(int percent) {
    m_progress.SetPos(percent);
}

void CUDTaskFrame::OnTaskState(int state) {
    m_nState = state;
    ShowStateButtons();
}

void CUDTaskFrame::OnTaskText(const QString& text) {
    m_status.setText(text);
}

void CUDTaskFrame::OnStart() {
    m_btnStart.setVisible(false);
    m_btnPause.setVisible(true);
    // Sent after the swap: a directly connected receiver may call OnTaskState inside the signal,
    // and swapping afterwards would overwrite its answer. m_nState is not touched here; it changes
    // only through OnTaskState.
    emit taskCommand(WM_TASK_START, this);
}

void CUDTaskFrame::OnPause() {
    m_btnStart.setVisible(true);
    m_btnPause.setVisible(false);
    // If the receiver cannot stop the task, OnTaskState(kRunning) brings the pause button back.
    emit taskCommand(WM_TASK_STOP, this);
}

void CUDTaskFrame::OnDelete() {
    if (m_nMode == kDownloadMode) {
        emit taskCommand(WM_TASK_DELETE, this);
    } else if (m_nMode == kInstallMode) {
        // The strip is the context object of the posted call below, so Qt drops the call if the
        // strip is destroyed before the event loop reaches it.
        const QString title = QStringLiteral("安装《%1》").arg(m_strName);
        if (PopupMessageBox(nullptr, title, QStringLiteral("确认退出安装吗?"), MB_OKCANCEL) != IDOK)
            return;
        // Posted: the main window removes the strip after this click has returned.
        QTimer::singleShot(0, this, [this] { emit taskCommand(WM_TASKSTRIP_REMOVE, this); });
    }
}
