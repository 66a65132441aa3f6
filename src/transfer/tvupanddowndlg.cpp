/*
 * Runs the window that lists running and finished downloads and uploads, and turns clicks, menus
 * and strip messages into calls on the task store. The records live in m_store; list rows, m_rows
 * and m_stripMap mirror them and are joined by task handles, so a change to a task has to reach
 * all of them. A poll about once a second rewrites the cells, hands finished downloads to the main
 * window and reapplies the download limit. OnInitDialog loads saved tasks before starting the
 * poll; Teardown ends poll and store. Rows can vanish while a message box is open.
 */
#include "transfer/tvupanddowndlg.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/markup.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "services/taskstripport.h"
#include "skin/dialoghost.h"
#include "skin/drawhelpers.h"
#include "skin/messagebox.h"
#include "skin/pagebutton.h"
#include "skin/skinbutton.h"
#include "skin/skinface.h"
#include "skin/skinlist.h"
#include "skin/skinmenu.h"
#include "transfer/core/pathsafety.h"
#include "transfer/core/transferformat.h"
#include "transfer/downloadtipdlg.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/poweroff.h"
#include "transfer/udialog.h"
#include "transfer/uploadgamedialog.h"
#include "ui/app/mainmessages.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The window's body (lists, tabs, buttons) is laid out by its own code once it is built.
const DialogTemplate kTemplate{458, 246, "", "MS Shell Dlg", 8, {}};

// Download folders are the user's own, like the game folders the installation makes.
constexpr mode_t kUserFolderMode = 0755;

std::u16string W(const QString& text) {
    return text.toStdU16String();
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

constexpr int kPollIntervalMs = 1000;

// A row's image index: its task's status; -1 for a row that does not exist.
int RowImage(const CSkinList* list, int row) {
    // In the two lists of running tasks the image index is the row's own copy of the status.
    // Buttons, menus, double clicks and sorting read it from here and not from the store, so code
    // that changes a status must also write the state cell.
    LVITEM item;
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    return list->GetItem(&item) ? item.iImage : -1;
}

// Formats through one of the value formats; empty when it refuses.
template <typename Value>
QString Formatted(bool (*format)(Value, std::u16string&), Value value) {
    std::u16string text;
    format(value, text);
    return Q(text);
}

// A whole of zero or less gives "0.0%" instead of a division by zero. One decimal is kept: 512 of
// 2048 bytes gives "25.0%".
QString Percent(int64_t part, int64_t whole) {
    if (whole <= 0) return QStringLiteral("0.0%");
    return QString::asprintf("%.1f%%",
                             static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

// What a download that stopped by itself (its engine task failed, every source lost, or gone)
// shows in its row and strip until it is started again.
const char16_t kStoppedText[] = u"下载中断";
// The same when it stopped because no source with the file's own data was left.
const char16_t kDataWrongText[] = u"数据错误";

// The state cell's skin image of a download status (empty: none).
QString StateImageName(uint8_t status) {
    // Stalled and paused downloads share one picture; what tells them apart in the row is the
    // speed cell, where WriteDownloadCells puts the reason for a stall.
    switch (status) {
        case kDownloadRunning:
            return QStringLiteral("UpDown_State_Downloading");
        case kDownloadWaiting:
            return QStringLiteral("UpDown_State_Wait");
        case kDownloadStalled:
        case kDownloadPaused:
            return QStringLiteral("UpDown_State_Stop");
        default:
            return QString();
    }
}

// The state cell's skin image of an upload status (empty: none).
QString UploadStateImageName(uint8_t status) {
    switch (status) {
        case kUploadRunning:
        case kUploadFailed:
        case 8:
        case kUploadPreparing:
            return QStringLiteral("UpDown_State_Uploading");
        case kUploadWaiting:
            return QStringLiteral("UpDown_State_Wait");
        case kUploadStopped:
            return QStringLiteral("UpDown_State_Stop");
        default:
            return QString();
    }
}

// The start, pause and delete buttons for a row of a list by its status; nullopt for a status
// that leaves them as they are.
struct ButtonStates {
    bool start, pause, remove;
};
// The two finished lists are answered before the image is looked at, because their rows carry a
// fixed image and not a status. nullopt differs from three times false: UpdateButtons then leaves
// the buttons as the row before set them.
std::optional<ButtonStates> ButtonsForRow(int type, int image) {
    if (type == kListDownloaded || type == kListUploaded) return ButtonStates{false, false, true};
    if (type == kListDownloading) {
        if (image == kDownloadRunning) return ButtonStates{false, true, true};
        if (image == kDownloadStalled || image == kDownloadWaiting || image == kDownloadPaused)
            return ButtonStates{true, false, true};
        if (image == kDownloadFinished) return ButtonStates{false, false, true};
        return std::nullopt;
    }
    if (image == kUploadRunning || image == kUploadPreparing)
        return ButtonStates{false, true, true};
    if (image == kUploadFailed || image == kUploadWaiting || image == kUploadStopped)
        return ButtonStates{true, false, true};
    if (image == kUploadFinished) return ButtonStates{false, false, true};
    return std::nullopt;
}

// The strip shows the file's name without its extension.
std::u16string NameStem(const std::u16string& name) {
    // Only the last dot counts: "game.v1.exe" gives "game.v1". A name without a dot comes back
    // whole.
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// Removes a task's own file: a regular file or a link, never a folder.
void RemoveTaskFile(const std::u16string& path) {
    // Gives up without a message when the path cannot be turned into a file system name, is empty
    // or names nothing that exists, so callers need not check first.
    std::optional<std::string> narrow = platform::NarrowPath(path);
    if (!narrow || narrow->empty()) return;
    std::optional<platform::FileInfo> info = platform::StatPath(*narrow, false);
    if (!info || info->isDirectory) return;
    platform::RemoveFile(*narrow);
}

}  // namespace

CUpAndDownDlg::CUpAndDownDlg(QWidget* parent, IKestrelEngine& engine)
    : CSkinFrame(&kTemplate, parent), m_store(engine) {
    m_strFaceName = QStringLiteral("UpDownDialog");
    // The listener is in place before OnInitDialog lets the store load its tasks, so a handle that
    // changes at any later time already reaches the row and strip maps.
    m_store.SetHandleChangeListener([this](int type, KestrelHandle from, KestrelHandle to) {
        OnHandleChanged(type, from, to);
    });
    // One shot, armed again when a pass has ended: a pass that takes longer than the interval
    // (a modal box of the main window's completion handling) never has passes queued behind it.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CUpAndDownDlg::OnPollTimer);
    // The lists, tabs and buttons have to exist from the constructor on: LoadSkin and resizeEvent
    // use the arrays without testing for null.
    CreateLists();
}

namespace {

// What a column shows, for its width: names and paths are cut with an ellipsis where the column
// ends, values must show whole.
enum ColumnValues : uint8_t {
    kNames,
    kSizes,
    kSpeeds,
    kDownloadSpeeds,  // speeds, or the words for a download without one
    kDurations,
    kDates,
    kPercents,
    kUploadStates,
};

// One column of a list. With kind 0 no cell style is set and format goes unused; values picks the
// sample texts by which CreateLists may widen the column.
struct ColumnSpec {
    const char* title;
    int width;  // at least; wider where the font needs it for the column's values
    uint8_t kind;  // 0: no column style
    unsigned format;
    ColumnValues values;
};

constexpr unsigned kCentered = 37;  // centred, one line
constexpr unsigned kRightEllipsis = 0x8026;
constexpr unsigned kLeftEllipsis = 0x8024;

// The outer index is the list type, the inner one the column number behind the kCol constants.
// kSortKinds has the same shape, so a column that is added, removed or moved here must change
// there too, along with its constant.
const std::vector<ColumnSpec> kListColumns[4] = {
    {{"", 20, kCellImage, kCentered, kNames},
     {"游戏名", 126, 0, 0, kNames},
     {"大小", 55, kCellText, kRightEllipsis, kSizes},
     {"进度", 80, kCellProgress, kRightEllipsis, kPercents},
     {"速度", 65, kCellText, kRightEllipsis, kDownloadSpeeds},
     {"剩余时间", 65, kCellText, kRightEllipsis, kDurations},
     {"用时", 65, kCellText, kRightEllipsis, kDurations},
     {"路径", 80, 0, 0, kNames}},
    {{"游戏名", 105, kCellText, kLeftEllipsis, kNames},
     {"大小", 80, kCellText, kRightEllipsis, kSizes},
     {"平均速度", 80, kCellText, kRightEllipsis, kSpeeds},
     {"开始时间", 128, kCellText, kRightEllipsis, kDates},
     {"完成时间", 128, kCellText, kRightEllipsis, kDates}},
    {{"", 20, kCellImage, kCentered, kNames},
     {"游戏名", 100, 0, 0, kNames},
     {"大小", 60, kCellText, kRightEllipsis, kSizes},
     {"进度", 50, kCellText, kRightEllipsis, kPercents},
     {"状态", 60, kCellText, kRightEllipsis, kUploadStates},
     {"速度", 70, kCellText, kRightEllipsis, kSpeeds},
     {"剩余时间", 80, kCellText, kRightEllipsis, kDurations},
     {"上传大小", 80, kCellText, kRightEllipsis, kSizes}},
    {{"游戏名", 135, 0, 0, kNames},
     {"大小", 80, 0, 0, kSizes},
     {"平均速度", 60, 0, 0, kSpeeds},
     {"开始时间", 123, 0, 0, kDates},
     {"完成时间", 123, 0, 0, kDates}},
};

// The widest texts a column of values can show: the longest text of each of its formats, with
// every digit written as each digit in turn (a font's digits need not be equally wide), and the
// words that stand in its cells.
QStringList WidestTexts(ColumnValues values) {
    QStringList shapes;
    switch (values) {
        case kNames:
            // Names have no longest text, so no samples are measured and the width from the table
            // stands.
            return {};
        case kSizes:
            for (int64_t bytes : {int64_t{1024}, int64_t{1} << 20, int64_t{1} << 30,
                                  int64_t{1} << 40})
                shapes << Formatted(&FormatSize, bytes);
            break;
        case kDownloadSpeeds:
            shapes << QStringLiteral("正在连接...") << Q(kStoppedText) << Q(kDataWrongText);
            // The speed cell of a download can hold a plain speed as well as these words, so the
            // samples of kSpeeds are added to them.
            [[fallthrough]];
        case kSpeeds:
            for (uint32_t speed : {uint32_t{1024}, uint32_t{1} << 20, uint32_t{1} << 30})
                shapes << Formatted(&FormatSpeed, speed);
            break;
        case kDurations:
            // The hours of a duration stop at 65535.
            shapes << Formatted(&FormatDuration, (int64_t{65535} * 3600 + 3599) * 10'000'000);
            break;
        case kDates:
            shapes << Formatted(&FormatDateTime, uint64_t{0});
            break;
        case kPercents:
            shapes << Percent(1, 1);
            break;
        case kUploadStates:
            shapes << QStringLiteral("上传") << QStringLiteral("初始化") << QStringLiteral("停止")
                   << QStringLiteral("失败");
            break;
    }
    // Ten copies are made of each shape, one per digit. Percent(1, 1) is "100.0%", which becomes
    // "000.0%", "111.1%" and so on up to "999.9%"; the widest of them decides, whichever digit is
    // the broad one in the current font.
    QStringList texts;
    for (const QString& shape : shapes) {
        for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
            QString text = shape;
            for (QChar& c : text)
                if (c.isDigit()) c = digit;
            texts << text;
        }
    }
    return texts;
}

// How a column's texts compare where no record gives its value (the upload lists).
enum SortKind : uint8_t { kSortText, kSortSize, kSortNumber, kSortDuration };
// SortList takes the number of sortable columns from these rows, so each must be as long as its
// row in kListColumns. For downloads the kind matters only for the name and path columns, whose
// keys are texts; the others compare as numbers.
const std::vector<SortKind> kSortKinds[4] = {
    {kSortNumber, kSortText, kSortSize, kSortNumber, kSortSize, kSortDuration, kSortDuration,
     kSortText},
    {kSortText, kSortSize, kSortSize, kSortText, kSortText},
    {kSortNumber, kSortText, kSortSize, kSortNumber, kSortText, kSortSize, kSortDuration,
     kSortSize},
    {kSortText, kSortSize, kSortSize, kSortText, kSortText},
};

// One row's sort key: a number where the record gives one, else the cell text.
struct SortKey {
    bool numeric = false;
    double number = 0;
    std::u16string text;
};

// What CompareRows needs for one sort. Keys are stored by item data because row numbers shift
// while the list is being sorted, whereas the item data moves with its row.
struct SortInfo {
    std::map<uintptr_t, SortKey> keys;  // by row id
    SortKind kind = kSortText;
    bool ascending = true;
};

// Numbers decide only when both keys have one, so 9 sorts before 10. Otherwise the two texts go
// through the comparison for the column's kind, which is how the upload columns are ordered.
int CompareKeys(const SortKey& a, const SortKey& b, SortKind kind) {
    if (a.numeric && b.numeric) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    switch (kind) {
        case kSortSize:
            return CompareSize(a.text, b.text);
        case kSortNumber:
            return CompareNumber(a.text, b.text);
        case kSortDuration:
            return CompareDuration(a.text, b.text);
        default:
            return CompareText(a.text, b.text);
    }
}

// Comparison callback for SortItems; a and b are item data, param is the SortInfo on SortList's
// stack and is valid only during that call. A row for which SortList found no record has no key
// and compares as an empty text. Descending order negates the result, so equal rows stay equal.
int CompareRows(uintptr_t a, uintptr_t b, intptr_t param) {
    const auto* info = reinterpret_cast<const SortInfo*>(param);
    static const SortKey kNone;
    auto keyOf = [info](uintptr_t id) -> const SortKey& {
        auto it = info->keys.find(id);
        return it == info->keys.end() ? kNone : it->second;
    };
    const int r = CompareKeys(keyOf(a), keyOf(b), info->kind);
    return info->ascending ? r : -r;
}

SortKey Number(double value) {
    SortKey key;
    key.numeric = true;
    key.number = value;
    return key;
}

SortKey Text(const std::u16string& text) {
    SortKey key;
    key.text = text;
    return key;
}

const QImage kStateImage = [] {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}();

const char* const kTabTitles[4] = {"正在下载", "已下载", "正在上传", "已上传"};

}  // namespace

// Builds the four lists with their tabs, and the five buttons shared by all of them. Everything is
// made a child of the window, so Qt deletes it along with the window. The loop index is the list
// type throughout, and the connected lambdas capture it to know which list they speak for.
void CUpAndDownDlg::CreateLists() {
    for (int i = 0; i < 4; ++i) {
        auto* list = new CSkinList(this);
        for (size_t c = 0; c < kListColumns[i].size(); ++c) {
            const ColumnSpec& column = kListColumns[i][c];
            // The table's width is a minimum: a column of 55 whose widest sample needs 62 becomes
            // 62 wide.
            const int width =
                std::max(column.width, list->TextCellWidth(WidestTexts(column.values)));
            list->InsertColumn(static_cast<int>(c), QString::fromUtf8(column.title), LVCFMT_LEFT,
                               width);
            if (column.kind != 0) {
                tagCELLSTYLE style;
                style.kind = column.kind;
                style.format = column.format;
                list->SetColumnStyle(static_cast<unsigned>(c), &style);
            }
        }
        list->SetExtendedStyle(LVS_EX_GRIDLINES);
        // The state image list: one 20 by 20 picture per status code (its index).  The state
        // cell draws the skin's picture; the list only takes its row height from these.
        list->SetImageList(std::vector<QImage>(10, kStateImage));
        // All lists start hidden; OnSwitchPage shows the one whose tab becomes current and hides
        // the one before it.
        list->hide();
        connect(list, &CSkinList::ColumnClick, this,
                [this, i](int column) { SortList(i, column); });
        // The buttons follow the selection, whatever changed it: a click on a row, a click on
        // the empty area (which clears it), the keyboard, a row that went.
        auto follow = [this, i] {
            // Start, pause and delete are shared by the four lists, so signals from a hidden list
            // are ignored. Otherwise a finished download leaving its list would change the buttons
            // while the uploads are shown.
            if (CurrentList() == i) SyncButtons();
        };
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, follow);
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
        connect(list, &QAbstractItemView::clicked, this, follow);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, i](const QPoint& position) { ShowListMenu(i, position); });
        if (i == kListDownloading || i == kListUploading) {
            // A double click pauses what runs or waits and starts what the user stopped.
            connect(list, &QAbstractItemView::doubleClicked, this,
                    [this, i](const QModelIndex&) { OnDoubleClick(i); });
        }
        m_pLists[i] = list;

        auto* tab = new CPageButton(false, this);
        tab->SetSkin(QStringLiteral("Explorer_PageButton"));
        tab->SetTitle(QString::fromUtf8(kTabTitles[i]));
        // The tab carries its list as its page, which is how OnSwitchPage finds what to show and
        // hide without a lookup by type.
        tab->SetPageWnd(list);
        m_pTabs[i] = tab;
    }
    m_pDownloadingList = m_pLists[kListDownloading];
    m_pDownloadedList = m_pLists[kListDownloaded];
    // The entries stand in the order of the Button values. The same index picks the caption here,
    // the tag name in LoadSkin and the case in OnButton, so a new button needs an entry in each.
    const struct {
        const char* text;
        int width;
    } kButtons[] = {{"开始", 56}, {"暂停", 56}, {"删除", 56}, {"完成后关机", 84}, {"上传游戏", 72}};
    for (int i = kButtonStart; i <= kButtonUpload; ++i) {
        m_pButtons[i] = new CSkinButton(QStringLiteral("GeneralButton"), this);
        m_pButtons[i]->setText(QString::fromUtf8(kButtons[i].text));
        m_pButtons[i]->resize(kButtons[i].width, 20);
        connect(m_pButtons[i], &QAbstractButton::clicked, this,
                [this, i] { OnButton(static_cast<Button>(i)); });
    }
}

