// The category panel with its trees and pages, and the my-games explorer with its tiles, over a
// real game library and the stand-in's category packages.

#include "gamestestsupport.h"

namespace {

using gamestest::GameScreens;

TEST_F(GameScreens, TreesShowThePackagesAndCataloguePagesOpenInTheContainer) {
    QTreeWidget* single = panel->Tree(CGameListFrame::IDC_SINGLE_TREE);
    ASSERT_EQ(single->topLevelItemCount(), 1);
    EXPECT_EQ(single->topLevelItem(0)->text(0), QStringLiteral("单机游戏(3)"));
    EXPECT_EQ(Labels(single->topLevelItem(0)),
              QStringList({QStringLiteral("角色扮演(2)"), QStringLiteral("赛车竞速(1)")}));
    // CategoryID 3 belongs to the Flash button's tree, 4 to the web button's.
    EXPECT_EQ(panel->Tree(CGameListFrame::IDC_FLASH_TREE)->topLevelItem(0)->text(0),
              QStringLiteral("Flash游戏"));
    EXPECT_EQ(panel->Tree(CGameListFrame::IDC_WEB_TREE)->topLevelItem(0)->text(0),
              QStringLiteral("网页游戏"));
    // The hot games follow the new games in the same tree.
    QTreeWidget* newTree = panel->Tree(CGameListFrame::IDC_NEW_TREE);
    ASSERT_EQ(newTree->topLevelItemCount(), 2);
    EXPECT_EQ(newTree->topLevelItem(1)->text(0), QStringLiteral("热门游戏(3)"));
    EXPECT_EQ(newTree->topLevelItem(1)->childCount(), 3);

    // The bridge jumps to the single-player catalogue and its first entry.
    window->Send(WM_TV_SKIPLABLE, 0x10001, 0);
    EXPECT_TRUE(panel->Button(CGameListFrame::IDC_SINGLE)->IsKeptDown());
    EXPECT_FALSE(panel->Button(CGameListFrame::IDC_NEW)->IsKeptDown());
    EXPECT_EQ(container->CurrentPage(), panel->WebPage());
    EXPECT_TRUE(panel->WebPage()->CurrentUrl().contains(QStringLiteral("category=1")));
    EXPECT_EQ(container->Pages().front().title, QStringLiteral("单机游戏"));

    // A click on a catalogue entry opens its page in the panel's tab.
    single->setCurrentItem(single->topLevelItem(0)->child(0));
    EXPECT_TRUE(panel->WebPage()->CurrentUrl().contains(QStringLiteral("category=101")));
    EXPECT_EQ(container->Pages().front().title, QStringLiteral("角色扮演"));
    EXPECT_EQ(container->GetPageCount(), 1);

    // The local button shows the explorer in the same tab.
    window->Send(WM_TV_SKIPLABLE, 0x1000A, 0);
    EXPECT_EQ(container->CurrentPage(), panel->Explorer());
    EXPECT_EQ(container->Pages().front().title, QStringLiteral("我的游戏"));
    EXPECT_EQ(container->GetPageCount(), 1);

    // A kind that names no category leaves the panel as it was: its button, tree and page.
    for (uintptr_t value : {7u, 99u, 0x10063u, 0u}) {
        window->Send(WM_TV_SKIPLABLE, value, 0);
        EXPECT_TRUE(panel->Button(CGameListFrame::IDC_LOCAL)->IsKeptDown()) << value;
        EXPECT_TRUE(panel->Tree(CGameListFrame::IDC_LOCAL_TREE)->isVisibleTo(panel)) << value;
        EXPECT_EQ(panel->CurrentTree(), panel->Tree(CGameListFrame::IDC_LOCAL_TREE)) << value;
        EXPECT_EQ(container->CurrentPage(), panel->Explorer()) << value;
    }
    window->Send(WM_TV_SKIPLABLE, 0x10001, 0);
    QApplication::processEvents();
    pagetest::SaveScreenshot(host.get(), "category_panel");
}

TEST_F(GameScreens, SearchTextIsEncodedAndAddressesOpenAsTyped) {
    panel->SearchEdit()->setText(QStringLiteral("星际 a&b=c#d"));
    panel->OnSearch();
    ASSERT_EQ(window->searchUrls.size(), 1u);
    EXPECT_TRUE(window->searchUrls[0].endsWith(
        QStringLiteral("/GameSearch.aspx?key=%E6%98%9F%E9%99%85%20a%26b%3Dc%23d")))
        << window->searchUrls[0].toStdString();
    EXPECT_TRUE(panel->SearchEdit()->text().isEmpty());
    panel->SearchEdit()->setText(QStringLiteral("HTTP://Example.org/x"));
    panel->OnSearch();
    ASSERT_EQ(window->searchUrls.size(), 2u);
    EXPECT_EQ(window->searchUrls[1], QStringLiteral("HTTP://Example.org/x"));
}

TEST_F(GameScreens, LocalTreeFollowsTheLibraryUnderCollapsedNodesToo) {
    Install(501, "单机一", kCategorySingle);
    Install(502, "单机二", kCategorySingle);
    Install(503, "网游", kCategoryOnline);
    Install(504, "小游戏", kCategoryFlash);
    panel->ReloadLocalGames();
    QTreeWidget* local = panel->Tree(CGameListFrame::IDC_LOCAL_TREE);
    QTreeWidgetItem* root = local->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("本地游戏(4)"));
    QTreeWidgetItem* singles = root->child(0);
    EXPECT_EQ(singles->text(0), QStringLiteral("单机游戏(2)"));
    // A collapsed node still loses its game.
    singles->setExpanded(false);
    library->SetHidden(501, true);
    EXPECT_EQ(Labels(singles), QStringList({QStringLiteral("单机二")}));
    EXPECT_EQ(root->text(0), QStringLiteral("本地游戏(3)"));
    library->RemoveGame(502);
    ASSERT_TRUE(pagetest::SpinUntil([&] { return singles->childCount() == 0; }, 5000));
    EXPECT_EQ(singles->text(0), QStringLiteral("单机游戏(0)"));
    // Unhidden, it comes back at the top of its category, once.
    library->SetHidden(501, false);
    EXPECT_EQ(Labels(singles), QStringList({QStringLiteral("单机一")}));
    // Shown hidden games: the explorer's button asks the main window, which tells the panel.
    library->SetHidden(503, true);
    panel->Explorer()->OnCommand(CMyGameExplorer::IDC_SHOW_HIDDEN);
    EXPECT_EQ(local->topLevelItem(0)->child(1)->text(0), QStringLiteral("网络游戏(1)"));
}

