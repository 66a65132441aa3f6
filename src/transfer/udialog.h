#pragma once
// The ten-second countdown before the machine is switched off after the transfers: ends with
// IDOK by itself after ten seconds or by "立即关机", with IDCANCEL by "稍后关机" or the close
// button.

#include "skin/popupdialog.h"

#include <QTimer>

class CSkinButton;
class CSkinProgress;
class CSkinStatic;

class CUDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId { kProgress = 1165, kCountdown = 1158 };

    explicit CUDialog(QWidget* parent = nullptr);

    // One 100 ms tick of the countdown.
    void OnTimer();
    int Ticks() const { return m_nTicks; }
    CSkinStatic* CountdownText() const { return m_countdown; }
    CSkinProgress* ProgressBar() const { return m_progress; }

protected:
    bool OnInitDialog() override;

private:
    CSkinProgress* m_progress;
    CSkinButton* m_now;
    CSkinButton* m_later;
    CSkinStatic* m_countdown;
    QTimer m_timer;
    int m_nTicks = 0;
};
