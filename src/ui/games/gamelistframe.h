#pragma once
// The left-hand panel of the main window: a search box, seven category buttons each with its tree
// (six catalogue trees from the category packages data/Categorys.xml and data/GameHots.xml, and the
// tree of the games installed here), and two pages the panel shows in one tab of the page
// container: the catalogue web page and the my-games explorer.  The main window forwards to it
// the changes of the game library, fresh packages, the end of a scan and the bridge's requests
// to jump to a category.  GUI thread only.

#include "ui/pages/pagemessages.h"
#include "skin/skinbutton.h"
#include "skin/skinframe.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

struct GAMEINFO;
class CMyGameExplorer;
class CSkinStatic;
class CWebPage;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// One category of the packages.
struct tagCategoryInfo {
    QString Name;
    int GameCount = 0;
    QString Url;
    int CategoryID = 0;
    std::unique_ptr<tagCategoryInfo> child;
    std::unique_ptr<tagCategoryInfo> next;
    ~tagCategoryInfo();
};

// Reads the Category elements at the document's position and below into a list (null when none);
// the document is a CategoryConfig's inside.
namespace platform {
class CMarkup;
}
std::unique_ptr<tagCategoryInfo> ParseCategories(platform::CMarkup& xml);

// The search page of a typed text, with the text percent-encoded as the query value.
QString GameSearchUrl(const QString& text);

class CGameListFrame : public CSkinFrame, public IPageOwner {
    Q_OBJECT

public:
    enum : int {
        IDC_SEARCH_EDIT = 1020, IDC_SEARCH = 1021, IDC_NEW = 1022, IDC_SINGLE = 1023,
        IDC_NETWORK = 1024, IDC_FLASH = 1025, IDC_LOCAL = 1026, IDC_WEB = 1034, IDC_PATCH = 1035,
        IDC_NEW_TREE = 1027, IDC_SINGLE_TREE = 1028, IDC_NETWORK_TREE = 1029,
        IDC_WEB_TREE = 1030, IDC_FLASH_TREE = 1031, IDC_PATCH_TREE = 1032,
        IDC_LOCAL_TREE = 1033,
    };
    // Category kinds of SelectCategory.
    enum : int { kKindSingle = 1, kKindNetwork = 2, kKindWeb = 3, kKindFlash = 4, kKindLocal = 10,
                 kKindNew = 11, kKindPatch = 20 };
    // Item data roles of the trees.
    static constexpr int kImageRole = Qt::UserRole + 1;  // 0 root/top, 1.. depth; 2 a local game
    static constexpr int kDataRole = Qt::UserRole;       // node pointer, or game id / category

    explicit CGameListFrame(QWidget* parent = nullptr);
    ~CGameListFrame() override;

    // The folder holding data/ (the program folder; the current folder by default).
    void SetProgramFolder(const QString& folder);

    void LoadCategories();
    void ReloadLocalGames();
    void OpenMyHome();
    void SelectCategory(int kind, bool selectFirst);
    void AddGame(const GAMEINFO* game);
    void DeleteGame(int32_t id);
    void HideGame(int32_t id);
    void UnhideGame(int32_t id);
    void ShowHiddenGames(bool show);
    void MoveGameToTop(int32_t id);
    void OnScanFinished();
    void OnSearch();
    void FillLocalGames();
    void OpenCategory(const tagCategoryInfo* node);
    void ActivateTree(QTreeWidget* tree, bool selectFirst);
    void OnPopupDestroy(QWidget* page) override;

    QTreeWidget* Tree(int id) const;
    CSkinButton* Button(int id) const;
    QTreeWidget* CurrentTree() const { return m_currentTree; }
    QWidget* CurrentPage() const { return m_currentPage; }
    CWebPage* WebPage() const { return m_webPage; }
    CMyGameExplorer* Explorer() const { return m_explorer; }
    QLineEdit* SearchEdit() const { return m_searchEdit; }
    CSkinStatic* Hint() const { return m_hint; }
    const tagCategoryInfo* Categories() const { return m_categories.get(); }
    int LocalCount(int index) const { return m_localCounts[index]; }

    bool LoadSkin(const QString& name) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;
    virtual void LayoutButtons();

    static QString StripItemCount(const QString& label);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ResetCategories();
    void FreeCategories();
    void FillCategoryTrees(const tagCategoryInfo* list);
    void InsertCategoryItems(QTreeWidgetItem* parent, const tagCategoryInfo* node, int depth);
    void ShowPage(QWidget* page, const QString& title);
    void AddGameItem(const GAMEINFO* game);
    void RemoveGameItem(int32_t id);
    void SetLocalLabel(int index);
    void OnCategoryButton(int id);
    void OnTreeSelChanged(QTreeWidget* tree);
    void OnTreeClicked(QTreeWidget* tree, QTreeWidgetItem* item);
    void OnLocalSelChanged();
    void OnLocalDoubleClick();
    QTreeWidget* MakeTree(int id);
    std::string DataFile(const char* name) const;

    QString m_strProgramFolder;
    std::unique_ptr<tagCategoryInfo> m_categories;
    CSkinButton* m_newButton;
    CSkinButton* m_singleButton;
    CSkinButton* m_networkButton;
    CSkinButton* m_webButton;
    CSkinButton* m_flashButton;
    CSkinButton* m_localButton;
    CSkinButton* m_patchButton;
    CSkinButton* m_searchButton;
    CSkinStatic* m_hint = nullptr;
    QLineEdit* m_searchEdit;
    QTreeWidget* m_newTree;
    QTreeWidget* m_singleTree;
    QTreeWidget* m_networkTree;
    QTreeWidget* m_webTree;
    QTreeWidget* m_flashTree;
    QTreeWidget* m_localTree;
    QTreeWidget* m_patchTree;
    QTreeWidget* m_currentTree = nullptr;
    bool m_bShowHidden = false;
    bool m_bReopen = false;
    QTreeWidgetItem* m_localNodes[5] = {};
    int m_localCounts[5] = {};
    CWebPage* m_webPage;
    CMyGameExplorer* m_explorer;
    QWidget* m_currentPage = nullptr;
    SkinImagePtr m_topImage;
    SkinImagePtr m_centerImage;
    SkinImagePtr m_bottomImage;
};
