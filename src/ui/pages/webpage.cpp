/*
 * Runs an embedded browser from toolbar commands and lets the browser's signals decide whether its
 * content or the waiting and error indicators are on view. A load starts in Navigate,
 * NavigateCatalogue or a history or refresh command; the browser then reports back through the
 * On... handlers, which update m_strUrl and the error flags and switch the view. Initialisation
 * has to come before any load, because the handlers use the two indicator widgets it creates. The
 * toolbar strip is drawn in three places from the same image: the page itself, the cache and the
 * background of child widgets.
 */
#include "ui/pages/webpage.h"

#include "ui/pages/catalogueurl.h"
#include "ui/pages/pagemessages.h"
#include "skin/drawhelpers.h"
#include "skin/pageopener.h"
#include "skin/skinface.h"
#include "skin/skinmenu.h"

#include "platform/markup.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>

namespace {

// The ids must match the BindItem calls in the constructor. resizeEvent later replaces the
// position of each entry and also the size of the browser, so an edit to those numbers here does
// not last.
const DialogItem kItems[] = {
    {CWebPage::IDC_BROWSER, DialogItemKind::Custom, "", 81, 31, 252, 174},
    {CWebPage::IDC_FORWARD, DialogItemKind::Button, "", 79, 7, 20, 14},
    {CWebPage::IDC_BACK, DialogItemKind::Button, "", 7, 7, 20, 14},
    {CWebPage::IDC_BY_DATE, DialogItemKind::Button, "", 187, 7, 20, 14},
    {CWebPage::IDC_BY_HOT, DialogItemKind::Button, "", 270, 7, 20, 14},
    {CWebPage::IDC_VIEW, DialogItemKind::Button, "", 363, 7, 20, 14},
    {CWebPage::IDC_REFRESH, DialogItemKind::Button, "", 127, 7, 20, 14},
};
const DialogTemplate kTemplate{400, 220, "", "宋体", 9, kItems};

const QString kLoading = QStringLiteral("数据加载中...");

}  // namespace

