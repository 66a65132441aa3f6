/*
 * Shows task widgets side by side in a band that scrolls between two buttons. CStateFrame holds
 * the buttons and a CStateTaskFrame row placed between them, and turns clicks, double clicks and
 * the wheel into scroll calls on the row. The row keeps its tasks in order and derives two
 * can-scroll flags from its content width, visible width and offset. After its calls into the row
 * the band copies those flags to the buttons with UpdateButtons.
 */
#include "ui/app/stateframe.h"

#include "platform/markup.h"
#include "skin/drawhelpers.h"
#include "skin/skinface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Gap before the first task and after every task, in pixels.
constexpr int kGap = 3;

// Child window with the two scroll buttons; the layout places them, their faces size them.
const DialogItem kBandItems[] = {
    {CStateFrame::IDC_SCROLL_LEFT, DialogItemKind::Button, "", 2, 2, 8, 28},
    {CStateFrame::IDC_SCROLL_RIGHT, DialogItemKind::Button, "", 390, 2, 8, 28},
};
const DialogTemplate kBandTemplate{400, 32, "", "MS Shell Dlg", 8, kBandItems};

// The row has no controls of its own.
const DialogTemplate kRowTemplate{200, 28, "", "MS Shell Dlg", 8, {}};

// The right edge of a window as the row counts it: one past its last column.
int RightEdge(const QWidget* window) {
    return window->x() + window->width();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CStateTaskFrame

CStateTaskFrame::CStateTaskFrame(QWidget* parent) : CSkinFrameSimple(&kRowTemplate, parent) {}

CStateTaskFrame::~CStateTaskFrame() {
    // The tasks still here die with the row, after this part of it.
    for (const Task& task : m_tasks) {
        // Without this, a dying child's destroyed signal would call OnTaskDestroyed when m_tasks
        // is already gone.
        if (task.window) disconnect(task.window, nullptr, this, nullptr);
    }
}

QWidget* CStateTaskFrame::GetTask(int index) const {
    if (index < 0 || index >= GetTaskCount()) return nullptr;
    return m_tasks[static_cast<size_t>(index)].window;
}

void CStateTaskFrame::AddTask(QWidget* task) {
    if (task == nullptr) return;
    // A task is listed once; adding it again changes nothing.
    for (const Task& listed : m_tasks) {
        if (listed.key == task) return;
    }
    const QWidget* last = m_tasks.empty() ? nullptr : m_tasks.back().window.data();
    // The last task's x already includes the scroll shift, so the new one lines up in a scrolled
    // row too.
    const int x = last != nullptr ? RightEdge(last) + kGap : kGap;
    task->setParent(this);
    task->move(x, 0);
    // The leading gap is counted once: tasks of 100 and 50 pixels give 3 + 103 + 53 = 159.
    // Removing both leaves 3, not 0, so the gap is not added again later.
    if (m_nContentWidth == 0) m_nContentWidth = kGap;
    m_nContentWidth += task->width() + kGap;
    m_tasks.push_back({task, task, task->width()});
    connect(task, &QObject::destroyed, this, &CStateTaskFrame::OnTaskDestroyed);
    task->show();
    if (m_nVisibleWidth + m_nOffset < m_nContentWidth) m_bCanScrollRight = true;
}

// Takes the task off the list and closes its gap, but does not hide it, delete it or change its
// parent.
void CStateTaskFrame::RemoveTask(QWidget* task) {
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].key != task) continue;
        // A removed task may be destroyed later; the row must not hear of it then.
        disconnect(task, &QObject::destroyed, this, &CStateTaskFrame::OnTaskDestroyed);
        RemoveAt(i, task->x(), task->width());
        break;
    }
    CheckOffsetAfterRemoval();
}

void CStateTaskFrame::OnTaskDestroyed(QObject* task) {
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].key != task) continue;
        // The window is being destroyed: its place and width are the ones it was given.
        int left = kGap - m_nOffset;
        // With offset 40 and earlier widths of 100 and 50, the left edge is 3 - 40 + 103 + 53 =
        // 119.
        for (size_t j = 0; j < i; ++j) left += m_tasks[j].width + kGap;
        RemoveAt(i, left, m_tasks[i].width);
        CheckOffsetAfterRemoval();
        return;
    }
}

void CStateTaskFrame::RemoveAt(size_t index, int left, int width) {
    m_nContentWidth -= width + kGap;
    m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(index));
    int x = left;
    // After the erase, index names the task that followed; it and those behind it are laid out
    // again from the freed left edge.
    for (size_t i = index; i < m_tasks.size(); ++i) {
        Task& next = m_tasks[i];
        if (!next.window) continue;
        next.window->move(x, 0);
        // Kept up to date because OnTaskDestroyed relies on the stored widths when a window can no
        // longer be asked.
        next.width = next.window->width();
        x += next.width + kGap;
    }
}

