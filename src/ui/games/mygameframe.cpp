/*
 * Flows child widgets from left to right into rows, skips hidden entries and scrolls when the rows
 * do not fit. Grids can nest: one with m_fitHeight set grows to the height of its content and
 * leaves scrolling to the grid around it. Changes to the list mostly just set m_dirty, and
 * Relayout does the work once for all of them, or nothing if the grid is clean. Widths travel down
 * through FitWidth and height changes up through NotifyParentGrid, with m_layingOut keeping the
 * two from chasing each other. ComputeLayout works in content coordinates, from which
 * ApplyPositions subtracts m_scrollPos.
 */
#include "ui/games/mygameframe.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace {

const DialogTemplate kGridTemplate{441, 209, "", "宋体", 9, {}};

}  // namespace

CMyGameFrame::CMyGameFrame(QWidget* parent) : CSkinFrameSimple(&kGridTemplate, parent) {
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    setFocusPolicy(Qt::ClickFocus);
    m_scrollBar->setSingleStep(kLineStep);
    // Qt emits actionTriggered after it has moved the slider position but before the value
    // follows, so the handler can still replace the bar's own step with the grid's.
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: OnVScroll(SB_LINEDOWN); break;
        case QAbstractSlider::SliderSingleStepSub: OnVScroll(SB_LINEUP); break;
        case QAbstractSlider::SliderPageStepAdd: OnVScroll(SB_PAGEDOWN); break;
        case QAbstractSlider::SliderPageStepSub: OnVScroll(SB_PAGEUP); break;
        case QAbstractSlider::SliderMove:
            OnVScroll(SB_THUMBTRACK, m_scrollBar->sliderPosition());
            break;
        default: return;
        }
        // The grid sets the position itself; the slider's own step is dropped.
        m_scrollBar->setSliderPosition(m_scrollPos);
    });
}

int CMyGameFrame::ScrollBarWidth() {
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                 : 17;
}

bool CMyGameFrame::OnInitDialog() {
    CSkinFrameSimple::OnInitDialog();
    PlaceScrollBar();
    return true;
}

// Visibility comes from m_scrollBarShown and not from the widget, which reports itself invisible
// whenever the grid is hidden. Raising keeps the bar above children added later.
void CMyGameFrame::PlaceScrollBar() {
    const int w = ScrollBarWidth();
    m_scrollBar->setGeometry(width() - w, 0, w, height());
    m_scrollBar->setVisible(m_scrollBarShown);
    m_scrollBar->raise();
}

// A grid 441 wide with a visible bar of 17 leaves 424 for its children.
int CMyGameFrame::ChildWidth() const {
    return width() - (m_scrollBarShown && !m_fitHeight ? ScrollBarWidth() : 0);
}

int CMyGameFrame::ScrollPos() const { return m_scrollPos; }
int CMyGameFrame::ScrollMax() const { return m_scrollBar->maximum(); }

// Turns a child's widget position back into content coordinates: at y -40 with the grid scrolled
// by 100, its place is y 60.
QPoint CMyGameFrame::PlaceOf(const QWidget* child) const {
    return child->pos() + QPoint(0, m_scrollPos);
}

// A position outside the list, such as -1, appends. The window is neither placed nor shown until
// the next Relayout.
void CMyGameFrame::AddChild(QWidget* window, bool hidden, int position) {
    if (window == nullptr) return;
    window->setParent(this);
    auto at = m_children.end();
    if (position >= 0 && position < static_cast<int>(m_children.size()))
        at = std::next(m_children.begin(), position);
    m_children.insert(at, {window, hidden});
    if (!hidden)
        if (auto* grid = qobject_cast<CMyGameFrame*>(window)) grid->FitWidth(ChildWidth());
    m_dirty = true;
}

// The window ends up hidden and without a parent, so the caller has to delete it or give it a new
// one.
void CMyGameFrame::RemoveChild(QWidget* window) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [window](const auto& entry) { return entry.first == window; });
    if (it == m_children.end()) return;
    m_children.erase(it);
    window->hide();
    window->setParent(nullptr);
    m_dirty = true;
}

// The stored flag means hidden, hence the negation. While hidden entries are being shown anyway,
// only the flag changes and no layout is needed.
void CMyGameFrame::ShowChild(QWidget* window, bool show) {
    for (auto& entry : m_children) {
        if (entry.first != window) continue;
        if (show)
            if (auto* grid = qobject_cast<CMyGameFrame*>(window)) grid->FitWidth(ChildWidth());
        entry.second = !show;
        if (!m_showHidden) {
            window->setVisible(show);
            m_dirty = true;
        }
        return;
    }
}

// Only the list is emptied; the widgets keep this grid as their parent and stay as visible as they
// were.
void CMyGameFrame::RemoveAllChildren() {
    m_children.clear();
    m_dirty = true;
}