// Creates and wires the browser and the buttons, but not the indicators: m_waitImage and
// m_loadingText stay null until OnInitDialog. A browser signal that reaches ShowContent or
// ShowIndicators before then would use a null pointer.
CWebPage::CWebPage(QWidget* parent) : CSkinFrame(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("WedPageDialog");
    m_browser = new CWebExplorer(this);
    m_forward = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_back = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_byDate = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_byHot = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_view = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_refresh = new CSkinButton(QStringLiteral("GeneralButton"), this);
    BindItem(IDC_BROWSER, m_browser);
    const std::pair<int, CSkinButton*> buttons[] = {
        {IDC_FORWARD, m_forward}, {IDC_BACK, m_back}, {IDC_BY_DATE, m_byDate},
        {IDC_BY_HOT, m_byHot},    {IDC_VIEW, m_view}, {IDC_REFRESH, m_refresh},
    };
    for (auto [id, button] : buttons) {
        BindItem(id, button);
        // The init-capture copies id into the lambda; a structured binding cannot be captured by
        // plain name in C++17, and a reference would dangle after the loop.
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    connect(m_browser, &CWebExplorer::beforeNavigate, this, &CWebPage::OnBeforeNavigate);
    connect(m_browser, &CWebExplorer::navigateComplete, this, &CWebPage::OnNavigateComplete);
    connect(m_browser, &CWebExplorer::documentComplete, this, &CWebPage::OnDocumentComplete);
    connect(m_browser, &CWebExplorer::navigateError, this, &CWebPage::OnNavigateError);
    connect(m_browser, &CWebExplorer::titleChange, this, &CWebPage::OnTitleChange);
    connect(m_browser, &CWebExplorer::windowClosing, this, &CWebPage::OnWindowClosing);
    connect(m_browser, &CWebExplorer::newWindow, this, &CWebPage::OnNewWindow);
    connect(m_browser, &CWebExplorer::commandStateChange, this, &CWebPage::OnCommandStateChange);
}

// Gives null for an id that is not a toolbar button, IDC_BROWSER included, so callers must test
// the result when the id is not fixed.
CSkinButton* CWebPage::Button(int id) const {
    switch (id) {
    case IDC_FORWARD: return m_forward;
    case IDC_BACK: return m_back;
    case IDC_BY_DATE: return m_byDate;
    case IDC_BY_HOT: return m_byHot;
    case IDC_VIEW: return m_view;
    case IDC_REFRESH: return m_refresh;
    default: return nullptr;
    }
}

// Both indicators exist before the base call because LoadSkin hands the WaitImage value straight
// to m_waitImage. They start hidden; ShowIndicators brings them up.
bool CWebPage::OnInitDialog() {
    m_waitImage = new CSkinStatic(this);
    m_waitImage->setGeometry(0, 0, 34, 34);
    m_waitImage->hide();
    m_loadingText = new CSkinStatic(this);
    m_loadingText->setText(kLoading);
    m_loadingText->setGeometry(0, 0, 160, 20);
    m_loadingText->hide();
    CSkinFrame::OnInitDialog();
    m_loadingText->setFont(font());
    m_loadingText->SetCaptionFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ShowSortButtons(false, false, false);
    return true;
}

// The face name is kept even when the page is not initialised yet and the call returns false. Past
// that check the skin file is opened and each key is passed to the button, image or reader paired
// with it.
bool CWebPage::LoadSkin(const QString& name) {
    m_strFaceName = name;
    if (!m_bInitialised) return false;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    ReadFaceKeys(xml, {
                          FaceImageKey("TopImage", m_topImage),
                          FaceSkinKey("ForwardButton", m_forward),
                          FaceSkinKey("BackwardButton", m_back),
                          FaceSkinKey("RefreshButton", m_refresh),
                          FaceSkinKey("OnTimeButton", m_byDate),
                          FaceSkinKey("OnTempratureButton", m_byHot),
                          FaceSkinKey("TransductionButton", m_view),
                          {"WaitImage",
                           [this](const std::string& value) {
                               m_waitImage->SetImage(QString::fromStdString(value));
                           }},
                      });
    return true;
}

// Without a skin image the strip has height 0, so painting and layout treat the whole page as
// body.
int CWebPage::TopHeight() const { return m_topImage ? m_topImage->Height() : 0; }

bool CWebPage::DrawSkin(QPainter*, QImage* cache) {
    // The page paints itself (white body, tiled toolbar strip); the cache serves the children.
    if (cache == nullptr) return true;
    *cache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    cache->fill(Qt::white);
    QPainter painter(cache);
    if (m_topImage) FillTexture(&painter, m_topImage.get(), WrapModeTileFlipX, 0, 0, width(), TopHeight());
    return true;
}

void CWebPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, TopHeight(), width(), height() - TopHeight()), Qt::white);
    if (m_topImage) FillTexture(&painter, m_topImage.get(), WrapModeTileFlipX, 0, 0, width(), TopHeight());
}

// Paints what lies behind a child, in the child's own coordinates. The texture origin is shifted
// by the child's position so the pattern runs on unbroken: for a button at (36, 3) the origin is
// (-36, -3), and its top left pixel shows strip pixel (36, 3). A child that starts at or below the
// strip, such as the browser, gets plain white.
bool CWebPage::DrawChildBackground(QWidget* child, QPainter& painter) {
    const QRect r(child->mapTo(this, QPoint(0, 0)), child->size());
    painter.fillRect(QRect(QPoint(0, 0), r.size()), Qt::white);
    if (m_topImage && r.top() < TopHeight())
        FillTextureRect(&painter, 0, 0, r.width(), r.height(), m_topImage->Frame(),
                        WrapModeTileFlipX, -r.left(), -r.top());
    return true;
}

// Rounds the two bottom corners only. At height 500 the rectangle covers rows 0 to 469 and the
// rounded shape rows 440 to 499, so the rectangle hides the rounded shape's upper corners. The max
// keeps the rectangle's height from going negative on a page lower than 30 pixels.
void CWebPage::UpdateRegion(const QImage&) {
    const int w = width(), h = height();
    QRegion region(0, 0, w, std::max(0, h - 30));
    QPainterPath round;
    round.addRoundedRect(QRectF(0, h - 60, w, 60), 10, 10);
    region = region.united(QRegion(round.toFillPolygon().toPolygon()));
    setMask(region);
}

