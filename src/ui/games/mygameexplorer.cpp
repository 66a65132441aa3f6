/*
 * Presents the installed games as tiles on four category pages, shown either one at a time or
 * stacked in a grid, and swaps in a block of text and links when there are none. m_games ties each
 * game ID to a private record copy and a tile, and the record's CategoryID tells which page holds
 * that tile, so map and page have to change together. m_currentView is the page or grid that fills
 * the area between the top strip and the bottom bar. Buttons and links all lead to OnCommand,
 * which messages the main window or starts a scan or a manual add. A scan lasts from OnScan until
 * somebody calls OnScanFinished.
 */
#include "ui/games/mygameexplorer.h"

#include "ui/app/serviceworkers.h"
#include "ui/games/addgamedialog.h"
#include "ui/games/gameinfopage.h"
#include "ui/games/gamemessages.h"
#include "ui/games/gamepage.h"
#include "ui/games/scanpathdialog.h"
#include "skin/dialoghost.h"
#include "skin/drawhelpers.h"
#include "skin/linkbutton.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"

#include "common/debuglog.h"
#include "platform/markup.h"
#include "services/apphelpers.h"
#include "services/gamelibrary.h"
#include "services/scanthread.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

const DialogTemplate kTemplate{451, 252, "", "宋体", 9, {}};
// Rows kept free above and below the views. At the template height of 252 the views get rows 25 to
// 222.
constexpr int kContentTop = 25;
constexpr int kContentBottom = 29;

}  // namespace

// The link and note texts have to be set here, because OnInitDialog measures them to size the
// widgets and LayoutEmptyState wraps the headline by its text.
CMyGameExplorer::CMyGameExplorer(QWidget* parent) : CSkinFrame(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("MyGameExplorer");
    m_showHidden = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_hideHidden = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_scan = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_add = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_singlePage = new CGamePage(this);
    m_onlinePage = new CGamePage(this);
    m_webPage = new CGamePage(this);
    m_flashPage = new CGamePage(this);
    m_grid = new CMyGameFrame(this);
    m_scanLink = new CLinkButton(this);
    m_addLink = new CLinkButton(this);
    m_catalogueLink = new CLinkButton(this);
    m_headline = new CSkinStatic(this);
    m_scanNote = new CSkinStatic(this);
    m_catalogueNote = new CSkinStatic(this);
    m_addNote = new CSkinStatic(this);
    m_scanLink->setText(QStringLiteral("自动扫描加入游戏"));
    m_addLink->setText(QStringLiteral("手动快速加入游戏"));
    m_catalogueLink->setText(QStringLiteral("高度下载自动安装"));
    m_headline->setText(
        QStringLiteral("你的电脑中没有本地娱乐游戏，请通过以下方式添加我的游戏。"));
    m_scanNote->setText(QStringLiteral("（我的电脑中曾经有我喜欢的游戏,初次使用推荐）"));
    m_catalogueNote->setText(
        QStringLiteral("（在Tovi庞大的游戏库中快速搜索，无毒、绿色、无插件）"));
    m_addNote->setText(QStringLiteral("（我知道我喜欢的游戏在电脑中的位置）"));
    const std::pair<int, QAbstractButton*> commands[] = {
        {IDC_SHOW_HIDDEN, m_showHidden}, {IDC_HIDE_HIDDEN, m_hideHidden}, {IDC_SCAN, m_scan},
        {IDC_ADD, m_add}, {IDC_SCAN_LINK, m_scanLink}, {IDC_ADD_LINK, m_addLink},
        {IDC_CATALOGUE_LINK, m_catalogueLink},
    };
    // The id is copied into each lambda, which outlives the loop variable it came from.
    for (auto [id, button] : commands)
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
}

// The pages are child widgets and still exist at this point, so ClearGames can take the tiles out
// of them before the base class destroys the children.
CMyGameExplorer::~CMyGameExplorer() { ClearGames(); }

