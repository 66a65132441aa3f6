/*
 * Builds a side panel that lets the user pick game categories and drives one content page in the
 * main window. Category XML files become a linked tree owned by the frame, whose nodes the
 * category trees refer to by raw pointer; the local tree is filled from the game library and holds
 * plain numbers instead. Buttons, selections and searches end in messages to the main window, with
 * m_currentPage recording which widget is placed there and m_bReopen recording that the web page
 * has left its category. The dialog must be initialised before pages are shown, and trees must be
 * cleared before the category list is freed.
 */
#include "ui/games/gamelistframe.h"

#include "ui/games/gamemessages.h"
#include "ui/games/gameinfopage.h"
#include "ui/games/mygameexplorer.h"
#include "ui/app/platformtext.h"
#include "ui/pages/webpage.h"
#include "skin/drawhelpers.h"
#include "skin/pageopener.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"
#include "common/debuglog.h"

#include "platform/codepage.h"
#include "platform/markup.h"
#include "platform/numberparse.h"
#include "platform/platformsettings.h"
#include "services/apphelpers.h"
#include "services/gamelibrary.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QFocusEvent>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cwchar>

namespace {

const DialogTemplate kTemplate{191, 380, "", "宋体", 9, {}};

// Indexed by the same node numbers as m_localNodes and m_localCounts: 0 is the root, 1 to 4 its
// children. The %1 takes the count, so the order here must match LocalNodeOfCategory.
const char* const kLocalLabels[5] = {"本地游戏(%1)", "单机游戏(%1)", "网络游戏(%1)",
                                     "网页游戏(%1)", "Flash游戏(%1)"};
// Local-games nodes: 0 root, then the item data (1 single, 2 online, 3 web, 4 Flash).
int LocalNodeOfCategory(int categoryId) {
    // The result also indexes the node and count arrays, so callers must reject -1 before using
    // it.
    switch (categoryId) {
    case kCategorySingle: return 1;
    case kCategoryOnline: return 2;
    case kCategoryFlash: return 4;
    case kCategoryWeb: return 3;
    default: return -1;
    }
}

// Text that cannot be parsed gives 0, so a malformed number cannot be told from a real zero.
// "0x10" gives 16 and "010" gives 8, which matters if ids are ever padded with zeros.
int ReadNumber(const std::string& text) {
    // As wcstol with base 0 reads it: decimal, 0x hexadecimal, a leading 0 octal.
    return platform::ParseInteger<int32_t>(text, {.base = 0}).value_or(0);
}

// Draws the picture in code, so the trees need no image file. Index 2 is a circle; the others are
// bars that start lower and get shorter as the index grows: index 0 starts at y 3 and is 10 high,
// index 3 starts at y 6 and is 7 high.
QIcon TreeIcon(int index) {
    // Four pictures: a top-level category, a sub-category, a game, a spare.
    static const QColor colors[] = {QColor(0x2B, 0x78, 0xC2), QColor(0x5C, 0xA8, 0xE0),
                                    QColor(0x3C, 0xA0, 0x4C), QColor(0xE0, 0x8A, 0x2C)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The mask keeps the lookup inside the four colours for any index.
    p.setBrush(colors[index & 3]);
    if (index == 2)
        p.drawEllipse(QRectF(3, 3, 10, 10));
    else
        p.drawRoundedRect(QRectF(2, 3 + index, 12, 10 - index), 2, 2);
    // The painter is still active on the pixmap here; the icon takes its own copy, and the painter
    // ends when it goes out of scope.
    return QIcon(pixmap);
}

// A count of 0 is left out, so a category shows as its bare name rather than with "(0)".
QString CategoryLabel(const tagCategoryInfo* node) {
    return node->GameCount != 0 ? QStringLiteral("%1(%2)").arg(node->Name).arg(node->GameCount)
                                : node->Name;
}

// Turns the stored integer back into the category pointer; an item without data gives null. It
// must not be used on the local tree, where the same role holds a node number or a game id. The
// pointer is borrowed from m_categories and dies with that list.
const tagCategoryInfo* NodeOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<const tagCategoryInfo*>(
                      item->data(0, CGameListFrame::kDataRole).value<quintptr>())
                : nullptr;
}

// The picture index doubles as the kind of item in the local tree: below 2 is the root or a
// category, 2 is a game. The handlers there depend on it to know what the number in kDataRole
// means.
int ImageOf(const QTreeWidgetItem* item) {
    return item->data(0, CGameListFrame::kImageRole).toInt();
}

// Stores the index beside the icon, because ImageOf cannot recover it from the drawn picture.
// Setting the icon alone would break the tests for game items.
void SetImage(QTreeWidgetItem* item, int image) {
    item->setData(0, CGameListFrame::kImageRole, image);
    item->setIcon(0, TreeIcon(image));
}

}  // namespace

// With A, B, C in a list, destroying A takes B; the loop then moves C out of B before B is
// deleted, so B's own destructor finds no next. Children are still freed by recursion, one call
// level per level of the tree.
tagCategoryInfo::~tagCategoryInfo() {
    // Siblings are freed one after the other, not by recursion, however long the list.
    std::unique_ptr<tagCategoryInfo> sibling = std::move(next);
    while (sibling) sibling = std::move(sibling->next);
}

