/*
 * Keeps the tiles of a category in two places: a list of records with hidden flags, and the child
 * grid of the base class, which starts with the title bar. Adding, removing, hiding or moving a
 * single tile updates the records in every state but touches the grid only while the page is
 * expanded. Collapsing empties the grid down to the title bar, and expanding refills it from the
 * records. ComputeLayout flows the grid's entries into rows and relies on SizeTitleBar having
 * fitted the bar to the current width first.
 */
#include "ui/games/gamepage.h"

#include "skin/skinbutton.h"
#include "skin/skinstatic.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

const QString kShrinkImage = QStringLiteral("MyGameExplorer_ShrinkButton_Normal");
const QString kExpandImage = QStringLiteral("MyGameExplorer_ExpandButton_Normal");
constexpr unsigned kTitleFormat = 0x24;  // single line, vertically centred, left

}  // namespace

CGamePage::CGamePage(QWidget* parent) : CMyGameFrame(parent) {}

bool CGamePage::OnInitDialog() {
    m_titleBar = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_titleBar->setGeometry(0, 0, 1, 1);
    m_titleBar->hide();
    // As a child of the bar, the indicator moves and disappears with it and never takes a place in
    // the grid.
    m_indicator = new CSkinStatic(m_titleBar);
    m_indicator->setGeometry(0, 0, 11, 11);
    CMyGameFrame::OnInitDialog();
    m_titleBar->SetSkin(QStringLiteral("LocalGameTitle_Button"));
    QFont bold = font();
    bold.setBold(true);
    m_titleBar->setFont(bold);
    m_titleBar->SetCaptionFormat(kTitleFormat);
    m_titleBar->resize(m_titleBar->width(), std::max(m_titleBar->height(), 24));
    m_indicator->SetImage(kShrinkImage);
    m_indicator->show();
    connect(m_titleBar, &QAbstractButton::clicked, this, &CGamePage::OnTitleClicked);
    AddChild(m_titleBar, false, -1);
    m_titleBar->show();
    return true;
}

void CGamePage::SetTitle(const QString& text) {
    InitDialog();
    m_titleBar->setText(text);
}

void CGamePage::SizeTitleBar(int width) {
    if (!m_titleBar) return;
    // At width 300 the bar becomes 294 wide, so ComputeLayout stands at x = 3 + 294 + 3 = 300
    // after it and the first tile wraps below. A bar left at 194 from an earlier width of 200
    // would let a 100-pixel tile sit beside it.
    m_titleBar->resize(std::max(1, width - 2 * kBorder), m_titleBar->height());
    m_indicator->move(m_titleBar->width() - m_indicator->width() - 6,
                      (m_titleBar->height() - m_indicator->height()) / 2);
}

void CGamePage::resizeEvent(QResizeEvent* event) {
    if (m_bInitialised) SizeTitleBar(event->size().width());
    CMyGameFrame::resizeEvent(event);
}

void CGamePage::FitWidth(int width) {
    if (m_fitHeight) SizeTitleBar(width);
    CMyGameFrame::FitWidth(width);
}

void CGamePage::LayoutNow() {
    if (m_bInitialised) SizeTitleBar(width());
    CMyGameFrame::LayoutNow();
}

void CGamePage::AddTile(QWidget* tile, bool hidden, bool atFront) {
    m_tiles.push_back({tile, hidden});
    // Index 1 is the place right after the title bar, which must stay the first entry of the grid.
    if (!m_shownCollapsed) AddChild(tile, hidden, atFront ? 1 : -1);
}

void CGamePage::RemoveTile(QWidget* tile) {
    m_tiles.remove_if([tile](const auto& entry) { return entry.first == tile; });
    if (!m_shownCollapsed) RemoveChild(tile);
}

void CGamePage::SetTileHidden(QWidget* tile, bool hidden) {
    if (!m_shownCollapsed) ShowChild(tile, !hidden);
    for (auto& entry : m_tiles)
        if (entry.first == tile) entry.second = hidden;
}

void CGamePage::MoveTileToFront(QWidget* tile) {
    auto it = std::find_if(m_tiles.begin(), m_tiles.end(),
                           [tile](const auto& entry) { return entry.first == tile; });
    if (it == m_tiles.end()) return;
    if (!m_shownCollapsed) MoveEntry(tile, 1);
    m_tiles.splice(m_tiles.begin(), m_tiles, it);
}

void CGamePage::OnTileToFront(QWidget* tile) { MoveTileToFront(tile); }

void CGamePage::RemoveAllTiles() {
    for (auto& entry : m_tiles) RemoveChild(entry.first);
    m_tiles.clear();
}

void CGamePage::SetCollapsed(bool collapsed) {
    InitDialog();
    if (collapsed == m_shownCollapsed) return;
    m_shownCollapsed = collapsed;
    // The tiles leave the grid while collapsed; their records stay.
    for (auto& entry : m_children)
        if (entry.first != m_titleBar) entry.first->hide();
    // The hiding loop has to come first, because it walks the very list that is emptied here.
    RemoveAllChildren();
    AddChild(m_titleBar, false, -1);
    if (!collapsed)
        for (auto& [tile, hidden] : m_tiles) AddChild(tile, hidden, -1);
    Relayout();
    m_indicator->SetImage(collapsed ? kExpandImage : kShrinkImage);
}

void CGamePage::OnTitleClicked() {
    m_collapsed = !m_collapsed;
    SetCollapsed(m_collapsed);
}

void CGamePage::SetHeaderMode(bool on) {
    InitDialog();
    if (on) {
        SetCollapsed(m_collapsed);
        m_indicator->show();
    } else {
        // Expands the page without touching m_collapsed, which holds the user's choice. A page
        // collapsed by a click is therefore collapsed again when header mode returns.
        SetCollapsed(false);
        m_indicator->hide();
    }
    SetFitHeight(on);
}

void CGamePage::SetShowHidden(bool show) {
    if (!m_shownCollapsed && show != m_showHidden) CMyGameFrame::SetShowHidden(show);
}

int CGamePage::ComputeLayout(Positions& positions, int width) {
    positions.clear();
    int x = kBorder, y = kBorder, rowHeight = 0;
    for (auto& [window, hidden] : m_children) {
        if (!IsShownEntry(hidden)) {
            window->hide();
            continue;
        }
        if (window->parentWidget() != this) window->setParent(this);
        const int w = window->width();
        const int h = window->height();
        QPoint place;
        // The test on x keeps an entry wider than the page at the start of its row instead of
        // leaving an empty row above it.
        if (x != kBorder && x + w > width) {
            y += rowHeight + kBorder;
            place = QPoint(kBorder, y);
            rowHeight = h;
            x = kBorder + w + kBorder;
        } else {
            place = QPoint(x, y);
            x += w + kBorder;
            rowHeight = std::max(rowHeight, h);
        }
        // Only entries that must move or appear are reported, so an unchanged layout gives an
        // empty list.
        if (PlaceOf(window) != place || window->isHidden())
            positions.push_back({window, place});
    }
    return y + rowHeight + 2 * kBorder;
}

void CGamePage::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    CMyGameFrame::mousePressEvent(event);
}
