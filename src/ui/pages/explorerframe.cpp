/*
 * Keeps an ordered list of page records with a pointer to the current one, and derives the tab
 * strip, the shown page and the arrow buttons from them. InsertPage adds a hidden page;
 * ActivatePage scrolls its tab into view and lets Switch swap the shown page. Close and activation
 * requests also arrive as events, which event() passes on. A closed page goes through HandBack,
 * which cuts its signals to the container and settles who gets it. m_current points into m_pages,
 * so code that frees the current record must clear that pointer before the next Switch.
 */
#include "ui/pages/explorerframe.h"

#include "ui/pages/pagemessages.h"
#include "skin/deferlayout.h"
#include "skin/skinface.h"
#include "skin/skinmenu.h"

#include "platform/markup.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

namespace {

// These positions hold until the first resize after initialisation, when resizeEvent moves the
// three buttons.
const DialogItem kItems[] = {
    {CExplorerFrame::IDC_LIST_BUTTON, DialogItemKind::Button, "", 12, 4, 11, 14},
    {CExplorerFrame::IDC_PREV_PAGE, DialogItemKind::Button, "", 304, 4, 13, 10},
    {CExplorerFrame::IDC_NEXT_PAGE, DialogItemKind::Button, "", 319, 3, 12, 10},
};
const DialogTemplate kTemplate{340, 200, "", "宋体", 9, kItems};

// The tab strip: from 24 pixels in from the left to 28 in from the right, 4 below the top.
constexpr int kStripLeft = 24;
constexpr int kStripRightMargin = 28;
constexpr int kStripTop = 4;

}  // namespace

CExplorerFrame::CExplorerFrame(QWidget* parent) : CSkinFrame(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("ExplorerDialog");
    m_listButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_prevButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_nextButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    BindItem(IDC_LIST_BUTTON, m_listButton);
    BindItem(IDC_PREV_PAGE, m_prevButton);
    BindItem(IDC_NEXT_PAGE, m_nextButton);
    connect(m_listButton, &QAbstractButton::clicked, this, &CExplorerFrame::ShowPageListMenu);
    connect(m_nextButton, &QAbstractButton::clicked, this, &CExplorerFrame::NextPage);
    connect(m_prevButton, &QAbstractButton::clicked, this, &CExplorerFrame::PrevPage);
}

CExplorerFrame::~CExplorerFrame() {
    // The records go without telling the owners: the main window empties the container with
    // RemoveAllPages before it is destroyed.  Pages still here are children and die with us, so
    // their destroyed signals must not reach a half-destroyed container.
    for (auto& item : m_pages)
        if (item->page) disconnect(item->page, nullptr, this, nullptr);
}

bool CExplorerFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    return true;
}

bool CExplorerFrame::LoadSkin(const QString& name) {
    if (!CSkinFrame::LoadSkin(name)) return false;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    // "ClosePageButton" is accepted without use: the tabs carry their own close buttons.
    ReadFaceKeys(xml, {
                          FaceSkinKey("ListButton", m_listButton),
                          FaceSkinKey("NextPageButton", m_nextButton),
                          FaceSkinKey("PrevPageButton", m_prevButton),
                      });
    return true;
}

// A record's page pointer turns null once its page is destroyed, so a null argument is refused
// first; otherwise it could match such a record.
CExplorerFrame::PageList::iterator CExplorerFrame::Find(const QWidget* page) {
    if (page == nullptr) return m_pages.end();
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if ((*it)->page == page) return it;
    return m_pages.end();
}

int CExplorerFrame::IndexOf(PageList::const_iterator it) const {
    return static_cast<int>(std::distance(m_pages.cbegin(), it));
}

int CExplorerFrame::GetCurrentIndex() const {
    int index = 0;
    for (const auto& item : m_pages) {
        if (item.get() == m_current) return index;
        ++index;
    }
    return -1;
}

QWidget* CExplorerFrame::CurrentPage() const { return m_current ? m_current->page.data() : nullptr; }

// The tab pointers in the copies still belong to the container and become invalid when the page's
// record goes.
std::vector<PAGEITEM> CExplorerFrame::Pages() const {
    std::vector<PAGEITEM> copies;
    for (const auto& item : m_pages) copies.push_back(*item);
    return copies;
}

CPageButton* CExplorerFrame::TabOf(QWidget* page) const {
    for (const auto& item : m_pages)
        if (item->page == page) return item->tab;
    return nullptr;
}

// A frame of 800 by 600 gives a page area at (2, 37) of 796 by 561; the space above it holds the
// tabs and buttons.
QRect CExplorerFrame::PageArea() const { return rect().adjusted(2, 37, -2, -2); }