// Reads the next Category at the current level, its subtree and all siblings after it, and returns
// the first node, which owns the rest. Null means that no Category follows, which is also how the
// recursion for children ends. Fields that are absent keep the node's defaults.
std::unique_ptr<tagCategoryInfo> ParseCategories(platform::CMarkup& xml) {
    if (!xml.FindElem("Category")) return nullptr;
    auto node = std::make_unique<tagCategoryInfo>();
    xml.IntoElem();
    // Each search continues after the element found last, in this order.
    if (xml.FindElem("CategoryID")) node->CategoryID = ReadNumber(xml.GetData());
    if (xml.FindElem("Name")) node->Name = QString::fromStdString(xml.GetData());
    if (xml.FindElem("Url")) node->Url = QString::fromStdString(xml.GetData());
    if (xml.FindElem("GameCount")) node->GameCount = ReadNumber(xml.GetData());
    // Runs while the cursor is still inside this element and past its fields, so the search finds
    // nested categories and not siblings. OutOfElem then returns to this level for the sibling
    // loop.
    node->child = ParseCategories(xml);
    xml.OutOfElem();
    // The siblings iteratively: a long flat list does not deepen the stack.
    tagCategoryInfo* last = node.get();
    while (xml.FindElem("Category")) {
        auto sibling = std::make_unique<tagCategoryInfo>();
        xml.IntoElem();
        if (xml.FindElem("CategoryID")) sibling->CategoryID = ReadNumber(xml.GetData());
        if (xml.FindElem("Name")) sibling->Name = QString::fromStdString(xml.GetData());
        if (xml.FindElem("Url")) sibling->Url = QString::fromStdString(xml.GetData());
        if (xml.FindElem("GameCount")) sibling->GameCount = ReadNumber(xml.GetData());
        sibling->child = ParseCategories(xml);
        xml.OutOfElem();
        // Ownership goes to the previous node first, then last follows it, so appending never
        // walks the list again.
        last->next = std::move(sibling);
        last = last->next.get();
    }
    return node;
}

