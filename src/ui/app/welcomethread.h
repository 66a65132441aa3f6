#pragma once

#include "skin/skindialog.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <mutex>

// The start-up splash: a background picture, a progress bar and one line of status text.  The
// bar moves towards the progress it was given by 7 tenths of a percent every 100 ms, so it keeps
// moving while the start-up works.  The user cannot close it.
//
// Face keys (a "Dialog" face, "WelcomeAlphaDialog"), read in document order:
//   BackImage                                  the background; the window takes its size
//   Progress                                   the progress bar's face
//   ProgressPosLeft, ProgressPosTop, ProgressWidth, StatusPosLeft, StatusPosTop, StatusWidth
//                                              where the bar and the status line stand
//   Alpha                                      non-zero: the picture's alpha shows the desktop
// GUI thread only; other threads go through CWelcomeThread.
class CWelcomeDialog : public CSkinDialog {
    Q_OBJECT

public:
    enum ControlId { IDC_PROGRESS = 1157, IDC_STATUS = 1089 };
    // Progress is kept in tenths of a percent.
    static constexpr int kRange = 1000;
    static constexpr int kStep = 7;
    static constexpr int kTickMs = 100;

    explicit CWelcomeDialog(QWidget* parent = nullptr);

    // Stores the text; once the window is built the status line shows it.
    void SetStatusText(const QString& text);
    const QString& StatusText() const { return m_strStatus; }
    // Repaints the splash now.
    void Redraw();

    // A new progress value in percent: a step still being animated is completed at once, then
    // the bar moves towards percent x 10.
    void OnSplashProgress(int percent);
    // Sets the progress to reach without completing the previous step (before the splash runs).
    void SetTarget(int tenths) { m_nTarget = tenths; }
    int Target() const { return m_nTarget; }
    int Current() const { return m_nCurrent; }
    // One animation step: 7 tenths closer to the target, or the target when nearer than that.
    void OnTimer();

    bool IsLayered() const { return m_bLayered; }
    CSkinProgress* ProgressBar() { return &m_progress; }
    CSkinStatic* StatusLine() { return &m_status; }

    bool LoadSkin(const QString& name) override;
    // The back image stretched over the window; false, drawing nothing, without one.
    bool DrawSkin(QPainter* target, QImage* cache) override;
    // The splash keeps its rectangle (a layered splash is shaped by its picture's alpha).
    void UpdateRegion(const QImage& cache) override;

    // Only the start-up ends the splash.
    void reject() override {}

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    CSkinProgress m_progress;
    int m_nTarget = 0;
    int m_nCurrent = 0;
    bool m_bLayered = false;
    QString m_strStatus;
    CSkinStatic m_status;
    SkinImagePtr m_pBackImage;
    QBasicTimer m_timer;
};

// The splash's owner and the start-up's way to it.  Created on the GUI thread, which shows the
// splash while the update check runs on a worker.  SetProgress, SetStatusText and Quit may be
// called from any thread: before Start they change the splash directly; afterwards calls of the
// GUI thread (the start-up's steps, made while it is busy) show at once, and calls of other
// threads are queued to the GUI thread (in the order they were made); after Quit they are
// dropped.
//
// The object is owned by the one who created it (the application's start-up) and deleted on the
// GUI thread once every thread that may call it has ended.  Its constructor makes it the
// process-wide splash (g_pWelcomeThread), its destructor clears that.
class CWelcomeThread : public QObject {
    Q_OBJECT

public:
    CWelcomeThread();
    ~CWelcomeThread() override;

    // Builds the splash, centres it on the screen, shows it and starts its animation.  GUI
    // thread; false when it already ran.
    bool Start();
    // Progress in percent 0..100.  Logs "CWelcomeThread::SetProgress %d".
    void SetProgress(int percent);
    void SetStatusText(const QString& text);
    // Ends the splash: the window closes once the GUI thread handles it.
    void Quit();

    bool IsRunning() const;
    // GUI thread: the splash window, null once it has ended.
    CWelcomeDialog* Dialog() const { return m_dialog; }

private:
    enum class Phase { Created, Running, Ended };

    void EndOnGuiThread();
    bool OnSplashThread() const;

    mutable std::mutex m_lock;  // guards m_phase, and the dialog while it is not yet running
    Phase m_phase = Phase::Created;
    CWelcomeDialog* m_dialog = nullptr;  // owned; deleted when the splash ends
};

// The process-wide splash, or null.
extern CWelcomeThread* g_pWelcomeThread;
