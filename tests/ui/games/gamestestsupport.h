/*
 * Gives each test real screens joined through a recording main window. Messages the screens send
 * reach GamesMainWindow through SetMainWindowSender, and the library gets the same object as its
 * port; Send records each one and hands it to the container or the panel according to its number.
 * Handling stays on the GUI thread: calls from other threads wait in Send, while Post queues and
 * returns. The fixture builds the files, window, library and widgets in that order, and takes them
 * down so that no late notice reaches a deleted panel.
 */
#pragma once
// The game screens' tests share a main window stand-in and a fixture: a real game library in a
// temporary program folder with the stand-in's category packages, a page container and the
// category panel.

#include "pagetestsupport.h"
#include "skin/skinbutton.h"
#include "ui/app/serviceworkers.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gameinfopage.h"
#include "ui/games/gamelistframe.h"
#include "ui/games/gamemessages.h"
#include "ui/games/gamepage.h"
#include "ui/games/mygameexplorer.h"
#include "ui/pages/pagemessages.h"
#include "ui/pages/webpage.h"

#include "platform/codepage.h"
#include "platform/messagethread.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"
#include "standin/gameinfosite.h"
#include "standin/samplecatalogue.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tempdir.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace gamestest {

// The main window as far as the game screens meet it: page messages go to the container,
// library notices and category jumps to the panel; everything is recorded.
class GamesMainWindow : public IMainWindowSender, public IMainWindowPort {
public:
    CExplorerFrame* container = nullptr;
    CGameListFrame* panel = nullptr;
    // Message and wParam in the order handled. lParam is left out because it is often a pointer
    // that is good only during the call.
    std::vector<std::pair<uint32_t, uintptr_t>> sent;
    std::vector<QString> searchUrls;

    std::function<void(int32_t)> onRun;  // WM_TV_RUNGAME
    QObject context;  // lives on the GUI thread

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Other threads (the scanner, a game's run thread) wait for the GUI thread, as with the
        // real main window.
        if (QThread::currentThread() != qApp->thread()) {
            intptr_t result = 0;
            // The lambda may capture locals by reference because the caller blocks until it has
            // run. The GUI thread must therefore keep processing events: if it waited for this
            // caller without doing so, both would hang. The call is recorded once, in the nested
            // Send, so the list is written on the GUI thread alone.
            QMetaObject::invokeMethod(
                qApp, [&] { result = Send(message, wParam, lParam); },
                Qt::BlockingQueuedConnection);
            return result;
        }
        sent.push_back({message, wParam});
        switch (message) {
        case WM_PAGE_INSERT: {
            auto* info = reinterpret_cast<tagInsertPageInfo*>(lParam);
            container->InsertPage(info->page, info->title, info->closable, info->position);
            break;
        }
        case WM_PAGE_REPLACE: {
            auto* info = reinterpret_cast<tagReplacePageInfo*>(lParam);
            container->ReplacePage(info->oldPage, info->newPage);
            break;
        }
        case WM_PAGE_SETTITLE: {
            auto* info = reinterpret_cast<tagPageTitleInfo*>(lParam);
            container->SetPageTitle(info->page, info->title);
            break;
        }
        case WM_PAGE_ACTIVATE:
            // A null page changes nothing here, but the message is still recorded and answered
            // with 1.
            if (lParam) container->ActivatePage(reinterpret_cast<QWidget*>(lParam));
            break;
        case WM_TV_NEWWEBPAGE:
            // The address is copied into a string, so the record outlives the sender's structure.
            // No page is opened.
            searchUrls.push_back(
                QString::fromStdU16String(reinterpret_cast<tagNewWebPageInfo*>(lParam)->url));
            break;
        case WM_TV_SKIPLABLE:
            // The low 16 bits name the category and anything above them sets the second argument:
            // 0x10001 gives 1 and true, 0x1000A gives 10 and true, plain 7 gives 7 and false.
            panel->SelectCategory(static_cast<int>(wParam & 0xFFFF), wParam > 0xFFFF);
            break;
        case WM_GAMELIST_EDIT: Edit(wParam, lParam); break;
        case WM_TV_RUNGAME:
            if (onRun) onRun(static_cast<int32_t>(wParam));
            break;
        default: break;
        }
        return 1;
    }
    // The arguments are copied but not what lParam points to, so a pointer posted here must stay
    // valid until the event loop delivers it.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Queued calls die with the window: a later test never gets them.
        QMetaObject::invokeMethod(&context, [this, message, wParam, lParam] {
            Send(message, wParam, lParam);
        }, Qt::QueuedConnection);
        return true;
    }
    // lParam depends on the kind: a GAMEINFO pointer for add and update, a game id for delete,
    // hide and show, and a flag for 6. Without a panel, as during teardown, the notice is dropped
    // after Send has recorded it.
    void Edit(uintptr_t kind, intptr_t lParam) {
        if (!panel) return;
        switch (kind) {
        case kEditAddGame:
        case kEditUpdateGame: panel->AddGame(reinterpret_cast<const GAMEINFO*>(lParam)); break;
        case kEditDeleteGame: panel->DeleteGame(static_cast<int32_t>(lParam)); break;
        case kEditHideGame: panel->HideGame(static_cast<int32_t>(lParam)); break;
        case kEditShowGame: panel->UnhideGame(static_cast<int32_t>(lParam)); break;
        case 6: panel->ShowHiddenGames(lParam != 0); break;
        default: break;
        }
    }
    int Count(uint32_t message) const {
        int n = 0;
        for (auto& [m, w] : sent) n += m == message;
        return n;
    }
};

