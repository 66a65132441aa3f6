/*
 * Runs the client's main window, from laying out its caption, side panels, page area and bottom
 * strip to starting the background workers and taking them down again. Control clicks, the more
 * menu and the tray menu all end in one command handler, while workers reach the window through a
 * port that forwards their messages to its window procedure. Start-up creates the port, then the
 * workers, then the page frames, and raises a ready flag last. Layout is worked out in pixels from
 * the window's size and two flags, one for the left panels and one for the bottom strip. Teardown
 * runs once and in a fixed order, because workers and frames hold plain pointers to objects this
 * window owns.
 */
#include "ui/app/tvmaindlg.h"

#include "common/checksum.h"
#include "common/sharedata.h"
#include "common/debuglog.h"
#include "common/scrambledfile.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/copydata.h"
#include "platform/markup.h"
#include "platform/platformsettings.h"
#include "platform/registry.h"
#include "platform/sharedmemory.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "services/commonthread.h"
#include "services/gamelibrary.h"
#include "services/rungamethread.h"
#include "services/scanthread.h"
#include "services/shortcuts.h"
#include "skin/autohideedit.h"
#include "skin/deferlayout.h"
#include "skin/dialoghost.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/powerbutton.h"
#include "skin/skin.h"
#include "skin/skinface.h"
#include "skin/skinmenu.h"
#include "skin/skinstatic.h"
#include "transfer/tvupanddowndlg.h"
#include "ui/app/copydatarequests.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gamelistframe.h"
#include "ui/pages/hotgameframe.h"
#include "ui/pages/webexplorer.h"
#include "ui/app/mainmessages.h"
#include "ui/app/serviceworkers.h"
#include "ui/games/morefuncdialog.h"
#include "ui/app/stateframe.h"
#include "ui/settings/syssettingframe.h"
#include "ui/app/tvclientapp.h"
#include "ui/app/uihelpers.h"
#include "ui/pages/userinfoframe.h"
#include "ui/pages/webpage.h"
#include "ui/app/windowport.h"
#include "ui/bridge/bridgehost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <thread>

// Raised as the last step but one of OnInitDialog and lowered at the start of OnDestroy. The
// transfer window reads it through the callback given to SetMainWindowReady.
bool g_bMainDialogReady = false;

namespace {

// Dialog template 102.  The controls' places do not matter: the window lays them out in pixels.
const DialogItem kMainItems[] = {
    {IDC_MORE, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_UPDOWN, DialogItemKind::Button, "上传下载", 0, 0, 10, 10},
    {IDC_HOMEPAGE, DialogItemKind::Button, "我的主页", 0, 0, 10, 10},
    {IDC_HELP, DialogItemKind::Button, "帮助反馈", 0, 0, 10, 10},
    {IDC_OFFICIAL, DialogItemKind::Button, "官方网站", 0, 0, 10, 10},
    {IDC_OPTION, DialogItemKind::Button, "系统设置", 0, 0, 10, 10},
    {IDC_COLLAPSE_LEFT, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_EXPAND_LEFT, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_COLLAPSE_BOTTOM, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_EXPAND_BOTTOM, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_MINIMIZE, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_MAXIMIZE, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_RESTORE, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_CLOSE, DialogItemKind::Button, "", 0, 0, 10, 10},
    {IDC_ADPICTURE, DialogItemKind::Static, "", 0, 0, 10, 10},
    {IDC_STATUS, DialogItemKind::Static, "", 0, 0, 10, 10},
    {IDC_VERSION, DialogItemKind::Static, "", 0, 0, 10, 10},
    {IDC_SERVICE_LABEL, DialogItemKind::Static, "", 0, 0, 10, 10},
    {IDC_SERVICE_NUMBER, DialogItemKind::Edit, "", 0, 0, 10, 10},
};
// The size of 547 by 342 does not last: OnInitDialog resizes the window to kMinWidth by
// kMinHeight.
const DialogTemplate kMainTemplate = {547, 342, "Tovi", "宋体", 9, kMainItems};

// A running bridge call ends within a request's or an HTTP fetch's time-out (2 s each).
constexpr int kBridgeCallsEndWaitMs = 5000;
// Both the least size and the size the window starts with.
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;

// The more-functions items and the buttons whose place they take.
// picture: the item's cell of the skin's menu pictures.
struct MoreItem {
    // The id goes back into OnCommand, where it shares a case label with the button's own id.
    unsigned command;
    const char16_t* text;
    // While this button is visible BuildMoreMenu leaves the item out, so a function is offered
    // either as a button or in the menu.
    int button;
    int picture;
};
// The order here is the order in the menu. It matches the order in which LayoutFunctionButtons
// places the buttons, so the menu continues the row where it was cut off.
constexpr MoreItem kMoreItems[] = {
    {ID_MORE_HOMEPAGE, u"个人主页", IDC_HOMEPAGE, 2}, {ID_MORE_UPDOWN, u"上传下载", IDC_UPDOWN, 3},
    {ID_MORE_OFFICIAL, u"官方网站", IDC_OFFICIAL, 5}, {ID_MORE_HELP, u"帮助反馈", IDC_HELP, 4},
    {ID_MORE_OPTION, u"系统设置", IDC_OPTION, 6},
};
// The tray menu's pictures: the program's badge and the quit mark.
constexpr int kTrayShowPicture = 0;
// The tray menu takes cells 0 and 1 and kMoreItems takes 2 to 6 of the same picture list, so a new
// picture must not shift these.
constexpr int kTrayExitPicture = 1;

// A menu of this window, with the skin's menu pictures to show beside its items.
std::unique_ptr<CSkinMenu> NewMenu(QWidget* owner) {
    auto menu = std::make_unique<CSkinMenu>(owner);
    // Without a skin manager or a MenuIcons image the menu is still returned, only without a
    // picture list.
    if (g_pSkinManager != nullptr)
        if (SkinImagePtr pictures = g_pSkinManager->FindImage(QStringLiteral("MenuIcons")))
            menu->SetImageList(pictures->Frame(0));
    return menu;
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

bool IsWebAddressText(const QString& url) {
    return IsWebAddress(url.toStdString());
}

// The customer-service number (a setting of the installation's platform.ini; empty: none).
QString ServiceNumber() {
    return QString::fromUtf8(platform::PlatformSetting(platform::setting::kServiceNumber));
}

}  // namespace

// Only creates the controls and the port; frames, workers and settings wait for OnInitDialog. The
// share block is kept as a plain pointer and may be null, which OnInitDialog checks before it uses
// the block.
CToviClientDlg::CToviClientDlg(std::string programFolder, platform::SharedMemory* shareBlock,
                               QWidget* parent, IKestrelEngine& engine)
    : CSkinDialog(&kMainTemplate, parent),
      m_programFolder(std::move(programFolder)),
      m_shareBlock(shareBlock),
      m_engine(engine) {
    m_strFaceName = QStringLiteral("MainDialog");
    m_hIcon = QIcon(QStringLiteral("res/skin/appicon.png"));
    // Without a system frame the window has to supply its own caption: the buttons placed by
    // LayoutCaption and the hit test used by the mouse handlers.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Its pages show web content: one native window for the whole run.
    PrepareWebSurface(this);

    m_btnMin = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnMax = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnRestore = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnClose = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnHome = new CPowerButton(this);
    m_btnUpdown = new CPowerButton(this);
    m_btnHelp = new CPowerButton(this);
    m_btnOfficial = new CPowerButton(this);
    m_btnOption = new CPowerButton(this);
    m_btnMore = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_statusLine = new CSkinStatic(this);
    m_adPicture = new CSkinStatic(this);
    m_btnCollapseLeft = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnExpandLeft = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnCollapseBottom = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_btnExpandBottom = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_versionText = new CSkinStatic(this);
    m_serviceLabel = new CSkinStatic(this);
    m_serviceNumber = new CAutoHideEdit(this);

    // Ties each template id to the widget made for it. A control added to kMainItems needs an
    // entry here as well, or its id is never bound to a member.
    const std::pair<int, QWidget*> bound[] = {
        {IDC_MINIMIZE, m_btnMin},       {IDC_MAXIMIZE, m_btnMax},
        {IDC_RESTORE, m_btnRestore},    {IDC_CLOSE, m_btnClose},
        {IDC_HOMEPAGE, m_btnHome},      {IDC_UPDOWN, m_btnUpdown},
        {IDC_HELP, m_btnHelp},          {IDC_OFFICIAL, m_btnOfficial},
        {IDC_OPTION, m_btnOption},      {IDC_MORE, m_btnMore},
        {IDC_STATUS, m_statusLine},     {IDC_ADPICTURE, m_adPicture},
        {IDC_COLLAPSE_LEFT, m_btnCollapseLeft},     {IDC_EXPAND_LEFT, m_btnExpandLeft},
        {IDC_COLLAPSE_BOTTOM, m_btnCollapseBottom}, {IDC_EXPAND_BOTTOM, m_btnExpandBottom},
        {IDC_VERSION, m_versionText},   {IDC_SERVICE_LABEL, m_serviceLabel},
        {IDC_SERVICE_NUMBER, m_serviceNumber},
    };
    // Widgets that are not buttons are bound but get no click connection; the advertisement
    // picture is served by eventFilter instead. The id is copied into the lambda because the
    // loop's binding is gone when the click comes.
    for (const auto& [id, widget] : bound) {
        BindItem(id, widget);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    m_serviceNumber->setReadOnly(true);

    // Fires once per start and empties the status line, so a message disappears without anyone
    // clearing it.
    m_statusTimer.setSingleShot(true);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] { m_statusLine->setText(QString()); });
    connect(&m_adTimer, &QTimer::timeout, this, &CToviClientDlg::RotateAd);
    // At most four tasks run at once and further ones wait in the pool's queue. OnDestroy waits
    // for them all.
    m_workers.setMaxThreadCount(4);