void CExplorerFrame::InsertPage(QWidget* page, const QString& title, uint8_t closable,
                                unsigned position) {
    if (page == nullptr || Find(page) != m_pages.end()) return;
    auto item = std::make_unique<PAGEITEM>();
    item->closable = closable;
    item->title = title;
    item->tab = new CPageButton(closable != 0, this);
    item->tab->setText(title);
    item->tab->setGeometry(0, 0, 100, 29);
    item->tab->setFont(font());
    item->tab->SetPageWnd(page);
    item->tab->SetSkin(QStringLiteral("Explorer_PageButton"));
    item->tab->setToolTip(title);  // the whole title, also when the tab cuts it short
    item->tab->hide();
    item->page = page;
    // The owner must be read before setParent below, which makes the container itself the parent.
    item->owner = page->parentWidget();
    page->hide();
    page->setParent(this);
    page->hide();
    connect(page, &QObject::destroyed, this, &CExplorerFrame::OnPageDestroyed);

    auto at = m_pages.begin();
    // A position past the end appends: position 10 among 3 pages inserts at index 3.
    std::advance(at, std::min<size_t>(position, m_pages.size()));
    m_pages.insert(at, std::move(item));
    const int pos = static_cast<int>(position);
    // A new tab needs a layout when the requested position is in the shown range or directly
    // behind it. With first visible 2 and count 3, that is 2 to 5.
    if (m_nFirstVisible <= pos && pos <= m_nFirstVisible + m_nVisibleCount) LayoutTabs();
}

// Shows tabs from m_nFirstVisible on for as long as they fit, hides the others and recounts
// m_nVisibleCount. In a frame 340 wide the strip ends at 312: tabs of 100 pixels stand at 24 and
// 124, a third would end at 324, so the count is 2. Callers set m_nFirstVisible first and may rely
// on the count afterwards.
void CExplorerFrame::LayoutTabs() {
    const int right = width() - kStripRightMargin;
    int index = 0;
    auto it = m_pages.begin();
    for (; it != m_pages.end() && index < m_nFirstVisible; ++it, ++index) (*it)->tab->hide();
    BeginDeferLayout();
    m_nVisibleCount = 0;
    int x = kStripLeft;
    for (; it != m_pages.end(); ++it) {
        CPageButton* tab = (*it)->tab;
        const QSize size = tab->size();
        const int left = x;
        x += size.width();
        // The iterator stays on the first tab that does not fit, and the last loop hides from
        // there.
        if (x >= right) break;
        DeferMoveWindow(tab, QRect(QPoint(left, kStripTop), size));
        tab->show();
        ++m_nVisibleCount;
    }
    EndDeferLayout();
    for (; it != m_pages.end(); ++it) (*it)->tab->hide();
}

void CExplorerFrame::PlaceCurrentPage() {
    if (m_current && m_current->page) m_current->page->setGeometry(PageArea());
}

// The target must be a record in m_pages. The old current record is still used here, so a caller
// that has freed it must have set m_current to null.
void CExplorerFrame::Switch(PAGEITEM* to) {
    if (m_current) {
        if (m_current->page) m_current->page->hide();
        m_current->tab->SetSelected(false);
    }
    m_current = to;
    m_current->tab->SetSelected(true);
    // The page gets its rectangle before it is shown, so it does not appear at its former size.
    PlaceCurrentPage();
    if (m_current->page) m_current->page->show();
}

// Does nothing for a page that is unknown or already current, so a repeated call sends no second
// activation event.
void CExplorerFrame::ActivatePage(QWidget* page) {
    auto it = Find(page);
    if (it == m_pages.end() || it->get() == m_current) return;
    const int i = IndexOf(it);
    if (i < m_nFirstVisible) {
        m_nFirstVisible = i;
        LayoutTabs();
    }
    if (i >= m_nFirstVisible + m_nVisibleCount) {
        // Puts the tab last in the strip: for index 5 with 3 visible tabs, the first visible
        // becomes 3 and the strip shows 3, 4 and 5 if their widths allow.
        m_nFirstVisible = i - m_nVisibleCount + 1;
        LayoutTabs();
    }
    Switch(it->get());
    // The page learns that it became active once the container is done with it.
    QPointer<QWidget> shown = page;
    // Being queued, the event goes out from the event loop after the caller has returned; the
    // guarded pointer drops it if the page has died by then.
    QMetaObject::invokeMethod(
        this,
        [shown] {
            if (shown) {
                QEvent activate(kPageBecameActiveEvent);
                QCoreApplication::sendEvent(shown, &activate);
            }
        },
        Qt::QueuedConnection);
    // The arrows disappear at the ends of the list; with a single page both are hidden.
    m_prevButton->setVisible(i > 0);
    m_nextButton->setVisible(i != GetPageCount() - 1);
}