// Percent-encoding keeps the user's text inside the key parameter: "a&b" becomes "a%26b" instead
// of starting a second parameter. Slashes at the end of the configured site are cut so that
// exactly one stands before the page name.
QString GameSearchUrl(const QString& text) {
    QString site = QString::fromStdString(platform::PlatformSetting(platform::setting::kGameInfoSite));
    while (site.endsWith('/')) site.chop(1);
    return site + QStringLiteral("/GameSearch.aspx?key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Creates the controls as children of the frame, which gives Qt their ownership, and connects
// them. Nothing is loaded here: categories and page contents wait for OnInitDialog.
CGameListFrame::CGameListFrame(QWidget* parent) : CSkinFrame(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("GameListDialog");
    m_searchEdit = new QLineEdit(this);
    m_searchButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_newButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_singleButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_networkButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_webButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_flashButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_localButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_patchButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
    // The patch button is wired like the others but starts hidden, and neither ResetCategories nor
    // SelectCategory shows it.
    m_patchButton->hide();
    // Captions for skins whose button faces carry no lettering of their own.
    const std::pair<CSkinButton*, const char*> captions[] = {
        {m_newButton, "新游"},  {m_singleButton, "单机"}, {m_networkButton, "网游"},
        {m_webButton, "网页"},  {m_flashButton, "Flash"}, {m_localButton, "本地"},
        {m_patchButton, "补丁"}, {m_searchButton, "搜"}};
    for (auto [button, caption] : captions) {
        button->setText(QString::fromUtf8(caption));
        button->resize(41, 26);  // the template's size; stretched faces keep it
    }
    m_searchButton->resize(20, 22);
    m_newTree = MakeTree(IDC_NEW_TREE);
    m_singleTree = MakeTree(IDC_SINGLE_TREE);
    m_networkTree = MakeTree(IDC_NETWORK_TREE);
    m_webTree = MakeTree(IDC_WEB_TREE);
    m_flashTree = MakeTree(IDC_FLASH_TREE);
    m_localTree = MakeTree(IDC_LOCAL_TREE);
    m_patchTree = MakeTree(IDC_PATCH_TREE);
    m_webPage = new CWebPage(this);
    m_explorer = new CMyGameExplorer(this);
    m_webPage->hide();
    m_explorer->hide();
    // Button() must know each id in this list, since its result goes straight into connect. The
    // lambda captures id by value because the loop variable is gone when the click comes.
    const int buttons[] = {IDC_NEW, IDC_SINGLE, IDC_NETWORK, IDC_WEB, IDC_FLASH, IDC_LOCAL,
                           IDC_PATCH};
    for (int id : buttons)
        connect(Button(id), &QAbstractButton::clicked, this, [this, id] { OnCategoryButton(id); });
    connect(m_searchButton, &QAbstractButton::clicked, this, &CGameListFrame::OnSearch);
    connect(m_searchEdit, &QLineEdit::returnPressed, this, &CGameListFrame::OnSearch);
    m_searchEdit->installEventFilter(this);
    // The local tree gets its own handlers, since its items carry numbers and not category
    // pointers; MakeTree leaves out the general ones for it.
    connect(m_localTree, &QTreeWidget::currentItemChanged, this,
            [this] { OnLocalSelChanged(); });
    connect(m_localTree, &QTreeWidget::itemDoubleClicked, this, [this] { OnLocalDoubleClick(); });
}

CGameListFrame::~CGameListFrame() {
    // Qt deletes the child trees in the base class destructor, after the members of this class are
    // gone. A selection signal sent by a dying tree would then run a handler on a destroyed
    // category list, so the trees are silenced while everything still exists.
    for (QTreeWidget* tree : {m_newTree, m_singleTree, m_networkTree, m_webTree, m_flashTree,
                              m_patchTree, m_localTree})
        tree->blockSignals(true);
}

// Trees start hidden, as only the chosen category's tree is shown. The event filter lets the frame
// notice when the user puts the focus into one.
QTreeWidget* CGameListFrame::MakeTree(int id) {
    auto* tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(true);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setIconSize(QSize(16, 16));
    tree->hide();
    tree->installEventFilter(this);
    if (id != IDC_LOCAL_TREE) {
        connect(tree, &QTreeWidget::currentItemChanged, this,
                [this, tree] { OnTreeSelChanged(tree); });
        // Opening a category hangs on the selection change, while the click is only reported. A
        // click on the item that is already current is therefore reported again without loading
        // its page again.
        connect(tree, &QTreeWidget::itemClicked, this,
                [this, tree](QTreeWidgetItem* item) { OnTreeClicked(tree, item); });
    }
    return tree;
}

// The tiles read their pictures through a separate global setting, so both must be changed
// together.
void CGameListFrame::SetProgramFolder(const QString& folder) {
    m_strProgramFolder = folder;
    SetGamePictureFolder(folder);
}

// Joins the folder, "data/" and the name; without a program folder the current folder is looked up
// at each call, so a change of it affects later loads.
std::string CGameListFrame::DataFile(const char* name) const {
    const QString folder = m_strProgramFolder.isEmpty() ? QDir::currentPath() : m_strProgramFolder;
    return QDir(folder).filePath(QStringLiteral("data/") + QString::fromLatin1(name)).toStdString();
}

QTreeWidget* CGameListFrame::Tree(int id) const {
    switch (id) {
    case IDC_NEW_TREE: return m_newTree;
    case IDC_SINGLE_TREE: return m_singleTree;
    case IDC_NETWORK_TREE: return m_networkTree;
    case IDC_WEB_TREE: return m_webTree;
    case IDC_FLASH_TREE: return m_flashTree;
    case IDC_PATCH_TREE: return m_patchTree;
    case IDC_LOCAL_TREE: return m_localTree;
    default: return nullptr;
    }
}

// An id without a button gives null. A new category button has to be added here as well as to the
// id list in the constructor.
CSkinButton* CGameListFrame::Button(int id) const {
    switch (id) {
    case IDC_NEW: return m_newButton;
    case IDC_SINGLE: return m_singleButton;
    case IDC_NETWORK: return m_networkButton;
    case IDC_WEB: return m_webButton;
    case IDC_FLASH: return m_flashButton;
    case IDC_LOCAL: return m_localButton;
    case IDC_PATCH: return m_patchButton;
    case IDC_SEARCH: return m_searchButton;
    default: return nullptr;
    }
}

// The face name is stored even if the face cannot be opened; in that case the function returns
// false before any picture or button is touched.
bool CGameListFrame::LoadSkin(const QString& name) {
    m_strFaceName = name;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    ReadFaceKeys(xml, {
                          FaceImageKey("TopImage", m_topImage),
                          FaceImageKey("CenterImage", m_centerImage),
                          FaceImageKey("BottomImage", m_bottomImage),
                          FaceSkinKey("NewButton", m_newButton),
                          FaceSkinKey("SingleButton", m_singleButton),
                          FaceSkinKey("NetworkButton", m_networkButton),
                          FaceSkinKey("WebButton", m_webButton),
                          FaceSkinKey("FlashButton", m_flashButton),
                          FaceSkinKey("LocalButton", m_localButton),
                          FaceSkinKey("PatchButton", m_patchButton),
                          FaceSkinKey("SearchButton", m_searchButton),
                      });
    return true;
}

// Order matters: the pages are initialised before anything can navigate them, and the categories
// are loaded before the first tree is activated. The panel starts on the tree of new games.
bool CGameListFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_webPage->InitDialog();
    m_explorer->InitDialog();
    m_explorer->hide();
    ResetCategories();
    LoadCategories();
    m_newTree->show();
    m_newButton->SetDown(true);
    // The same flags that SelectCategory uses for the new-games category, which has no sorting.
    m_webPage->ShowSortButtons(false, false, true);
    ActivateTree(m_newTree, false);
    // The hint is a child of the edit, lying over its text area. The event filter hides it on
    // focus and brings it back when the focus leaves an empty edit.
    m_hint = new CSkinStatic(m_searchEdit);
    m_hint->setGeometry(m_searchEdit->rect().adjusted(3, 0, 0, 0));
    m_hint->setText(QStringLiteral("请输入需要搜索的游戏名称"));
    m_hint->setFont(m_searchEdit->font());
    m_hint->SetCaptionFormat(DT_VCENTER | DT_SINGLELINE);
    // All three channels are equal, so the byte order of a COLORREF makes no difference to this
    // grey.
    m_hint->SetTextColor(ColorFromColorRef(0x7A7A7A));
    // Lets a click on the hint reach the edit below; otherwise the label would swallow it and the
    // edit would not get the focus.
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->show();
    return true;
}

void CGameListFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // Resize events can come before the dialog is set up; the layout waits until then.
    if (!m_bInitialised) return;
    const QRect r = rect();
    // A QRect made from two points includes both corners, hence the -1. At a width of 191 the edit
    // covers x 13 to 157, and the search button, 20 wide, starts at 158, directly beside it.
    m_searchEdit->setGeometry(QRect(QPoint(13, 8), QPoint(r.right() + 1 - 33 - 1, 8 + 21 - 1)));
    m_searchButton->move(r.right() + 1 - 13 - m_searchButton->width(), 7);
    // All trees share one rectangle, because at most one of them is shown at a time.
    for (QTreeWidget* tree : {m_newTree, m_singleTree, m_networkTree, m_webTree, m_flashTree,
                              m_patchTree, m_localTree})
        tree->setGeometry(QRect(QPoint(49, r.top() + 33), QPoint(r.right() - 11, r.bottom() - 11)));
    if (m_hint) m_hint->setGeometry(m_searchEdit->rect().adjusted(3, 0, 0, 0));
    LayoutButtons();
}