    m_taskStrips = std::make_unique<TaskStripRegistry>();
    // Shared ownership lets the sender set in OnInitDialog hold the port too, while the other
    // services get the plain pointer. OnDestroy detaches it, after which messages no longer reach
    // this window.
    m_port = std::make_shared<CMainWindowPort>(
        this, [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return WindowProc(message, wParam, lParam);
        });
}

// Covers a window that goes without an earlier teardown; if OnDestroy has already run, its guard
// makes this call do nothing.
CToviClientDlg::~CToviClientDlg() {
    OnDestroy();
}

QWidget* CToviClientDlg::FunctionButton(int id) const {
    return GetDlgItem(id);
}

// Gives 0 until the transfer window exists and again once OnDestroy has deleted it.
uint32_t CToviClientDlg::EngineUserId() const {
    return m_upDownDlg != nullptr ? static_cast<uint32_t>(m_upDownDlg->GetUserId()) : 0;
}

// --- Skin ------------------------------------------------------------------------------------

bool CToviClientDlg::LoadSkin(const QString& name) {
    // Only a failure of the base skin counts as failure. If this dialog's own face cannot be
    // opened, the method still returns true and leaves the logo and buttons as they were.
    if (!CSkinDialog::LoadSkin(name)) return false;
    platform::CMarkup xml;
    if (!OpenSkinFace(m_strFaceName, "Dialog", xml)) return true;
    // The keys are compared whole with the tags of the skin file, so the spelling OfficalButton
    // must stay. The expand names are crossed on purpose of the table: ExpandLeftButton dresses
    // the button that collapses the left panels, and ExpandRightButton the one that brings them
    // back.
    const std::pair<const char*, CSkinButton*> buttons[] = {
        {"MinSizeBox", m_btnMin},          {"CloseBox", m_btnClose},
        {"MaxSizeBox", m_btnMax},          {"RestoreBox", m_btnRestore},
        {"HomePageButton", m_btnHome},     {"HelpButton", m_btnHelp},
        {"UpdownButton", m_btnUpdown},     {"OfficalButton", m_btnOfficial},
        {"OptionButton", m_btnOption},     {"MoreButton", m_btnMore},
        {"ExpandLeftButton", m_btnCollapseLeft},   {"ExpandRightButton", m_btnExpandLeft},
        {"ExpandUpButton", m_btnCollapseBottom},   {"ExpandDownButton", m_btnExpandBottom},
    };
    xml.ResetMainPos();
    // Walks the sibling elements in whatever order the face has them. Tags that match neither the
    // logo nor the table are passed over.
    while (xml.FindElem()) {
        const std::string tag = xml.GetTagName();
        const QString value = QString::fromStdString(xml.GetData());
        if (tag == "LogoImage" && g_pSkinManager != nullptr) {
            m_pLogo = g_pSkinManager->FindImage(value);
            continue;
        }
        for (const auto& [key, button] : buttons)
            if (tag == key) button->SetSkin(value);
    }
    return true;
}

// Clips the window to a rounded rectangle with a radius of 3.5. The path is one pixel larger than
// the window each way, 801 by 601 for a window of 800 by 600, so its right and bottom edges lie
// beyond the last pixels.
void CToviClientDlg::UpdateRegion(const QImage& /*cache*/) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 3.5, 3.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Adds the logo on top of what the base class has drawn. It goes into the cache when there is one
// and straight to the target only otherwise, so it is painted once.
bool CToviClientDlg::DrawSkin(QPainter* target, QImage* cache) {
    if (!CSkinDialog::DrawSkin(target, cache)) return false;
    if (!m_pLogo) return true;
    if (cache != nullptr) {
        QPainter painter(cache);
        painter.drawImage(6, 6, m_pLogo->Frame(0));
    } else if (target != nullptr) {
        target->drawImage(6, 6, m_pLogo->Frame(0));
    }
    return true;
}

// --- Initialisation --------------------------------------------------------------------------