// Removal can leave the offset too large. If everything fits, the row returns to the start; if the
// content now ends left of the visible edge, it is pulled back to that edge. With 300 visible, 400
// of content and offset 150, 400 < 450, so the offset becomes 100. The left flag stays as it is
// there, since the new offset is still above 0.
void CStateTaskFrame::CheckOffsetAfterRemoval() {
    const int v = m_nVisibleWidth;
    const int c = m_nContentWidth;
    const int o = m_nOffset;
    if (v >= c) {
        ScrollContent(o, 0);
        m_nOffset = 0;
        m_bCanScrollLeft = false;
        m_bCanScrollRight = false;
        update();
    } else if (c < o + v) {
        ScrollContent(o, c - v);
        m_nOffset = c - v;
        m_bCanScrollRight = false;
        update();
    }
}

// The largest useful offset: 159 of content in 100 visible gives 59, and content that fits gives
// 0.
int CStateTaskFrame::EndOffset() const {
    return m_nContentWidth > m_nVisibleWidth ? m_nContentWidth - m_nVisibleWidth : 0;
}

void CStateTaskFrame::ScrollContent(int oldOffset, int newOffset) {
    // Moves the tasks with the picture, as the window's scroll operation does.
    if (oldOffset != newOffset) scroll(oldOffset - newOffset, 0);
}

void CStateTaskFrame::ScrollLeft(int pixels) {
    const int newOffset = std::max(0, m_nOffset - pixels);
    ScrollContent(m_nOffset, newOffset);
    m_nOffset = newOffset;
    m_bCanScrollLeft = newOffset > 0;
    m_bCanScrollRight = newOffset + m_nVisibleWidth < m_nContentWidth;
    update();
}

void CStateTaskFrame::ScrollRight(int pixels) {
    // A step past the end stops at the end offset, where the right flag turns false because offset
    // plus visible width equals the content width.
    const int newOffset = std::min(m_nOffset + pixels, EndOffset());
    ScrollContent(m_nOffset, newOffset);
    m_nOffset = newOffset;
    m_bCanScrollRight = newOffset + m_nVisibleWidth < m_nContentWidth;
    m_bCanScrollLeft = newOffset > 0;
    update();
}

void CStateTaskFrame::ScrollToStart() {
    ScrollContent(m_nOffset, 0);
    m_nOffset = 0;
    m_bCanScrollLeft = false;
    m_bCanScrollRight = m_nVisibleWidth < m_nContentWidth;
    update();
}

void CStateTaskFrame::ScrollToEnd() {
    const int target = EndOffset();
    m_bCanScrollRight = false;
    ScrollContent(m_nOffset, target);
    m_nOffset = target;
    m_bCanScrollLeft = target > 0;
    update();
}

void CStateTaskFrame::OnSize(int width) {
    m_nVisibleWidth = width;
    // Content narrower than the row goes back to the start. A scrolled row that grew past its
    // content's end is drawn back to avoid a blank: with 500 of content and offset 200, widening
    // from 300 to 400 gives 500 < 600, so the offset drops to 100.
    if (m_nContentWidth < m_nVisibleWidth)
        ScrollToStart();
    else if (m_bCanScrollLeft && m_nContentWidth < m_nOffset + m_nVisibleWidth)
        ScrollToEnd();
    // A narrower row hides tasks at the right end: the right button must offer them.
    m_bCanScrollRight = m_nOffset + m_nVisibleWidth < m_nContentWidth;
}

void CStateTaskFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrameSimple::resizeEvent(event);
    OnSize(width());
}

void CStateTaskFrame::mousePressEvent(QMouseEvent* event) {
    // Lets the band take the focus when the press lands on the row instead of on the band itself.
    emit focusRequested();
    CSkinFrameSimple::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// CStateFrame

CStateFrame::CStateFrame(QWidget* parent) : CSkinFrame(&kBandTemplate, parent), m_taskRow(this) {
    m_strFaceName = QStringLiteral("StateFrame");
    BindItem(IDC_SCROLL_LEFT, &m_btnLeft);
    BindItem(IDC_SCROLL_RIGHT, &m_btnRight);
    resize(width(), kHeight);
    setFocusPolicy(Qt::ClickFocus);
    connect(&m_btnLeft, &QAbstractButton::clicked, this, &CStateFrame::OnScrollLeft);
    connect(&m_btnRight, &QAbstractButton::clicked, this, &CStateFrame::OnScrollRight);
    connect(&m_taskRow, &CStateTaskFrame::focusRequested, this, [this] { setFocus(); });
    // The filters let eventFilter see double clicks before the buttons do.
    m_btnLeft.installEventFilter(this);
    m_btnRight.installEventFilter(this);
}

bool CStateFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_taskRow.InitDialog();
    m_taskRow.show();
    m_btnLeft.setEnabled(false);
    m_btnRight.setEnabled(false);
    LayoutControls();
    return true;
}

