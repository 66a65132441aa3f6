/*
 * Lists a game's news and tools as rows of links in a small frameless window that can be placed
 * over a game tile. The template gives the places of the fixed items, and OnInitDialog puts a
 * CMyGameFrame list into each of the two bordered areas. AddNews and AddTool build two widgets per
 * row, record them for lookup by index and add them to the list's grid; Clear undoes this and
 * restarts the ids. All three call InitDialog first, because the lists do not exist before it. The
 * window paints its own border and hides when it loses the activation.
 */
#include "ui/games/morefuncdialog.h"

#include "ui/games/mygameframe.h"
#include "ui/app/platformtext.h"
#include "skin/drawhelpers.h"
#include "skin/linkbutton.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The last four numbers of a row are x, y, width and height in the template's units. The two areas
// have no caption because they only frame the lists created later.
const DialogItem kItems[] = {
    {CMoreFuncDialog::IDC_UPLOAD, DialogItemKind::Button, "上传配置", 130, 4, 50, 12},
    {CMoreFuncDialog::IDC_DOWNLOAD, DialogItemKind::Button, "下载配置", 184, 4, 50, 12},
    {CMoreFuncDialog::IDC_TOOLS_LABEL, DialogItemKind::Static, "相关工具", 6, 6, 60, 10},
    {CMoreFuncDialog::IDC_CONFIG_NOTE, DialogItemKind::Static, "该游戏可上传下载配置", 60, 6,
     70, 10},
    {CMoreFuncDialog::IDC_TOOLS_AREA, DialogItemKind::Static, "", 6, 18, 228, 50},
    {CMoreFuncDialog::IDC_NEWS_LABEL, DialogItemKind::Static, "游戏咨讯与攻略", 6, 72, 80, 10},
    {CMoreFuncDialog::IDC_NEWS_AREA, DialogItemKind::Static, "", 6, 84, 228, 72},
};
const DialogTemplate kTemplate{240, 161, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CMoreFuncDialog::CMoreFuncDialog(QWidget* parent) : CSkinDialog(&kTemplate, parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_upload = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_download = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_toolsLabel = new CSkinStatic(this);
    m_configNote = new CSkinStatic(this);
    m_toolsArea = new CSkinStatic(this);
    m_newsLabel = new CSkinStatic(this);
    m_newsArea = new CSkinStatic(this);
    // Each id must match a row of kItems, since the id is the only link between a widget and its
    // place in the template.
    BindItem(IDC_UPLOAD, m_upload);
    BindItem(IDC_DOWNLOAD, m_download);
    BindItem(IDC_TOOLS_LABEL, m_toolsLabel);
    BindItem(IDC_CONFIG_NOTE, m_configNote);
    BindItem(IDC_TOOLS_AREA, m_toolsArea);
    BindItem(IDC_NEWS_LABEL, m_newsLabel);
    BindItem(IDC_NEWS_AREA, m_newsArea);
}

CMoreFuncDialog::~CMoreFuncDialog() = default;

bool CMoreFuncDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    setWindowTitle(QStringLiteral("更多功能"));
    m_upload->setEnabled(false);
    m_download->setEnabled(false);
    m_configNote->hide();
    // MakeList measures its area just once, so this has to follow the base class's initialisation.
    m_newsList = MakeList(m_newsArea);
    m_toolList = MakeList(m_toolsArea);
    return true;
}

CMyGameFrame* CMoreFuncDialog::MakeList(CSkinStatic* area) {
    auto* list = new CMyGameFrame(area);
    list->InitDialog();
    area->SetDrawStyle(2);
    area->SetFillColor(QColor(255, 255, 255));
    area->SetBorderColor(QColor(144, 216, 228));
    // The inset keeps the list off the area's border: an area of 300 by 100 gets a list of 292 by
    // 96 at (6, 2).
    list->setGeometry(area->rect().adjusted(6, 2, -2, -2));
    list->Relayout();
    list->show();
    return list;
}

CLinkButton* CMoreFuncDialog::MakeLink(CMyGameFrame* list, const QString& caption, int width,
                                       int id, unsigned format, const QString& pageName,
                                       const QString& url) {
    auto* link = new CLinkButton(list);
    link->setObjectName(QString::number(id));
    link->resize(width, 20);
    link->setFont(font());
    link->SetCaptionFormat(format);
    SetPlainCaption(link, caption);
    const QString safe = WebPageUrl(url);
    link->SetLink(pageName, safe);
    // An address for which WebPageUrl returns an empty string still gets its row, but the link is
    // disabled and cannot be clicked.
    link->setEnabled(!safe.isEmpty());
    link->setCursor(Qt::PointingHandCursor);
    link->show();
    return link;
}

void CMoreFuncDialog::Clear() {
    InitDialog();
    m_nNewsCount = 0;
    m_nToolCount = 0;
    // The grids let go of the widgets before these are deleted; otherwise they would hold dangling
    // pointers at their next layout.
    m_newsList->RemoveAllChildren();
    m_toolList->RemoveAllChildren();
    for (NewsEntry& entry : m_news) {
        delete entry.link;
        delete entry.date;
    }
    for (ToolEntry& entry : m_tools) {
        delete entry.link;
        delete entry.download;
    }
    m_news.clear();
    m_tools.clear();
}