// Inline, so all test sources linked into one program share a single counter. With the process id
// it gives each fixture's library a block name of its own, even when test programs run side by
// side.
inline std::atomic<int> g_blocks{0};

class GameScreens : public ::testing::Test {
protected:
    void SetUp() override {
        pagetest::EnsureClientSkin();
        const auto catalogue = standin::SampleCatalogue::Default();
        QDir().mkpath(QString::fromStdString(dir.File("data/info")));
        testsupport::WriteFile(dir.File("data/Categorys.xml"),
                               standin::GameInfoSite::CategorysXml(catalogue, "http://127.0.0.1:9"));
        testsupport::WriteFile(dir.File("data/GameHots.xml"),
                               standin::GameInfoSite::GameHotsXml(catalogue, "http://127.0.0.1:9"));
        window = std::make_shared<GamesMainWindow>();
        SetMainWindowSender(window);
        library = std::make_unique<CGameLibrary>(
            dir.path(), window.get(),
            "GamesTest Block " + std::to_string(::getpid()) + "." + std::to_string(++g_blocks));
        host = std::make_unique<QWidget>();
        host->resize(1000, 640);
        container = new CExplorerFrame(host.get());
        container->InitDialog();
        container->setGeometry(200, 0, 800, 640);
        panel = new CGameListFrame(host.get());
        panel->SetProgramFolder(QString::fromStdString(dir.path()));
        // Both pointers are set before the panel's InitDialog, so a message sent while it sets
        // itself up finds its target.
        window->container = container;
        window->panel = panel;
        panel->InitDialog();
        panel->setGeometry(0, 0, 200, 640);
        host->show();
    }
    // The wait polls with a zero timeout between events, since a worker blocked in Send can finish
    // only while this thread handles events.
    void TearDown() override {
        // Work of the screens still running may ask this thread.
        pagetest::SpinUntil([] { return WaitForServiceWork(0); }, 30000);
        window->panel = nullptr;
        SetMainWindowSender(nullptr);
        // The panel's web page and explorer can be pages of the container, so they are taken out
        // before the panel is deleted. Deleting the panel also removes it from host's children, so
        // host does not delete it again.
        container->RemoveAllPages();
        delete panel;
        host.reset();
        library.reset();
    }

    void Install(int32_t id, const char* name, uint8_t category, bool hide = false) {
        GAMEINFO game;
        game.GameID = id;
        game.CnName = QString::fromUtf8(name).toStdU16String();
        game.CategoryID = category;
        game.State = kStateInstalled;
        game.Hide = hide;
        // Id 501 gets games/501/ under the temporary folder; the folder itself is not created.
        game.InstallPath = QString::fromStdString(dir.File("games/" + std::to_string(id) + "/"))
                               .toStdU16String();
        game.OfficialUrl = u"http://127.0.0.1:9/official";
        library->AddGame(&game);
    }

    // Every game of the stand-in's catalogue with all categories, installed, each with a small
    // picture of its own in data/img.
    void InstallCatalogue() {
        QDir().mkpath(QString::fromStdString(dir.File("data/img")));
        const QColor colors[] = {QColor(0x4A, 0x90, 0xD9), QColor(0xE0, 0x7A, 0x3C),
                                 QColor(0x52, 0xA8, 0x5A), QColor(0x9B, 0x59, 0xB6)};
        for (const standin::SampleGame& sample : standin::SampleCatalogue::AllCategories().games) {
            GAMEINFO game;
            // A failed assertion leaves only this helper, so the calling test goes on with the
            // games added so far.
            ASSERT_TRUE(ParseGameInfoText(platform::Utf16FromCp936(sample.gameInfoXml), &game,
                                          static_cast<int32_t>(sample.id)));
            QImage picture(110, 144, QImage::Format_RGB32);
            // The mask keeps the index within the four colours: categories 1 to 4 take 0 to 3, and
            // 5 starts again at 0.
            picture.fill(colors[(game.CategoryID - 1) & 3]);
            {
                // The block ends the painter before the picture is saved.
                QPainter p(&picture);
                p.setPen(Qt::white);
                p.setFont(QFont(p.font().family(), 14, QFont::Bold));
                p.drawText(picture.rect(), Qt::AlignCenter | Qt::TextWordWrap,
                           QString::fromStdU16String(game.CnName));
            }
            const std::string file = "data/img/" + std::to_string(sample.id) + ".shp.png";
            picture.save(QString::fromStdString(dir.File(file)), "PNG");
            // The record keeps the path relative to the program folder, such as
            // data/img/42.shp.png, while the picture is saved under the full path.
            game.SmallHeadPicFile = QString::fromStdString(file).toStdU16String();
            game.State = kStateInstalled;
            game.InstallPath = QString::fromStdString(dir.File("games/" + std::to_string(sample.id) + "/"))
                                   .toStdU16String();
            library->AddGame(&game);
        }
    }

    // Lists direct children only, in tree order; a node without children gives an empty list.
    static QStringList Labels(QTreeWidgetItem* parent) {
        QStringList labels;
        for (int i = 0; i < parent->childCount(); ++i) labels << parent->child(i)->text(0);
        return labels;
    }

    // Declared first so that it is destroyed last, after the members that use its files.
    testsupport::TempDir dir;
    std::shared_ptr<GamesMainWindow> window;
    std::unique_ptr<CGameLibrary> library;
    std::unique_ptr<QWidget> host;
    CExplorerFrame* container = nullptr;
    CGameListFrame* panel = nullptr;
};


}  // namespace gamestest
