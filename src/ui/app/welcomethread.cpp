/*
 * Shows a splash window with a picture, a status line and a progress bar that glides towards its
 * target. CWelcomeThread owns the dialog and moves through the phases Created, Running and Ended
 * under m_lock. Progress and text may come from other threads: calls on the object's own thread
 * reach the dialog directly, others are queued to it while running, and after Quit they are
 * dropped. The dialog keeps positions in tenths of a percent, and its timer moves the bar.
 */
#include "ui/app/welcomethread.h"

#include "common/debuglog.h"
#include "platform/markup.h"
#include "skin/drawhelpers.h"
#include "skin/skinface.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>

CWelcomeThread* g_pWelcomeThread = nullptr;

namespace {

const DialogItem kItems[] = {
    {CWelcomeDialog::IDC_PROGRESS, DialogItemKind::Custom, "", 10, 120, 280, 8},
    {CWelcomeDialog::IDC_STATUS, DialogItemKind::Static, "静态", 10, 132, 280, 10},
};
const DialogTemplate kTemplate{300, 150, "", "宋体", 9, kItems};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CWelcomeDialog

CWelcomeDialog::CWelcomeDialog(QWidget* parent) : CSkinDialog(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("WelcomeAlphaDialog");
    // No task-bar entry, no frame.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    BindItem(IDC_PROGRESS, &m_progress);
    BindItem(IDC_STATUS, &m_status);
}

// Ignores the name passed in and reads the face set in the constructor. Returns false if that face
// can't be opened.
bool CWelcomeDialog::LoadSkin(const QString& /*name*/) {
    platform::CMarkup xml;
    if (!OpenSkinFace(m_strFaceName, "Dialog", xml)) return false;
    int progressLeft = 0, progressTop = 0, progressWidth = 0;
    int statusLeft = 0, statusTop = 0, statusWidth = 0;
    // Positions are collected first and applied after the loop, so the order of the keys in the
    // skin doesn't matter. A missing key leaves its 0.
    const std::pair<const char*, int*> numbers[] = {
        {"ProgressPosLeft", &progressLeft}, {"ProgressPosTop", &progressTop},
        {"ProgressWidth", &progressWidth},  {"StatusPosLeft", &statusLeft},
        {"StatusPosTop", &statusTop},       {"StatusWidth", &statusWidth},
    };
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const std::string value = xml.GetData();
        if (key == "BackImage") {
            m_pBackImage = FaceImage(value);
        } else if (key == "Progress") {
            m_progress.LoadSkin(QString::fromStdString(value));
        } else if (key == "Alpha") {
            m_bLayered = FaceNumber(value) != 0;
        } else {
            for (const auto& [name, target] : numbers) {
                if (key == name) *target = FaceNumber(value);
            }
        }
    }
    if (m_pBackImage) resize(m_pBackImage->Width(), m_pBackImage->Height());
    // The bar keeps the height it has at this point, since the skin gives only left, top and
    // width.
    m_progress.setGeometry(progressLeft, progressTop, progressWidth, m_progress.height());
    m_status.setGeometry(statusLeft, statusTop, statusWidth, 20);
    return true;
}

// With a cache, renders the picture into a fresh transparent image and leaves target alone;
// otherwise draws straight to target. False means nothing was drawn, and paintEvent then fills the
// window with the palette colour.
bool CWelcomeDialog::DrawSkin(QPainter* target, QImage* cache) {
    if (!m_pBackImage) return false;
    const QRect area = rect();
    if (cache != nullptr) {
        *cache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        if (cache->isNull()) return false;
        cache->fill(Qt::transparent);
        QPainter painter(cache);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, m_pBackImage->Frame());
        return true;
    }
    if (target == nullptr) return false;
    target->drawImage(area, m_pBackImage->Frame());
    return true;
}

// The window stays a plain rectangle; its visible shape comes from the picture's alpha, not from a
// mask.
void CWelcomeDialog::UpdateRegion(const QImage& /*cache*/) {
    clearMask();
}

bool CWelcomeDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("Tovi"));
    CSkinDialog::OnInitDialog();
    // The per-pixel alpha of the picture reaches the screen only through a translucent window,
    // which must be asked for before the window is made: the splash is initialised before it is
    // first shown.
    if (m_bLayered) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    m_status.SetTextColor(Qt::white);
    m_status.setText(QStringLiteral("正在启动..."));
    m_status.SetCaptionFormat(DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    m_progress.SetRange(0, kRange, m_nCurrent);
    Redraw();
    raise();
    activateWindow();
    m_timer.start(kTickMs, this);
    return true;
}

void CWelcomeDialog::SetStatusText(const QString& text) {
    m_strStatus = text;
    if (!IsDialogCreated()) return;
    m_status.setText(text);
    Redraw();
}

void CWelcomeDialog::Redraw() {
    // repaint() draws before it returns, so a visible splash changes even while the event loop is
    // held up by start-up work.
    if (isVisible())
        repaint();
    else
        update();
}