// Fails only when the frame's own skin fails. A skin without a "Dialog" section still counts as
// loaded and leaves the buttons and the tool band as they are.
bool CUpAndDownDlg::LoadSkin(const QString& name) {
    if (!CSkinFrame::LoadSkin(name)) return false;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return true;
    const char* const kButtonKeys[] = {"StartButton", "PauseButton", "DeleteButton",
                                       "ShutdownButton", "UploadButton"};
    // Elements are matched by tag name, so their order does not matter and unknown tags are passed
    // over.
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        if (key == "ToolImage") m_toolImage = FaceImage(xml.GetData());
        for (int i = kButtonStart; i <= kButtonUpload; ++i) {
            if (key == kButtonKeys[i]) {
                // The face sets the height; the width stays the caption's.
                const int width = m_pButtons[i]->width();
                m_pButtons[i]->SetSkin(QString::fromStdString(xml.GetData()));
                m_pButtons[i]->resize(width, m_pButtons[i]->height());
            }
        }
    }
    return true;
}

// The tool band is painted after the frame, so it lies on top of it. It goes into the cache when
// there is one and straight to the target otherwise. It begins below the top border and leaves 2
// pixels free on either side: in a window 600 wide it covers x from 2 to 597. Without a ToolImage
// in the skin there is no band.
bool CUpAndDownDlg::DrawSkin(QPainter* target, QImage* cache) {
    if (!CSkinFrame::DrawSkin(target, cache)) return false;
    if (!m_toolImage) return true;
    const int top = m_border.top ? m_border.top->Height() : 0;
    auto band = [&](QPainter* painter) {
        FillTexture(painter, m_toolImage.get(), WrapModeTileFlipX, 2, top, width() - 4,
                    m_toolImage->Height());
    };
    if (cache != nullptr) {
        QPainter painter(cache);
        band(&painter);
    } else {
        band(target);
    }
    return true;
}

void CUpAndDownDlg::UpdateRegion(const QImage& /*cache*/) {
    // Corner ellipses 23 by 23 over the rectangle one pixel larger than the window.
    setMask(RoundedRectRegion(QRectF(0, 0, width() + 1, height() + 1), 11.5));
}

// The image is read once, before any command runs. Both tests use that reading, so a download that
// was just paused is not started again by the second test. Statuses not named here ignore the
// double click.
void CUpAndDownDlg::OnDoubleClick(int type) {
    const int image = RowImage(m_pLists[type], m_pLists[type]->currentIndex().row());
    if (type == kListDownloading) {
        if (image == kDownloadRunning || image == kDownloadWaiting) OnListCommand(kCmdPause);
        if (image == kDownloadPaused) OnListCommand(kCmdStart);
    } else {
        // A waiting upload runs nothing yet (it came from the task list): it is started, as
        // the menu and the buttons offer.
        if (image == kUploadRunning) OnListCommand(kCmdStopUpload);
        if (image == kUploadStopped || image == kUploadWaiting) OnListCommand(kCmdStartUpload);
    }
}

// Can be called before or after the window is built. Before, OnInitDialog initialises and shows
// the frame later; after, that is done here at once, followed by a layout to give the frame its
// place. The window becomes the frame's Qt parent and so deletes it.
void CUpAndDownDlg::SetHotGameFrame(CSkinFrame* frame) {
    m_pHotGameFrame = frame;
    if (!frame) return;
    frame->setParent(this);
    if (IsDialogCreated()) {
        frame->InitDialog();
        frame->show();
        LayoutLists();
    }
}

// Tabs announce their activation with a custom event. The cast relies on that event type being
// sent only as a CPageActivateEvent, which carries the tab.
bool CUpAndDownDlg::event(QEvent* event) {
    if (event->type() == kPageActivateEvent) {
        OnSwitchPage(static_cast<CPageActivateEvent*>(event)->Tab());
        return true;
    }
    return CSkinFrame::event(event);
}