void CMyGameFrame::SetShowHidden(bool show) {
    if (show == m_showHidden) return;
    m_showHidden = show;
    m_dirty = true;
    Relayout();
}

void CMyGameFrame::SetFitHeight(bool fit) {
    if (fit == m_fitHeight) return;
    m_fitHeight = fit;
    // Scrolling back to 0 moves the children to their unscrolled places; with the bar gone the
    // user could not do it.
    if (fit && m_scrollBarShown) {
        m_scrollBarShown = false;
        SetScrollPos(0);
        m_scrollBar->hide();
    }
}

// Returns the content height and lists only the children that have to move or appear. With a width
// of 424 and tiles of 130 by 100, three fill a row up to 390, the fourth would reach 520 and wraps
// to y 100, and the result is 200. This is more than a calculation: it also hides entries, takes
// back children and resizes nested grids.
int CMyGameFrame::ComputeLayout(Positions& positions, int width) {
    positions.clear();
    int x = 0, y = 0, rowHeight = 0;
    for (auto& [window, hidden] : m_children) {
        if (!IsShownEntry(hidden)) {
            window->hide();
            continue;
        }
        if (window->parentWidget() != this) window->setParent(this);
        // The nested grid has to take its width first, because its height, read just below,
        // depends on it.
        if (auto* grid = qobject_cast<CMyGameFrame*>(window)) grid->FitWidth(width);
        const int w = window->width();
        const int h = window->height();
        QPoint place;
        // The test for x keeps a child wider than the whole grid from wrapping when it is already
        // first in its row.
        if (x != 0 && x + w > width) {
            y += rowHeight;
            place = QPoint(0, y);
            rowHeight = h;
            x = w;
        } else {
            place = QPoint(x, y);
            x += w;
            rowHeight = std::max(rowHeight, h);
        }
        if (PlaceOf(window) != place || window->isHidden()) positions.push_back({window, place});
    }
    return y + rowHeight;
}

void CMyGameFrame::ApplyPositions(Positions& positions) {
    for (auto& [window, place] : positions) {
        window->move(place - QPoint(0, m_scrollPos));
        window->show();
    }
    positions.clear();
}

// The flag is cleared before the work starts, so a change made during the layout can mark the grid
// again. The Restore object puts m_layingOut back on each return path, also when Relayout calls
// itself.
void CMyGameFrame::Relayout() {
    if (!m_dirty) return;
    m_dirty = false;
    // Children resized by this layout do not ask for another one meanwhile.
    const bool outerLayout = m_layingOut;
    m_layingOut = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_layingOut, outerLayout};
    Positions positions;
    if (m_fitHeight) {
        const int content = ComputeLayout(positions, width());
        // The places are valid only once the grid is as high as its content. Otherwise it takes
        // that height, runs again and then tells the outer grid, whose rows below have to shift.
        if (height() == content) {
            ApplyPositions(positions);
        } else {
            resize(width(), content);
            // A hidden grid gets its resize event only when shown; lay out at the new size now.
            m_dirty = true;
            Relayout();
            NotifyParentGrid();
        }
        return;
    }
    int content = ComputeLayout(positions, width());
    // Measured at full width whether or not the bar is visible, so showing the bar cannot change
    // the answer and make the layout flip back and forth.
    const bool needed = content > height();
    if (needed != m_scrollBarShown) {
        m_scrollBarShown = needed;
        if (!needed) SetScrollPos(0);
        PlaceScrollBar();
        // The children's area changed: lay out again for it.
        m_dirty = true;
        Relayout();
        return;
    }
    if (needed) {
        // Laid out beside the scroll bar, so that it never covers the last column.
        content = ComputeLayout(positions, width() - ScrollBarWidth());
        const int maximum = content;
        const int page = height();
        // The maximum is the content height less one page: 500 rows of content in a grid 209 high
        // scroll from 0 to 291.
        m_scrollBar->setRange(0, std::max(0, maximum - page));
        m_scrollBar->setPageStep(page);
        const int position = std::clamp(m_scrollPos, 0, std::max(0, maximum - page));
        m_scrollPos = position;
        m_scrollBar->setValue(position);
    }
    ApplyPositions(positions);
    update();
}

// Forces a layout even if nothing is marked dirty. Nested grids go first, so that their heights
// are settled when this one stacks them.
void CMyGameFrame::LayoutNow() {
    PlaceScrollBar();
    for (auto& [window, hidden] : m_children)
        if (IsShownEntry(hidden))
            if (auto* grid = qobject_cast<CMyGameFrame*>(window)) grid->LayoutNow();
    m_dirty = true;
    Relayout();
}