void CStateFrame::AddTask(QWidget* task) {
    InitDialog();
    m_taskRow.AddTask(task);
    // The row's AddTask just appends; this brings the new task into view.
    m_taskRow.ScrollToEnd();
    UpdateButtons();
}

void CStateFrame::RemoveTask(QWidget* task) {
    m_taskRow.RemoveTask(task);
    UpdateButtons();
}

int CStateFrame::GetTaskCount() const {
    return m_taskRow.GetTaskCount();
}

void CStateFrame::ScrollToStart() {
    m_taskRow.ScrollToStart();
    UpdateButtons();
}

void CStateFrame::ScrollToEnd() {
    m_taskRow.ScrollToEnd();
    UpdateButtons();
}

void CStateFrame::UpdateButtons() {
    m_btnLeft.setEnabled(m_taskRow.CanScrollLeft());
    m_btnRight.setEnabled(m_taskRow.CanScrollRight());
}

void CStateFrame::LayoutControls() {
    const QRect r = rect();
    m_btnLeft.move(r.left() + 4, r.top() + 4);
    // Both buttons sit 4 pixels from the edges. In a band 400 wide with buttons 20 wide, the right
    // one is at 376 and the row runs from 24 for 352 pixels.
    m_btnRight.move(r.left() + r.width() - m_btnRight.width() - 4, r.top() + 4);
    const int left = m_btnLeft.x() + m_btnLeft.width();
    m_taskRow.setGeometry(left, r.top() + 4, m_btnRight.x() - left, r.height() - 8);
    // A hidden row gets its resize event only when shown; the scroll state must follow now.
    m_taskRow.OnSize(m_taskRow.width());
}

void CStateFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // The first layout is done by OnInitDialog, so earlier resizes stop here.
    if (!m_bInitialised) return;
    LayoutControls();
    UpdateButtons();
}

void CStateFrame::OnScrollLeft() {
    m_taskRow.ScrollLeft(kButtonStep);
    UpdateButtons();
}

void CStateFrame::OnScrollRight() {
    m_taskRow.ScrollRight(kButtonStep);
    UpdateButtons();
}

void CStateFrame::wheelEvent(QWheelEvent* event) {
    // The horizontal angle counts when there is no vertical one. Just the sign matters: 15 and 120
    // both move one kWheelStep, and a positive turn goes towards later tasks.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta > 0)
        m_taskRow.ScrollRight(kWheelStep);
    else if (delta < 0)
        m_taskRow.ScrollLeft(kWheelStep);
    UpdateButtons();
    event->accept();
}

void CStateFrame::mousePressEvent(QMouseEvent* event) {
    // The wheel reaches the band through its focus.
    setFocus();
    CSkinFrame::mousePressEvent(event);
}

// A double click jumps to the row's start or end. Its first click has already scrolled one step;
// returning true keeps the second press from the button.
bool CStateFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == &m_btnLeft) {
            ScrollToStart();
            return true;
        }
        if (watched == &m_btnRight) {
            ScrollToEnd();
            return true;
        }
    }
    return CSkinFrame::eventFilter(watched, event);
}

bool CStateFrame::LoadSkin(const QString& name) {
    platform::CMarkup xml;
    // When the face cannot be opened, the current pictures and button skins are kept.
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    ReadFaceKeys(xml, {
                          FaceImageKey("LeftImage", m_pLeft),
                          FaceImageKey("MiddleImage", m_pMiddle),
                          FaceImageKey("RightImage", m_pRight),
                          FaceSkinKey("LeftButton", &m_btnLeft),
                          FaceSkinKey("RightButton", &m_btnRight),
                      });
    return true;
}

bool CStateFrame::DrawSkin(QPainter* target, QImage* cache) {
    // All three pictures are dereferenced below, so one missing picture means nothing is drawn.
    if (!m_pLeft || !m_pMiddle || !m_pRight) return false;
    return DrawBandPicture(target, cache, size(), *m_pLeft, *m_pMiddle, *m_pRight);
}

// A widget's mask limits mouse input as well as painting, so clicks in the cut corners miss the
// band.
void CStateFrame::UpdateRegion(const QImage& /*cache*/) {
    // Corner ellipses 20 by 20 over the rectangle one pixel larger than the band.
    setMask(RoundedRectRegion(QRectF(0, 0, width() + 1, height() + 1), 10));
}