bool CToviClientDlg::OnInitDialog() {
    // The order below matters: the port's users come before the frames, the frames before the
    // first layout, and the layout before the command line and the ready flag.
    m_pMoreFuncDialog = std::make_unique<CMoreFuncDialog>();
    resize(kMinWidth, kMinHeight);
    setMinimumSize(kMinWidth, kMinHeight);
    CSkinDialog::OnInitDialog();
    GetDialogHost().SetMainWindow(this);

    m_adPicture->SetDrawStyle(3);
    m_adPicture->setCursor(GetHandCursor());
    m_adPicture->installEventFilter(this);
    m_statusLine->SetTextColor(Qt::white);
    m_versionText->SetTextColor(Qt::white);
    const std::string version = GetFileVersionText(RunningProgramPath());
    m_versionText->setText(QStringLiteral("主程序版本: %1").arg(QString::fromStdString(version)));
    WriteDebugLog("MainDialog Version %s", version.c_str());
    m_serviceLabel->SetTextColor(QColor(0x00, 0xFF, 0x00));
    m_serviceLabel->setText(QStringLiteral("客服QQ: ") + ServiceNumber());
    m_serviceNumber->setText(ServiceNumber());
    m_serviceNumber->hide();  // shown while the mouse is over its place
    SetSplashProgress(30);

    // The workers of the whole run.
    SetHelperMainWindow(m_port.get());
    // Passes the shared pointer itself, not get(), so the sender keeps the port object alive for
    // as long as it holds it. OnDestroy clears it with null.
    SetMainWindowSender(m_port);
    CommonThreadSettings services = CommonThreadSettings::FromPlatform(m_programFolder);
    services.mainWindow = m_port.get();
    services.dialogs = &m_dialogPort;
    services.taskStrips = m_taskStrips.get();
    // A plain owning pointer: OnDestroy deletes the object, but only when its Stop reports
    // success. It is built before the scan thread, whose settings take this pointer, though it is
    // started after it.
    g_CommonThread = new CCommonThread(std::move(services));
    ScanThreadSettings scan;
    scan.programFolder = m_programFolder;
    scan.mainWindow = m_port.get();
    scan.dialogs = &m_dialogPort;
    scan.commonThread = g_CommonThread;
    m_scanThread = std::make_unique<CScanThread>(std::move(scan));
    WriteDebugLog("g_ScanThread->Cerate");
    m_scanThread->Start();
    // The explorer's scan and the identification of games added by hand find it there.
    g_ScanThread = m_scanThread.get();
    WriteDebugLog("g_CommonThread->Cerate");
    g_CommonThread->Start();
    // The library gets its services before Load is called, and OnDestroy clears it only after the
    // threads have been dealt with.
    m_gameLibrary = std::make_unique<CGameLibrary>(m_programFolder, m_port.get());
    m_gameLibrary->SetServices({g_CommonThread, &m_dialogPort, &m_extraction});
    m_gameLibrary->Load();

    setWindowTitle(QStringLiteral("Tovi"));
    // LoadSettings may show the configured picture, but LoadAdList runs second and has the last
    // word: it replaces the picture with the first advertisement that loads, or hides it.
    LoadSettings();
    LoadAdList();

    // The channel first, then the block that names it.
    m_copyData = std::make_unique<platform::CopyDataServer>();
    // The second callback hands a call over to this window's thread through the event queue. The
    // guarded pointer turns null when the window is destroyed, and the false returned then tells
    // the channel that the call was not queued.
    QPointer<CToviClientDlg> self(this);
    const bool serving = m_copyData->Start(
        [this](const platform::CopyDataRequest& request) { return OnCopyData(request); },
        [self](std::function<void()> call) {
            if (!self) return false;
            return QMetaObject::invokeMethod(self.data(), std::move(call), Qt::QueuedConnection);
        });
    if (!serving) WriteDebugLog("CopyData channel failed! %d", errno);
    // The block is filled only when the channel is serving, since it carries the channel's window
    // id and would otherwise point others at something that never answers.
    if (m_shareBlock != nullptr && serving) {
        if (uint8_t* view = m_shareBlock->Map()) {
            const auto bytes = EncodeShareData(
                m_copyData->WindowId(), platform::PlatformSetting(platform::setting::kKeyPhrase));
            // The mapped view must be at least as long as the encoded data; no length is checked
            // here.
            std::memcpy(view, bytes.data(), bytes.size());
            m_shareBlock->Unmap();
        }
    }

    setWindowIcon(m_hIcon);
    LayoutCaption();
    PlaceCaptionButtonPair();
    WriteDebugLog("MainDialog Init");

    m_userInfoFrame = new CUserInfoFrame(this);
    m_explorerFrame = new CExplorerFrame(this);
    m_stateFrame = new CStateFrame(this);
    m_stateFrame->InitDialog();
    // Fixes the strip's height before the first layout, because StateFrameHeight feeds the real
    // height into every vertical position above the strip.
    m_stateFrame->resize(m_stateFrame->width(), CStateFrame::kHeight);
    SetSplashProgress(80);
    m_upDownDlg = new CUpAndDownDlg(this, m_engine);
    m_upDownDlg->SetDataFolder(QString::fromStdU16String(AnsiToWide(m_programFolder + "/data/")));
    m_upDownDlg->SetMainWindow(m_port.get());
    // The flag is read at each call, not copied, so the transfer window sees it change after
    // start-up and again at teardown.
    m_upDownDlg->SetMainWindowReady([] { return g_bMainDialogReady; });
    // The transfer window shows the hot-games page below its lists; the frame lives here with
    // the other web pages.
    m_upDownDlg->SetHotGameFrame(new CHotGameFrame(m_upDownDlg));
    // The downloads' strips on this window show their progress.
    m_upDownDlg->SetTaskStrips(m_taskStrips.get());
    SetSplashProgress(88);
    m_gameListFrame = new CGameListFrame(this);
    SetSplashProgress(90);
    // Each screen carries its own face.
    m_userInfoFrame->SetReplyWindow(m_port.get());
    m_userInfoFrame->SetProgramFolder(m_programFolder);
    // Initialised only after the user frame has its reply window and program folder. The strip was
    // initialised above, and the transfer window follows once its settings are complete.
    for (CSkinFrame* frame :
         std::initializer_list<CSkinFrame*>{m_userInfoFrame, m_explorerFrame, m_gameListFrame})
        frame->InitDialog();
    m_upDownDlg->InitDialog();

    // Sets the starting view: left panels open, explorer in the page area, strip hidden.
    m_userInfoFrame->show();
    m_gameListFrame->show();
    m_btnCollapseLeft->show();
    m_btnExpandLeft->hide();
    ShowContentFrame(m_explorerFrame);
    if (m_stateFrame != nullptr) m_stateFrame->hide();
    // The first full layout, made directly and not as a batch. It needs all the frames, because
    // the layout methods skip those that are still null.
    LayoutAll(false);
    SetSplashProgress(100);

    g_CommonThread->DownloadGameList();
    g_CommonThread->DownloadScanConfig();
    // Automatic login needs both the setting and a stored name; otherwise the user frame stays as
    // it was initialised.
    if (g_pUserSetting->User_System != 0 && !g_ClientSetting.AutoLoginUserName.empty())
        m_userInfoFrame->AutoLogin(g_ClientSetting.AutoLoginUserName,
                                   g_ClientSetting.AutoLoginPassword);
    g_CommonThread->DownloadAd();
    m_gameListFrame->ReloadLocalGames();
    WriteDebugLog("MainDialog Init Success");
    EndSplash();
    raise();
    activateWindow();
    // Runs after the splash has ended, with the window in front, because it can open a box. Events
    // are handled while such a box is open, and the window does not yet count as ready then.
    ParseCommandLine();
    AddTrayIcon();
    g_bMainDialogReady = true;
    m_stateFrame->ScrollToStart();
    return true;
}