// QRect::bottom() is the last row inside, so +1 sets the next button flush below. With buttons 26
// high the tops are 36 and 62, then after a gap of 10 they are 98, 124, 150, 176 and 202. Each
// button takes the size of the first one.
void CGameListFrame::LayoutButtons() {
    QRect rect(QPoint(8, 36), m_newButton->size());
    m_newButton->setGeometry(rect);
    rect.moveTop(rect.bottom() + 1);
    m_localButton->setGeometry(rect);
    rect.moveTop(rect.bottom() + 1 + 10);
    m_singleButton->setGeometry(rect);
    for (CSkinButton* button : {m_networkButton, m_webButton, m_flashButton, m_patchButton}) {
        rect.moveTop(rect.bottom() + 1);
        button->setGeometry(rect);
    }
}

void CGameListFrame::UpdateRegion(const QImage&) {
    // Only the lower corners end up round: the plain rectangle covers the upper corners of the
    // rounded one. At a height of 380 it reaches down to 356 and the rounded part runs from 332 to
    // 381. The max guards a panel lower than 24 pixels.
    QRegion region(0, 0, width() + 1, std::max(0, height() - 24));
    QPainterPath round;
    round.addRoundedRect(QRectF(0, height() - 48, width() + 1, 49), 11.5, 11.5);
    setMask(region.united(QRegion(round.toFillPolygon().toPolygon())));
}

// Composes the whole background in a picture first, then hands it to the cache if one is given,
// otherwise to the painter. Returns false with a plain white picture when one of the three skin
// images is missing.
bool CGameListFrame::DrawSkin(QPainter* target, QImage* cache) {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    const bool complete = m_topImage && m_centerImage && m_bottomImage;
    if (complete) {
        QPainter p(&picture);
        // The pictures are narrower than the panel: their side edges go to the panel's sides.
        FillAcross(&p, m_topImage.get(), WrapModeTile, 0, 0, width(), m_topImage->Height());
        FillAcross(&p, m_bottomImage.get(), WrapModeTile, 0, height() - m_bottomImage->Height(),
                   width(), m_bottomImage->Height());
        // The centre takes the height that the top and bottom images leave over, so it must be
        // computed from both.
        FillAcross(&p, m_centerImage.get(), WrapModeTileFlipY, 0, m_topImage->Height(), width(),
                   height() - m_topImage->Height() - m_bottomImage->Height());
    }
    if (cache != nullptr)
        *cache = picture;
    else if (target != nullptr)
        target->drawImage(0, 0, picture);
    return complete;
}

void CGameListFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is composed again only when there is no cache or the size has changed; other
    // repaints just copy it.
    if (m_cache.isNull() || m_cache.size() != size()) DrawSkin(nullptr, &m_cache);
    painter.drawImage(0, 0, m_cache);
}

// --- Categories ------------------------------------------------------------------------------

void CGameListFrame::FreeCategories() {
    // The items point into the category list, so they go before the list does. Signals are blocked
    // because clearing can change the current item, and that would open a category in the middle
    // of the teardown. The local tree holds no such pointers and is left alone.
    for (QTreeWidget* tree : {m_newTree, m_singleTree, m_networkTree, m_flashTree, m_webTree,
                              m_patchTree}) {
        const QSignalBlocker block(tree);
        tree->clear();
    }
    m_categories.reset();
}

// Joins the categories of both files into one list and fills the trees from it. The old list is
// released first, trees included; if neither file yields a category, the trees stay empty.
void CGameListFrame::LoadCategories() {
    if (m_categories) FreeCategories();
    tagCategoryInfo* last = nullptr;
    for (const char* file : {"Categorys.xml", "GameHots.xml"}) {
        platform::CMarkup xml;
        // A file that is missing or has another root element is skipped, so one file can still
        // serve without the other.
        if (!xml.Load(DataFile(file)) || !xml.FindElem("CategoryConfig")) continue;
        xml.IntoElem();
        std::unique_ptr<tagCategoryInfo> list = ParseCategories(xml);
        if (!list) continue;
        // The hot-game categories follow the others; alone, they form the list.
        tagCategoryInfo* tail = list.get();
        while (tail->next) tail = tail->next.get();
        if (last)
            last->next = std::move(list);
        else
            m_categories = std::move(list);
        // Moving the unique_ptr does not move the node, so the raw tail stays valid after the list
        // has changed owner.
        last = tail;
    }
    FillCategoryTrees(m_categories.get());
    if (m_currentTree) m_currentTree->setFocus();
}

