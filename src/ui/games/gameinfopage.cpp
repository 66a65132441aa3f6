/*
 * Shows one game as a tile, big or small, and turns clicks on it into actions. Create puts the
 * tile into its parent and initialises it, SetGameInfo then fills it from a game record, and
 * buttons, links and picture lead to the tile's OnCommand. From there a click becomes a message to
 * the main window, a change in the game library or, for uninstalling and error reports, a dialog
 * followed by work on another thread. The library may delete a tile while such work runs, so that
 * work uses copies of the tile's values.
 */
#include "ui/games/gameinfopage.h"

#include "ui/games/gamebuginfodialog.h"
#include "ui/games/gamemessages.h"
#include "ui/games/mygameframe.h"
#include "ui/app/platformtext.h"
#include "ui/app/serviceworkers.h"
#include "ui/games/uninstalldialog.h"
#include "skin/dialoghost.h"
#include "skin/drawhelpers.h"
#include "skin/linkbutton.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"

#include "common/hardware.h"
#include "platform/codepage.h"
#include "platform/markup.h"
#include "services/commonthread.h"
#include "services/apphelpers.h"
#include "services/gamelibrary.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <memory>

namespace {

// Neither template lists any items: the tiles create their own controls, resizeEvent places them
// at fixed pixel positions, and OnInitDialog sets the final size from kWidth and kHeight.
const DialogTemplate kBigTemplate{110, 124, "", "宋体", 9, {}};
const DialogTemplate kSmallTemplate{81, 75, "", "宋体", 9, {}};
const QColor kPictureBorder = ColorFromColorRef(0xE4D890);
const QString kDefaultPicture = QStringLiteral("DefaultGamePicture");
constexpr int kFuncButtonWidth = 40;

// A static inside the function is built on first use, so it exists however early
// SetGamePictureFolder is called.
QString& PictureFolder() {
    static QString folder;
    return folder;
}

// Gives null when the tile has no parent or sits directly in some other widget, so each caller
// tests the result.
CMyGameFrame* GridOf(QWidget* tile) { return qobject_cast<CMyGameFrame*>(tile->parentWidget()); }

bool IsLeftClick(QEvent* event) {
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

}  // namespace

void SetGamePictureFolder(const QString& folder) { PictureFolder() = folder; }

// An empty name gives an empty path, which both tiles take as "no picture". An absolute name is
// returned unchanged; "a.jpg" with the folder "C:/pics" gives "C:/pics/a.jpg". Until a folder is
// set, the process's current directory stands in for it.
QString GamePicturePath(const std::u16string& file) {
    if (file.empty()) return {};
    const QString name = QString::fromStdU16String(file);
    if (QDir::isAbsolutePath(name)) return name;
    const QString folder = PictureFolder().isEmpty() ? QDir::currentPath() : PictureFolder();
    return QDir(folder).filePath(name);
}

// The grid hears of the press before the base class handles it.
void CGameInfoPage::mousePressEvent(QMouseEvent* event) {
    if (CMyGameFrame* grid = GridOf(this)) grid->OnTileFocus();
    CSkinFrameSimple::mousePressEvent(event);
}

// --- The big tile ------------------------------------------------------------------------------

CGameInfoBigPage::CGameInfoBigPage(QWidget* parent) : CGameInfoPage(&kBigTemplate, parent) {
    m_picture = new CSkinStatic(this);
    for (CLinkButton*& link : m_links) link = new CLinkButton(this);
    m_run = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_uninstall = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_report = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_news = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_hide = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_update = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_name = new CSkinStatic(this);
    m_run->setText(QStringLiteral("运行"));
    m_links[0]->setText(QStringLiteral("攻略"));
    m_links[1]->setText(QStringLiteral("官网"));
    m_links[2]->setText(QStringLiteral("社区"));
    m_report->setEnabled(false);
    m_news->setEnabled(false);
    const std::pair<int, CSkinButton*> buttons[] = {
        {IDC_RUN, m_run},   {IDC_UNINSTALL, m_uninstall}, {IDC_REPORT, m_report},
        {IDC_NEWS, m_news}, {IDC_HIDE, m_hide},           {IDC_UPDATE, m_update},
    };
    // The capture is written as id = id because a structured binding cannot be captured by its
    // plain name before C++20.
    for (auto [id, button] : buttons)
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    // A click on the picture reaches OnCommand through eventFilter and not through a signal.
    // OnInitDialog installs the same filter on every child again; Qt then only moves it to the
    // front, so a click is still handled once.
    m_picture->installEventFilter(this);
}

bool CGameInfoBigPage::Create(QWidget* parent) {
    setParent(parent);
    InitDialog();
    return true;
}

// An id without a button, such as IDC_PICTURE, gives null.
CSkinButton* CGameInfoBigPage::Button(int id) const {
    switch (id) {
    case IDC_RUN: return m_run;
    case IDC_UNINSTALL: return m_uninstall;
    case IDC_REPORT: return m_report;
    case IDC_NEWS: return m_news;
    case IDC_HIDE: return m_hide;
    case IDC_UPDATE: return m_update;
    default: return nullptr;
    }
}

// Applies the faces in the order the skin file lists them. FuncButton sets all six buttons, so a
// RunGameButton element has to come after it to keep its own face on the run button. When the file
// cannot be opened, the buttons keep the face from the constructor.
bool CGameInfoBigPage::LoadSkin() {
    platform::CMarkup xml;
    if (!OpenSkinFace(QStringLiteral("MyGameExplorer"), "Dialog", xml)) return false;
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const QString face = QString::fromStdString(xml.GetData());
        if (key == "FuncButton") {
            for (CSkinButton* button : {m_run, m_uninstall, m_report, m_news, m_hide, m_update})
                button->SetSkin(face);
            m_strHideFace = face;
        } else if (key == "RunGameButton") {
            m_run->SetSkin(face);
        } else if (key == "HideGameButton") {
            // This face is only stored: SetHideButton puts it on when the game is hidden, and goes
            // back to the FuncButton face when it is not.
            m_strShowFace = face;
        }
    }
    return true;
}