TEST_F(GameScreens, MyGamesGroupsTilesByCategoryAndFollowsChanges) {
    InstallCatalogue();
    Install(606, "隐藏的游戏", kCategorySingle, true);
    panel->ReloadLocalGames();
    window->Send(WM_TV_SKIPLABLE, 0x1000A, 0);
    CMyGameExplorer* explorer = panel->Explorer();
    QTreeWidget* local = panel->Tree(CGameListFrame::IDC_LOCAL_TREE);
    local->setCurrentItem(local->topLevelItem(0));
    ASSERT_EQ(explorer->CurrentView(), explorer->Grid());
    EXPECT_FALSE(explorer->IsShowingEmptyState());
    // Client games get big tiles, Flash and web games small ones.
    for (int32_t id : {42, 2001})
        EXPECT_NE(qobject_cast<CGameInfoBigPage*>(explorer->TileOf(id)), nullptr) << id;
    for (int32_t id : {3001, 4001})
        EXPECT_NE(qobject_cast<CGameInfoSmallPage*>(explorer->TileOf(id)), nullptr) << id;
    CGamePage* online = explorer->GetCategoryPage(kCategoryOnline);
    EXPECT_EQ(online->GetTileCount(), 2);
    EXPECT_TRUE(online->isVisibleTo(explorer));
    EXPECT_EQ(explorer->GetCategoryPage(kCategorySingle)->GetTileCount(), 4);
    EXPECT_EQ(explorer->GetCategoryPage(kCategoryFlash)->GetTileCount(), 2);
    EXPECT_EQ(explorer->GetCategoryPage(kCategoryWeb)->GetTileCount(), 2);
    EXPECT_FALSE(explorer->TileOf(606)->isVisibleTo(explorer));  // hidden game
    // The pages stand one below the other in the grid.
    EXPECT_LT(explorer->GetCategoryPage(kCategorySingle)->y(), online->y());
    QApplication::processEvents();
    pagetest::SaveScreenshot(host.get(), "my_games");

    // A new game stands first in its page, right after the title bar.
    Install(607, "新网游", kCategoryOnline);
    EXPECT_EQ(online->GetTileCount(), 3);
    EXPECT_EQ(std::next(online->Children().begin())->first, explorer->TileOf(607));
    // A game that changes category moves to the page of the new one, with the tile of its kind.
    GAMEINFO moved;
    ASSERT_TRUE(library->GetGame(2002, &moved));
    moved.CategoryID = kCategoryWeb;
    library->UpdateGame(2002, &moved);
    EXPECT_EQ(online->GetTileCount(), 2);
    EXPECT_EQ(explorer->GetCategoryPage(kCategoryWeb)->GetTileCount(), 3);
    EXPECT_NE(qobject_cast<CGameInfoSmallPage*>(explorer->TileOf(2002)), nullptr);
    EXPECT_EQ(Labels(local->topLevelItem(0)->child(2)).count(QStringLiteral("征途在线")), 1);
    EXPECT_EQ(Labels(local->topLevelItem(0)->child(1)).count(QStringLiteral("征途在线")), 0);
    // A removed game leaves its page.
    library->RemoveGame(607);
    ASSERT_TRUE(pagetest::SpinUntil([&] { return online->GetTileCount() == 1; }, 5000));
    EXPECT_EQ(explorer->TileOf(607), nullptr);

    // A window narrower than one tile still shows the tile, alone in its row.
    local->setCurrentItem(local->topLevelItem(0)->child(0));
    CGamePage* single = explorer->GetCategoryPage(kCategorySingle);
    ASSERT_EQ(explorer->CurrentView(), single);
    container->resize(120, 400);
    QApplication::processEvents();
    QWidget* tile = explorer->TileOf(42);
    EXPECT_TRUE(tile->isVisibleTo(single));
    EXPECT_EQ(single->PlaceOf(tile).x(), CGamePage::kBorder);
}

TEST_F(GameScreens, EmptyLibraryShowsTheEmptyStateUntilTheFirstGame) {
    panel->ReloadLocalGames();
    CMyGameExplorer* explorer = panel->Explorer();
    explorer->ShowGames(kCategorySingle);
    EXPECT_TRUE(explorer->IsShowingEmptyState());
    Install(701, "第一个", kCategoryFlash);
    EXPECT_FALSE(explorer->IsShowingEmptyState());
    EXPECT_EQ(explorer->CurrentView(), explorer->Grid());
    library->RemoveGame(701);
    ASSERT_TRUE(pagetest::SpinUntil([&] { return explorer->GameCount() == 0; }, 5000));
    EXPECT_TRUE(explorer->IsShowingEmptyState());
    // The catalogue link lands on the single-player catalogue with its first category open.
    explorer->OnCommand(CMyGameExplorer::IDC_CATALOGUE_LINK);
    EXPECT_TRUE(panel->Button(CGameListFrame::IDC_SINGLE)->IsKeptDown());
    EXPECT_EQ(container->CurrentPage(), panel->WebPage());
}

}  // namespace