void CGameListFrame::FillCategoryTrees(const tagCategoryInfo* list) {
    for (QTreeWidget* tree : {m_newTree, m_singleTree, m_networkTree, m_flashTree, m_webTree,
                              m_patchTree}) {
        const QSignalBlocker block(tree);
        tree->clear();
    }
    for (const tagCategoryInfo* node = list; node; node = node->next.get()) {
        QTreeWidget* tree = nullptr;
        // The id of a top-level category chooses its tree. Here 3 is Flash and 4 is web, the
        // reverse of the node numbers in the local tree, so the two must not be mixed.
        switch (node->CategoryID) {
        case 100: tree = m_newTree; break;
        case 1: tree = m_singleTree; break;
        case 2: tree = m_networkTree; break;
        case 3: tree = m_flashTree; break;
        case 4: tree = m_webTree; break;
        case 5: tree = m_patchTree; break;
        // This continues the for loop: a category with an unknown id is dropped together with its
        // children.
        default: continue;
        }
        const QSignalBlocker block(tree);
        auto* item = new QTreeWidgetItem(QStringList(CategoryLabel(node)));
        SetImage(item, 0);
        item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        // The item must be in the tree before it is expanded below, since the expanded state
        // belongs to the view.
        tree->addTopLevelItem(item);
        if (node->child) {
            InsertCategoryItems(item, node->child.get(), 1);
            item->setExpanded(true);
        }
    }
}

// Walks the siblings in a loop and recurses only for children, so the call depth is the depth of
// the tree. The items store borrowed pointers to the nodes.
void CGameListFrame::InsertCategoryItems(QTreeWidgetItem* parent, const tagCategoryInfo* node,
                                         int depth) {
    for (; node; node = node->next.get()) {
        auto* item = new QTreeWidgetItem(parent, QStringList(CategoryLabel(node)));
        // Depth 1 gets the sub-category picture, and everything from depth 3 down shares the last
        // of the four pictures.
        SetImage(item, std::min(depth, 3));
        item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        if (node->child) {
            InsertCategoryItems(item, node->child.get(), depth + 1);
            item->setExpanded(true);
        }
    }
}

void CGameListFrame::ResetCategories() {
    // Leaves no button pressed and no tree visible; the callers then press and show exactly one
    // pair.
    for (CSkinButton* button : {m_newButton, m_singleButton, m_networkButton, m_webButton,
                                m_flashButton, m_localButton, m_patchButton})
        button->SetDown(false);
    for (QTreeWidget* tree : {m_newTree, m_singleTree, m_networkTree, m_webTree, m_flashTree,
                              m_patchTree, m_localTree})
        tree->hide();
}

void CGameListFrame::OnCategoryButton(int id) {
    struct Row { int id; int kind; int32_t report; };
    // A report value of 0 means that the click is not reported. The others are 0x10000000 plus the
    // category id used by the XML files, so web ends in 4 and Flash in 3, as in FillCategoryTrees.
    static const Row kRows[] = {
        {IDC_NEW, kKindNew, 0},           {IDC_SINGLE, kKindSingle, 0x10000001},
        {IDC_NETWORK, kKindNetwork, 0x10000002}, {IDC_WEB, kKindWeb, 0x10000004},
        {IDC_FLASH, kKindFlash, 0x10000003},     {IDC_LOCAL, kKindLocal, 0},
        {IDC_PATCH, kKindPatch, 0},
    };
    for (const Row& row : kRows) {
        if (row.id != id) continue;
        if (row.report != 0) ReportClick(row.report, 0);
        SelectCategory(row.kind, false);
        return;
    }
}

void CGameListFrame::SelectCategory(int kind, bool selectFirst) {
    // The call may come before the panel was ever shown, and the trees and pages used below need
    // the set-up dialog.
    InitDialog();
    struct Row { int kind; CSkinButton* button; QTreeWidget* tree; bool sort; };
    const Row rows[] = {
        {kKindSingle, m_singleButton, m_singleTree, true},
        {kKindNetwork, m_networkButton, m_networkTree, true},
        {kKindWeb, m_webButton, m_webTree, true},
        {kKindFlash, m_flashButton, m_flashTree, true},
        {kKindLocal, m_localButton, m_localTree, true},
        {kKindNew, m_newButton, m_newTree, false},
        {kKindPatch, m_patchButton, m_patchTree, false},
    };
    const Row* row = std::find_if(std::begin(rows), std::end(rows),
                                  [kind](const Row& r) { return r.kind == kind; });
    if (row == std::end(rows)) {
        // A page may ask for any number: one that names no category leaves the panel as it is.
        WriteDebugLog("SelectCategory: no category %d", kind);
        return;
    }
    ResetCategories();
    row->button->SetDown(true);
    row->tree->show();
    // A plain setFocus carries Qt::OtherFocusReason, which IsUserFocus rejects, so the event
    // filter does not activate the old page before the new one is chosen below.
    row->tree->setFocus();
    m_webPage->ShowSortButtons(row->sort, row->sort, true);
    // The local tree bypasses ActivateTree, which would read the numbers in its items as category
    // pointers.
    if (kind == kKindLocal) {
        m_currentTree = m_localTree;
        ShowPage(m_explorer, QStringLiteral("我的游戏"));
    } else {
        ActivateTree(row->tree, selectFirst);
    }
}