// Completes the previous step at once and leaves the new one to the timer. With the bar at 150 and
// the target at 300, a call with 50 jumps the bar to 300 and sets the target to 500.
void CWelcomeDialog::OnSplashProgress(int percent) {
    if (m_nCurrent < m_nTarget) {
        m_nCurrent = m_nTarget;
        m_progress.SetPos(m_nCurrent);
    }
    m_nTarget = percent * 10;
}

void CWelcomeDialog::OnTimer() {
    // Moves at most kStep per tick and lands exactly on the target. A target at or below the
    // current position leaves the bar still, so it never runs backwards here.
    if (m_nCurrent + kStep < m_nTarget)
        m_nCurrent += kStep;
    else if (m_nCurrent < m_nTarget)
        m_nCurrent = m_nTarget;
    else
        return;
    m_progress.SetPos(m_nCurrent);
    Redraw();
}

void CWelcomeDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId())
        OnTimer();
    else
        CSkinDialog::timerEvent(event);
}

// Refuses close requests, so the splash stays until CWelcomeThread deletes it.
void CWelcomeDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void CWelcomeDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The picture replaces what was there, its alpha included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The picture is rendered on the first successful paint and reused from m_cache afterwards.
    if (!m_cache.isNull() || DrawSkin(nullptr, &m_cache))
        painter.drawImage(0, 0, m_cache);
    else
        painter.fillRect(rect(), palette().window());
}

// ---------------------------------------------------------------------------------------------
// CWelcomeThread

CWelcomeThread::CWelcomeThread() : m_dialog(new CWelcomeDialog) {
    g_pWelcomeThread = this;
}

CWelcomeThread::~CWelcomeThread() {
    // Clears the global only if it still points here, so a newer instance stays registered.
    if (g_pWelcomeThread == this) g_pWelcomeThread = nullptr;
    delete m_dialog;
}

// Works once, from the Created phase; a later call, or one after Quit, returns false. It must run
// on the GUI thread, as it initialises and shows a widget.
bool CWelcomeThread::Start() {
    std::lock_guard lock(m_lock);
    if (m_phase != Phase::Created) return false;
    m_dialog->InitDialog();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_dialog->frameGeometry();
        // Centres within the available area, which leaves out space taken by panels, and does so
        // before show() so the window doesn't appear elsewhere first.
        frame.moveCenter(screen->availableGeometry().center());
        m_dialog->move(frame.topLeft());
    }
    m_dialog->show();
    m_phase = Phase::Running;
    return true;
}

bool CWelcomeThread::OnSplashThread() const {
    return QThread::currentThread() == thread();
}

bool CWelcomeThread::IsRunning() const {
    std::lock_guard lock(m_lock);
    return m_phase == Phase::Running;
}

void CWelcomeThread::SetProgress(int percent) {
    WriteDebugLog("CWelcomeThread::SetProgress %d", percent);
    std::lock_guard lock(m_lock);
    if (m_phase == Phase::Created) {
        // Before Start there is no window to animate, so only the target is recorded, in tenths of
        // a percent.
        m_dialog->SetTarget(percent * 10);
    } else if (m_phase == Phase::Running && OnSplashThread()) {
        // The start-up's own steps come while this thread is busy with them: shown at once,
        // since a queued call would only run after the splash has gone.
        m_dialog->OnSplashProgress(percent);
        m_dialog->Redraw();
    } else if (m_phase == Phase::Running) {
        QMetaObject::invokeMethod(
            this,
            [this, percent] {
                if (m_dialog != nullptr) m_dialog->OnSplashProgress(percent);
            },
            Qt::QueuedConnection);
    }
}

void CWelcomeThread::SetStatusText(const QString& text) {
    std::lock_guard lock(m_lock);
    if (m_phase == Phase::Created || (m_phase == Phase::Running && OnSplashThread())) {
        m_dialog->SetStatusText(text);
    } else if (m_phase == Phase::Running) {
        // The text is captured by value because the call runs later, when the caller's string may
        // be gone.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (m_dialog != nullptr) m_dialog->SetStatusText(text);
            },
            Qt::QueuedConnection);
    }
}

// May be called from another thread and more than once. Ending the phase first makes later updates
// do nothing and keeps a second deletion from being queued; the queued call deletes the dialog on
// the thread it belongs to, behind updates already posted.
void CWelcomeThread::Quit() {
    std::lock_guard lock(m_lock);
    if (m_phase == Phase::Ended) return;
    m_phase = Phase::Ended;
    QMetaObject::invokeMethod(this, &CWelcomeThread::EndOnGuiThread, Qt::QueuedConnection);
}

void CWelcomeThread::EndOnGuiThread() {
    CWelcomeDialog* dialog = nullptr;
    {
        // The pointer is taken and cleared under the lock but deleted outside it, so the dialog's
        // destructor doesn't run with m_lock held. The null left behind makes the delete in
        // ~CWelcomeThread harmless.
        std::lock_guard lock(m_lock);
        dialog = m_dialog;
        m_dialog = nullptr;
    }
    delete dialog;
}