void CToviClientDlg::LoadSettings() {
    // A configuration that cannot be loaded, or one without a picture path, leaves the picture
    // alone. A picture that fails to load is not shown either.
    if (!LoadClientConfig(m_programFolder)) return;
    if (g_ClientSetting.AdPic.empty()) return;
    if (m_adPicture->LoadImageFile(Q(g_ClientSetting.AdPic))) m_adPicture->show();
}

// --- Layout ----------------------------------------------------------------------------------

int CToviClientDlg::StateFrameHeight() const {
    // Zero before the frame is made and after it is deleted, so the layout sums still work then.
    return m_stateFrame != nullptr ? m_stateFrame->height() : 0;
}

// The maximise and restore buttons share one place in the caption, so exactly one of them may be
// visible.
void CToviClientDlg::PlaceCaptionButtonPair() {
    const bool maximised = isMaximized();
    m_btnRestore->setVisible(maximised);
    m_btnMax->setVisible(!maximised);
}

// The close button's size serves for all four caption buttons, counted from the right edge. In a
// window 800 wide with buttons 30 wide, close sits at 764, maximise and restore at 734 and
// minimise at 704.
void CToviClientDlg::LayoutCaption() {
    const int W = width();
    const int H = height();
    const QSize box = m_btnClose->size();
    DeferMoveWindow(m_btnClose, QRect(QPoint(W - box.width() - 6, 1), box));
    DeferMoveWindow(m_btnMax, QRect(QPoint(W - 2 * box.width() - 6, 1), box));
    DeferMoveWindow(m_btnRestore, QRect(QPoint(W - 2 * box.width() - 6, 1), box));
    DeferMoveWindow(m_btnMin, QRect(QPoint(W - 3 * box.width() - 6, 1), box));
    const int logoWidth = m_pLogo ? m_pLogo->Width() : 0;
    // The arguments are left, top, right and bottom, so the picture is 300 by 54 wherever the logo
    // ends. A logo 100 wide puts it from 112 to 412.
    DeferMoveWindowCoords(m_adPicture, logoWidth + 12, 16, logoWidth + 312, 70);
    // The bottom row is measured from the right. At a width of 800 the status line runs from 6 to
    // 548, the service label from 554 to 664 and the version from 670 to 794. The number field,
    // 602 to 659, lies inside the label so that it can cover the label's number.
    DeferMoveWindowCoords(m_versionText, W - 130, H - 20, W - 6, H - 6);
    DeferMoveWindowCoords(m_serviceLabel, W - 246, H - 20, W - 136, H - 6);
    DeferMoveWindowCoords(m_statusLine, 6, H - 20, W - 252, H - 6);
    DeferMoveWindowCoords(m_serviceNumber, W - 198, H - 19, W - 141, H - 6);
}

void CToviClientDlg::LayoutFunctionButtons() {
    const int W = width();
    CPowerButton* const buttons[] = {m_btnHome, m_btnUpdown, m_btnOfficial, m_btnHelp,
                                     m_btnOption};
    // Everything is hidden first, so that buttons left over from a wider layout do not stay
    // visible after the loop breaks off.
    for (CPowerButton* button : buttons) button->hide();
    m_btnMore->hide();
    // The first button's width stands for all in the fit test and in the step from one button to
    // the next.
    QRect rect(QPoint(470, 12), m_btnHome->size());
    for (CPowerButton* button : buttons) {
        // With a window 800 wide and buttons 70 wide the limit is 776. Buttons at 470, 552 and 634
        // end at 540, 622 and 704 and fit; the fourth would run from 716 to 786, so the more
        // button appears and the loop stops. Help and options are then reached through the menu.
        if (rect.x() + rect.width() < W - 24) {
            DeferMoveWindow(button, QRect(rect.topLeft(), button->size()));
            button->show();
            rect.translate(rect.width() + 12, 0);
        } else {
            DeferMoveWindow(m_btnMore, QRect(QPoint(W - m_btnMore->width() - 16, 36),
                                             m_btnMore->size()));
            m_btnMore->show();
            break;
        }
    }
}

void CToviClientDlg::LayoutLeftPanels() {
    const int H = height();
    // The 30 pixels at the bottom hold the status row and the strip's toggle button. With a height
    // of 600 and a strip 100 high the panels end at 470, or at 570 when the strip is hidden.
    const int bottom = H - (m_bBottomShown ? StateFrameHeight() : 0) - 30;
    if (m_gameListFrame != nullptr) DeferMoveWindowCoords(m_gameListFrame, 6, 142, 261, bottom);
    if (m_userInfoFrame != nullptr) DeferMoveWindowCoords(m_userInfoFrame, 6, 80, 261, 142);
    const QSize box = m_btnCollapseLeft->size();
    // Centres the toggle between the top of the user panel at 80 and the bottom of the game list.
    // Both toggles are placed each time, whichever is visible, so switching them needs no new
    // position.
    const int y = (80 + bottom - box.height()) / 2;
    DeferMoveWindow(m_btnCollapseLeft, QRect(QPoint(261, y), box));
    DeferMoveWindow(m_btnExpandLeft, QRect(QPoint(6, y), box));
}

void CToviClientDlg::LayoutContent() {
    // Open panels take 255 pixels, from 6 to 261, which moves the content from 13 to 268. The 7
    // pixels between 261 and 268 are left for the collapse button.
    const int left = 13 + (m_bLeftShown ? 255 : 0);
    const int bottom = height() - (m_bBottomShown ? StateFrameHeight() : 0) - 30;
    // Both screens get the same rectangle, the hidden one too, so ShowContentFrame can switch
    // between them without a layout.
    if (m_explorerFrame != nullptr)
        DeferMoveWindowCoords(m_explorerFrame, left, 80, width() - 6, bottom);
    if (m_upDownDlg != nullptr) DeferMoveWindowCoords(m_upDownDlg, left, 80, width() - 6, bottom);
}