CSkinButton* CMyGameExplorer::Button(int id) const {
    switch (id) {
    case IDC_SHOW_HIDDEN: return m_showHidden;
    case IDC_HIDE_HIDDEN: return m_hideHidden;
    case IDC_SCAN: return m_scan;
    case IDC_ADD: return m_add;
    case IDC_SCAN_LINK: return m_scanLink;
    case IDC_ADD_LINK: return m_addLink;
    case IDC_CATALOGUE_LINK: return m_catalogueLink;
    default: return nullptr;
    }
}

// The name is stored before the face is opened and so stays set when this returns false; in that
// case no image or button skin is read.
bool CMyGameExplorer::LoadSkin(const QString& name) {
    m_strFaceName = name;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    ReadFaceKeys(xml, {
                          FaceImageKey("TopImage", m_topImage),
                          FaceSkinKey("HideButton", m_showHidden),
                          FaceSkinKey("UnHideButton", m_hideHidden),
                      });
    return true;
}

// Order matters: the views are initialised before they get titles, and the links and notes are
// sized before LayoutEmptyState places them side by side. The headline font stays in a member
// because each later layout measures with it.
bool CMyGameExplorer::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_headlineFont = font();
    m_headlineFont.setPixelSize(24);
    m_headlineFont.setWeight(QFont::Bold);
    for (CMyGameFrame* view : {static_cast<CMyGameFrame*>(m_singlePage),
                               static_cast<CMyGameFrame*>(m_onlinePage),
                               static_cast<CMyGameFrame*>(m_webPage),
                               static_cast<CMyGameFrame*>(m_flashPage), m_grid})
        view->InitDialog();
    m_singlePage->SetTitle(QStringLiteral("  单机游戏"));
    m_onlinePage->SetTitle(QStringLiteral("  网络游戏"));
    m_webPage->SetTitle(QStringLiteral("  网页游戏"));
    m_flashPage->SetTitle(QStringLiteral("  Flash游戏"));
    m_scan->setText(QStringLiteral("开始扫描"));
    m_add->setText(QStringLiteral("添加电脑中已安装的游戏"));
    // Captions for skins whose faces carry no lettering of their own.
    m_showHidden->setText(QStringLiteral("显示隐藏游戏"));
    m_hideHidden->setText(QStringLiteral("不显示隐藏游戏"));
    for (CSkinButton* button : {m_showHidden, m_hideHidden})
        button->resize(std::max(button->width(), 96), button->height());
    // The two buttons share one spot and stand for one switch, so just one is visible. Showing
    // this one first matches m_bShowHidden, which starts as false.
    m_showHidden->show();
    m_hideHidden->hide();
    m_headline->setFont(m_headlineFont);
    m_headline->SetCaptionFormat(DT_WORDBREAK);
    // A COLORREF holds red in its low byte, so 0xFF0000 is blue for the resting link and 0x0000FF
    // is red under the mouse.
    for (CLinkButton* link : {m_scanLink, m_addLink, m_catalogueLink}) {
        link->setCursor(Qt::PointingHandCursor);
        link->SetTextColor(ColorFromColorRef(0xFF0000));
        link->SetHoverColor(ColorFromColorRef(0x0000FF));
        link->resize(QFontMetrics(link->font()).horizontalAdvance(link->text()) + 8, 20);
    }
    for (CSkinStatic* note : {m_scanNote, m_addNote, m_catalogueNote})
        note->resize(QFontMetrics(note->font()).horizontalAdvance(note->text()) + 8, 20);
    HideViews();
    LayoutEmptyState();
    // This order is the stacking order in the grid. AddChild makes the grid the parent of each
    // page, and the pages start hidden until ShowGames or AddGame finds tiles in them.
    for (CGamePage* page : {m_singlePage, m_onlinePage, m_webPage, m_flashPage})
        m_grid->AddChild(page, true, -1);
    return true;
}