bool CGameInfoBigPage::OnInitDialog() {
    CGameInfoPage::OnInitDialog();
    LoadSkin();
    m_uninstall->setText(QStringLiteral("卸载"));
    m_report->setText(QStringLiteral("报错"));
    m_news->setText(QStringLiteral("资讯"));
    m_hide->setText(QStringLiteral("隐藏"));
    m_update->setText(QStringLiteral("更新"));
    m_update->setEnabled(false);
    m_uninstall->setEnabled(true);
    m_hide->setEnabled(true);
    m_picture->SetDrawStyle(1);
    m_picture->SetKeepAspect(true);
    m_picture->SetBorderColor(kPictureBorder);
    m_picture->SetImage(kDefaultPicture);
    for (CLinkButton* link : m_links) link->setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    m_name->setFont(bold);
    // With DT_NOPREFIX an ampersand in a game's name is drawn as it is instead of marking a
    // shortcut letter.
    m_name->SetCaptionFormat(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    // This has to follow the creation of the controls, since a child added later would not have
    // its key presses stopped by eventFilter.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    resize(kWidth, kHeight);
    return true;
}

void CGameInfoBigPage::resizeEvent(QResizeEvent* event) {
    CGameInfoPage::resizeEvent(event);
    // An earlier resize is ignored, because the column below is computed from the run button's
    // height, which the skin face can change.
    if (!m_bInitialised) return;
    m_name->setGeometry(6, 0, 162, 21);
    m_picture->setGeometry(6, 22, 104, 144);
    m_links[0]->setGeometry(6, 170, 30, 21);
    m_links[1]->setGeometry(43, 170, 30, 21);
    m_links[2]->setGeometry(80, 170, 30, 21);
    // The column of six stays inside the tile whatever height the buttons' face gives.
    const int height = std::min(m_run->height(), (kHeight - 22 - 5 * 5) / 6);
    int y = 22;
    for (CSkinButton* button : {m_run, m_uninstall, m_report, m_news, m_hide, m_update}) {
        // Each top is the previous one plus the height and a gap of 5: with a height of 20 the
        // buttons start at 22, 47, 72, 97, 122 and 147.
        button->setGeometry(115, y, kFuncButtonWidth, height);
        y += height + 5;
    }
}

void CGameInfoBigPage::SetGameInfo(const GAMEINFO* game) {
    // A null record leaves the tile as it was.
    if (game == nullptr) return;
    // Initialisation comes first because it sets default captions, the default picture and a
    // disabled update button, which would otherwise overwrite the game's own values.
    InitDialog();
    SetPlainCaption(m_name, QString::fromStdU16String(game->CnName));
    m_nGameId = game->GameID;
    m_nCategory = game->CategoryID;
    // The constructor leaves both buttons disabled, so a game added by hand, with an id from
    // kFirstHandAddedGameId up, does not get them here.
    if (m_nGameId < kFirstHandAddedGameId) {
        m_report->setEnabled(true);
        m_news->setEnabled(true);
    }
    struct Links {
        const char* texts[3];
        // Pointers to members let one loop read a different field of the record for each link; a
        // null pointer means the link has no field.
        const std::u16string GAMEINFO::*urls[3];
        const char* titles[3];
    };
    // The three columns belong together by index. For an online game, link 2 shows "充值", opens
    // FeeUrl and uses the title "游戏充值", while for a single-player game the same link shows "专区"
    // and opens CommuityUrl.
    static const Links kSingle{{"攻略", "官网", "专区"},
                               {&GAMEINFO::ArtUrl, &GAMEINFO::OfficialUrl, &GAMEINFO::CommuityUrl},
                               {"游戏攻略", "官方网站", "游戏专区"}};
    static const Links kOnline{{"官网", "专区", "充值"},
                               {&GAMEINFO::OfficialUrl, &GAMEINFO::CommuityUrl, &GAMEINFO::FeeUrl},
                               {"官方网站", "游戏专区", "游戏充值"}};
    // No address is read for this category, so on a newly made tile all three addresses stay empty
    // and the links end up disabled.
    static const Links kFlash{{"攻略", "官网", "社区"},
                              {nullptr, nullptr, nullptr},
                              {"游戏攻略", "官方网站", "游戏专区"}};
    const Links* links = m_nCategory == kCategorySingle   ? &kSingle
                         : m_nCategory == kCategoryOnline ? &kOnline
                         : m_nCategory == kCategoryFlash  ? &kFlash
                                                          : nullptr;
    // Any other category keeps the link texts from the constructor and leaves the update button's
    // visibility alone.
    if (links != nullptr) {
        for (int i = 0; i < 3; ++i) {
            m_links[i]->setText(QString::fromUtf8(links->texts[i]));
            if (links->urls[i] != nullptr) m_strUrls[i] = WebPageUrl(game->*(links->urls[i]));
            m_links[i]->SetLink(QString::fromUtf8(links->titles[i]), m_strUrls[i]);
        }
        m_update->setVisible(m_nCategory == kCategoryOnline);
    }
    const QString picture = GamePicturePath(game->SmallHeadPicFile);
    // The default picture covers both cases, a record without a picture and a file that does not
    // load.
    if (picture.isEmpty() || !m_picture->LoadImageFile(picture)) m_picture->SetImage(kDefaultPicture);
    SetHideButton(game->Hide);
    // This runs after the loop above has settled the addresses: a link without one stays visible
    // but cannot be clicked.
    for (int i = 0; i < 3; ++i) m_links[i]->setEnabled(!m_strUrls[i].isEmpty());
    update();
}

// The caption names what the next click will do, not the present state: a hidden game shows "显示".
void CGameInfoBigPage::SetHideButton(bool hidden) {
    m_hide->setText(hidden ? QStringLiteral("显示") : QStringLiteral("隐藏"));
    m_hide->SetSkin(hidden ? m_strShowFace : m_strHideFace);
    // A new face may bring its own size, so the width is put back to that of the button column.
    m_hide->resize(kFuncButtonWidth, m_hide->height());
}

QRect CGameInfoBigPage::ScreenRect(QWidget* button) const {
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

void CGameInfoBigPage::OnCommand(int id) {
    switch (id) {
    case IDC_RUN:
    case IDC_PICTURE:
        ReportClick(kAreaTileRun, m_nGameId);
        // The tile moves to the front of its grid before the main window is asked to run the game;
        // a tile outside a grid skips that step.
        if (CMyGameFrame* grid = GridOf(this)) grid->OnTileToFront(this);
        SendToMainWindow(WM_TV_RUNGAME, static_cast<uintptr_t>(m_nGameId), 0);
        break;
    case IDC_UNINSTALL:
        ReportClick(kAreaTileUninstall, m_nGameId);
        Uninstall();
        break;
    case IDC_REPORT:
        ReportClick(kAreaTileReport, m_nGameId);
        ReportError();
        break;
    case IDC_NEWS: {
        ReportClick(kAreaTileNews, m_nGameId);
        // The click has been reported by now, but a tile whose id is still 0 has no game to ask
        // news for.
        if (m_nGameId == 0) break;
        QRect rect = ScreenRect(m_news);
        // The message carries the address of a local rectangle, in screen coordinates. The
        // receiver has to finish with it before the call returns; the update list below passes its
        // rectangle the same way.
        SendToMainWindow(WM_GAME_NEWS, static_cast<uintptr_t>(m_nGameId),
                         reinterpret_cast<intptr_t>(&rect));
        break;
    }
    case IDC_HIDE: {
        ReportClick(kAreaTileHide, m_nGameId);
        CGameLibrary* library = GameLibrary();
        GAMEINFO current;
        // The state comes from the library and not from the button's caption. Without a library,
        // or when it does not know the game, nothing changes.
        if (library == nullptr || !library->GetGame(m_nGameId, &current)) break;
        // Both calls take the opposite of the same copy: with Hide false, the button turns to "显示"
        // and the library receives true. The button goes first, so the tile is not touched after
        // SetHidden returns.
        SetHideButton(!current.Hide);
        library->SetHidden(m_nGameId, !current.Hide);
        break;
    }
    case IDC_UPDATE: {
        QRect rect = ScreenRect(m_update);
        SendToMainWindow(WM_GAME_UPDATELIST, static_cast<uintptr_t>(m_nGameId),
                         reinterpret_cast<intptr_t>(&rect));
        break;
    }
    default: break;
    }
}

// Any answer but IDOK leaves the game alone. The dialog also decides whether the files go or only
// the library's entry.
void CGameInfoBigPage::Uninstall() {
    CUninstallDialog dialog(m_name->text());
    if (GetDialogHost().Exec(dialog) != IDOK) return;
    const int id = m_nGameId;
    const QString name = m_name->text();
    const bool deleteFiles = dialog.GetDeleteFiles();
    // Deleting a large folder takes a while: a worker does it.  The library's notice deletes
    // this tile, so nothing of it is used there or afterwards.
    auto folderRemoved = std::make_shared<bool>(true);
    // The context is qApp and not the tile, so the second step does not depend on the tile still
    // existing. The flag is shared because both steps outlive this method. It starts as true, so
    // without a library, when nothing was attempted, no message appears.
    RunServiceWork(
        qApp,
        [id, deleteFiles, folderRemoved] {
            if (CGameLibrary* library = GameLibrary())
                library->UninstallGame(id, deleteFiles, folderRemoved.get());
        },
        [name, folderRemoved] {
            if (!*folderRemoved)
                PopupMessageBox(
                    nullptr, QStringLiteral("卸载游戏"),
                    QStringLiteral("《%1》的游戏目录未能全部删除，请手动删除。").arg(name));
        });
}

// Shows the report dialog for this game and sends the answer only after IDOK. An empty description
// is not turned down here.
void CGameInfoBigPage::ReportError() {
    CGameBugInfoDialog dialog(m_name->text(), nullptr);
    if (GetDialogHost().Exec(dialog) != IDOK) return;
    const int id = m_nGameId;
    const int type = dialog.GetProblemType();
    // The conversion to code page 936 happens here, and the worker receives its own copies of id,
    // type and text, since the dialog is gone once this method returns.
    const std::string text = platform::Cp936FromUtf8(dialog.GetProblemText().toStdString());
    // An HTTP request to the game-info site: on a worker.  Its answer is not used.
    RunServiceWork(qApp, [id, type, text] {
        // Without the shared service object the report is dropped silently.
        if (g_CommonThread != nullptr)
            g_CommonThread->ReportGameError(id, type, text, GetOsVersionCode(nullptr, 0), 0);
    });
}

// Accepting the key without calling the base class keeps it from the base's own handling and from
// travelling on to the parent widgets.
void CGameInfoBigPage::keyPressEvent(QKeyEvent* event) { event->accept(); }

bool CGameInfoBigPage::eventFilter(QObject* watched, QEvent* event) {
    // The picture acts on release of the left button, and returning true ends the event here, so
    // the picture itself does not see it.
    if (watched == m_picture && IsLeftClick(event)) {
        OnCommand(IDC_PICTURE);
        return true;
    }
    // No key reaches the tile's controls: Enter and Esc never act inside a tile.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        isAncestorOf(static_cast<QWidget*>(watched)))
        return true;
    return CGameInfoPage::eventFilter(watched, event);
}

// --- The small tile ----------------------------------------------------------------------------

CGameInfoSmallPage::CGameInfoSmallPage(QWidget* parent) : CGameInfoPage(&kSmallTemplate, parent) {
    m_picture = new CSkinStatic(this);
    m_close = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_nameLink = new CLinkButton(this);
    // This text only stands until SetGameInfo puts the game's name in its place.
    m_nameLink->setText(QStringLiteral("Button1"));
    connect(m_close, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_CLOSE); });
    connect(m_nameLink, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_NAME); });
    m_picture->installEventFilter(this);
}