// Runs whenever a tab is activated. The old page is hidden and its tab released while
// m_pCurrentTab still points to it; on the first activation that pointer is null. The pointer
// moves on before the new list's selection is cleared, because clearing sends signals whose
// handler asks CurrentList which list is shown.
void CUpAndDownDlg::OnSwitchPage(CPageButton* tab) {
    if (m_pCurrentTab != nullptr && m_pCurrentTab != tab) {
        if (QWidget* page = m_pCurrentTab->GetPageWnd()) page->hide();
        m_pCurrentTab->SetSelected(false);
    }
    m_pCurrentTab = tab;
    if (QWidget* page = tab->GetPageWnd()) page->show();
    // Tab clicks are counted once the main window is ready; the selection of the start is none.
    if (m_mainWindowReady && m_mainWindowReady()) {
        if (tab == m_pTabs[kListDownloading]) ReportClick(0x40000001, 0);
        if (tab == m_pTabs[kListDownloaded]) ReportClick(0x40000002, 0);
    }
    // The newly shown list starts without a selection, and so the buttons without a row.
    if (auto* list = qobject_cast<CSkinList*>(tab->GetPageWnd())) {
        list->selectionModel()->clear();
    }
    // Clearing a selection that was already empty sends no signal, and the buttons would keep the
    // state of the previous tab. They are therefore switched off by hand as well.
    for (int i : {kButtonStart, kButtonPause, kButtonDelete}) m_pButtons[i]->setEnabled(false);
    m_pButtons[kButtonShutdown]->setEnabled(true);
}

// The index of the current tab is also its list type. Before any tab was activated this gives the
// downloading list, so callers can use the result as an index without a check.
int CUpAndDownDlg::CurrentList() const {
    for (int i = 0; i < 4; ++i)
        if (m_pTabs[i] == m_pCurrentTab) return i;
    return kListDownloading;
}

// Selects the tab and leaves hiding the old page and showing the new one to OnSwitchPage. A type
// outside 0 to 3 is ignored.
void CUpAndDownDlg::ShowList(int type) {
    if (type >= 0 && type < 4) m_pTabs[type]->SetSelected(true);
}

// A click on a new column sorts ascending, a second click on the same column reverses it. Each
// list remembers its own column and direction. The keys of all rows are collected first and the
// list is sorted afterwards, so the store is not searched during the comparisons.
void CUpAndDownDlg::SortList(int type, int column) {
    if (type < 0 || type >= 4 || column < 0 || column >= static_cast<int>(kSortKinds[type].size()))
        return;
    SortState& state = m_sort[type];
    if (state.column == column) {
        state.ascending = !state.ascending;
    } else {
        state.column = column;
        state.ascending = true;
    }
    CSkinList* list = m_pLists[type];
    SortInfo info;
    info.kind = kSortKinds[type][static_cast<size_t>(column)];
    info.ascending = state.ascending;
    // The state column holds a picture and no comparable value, so its rows are sorted by the
    // status code kept as their image index.
    const bool statusColumn =
        (type == kListDownloading || type == kListUploading) && column == kColState;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        SortKey key;
        if (statusColumn) {
            key = Number(RowImage(list, row));
        } else if (type == kListDownloading) {
            const tagDownloadIngTaskInfo* r =
                m_store.Downloading().FindTask(HandleOfRow(m_rows[kListDownloading], list, row));
            if (!r) continue;
            switch (column) {
                case kColName:
                    key = Text(NameStem(r->Name));
                    break;
                case kColSize:
                    key = Number(static_cast<double>(r->Size));
                    break;
                case kColProgress:
                    // Sorts by the exact fraction and not by the text shown: 50.01 and 50.04
                    // percent both read "50.0%" and still get a definite order. A size of zero
                    // counts as no progress.
                    key = Number(r->Size > 0 ? static_cast<double>(r->Downloaded) /
                                                   static_cast<double>(r->Size)
                                             : 0.0);
                    break;
                case kColSpeed:
                    key = Number(r->Speed);
                    break;
                case kColRemaining:
                    key = Number(static_cast<double>(r->RemainingTime));
                    break;
                case kColUseTime:
                    key = Number(static_cast<double>(r->UseTime));
                    break;
                default:
                    key = Text(r->Path);
            }
        } else if (type == kListDownloaded) {
            const tagDownloadEdTaskInfo* r =
                m_store.Downloaded().GetTask(HandleOfRow(m_rows[kListDownloaded], list, row));
            if (!r) continue;
            switch (column) {
                case kColDoneName:
                    key = Text(NameStem(r->Name));
                    break;
                case kColDoneSize:
                    key = Number(static_cast<double>(r->Size));
                    break;
                case kColDoneSpeed:
                    key = Number(static_cast<double>(r->AverageSpeed));
                    break;
                case kColDoneStart:
                    key = Number(static_cast<double>(r->StartTime));
                    break;
                default:
                    key = Number(static_cast<double>(r->FinishTime));
            }
        } else {
            // The upload lists are sorted by what their cells show; kSortKinds says whether a text
            // is to be read as a size, a number, a duration or plain text.
            key = Text(W(list->GetItemText(row, column)));
        }
        info.keys[list->GetItemData(row)] = std::move(key);
    }
    list->SortItems(&CompareRows, reinterpret_cast<intptr_t>(&info));
    // The row order of the downloads belongs to the store as well, so a sort by column is passed
    // on just like a move by hand.
    if (type == kListDownloading) OrderDownloads();
}

// The clicked button is disabled before its command runs, which keeps a second click from
// repeating it while a question is open. For start, pause and delete, SyncButtons at the end of
// OnListCommand sets the state that fits the row. The shutdown and upload buttons follow no row
// and are enabled again here.
void CUpAndDownDlg::OnButton(Button button) {
    m_pButtons[button]->setEnabled(false);
    const int list = CurrentList();
    switch (button) {
        case kButtonStart:
            if (list == kListDownloading) OnListCommand(kCmdStart);
            if (list == kListUploading) OnListCommand(kCmdStartUpload);
            break;
        case kButtonPause:
            if (list == kListDownloading) OnListCommand(kCmdPause);
            if (list == kListUploading) OnListCommand(kCmdStopUpload);
            break;
        case kButtonDelete: {
            // Indexed by list type: downloading, downloaded, uploading, uploaded. Each command
            // asks its own question and removes from its own list.
            static const int kDeletes[4] = {kCmdDelete, kCmdDeleteRecords, kCmdDeleteUploads,
                                            kCmdDeleteHistory};
            OnListCommand(kDeletes[list]);
            break;
        }
        case kButtonShutdown:
            m_pButtons[button]->setEnabled(true);
            OnShutdownWhenDone();
            break;
        default:
            m_pButtons[button]->setEnabled(true);
            OnUploadGame();
            break;
    }
}

// Toggles between armed and not armed, with the button held down while armed. The check itself is
// queued when a transfer ends, by HandOver for downloads and RefreshUploadRows for uploads.
void CUpAndDownDlg::OnShutdownWhenDone() {
    ReportClick(0x4000000B, 0);
    m_bShutdownArmed = !m_bShutdownArmed;
    m_pButtons[kButtonShutdown]->SetDown(m_bShutdownArmed);
}

// Several transfers that end in one pass queue a single check. The flag is cleared when that check
// starts, so a later one can be queued again. The timer is bound to this window and does not fire
// once the window is destroyed.
void CUpAndDownDlg::CheckAutoShutdown() {
    // Not inside the poll pass: the countdown's modal loop would run further passes nested in
    // this one, and the limit has not yet started the downloads that wait for a place.
    if (m_bShutdownCheckQueued) return;
    m_bShutdownCheckQueued = true;
    QTimer::singleShot(0, this, &CUpAndDownDlg::RunShutdownCheck);
}

void CUpAndDownDlg::RunShutdownCheck() {
    m_bShutdownCheckQueued = false;
    // The check was queued earlier, so the user may have released the button or the window may
    // have been torn down in between; both are tested again before anything else.
    if (!m_bShutdownArmed || m_bTornDown) return;
    // Any download that runs or waits for a place, and any upload that runs, waits or is still
    // hashing, is still to come, whichever tab is shown.  A stalled download is not: nothing
    // polls it on, so it would hold the switch-off for ever.
    for (const auto& record : m_store.Downloading().Records()) {
        if (record->Status == kDownloadRunning || record->Status == kDownloadWaiting) return;
    }
    // Uploads are read from the store and not from their rows, because the rows are refreshed only
    // while their list is visible and could show an old status.
    if (const int uploads = m_store.GetTaskCount(kListUploading); uploads > 0) {
        std::vector<tagUploadIngTaskInfo*> records(static_cast<size_t>(uploads));
        const int n = m_store.GetUploadingTasks(records.data(), uploads);
        for (int i = 0; i < n; ++i) {
            const uint8_t status = records[static_cast<size_t>(i)]->Status;
            if (status == kUploadRunning || status == kUploadWaiting || status == kUploadPreparing)
                return;
        }
    }
    CUDialog countdown(nullptr);
    // The countdown has to end with IDOK; closing or cancelling it leaves the machine on.
    if (GetDialogHost().Exec(countdown) != IDOK) return;
    static LogindPowerOff logind;
    // A port set on the window takes precedence. Otherwise the logind port is used, which is
    // created on the first switch-off and kept for the life of the program.
    IPowerOff& powerOff = m_powerOff != nullptr ? *m_powerOff : logind;
    QString error;
    if (!powerOff.PowerOff(&error)) {
        PopupMessageBox(nullptr, QStringLiteral("提示"),
                        QStringLiteral("无法自动关机：%1").arg(error), MB_OK);
    }
}

// A row outside the list, such as -1 for no row, switches all three buttons off. A status for
// which ButtonsForRow gives nullopt leaves them untouched.
void CUpAndDownDlg::UpdateButtons(int type, int row) {
    const bool none = row < 0 || row >= m_pLists[type]->GetItemCount();
    const std::optional<ButtonStates> states =
        none ? ButtonStates{false, false, false}
             : ButtonsForRow(type, RowImage(m_pLists[type], row));
    if (!states) return;
    m_pButtons[kButtonStart]->setEnabled(states->start);
    m_pButtons[kButtonPause]->setEnabled(states->pause);
    m_pButtons[kButtonDelete]->setEnabled(states->remove);
}

void CUpAndDownDlg::SyncButtons() {
    const int type = CurrentList();
    const CSkinList* list = m_pLists[type];
    const QItemSelectionModel* selection = list->selectionModel();
    // The marked row when it is selected, else the topmost selected one.
    int row = list->currentIndex().row();
    // With rows 3 and 5 selected and the mark on 5, row 5 decides. If the mark sits on row 7,
    // which is not selected, the topmost selected row, 3, does. With nothing selected the row
    // stays -1 and the buttons go off.
    if (row < 0 || !selection->isRowSelected(row, QModelIndex())) {
        row = -1;
        for (const QModelIndex& index : selection->selectedRows())
            if (row < 0 || index.row() < row) row = index.row();
    }
    UpdateButtons(type, row);
}