// Resize events can arrive before OnInitDialog has sized the buttons and built the headline font,
// hence the check of m_bInitialised.
void CMyGameExplorer::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    if (!m_bInitialised) return;
    const QRect r = rect();
    // QRect::right() is one less than left plus width, so the 1 is added back. In a frame 451
    // wide, a button 96 wide lands at 352 and leaves 3 pixels free. Both buttons take the same x,
    // since they replace each other.
    const int x = r.right() + 1 - m_hideHidden->width() - 3;
    m_showHidden->move(x, 3);
    m_hideHidden->move(x, 3);
    // The scan button covers x 5 to 84 and the add button starts at 90, both 24 pixels above the
    // lower edge, which is y 228 in a frame 252 high.
    m_scan->setGeometry(r.left() + 5, r.bottom() + 1 - 24, 80, m_scan->height());
    m_add->setGeometry(r.left() + 90, r.bottom() + 1 - 24, 160, m_add->height());
    LayoutCurrentView();
    LayoutEmptyState();
}

void CMyGameExplorer::showEvent(QShowEvent* event) {
    CSkinFrame::showEvent(event);
    // Games added while the explorer was hidden were laid out at the size it had then.
    if (m_bInitialised) LayoutCurrentView();
}

// Setting the same geometry again sends no resize event, and a hidden view receives its event only
// when shown. LayoutNow therefore forces the layout, whatever the size did.
void CMyGameExplorer::LayoutCurrentView() {
    if (!m_currentView) return;
    m_currentView->setGeometry(ContentArea());
    if (auto* view = qobject_cast<CMyGameFrame*>(m_currentView)) view->LayoutNow();
}

// Both corners are inclusive: a frame of 451 by 252 gives x 0 to 450 and y 25 to 222, which is 451
// by 198.
QRect CMyGameExplorer::ContentArea() const {
    return QRect(QPoint(0, kContentTop), QPoint(width() - 1, height() - 1 - kContentBottom));
}

// The headline is wrapped to the frame width less 40 and centred by its measured width, and the
// rows hang from its left edge and bottom. With w at 451 and a measured width of 400 it starts at
// x 25 and the links at 45. The height of 10000 only gives the wrapping enough room.
void CMyGameExplorer::LayoutEmptyState() {
    const int w = width();
    const QRect bounds(20, 0, std::max(1, w - 40), 10000);
    const QRect measured = QFontMetrics(m_headlineFont)
                               .boundingRect(bounds, Qt::TextWordWrap, m_headline->text());
    m_headline->setGeometry((w - measured.width()) / 2, 150, measured.width(), measured.height());
    const int x = m_headline->x() + 20;
    int y = m_headline->geometry().bottom() + 1 + 6;
    const std::pair<CLinkButton*, CSkinStatic*> rows[] = {
        {m_scanLink, m_scanNote}, {m_addLink, m_addNote}, {m_catalogueLink, m_catalogueNote}};
    // A note starts where its link ends, so the link widths set in OnInitDialog decide the
    // columns. Rows follow each other every 23 pixels: 20 for the link and 3 between.
    for (auto [link, note] : rows) {
        link->move(x, y);
        note->move(x + link->width(), y);
        y += link->height() + 3;
    }
}

// Raising puts these widgets over a view that may still be there, as showing the empty state does
// not hide m_currentView.
void CMyGameExplorer::ShowEmptyState(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_scanLink, m_addLink, m_catalogueLink,
                                                      m_headline, m_scanNote, m_catalogueNote,
                                                      m_addNote}) {
        w->setVisible(show);
        if (show) w->raise();
    }
}

// isVisibleTo gives the right answer even while the explorer itself is hidden, where isVisible
// would be false.
bool CMyGameExplorer::IsShowingEmptyState() const { return m_headline->isVisibleTo(this); }

// Only the lower corners come out round. At a height of 252 the plain rectangle covers rows 0 to
// 221 and the rounded one starts at 192, so its upper corners fall inside the plain part. The max
// keeps the rectangle from a negative height in a very low frame.
void CMyGameExplorer::UpdateRegion(const QImage&) {
    QRegion region(0, 0, width(), std::max(0, height() - 30));
    QPainterPath round;
    round.addRoundedRect(QRectF(0, height() - 60, width(), 60), 10, 10);
    setMask(region.united(QRegion(round.toFillPolygon().toPolygon())));
}