void CToviClientDlg::LayoutBottom() {
    // For a window of 800 by 600, a strip 100 high and a toggle of 60 by 7, the expand button sits
    // at 370, 570. With the strip shown, the collapse button moves up to 370, 470 and the strip
    // takes 477 to 577, just above the status row.
    const int W = width();
    const int H = height();
    const QSize box = m_btnExpandBottom->size();
    const int S = StateFrameHeight();
    if (m_bBottomShown && m_stateFrame != nullptr) {
        DeferMoveWindow(m_btnCollapseBottom,
                        QRect(QPoint((W - box.width()) / 2, H - 23 - box.height() - S), box));
        // Unlike the calls around it, this takes a width and a height and acts at once, outside
        // the deferred moves.
        m_stateFrame->setGeometry(6, H - S - 23, W - 12, S);
        m_btnExpandBottom->hide();
        m_btnCollapseBottom->show();
        m_stateFrame->show();
    } else {
        DeferMoveWindow(m_btnExpandBottom,
                        QRect(QPoint((W - box.width()) / 2, H - 23 - box.height()), box));
        m_btnCollapseBottom->hide();
        m_btnExpandBottom->show();
        if (m_stateFrame != nullptr) m_stateFrame->hide();
    }
}

// The batched form brackets the moves with begin and end, which must stay paired. LayoutCaption
// reads the sizes of the buttons, so the skin has to be loaded before this.
void CToviClientDlg::LayoutAll(bool batched) {
    if (batched) BeginDeferLayout();
    LayoutCaption();
    LayoutFunctionButtons();
    LayoutLeftPanels();
    LayoutContent();
    LayoutBottom();
    if (batched) EndDeferLayout();
}

void CToviClientDlg::resizeEvent(QResizeEvent* event) {
    CSkinDialog::resizeEvent(event);
    // Earlier resizes are ignored; OnInitDialog makes the first layout itself once the frames
    // exist.
    if (!m_bInitialised) return;
    PlaceCaptionButtonPair();
    LayoutAll(true);
}

void CToviClientDlg::changeEvent(QEvent* event) {
    CSkinDialog::changeEvent(event);
    // Keeps the button pair right when the state changes by some other way than the caption
    // buttons, such as through the window manager.
    if (event->type() == QEvent::WindowStateChange && m_bInitialised) PlaceCaptionButtonPair();
}

bool CToviClientDlg::eventFilter(QObject* watched, QEvent* event) {
    // Turns a left-button release on the picture into a command. The event still goes on to the
    // base class.
    if (watched == m_adPicture && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        OnCommand(IDC_ADPICTURE);
    return CSkinDialog::eventFilter(watched, event);
}

// --- Mouse -----------------------------------------------------------------------------------

void CToviClientDlg::mousePressEvent(QMouseEvent* event) {
    // A maximised window is not dragged by its caption.
    if (event->button() == Qt::LeftButton && isMaximized() &&
        HitTest(event->globalPosition().toPoint()) == HTCAPTION) {
        event->accept();
        return;
    }
    CSkinDialog::mousePressEvent(event);
}

void CToviClientDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the caption switches between maximised and normal size through the same
    // commands as the buttons. Elsewhere the base class handles it.
    if (event->button() == Qt::LeftButton &&
        HitTest(event->globalPosition().toPoint()) == HTCAPTION) {
        OnCommand(isMaximized() ? IDC_RESTORE : IDC_MAXIMIZE);
        event->accept();
        return;
    }
    CSkinDialog::mouseDoubleClickEvent(event);
}

void CToviClientDlg::mouseMoveEvent(QMouseEvent* event) {
    m_serviceNumber->ShowIfPointInside(event->position().toPoint());
    CSkinDialog::mouseMoveEvent(event);
}

// --- Commands --------------------------------------------------------------------------------

void CToviClientDlg::ShowContentFrame(QWidget* frame) {
    // The page container is a plain frame for now: it is shown and hidden here.
    if (m_upDownDlg != nullptr && frame != m_upDownDlg) m_upDownDlg->SetFrameFlag(0);
    // The outgoing screen loses its flag before the incoming one gets it, so the two are never
    // flagged together. Passing the screen that is already showing only sets its flag again.
    if (m_explorerFrame != nullptr && frame != m_explorerFrame) {
        m_explorerFrame->SetFrameFlag(0);
        m_explorerFrame->hide();
    }
    if (frame == m_upDownDlg && m_upDownDlg != nullptr) m_upDownDlg->SetFrameFlag(1);
    if (frame == m_explorerFrame && m_explorerFrame != nullptr) {
        m_explorerFrame->SetFrameFlag(1);
        m_explorerFrame->show();
    }
}

std::unique_ptr<CSkinMenu> CToviClientDlg::BuildMoreMenu() const {
    // There is no owner because this method is const and cannot hand out itself as a changeable
    // widget. The caller keeps the menu alive while it is open.
    auto menu = NewMenu(nullptr);
    for (const MoreItem& item : kMoreItems) {
        const QWidget* button = GetDlgItem(item.button);
        // A button counts as missing from the row when its control does not exist or is hidden. If
        // LayoutFunctionButtons had room for three buttons, only help and options are added here.
        if (button != nullptr && button->isVisible()) continue;
        menu->AppendMenu(MF_STRING, item.command, QString::fromUtf16(item.text));
        menu->SetItemImage(item.command, item.picture);
    }
    return menu;
}

std::unique_ptr<CSkinMenu> CToviClientDlg::BuildTrayMenu() {
    auto menu = NewMenu(this);
    menu->AppendMenu(MF_STRING, ID_TRAY_SHOW, QStringLiteral("显示Tovi"));
    menu->AppendMenu(MF_STRING, ID_TRAY_EXIT, QStringLiteral("退出"));
    menu->SetItemImage(ID_TRAY_SHOW, kTrayShowPicture);
    menu->SetItemImage(ID_TRAY_EXIT, kTrayExitPicture);
    return menu;
}