void CWebPage::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // Before initialisation the indicators are still null, so the layout below must not run.
    if (!m_bInitialised) return;
    UpdateRegion(m_cache);
    const int w = width();
    m_back->move(10, 3);
    // QRect::right() is the last column inside the rectangle, hence the + 1 before the gap of 6. A
    // back button 20 wide ends at column 29, which puts forward at 36.
    m_forward->move(m_back->geometry().right() + 1 + 6, 3);
    m_refresh->move(m_forward->geometry().right() + 1 + 6, 3);
    m_byDate->move(w - 3 * m_byDate->width() - 18, 3);
    m_byHot->move(w - 2 * m_byHot->width() - 8, 3);
    m_view->move(w - m_view->width() - 10, 3);
    const QRect area = rect().adjusted(0, TopHeight(), 0, 0);
    m_browser->setGeometry(area);
    // Centred across, but lifted by half of 80 pixels. In an area 500 high, an image 34 high
    // starts 193 below the area's top, and its middle is 40 above the area's middle. The text is
    // placed from the image's bottom edge, so the image has to move first.
    m_waitImage->move(area.left() + (area.width() - m_waitImage->width()) / 2,
                      area.top() + (area.height() - m_waitImage->height() - 80) / 2);
    m_loadingText->move(area.left() + (area.width() - m_loadingText->width()) / 2,
                        m_waitImage->geometry().bottom() + 1);
}

void CWebPage::ShowSortButtons(bool byDate, bool byPopularity, bool viewMode) {
    m_byDate->setVisible(byDate);
    m_byHot->setVisible(byPopularity);
    m_view->setVisible(viewMode);
}

void CWebPage::ShowIndicators(const QString& text, const QColor& color) {
    m_browser->hide();
    m_loadingText->setText(text);
    m_loadingText->SetTextColor(color);
    m_waitImage->show();
    m_loadingText->show();
}

void CWebPage::ShowContent() {
    m_waitImage->hide();
    m_loadingText->hide();
    m_browser->show();
}

void CWebPage::Navigate(const QString& url) {
    InitDialog();  // owners may navigate before the page was first shown
    const QString trimmed = url.trimmed();
    // A blank address leaves m_strUrl and the load flags as they were.
    if (trimmed.isEmpty()) {
        m_browser->hide();
        return;
    }
    m_strUrl = trimmed;
    // Tells OnDocumentComplete that this load has not been reported by OnNavigateComplete yet.
    m_bNavigated = false;
    ShowIndicators(kLoading, Qt::black);
    m_browser->Navigate(trimmed);
}

// Unlike Navigate, this keeps the present content on view while the new listing loads, and drops
// an earlier error so that OnNavigateComplete can show the result.
void CWebPage::NavigateCatalogue(const QString& url) {
    if (url.isEmpty()) return;
    m_strUrl = url;
    m_bError = false;
    m_browser->Navigate(url);
}

void CWebPage::OnCommand(unsigned id) {
    switch (id) {
    case IDC_FORWARD:
    case IDC_BACK:
        ShowIndicators(kLoading, Qt::black);
        if (id == IDC_FORWARD)
            m_browser->GoForward();
        else
            m_browser->GoBack();
        break;
    case IDC_REFRESH:
        m_browser->Refresh();
        break;
    case IDC_BY_DATE:
    case IDC_BY_HOT:
        // Both buttons are set from the same id, so exactly one of them ends up down.
        m_byDate->SetDown(id == IDC_BY_DATE);
        m_byHot->SetDown(id == IDC_BY_HOT);
        NavigateCatalogue(CatalogueSortUrl(m_strUrl, id == IDC_BY_DATE));
        break;
    case IDC_VIEW:
        ShowViewMenu();
        break;
    case ID_PICTURE_VIEW:
    case ID_LIST_VIEW:
        NavigateCatalogue(CatalogueViewUrl(m_strUrl, id == ID_LIST_VIEW));
        break;
    default:
        break;
    }
}

void CWebPage::ShowViewMenu() {
    CSkinMenu menu(this);
    menu.LoadMenu({{ID_PICTURE_VIEW, QStringLiteral("大图模式"), MF_STRING, {}},
                   {ID_LIST_VIEW, QStringLiteral("列表模式"), MF_STRING, {}}});
    // Works by position: 0 is the picture entry and 1 the list entry, so the order in LoadMenu
    // must stay in step with this line.
    menu.CheckMenuRadioItem(0, 1, IsCatalogueListView(m_strUrl) ? 1 : 0, MF_BYPOSITION);
    const unsigned chosen = menu.TrackPopupMenu(m_view->mapToGlobal(QPoint(0, m_view->height())));
    // 0 means nothing was chosen. A choice goes back through OnCommand, like a toolbar click.
    if (chosen != 0) OnCommand(chosen);
}