// The background is painted into a picture first, which goes to the cache if one is given and
// otherwise to the target. Without a top image the rest is still painted, and the false result
// tells the caller that the skin is missing.
bool CMyGameExplorer::DrawSkin(QPainter* target, QImage* cache) {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        const int bottom = height() - 1;
        p.setPen(ColorFromColorRef(0xC8C8C8));
        // At a height of 252 the dividing line is row 222 and the grey bar below fills rows 223 to
        // 251.
        p.drawLine(0, bottom - kContentBottom, width(), bottom - kContentBottom);
        if (m_topImage)
            FillTexture(&p, m_topImage.get(), WrapModeTileFlipX, 0, 0, width(), m_topImage->Height());
        p.fillRect(QRect(QPoint(0, bottom - 28), QPoint(width(), bottom)),
                   ColorFromColorRef(0xF0F0F0));
    }
    if (cache != nullptr)
        *cache = picture;
    else if (target != nullptr)
        target->drawImage(0, 0, picture);
    return m_topImage != nullptr;
}

// The background is rebuilt only when there is no cache or its size differs from the widget's. A
// change that keeps the size needs the cache dropped before it becomes visible.
void CMyGameExplorer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_cache.isNull() || m_cache.size() != size()) DrawSkin(nullptr, &m_cache);
    painter.drawImage(0, 0, m_cache);
}

// Null means a category without a page; callers test for it and leave such a game out.
CGamePage* CMyGameExplorer::GetCategoryPage(int categoryId) const {
    switch (categoryId) {
    case kCategorySingle: return m_singlePage;
    case kCategoryOnline: return m_onlinePage;
    case kCategoryFlash: return m_flashPage;
    case kCategoryWeb: return m_webPage;
    default: return nullptr;
    }
}

CGameInfoPage* CMyGameExplorer::TileOf(int32_t id) const {
    auto it = m_games.find(id);
    return it == m_games.end() ? nullptr : it->second.tile;
}

void CMyGameExplorer::HideViews() {
    for (QWidget* view : std::initializer_list<QWidget*>{m_singlePage, m_onlinePage, m_webPage,
                                                         m_flashPage, m_grid})
        view->hide();
}

// Hiding takes the tile off the screen at once, while deleteLater puts off the deletion until
// control is back in the event loop, so a tile may be removed from within its own event handler.
void CMyGameExplorer::DestroyTile(CGameInfoPage* tile) {
    tile->hide();
    tile->deleteLater();
}

// The pages let go of the tiles before these are destroyed, so that no page keeps a pointer to a
// deleted widget. m_currentView is left as it was.
void CMyGameExplorer::ClearGames() {
    for (CGamePage* page : {m_singlePage, m_onlinePage, m_webPage, m_flashPage})
        page->RemoveAllTiles();
    for (auto& [id, entry] : m_games) DestroyTile(entry.tile);
    m_games.clear();
}

// Single-player and online games get the big tile, the other categories the small one. The callers
// have already found a page for the category, so unknown numbers do not get here.
CGameInfoPage* CMyGameExplorer::MakeTile(const GAMEINFO* game) {
    CGameInfoPage* tile = game->CategoryID <= kCategoryOnline
                              ? static_cast<CGameInfoPage*>(new CGameInfoBigPage)
                              : static_cast<CGameInfoPage*>(new CGameInfoSmallPage);
    tile->Create(this);
    tile->SetGameInfo(game);
    return tile;
}