// Gives the handles from top to bottom as a separate list, so the caller can delete rows while
// going through it. Row numbers would shift under such a loop. A row whose id is not in m_rows is
// left out.
std::vector<KestrelHandle> CUpAndDownDlg::SelectedHandles(int type) const {
    const CSkinList* list = m_pLists[type];
    std::vector<KestrelHandle> handles;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (!list->selectionModel()->isRowSelected(row, QModelIndex())) continue;
        if (KestrelHandle handle = HandleOfRow(m_rows[type], list, row)) handles.push_back(handle);
    }
    return handles;
}

// The row with the keyboard mark, which need not be selected; 0 when there is none. Commands that
// act on a single task use this, those for several use SelectedHandles.
KestrelHandle CUpAndDownDlg::MarkedHandle(int type) const {
    const CSkinList* list = m_pLists[type];
    const int row = list->currentIndex().row();
    if (row < 0) return 0;
    return HandleOfRow(m_rows[type], list, row);
}

// When the store refuses the start, the row keeps its old state. On success it is updated at once,
// without waiting for the next poll.
void CUpAndDownDlg::StartDownload(KestrelHandle handle) {
    if (!m_store.StartTask(handle, kListDownloading, 0)) return;
    // After an engine restart the handle is the task's new one; the maps have followed it.
    const tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
    const int row = RowOfHandle(m_rows[kListDownloading], m_pDownloadingList, handle);
    if (record && row >= 0)
        m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                    StateImageName(kDownloadRunning), record->Status, 0, 0, 0);
}

// False means that the store refused, and then the row and the strip are still in place. Passing
// true gives up the downloaded data too; DownloadAgain passes false where the old file has to stay
// on the disk.
bool CUpAndDownDlg::DeleteDownload(KestrelHandle handle) {
    // The engine's task and the record go first, then the strip and the row: nothing is left
    // that a poll could resolve to the freed record.
    if (!m_store.DeleteTask(handle, kListDownloading, true)) return false;
    RemoveTaskStrip(handle);
    RemoveRow(m_rows[kListDownloading], m_pDownloadingList, handle);
    return true;
}

// Sends a finished download to the main window for installation. The message carries the address
// of a local structure, so it relies on Send having finished with it on return. The file is looked
// for first: if it has been moved or deleted, the user is told and nothing is sent. A handle
// without a record, such as 0 for no marked row, does nothing.
void CUpAndDownDlg::InstallFinished(KestrelHandle handle) {
    const tagDownloadEdTaskInfo* record = m_store.GetDownloadedTask(handle);
    if (!record) return;
    tagInstallGameInfo info;
    info.gameId = static_cast<uint32_t>(record->GameId);
    info.setupFile = JoinInsideFolder(record->Path, record->Name);
    info.name = NameStem(record->Name);
    info.installFolder = record->InstallPath;
    if (!FileExists(Q(info.setupFile))) {
        PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("安装文件不存在！"), MB_OK);
        return;
    }
    if (IMainWindowPort* window = MainWindow())
        window->Send(WM_INSTALL_GAME, 0, reinterpret_cast<intptr_t>(&info));
}

// Buttons, menu items and double clicks all end here; messages from the strips take their own way
// through OnTaskMessage. Starting, pausing and deleting downloads work on the whole selection,
// while starting and stopping an upload works on the marked row alone.
void CUpAndDownDlg::OnListCommand(int command) {
    auto confirm = [](const char* text) {
        return PopupMessageBox(nullptr, QStringLiteral("删除提示"), QString::fromUtf8(text),
                               MB_YESNO) == IDYES;
    };
    switch (command) {
        case kCmdStart:
            for (KestrelHandle handle : SelectedHandles(kListDownloading)) StartDownload(handle);
            // Starting can exceed the permitted number of downloads, and pausing or deleting can
            // free a place. Reapplying the limit here acts on that at once and not up to a second
            // later at the next poll.
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdPause:
            for (KestrelHandle handle : SelectedHandles(kListDownloading)) {
                // A pause that the store refuses leaves its row alone, and the loop goes on with
                // the remaining downloads.
                if (!m_store.StopTask(handle, kListDownloading, 1)) continue;
                RefreshDownloadRow(m_store.GetDownloadingTask(handle));
            }
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdStartAll:
            for (int row = 0; row < m_pDownloadingList->GetItemCount(); ++row) {
                if (RowImage(m_pDownloadingList, row) != kDownloadRunning)
                    StartDownload(HandleOfRow(m_rows[kListDownloading], m_pDownloadingList, row));
            }
            m_pDownloadingList->setCurrentIndex(QModelIndex());
            break;
        case kCmdDeleteAll: {
            if (!confirm("是否删除所有任务 ？")) break;
            // The handles are copied first because DeleteDownload erases from the very map they
            // come from, which would invalidate the iterator of a loop running over it.
            std::vector<KestrelHandle> handles;
            for (const auto& [handle, id] : m_rows[kListDownloading]) handles.push_back(handle);
            for (KestrelHandle handle : handles) DeleteDownload(handle);
            break;
        }
        case kCmdDelete:
            DeleteSelected(kListDownloading, "确定要删除任务吗 ？");
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdMoveUp:
        case kCmdMoveDown:
        case kCmdMoveTop:
        case kCmdMoveBottom:
            MoveSelected(command);
            break;
        case kCmdDeleteRecords:
            DeleteSelected(kListDownloaded, "确定要删除记录吗 ？");
            break;
        case kCmdDeleteAllRecords: {
            if (!confirm("确定要删除记录吗 ？")) break;
            // Copied for the same reason as in kCmdDeleteAll: RemoveRow erases from the map. A
            // record that the store does not delete keeps its row.
            std::vector<KestrelHandle> handles;
            for (const auto& [handle, id] : m_rows[kListDownloaded]) handles.push_back(handle);
            for (KestrelHandle handle : handles)
                if (m_store.DeleteTask(handle, kListDownloaded, false))
                    RemoveRow(m_rows[kListDownloaded], m_pDownloadedList, handle);
            break;
        }
        case kCmdAddUpload:
            OnUploadGame();
            break;
        case kCmdStartUpload:
        case kCmdStopUpload: {
            CSkinList* list = m_pLists[kListUploading];
            const int row = list->currentIndex().row();
            KestrelHandle handle = MarkedHandle(kListUploading);
            if (handle != 0) {
                const bool start = command == kCmdStartUpload;
                const bool done = start ? m_store.StartTask(handle, kListUploading, 0)
                                        : m_store.StopTask(handle, kListUploading, 1);
                // The cell is written only after the store has agreed. The row number was taken
                // before the call together with the handle, and both belong to the marked row.
                if (done)
                    list->SetItem(row, kColUpState, LVIF_TEXT | LVIF_IMAGE,
                                  UploadStateImageName(start ? kUploadRunning : kUploadStopped),
                                  start ? kUploadRunning : kUploadStopped, 0, 0, 0);
            }
            // The mark goes: repeating the command needs a new click.
            list->setCurrentIndex(QModelIndex());
            break;
        }
        case kCmdDeleteUploads:
            DeleteSelected(kListUploading, "确定要删除任务吗 ？");
            break;
        case kCmdDeleteHistory:
            DeleteSelected(kListUploaded, "确定要删除历史记录吗 ？");
            break;
        case kCmdInstall:
            InstallFinished(MarkedHandle(kListDownloaded));
            break;
        case kCmdOpenFolder:
            if (const tagDownloadEdTaskInfo* record =
                    m_store.GetDownloadedTask(MarkedHandle(kListDownloaded))) {
                if (std::optional<std::string> folder = platform::NarrowPath(record->Path))
                    RunProgram(*folder, {}, "", false);
            }
            break;
        default:
            break;
    }
    // The rows' states and the selection may have changed.
    if (!m_bTornDown) SyncButtons();
}

// One question covers the whole selection. The selection is read after the answer, because polls
// go on while the box is open and may have taken rows away in the meantime.
void CUpAndDownDlg::DeleteSelected(int type, const char* question) {
    if (PopupMessageBox(nullptr, QStringLiteral("删除提示"), QString::fromUtf8(question),
                        MB_YESNO) != IDYES)
        return;
    for (KestrelHandle handle : SelectedHandles(type)) {
        if (type == kListDownloading) {
            DeleteDownload(handle);
        } else if (m_store.DeleteTask(handle, type, false)) {
            RemoveRow(m_rows[type], m_pLists[type], handle);
        }
    }
}

void CUpAndDownDlg::MoveSelected(int command) {
    CSkinList* list = m_pDownloadingList;
    auto selected = [list] {
        std::vector<int> rows;
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->selectionModel()->isRowSelected(row, QModelIndex())) rows.push_back(row);
        return rows;
    };
    const int last = list->GetItemCount() - 1;
    switch (command) {
        // Going from top to bottom keeps neighbours in order: for rows 1 and 2, row 1 moves to 0
        // first and row 2 then moves to 1.
        case kCmdMoveUp:
            for (int row : selected())
                if (row > 0) MoveDownloadingRow(row, row - 1);
            break;
        case kCmdMoveDown: {
            // The rows go from bottom to top here. With rows 1 and 2 selected, 2 moves to 3 and
            // then 1 to 2. In the other direction row 1 would move to 2, and the step for row 2
            // would then move that same download again.
            const std::vector<int> rows = selected();
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                if (*it < last) MoveDownloadingRow(*it, *it + 1);
            break;
        }
        // With rows 2 and 4 selected, 4 goes to 0 and pushes 2 down to 3; then 3 goes to 0, so the
        // top reads 2, 4. The selection is read again after each move because the numbers of the
        // rows in between have shifted.
        case kCmdMoveTop:
            // A moved row is no longer selected: the last selected goes first, so the moved rows
            // keep their order.
            for (std::vector<int> rows = selected(); !rows.empty(); rows = selected())
                MoveDownloadingRow(rows.back(), 0);
            break;
        // The mirror image of moving to the top. With rows 1 and 3 selected and 5 as the last row,
        // 1 goes to 5, which makes 3 become 2, and then 2 goes to 5. The end of the list reads 1,
        // 3.
        default:
            for (std::vector<int> rows = selected(); !rows.empty(); rows = selected())
                MoveDownloadingRow(rows.front(), last);
            break;
    }
}

// Moves a row by deleting it and inserting a copy, so everything it holds has to be read before
// the deletion: image, id and the cell texts. The id is carried over unchanged, which keeps the
// entry in m_rows valid. An index outside the list moves nothing.
void CUpAndDownDlg::MoveDownloadingRow(int from, int to) {
    CSkinList* list = m_pDownloadingList;
    const int count = list->GetItemCount();
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    const int image = RowImage(list, from);
    const uintptr_t id = list->GetItemData(from);
    QStringList texts;
    for (int column = kColName; column < kDownloadingColumns; ++column)
        texts << list->GetItemText(from, column);
    list->DeleteItem(from);
    // The target is the final position, counted after the row is gone. Of five rows, moving 1 to 4
    // leaves four, and inserting at 4 makes it the last.
    const int row = list->InsertItem(to, StateImageName(static_cast<uint8_t>(image)), image);
    if (row < 0) return;
    list->SetItemData(row, id);
    for (int column = kColName; column < kDownloadingColumns; ++column)
        list->SetItemText(row, column, texts[column - kColName]);
    OrderDownloads();
}