bool CGameInfoSmallPage::Create(QWidget* parent) {
    setParent(parent);
    InitDialog();
    return true;
}

bool CGameInfoSmallPage::OnInitDialog() {
    CGameInfoPage::OnInitDialog();
    m_picture->SetDrawStyle(1);
    m_picture->SetKeepAspect(true);
    m_picture->SetBorderColor(kPictureBorder);
    m_nameLink->setCursor(Qt::PointingHandCursor);
    m_close->SetSkin(QStringLiteral("MyGameExplorer_Flash_CloseButton"));
    // The row below the picture is 21 high. A face that is too wide or too tall for it is not
    // scaled in proportion but set to 16 by 16: one of 40 by 20 becomes 16 by 16 because of its
    // width.
    if (m_close->width() > 30 || m_close->height() > 21) m_close->resize(16, 16);
    m_close->setToolTip(QStringLiteral("删除记录"));
    m_nameLink->SetCaptionFormat(0x8025 | DT_NOPREFIX);
    resize(kWidth, kHeight);
    return true;
}

void CGameInfoSmallPage::resizeEvent(QResizeEvent* event) {
    CGameInfoPage::resizeEvent(event);
    if (!m_bInitialised) return;
    m_picture->setGeometry(6, 6, 110, 80);
    // The close button ends at 116, level with the picture's right edge, and the name takes what
    // is left. With a button of 16 by 16, x is 100, its top is 88 + 2 = 90, and the name runs from
    // 6 to 97, which leaves a gap of 3.
    const int x = 116 - m_close->width();
    m_close->move(x, 88 + (21 - m_close->height()) / 2);
    m_nameLink->setGeometry(6, 88, x - 9, 21);
}