// Rebuilds all tiles from the library but does not choose between tiles and the empty state;
// ShowGames does that from m_games. The views stay hidden while the tiles are made, and the
// current one comes back at the end.
void CMyGameExplorer::ReloadGames() {
    InitDialog();
    HideViews();
    ClearGames();
    if (CGameLibrary* library = GameLibrary()) {
        GAMEINFO game;
        GameEnumPosition* position = library->GetFirstGame(&game);
        for (bool more = position != nullptr; more; more = library->GetNextGame(position, &game)) {
            CGamePage* page = GetCategoryPage(game.CategoryID);
            // Games that are not installed, have no page or repeat an ID are passed over. The
            // duplicate test has to precede MakeTile, because a tile already on a page would have
            // no entry once emplace refused it. The continue still runs GetNextGame.
            if (page == nullptr || !game.IsInstalled() || m_games.count(game.GameID)) continue;
            Entry entry;
            entry.record = std::make_unique<GAMEINFO>();
            // The enumeration refills the same GAMEINFO for each game, so every entry needs its
            // own copy.
            entry.record->Assign(game);
            entry.tile = MakeTile(&game);
            page->AddTile(entry.tile, game.Hide, false);
            m_games.emplace(game.GameID, std::move(entry));
        }
        if (position) library->EndEnumGames(position);
    }
    // One layout per page after the loop replaces one per tile. The grid comes last because it
    // stacks the pages by their heights.
    for (CGamePage* page : {m_singlePage, m_onlinePage, m_webPage, m_flashPage}) page->Relayout();
    if (m_currentView == m_grid) m_grid->Relayout();
    if (m_currentView) m_currentView->show();
}

void CMyGameExplorer::ShowCurrentView() {
    if (!m_currentView) return;
    // A page normally lives inside the grid, so showing it alone means taking it over as a direct
    // child. setParent hides a widget, which is why show() has to follow, and lower() keeps the
    // view beneath the buttons and the empty-state texts.
    m_currentView->setParent(this);
    m_currentView->setGeometry(ContentArea());
    m_currentView->show();
    m_currentView->lower();
}

// With no game the method returns before it picks a view; AddGame then selects the grid when the
// first game arrives.
void CMyGameExplorer::ShowGames(unsigned category) {
    InitDialog();
    WriteDebugLog("CMyGameExplorer::ShowGames [%d]", static_cast<int>(category));
    if (m_games.empty()) {
        ShowEmptyState(true);
        return;
    }
    ShowEmptyState(false);
    CGamePage* const pages[] = {m_singlePage, m_onlinePage, m_webPage, m_flashPage};
    if (category == 0) {
        m_currentView = m_grid;
        // Only pages that have tiles appear in the grid, each with its header. A page shown alone
        // before still has the explorer as its parent; the grid's layout takes it back.
        for (CGamePage* page : pages) {
            if (page->GetTileCount() > 0) {
                page->SetHeaderMode(true);
                m_grid->ShowChild(page, true);
            } else {
                m_grid->ShowChild(page, false);
            }
        }
        ShowCurrentView();
        m_grid->Relayout();
        return;
    }
    // The argument counts in the order of pages[], not by CategoryID: 3 picks pages[2], the web
    // page, while a record with CategoryID 3 belongs to the Flash page.
    if (category <= 4) {
        CGamePage* chosen = pages[category - 1];
        m_grid->hide();
        for (CGamePage* page : pages)
            if (page != chosen) page->hide();
        m_currentView = chosen;
        // A page shown alone leaves the grid's children while it stands in the content area.
        chosen->SetHeaderMode(false);
        ShowCurrentView();
        chosen->Relayout();
        return;
    }
    // Any larger number keeps whatever view is current. The argument is unsigned, so a negative
    // value passed in ends up here too.
    ShowCurrentView();
}