// Reports the rows from top to bottom as the new order of the downloads. SortList and
// MoveDownloadingRow call it after they have changed the rows.
void CUpAndDownDlg::OrderDownloads() {
    std::vector<KestrelHandle> order;
    for (int row = 0; row < m_pDownloadingList->GetItemCount(); ++row)
        order.push_back(HandleOfRow(m_rows[kListDownloading], m_pDownloadingList, row));
    m_store.OrderDownloads(order);
}

// Builds the menu for a row, or for the empty area when row is -1; a row past the end counts as
// empty area. It also sets the start, pause and delete buttons, so calling it has an effect even
// when nothing is chosen from the menu afterwards.
std::unique_ptr<CSkinMenu> CUpAndDownDlg::BuildListMenu(int type, int row) {
    auto menu = std::make_unique<CSkinMenu>(this);
    CSkinList* list = m_pLists[type];
    const int count = list->GetItemCount();
    if (row >= count) row = -1;
    auto add = [&menu](unsigned id, const char* text) {
        menu->AppendMenu(MF_STRING, id, QString::fromUtf8(text));
    };
    auto separator = [&menu] { menu->AppendMenu(MF_SEPARATOR, 0, QString()); };
    auto grey = [&menu](std::initializer_list<unsigned> ids) {
        for (unsigned id : ids) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    };
    auto enable = [this](bool start, bool pause, bool remove) {
        m_pButtons[kButtonStart]->setEnabled(start);
        m_pButtons[kButtonPause]->setEnabled(pause);
        m_pButtons[kButtonDelete]->setEnabled(remove);
    };
    const int image = row < 0 ? -1 : RowImage(list, row);
    // By the row's state: which of its start and stop items are greyed; the buttons follow the
    // row as they do for a click.  A state not listed changes nothing.
    struct RowRule {
        int image;
        bool greyStart, greyStop;
    };
    static const std::vector<RowRule> kDownloadRowRules = {{kDownloadRunning, true, false},
                                                           {kDownloadFinished, true, true},
                                                           {kDownloadStalled, false, true},
                                                           {kDownloadWaiting, true, false},
                                                           {kDownloadPaused, false, true}};
    static const std::vector<RowRule> kUploadRowRules = {
        {kUploadRunning, true, false}, {kUploadPreparing, true, false},
        {kUploadFinished, true, true}, {kUploadFailed, false, true},
        {kUploadWaiting, false, true}, {kUploadStopped, false, true}};
    // Items are greyed by their command id, so they must already be in the menu: this runs after
    // the add calls of its case. The rules grey menu items only; the buttons take their state from
    // UpdateButtons.
    auto applyRowRule = [&](const std::vector<RowRule>& rules, unsigned startId, unsigned stopId) {
        for (const RowRule& rule : rules) {
            if (rule.image != image) continue;
            if (rule.greyStart) grey({startId});
            if (rule.greyStop) grey({stopId});
        }
        UpdateButtons(type, row);
    };
    switch (type) {
        case kListDownloading:
            add(kCmdStart, "开始任务");
            add(kCmdPause, "停止任务");
            add(kCmdDelete, "删除任务");
            separator();
            add(kCmdStartAll, "全部开始");
            add(kCmdDeleteAll, "全部删除");
            separator();
            add(kCmdMoveUp, "上移");
            add(kCmdMoveTop, "上移到顶部");
            add(kCmdMoveDown, "下移");
            add(kCmdMoveBottom, "下移到底部");
            if (row < 0) {
                enable(false, false, false);
                grey({kCmdStart, kCmdPause, kCmdDelete, kCmdMoveUp, kCmdMoveDown, kCmdMoveTop,
                      kCmdMoveBottom});
                // Starting or deleting all downloads needs no row and stays available on the empty
                // area, as long as the list holds something.
                if (count == 0) grey({kCmdStartAll, kCmdDeleteAll});
                break;
            }
            if (row == 0)
                grey({kCmdMoveUp, kCmdMoveTop});
            else if (row == count - 1)
                grey({kCmdMoveDown, kCmdMoveBottom});
            applyRowRule(kDownloadRowRules, kCmdStart, kCmdPause);
            break;
        case kListDownloaded: {
            enable(false, false, true);
            const tagDownloadEdTaskInfo* record =
                row < 0 ? nullptr : m_store.GetDownloadedTask(HandleOfRow(m_rows[type], list, row));
            // A record whose GameId is 0 gets no install item at all, where other commands that do
            // not apply are shown greyed.
            if (record && record->GameId != 0) add(kCmdInstall, "安装");
            add(kCmdOpenFolder, "打开所在目录");
            separator();
            add(kCmdDeleteRecords, "删除记录");
            add(kCmdDeleteAllRecords, "删除所有记录");
            if (row < 0) {
                grey({kCmdDeleteRecords, kCmdDeleteAllRecords, kCmdOpenFolder});
                enable(false, false, false);
            }
            break;
        }
        case kListUploading:
            add(kCmdAddUpload, "添加任务");
            add(kCmdStartUpload, "开始任务");
            add(kCmdStopUpload, "停止任务");
            add(kCmdDeleteUploads, "删除任务");
            if (row < 0) {
                grey({kCmdStartUpload, kCmdStopUpload, kCmdDeleteUploads});
                enable(false, false, false);
                break;
            }
            applyRowRule(kUploadRowRules, kCmdStartUpload, kCmdStopUpload);
            // Adding an upload is offered on the empty area; on a row the item is greyed.
            grey({kCmdAddUpload});
            break;
        default:
            enable(false, false, true);
            add(kCmdDeleteHistory, "删除历史记录");
            if (row < 0) {
                grey({kCmdDeleteHistory});
                enable(false, false, false);
            }
            break;
    }
    return menu;
}

// The position is in the list's own coordinates and finds the row; on the empty area the index is
// invalid and its row is -1. The menu itself opens at the cursor in screen coordinates. A result
// of 0 means that nothing was chosen.
void CUpAndDownDlg::ShowListMenu(int type, const QPoint& position) {
    CSkinList* list = m_pLists[type];
    const int row = list->indexAt(position).row();
    std::unique_ptr<CSkinMenu> menu = BuildListMenu(type, row);
    if (const unsigned command = menu->TrackPopupMenu(QCursor::pos()))
        OnListCommand(static_cast<int>(command));
}

void CUpAndDownDlg::OnUploadGame() {
    ReportClick(0x4000000A, 0);
    CUpLoadGameDialog dialog(this);
    dialog.Reset();
    const int result = GetDialogHost().Exec(dialog);
    QString name, source, introduction;
    dialog.GetGameName(name);
    dialog.GetIntroduction(introduction);
    // The result of the dialog says which of its fields is the source, the local path or the
    // address. Any other result adds nothing.
    if (result == CUpLoadGameDialog::kUploadLocalFile)
        dialog.GetLocalPath(source);
    else if (result == CUpLoadGameDialog::kUploadNetUrl)
        dialog.GetNetUrl(source);
    else
        return;
    // The new upload is shown where it runs: its list is polled only while it is shown.
    if (AddUpload(name, source, introduction, dialog.IsLocalFile() != 0)) ShowList(kListUploading);
}

// The store creates the record and returns its handle, with 0 for a refusal. The record is then
// read back through that handle, since the row shows the name, size and status the store gave it
// and not the dialog's input.
bool CUpAndDownDlg::AddUpload(const QString& name, const QString& pathOrUrl,
                              const QString& introduction, bool localFile) {
    const UploadHandle handle =
        m_store.AddUpload(W(name), W(pathOrUrl), W(introduction), localFile);
    if (handle == 0) return false;
    const tagUploadIngTaskInfo* record = m_store.GetUploadingTask(handle);
    if (!record) return false;
    m_rows[kListUploading][record->Handle] = record->Handle;
    return InsertUploadingRow(record);
}

// Puts a new upload at the top of the list. Unlike the insert functions of the other three lists
// it does not enter the row in m_rows; its callers, AddUpload and OnInitDialog, do that. Without
// the entry HandleOfRow gives 0 and the row is not tied to its upload.
bool CUpAndDownDlg::InsertUploadingRow(const tagUploadIngTaskInfo* record) {
    if (!record) return false;
    CSkinList* list = m_pLists[kListUploading];
    const int row = list->InsertItem(0, UploadStateImageName(record->Status), record->Status);
    if (row < 0) return false;
    list->SetItemText(row, kColUpName, Q(NameStem(record->Name)));
    list->SetItemText(row, kColUpSize, Formatted(&FormatSize, record->Size));
    list->SetItemData(row, static_cast<uintptr_t>(record->Handle));
    WriteUploadCells(row, record);
    return true;
}

void CUpAndDownDlg::WriteUploadCells(int row, const tagUploadIngTaskInfo* record) {
    CSkinList* list = m_pLists[kListUploading];
    list->SetItem(row, kColUpState, LVIF_TEXT | LVIF_IMAGE, UploadStateImageName(record->Status),
                  record->Status, 0, 0, 0);
    list->SetItemText(row, kColUpProgress, Percent(record->UploadedSize, record->Size));
    // The defaults are "停止" and empty values, and all four cells are written on every call. An
    // upload that stops running therefore loses the speed and remaining time it showed before, and
    // a status without a branch below shows as stopped.
    QString status = QStringLiteral("停止"), speed, remaining, done;
    if (record->Status == kUploadRunning) {
        status = QStringLiteral("上传");
        if (record->Speed != 0) speed = Formatted(&FormatSpeed, record->Speed);
        remaining = Formatted(&FormatDuration, record->RemainingTime);
        done = Formatted(&FormatSize, record->UploadedSize);
    } else if (record->Status == kUploadPreparing) {
        status = QStringLiteral("初始化");
    } else if (record->Status == kUploadFailed) {
        // A failed upload shows its own error text where it has one, and the general word
        // otherwise.
        status = record->Error.empty() ? QStringLiteral("失败") : Q(record->Error);
    }
    list->SetItemText(row, kColUpStatus, status);
    list->SetItemText(row, kColUpSpeed, speed);
    list->SetItemText(row, kColUpRemaining, remaining);
    list->SetItemText(row, kColUpDone, done);
}

// Adds a finished upload at the top and enters it in m_rows, with the handle as both key and row
// id. A null record adds nothing.
bool CUpAndDownDlg::InsertUploadedRow(const tagUploadEdTaskInfo* record) {
    if (!record) return false;
    CSkinList* list = m_pLists[kListUploaded];
    const int row = list->InsertItem(0, Q(NameStem(record->Name)), 3);
    if (row < 0) return false;
    list->SetItemText(row, kColDoneSize, Formatted(&FormatSize, record->Size));
    list->SetItemText(row, kColDoneSpeed, Formatted(&FormatSpeed, record->AverageSpeed));
    list->SetItemText(row, kColDoneStart, Formatted(&FormatDateTime, record->StartTime));
    list->SetItemText(row, kColDoneFinish, Formatted(&FormatDateTime, record->FinishTime));
    list->SetItemData(row, static_cast<uintptr_t>(record->Handle));
    m_rows[kListUploaded][record->Handle] = record->Handle;
    return true;
}

