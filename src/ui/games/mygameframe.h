#pragma once
// A child window that arranges child windows of any size in rows, left to right, wrapping when the
// next child does not fit, and scrolls vertically when the rows are taller than the window.  Told
// to fit its height, it takes exactly the height of its content instead, so that it can stand in
// an outer grid that scrolls.  The grid does not own its children.  GUI thread only.

#include "skin/skinframesimple.h"

#include <QPoint>

#include <list>
#include <utility>

class QScrollBar;

class CMyGameFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    using Positions = std::list<std::pair<QWidget*, QPoint>>;

    // Scroll codes of OnVScroll.
    enum ScrollCode { SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION,
                      SB_THUMBTRACK, SB_TOP, SB_BOTTOM };
    static constexpr int kLineStep = 10;
    static constexpr int kWheelStep = 30;

    explicit CMyGameFrame(QWidget* parent = nullptr);

    // position -1 appends; n inserts before the entry at index n (at the end when fewer).
    void AddChild(QWidget* window, bool hidden, int position);
    void RemoveChild(QWidget* window);
    void ShowChild(QWidget* window, bool show);
    void RemoveAllChildren();
    void SetFitHeight(bool fit);
    bool IsFitHeight() const { return m_fitHeight; }

    virtual void SetShowHidden(bool show);
    // Lays out again when something changed since the last layout.
    virtual void Relayout();
    // Lays out at the present width whatever changed, the child grids first (a grid that was
    // sized while hidden has had no resize event yet).
    virtual void LayoutNow();
    // Places of the children in content coordinates for this width; only children not already at
    // their place are listed.  Returns the content height.
    virtual int ComputeLayout(Positions& positions, int width);
    void ApplyPositions(Positions& positions);

    // A child grid is told the width of the grid it stands in (fit-height grids size to it).
    virtual void FitWidth(int width);
    // The tile asks to stand first (a run) or to take the keyboard focus (a click on it).
    virtual void OnTileToFront(QWidget* tile);
    void OnTileFocus();
    void OnVScroll(int code, int thumbPosition = 0);

    bool IsScrollBarShown() const { return m_scrollBarShown; }
    int ScrollPos() const;
    int ScrollMax() const;
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    // The child's place in content coordinates (its position plus the scroll offset).
    QPoint PlaceOf(const QWidget* child) const;
    const std::list<std::pair<QWidget*, bool>>& Children() const { return m_children; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Children stand below each other; when the size changes, the grid it stands in lays out.
    void NotifyParentGrid();
    bool IsShownEntry(bool hidden) const { return m_showHidden || !hidden; }
    void MoveEntry(QWidget* window, int index);
    static int ScrollBarWidth();
    // The width a child may take: the client width beside the scroll bar.
    int ChildWidth() const;

    std::list<std::pair<QWidget*, bool>> m_children;
    bool m_scrollBarShown = true;
    bool m_fitHeight = false;
    bool m_dirty = false;
    bool m_showHidden = false;
    bool m_layingOut = false;

private:
    void SetScrollPos(int position);
    void PlaceScrollBar();

    QScrollBar* m_scrollBar;
    int m_scrollPos = 0;
};