// Adds a game or updates a known one in place. The result is false for an update, for a move to
// another category and for a game that has no page, so it cannot serve as a success flag.
bool CMyGameExplorer::AddGame(const GAMEINFO* game) {
    if (game == nullptr) return false;
    InitDialog();
    if (m_games.empty()) ShowEmptyState(false);
    if (auto it = m_games.find(game->GameID); it != m_games.end()) {
        Entry& entry = it->second;
        if (entry.record->CategoryID != game->CategoryID) {
            // The game changed category: its tile moves to the page (and kind) of the new one.
            DeleteGame(game->GameID);
            // This goes just one level deep: the ID has left m_games by now, so the inner call
            // takes the path for a new game.
            AddGame(game);
            return false;
        }
        entry.record->Assign(*game);
        entry.tile->SetGameInfo(game);
        return false;
    }
    CGamePage* page = GetCategoryPage(game->CategoryID);
    if (page == nullptr) return false;
    Entry entry;
    entry.record = std::make_unique<GAMEINFO>();
    entry.record->Assign(*game);
    entry.tile = MakeTile(game);
    page->AddTile(entry.tile, game->Hide, true);
    m_games.emplace(game->GameID, std::move(entry));
    // A page that is out of sight is not laid out here; ShowGames does it when the page is chosen.
    if (m_currentView == page || page->isVisible() || m_currentView == m_grid) page->Relayout();
    // The first game always opens the grid, even if a single category was on view before the list
    // became empty.
    if (m_games.size() == 1) {
        m_currentView = m_grid;
        ShowCurrentView();
    }
    // The page has just received its first tile and was left out of the grid until now, so it gets
    // its header and its place in the stack.
    if (page->GetTileCount() == 1 && m_currentView == m_grid) {
        page->SetHeaderMode(true);
        m_grid->ShowChild(page, true);
        m_grid->Relayout();
        page->show();
    }
    return true;
}

// The page and the tile are read through the iterator before the erase, which invalidates it. A
// page that loses its last tile leaves the grid, and losing the last game brings up the empty
// state. An unknown ID is ignored.
void CMyGameExplorer::DeleteGame(int32_t id) {
    auto it = m_games.find(id);
    if (it == m_games.end()) return;
    CGamePage* page = GetCategoryPage(it->second.record->CategoryID);
    // The stored CategoryID always names the page that holds the tile, because AddGame handles a
    // changed category by deleting and adding anew instead of overwriting the record.
    if (page) page->RemoveTile(it->second.tile);
    DestroyTile(it->second.tile);
    m_games.erase(it);
    if (page && page->GetTileCount() > 0) {
        page->Relayout();
    } else if (page && m_currentView == m_grid) {
        m_grid->ShowChild(page, false);
        m_grid->Relayout();
    }
    if (m_games.empty()) ShowEmptyState(true);
}

// Changes the explorer's own copy of the record and the tile's state on its page; nothing is
// written to the library here.
void CMyGameExplorer::HideGame(int32_t id) {
    auto it = m_games.find(id);
    if (it == m_games.end()) return;
    it->second.record->Hide = true;
    if (CGamePage* page = GetCategoryPage(it->second.record->CategoryID)) {
        page->SetTileHidden(it->second.tile, true);
        page->Relayout();
    }
}

void CMyGameExplorer::UnhideGame(int32_t id) {
    auto it = m_games.find(id);
    if (it == m_games.end()) return;
    it->second.record->Hide = false;
    if (CGamePage* page = GetCategoryPage(it->second.record->CategoryID)) {
        page->SetTileHidden(it->second.tile, false);
        page->Relayout();
    }
}

// The pages get the new setting first, then the grid decides again which of them to show and lays
// itself out once for all four. OnCommand does not call this itself.
void CMyGameExplorer::ShowHiddenGames(bool show) {
    if (show == m_bShowHidden) return;
    m_bShowHidden = show;
    for (CGamePage* page : {m_singlePage, m_onlinePage, m_webPage, m_flashPage})
        page->SetShowHidden(show);
    if (m_currentView == m_grid) {
        for (CGamePage* page : {m_singlePage, m_onlinePage, m_webPage, m_flashPage})
            m_grid->ShowChild(page, page->GetTileCount() > 0);
        m_grid->Relayout();
    }
}

// The tile moves to the front of its own category page; the order of the pages stays the same.
void CMyGameExplorer::MoveGameToFront(int32_t id) {
    auto it = m_games.find(id);
    if (it == m_games.end()) return;
    if (CGamePage* page = GetCategoryPage(it->second.record->CategoryID)) {
        page->MoveTileToFront(it->second.tile);
        page->Relayout();
    }
}

