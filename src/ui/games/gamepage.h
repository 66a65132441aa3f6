#pragma once
// The tiles of one game category under a full-width title bar.  Shown alone, the page scrolls;
// inside the all-categories grid it fits its height, and a click on the title bar collapses it to
// the bar or expands it again.  The page keeps its tiles' records (with their hidden flags) in
// every state; while collapsed the grid holds only the title bar.  The explorer owns the tiles.

#include "ui/games/mygameframe.h"

#include <QString>

class CSkinButton;
class CSkinStatic;

class CGamePage : public CMyGameFrame {
    Q_OBJECT

public:
    enum : int { IDC_TITLE = 1019 };
    static constexpr int kBorder = 3;

    explicit CGamePage(QWidget* parent = nullptr);

    void SetTitle(const QString& text);
    void AddTile(QWidget* tile, bool hidden, bool atFront);
    void RemoveTile(QWidget* tile);
    void SetTileHidden(QWidget* tile, bool hidden);
    void MoveTileToFront(QWidget* tile);
    void RemoveAllTiles();
    int GetTileCount() const { return static_cast<int>(m_tiles.size()); }
    void SetCollapsed(bool collapsed);
    void SetHeaderMode(bool on);
    void OnTitleClicked();

    void SetShowHidden(bool show) override;
    int ComputeLayout(Positions& positions, int width) override;
    void FitWidth(int width) override;
    void LayoutNow() override;
    void OnTileToFront(QWidget* tile) override;

    bool IsShownCollapsed() const { return m_shownCollapsed; }
    bool IsCollapsed() const { return m_collapsed; }
    CSkinButton* TitleBar() const { return m_titleBar; }
    CSkinStatic* Indicator() const { return m_indicator; }
    const std::list<std::pair<QWidget*, bool>>& Tiles() const { return m_tiles; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SizeTitleBar(int width);

    std::list<std::pair<QWidget*, bool>> m_tiles;
    CSkinButton* m_titleBar = nullptr;
    CSkinStatic* m_indicator = nullptr;
    bool m_collapsed = false;
    bool m_shownCollapsed = false;
};