// Accepts control ids, more-menu ids and tray-menu ids alike; unknown ids are ignored.
void CToviClientDlg::OnCommand(unsigned id) {
    switch (id) {
        case IDC_MINIMIZE:
            // Hiding is allowed only with a notification area to come back from. Otherwise the
            // window is minimised, whatever the setting says.
            if (g_pUserSetting->MinType == 1 && TrayAvailable())
                hide();
            else
                showMinimized();
            break;
        case IDC_MAXIMIZE:
            m_btnMax->hide();
            m_btnRestore->show();
            showMaximized();
            break;
        case IDC_RESTORE:
            m_btnRestore->hide();
            m_btnMax->show();
            showNormal();
            break;
        case IDC_CLOSE:
            close();
            break;
        case IDC_COLLAPSE_LEFT:
        case IDC_EXPAND_LEFT: {
            // One branch serves both toggles: the id itself gives the new state, and each
            // visibility below follows from the flag.
            m_bLeftShown = id == IDC_EXPAND_LEFT;
            m_btnExpandLeft->setVisible(!m_bLeftShown);
            m_btnCollapseLeft->setVisible(m_bLeftShown);
            m_userInfoFrame->setVisible(m_bLeftShown);
            m_gameListFrame->setVisible(m_bLeftShown);
            // Only the content is laid out again, because the position of the left panels does not
            // depend on m_bLeftShown.
            BeginDeferLayout();
            LayoutContent();
            EndDeferLayout();
            break;
        }
        case IDC_COLLAPSE_BOTTOM:
            OnCollapseStateFrame();
            break;
        case IDC_EXPAND_BOTTOM:
            OnExpandStateFrame();
            break;
        case IDC_MORE: {
            std::unique_ptr<CSkinMenu> menu = BuildMoreMenu();
            // Returns 0 when the menu is closed without a choice. A chosen id is run through this
            // method again and lands in the branch of the matching button.
            const unsigned command =
                menu->TrackPopupMenu(m_btnMore->mapToGlobal(QPoint(0, m_btnMore->height())));
            if (command != 0) OnCommand(command);
            break;
        }
        case IDC_HOMEPAGE:
        case ID_MORE_HOMEPAGE:
            ReportClick(0x60000001, 0);
            m_gameListFrame->OpenMyHome();
            ShowContentFrame(m_explorerFrame);
            break;
        case IDC_UPDOWN:
        case ID_MORE_UPDOWN:
            ShowContentFrame(m_upDownDlg);
            break;
        case IDC_OFFICIAL:
        case ID_MORE_OFFICIAL:
            ReportClick(0x60000002, 0);
            OpenRememberedPage(m_pOfficialPage, QStringLiteral("官方网站"),
                               QString::fromUtf8(platform::PlatformSetting(platform::setting::kOfficialSite)));
            break;
        case IDC_HELP:
        case ID_MORE_HELP:
            ReportClick(0x60000003, 0);
            OpenRememberedPage(m_pHelpPage, QStringLiteral("帮助反馈"), HelpPageAddress());
            break;
        case IDC_OPTION:
        case ID_MORE_OPTION: {
            ReportClick(0x60000004, 0);
            // Lives on the stack, so it must not outlast Exec, which returns when the dialog has
            // ended.
            CSysSettingFrame settings(this);
            GetDialogHost().Exec(settings);
            break;
        }
        case IDC_ADPICTURE:
            // An advertisement without a link, or with one that is not a web address, ignores the
            // click.
            if (!m_adLink.isEmpty() && IsWebAddressText(m_adLink)) OpenWebPage(QString(), m_adLink);
            break;
        case ID_TRAY_SHOW:
            ShowFromTray();
            break;
        case ID_TRAY_EXIT:
            // Ends the client directly; the close setting and its question in closeEvent are not
            // consulted.
            EndDialog(1);
            break;
        default:
            break;
    }
}

QString CToviClientDlg::HelpPageAddress() const {
    const QString help = QString::fromUtf8(platform::PlatformSetting(platform::setting::kHelpSite));
    // With nobody logged in, the plain help address is enough. Otherwise the result is a login
    // page address that carries the forum as the page to go on to.
    if (g_CommonThread == nullptr || !g_CommonThread->IsLoggedIn()) return help;
    USERINFO user;
    g_CommonThread->GetUserInfo(user);
    const std::string forum = platform::PlatformSetting(platform::setting::kHelpForumSite);
    // The name is stored in the ANSI code page and becomes UTF-8 before escaping, because percent
    // escapes stand for bytes and depend on the encoding.
    const std::string name = PercentEscapeString(WideToUtf8(AnsiToWide(user.userName)).c_str());
    const std::string password = HexEncodeXor(user.password.c_str());
    const std::string forward = Base64Encode(forum.data(), static_cast<ptrdiff_t>(forum.size()));
    const std::string address = platform::PlatformSetting(platform::setting::kAccountSite) +
                                "/service/tovi/login.aspx?username=" + name +
                                "&password=" + password + "&forward=" + forward;
    return QString::fromUtf8(address);
}

// The pointer comes by reference, so a page made here is remembered in the caller's member. When
// the page is destroyed, the guarded pointer reads null and the next call makes a new one.
void CToviClientDlg::OpenRememberedPage(QPointer<CWebPage>& page, const QString& title,
                                        const QString& url) {
    if (!page) page = new CWebPage(this);
    // An address that is not a web address skips only the navigation; the page is still inserted
    // and brought to the front. A page that is already open is sent to the address again.
    if (IsWebAddressText(url)) page->Navigate(url);
    // The page is this window's direct child only until the container takes it over, so it is
    // inserted the first time and merely activated later.
    if (page->parentWidget() == this) {
        tagInsertPageInfo insert;
        insert.page = page;
        insert.title = title;
        insert.closable = 1;
        // The current page count as position puts the page after the existing ones. The structure
        // may live on the stack because WindowProc is called directly and has returned before it
        // goes.
        insert.position = m_explorerFrame->GetPageCount();
        WindowProc(WM_PAGE_INSERT, 0, reinterpret_cast<intptr_t>(&insert));
    }
    WindowProc(WM_PAGE_ACTIVATE, 0, reinterpret_cast<intptr_t>(page.data()));
}

// Uses deleteLater and not delete, so that a handler of the page which is still running can finish
// before the object goes.
void CToviClientDlg::OnPopupDestroy(QWidget* page) {
    // Pages this window made leave the container for good; the remembered help and official-site
    // pages are guarded pointers and forget them.
    if (page != nullptr) page->deleteLater();
}

// --- Closing and the tray ------------------------------------------------------------------

void CToviClientDlg::reject() {
    // Esc does not end the client: closing goes by the close setting.
}

// The close event is refused in each case: the window ends only through EndDialog. A setting of 0
// asks first, 1 hides to the tray, 2 ends at once, and other values do nothing.
void CToviClientDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    // A local copy, so that falling back to the question below does not alter the user's stored
    // setting.
    int closeType = g_pUserSetting->CloseType;
    // Without a notification area a window hidden to it could not be found again (and without
    // a window manager a minimised one neither): the user is asked instead.
    if (closeType == 1 && !TrayAvailable()) closeType = 0;
    switch (closeType) {
        case 0:
            if (PopupMessageBox(this, QStringLiteral("提示"), QStringLiteral("确认关闭Tovi"),
                                MB_OKCANCEL) == IDOK)
                EndDialog(IDOK);
            break;
        case 1:
            hide();
            // Calling this again costs little and makes the icon appear if the notification area
            // was not there at start-up.
            AddTrayIcon();
            break;
        case 2:
            EndDialog(IDOK);
            break;
        default:
            break;
    }
}

void CToviClientDlg::EndDialog(int code) {
    done(code);
}

bool CToviClientDlg::TrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CToviClientDlg::AddTrayIcon() {
    // The icon is created on the first call; later calls only renew the tip and show it.
    if (m_tray == nullptr) {
        m_tray = new QSystemTrayIcon(m_hIcon, this);
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Qt's reasons are translated into the tray mouse codes that OnTrayNotify
                    // understands. A single click counts as the double click, so either one brings
                    // the window back.
                    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                        OnTrayNotify(kTrayIconId, kTrayLeftDoubleClick);
                    else if (reason == QSystemTrayIcon::Context)
                        OnTrayNotify(kTrayIconId, kTrayRightButtonUp);
                });
    }
    m_tray->setToolTip(QStringLiteral("Tovi"));
    if (TrayAvailable()) m_tray->show();
}

