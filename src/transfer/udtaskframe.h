#pragma once

#include "skin/skinbutton.h"
#include "skin/skinframe.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"

#include <QFont>
#include <QString>

#include <cstdint>

// The strip of one task on the main window's status strip, 220 by 44 pixels: the game's picture,
// the task's name, a status line, a progress bar and the start, pause and delete buttons.  A
// download strip (mode 0) mirrors a download and lets the user start, pause or delete it; an
// install strip (mode 1) shows an installation's progress and has no buttons.
//
// The main window creates and destroys strips, on the GUI thread only.  Other threads reach a
// strip through the main window's TaskStripRegistry, by the id it gave the strip.
//
// Face keys (a "Dialog" face, "UDTaskFrame"), read in document order:
//   TaskLeftImage, TaskMiddleImage, TaskRightImage   the background
//   StartButton, PauseButton, DeleteButton           the buttons' faces
//   Progress                                         the progress bar's face
//   DefaultIcon                                      kept, not drawn
class CUDTaskFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum ControlId {
        IDC_START = 1002,
        IDC_DELETE = 1003,
        IDC_PAUSE = 1019,
        IDC_NAME = 1108,
        IDC_STATUS = 1110,
        IDC_PROGRESS = 1113,
        IDC_ICON = 1117,
    };
    enum Mode { kDownloadMode = 0, kInstallMode = 1 };
    enum State { kStopped = 0, kRunning = 1 };

    static constexpr int kWidth = 220;
    static constexpr int kHeight = 44;

    // taskId: the game id; it selects the picture.  Mode 0, state 1.
    CUDTaskFrame(uint32_t taskId, const QString& name);

    // Builds the strip's window under parent (null: none yet; the status strip adopts it) and
    // initialises it.  Always true.
    bool Create(QWidget* parent);

    // WM_TASK_MODE: 0 shows the delete button and the start or pause button by the state, 1
    // hides all three; any other value is only stored.  wParam is not used.
    void OnSetTaskMode(uintptr_t wParam, intptr_t mode);
    // WM_TASK_PROGRESS: the bar's position, percent 0..100.
    void OnTaskProgress(int percent);
    // WM_TASK_STATE: 0 shows the start button, 1 the pause button; other values only stored.
    void OnTaskState(int state);
    // WM_TASK_TEXT: the status line.
    void OnTaskText(const QString& text);

    uint32_t TaskId() const { return m_nTaskId; }
    const QString& Name() const { return m_strName; }
    int TaskMode() const { return m_nMode; }
    int TaskState() const { return m_nState; }
    const QString& DefaultIconName() const { return m_strDefaultIcon; }
    CSkinButton* StartButton() { return &m_btnStart; }
    CSkinButton* PauseButton() { return &m_btnPause; }
    CSkinButton* DeleteButton() { return &m_btnDelete; }
    CSkinProgress* ProgressBar() { return &m_progress; }
    CSkinStatic* Icon() { return &m_icon; }
    CSkinStatic* NameText() { return &m_name; }
    CSkinStatic* StatusText() { return &m_status; }

    bool LoadSkin(const QString& name) override;
    // The three background images, the middle one tiled; false, drawing nothing, when one is
    // missing.
    bool DrawSkin(QPainter* target, QImage* cache) override;
    // A rectangle with 4-by-4 rounded corners.
    void UpdateRegion(const QImage& cache) override;

signals:
    // A button asks the main window for WM_TASK_START, WM_TASK_STOP or WM_TASK_DELETE (the
    // buttons of a download strip), or WM_TASKSTRIP_REMOVE (the user left an installation).
    // Start, stop and delete are emitted from the click, so with a direct connection the whole
    // command (its questions included) runs before the click returns; WM_TASKSTRIP_REMOVE is
    // emitted from the event loop after the click.  A receiver that removes the strip must
    // destroy it with deleteLater(), never delete it inside the signal.
    void taskCommand(uint32_t message, CUDTaskFrame* strip);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutControls();
    void LoadIcon();
    void ShowStateButtons();
    void OnStart();
    void OnPause();
    void OnDelete();

    CSkinButton m_btnDelete{QStringLiteral("GeneralButton")};
    CSkinButton m_btnStart{QStringLiteral("GeneralButton")};
    CSkinButton m_btnPause{QStringLiteral("GeneralButton")};
    CSkinProgress m_progress;
    CSkinStatic m_icon;
    CSkinStatic m_name;
    CSkinStatic m_status;
    QString m_strName;
    QString m_strDefaultIcon;
    uint32_t m_nTaskId = 0;
    int m_nMode = kDownloadMode;
    int m_nState = kRunning;
    QFont m_textFont;
    SkinImagePtr m_pLeft, m_pMiddle, m_pRight;
};