// Steps through Switch directly instead of ActivatePage, since a neighbour needs at most one tab
// of scrolling.
void CExplorerFrame::NextPage() {
    const int i = GetCurrentIndex();
    if (i < 0 || i == GetPageCount() - 1) return;
    // The current tab is the last one in the strip, so the strip moves on by one: with first 0 and
    // count 3, leaving index 2 makes the first visible 1.
    if (i + 1 == m_nFirstVisible + m_nVisibleCount) {
        ++m_nFirstVisible;
        LayoutTabs();
    }
    auto it = m_pages.begin();
    std::advance(it, i + 1);
    Switch(it->get());
    m_nextButton->setVisible(i + 1 != GetPageCount() - 1);
    // Only a step away from index 0 finds the previous button hidden.
    if (i == 0) m_prevButton->show();
}

void CExplorerFrame::PrevPage() {
    const int i = GetCurrentIndex();
    if (i <= 0) return;
    // The current tab is the leftmost one shown, so the page before it lies outside the strip
    // until this scroll.
    if (i == m_nFirstVisible) {
        --m_nFirstVisible;
        LayoutTabs();
    }
    auto it = m_pages.begin();
    std::advance(it, i - 1);
    const bool wasLast = i == GetPageCount() - 1;
    Switch(it->get());
    // From index 1 the step lands on the first page, which has nothing before it.
    m_prevButton->setVisible(i != 1);
    if (wasLast) m_nextButton->show();
}

void CExplorerFrame::HandBack(const PAGEITEM& item) {
    QWidget* page = item.page.data();
    if (page == nullptr) return;
    // Cut before the page is passed on, so that its later destruction does not call
    // OnPageDestroyed for a record that has already left.
    disconnect(page, nullptr, this, nullptr);
    // An owner that has died reads as null and fails this test and the next, so its page is
    // deleted as one without owner.
    if (auto* owner = dynamic_cast<IPageOwner*>(item.owner.data())) {
        owner->OnPopupDestroy(page);
    } else if (item.owner) {
        page->hide();
        page->setParent(item.owner);
    } else {
        page->hide();
        // Deletion waits for the event loop, so code of the page that is still running can finish.
        page->deleteLater();
    }
}

// Takes the record out of the list before the owner hears of it, so an owner that calls back finds
// the page gone. The record itself lives on in a local pointer until the end, because HandBack and
// the tab's deletion still need it.
void CExplorerFrame::ClosePage(QWidget* page) {
    auto it = Find(page);
    if (it == m_pages.end()) return;
    // The neighbour is looked up while the iterator is still valid; the erase below ends it.
    QWidget* previous = it == m_pages.begin() ? nullptr : (*std::prev(it))->page.data();
    std::unique_ptr<PAGEITEM> item = std::move(*it);
    m_pages.erase(it);
    if (item->page) item->page->hide();
    if (item.get() == m_current) {
        // Cleared first, so that Switch leaves the departing record alone. Closing index 2
        // activates the page at index 1; closing index 0 activates the new first page.
        m_current = nullptr;
        if (previous)
            ActivatePage(previous);
        else if (!m_pages.empty())
            ActivatePage(m_pages.front()->page);
    }
    HandBack(*item);
    delete item->tab;
    LayoutTabs();
}

// Erasing one element of a list leaves iterators to the others valid, which lets the walk continue
// after a close. Pages that are not closable stay.
void CExplorerFrame::CloseAllPages() {
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        QWidget* page = (*it)->closable ? (*it)->page.data() : nullptr;
        ++it;  // the walk moves on before the close
        if (page) ClosePage(page);
    }
}

void CExplorerFrame::OnPageDestroyed(QObject* page) {
    // A page destroyed by someone else while in the container: its record goes, nobody is told.
    // (A widget reports its end before its guarded pointers are cleared.)
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [page](const auto& item) {
        // The address is compared but not used as a widget, because the page is already being
        // destroyed.
        return item->page.isNull() || static_cast<QObject*>(item->page.data()) == page;
    });
    if (it == m_pages.end()) return;
    // Must be read before the erase, which frees the record.
    const bool wasCurrent = it->get() == m_current;
    delete (*it)->tab;
    m_pages.erase(it);
    if (wasCurrent) {
        // The old record is freed by now, and ActivatePage would reach it through Switch if the
        // pointer stayed.
        m_current = nullptr;
        if (!m_pages.empty()) ActivatePage(m_pages.front()->page);
    }
    LayoutTabs();
}