void CToviClientDlg::DeleteTrayIcon() {
    // Deleting null does nothing, so this also works when no icon was made. Clearing the pointer
    // lets AddTrayIcon create a new one.
    delete m_tray;
    m_tray = nullptr;
}

void CToviClientDlg::ShowFromTray() {
    BringToFront();
}

void CToviClientDlg::BringToFront() {
    // Iconified: back to the size it had (a maximised window stays maximised).
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CToviClientDlg::OnTrayNotify(uintptr_t iconId, intptr_t mouse) {
    // Drops notices for other icons and mere mouse movement before the codes are compared.
    if (iconId != kTrayIconId || mouse == kTrayMouseMove) return;
    if (mouse == kTrayLeftDoubleClick) {
        OnCommand(ID_TRAY_SHOW);
    } else if (mouse == kTrayRightButtonUp) {
        const std::unique_ptr<CSkinMenu> menu = BuildTrayMenu();
        if (const unsigned command = menu->TrackPopupMenu(QCursor::pos())) OnCommand(command);
    }
}

// --- Advertisements --------------------------------------------------------------------------

void CToviClientDlg::LoadAdList() {
    m_adList.clear();
    std::u16string text;
    platform::CMarkup xml;
    // If the file cannot be read, parsed or lacks the AdList root, the list stays empty and the
    // code at the end hides the picture.
    if (LoadScrambledFile(m_programFolder + "/data/AdList.xml", text) &&
        xml.SetDoc(platform::Utf8FromUtf16(text)) && xml.FindElem("AdList")) {
        xml.IntoElem();
        AdItem item;
        while (xml.FindElem()) {
            if (xml.GetTagName() != "AdItem") continue;
            xml.IntoElem();
            // Each lookup starts again from the first child, so the url and file elements may come
            // in either order.
            xml.ResetMainPos();
            if (xml.FindElem("url")) item.link = platform::Utf16FromUtf8(xml.GetData());
            xml.ResetMainPos();
            if (xml.FindElem("file")) item.pictureFile = platform::Utf16FromUtf8(xml.GetData());
            xml.OutOfElem();
            // The picture is registered under its own path as its name. RotateAd and OnUpdateAd
            // use the same string later to show or remove it.
            if (g_pSkinManager != nullptr)
                g_pSkinManager->AddImageFile(Q(item.pictureFile), Q(item.pictureFile));
            m_adList.push_back(item);
        }
    }
    // Stops at the first picture that loads and leaves m_nAdIndex there, which is where RotateAd
    // goes on from. If the first of three files is unreadable, the second is shown and the index
    // is 1.
    for (m_nAdIndex = 0; m_nAdIndex < static_cast<int>(m_adList.size()); ++m_nAdIndex) {
        const AdItem& item = m_adList[static_cast<size_t>(m_nAdIndex)];
        if (m_adPicture->LoadImageFile(Q(item.pictureFile))) {
            m_adPicture->show();
            m_adLink = Q(item.link);
            m_adTimer.start(3000);
            return;
        }
    }
    // Reached only when nothing could be shown, including with an empty list.
    m_nAdIndex = 0;
    m_adPicture->hide();
    m_adTimer.stop();
}

void CToviClientDlg::SaveAdList() {
    // Writes the structure that LoadAdList reads: one AdItem per entry under AdList, each with a
    // url and a file element. The two methods must be changed together.
    platform::CMarkup xml;
    xml.AddElem("AdList");
    xml.IntoElem();
    for (const AdItem& item : m_adList) {
        xml.AddElem("AdItem");
        xml.IntoElem();
        xml.AddElem("url", platform::Utf8FromUtf16(item.link));
        xml.AddElem("file", platform::Utf8FromUtf16(item.pictureFile));
        xml.OutOfElem();
    }
    xml.OutOfElem();
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n" +
                                platform::Utf16FromUtf8(xml.GetDoc());
    SaveScrambledFile(text, m_programFolder + "/data/AdList.xml");
}

// Takes over a new list when wParam is 1 and lParam points to an AdItemList; other values just
// clear the advertisements and give 0. The entries are copied, so the sender's list only has to
// live until this returns.
intptr_t CToviClientDlg::OnUpdateAd(uintptr_t wParam, intptr_t lParam) {
    WriteDebugLog("CToviClientDlg::OnUpdateAd");
    m_adPicture->hide();
    // The old pictures are removed while the list still holds their names, so this has to come
    // before the clear.
    for (const AdItem& item : m_adList)
        if (g_pSkinManager != nullptr) g_pSkinManager->RemoveImage(Q(item.pictureFile));
    m_adList.clear();
    m_nAdIndex = 0;
    if (wParam != 1 || lParam == 0) {
        m_adTimer.stop();
        return 0;
    }
    for (const AdItem& item : *reinterpret_cast<const AdItemList*>(lParam)) {
        m_adList.push_back(item);
        if (g_pSkinManager != nullptr)
            g_pSkinManager->AddImageFile(Q(item.pictureFile), Q(item.pictureFile));
    }
    SaveAdList();
    for (size_t i = 0; i < m_adList.size(); ++i) {
        // The first picture that can be set becomes the current one. If none can, the picture
        // stays hidden from above and the timer stops, yet the result is still 1 because the list
        // was taken and saved.
        if (m_adPicture->SetImage(Q(m_adList[i].pictureFile))) {
            m_nAdIndex = static_cast<int>(i);
            m_adPicture->show();
            m_adLink = Q(m_adList[i].link);
            m_adTimer.start(5000);
            return 1;
        }
    }
    m_adTimer.stop();
    return 1;
}

// Called by the timer. The timer repeats, so a successful change needs no restart and keeps the
// interval it was started with.
void CToviClientDlg::RotateAd() {
    const int count = static_cast<int>(m_adList.size());
    if (count == 0) {
        m_adTimer.stop();
        m_adPicture->hide();
        return;
    }
    // Each picture is tried at most once, the current one last.
    const int start = m_nAdIndex < count ? m_nAdIndex : count - 1;
    // The remainder wraps the index round. With three pictures and the second showing, start is 1
    // and the tries are 2, 0 and 1; a lone picture is simply set again.
    for (int step = 1; step <= count; ++step) {
        const int index = (start + step) % count;
        if (m_adPicture->SetImage(Q(m_adList[static_cast<size_t>(index)].pictureFile))) {
            m_nAdIndex = index;
            m_adPicture->hide();
            m_adPicture->show();
            m_adLink = Q(m_adList[static_cast<size_t>(index)].link);
            return;
        }
    }
    // A full round found nothing to show, so the timer stops until LoadAdList or OnUpdateAd starts
    // it again.
    m_adTimer.stop();
    m_adPicture->hide();
}

// --- Settings and the bottom strip -----------------------------------------------------------

void CToviClientDlg::OnApplySettings() {
    platform::Registry registry;
    const auto stored = registry.GetU32(kToviRegistryKey, "AutoRun");
    const uint32_t wanted = static_cast<uint32_t>(g_pUserSetting->AutoRun);
    // The registry is written only when the value is missing or different, so applying unchanged
    // settings leaves it untouched.
    if (!stored || *stored != wanted) registry.SetU32(kToviRegistryKey, "AutoRun", wanted);
    SetAutoStart(g_pUserSetting->AutoRun != 0);
    // The transfer window may not exist yet. During teardown this method runs before that window
    // is deleted, so the limit still reaches it.
    if (m_upDownDlg != nullptr) m_upDownDlg->SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
    SaveClientConfig(m_programFolder);
}

void CToviClientDlg::OnExpandStateFrame() {
    SetBottomShown(true);
}

void CToviClientDlg::OnCollapseStateFrame() {
    SetBottomShown(false);
}

void CToviClientDlg::SetBottomShown(bool shown) {
    // Without this, a second call with the same value would make the window grow or shrink by the
    // strip again.
    if (m_bBottomShown == shown) return;
    m_bBottomShown = shown;
    if (!isMaximized()) {
        // The window grows or shrinks by the strip; the layout follows from the resize.  A window
        // at its least height keeps its size (a band shown at start-up did not make it taller)
        // and gets no resize, so it is laid out here.
        const QSize before = size();
        // With a strip 100 high, expanding a window of 650 gives 750, and resizeEvent does the
        // layout. Collapsing one of 600 asks for 500, is held at the least height of 600 and so
        // falls through to the layout below. A maximised window goes there too.
        resize(width(), height() + (shown ? StateFrameHeight() : -StateFrameHeight()));
        if (size() != before) return;
    }
    LayoutBelowBand();
}

void CToviClientDlg::SetBottomShownInPlace(bool shown) {
    // Unlike SetBottomShown, this leaves the window's size alone and lays out even when the flag
    // does not change.
    m_bBottomShown = shown;
    // Laid out already when the strip comes or goes after the first layout (a box of the
    // command line lets the transfer window's poll run); laid out again by the first layout
    // otherwise.
    LayoutBelowBand();
}

void CToviClientDlg::LayoutBelowBand() {
    // Covers just the parts whose positions depend on the strip; the caption and the function
    // buttons do not.
    BeginDeferLayout();
    LayoutLeftPanels();
    LayoutContent();
    LayoutBottom();
    EndDeferLayout();
}

// Runs the call on a helper thread while this one goes on handling events, and returns when the
// call has ended. The call must therefore not touch widgets, and callers must expect event
// handlers to run in the meantime.
void CToviClientDlg::WhilePumping(const std::function<void()>& blockingCall) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        blockingCall();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The helper uses locals by reference, so it has to be joined before they go out of scope.
    waiter.join();
}