void CMoreFuncDialog::AddNews(const QString& title, const QString& dateTime, const QString& url) {
    InitDialog();
    NewsEntry entry;
    entry.link = MakeLink(m_newsList, title, 260, kFirstNewsId + m_nNewsCount,
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                          QStringLiteral("游戏资讯"), url);
    entry.date = new CSkinStatic(m_newsList);
    entry.date->setFont(font());
    // Only the part before the first space is shown, which drops the time of day. A text without a
    // space gives an empty caption, though the row keeps its date widget.
    const int blank = static_cast<int>(dateTime.indexOf(' '));
    SetPlainCaption(entry.date, blank < 0 ? QString() : dateTime.left(blank));
    // Wide enough for a whole date in the font at hand.
    entry.date->resize(std::max(60, QFontMetrics(font()).horizontalAdvance(entry.date->text()) + 12),
                       20);
    // The title gives way so that title and date share one row of the list.
    entry.link->resize(std::min(entry.link->width(), m_newsList->width() - entry.date->width()),
                       entry.link->height());
    entry.date->show();
    m_news.push_back(entry);
    m_newsList->AddChild(entry.link, false, -1);
    m_newsList->AddChild(entry.date, false, -1);
    m_newsList->Relayout();
    ++m_nNewsCount;
}

void CMoreFuncDialog::AddTool(const QString& name, const QString& url, const QString& downloadUrl) {
    InitDialog();
    ToolEntry entry;
    // Each tool uses two consecutive ids, the even offset for its page and the odd one for its
    // download. The tool at index 3 gets kFirstToolId + 6 and kFirstToolId + 7.
    entry.link = MakeLink(m_toolList, name, 260, kFirstToolId + 2 * m_nToolCount,
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                          QStringLiteral("游戏工具"), url);
    entry.download = MakeLink(m_toolList, QStringLiteral("下载"), 40,
                              kFirstToolId + 1 + 2 * m_nToolCount,
                              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                              QStringLiteral("游戏工具"), downloadUrl);
    m_tools.push_back(entry);
    m_toolList->AddChild(entry.link, false, -1);
    m_toolList->AddChild(entry.download, false, -1);
    m_toolList->Relayout();
    ++m_nToolCount;
}

CLinkButton* CMoreFuncDialog::NewsLink(int index) const {
    // An index out of range gives null, so callers can probe for a row without knowing the count.
    return index >= 0 && index < static_cast<int>(m_news.size()) ? m_news[index].link : nullptr;
}

CSkinStatic* CMoreFuncDialog::NewsDate(int index) const {
    return index >= 0 && index < static_cast<int>(m_news.size()) ? m_news[index].date : nullptr;
}

CLinkButton* CMoreFuncDialog::ToolLink(int index, bool download) const {
    if (index < 0 || index >= static_cast<int>(m_tools.size())) return nullptr;
    return download ? m_tools[index].download : m_tools[index].link;
}

QPoint CMoreFuncDialog::PlaceAtTile(const QRect& tile, const QSize& size, const QRect& screenArea) {
    QPoint at = tile.topLeft();
    if (screenArea.isEmpty()) return at;
    // The ends are computed by hand because QRect's right() and bottom() lie one pixel inside
    // them.
    const QPoint tileEnd(tile.x() + tile.width(), tile.y() + tile.height());
    const QPoint areaEnd(screenArea.x() + screenArea.width(), screenArea.y() + screenArea.height());
    // When the window would pass the lower edge, its bottom is aligned with the tile's bottom so
    // that it grows upwards; the next line does the same to the left. On a 1024 by 768 area, a 100
    // by 80 tile at (900, 700) and a window of 360 by 260 give y = 780 - 260 = 520 and x = 1000 -
    // 360 = 640.
    if (at.y() + size.height() > areaEnd.y()) at.setY(tileEnd.y() - size.height());
    if (at.x() + size.width() > areaEnd.x()) at.setX(tileEnd.x() - size.width());
    return at;
}

bool CMoreFuncDialog::event(QEvent* event) {
    // Hidden as soon as another window takes the activation.
    if (event->type() == QEvent::WindowDeactivate) hide();
    return CSkinDialog::event(event);
}

bool CMoreFuncDialog::DrawSkin(QPainter* target, QImage* cache) {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends the painter before the picture is copied or drawn.
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(220, 242, 252));
        painter.setPen(QColor(49, 106, 197));
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so
        // without the adjustment the right and bottom edges would fall outside the picture.
        painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    }
    if (cache != nullptr)
        *cache = picture;
    else if (target != nullptr)
        target->drawImage(0, 0, picture);
    return true;
}

// The picture fills the whole rectangle, so no mask is needed and one set earlier is dropped.
void CMoreFuncDialog::UpdateRegion(const QImage&) { clearMask(); }