// All children shift by the difference, hidden ones included, so PlaceOf stays right for each:
// going from 0 to 40 moves them up by 40. The position is not limited here; callers pass one
// within the range.
void CMyGameFrame::SetScrollPos(int position) {
    if (position == m_scrollPos) return;
    const int delta = m_scrollPos - position;
    m_scrollPos = position;
    m_scrollBar->setValue(position);
    for (auto& entry : m_children) entry.first->move(entry.first->pos() + QPoint(0, delta));
    update();
}

// thumbPosition counts only for the two thumb codes. An unknown code leaves the position
// unchanged, and SetScrollPos then returns at once.
void CMyGameFrame::OnVScroll(int code, int thumbPosition) {
    if (!m_scrollBarShown) return;
    const int maximum = m_scrollBar->maximum();  // the content height less one page
    int position = m_scrollPos;
    switch (code) {
    case SB_LINEUP: position = std::max(0, position - kLineStep); break;
    case SB_LINEDOWN: position = std::min(maximum, position + kLineStep); break;
    case SB_PAGEUP: position = std::max(0, position - height()); break;
    case SB_PAGEDOWN: position = std::min(maximum, position + height()); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: position = std::clamp(thumbPosition, 0, maximum); break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = maximum; break;
    default: break;
    }
    SetScrollPos(position);
}

void CMyGameFrame::wheelEvent(QWheelEvent* event) {
    if (m_fitHeight || !m_scrollBarShown) {
        event->ignore();  // an outer grid scrolls
        return;
    }
    // Every notch moves the same distance, however large the delta.
    const int delta = event->angleDelta().y();
    // A positive delta means the wheel turned away from the user, which scrolls up. A purely
    // horizontal turn has a delta of 0 and is accepted without moving anything.
    if (delta != 0)
        SetScrollPos(std::clamp(m_scrollPos + (delta > 0 ? -kWheelStep : kWheelStep), 0,
                                m_scrollBar->maximum()));
    event->accept();
}

// Called by the outer grid with the width it can give. Grids that do not fit their height to the
// content keep their own size. The height is computed for the new width before resizing, since a
// narrower grid may need more rows.
void CMyGameFrame::FitWidth(int width) {
    if (!m_fitHeight) return;
    Positions positions;
    const int content = ComputeLayout(positions, width);
    if (height() == content && this->width() == width) {
        ApplyPositions(positions);
    } else {
        resize(width, content);
        m_dirty = true;
        Relayout();
    }
}

// Does nothing if the parent is no grid. An outer grid that is already dirty has a layout coming,
// and one in the middle of a layout is just reading this grid's size, so neither is asked again.
void CMyGameFrame::NotifyParentGrid() {
    auto* outer = qobject_cast<CMyGameFrame*>(parentWidget());
    if (outer && !outer->m_dirty && !outer->m_layingOut) {
        outer->m_dirty = true;
        outer->Relayout();
    }
}

void CMyGameFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrameSimple::resizeEvent(event);
    PlaceScrollBar();
    if (!m_bInitialised) return;
    // Read before the calls below, which may lay out this grid themselves and change the flag. If
    // it was already dirty, the layout is left to the Relayout still to come from whoever marked
    // it.
    const bool wasDirty = m_dirty;
    NotifyParentGrid();
    for (auto& [window, hidden] : m_children)
        if (IsShownEntry(hidden))
            if (auto* grid = qobject_cast<CMyGameFrame*>(window)) grid->FitWidth(ChildWidth());
    if (!wasDirty) {
        m_dirty = true;
        Relayout();
    }
}

// The index counts positions after the entry has been taken out: moving B to 2 in A, B, C, D gives
// A, C, B, D. An index past the end puts the entry last, and so does a negative one, which becomes
// huge as a size_t. The hidden flag moves along.
void CMyGameFrame::MoveEntry(QWidget* window, int index) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [window](const auto& entry) { return entry.first == window; });
    if (it == m_children.end()) return;
    auto entry = *it;
    m_children.erase(it);
    auto at = m_children.begin();
    std::advance(at, std::min<size_t>(static_cast<size_t>(index), m_children.size()));
    m_children.insert(at, entry);
    m_dirty = true;
}

void CMyGameFrame::OnTileToFront(QWidget* tile) {
    const bool known = std::any_of(m_children.begin(), m_children.end(),
                                   [tile](const auto& entry) { return entry.first == tile; });
    if (!known) return;
    MoveEntry(tile, 0);
    Relayout();
}

// A grid fitted to its content has no scroll bar of its own, so the focus goes to the widget
// around it.
void CMyGameFrame::OnTileFocus() {
    QWidget* target = m_fitHeight && parentWidget() ? parentWidget() : this;
    target->setFocus(Qt::MouseFocusReason);
}

void CMyGameFrame::mousePressEvent(QMouseEvent* event) {
    OnTileFocus();
    CSkinFrameSimple::mousePressEvent(event);
}