// Makes the tree current and opens the category it stands for. With selectFirst that is the first
// item; without it, the current item, and only if the tree has changed or the web page was used
// for something else. If there is nothing to open, the page already in place is just brought
// forward.
void CGameListFrame::ActivateTree(QTreeWidget* tree, bool selectFirst) {
    QTreeWidgetItem* taken = nullptr;
    const bool reevaluate = m_bReopen || tree != m_currentTree;
    if (reevaluate) {
        m_currentTree = tree;
        m_bReopen = false;
    }
    if (selectFirst) {
        QTreeWidgetItem* first = tree->topLevelItem(0);
        if (first && tree->currentItem() != first) {
            tree->setCurrentItem(first);  // opens it through the selection change
            return;
        }
        // The first item is already current, so setting it again would send no signal; it has to
        // be opened directly.
        taken = first;
    } else if (reevaluate) {
        taken = tree->currentItem();
    }
    if (taken && NodeOf(taken))
        OpenCategory(NodeOf(taken));
    else
        SendToMainWindow(WM_PAGE_ACTIVATE, 0, reinterpret_cast<intptr_t>(m_currentPage));
}

void CGameListFrame::OpenCategory(const tagCategoryInfo* node) {
    if (node == nullptr) return;
    // The web page is about to show a category again, so returning to the tree needs no new
    // navigation.
    m_bReopen = false;
    m_webPage->Navigate(node->Url);
    ShowPage(m_webPage, node->Name);
}

// The frame keeps a single page in the main window. The first page is inserted, a different one
// replaces it and gets its title separately, and the same one only changes its title; in each case
// it is then activated.
void CGameListFrame::ShowPage(QWidget* page, const QString& title) {
    if (m_currentPage == nullptr) {
        // The info lives on this stack frame and is passed as an address, so the receiver may use
        // it only during the call. The same holds for the structures below.
        tagInsertPageInfo info{page, title, 0, 0};
        SendToMainWindow(WM_PAGE_INSERT, 0, reinterpret_cast<intptr_t>(&info));
        m_currentPage = page;
    } else if (m_currentPage != page) {
        tagReplacePageInfo replace{m_currentPage, page};
        SendToMainWindow(WM_PAGE_REPLACE, 0, reinterpret_cast<intptr_t>(&replace));
        tagPageTitleInfo titleInfo{page, title};
        SendToMainWindow(WM_PAGE_SETTITLE, 0, reinterpret_cast<intptr_t>(&titleInfo));
        m_currentPage = page;
    } else {
        tagPageTitleInfo titleInfo{page, title};
        SendToMainWindow(WM_PAGE_SETTITLE, 0, reinterpret_cast<intptr_t>(&titleInfo));
    }
    SendToMainWindow(WM_PAGE_ACTIVATE, 0, reinterpret_cast<intptr_t>(m_currentPage));
}

// Takes the page back as a hidden child of the frame, so that it can be shown again later.
// Forgetting it as the current page makes the next ShowPage insert it anew instead of replacing a
// page that is gone.
void CGameListFrame::OnPopupDestroy(QWidget* page) {
    if (page == nullptr) return;
    page->hide();
    page->setParent(this);
    if (page == m_currentPage) m_currentPage = nullptr;
}

void CGameListFrame::OnTreeSelChanged(QTreeWidget* tree) {
    if (const tagCategoryInfo* node = NodeOf(tree->currentItem())) {
        // Ignores a selection change in a tree that is neither current nor visible; otherwise it
        // would replace the page the user is looking at.
        if (tree == m_currentTree || tree->isVisible()) OpenCategory(node);
    }
}

void CGameListFrame::OnTreeClicked(QTreeWidget* tree, QTreeWidgetItem* item) {
    const tagCategoryInfo* node = NodeOf(item);
    if (node == nullptr || tree == m_patchTree) return;
    // The high bits tell the new-games tree from the others and the low bits hold the category: id
    // 100 clicked in the new-games tree is reported as 0x20000064.
    ReportClick(node->CategoryID | (tree == m_newTree ? 0x20000000 : 0x10000000), 0);
}

namespace {

// A tree the user clicks or tabs into brings its page back.  Focus that only passes to a tree
// because another screen hid the focused widget, because the window was activated again, or the
// focus-in a dialog frame sends to the window's focus widget when it is shown in an inactive
// window, must not: that would take the content area back from the screen the user just chose.
bool IsUserFocus(const QWidget* tree, const QFocusEvent* event) {
    if (!tree->hasFocus()) return false;
    switch (event->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Watches the search edit for its hint and the trees for user focus. Whatever is not the edit is
// cast to a tree on focus-in, so installing this filter on another kind of widget would break the
// cast. The event itself still goes on to the base class.
bool CGameListFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchEdit) {
        if (event->type() == QEvent::FocusIn && m_hint) m_hint->hide();
        if (event->type() == QEvent::FocusOut && m_hint)
            m_hint->setVisible(m_searchEdit->text().isEmpty());
    } else if (event->type() == QEvent::FocusIn &&
               IsUserFocus(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event))) {
        auto* tree = static_cast<QTreeWidget*>(watched);
        if (tree == m_localTree) {
            QTreeWidgetItem* item = tree->currentItem();
            // Only the root or a category brings the page forward; with a game selected, the focus
            // leaves the content area as it is.
            if (item && ImageOf(item) < 2 && m_currentPage)
                SendToMainWindow(WM_PAGE_ACTIVATE, 0, reinterpret_cast<intptr_t>(m_currentPage));
        } else if (tree != m_patchTree) {
            // After the home page the web page no longer shows this tree's category, so it must be
            // navigated back and not merely activated.
            if (m_bReopen)
                ActivateTree(tree, false);
            else
                SendToMainWindow(WM_PAGE_ACTIVATE, 0, reinterpret_cast<intptr_t>(m_currentPage));
        }
    }
    return CSkinFrame::eventFilter(watched, event);
}