void CGameInfoSmallPage::SetGameInfo(const GAMEINFO* game) {
    if (game == nullptr) return;
    InitDialog();
    m_nGameId = game->GameID;
    m_strName = QString::fromStdU16String(game->CnName);
    SetPlainCaption(m_nameLink, m_strName);
    const QString picture = GamePicturePath(game->SmallHeadPicFile);
    // Unlike the big tile, this one shows no default picture; releasing the image also keeps an
    // earlier game's picture from staying.
    if (picture.isEmpty() || !m_picture->LoadImageFile(picture)) m_picture->ReleaseImage();
    // The link may cut the name short; the tip shows it whole, as plain text.
    m_nameLink->setToolTip(PlainToolTip(m_strName));
}

// Name and picture both run the game. Unlike the big tile, this one neither reports the click nor
// asks a grid to move it to the front.
void CGameInfoSmallPage::OnCommand(int id) {
    switch (id) {
    case IDC_NAME:
    case IDC_PICTURE:
        SendToMainWindow(WM_TV_RUNGAME, static_cast<uintptr_t>(m_nGameId), 0);
        break;
    case IDC_CLOSE: {
        const int answer =
            PopupMessageBox(nullptr, QStringLiteral("删除记录"),
                            QStringLiteral("确认删除《%1》的游戏记录吗？\n").arg(m_strName),
                            MB_OKCANCEL);
        // Only IDOK removes the record. The tile is not used after RemoveGame, so it may be
        // deleted in answer to the removal.
        if (answer == IDOK)
            if (CGameLibrary* library = GameLibrary()) library->RemoveGame(m_nGameId);
        break;
    }
    default: break;
    }
}

// Handles only the click on the picture; unlike the big tile's filter, it does not hold back key
// presses itself.
bool CGameInfoSmallPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_picture && IsLeftClick(event)) {
        OnCommand(IDC_PICTURE);
        return true;
    }
    return CGameInfoPage::eventFilter(watched, event);
}