void CWebPage::OnBeforeNavigate(const QUrl& url) {
    const QString text = url.toString();
    // Addresses of another scheme, such as about:blank, must not replace m_strUrl, from which the
    // sort and view commands build their next address.
    if (!text.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) return;
    m_strUrl = text;  // kept as the browser reported it; markers are compared without case
    if (m_byDate->isVisible() && m_byHot->isVisible()) {
        const bool byDate = IsCatalogueByDate(text);
        m_byDate->SetDown(byDate);
        m_byHot->SetDown(!byDate);
    }
}

// After an error the indicators stay up, since showing the browser here would cover the error
// text.
void CWebPage::OnNavigateComplete() {
    m_bNavigated = true;
    if (!m_bError) ShowContent();
}

// When the navigation was already reported, the view stays as the other handlers left it and the
// error state is just remembered. When it was not, the state remembered from an earlier document
// chooses between the error text and the content.
void CWebPage::OnDocumentComplete() {
    if (m_bNavigated) {
        m_bErrorAtDocument = m_bError;
    } else if (m_bErrorAtDocument) {
        ShowIndicators(QStringLiteral("数据加载失败！"), QColor(0xFF, 0, 0));
        m_waitImage->hide();
    } else {
        ShowContent();
    }
    // Ends the error period: titles and new-window requests pass again from here on.
    m_bError = false;
    m_bNavigated = true;
}

// The upper 16 bits select what is reported. 404 has family 0 and shows [404]; 0x800C0005 has
// family 0x800C and shows [H800C0005]; 0x80040000 is ignored.
void CWebPage::OnNavigateError(uint32_t status) {
    const uint32_t family = status >> 16;
    if (family != 0 && family != 0x800C) return;
    m_bError = true;
    const QString text = family == 0
                             ? QStringLiteral("数据加载失败！[%1]").arg(status)
                             : QStringLiteral("数据加载失败！[H%1]").arg(status, 0, 16).toUpper();
    ShowIndicators(text, QColor(0xFF, 0, 0));
    m_waitImage->hide();
    // info lives on the stack, so its address is good only until SendToMainWindow returns.
    tagPageTitleInfo info{this, QStringLiteral("无法打开网页")};
    SendToMainWindow(WM_PAGE_SETTITLE, 0, reinterpret_cast<intptr_t>(&info));
}

void CWebPage::OnTitleChange(const QString& title) {
    if (m_bError || title == m_strLastTitle) return;
    // Recorded before the filter below, so a filtered title also counts as the last one, and the
    // real title that follows it is sent even if it equals the one before.
    m_strLastTitle = title;
    const QString lower = title.toLower();
    if (lower.startsWith(QLatin1String("http")) || lower == QStringLiteral("页面加载中...") ||
        lower == QLatin1String("openurl.html"))
        return;
    tagPageTitleInfo info{this, title};
    SendToMainWindow(WM_PAGE_SETTITLE, 0, reinterpret_cast<intptr_t>(&info));
}

// The request is queued so that the browser's signal handler returns first; closing directly could
// destroy the page while m_browser is still emitting. The QPointer covers a page deleted in the
// meantime.
void CWebPage::OnWindowClosing() {
    QPointer<CWebPage> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) SendToMainWindow(WM_PAGE_CLOSE, 0, reinterpret_cast<intptr_t>(self.data()));
        },
        Qt::QueuedConnection);
}

void CWebPage::OnNewWindow(const QUrl& url) {
    if (m_bError) return;
    tagNewWebPageInfo info;
    info.url = url.toString().toStdU16String();
    SendToMainWindow(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
}

void CWebPage::OnCommandStateChange(int command, bool enable) {
    if (command == CWebExplorer::kCommandForward)
        m_forward->setEnabled(enable);
    else if (command == CWebExplorer::kCommandBack)
        m_back->setEnabled(enable);
}

bool CWebPage::event(QEvent* event) {
    if (event->type() == kPageBecameActiveEvent) {
        m_browser->update();
        return true;
    }
    return CSkinFrame::event(event);
}