// --- Search and home ---------------------------------------------------------------------------

void CGameListFrame::OnSearch() {
    const QString text = m_searchEdit->text();
    if (text.isEmpty()) return;
    // The text was copied before, so clearing the edit does not affect the search.
    m_searchEdit->clear();
    // The lowered copy serves the prefix test and the page name; the address is passed on as
    // typed, since paths can depend on case.
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("http://"))) {
        // 7 is the length of the prefix. The name is what stands before the first slash, or the
        // whole rest if there is none: "host/path" gives "host".
        QString name = lower.mid(7);
        name = name.left(name.indexOf('/') < 0 ? name.size() : name.indexOf('/'));
        OpenWebPage(name, text);
        return;
    }
    tagNewWebPageInfo info;
    info.name = QStringLiteral("搜索:%1").arg(text).toStdU16String();
    info.url = GameSearchUrl(text).toStdU16String();
    SendToMainWindow(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
}

// Borrows the web page that the categories use, so no category is on display afterwards although
// the tree keeps its selection.
void CGameListFrame::OpenMyHome() {
    InitDialog();
    QString site = QString::fromStdString(platform::PlatformSetting(platform::setting::kGameInfoSite));
    while (site.endsWith('/')) site.chop(1);
    m_webPage->Navigate(site + QStringLiteral("/MyHome.aspx"));
    m_webPage->ShowSortButtons(false, false, false);
    ShowPage(m_webPage, QStringLiteral("我的主页"));
    // Makes the next activation of a tree load its category again. Without the flag, choosing the
    // same tree would only bring the home page forward.
    m_bReopen = true;
}

// --- Local games -------------------------------------------------------------------------------

void CGameListFrame::ReloadLocalGames() {
    InitDialog();
    m_explorer->ReloadGames();
    FillLocalGames();
}

void CGameListFrame::SetLocalLabel(int index) {
    // The nodes do not exist until FillLocalGames has run once.
    if (m_localNodes[index])
        m_localNodes[index]->setText(
            0, QString::fromUtf8(kLocalLabels[index]).arg(m_localCounts[index]));
}

// Rebuilds the whole local tree and its counts from the library. Signals are blocked so that
// clearing and inserting do not switch the page through OnLocalSelChanged.
void CGameListFrame::FillLocalGames() {
    const QSignalBlocker block(m_localTree);
    m_localTree->clear();
    m_localNodes[0] = new QTreeWidgetItem(QStringList(QStringLiteral("本地游戏")));
    SetImage(m_localNodes[0], 0);
    // The role holds the node number here and the game id on game items. The two ranges can
    // overlap, so the picture index must be checked before the number is used.
    m_localNodes[0]->setData(0, kDataRole, 0);
    m_localTree->addTopLevelItem(m_localNodes[0]);
    const char* const names[] = {"单机游戏", "网络游戏", "网页游戏", "Flash游戏"};
    for (int i = 1; i <= 4; ++i) {
        m_localNodes[i] =
            new QTreeWidgetItem(m_localNodes[0], QStringList(QString::fromUtf8(names[i - 1])));
        SetImage(m_localNodes[i], 1);
        m_localNodes[i]->setData(0, kDataRole, i);
    }
    for (int& count : m_localCounts) count = 0;
    if (CGameLibrary* library = GameLibrary()) {
        GAMEINFO game;
        GameEnumPosition* position = library->GetFirstGame(&game);
        for (bool more = position != nullptr; more; more = library->GetNextGame(position, &game)) {
            const int node = LocalNodeOfCategory(game.CategoryID);
            // Skips games whose category has no node, games that are not installed, and hidden
            // ones unless those are being shown. They do not enter the counts either.
            if (node < 0 || !game.IsInstalled() || (game.Hide && !m_bShowHidden)) continue;
            auto* item = new QTreeWidgetItem(m_localNodes[node],
                                             QStringList(QString::fromStdU16String(game.CnName)));
            SetImage(item, 2);
            item->setData(0, kDataRole, game.GameID);
            item->setToolTip(0, PlainToolTip(QStringLiteral("双击运行《%1》").arg(item->text(0))));
            ++m_localCounts[node];
            // The root counts each listed game once more, so its number is the sum of the four
            // categories.
            ++m_localCounts[0];
        }
        // An enumeration that was started has to be closed; when the library gave no position
        // there is nothing to end.
        if (position) library->EndEnumGames(position);
    }
    for (int i : {2, 3, 4, 1, 0}) m_localNodes[i]->setExpanded(true);
    for (int i = 0; i <= 4; ++i) SetLocalLabel(i);
}