// --- Teardown --------------------------------------------------------------------------------

void CToviClientDlg::OnDestroy() {
    if (m_destroyed) return;
    // Set before the work begins, because events handled during the waits below could lead here a
    // second time.
    m_destroyed = true;
    // No longer ready: the teardown's strip removals leave the window's size alone, and a main
    // window made later in this process starts unready.
    g_bMainDialogReady = false;
    WriteDebugLog("CToviClientDlg::OnDestroy");
    // The pages' bridge calls that have not started never will: one that found the window gone
    // would start a new client.  One running still finds the window; this thread does not
    // answer it now (its events may hold queued dialogs), so its request times out, which the
    // bridge takes for delivered.
    ClientBridgeHost().EndCalls(kBridgeCallsEndWaitMs);
    // Nobody finds the window any more, and no request arrives while it goes.
    CloseShareBlock();
    if (m_copyData) m_copyData->Stop();
    m_statusTimer.stop();
    m_adTimer.stop();
    if (m_explorerFrame != nullptr) m_explorerFrame->RemoveAllPages();
    // A window that was never initialised has loaded no settings, so nothing is written back. The
    // call comes before the frames are deleted because it still passes the task limit to the
    // transfer window.
    if (m_bInitialised) OnApplySettings();
    DeleteTrayIcon();

    WriteDebugLog("Frames Closing");
    // The transfer window is wound down first, while the strip frame it has put its progress
    // strips on still exists.
    if (m_upDownDlg != nullptr) m_upDownDlg->Teardown();
    // The strips left (installations) go before the band that holds them.
    while (m_stateFrame != nullptr && m_stateFrame->GetTaskCount() > 0) {
        // The first entry is taken each time, so no index goes stale as the row shrinks. A strip
        // leaves the row before it is deleted, so the row never holds a dead pointer.
        QWidget* strip = m_stateFrame->TaskRow()->GetTask(0);
        m_stateFrame->RemoveTask(strip);
        delete strip;
    }
    for (QWidget* frame : std::initializer_list<QWidget*>{m_gameListFrame, m_upDownDlg,
                                                          m_stateFrame, m_explorerFrame,
                                                          m_userInfoFrame})
        delete frame;
    // The pointers are cleared because events are still handled in the waits below; the layout
    // methods test these members for null.
    m_gameListFrame = nullptr;
    m_upDownDlg = nullptr;
    m_stateFrame = nullptr;
    m_explorerFrame = nullptr;
    m_userInfoFrame = nullptr;
    WriteDebugLog("Frames All Closed");
    m_pMoreFuncDialog.reset();

    // Open and queued dialogs are answered with Cancel and waiting senders with 0, so that the
    // workers and threads can be joined; nothing reaches this window from here on.  While they
    // end, this thread keeps handling its events: a strip message still on its way is answered.
    GetDialogHost().CancelAll();
    m_port->Detach();
    SetMainWindowSender(nullptr);
    // Waits for the pool's tasks and the service work after the port is detached, so that none of
    // them can still be waiting on an answer from this window.
    WhilePumping([this] {
        m_workers.waitForDone();
        WaitForServiceWork();
    });
    // The run-game threads stop watching their games (the games go on) and are joined while the
    // ports they report to still exist; a thread left to the exit would end the process.
    WhilePumping([] { StopRunGameThreads(); });
    if (g_CommonThread != nullptr) {
        CCommonThread* thread = g_CommonThread;
        bool stopped = false;
        // The helper thread writes the result and this thread reads it only after the join, so a
        // plain bool is enough.
        WhilePumping([&] { stopped = thread->Stop(); });
        if (stopped)
            delete thread;
        else
            WriteDebugLog("CCommonThread::Stop timed out");  // its threads still use it
    }
    if (m_scanThread) {
        // Cleared before the thread is stopped, so that users of the global find null and not an
        // object that is going away.
        g_ScanThread = nullptr;
        m_scanThread->Stop();
        // The destructor can take time, so it too runs on the helper thread while events are
        // handled here.
        WhilePumping([this] { m_scanThread.reset(); });
    }
    if (m_gameLibrary) {
        m_gameLibrary->Clear();
        m_gameLibrary.reset();
    }
    // The transfer window and the common thread were given plain pointers to this registry, so it
    // is released only after the one is deleted and the other told to stop.
    m_taskStrips.reset();
    // The helpers and the dialog host outlive this window, so they must forget it before its
    // memory goes.
    SetHelperMainWindow(nullptr);
    GetDialogHost().SetMainWindow(nullptr);
}