// Buttons and empty-state links with the same purpose share a case, so both ways behave alike.
void CMyGameExplorer::OnCommand(int id) {
    switch (id) {
    case IDC_SHOW_HIDDEN:
        ReportClick(kAreaExplorerShowHidden, 0);
        // The last argument carries the wanted state, 1 to show hidden games and 0 to leave them
        // out. The buttons swap at once, without waiting for the list to change.
        SendToMainWindow(WM_GAMELIST_EDIT, 6, 1);
        m_hideHidden->show();
        m_showHidden->hide();
        break;
    case IDC_HIDE_HIDDEN:
        ReportClick(kAreaExplorerShowHidden, 0);
        SendToMainWindow(WM_GAMELIST_EDIT, 6, 0);
        m_hideHidden->hide();
        m_showHidden->show();
        break;
    case IDC_SCAN:
    case IDC_SCAN_LINK: OnScan(); break;
    case IDC_ADD:
    case IDC_ADD_LINK: OnAddGame(); break;
    case IDC_CATALOGUE_LINK: SendToMainWindow(WM_TV_SKIPLABLE, 0x10001, 0); break;
    default: break;
    }
}

// One button starts and stops: while a scan runs, a further call asks the thread to cancel. The
// button then stays disabled until OnScanFinished, so that the request is not repeated.
void CMyGameExplorer::OnScan() {
    ReportClick(kAreaExplorerScan, 0);
    if (m_bScanning) {
        m_scan->setEnabled(false);
        if (g_ScanThread) g_ScanThread->Cancel(false);
        return;
    }
    CScanPathDialog dialog(this);
    if (GetDialogHost().Exec(dialog) != IDOK) return;
    m_add->setEnabled(false);
    m_bScanning = true;
    PopupMessageBox(this, QStringLiteral("本地游戏扫描"),
                    QStringLiteral("由于扫描规则未能涵盖所有游戏，如果\n有未被扫描出的游戏，请手动添加!"),
                    MB_OK);
    m_scan->setText(QStringLiteral("停止扫描"));
    // Without a scan thread nobody would report the end, so the buttons are restored right here.
    // OnScanFinished needs m_bScanning to be set already, or it would return without doing
    // anything.
    if (g_ScanThread == nullptr) {
        OnScanFinished();
        return;
    }
    if (dialog.WholeDisk()) {
        g_ScanThread->ScanAllDrives();
    } else {
        const std::u16string folder = dialog.ScanFolder().toStdU16String();
        g_ScanThread->ScanPaths(&folder, 1);
    }
}

// Calls that arrive with no scan running are ignored. Otherwise this undoes what OnScan did,
// including the disabled state left by a cancel.
void CMyGameExplorer::OnScanFinished() {
    if (!m_bScanning) return;
    m_bScanning = false;
    m_scan->setEnabled(true);
    m_scan->setText(QStringLiteral("开始扫描"));
    m_add->setEnabled(true);
}

void CMyGameExplorer::OnAddGame() {
    ReportClick(kAreaExplorerAdd, 0);
    // A scan disables the add button but not the add link, so this check is what stops the link.
    if (m_bScanning) return;
    CAddGameDialog dialog(this);
    if (GetDialogHost().Exec(dialog) != IDOK) return;
    // Identifying the program hashes it: a worker does that, and asks from there.
    const std::u16string name = dialog.GameName().toStdU16String();
    // The worker may run after the dialog is gone, so the values are copied out of it and captured
    // by value. No tile is made here; that takes a later AddGame or ReloadGames.
    const std::u16string program = dialog.ExePath().toStdU16String();
    const auto category = static_cast<uint8_t>(dialog.Category());
    RunServiceWork(this, [name, program, category] {
        if (CGameLibrary* library = GameLibrary())
            library->AddScannedGame(name, program, category, true);
    });
}