// Puts the game at the top of its category and raises both counts. It checks neither for an
// existing item nor for installed or hidden state, so the callers have to do that first.
void CGameListFrame::AddGameItem(const GAMEINFO* game) {
    const int node = LocalNodeOfCategory(game->CategoryID);
    if (node < 0 || m_localNodes[node] == nullptr) return;
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdU16String(game->CnName)));
    SetImage(item, 2);
    item->setData(0, kDataRole, game->GameID);
    item->setToolTip(0, PlainToolTip(QStringLiteral("双击运行《%1》").arg(item->text(0))));
    m_localNodes[node]->insertChild(0, item);
    ++m_localCounts[node];
    SetLocalLabel(node);
    ++m_localCounts[0];
    SetLocalLabel(0);
}

void CGameListFrame::RemoveGameItem(int32_t id) {
    // Every game item, also those under collapsed nodes, and every copy of the id.
    for (int node = 1; node <= 4; ++node) {
        QTreeWidgetItem* parent = m_localNodes[node];
        if (parent == nullptr) continue;
        // Runs backwards because taking a child moves the later ones down by one; going forwards
        // would skip the neighbour of a removed item.
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = parent->child(i);
            if (ImageOf(item) < 2 || item->data(0, kDataRole).toInt() != id) continue;
            // takeChild hands the item to the caller, so it must be deleted here.
            delete parent->takeChild(i);
            --m_localCounts[node];
            --m_localCounts[0];
            SetLocalLabel(node);
            SetLocalLabel(0);
        }
    }
}

// Cuts at the first bracket to get a page title: "单机游戏(3)" becomes "单机游戏". A label without a
// bracket is returned whole.
QString CGameListFrame::StripItemCount(const QString& label) {
    const int at = label.indexOf('(');
    return at < 0 ? label : label.left(at);
}

void CGameListFrame::OnLocalSelChanged() {
    QTreeWidgetItem* item = m_localTree->currentItem();
    // Selecting a game changes nothing; only the root and the categories have a list to show.
    if (item == nullptr || ImageOf(item) >= 2) return;
    m_explorer->ShowGames(static_cast<unsigned>(item->data(0, kDataRole).toInt()));
    ShowPage(m_explorer, StripItemCount(item->text(0)));
}

void CGameListFrame::OnLocalDoubleClick() {
    QTreeWidgetItem* item = m_localTree->currentItem();
    // The opposite test: only a game item holds a game id that can be run.
    if (item == nullptr || ImageOf(item) < 2) return;
    SendToMainWindow(WM_TV_RUNGAME, static_cast<uintptr_t>(item->data(0, kDataRole).toInt()), 0);
}

void CGameListFrame::AddGame(const GAMEINFO* game) {
    if (game == nullptr) return;
    InitDialog();
    // A game that is there already may have changed category: its item follows the record.
    const bool known = m_explorer->TileOf(game->GameID) != nullptr;
    // The presence of a tile was read before this call because AddGame can create one. Through the
    // short circuit, the explorer is only given games that have a category and are installed.
    const bool added = game->CategoryID != 0 && game->IsInstalled() && m_explorer->AddGame(game);
    if (known) {
        // Removing first takes the item out of whichever category held it and corrects that count.
        // If the game no longer qualifies for the list, it simply stays removed.
        RemoveGameItem(game->GameID);
        if (game->CategoryID != 0 && game->IsInstalled() && (m_bShowHidden || !game->Hide))
            AddGameItem(game);
        return;
    }
    if (added && (m_bShowHidden || !game->Hide)) AddGameItem(game);
}

void CGameListFrame::DeleteGame(int32_t id) {
    m_explorer->DeleteGame(id);
    RemoveGameItem(id);
}

void CGameListFrame::HideGame(int32_t id) {
    m_explorer->HideGame(id);
    // While hidden games are shown, the item stays in the tree.
    if (!m_bShowHidden) RemoveGameItem(id);
}

void CGameListFrame::UnhideGame(int32_t id) {
    m_explorer->UnhideGame(id);
    // With hidden games shown, the game has its item already. Otherwise its name and category are
    // read from the library, as only the id is known here.
    if (m_bShowHidden) return;
    GAMEINFO game;
    if (CGameLibrary* library = GameLibrary(); library && library->GetGame(id, &game)) {
        RemoveGameItem(id);  // never two items of one game
        AddGameItem(&game);
    }
}

void CGameListFrame::ShowHiddenGames(bool show) {
    if (show == m_bShowHidden) return;
    // Must be set before the refill, because FillLocalGames reads it to decide which games to
    // list.
    m_bShowHidden = show;
    m_explorer->ShowHiddenGames(show);
    FillLocalGames();
}

void CGameListFrame::MoveGameToTop(int32_t id) {
    m_explorer->MoveGameToFront(id);
    GAMEINFO game;
    CGameLibrary* library = GameLibrary();
    if (!library || !library->GetGame(id, &game)) return;
    const int node = LocalNodeOfCategory(game.CategoryID);
    if (node < 0 || !m_localNodes[node]) return;
    QTreeWidgetItem* parent = m_localNodes[node];
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->data(0, kDataRole).toInt() != id) continue;
        // The item is taken out before it is inserted, so A, B, C becomes C, A, B when C is moved.
        // The counts do not change, and ending at the first match avoids going on over shifted
        // indexes.
        parent->insertChild(0, parent->takeChild(i));
        return;
    }
}

void CGameListFrame::OnScanFinished() { m_explorer->OnScanFinished(); }