// Polls each listed upload and rewrites its row or moves it to the finished list. Called from the
// poll only while the list is visible. A poll result that is neither uploading nor finished leaves
// the row as it is.
void CUpAndDownDlg::RefreshUploadRows() {
    CSkinList* list = m_pLists[kListUploading];
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const UploadHandle handle = HandleOfRow(m_rows[kListUploading], list, row);
        const UploadPoll poll = m_store.PollUpload(handle);
        if (poll.kind == UploadPoll::kUploading) {
            WriteUploadCells(row, poll.uploading);
        } else if (poll.kind == UploadPoll::kFinished) {
            InsertUploadedRow(poll.finished);
            // The map entry goes together with the row; a leftover entry would tie the old handle
            // to a row id that no longer exists.
            m_rows[kListUploading].erase(handle);
            list->DeleteItem(row);
            // Deleting the row moves the next one up to this index. Stepping back lets the loop
            // visit it in this pass and not skip it.
            --row;
            if (m_bShutdownArmed) CheckAutoShutdown();
        }
    }
    SyncButtons();
}

// The four lists share one rectangle, as only the current one is shown, and the hot-games frame
// lies below it. Both corners of a QRect belong to it: in a window of 600 by 500 the lists cover x
// 2 to 597 and y 63 to 285, the frame y 289 to 497.
void CUpAndDownDlg::LayoutLists() {
    const int w = width();
    const int h = height();
    for (CSkinList* list : m_pLists)
        list->setGeometry(QRect(QPoint(2, 63), QPoint(w - 3, h - 215)));
    if (m_pHotGameFrame)
        m_pHotGameFrame->setGeometry(QRect(QPoint(2, h - 211), QPoint(w - 3, h - 3)));
}

void CUpAndDownDlg::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    const int w = width();
    for (int i = 0; i < 4; ++i) m_pTabs[i]->setGeometry(12 + 75 * i, 4, 75, 29);
    int left = 6;
    // The buttons follow one another with a gap of 6. With the widths set in CreateLists they
    // start at 6, 68, 130 and 192; a wider button pushes the later ones to the right. The upload
    // button stands apart and is measured from the right edge.
    for (int i = kButtonStart; i <= kButtonShutdown; ++i) {
        m_pButtons[i]->move(left, 41);
        left = m_pButtons[i]->geometry().right() + 1 + 6;
    }
    CSkinButton* upload = m_pButtons[kButtonUpload];
    upload->move(w - 6 - upload->width(), 41);
    LayoutLists();
}

CUpAndDownDlg::~CUpAndDownDlg() {
    // A window torn down without its owner's Teardown still closes the engine it started.
    if (!m_bTornDown && IsDialogCreated()) m_store.Stop();
}

// A window set explicitly comes before the one shared by the helpers. The result can be null, so
// code that sends through it tests it first.
IMainWindowPort* CUpAndDownDlg::MainWindow() const {
    return m_mainWindow != nullptr ? m_mainWindow : HelperMainWindow();
}

// Brings the saved tasks into the window. The store is given the main window before Init loads the
// task list, then rows and strips are made for what it holds. The poll is started last, so no pass
// meets lists that are only partly filled.
bool CUpAndDownDlg::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_store.SetMainWindow(MainWindow());
    const std::u16string data = W(m_strDataFolder);
    std::u16string taskList = data;
    // The separator is added only where it is missing: "/data" and "/data/" both give
    // "/data/tasklist.xml".
    if (!taskList.empty() && taskList.back() != u'/') taskList += u'/';
    taskList += u"tasklist.xml";
    m_store.Init(g_pUserSetting->Path_Down, taskList, data);

    const int downloading = m_store.GetTaskCount(kListDownloading);
    if (downloading > 0) {
        std::vector<tagDownloadIngTaskInfo*> records(static_cast<size_t>(downloading));
        // The loops run to the number the store filled in and not to the size of the vector, whose
        // remaining entries would be null. The other three lists are read in the same way.
        const int n = m_store.GetDownloadingTasks(records.data(), downloading);
        // A position of -1 appends, so the rows keep the order in which the store gives them.
        for (int i = 0; i < n; ++i) InsertDownloadingRow(records[i], -1);
        AddTaskStrips(records.data(), n);
    }
    const int downloaded = m_store.GetTaskCount(kListDownloaded);
    if (downloaded > 0) {
        std::vector<tagDownloadEdTaskInfo*> records(static_cast<size_t>(downloaded));
        const int n = m_store.GetDownloadedTasks(records.data(), downloaded);
        // Each insert goes to the top: the last finished ends up first.
        for (int i = 0; i < n; ++i) InsertDownloadedRow(records[i]);
    }
    const int uploading = m_store.GetTaskCount(kListUploading);
    if (uploading > 0) {
        std::vector<tagUploadIngTaskInfo*> records(static_cast<size_t>(uploading));
        const int n = m_store.GetUploadingTasks(records.data(), uploading);
        for (int i = 0; i < n; ++i) {
            if (InsertUploadingRow(records[i]))
                m_rows[kListUploading][records[i]->Handle] = records[i]->Handle;
        }
    }
    const int uploaded = m_store.GetTaskCount(kListUploaded);
    if (uploaded > 0) {
        std::vector<tagUploadEdTaskInfo*> records(static_cast<size_t>(uploaded));
        const int n = m_store.GetUploadedTasks(records.data(), uploaded);
        for (int i = 0; i < n; ++i) InsertUploadedRow(records[i]);
    }
    // Applied once the rows and strips exist: a handle that changes because a download is started
    // is then found in both maps.
    SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
    if (m_pHotGameFrame) {
        m_pHotGameFrame->InitDialog();
        m_pHotGameFrame->show();
    }
    LayoutLists();
    m_pTabs[kListDownloading]->SetSelected(true);
    m_pollTimer.start();
    return true;
}

// A pass can open a modal box, and the window may be torn down while it is open. The flag is
// therefore tested before each step, and a window that is torn down does not start the timer
// again. The uploads are polled only while their list is shown.
void CUpAndDownDlg::OnPollTimer() {
    if (m_bTornDown) return;
    RefreshDownloadRows();
    if (!m_bTornDown && m_pLists[kListUploading]->isVisible()) RefreshUploadRows();
    if (!m_bTornDown) m_pollTimer.start();
}

// m_rows maps the current handle of a task to the id its row was given when it was inserted; the
// id stays in the item data. If handle 5 is replaced by 9, the entry 5 to 5 becomes 9 to 5, and
// the row with id 5 now yields 9. The item data must therefore not be used as a handle directly.
// An unknown id gives 0.
KestrelHandle CUpAndDownDlg::HandleOfRow(const std::map<KestrelHandle, KestrelHandle>& rows,
                                         const CSkinList* list, int row) {
    const uintptr_t id = list->GetItemData(row);
    for (const auto& [handle, rowId] : rows)
        if (static_cast<uintptr_t>(rowId) == id) return handle;
    return 0;
}

// The way back from HandleOfRow: handle to row id through the map, then a search for the row with
// that id. Sorting and deleting change row numbers, so the result is good only until the list
// changes. -1 means that the handle or its row is not there.
int CUpAndDownDlg::RowOfHandle(const std::map<KestrelHandle, KestrelHandle>& rows,
                               const CSkinList* list, KestrelHandle handle) {
    auto it = rows.find(handle);
    if (it == rows.end()) return -1;
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemData(row) == static_cast<uintptr_t>(it->second)) return row;
    return -1;
}

// A negative position appends the row. The item data and the map entry are written after the
// insertion has succeeded, so a refused row leaves no entry behind. Handle and row id are equal at
// this point and part only when the engine gives the task a new handle.
bool CUpAndDownDlg::InsertDownloadingRow(const tagDownloadIngTaskInfo* record, int position) {
    if (!record) return false;
    const int at = position < 0 ? m_pDownloadingList->GetItemCount() : position;
    const int row =
        m_pDownloadingList->InsertItem(at, StateImageName(record->Status), record->Status);
    if (row < 0) return false;
    m_pDownloadingList->SetItemText(row, kColName, Q(NameStem(record->Name)));
    m_pDownloadingList->SetItemText(row, kColSize, Formatted(&FormatSize, record->Size));
    m_pDownloadingList->SetItemText(row, kColProgress,
                                    record->Downloaded <= 0
                                        ? QStringLiteral("0.0%")
                                        : Percent(record->Downloaded, record->Size));
    m_pDownloadingList->SetItemText(
        row, kColSpeed,
        record->Speed != 0 ? Formatted(&FormatSpeed, static_cast<uint32_t>(record->Speed))
                           : QString());
    m_pDownloadingList->SetItemText(row, kColRemaining,
                                    Formatted(&FormatDuration, record->RemainingTime));
    m_pDownloadingList->SetItemText(row, kColUseTime, Formatted(&FormatDuration, record->UseTime));
    m_pDownloadingList->SetItemText(row, kColPath, Q(record->Path));
    m_pDownloadingList->SetItemData(row, static_cast<uintptr_t>(record->Handle));
    m_rows[kListDownloading][record->Handle] = record->Handle;
    return true;
}

// Adds a finished download at the top. A null record is accepted and adds nothing, which lets
// HandOver pass the result of the store straight on.
bool CUpAndDownDlg::InsertDownloadedRow(const tagDownloadEdTaskInfo* record) {
    if (!record) return false;
    const int row = m_pDownloadedList->InsertItem(0, Q(NameStem(record->Name)), 1);
    if (row < 0) return false;
    m_pDownloadedList->SetItemText(row, kColDoneSize, Formatted(&FormatSize, record->Size));
    m_pDownloadedList->SetItemText(
        row, kColDoneSpeed, Formatted(&FormatSpeed, static_cast<uint32_t>(record->AverageSpeed)));
    m_pDownloadedList->SetItemText(row, kColDoneStart,
                                   Formatted(&FormatDateTime, record->StartTime));
    m_pDownloadedList->SetItemText(row, kColDoneFinish,
                                   Formatted(&FormatDateTime, record->FinishTime));
    m_pDownloadedList->SetItemData(row, static_cast<uintptr_t>(record->Handle));
    m_rows[kListDownloaded][record->Handle] = record->Handle;
    return true;
}

