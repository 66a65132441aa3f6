/*
 * Builds a list under a caption on a plain white frame and fills it with one fixed row. The
 * constructor creates the list and binds it to its item id; OnInitDialog then sets up columns, row
 * and context menu, and resizeEvent fits the list to the frame. The bottom corners are rounded by
 * the same helper the hot-games strip uses.
 */
#include "ui/pages/favoriteframe.h"

#include "ui/pages/hotgameframe.h"
#include "skin/skinmenu.h"

#include <QPainter>
#include <QTreeWidget>

namespace {

const DialogItem kFavoriteItems[] = {
    {CFavoriteFrame::IDC_LIST, DialogItemKind::Custom, "", 36, 41, 213, 112},
    {-1, DialogItemKind::Static, "游戏收藏", 3, 3, 59, 8},
};
const DialogTemplate kFavoriteTemplate{282, 194, "", "宋体", 9, kFavoriteItems};

}  // namespace

CFavoriteFrame::CFavoriteFrame(QWidget* parent) : CSkinFrame(&kFavoriteTemplate, parent) {
    m_list = new QTreeWidget(this);
    BindItem(IDC_LIST, m_list);
}

bool CFavoriteFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({QStringLiteral("游戏名"), QStringLiteral("大小"),
                             QStringLiteral("类型"), QStringLiteral("添加日期")});
    const int widths[] = {120, 80, 80, 120};
    for (int column = 0; column < 4; ++column) {
        m_list->setColumnWidth(column, widths[column]);
        m_list->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }
    auto* row = new QTreeWidgetItem(m_list, {QStringLiteral("大富翁"), QStringLiteral("3.6GB"),
                                             QStringLiteral("网络游戏"),
                                             QStringLiteral("2008-11-12")});
    for (int column = 0; column < 4; ++column) row->setTextAlignment(column, Qt::AlignCenter);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list reports the position relative to its viewport, not to the whole widget with its
    // header, so the viewport has to do the mapping.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(m_list->viewport()->mapToGlobal(pos)); });
    return true;
}

void CFavoriteFrame::ShowContextMenu(const QPoint& globalPos) {
    CSkinMenu menu(this);
    menu.AppendMenu(MF_STRING, ID_DOWNLOAD, QStringLiteral("下载"));
    menu.AppendMenu(MF_STRING, ID_DETAILS, QStringLiteral("详情"));
    menu.TrackPopupMenu(globalPos);  // the commands have no handler
}

bool CFavoriteFrame::DrawSkin(QPainter* target, QImage* cache) {
    // A cache takes precedence: it gets a new white picture of the frame's size, and the target is
    // left unpainted. With neither given, nothing is drawn.
    if (cache != nullptr) {
        *cache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        cache->fill(Qt::white);
    } else if (target != nullptr) {
        target->fillRect(rect(), Qt::white);
    }
    return true;
}

void CFavoriteFrame::UpdateRegion(const QImage&) { setMask(RoundedBottomRegion(width(), height())); }

void CFavoriteFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // The list leaves the top 20 pixels free for the caption and fills the rest.
    if (m_bInitialised) m_list->setGeometry(rect().adjusted(0, 20, 0, 0));
}
