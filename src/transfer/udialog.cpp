/*
 * Counts down in ticks of 100 ms and ends the dialog with IDOK unless the user answers first.
 * OnInitDialog loads the bar's look, sets its range and starts the timer; from then on OnTimer
 * advances m_nTicks, which drives the bar, the text and the end. Both buttons and the timer finish
 * through done(), so the result code alone carries the answer.
 */
#include "transfer/udialog.h"

#include "platform/markup.h"
#include "skin/skinbutton.h"
#include "skin/skinface.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"

namespace {

const DialogItem kItems[] = {
    {CUDialog::kProgress, DialogItemKind::Static, "", 18, 37, 267, 8},
    {CUDialog::kCountdown, DialogItemKind::Static, "10秒后自动关机", 18, 24, 60, 8},
    {IDOK, DialogItemKind::Button, "立即关机", 58, 55, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "稍后关机", 189, 55, 50, 14},
};
const DialogTemplate kTemplate{302, 80, "自动关机提示", "MS Shell Dlg", 8, kItems};

constexpr int kTickMs = 100;
constexpr int kLastTick = 100;

}  // namespace

CUDialog::CUDialog(QWidget* parent)
    : CPopupDialog(&kTemplate, parent),
      m_progress(new CSkinProgress(this)),
      m_now(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_later(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_countdown(new CSkinStatic(this)) {
    BindItem(kProgress, m_progress);
    BindItem(kCountdown, m_countdown);
    BindItem(IDOK, m_now);
    BindItem(IDCANCEL, m_later);
    connect(m_now, &QAbstractButton::clicked, this, [this] { done(IDOK); });
    connect(m_later, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CUDialog::OnTimer);
}

bool CUDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("自动关机提示"));
    CPopupDialog::OnInitDialog();
    // The countdown's own face gives the progress bar its look; without it the bar keeps its
    // default one.
    platform::CMarkup xml;
    if (OpenSkinFace(QStringLiteral("UDialog"), "Dialog", xml)) {
        while (xml.FindElem())
            if (xml.GetTagName() == "Progress")
                m_progress->LoadSkin(QString::fromStdString(xml.GetData()));
    }
    m_progress->SetRange(0, kLastTick, 0);
    m_timer.start();
    return true;
}

void CUDialog::OnTimer() {
    ++m_nTicks;
    m_progress->SetPos(m_nTicks);
    // The text changes once a second, on every tenth tick: tick 10 gives 10 - 1 = 9, tick 100
    // gives 0.
    if (m_nTicks % 10 == 0)
        m_countdown->setText(QStringLiteral("%1秒后自动关机").arg(10 - m_nTicks / 10));
    // Tick 100 brings the position to the end of the range and the text to 0; tick 101 closes, so
    // both stay visible for one more interval.
    if (m_nTicks > kLastTick) {
        m_timer.stop();
        done(IDOK);
    }
}