// Writes the cells that change while a download lives; name, size and path are set once by
// InsertDownloadingRow. fromPoll is true for the periodic pass and false after a user's command,
// where an idle download shows its percentage and no connecting text.
void CUpAndDownDlg::WriteDownloadCells(int row, const tagDownloadIngTaskInfo* record,
                                       bool fromPoll) {
    // A download that stopped by itself shows so, and its image lets it be started again.
    m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                StateImageName(record->Status), record->Status, 0, 0, 0);
    // A running download without bytes yet has an empty cell; a stopped one shows what it holds.
    if (fromPoll && record->Status == kDownloadRunning)
        m_pDownloadingList->SetItemText(
            row, kColProgress,
            record->Downloaded > 0 ? Percent(record->Downloaded, record->Size) : QString());
    else
        m_pDownloadingList->SetItemText(row, kColProgress,
                                        Percent(record->Downloaded, record->Size));
    // The first case that fits fills the cell. A speed other than zero comes first, then the
    // connecting text for a running download, then the reason for a stall. A paused download
    // without a speed fits none of them and gets an empty cell, which clears what stood there.
    QString speed;
    if (record->Speed != 0)
        speed = Formatted(&FormatSpeed, static_cast<uint32_t>(record->Speed));
    else if (fromPoll && record->FirstData != 0 && record->Status == kDownloadRunning)
        speed = QStringLiteral("正在连接...");
    else if (record->Status == kDownloadStalled)
        speed = Q(record->DataWrong ? kDataWrongText : kStoppedText);
    m_pDownloadingList->SetItemText(row, kColSpeed, speed);
    m_pDownloadingList->SetItemText(row, kColRemaining,
                                    Formatted(&FormatDuration, record->RemainingTime));
    m_pDownloadingList->SetItemText(row, kColUseTime, Formatted(&FormatDuration, record->UseTime));
}

// One pass over the downloads: finished ones are handed over, the others get their strip and cells
// rewritten. A row whose record cannot be found is passed over. The pass ends by reapplying the
// limit and setting the buttons.
void CUpAndDownDlg::RefreshDownloadRows() {
    // The count is read again at every step: a nested pass (a modal box opened by the main
    // window's completion handling) or the hand-over may remove rows.
    // Paused rows too: they show what their downloads hold.
    for (int row = 0; row < m_pDownloadingList->GetItemCount(); ++row) {
        const KestrelHandle handle = HandleOfRow(m_rows[kListDownloading], m_pDownloadingList, row);
        tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
        if (!record) continue;
        if (record->Status == kDownloadFinished) {
            // HandOver deletes this row and removes the record, so neither may be used afterwards.
            // Stepping back makes the loop visit the row that moved up to this index.
            HandOver(row, record);
            --row;
            continue;
        }
        UpdateTaskStrip(record);
        WriteDownloadCells(row, record, true);
    }
    if (m_bTornDown) return;
    // Comes after the loop, so a place freed by a download that finished in this pass can go to a
    // waiting one without another second's delay.
    SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
    SyncButtons();
}

// Moves a finished download to the finished list and tells the main window about it. What the
// message needs is copied into a structure of its own before the record is removed, because the
// record must not be read after that.
void CUpAndDownDlg::HandOver(int row, tagDownloadIngTaskInfo* record) {
    InsertDownloadedRow(m_store.AddDownloadedTask(record));
    tagDownloadCompleteInfo complete;
    complete.gameId = static_cast<uint32_t>(record->GameId);
    complete.file = JoinInsideFolder(record->Path, record->Name);
    complete.installFolder = record->InstallPath;
    const KestrelHandle handle = record->Handle;
    // find is used because the index operator would add an empty entry for a download without a
    // strip. In that case stripWindow keeps its initial value.
    if (auto strip = m_stripMap.find(handle); strip != m_stripMap.end())
        complete.stripWindow = strip->second;
    // The strip says it is done until the main window turns it to the installation.
    UpdateTaskStrip(record);
    // Everything that could lead a later (or nested) pass back to this download goes before the
    // main window is told, so the download is handed over exactly once.
    m_store.RemoveDownloadingTask(record);
    m_rows[kListDownloading].erase(handle);
    // The strip is forgotten here but not removed from the main window, which receives its number
    // in the message and can go on using it for the installation.
    m_stripMap.erase(handle);
    m_pDownloadingList->DeleteItem(row);
    if (IMainWindowPort* window = MainWindow())
        window->Send(WM_DOWNLOAD_COMPLETE, 0, reinterpret_cast<intptr_t>(&complete));
    if (m_bShutdownArmed) CheckAutoShutdown();
}

// The row is looked up before the map entry is erased, because the lookup goes through that entry.
// The entry goes even when no row was found.
void CUpAndDownDlg::RemoveRow(std::map<KestrelHandle, KestrelHandle>& rows, CSkinList* list,
                              KestrelHandle handle) {
    const int row = RowOfHandle(rows, list, handle);
    if (row >= 0) list->DeleteItem(row);
    rows.erase(handle);
}

// Shows the effect of a user's command at once, in the row and in the strip. Callers pass the
// result of a store lookup directly, so a null record is accepted.
void CUpAndDownDlg::RefreshDownloadRow(const tagDownloadIngTaskInfo* record) {
    if (!record) return;
    const int row = RowOfHandle(m_rows[kListDownloading], m_pDownloadingList, record->Handle);
    if (row < 0) return;
    WriteDownloadCells(row, record, false);
    UpdateTaskStrip(record);
}

// Sends a strip its text, its progress and its state, in that order. False means that the download
// has no strip; true without a strip port means that there was nobody to send to. The text is a
// local string passed by address, so SendToStrip has to be done with it when it returns.
bool CUpAndDownDlg::UpdateTaskStrip(const tagDownloadIngTaskInfo* record) {
    if (!record) return false;
    auto it = m_stripMap.find(record->Handle);
    if (it == m_stripMap.end() || it->second == 0) return false;
    if (!m_taskStrips) return true;
    const auto strip = static_cast<int32_t>(it->second);
    std::u16string line;
    switch (record->Status) {
        case kDownloadWaiting:
            line = u"等待";
            break;
        case kDownloadPaused:
            line = u"停止";
            break;
        case kDownloadFinished:
            line = u"下载完成";
            break;
        case kDownloadRunning:
            if (record->Speed != 0)
                FormatSpeed(static_cast<uint32_t>(record->Speed), line);
            else
                line = record->FirstData != 0 ? u"正在连接..." : u"0B/s";
            break;
        case kDownloadStalled:
            line = record->DataWrong ? kDataWrongText : kStoppedText;
            break;
        default:
            line = u"0B/s";
    }
    // A finished download holds all of its bytes, whatever the last poll counted.
    const int64_t done = record->Status == kDownloadFinished ? record->Size : record->Downloaded;
    std::u16string size;
    line += u"  ";
    line += FormatSize(done, size) ? size : u"0B";
    line += u"/";
    FormatSize(record->Size, size);
    line += size;
    m_taskStrips->SendToStrip(strip, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&line));
    // The division rounds down: 999 of 1000 bytes give 99. A size of zero or no bytes yet gives 0,
    // which also keeps the division from running with a zero divisor.
    const int64_t percent = record->Status == kDownloadFinished ? 100
                            : done > 0 && record->Size > 0      ? done * 100 / record->Size
                                                                : 0;
    m_taskStrips->SendToStrip(strip, WM_TASK_PROGRESS, 0, static_cast<intptr_t>(percent));
    // Stopped, by the user or by itself: the strip offers its start button.
    const bool stopped = record->Status == kDownloadPaused || record->Status == kDownloadStalled;
    m_taskStrips->SendToStrip(strip, WM_TASK_STATE, 0, stopped ? 0 : 1);
    return true;
}

void CUpAndDownDlg::SetFrameFlag(uint8_t flag) {
    CSkinFrame::SetFrameFlag(flag);
    setVisible(flag != 0);
    // Every show loads the hot-games page anew.
    if (flag != 0 && m_pHotGameFrame) m_pHotGameFrame->SetFrameFlag(1);
}

// The limit is applied only after the store has accepted the number; a refused one starts and
// stops nothing. Besides the commands, each completed download pass calls this with the current
// setting.
bool CUpAndDownDlg::SetMaxDownloadTasks(int count) {
    if (!m_store.SetMaxDownloadTasks(count)) return false;
    m_store.ApplyMaxDownloadTasks();
    return true;
}

// Called by the store when a task gets a new handle, or with 0 when its record is dropped. Rows
// and strips are found by handle, so without this step the task would lose both at an engine
// restart.
void CUpAndDownDlg::OnHandleChanged(int type, KestrelHandle oldHandle, KestrelHandle newHandle) {
    auto rekey = [&](auto& map) {
        auto node = map.extract(oldHandle);
        if (node) {
            // Only the key changes. The value, a row id or a strip number, stays as it is, and so
            // the item data in the list needs no change. A handle that is not in the map gives an
            // empty node and is ignored.
            node.key() = newHandle;
            map.insert(std::move(node));
        }
    };
    if (newHandle == 0) {
        // The record was dropped: its row and strip go with it, or they would stay as ghosts on
        // which no command does anything.
        if (type == kListDownloading) {
            RemoveTaskStrip(oldHandle);
            RemoveRow(m_rows[kListDownloading], m_pDownloadingList, oldHandle);
        } else if (type == kListDownloaded) {
            RemoveRow(m_rows[kListDownloaded], m_pDownloadedList, oldHandle);
        }
        return;
    }
    if (type == kListDownloading) {
        rekey(m_rows[kListDownloading]);
        rekey(m_stripMap);
    } else if (type == kListDownloaded) {
        rekey(m_rows[kListDownloaded]);
    }
}

// The main window writes the number of the new strip into the structure while it handles the
// message, so the number is read after Send. Without a main window the structure's initial value
// is returned. The name is shown without its extension.
intptr_t CUpAndDownDlg::AddTaskStrip(int32_t gameId, const std::u16string& name) {
    tagAddDowningPageInfo info;
    info.gameId = static_cast<uint32_t>(gameId);
    info.name = NameStem(name);
    if (IMainWindowPort* window = MainWindow())
        window->Send(WM_TASKSTRIP_ADD, 0, reinterpret_cast<intptr_t>(&info));
    return info.stripWindow;
}

// Fills the strip map for the downloads loaded at the start. The map is cleared without removing
// any strips from the main window, so it is meant for a window that has none yet.
void CUpAndDownDlg::AddTaskStrips(tagDownloadIngTaskInfo* const* records, int count) {
    m_stripMap.clear();
    for (int i = 0; i < count; ++i) {
        m_stripMap[records[i]->Handle] = AddTaskStrip(records[i]->GameId, records[i]->Name);
        UpdateTaskStrip(records[i]);
    }
}