void CExplorerFrame::SetPageTitle(QWidget* page, const QString& title) {
    auto it = Find(page);
    if (it == m_pages.end()) return;
    (*it)->title = title;
    (*it)->tab->SetTitle(title);
    (*it)->tab->setToolTip(title);
}

// Puts another page into an existing record, so the tab, its title and its place in the list
// remain.
void CExplorerFrame::ReplacePage(QWidget* oldPage, QWidget* newPage) {
    auto it = Find(oldPage);
    if (it == m_pages.end() || newPage == nullptr) return;
    PAGEITEM& item = **it;
    disconnect(oldPage, nullptr, this, nullptr);
    oldPage->hide();
    // The old page goes back to its parent before the owner field is overwritten with that of the
    // new page.
    oldPage->setParent(item.owner);
    item.page = newPage;
    // Has to come before setParent, as in InsertPage.
    item.owner = newPage->parentWidget();
    item.tab->SetPageWnd(newPage);
    newPage->setParent(this);
    connect(newPage, &QObject::destroyed, this, &CExplorerFrame::OnPageDestroyed);
    newPage->show();
    PlaceCurrentPage();
}

void CExplorerFrame::RemoveAllPages() {
    // The list is emptied into a local one before any owner is told, so an owner that calls back
    // meets a container without pages or current record.
    PageList pages = std::move(m_pages);
    m_pages.clear();
    m_current = nullptr;
    for (auto& item : pages) {
        delete item->tab;
        item->tab = nullptr;
        HandBack(*item);
    }
}

void CExplorerFrame::ShowPageListMenu() {
    CSkinMenu menu(this);
    menu.LoadMenu({{0, QString(), MF_SEPARATOR, {}},
                   {ID_CLOSE_ALL, QStringLiteral("关闭所有窗口"), MF_STRING, {}}});
    int k = 0;
    for (const auto& item : m_pages) {
        // Inserting at position k pushes the separator and the close command down, and the id
        // carries the list index for OnMenuCommand.
        menu.InsertMenu(k, MF_BYPOSITION | MF_STRING, ID_PAGE_FIRST + k, item->title);
        ++k;
    }
    const unsigned chosen =
        menu.TrackPopupMenu(m_listButton->mapToGlobal(QPoint(0, m_listButton->height())));
    if (chosen != 0) OnMenuCommand(chosen);
}

void CExplorerFrame::OnMenuCommand(unsigned id) {
    if (id == ID_CLOSE_ALL) {
        CloseAllPages();
    } else if (id >= ID_PAGE_FIRST && id <= ID_PAGE_LAST) {
        const unsigned index = id - ID_PAGE_FIRST;
        // The id range is wider than the list usually is: 33002 means index 2 and is dropped when
        // there are fewer than three pages.
        if (index >= m_pages.size()) return;
        auto it = m_pages.begin();
        std::advance(it, index);
        ActivatePage((*it)->page);
    }
}

void CExplorerFrame::SetFrameFlag(uint8_t flag) {
    CSkinFrame::SetFrameFlag(flag);
    setVisible(flag != 0);
}

// The mask follows from the frame's size alone; the cached picture is not consulted.
void CExplorerFrame::UpdateRegion(const QImage&) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 11.5, 11.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CExplorerFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    if (!m_bInitialised) return;
    const int w = width();
    m_listButton->move(6, 12);
    // The next button comes first, because the previous one copies its size and sits against its
    // left edge. With width 800 and a button 20 wide they stand at 774 and 754.
    m_nextButton->move(w - m_nextButton->width() - 6, 12);
    m_prevButton->resize(m_nextButton->size());
    m_prevButton->move(m_nextButton->x() - m_prevButton->width(), 12);
    LayoutTabs();
    PlaceCurrentPage();
}

bool CExplorerFrame::event(QEvent* event) {
    if (event->type() == kPageCloseEvent) {
        ClosePage(static_cast<CPageCloseEvent*>(event)->Page());
        return true;
    }
    // This event names a tab, while the close event names the page; the tab leads to its page
    // through GetPageWnd. Both events count as handled even when nothing changes.
    if (event->type() == kPageActivateEvent) {
        if (CPageButton* tab = static_cast<CPageActivateEvent*>(event)->Tab())
            ActivatePage(tab->GetPageWnd());
        return true;
    }
    return CSkinFrame::event(event);
}
