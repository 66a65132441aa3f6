#pragma once
// The tabbed page area of the main window.  It holds page windows made by other objects (web pages,
// the category panel's pages), each with a tab in a strip along its top; one page shows at a time.
// A page entering the container becomes its child; when it leaves, its owner (its parent before it
// entered) is told through IPageOwner and decides about the window.  GUI thread only.

#include "skin/pagebutton.h"
#include "skin/skinbutton.h"
#include "skin/skinframe.h"

#include <QPointer>
#include <QString>

#include <list>
#include <memory>
#include <vector>

class QToolTip;

// One page of the container.
struct PAGEITEM {
    uint8_t closable = 0;
    QString title;
    QPointer<QWidget> page;   // not owned
    QPointer<QWidget> owner;  // the page's parent before it entered
    CPageButton* tab = nullptr;  // owned by the container (a child widget)
};

class CExplorerFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum : int {
        IDC_LIST_BUTTON = 1017,
        IDC_PREV_PAGE = 1002,
        IDC_NEXT_PAGE = 1003,
        IDC_TAB = 1004,
        ID_CLOSE_ALL = 32799,
        ID_PAGE_FIRST = 33000,
        ID_PAGE_LAST = 34000,
    };

    explicit CExplorerFrame(QWidget* parent = nullptr);
    ~CExplorerFrame() override;

    // A page already in the container is ignored.  The page is not activated.
    void InsertPage(QWidget* page, const QString& title, uint8_t closable, unsigned position);
    void ClosePage(QWidget* page);
    void ActivatePage(QWidget* page);
    void SetPageTitle(QWidget* page, const QString& title);
    void ReplacePage(QWidget* oldPage, QWidget* newPage);
    // Every page leaves (its owner is told); the main window calls it before it is destroyed.
    void RemoveAllPages();
    void NextPage();
    void PrevPage();
    // Closes every closable page, in list order.
    void CloseAllPages();

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // -1 without a current page.
    int GetCurrentIndex() const;
    QWidget* CurrentPage() const;
    // Copies of the records, in tab order.
    std::vector<PAGEITEM> Pages() const;
    int FirstVisible() const { return m_nFirstVisible; }
    int VisibleCount() const { return m_nVisibleCount; }
    CPageButton* TabOf(QWidget* page) const;
    CSkinButton* ListButton() const { return m_listButton; }
    CSkinButton* NextButton() const { return m_nextButton; }
    CSkinButton* PrevButton() const { return m_prevButton; }

    // The page-list menu: the pages above the separator, then "关闭所有窗口".
    void ShowPageListMenu();
    // Runs a command of the page-list menu (33000 + index, or 32799).
    void OnMenuCommand(unsigned id);

    void SetFrameFlag(uint8_t flag) override;
    void UpdateRegion(const QImage& cache) override;

    // The rectangle a current page is placed in.
    QRect PageArea() const;

protected:
    bool OnInitDialog() override;
    bool LoadSkin(const QString& name) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void reject() override {}

private:
    using PageList = std::list<std::unique_ptr<PAGEITEM>>;

    PageList::iterator Find(const QWidget* page);
    int IndexOf(PageList::const_iterator it) const;
    void LayoutTabs();
    void PlaceCurrentPage();
    // Tells the record's owner that the page left; an owner that is no page owner gets the page
    // back as a hidden child, a page without owner is deleted.
    void HandBack(const PAGEITEM& item);
    void Switch(PAGEITEM* to);
    void OnPageDestroyed(QObject* page);

    CSkinButton* m_listButton;
    CSkinButton* m_nextButton;
    CSkinButton* m_prevButton;
    PageList m_pages;
    PAGEITEM* m_current = nullptr;
    int m_nFirstVisible = 0;
    int m_nVisibleCount = 0;
};