// The file is opened and not just looked up, so one that exists but cannot be read counts as
// missing. Folders are ruled out first because opening them for reading would succeed.
bool CUpAndDownDlg::FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    std::optional<std::string> narrow = platform::NarrowPath(W(path));
    if (!narrow || platform::IsDirectory(*narrow)) return false;
    const int fd = platform::OpenFile(*narrow, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Adds a download, first settling what to do with a file of the same address that is already
// there. Returns 1 when the request was dealt with, including by a notice that it is already
// listed or by going straight to the installation, and 0 when nothing was added. The store adds
// the record early, so each later way out has to list it, remove it or leave it to the task it
// already belongs to.
int CUpAndDownDlg::AddDownload(const QString& url, const QString& saveFolder,
                               const QString& installFolder, int32_t gameId) {
    // Only the two ids for downloads without an installation may come without an install folder.
    if (gameId != kNoGameId && gameId != kPlainFileGameId && installFolder.isEmpty()) return 0;

    // The save folder with every missing parent.  A folder that cannot take the download is
    // named now, before anything is added or anything earlier is given up for it.
    if (std::optional<std::string> folder = platform::NarrowPath(W(saveFolder));
        !folder || folder->empty() || !platform::MakeDirs(*folder, kUserFolderMode)) {
        // A failure is only logged at this point. The check that follows decides whether the
        // folder can be used and gives the user the reason.
        WriteDebugLog("AddDownload: the save folder could not be created");
    }
    if (const std::optional<QString> refusal = FolderUseRefusal(saveFolder, false)) {
        PopupMessageBox(nullptr, QStringLiteral("添加提示"), *refusal, MB_OK);
        return 0;
    }

    // Whether the engine held the URL's file before: what a cancel must leave to it.
    const bool engineKnew = m_store.EngineHandleOf(W(url)) != 0;
    bool added = false;
    const KestrelHandle handle =
        m_store.AddDownload(W(url), W(saveFolder), W(installFolder), 1, gameId, added);
    if (handle == 0 || !added) return 0;

    // A handle that already has a row is the running download itself and not a new one. Nothing is
    // undone here, because that would remove the listed download.
    if (m_rows[kListDownloading].count(handle)) {
        PopupMessageBox(nullptr, QStringLiteral("添加提示"),
                        QStringLiteral("该游戏已在\"正在下载\"任务列表中，添加新任务失败！"),
                        MB_OK);
        return 1;
    }

    tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
    if (!record) return 0;
    const std::u16string target = JoinInsideFolder(record->Path, record->Name);
    // The finished download of the URL, found by its address: the engine may have let go of
    // its file (a download again that the engine then refused).
    const tagDownloadEdTaskInfo* finished = nullptr;
    for (const auto& done : m_store.Downloaded().Records())
        if (done->Url == record->Url && m_rows[kListDownloaded].count(done->Handle))
            finished = done.get();
    // Both can share one handle when the engine still holds the finished file. Deleting the new
    // task in the engine would then hit the finished download too, so the install branch below
    // removes just the downloading record.
    const bool finishedListed = finished && finished->Handle == handle;
    // Keeps together what UndoAddedTask and DownloadAgain need. engineKnew was read before the
    // task was added, because afterwards the engine knows the address in either case and the
    // difference could no longer be seen.
    const AddedTask addedTask{handle, record, engineKnew, finished ? finished->Handle : 0};

    std::u16string installFile;
    // A file at the new target is preferred over the one of the earlier download. Only when
    // neither exists, though a finished record does, is the file fetched again without a question.
    if (FileExists(QString::fromStdU16String(target))) {
        installFile = target;
    } else if (finished) {
        const std::u16string file = JoinInsideFolder(finished->Path, finished->Name);
        if (FileExists(QString::fromStdU16String(file))) {
            installFile = file;
        } else {
            // The finished file is gone: download afresh, without asking.
            return DownloadAgain(url, saveFolder, installFolder, gameId, addedTask, target);
        }
    }

    // The question is about installing, so a download with kNoGameId is listed without it even
    // when a file was found.
    if (gameId != kNoGameId && !installFile.empty()) {
        CDownloadTipDlg tip(
            QStringLiteral("该游戏已经下载，点击安装将安装该游戏，点击重新下载将下载"
                           "游戏（现有的文件将被移除，已下载任务列表中的任务将被删"
                           "除）！"),
            false, nullptr);
        const int choice = GetDialogHost().Exec(tip);
        if (choice == CDownloadTipDlg::kChoiceInstall) {
            // The folder and name are taken from the record before one of the branches below
            // removes it. The strip is created now so that the message can carry its number.
            tagDownloadCompleteInfo complete;
            complete.gameId = static_cast<uint32_t>(gameId);
            complete.file = installFile;
            complete.installFolder = record->InstallPath;
            complete.stripWindow = AddTaskStrip(gameId, record->Name);
            if (finishedListed) {
                m_store.RemoveDownloadingTask(record);
            } else {
                // The task goes; the file it would install stays.  The engine's data is that
                // very file once it holds the download complete.
                const bool engineHoldsIt = record->Status == kDownloadFinished;
                m_store.DeleteTask(handle, kListDownloading, !engineHoldsIt);
            }
            if (IMainWindowPort* window = MainWindow())
                window->Send(WM_DOWNLOAD_COMPLETE, 0, reinterpret_cast<intptr_t>(&complete));
            return 1;
        }
        if (choice == CDownloadTipDlg::kChoiceDownloadAgain)
            return DownloadAgain(url, saveFolder, installFolder, gameId, addedTask, installFile);
        // Cancel or the close button: nothing of this call stays behind.
        UndoAddedTask(addedTask);
        return 0;
    }

    ListNewDownload(record);
    return 1;
}

// The strip goes into the map before UpdateTaskStrip, which looks it up there to send the first
// text. Both ways of adding, the plain one and DownloadAgain, end here.
void CUpAndDownDlg::ListNewDownload(const tagDownloadIngTaskInfo* record) {
    InsertDownloadingRow(record, -1);
    m_stripMap[record->Handle] = AddTaskStrip(record->GameId, record->Name);
    UpdateTaskStrip(record);
}

void CUpAndDownDlg::UndoAddedTask(const AddedTask& added) {
    // The record is this call's own; the engine's task only when the engine held none before.
    if (added.engineKnew)
        m_store.RemoveDownloadingTask(added.record);
    else
        m_store.DeleteTask(added.handle, kListDownloading, true);
}

int CUpAndDownDlg::DownloadAgain(const QString& url, const QString& saveFolder,
                                 const QString& installFolder, int32_t gameId,
                                 const AddedTask& added, const std::u16string& oldFile) {
    // A task this call made is new already: it is the download again.  Otherwise the engine
    // lets go of the old file, which stays on the disk: the engine holds one task per file, so
    // the new task can only be made once the old one is gone.
    tagDownloadIngTaskInfo* record = added.record;
    if (added.engineKnew) {
        if (!m_store.DeleteTask(added.handle, kListDownloading, false)) {
            UndoAddedTask(added);
            return 0;
        }
        bool made = false;
        // The task is made anew with the same arguments as in AddDownload. made tells a new task
        // from one that the store merely found, and only a new one counts as success.
        const KestrelHandle handle =
            m_store.AddDownload(W(url), W(saveFolder), W(installFolder), 1, gameId, made);
        record = made ? m_store.GetDownloadingTask(handle) : nullptr;
        if (!record) {
            // The finished file, its row and its record stay as they were.
            PopupMessageBox(nullptr, QStringLiteral("添加提示"),
                            QStringLiteral("重新下载失败，已下载的文件仍然保留！"), MB_OK);
            return 0;
        }
    }
    // The new task exists: only now does the earlier download go.
    if (added.finished != 0) {
        // finished is 0 when no earlier download was listed. Otherwise its row and its record go
        // together, so no row is left without a record behind it.
        RemoveRow(m_rows[kListDownloaded], m_pDownloadedList, added.finished);
        m_store.RemoveDownloadedTask(added.finished);
    }
    if (!oldFile.empty()) RemoveTaskFile(oldFile);
    ListNewDownload(record);
    return 1;
}

// Searches by value, as the map is ordered by handle. 0 means that no download has this strip.
KestrelHandle CUpAndDownDlg::TaskOfStrip(uintptr_t strip) const {
    for (const auto& [handle, id] : m_stripMap)
        if (static_cast<uintptr_t>(id) == strip) return handle;
    return 0;
}

// Handles the start, stop and delete buttons of a strip. The result is 0 for done or ignored, -1
// when the store refused and 13 for a strip number of 0. The question before a deletion comes
// ahead of the handle lookup, because polls run while the box is open and the download may finish
// or get a new handle in that time.
intptr_t CUpAndDownDlg::OnTaskMessage(uint32_t message, uintptr_t strip) {
    switch (message) {
        case WM_TASK_START:
        case WM_TASK_STOP:
            break;
        case WM_TASK_DELETE:
            if (PopupMessageBox(nullptr, QStringLiteral("删除提示"),
                                QStringLiteral("确定要删除任务吗 ？"), MB_YESNO) != IDYES)
                return 0;
            break;
        default:
            return 0;
    }
    if (strip == 0) return 13;
    // Whatever the command did to the row, the buttons follow it.
    struct ButtonsFollow {
        // As a destructor it runs on every return below, so a refused command refreshes the
        // buttons as well.
        CUpAndDownDlg* window;
        ~ButtonsFollow() { window->SyncButtons(); }
    } follow{this};
    // The row of the strip's task, found by the task's current handle.
    KestrelHandle handle = TaskOfStrip(strip);
    // A strip whose download has already been handed over or deleted finds no entry, and its
    // message is ignored.
    if (handle == 0 || !m_rows[kListDownloading].count(handle)) return 0;
    switch (message) {
        case WM_TASK_START: {
            if (!m_store.StartTask(handle, kListDownloading, 0)) return -1;
            // The handle may be new after an engine restart; the maps have followed it.
            const int row = RowOfHandle(m_rows[kListDownloading], m_pDownloadingList, handle);
            if (row >= 0)
                m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                            StateImageName(kDownloadRunning), 0, 0, 0, 0);
            return 0;
        }
        case WM_TASK_STOP:
            if (!m_store.StopTask(handle, kListDownloading, 1)) return -1;
            // The record is read again after the stop, so the row and the strip show the status
            // the store has set.
            RefreshDownloadRow(m_store.GetDownloadingTask(handle));
            return 0;
        default:
            return DeleteDownload(handle) ? 0 : -1;
    }
}

// The main window is told first and the map entry goes last. The entry goes even without a main
// window or a strip number, so later updates find nothing to send to.
void CUpAndDownDlg::RemoveTaskStrip(KestrelHandle handle) {
    auto it = m_stripMap.find(handle);
    if (it == m_stripMap.end()) return;
    IMainWindowPort* window = MainWindow();
    if (it->second != 0 && window) window->Send(WM_TASKSTRIP_REMOVE, 0, it->second);
    m_stripMap.erase(it);
}

// Ends the work of the window and does so once. The flag is set first, so a poll pass or a queued
// shutdown check that is still to come sees it and returns. The strips are removed while their
// numbers are still in the map, and the store stops last. The destructor sees the flag and does
// not stop it again.
void CUpAndDownDlg::Teardown() {
    if (m_bTornDown) return;
    m_bTornDown = true;
    m_pollTimer.stop();
    IMainWindowPort* window = MainWindow();
    for (const auto& [handle, strip] : m_stripMap) {
        if (handle != 0 && strip != 0 && window) window->Send(WM_TASKSTRIP_REMOVE, 0, strip);
    }
    m_stripMap.clear();
    m_store.Stop();
}
