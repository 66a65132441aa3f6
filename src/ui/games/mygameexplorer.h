#pragma once
// The games installed on this computer as tiles, grouped by category: four category pages and the
// all-categories grid that holds them one below the other.  With no game, an empty-state text
// with three links (scan, add by hand, the catalogue) stands in their place.  The explorer owns
// the tiles and its own copy of each game's record.  GUI thread only.

#include "skin/skinframe.h"

#include <QFont>

#include <map>
#include <memory>
#include <utility>

struct GAMEINFO;
class CGameInfoPage;
class CGamePage;
class CLinkButton;
class CMyGameFrame;
class CSkinButton;
class CSkinStatic;

class CMyGameExplorer : public CSkinFrame {
    Q_OBJECT

public:
    enum : int {
        IDC_SHOW_HIDDEN = 1019, IDC_HIDE_HIDDEN = 1003, IDC_SCAN = 1004, IDC_ADD = 1005,
        IDC_SCAN_LINK = 1002, IDC_ADD_LINK = 1007, IDC_CATALOGUE_LINK = 1006,
        IDC_HEADLINE = 1168, IDC_SCAN_NOTE = 1169, IDC_ADD_NOTE = 1170, IDC_CATALOGUE_NOTE = 1171,
    };

    explicit CMyGameExplorer(QWidget* parent = nullptr);
    ~CMyGameExplorer() override;

    // 0 all categories, 1 single-player, 2 online, 3 web, 4 Flash.
    void ShowGames(unsigned category);
    void ReloadGames();
    // True when a new tile was made.
    bool AddGame(const GAMEINFO* game);
    void DeleteGame(int32_t id);
    void HideGame(int32_t id);
    void UnhideGame(int32_t id);
    void ShowHiddenGames(bool show);
    void MoveGameToFront(int32_t id);
    void OnScanFinished();
    void OnScan();
    void OnAddGame();
    void OnCommand(int id);

    // The page of a record's CategoryID (1 single, 2 online, 3 Flash, 4 web), or null.
    CGamePage* GetCategoryPage(int categoryId) const;
    CMyGameFrame* Grid() const { return m_grid; }
    QWidget* CurrentView() const { return m_currentView; }
    CGameInfoPage* TileOf(int32_t id) const;
    int GameCount() const { return static_cast<int>(m_games.size()); }
    bool IsShowingEmptyState() const;
    bool IsScanning() const { return m_bScanning; }
    CSkinButton* Button(int id) const;
    bool LoadSkin(const QString& name) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        std::unique_ptr<GAMEINFO> record;
        CGameInfoPage* tile = nullptr;  // owned; deleted with the entry
    };

    void ClearGames();
    void HideViews();
    void LayoutEmptyState();
    void ShowEmptyState(bool show);
    QRect ContentArea() const;
    void ShowCurrentView();
    // The current view over the content area, laid out at its real width.
    void LayoutCurrentView();
    CGameInfoPage* MakeTile(const GAMEINFO* game);
    void DestroyTile(CGameInfoPage* tile);

    CSkinButton* m_showHidden;
    CSkinButton* m_hideHidden;
    CSkinButton* m_scan;
    CSkinButton* m_add;
    std::map<int32_t, Entry> m_games;
    QFont m_headlineFont;
    CGamePage* m_singlePage;
    CGamePage* m_onlinePage;
    CGamePage* m_webPage;
    CGamePage* m_flashPage;
    CMyGameFrame* m_grid;
    QWidget* m_currentView = nullptr;
    bool m_bScanning = false;
    bool m_bShowHidden = false;
    CLinkButton* m_scanLink;
    CLinkButton* m_addLink;
    CLinkButton* m_catalogueLink;
    CSkinStatic* m_headline;
    CSkinStatic* m_scanNote;
    CSkinStatic* m_catalogueNote;
    CSkinStatic* m_addNote;
    SkinImagePtr m_topImage;
};
