#include "transfer/tvupanddowndlg.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/fileio.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "services/taskstripport.h"
#include "skin/dialoghost.h"
#include "skin/messagebox.h"
#include "skin/pagebutton.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "transfer/core/pathsafety.h"
#include "transfer/core/transferformat.h"
#include "transfer/downloadtipdlg.h"
#include "transfer/poweroff.h"
#include "transfer/udialog.h"
#include "ui/mainmessages.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The window's body (lists, tabs, buttons) is laid out by its own code once it is built.
const DialogTemplate kTemplate{458, 246, "", "MS Shell Dlg", 8, {}};

std::u16string W(const QString& text) {
    return text.toStdU16String();
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

constexpr int kPollIntervalMs = 1000;

// A row's image index: its task's status; -1 for a row that does not exist.
int RowImage(const CSkinList* list, int row) {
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

QString Percent(int64_t part, int64_t whole) {
    if (whole <= 0) return QStringLiteral("0.0%");
    return QString::asprintf("%.1f%%",
                             static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

// The state cell's skin image of a download status (empty: none).
QString StateImageName(uint8_t status) {
    switch (status) {
        case kDownloadRunning:
        case kDownloadStalled:
            return QStringLiteral("UpDown_State_Downloading");
        case kDownloadWaiting:
            return QStringLiteral("UpDown_State_Wait");
        case kDownloadPaused:
            return QStringLiteral("UpDown_State_Stop");
        default:
            return QString();
    }
}

// The strip shows the file's name without its extension.
std::u16string NameStem(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// Removes a task's own file: a regular file or a link, never a folder.
void RemoveTaskFile(const std::u16string& path) {
    std::optional<std::string> narrow = NarrowPath(path);
    if (!narrow || narrow->empty()) return;
    std::optional<platform::FileInfo> info = platform::StatPath(*narrow, false);
    if (!info || info->isDirectory) return;
    platform::RemoveFile(*narrow);
}

}  // namespace

CUpAndDownDlg::CUpAndDownDlg(QWidget* parent, IKestrelEngine& engine)
    : CSkinFrame(&kTemplate, parent), m_store(engine) {
    m_strFaceName = QStringLiteral("UpDownDialog");
    m_store.SetHandleChangeListener([this](int type, KestrelHandle from, KestrelHandle to) {
        OnHandleChanged(type, from, to);
    });
    // One shot, armed again when a pass has ended: a pass that takes longer than the interval
    // (a modal box of the main window's completion handling) never has passes queued behind it.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CUpAndDownDlg::OnPollTimer);
    CreateLists();
}

namespace {

struct ColumnSpec {
    const char* title;
    int width;
    uint8_t kind;  // 0: no column style
    unsigned format;
};

constexpr unsigned kCentered = 37;  // centred, one line
constexpr unsigned kRightEllipsis = 0x8026;
constexpr unsigned kLeftEllipsis = 0x8024;

const std::vector<ColumnSpec> kListColumns[4] = {
    {{"", 20, kCellImage, kCentered},
     {"游戏名", 126, 0, 0},
     {"大小", 55, kCellText, kRightEllipsis},
     {"进度", 80, kCellProgress, kRightEllipsis},
     {"速度", 65, kCellText, kRightEllipsis},
     {"剩余时间", 65, kCellText, kRightEllipsis},
     {"用时", 65, kCellText, kRightEllipsis},
     {"路径", 80, 0, 0}},
    {{"游戏名", 105, kCellText, kLeftEllipsis},
     {"大小", 80, kCellText, kRightEllipsis},
     {"平均速度", 80, kCellText, kRightEllipsis},
     {"开始时间", 128, kCellText, kRightEllipsis},
     {"完成时间", 128, kCellText, kRightEllipsis}},
    {{"", 20, kCellImage, kCentered},
     {"游戏名", 100, 0, 0},
     {"大小", 60, kCellText, kRightEllipsis},
     {"进度", 50, kCellText, kRightEllipsis},
     {"状态", 60, kCellText, kRightEllipsis},
     {"速度", 70, kCellText, kRightEllipsis},
     {"剩余时间", 80, kCellText, kRightEllipsis},
     {"上传大小", 80, kCellText, kRightEllipsis}},
    {{"游戏名", 135, 0, 0},
     {"大小", 80, 0, 0},
     {"平均速度", 60, 0, 0},
     {"开始时间", 123, 0, 0},
     {"完成时间", 123, 0, 0}},
};

// How a column's texts compare where no record gives its value (the upload lists).
enum SortKind : uint8_t { kSortText, kSortSize, kSortNumber, kSortDuration };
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

struct SortInfo {
    std::map<uintptr_t, SortKey> keys;  // by row id
    SortKind kind = kSortText;
    bool ascending = true;
};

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

const char* const kTabTitles[4] = {"正在下载", "已下载", "正在上传", "已上传"};

}  // namespace

void CUpAndDownDlg::CreateLists() {
    for (int i = 0; i < 4; ++i) {
        auto* list = new CSkinList(this);
        for (size_t c = 0; c < kListColumns[i].size(); ++c) {
            const ColumnSpec& column = kListColumns[i][c];
            list->InsertColumn(static_cast<int>(c), QString::fromUtf8(column.title), LVCFMT_LEFT,
                               column.width);
            if (column.kind != 0) {
                tagCELLSTYLE style;
                style.kind = column.kind;
                style.format = column.format;
                list->SetColumnStyle(static_cast<unsigned>(c), &style);
            }
        }
        list->SetExtendedStyle(LVS_EX_GRIDLINES);
        list->hide();
        connect(list, &CSkinList::ColumnClick, this,
                [this, i](int column) { SortList(i, column); });
        connect(list, &QAbstractItemView::clicked, this,
                [this, i](const QModelIndex& index) { UpdateButtons(i, index.row()); });
        m_pLists[i] = list;

        auto* tab = new CPageButton(false, this);
        tab->SetSkin(QStringLiteral("Explorer_PageButton"));
        tab->SetTitle(QString::fromUtf8(kTabTitles[i]));
        tab->SetPageWnd(list);
        m_pTabs[i] = tab;
    }
    m_pDownloadingList = m_pLists[kListDownloading];
    m_pDownloadedList = m_pLists[kListDownloaded];
    for (int i = kButtonStart; i <= kButtonUpload; ++i) {
        m_pButtons[i] = new CSkinButton(QStringLiteral("GeneralButton"), this);
        m_pButtons[i]->resize(60, 20);
        connect(m_pButtons[i], &QAbstractButton::clicked, this,
                [this, i] { OnButton(static_cast<Button>(i)); });
    }
    // The band below the lists is the hot-games web frame's; it is not part of this window
    // yet, so the band stays empty.
}

bool CUpAndDownDlg::event(QEvent* event) {
    if (event->type() == kPageActivateEvent) {
        OnSwitchPage(static_cast<CPageActivateEvent*>(event)->Tab());
        return true;
    }
    return CSkinFrame::event(event);
}

void CUpAndDownDlg::OnSwitchPage(CPageButton* tab) {
    if (m_pCurrentTab != nullptr && m_pCurrentTab != tab) {
        if (QWidget* page = m_pCurrentTab->GetPageWnd()) page->hide();
        m_pCurrentTab->SetSelected(false);
    }
    m_pCurrentTab = tab;
    if (QWidget* page = tab->GetPageWnd()) page->show();
    // No row of the newly shown list is selected yet.
    for (int i : {kButtonStart, kButtonPause, kButtonDelete}) m_pButtons[i]->setEnabled(false);
    m_pButtons[kButtonShutdown]->setEnabled(true);
}

int CUpAndDownDlg::CurrentList() const {
    for (int i = 0; i < 4; ++i)
        if (m_pTabs[i] == m_pCurrentTab) return i;
    return kListDownloading;
}

void CUpAndDownDlg::ShowList(int type) {
    if (type >= 0 && type < 4) m_pTabs[type]->SetSelected(true);
}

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
    const bool statusColumn =
        (type == kListDownloading || type == kListUploading) && column == kColState;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        SortKey key;
        if (statusColumn) {
            key = Number(RowImage(list, row));
        } else if (type == kListDownloading) {
            const tagDownloadIngTaskInfo* r =
                m_store.Downloading().FindTask(HandleOfRow(m_downloadingRows, list, row));
            if (!r) continue;
            switch (column) {
                case kColName:
                    key = Text(NameStem(r->Name));
                    break;
                case kColSize:
                    key = Number(static_cast<double>(r->Size));
                    break;
                case kColProgress:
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
                m_store.Downloaded().GetTask(HandleOfRow(m_downloadedRows, list, row));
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
            key = Text(W(list->GetItemText(row, column)));
        }
        info.keys[list->GetItemData(row)] = std::move(key);
    }
    list->SortItems(&CompareRows, reinterpret_cast<intptr_t>(&info));
}

void CUpAndDownDlg::OnButton(Button button) {
    m_pButtons[button]->setEnabled(false);
    const int list = CurrentList();
    switch (button) {
        case kButtonStart:
            if (list == kListDownloading) OnListCommand(kCmdStart);
            break;
        case kButtonPause:
            if (list == kListDownloading) OnListCommand(kCmdPause);
            break;
        case kButtonDelete:
            if (list == kListDownloading) OnListCommand(kCmdDelete);
            if (list == kListDownloaded) OnListCommand(kCmdDeleteRecords);
            break;
        case kButtonShutdown:
            m_pButtons[button]->setEnabled(true);
            OnShutdownWhenDone();
            break;
        default:
            // The upload dialog is not part of the window yet: the button answers nothing.
            m_pButtons[button]->setEnabled(true);
            break;
    }
}

void CUpAndDownDlg::OnShutdownWhenDone() {
    ReportClick(0x4000000B, 0);
    m_bShutdownArmed = !m_bShutdownArmed;
    m_pButtons[kButtonShutdown]->SetDown(m_bShutdownArmed);
}

void CUpAndDownDlg::CheckAutoShutdown() {
    // Not inside the poll pass: the countdown's modal loop would run further passes nested in
    // this one, and the limit has not yet started the downloads that wait for a place.
    if (m_bShutdownCheckQueued) return;
    m_bShutdownCheckQueued = true;
    QTimer::singleShot(0, this, &CUpAndDownDlg::RunShutdownCheck);
}

void CUpAndDownDlg::RunShutdownCheck() {
    m_bShutdownCheckQueued = false;
    if (!m_bShutdownArmed || m_bTornDown) return;
    // Any download that runs, waits for a place or is stalled is still to come, whichever tab
    // is shown.  (Uploads are not held by the store yet.)
    for (const auto& record : m_store.Downloading().Records()) {
        if (record->Status == kDownloadRunning || record->Status == kDownloadStalled ||
            record->Status == kDownloadWaiting)
            return;
    }
    CUDialog countdown(nullptr);
    if (GetDialogHost().Exec(countdown) != IDOK) return;
    static LogindPowerOff logind;
    IPowerOff& powerOff = m_powerOff != nullptr ? *m_powerOff : logind;
    QString error;
    if (!powerOff.PowerOff(&error)) {
        PopupMessageBox(nullptr, QStringLiteral("提示"),
                        QStringLiteral("无法自动关机：%1").arg(error), MB_OK);
    }
}

void CUpAndDownDlg::UpdateButtons(int type, int row) {
    auto enable = [this](bool start, bool pause, bool remove) {
        m_pButtons[kButtonStart]->setEnabled(start);
        m_pButtons[kButtonPause]->setEnabled(pause);
        m_pButtons[kButtonDelete]->setEnabled(remove);
    };
    if (row < 0 || row >= m_pLists[type]->GetItemCount()) return enable(false, false, false);
    if (type == kListDownloaded || type == kListUploaded) return enable(false, false, true);
    const int image = RowImage(m_pLists[type], row);
    if (type == kListDownloading) {
        if (image == kDownloadRunning) enable(false, true, true);
        if (image == kDownloadStalled || image == kDownloadWaiting || image == kDownloadPaused)
            enable(true, false, true);
    }
}

std::vector<KestrelHandle> CUpAndDownDlg::SelectedHandles(int type) const {
    const CSkinList* list = m_pLists[type];
    const auto& rows = type == kListDownloading ? m_downloadingRows : m_downloadedRows;
    std::vector<KestrelHandle> handles;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (!list->selectionModel()->isRowSelected(row, QModelIndex())) continue;
        if (KestrelHandle handle = HandleOfRow(rows, list, row)) handles.push_back(handle);
    }
    return handles;
}

KestrelHandle CUpAndDownDlg::MarkedHandle(int type) const {
    const CSkinList* list = m_pLists[type];
    const int row = list->currentIndex().row();
    if (row < 0) return 0;
    return HandleOfRow(type == kListDownloading ? m_downloadingRows : m_downloadedRows, list, row);
}

void CUpAndDownDlg::StartDownload(KestrelHandle handle) {
    if (!m_store.StartTask(handle, kListDownloading, 0)) return;
    // After an engine restart the handle is the task's new one; the maps have followed it.
    const tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
    const int row = RowOfHandle(m_downloadingRows, m_pDownloadingList, handle);
    if (record && row >= 0)
        m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                    StateImageName(kDownloadRunning), record->Status, 0, 0, 0);
}

bool CUpAndDownDlg::DeleteDownload(KestrelHandle handle) {
    // The engine's task and the record go first, then the strip and the row: nothing is left
    // that a poll could resolve to the freed record.
    if (!m_store.DeleteTask(handle, kListDownloading, true)) return false;
    RemoveTaskStrip(handle);
    RemoveRow(m_downloadingRows, m_pDownloadingList, handle);
    return true;
}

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

void CUpAndDownDlg::OnListCommand(int command) {
    auto confirm = [](const char* text) {
        return PopupMessageBox(nullptr, QStringLiteral("删除提示"), QString::fromUtf8(text),
                               MB_YESNO) == IDYES;
    };
    switch (command) {
        case kCmdStart:
            for (KestrelHandle handle : SelectedHandles(kListDownloading)) StartDownload(handle);
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdPause:
            for (KestrelHandle handle : SelectedHandles(kListDownloading)) {
                if (!m_store.StopTask(handle, kListDownloading, 1)) continue;
                RefreshDownloadRow(m_store.GetDownloadingTask(handle));
            }
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdStartAll:
            for (int row = 0; row < m_pDownloadingList->GetItemCount(); ++row) {
                if (RowImage(m_pDownloadingList, row) != kDownloadRunning)
                    StartDownload(HandleOfRow(m_downloadingRows, m_pDownloadingList, row));
            }
            m_pDownloadingList->setCurrentIndex(QModelIndex());
            break;
        case kCmdDeleteAll: {
            if (!confirm("是否删除所有任务 ？")) break;
            std::vector<KestrelHandle> handles;
            for (const auto& [handle, id] : m_downloadingRows) handles.push_back(handle);
            for (KestrelHandle handle : handles) DeleteDownload(handle);
            break;
        }
        case kCmdDelete:
            if (!confirm("确定要删除任务吗 ？")) break;
            for (KestrelHandle handle : SelectedHandles(kListDownloading)) DeleteDownload(handle);
            SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
            break;
        case kCmdDeleteRecords:
        case kCmdDeleteAllRecords: {
            if (!confirm("确定要删除记录吗 ？")) break;
            std::vector<KestrelHandle> handles;
            if (command == kCmdDeleteRecords) {
                handles = SelectedHandles(kListDownloaded);
            } else {
                for (const auto& [handle, id] : m_downloadedRows) handles.push_back(handle);
            }
            for (KestrelHandle handle : handles)
                if (m_store.DeleteTask(handle, kListDownloaded, false))
                    RemoveRow(m_downloadedRows, m_pDownloadedList, handle);
            break;
        }
        case kCmdInstall:
            InstallFinished(MarkedHandle(kListDownloaded));
            break;
        case kCmdOpenFolder:
            if (const tagDownloadEdTaskInfo* record =
                    m_store.GetDownloadedTask(MarkedHandle(kListDownloaded))) {
                if (std::optional<std::string> folder = NarrowPath(record->Path))
                    RunProgram(*folder, {}, "", false);
            }
            break;
        default:
            break;
    }
}

void CUpAndDownDlg::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    const int w = width();
    const int h = height();
    for (int i = 0; i < 4; ++i) m_pTabs[i]->setGeometry(12 + 75 * i, 4, 75, 29);
    int left = 6;
    for (int i = kButtonStart; i <= kButtonShutdown; ++i) {
        m_pButtons[i]->move(left, 41);
        left = m_pButtons[i]->geometry().right() + 1 + 6;
    }
    CSkinButton* upload = m_pButtons[kButtonUpload];
    upload->move(w - 6 - upload->width(), 41);
    for (CSkinList* list : m_pLists)
        list->setGeometry(QRect(QPoint(2, 63), QPoint(w - 3, h - 215)));
}

CUpAndDownDlg::~CUpAndDownDlg() {
    // A window torn down without its owner's Teardown still closes the engine it started.
    if (!m_bTornDown && IsDialogCreated()) m_store.Stop();
}

IMainWindowPort* CUpAndDownDlg::MainWindow() const {
    return m_mainWindow != nullptr ? m_mainWindow : HelperMainWindow();
}

bool CUpAndDownDlg::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_store.SetMainWindow(MainWindow());
    const std::u16string data = W(m_strDataFolder);
    std::u16string taskList = data;
    if (!taskList.empty() && taskList.back() != u'/') taskList += u'/';
    taskList += u"tasklist.xml";
    m_store.Init(g_pUserSetting->Path_Down, taskList, data);

    const int downloading = m_store.GetTaskCount(kListDownloading);
    if (downloading > 0) {
        std::vector<tagDownloadIngTaskInfo*> records(static_cast<size_t>(downloading));
        const int n = m_store.GetDownloadingTasks(records.data(), downloading);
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
    SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
    m_pTabs[kListDownloading]->SetSelected(true);
    m_pollTimer.start();
    return true;
}

void CUpAndDownDlg::OnPollTimer() {
    if (m_bTornDown) return;
    RefreshDownloadRows();
    if (!m_bTornDown) m_pollTimer.start();
}

KestrelHandle CUpAndDownDlg::HandleOfRow(const std::map<KestrelHandle, KestrelHandle>& rows,
                                         const CSkinList* list, int row) {
    const uintptr_t id = list->GetItemData(row);
    for (const auto& [handle, rowId] : rows)
        if (static_cast<uintptr_t>(rowId) == id) return handle;
    return 0;
}

int CUpAndDownDlg::RowOfHandle(const std::map<KestrelHandle, KestrelHandle>& rows,
                               const CSkinList* list, KestrelHandle handle) {
    auto it = rows.find(handle);
    if (it == rows.end()) return -1;
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemData(row) == static_cast<uintptr_t>(it->second)) return row;
    return -1;
}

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
    m_downloadingRows[record->Handle] = record->Handle;
    return true;
}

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
    m_downloadedRows[record->Handle] = record->Handle;
    return true;
}

void CUpAndDownDlg::WriteDownloadCells(int row, const tagDownloadIngTaskInfo* record,
                                       bool fromPoll) {
    // A poll shows a stalled download as downloading; a command shows its own picture.
    const int image = fromPoll && record->Status == kDownloadStalled ? 0 : record->Status;
    m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                StateImageName(record->Status), image, 0, 0, 0);
    if (fromPoll)
        m_pDownloadingList->SetItemText(
            row, kColProgress,
            record->Downloaded > 0 ? Percent(record->Downloaded, record->Size) : QString());
    else
        m_pDownloadingList->SetItemText(row, kColProgress,
                                        Percent(record->Downloaded, record->Size));
    QString speed;
    if (record->Speed != 0)
        speed = Formatted(&FormatSpeed, static_cast<uint32_t>(record->Speed));
    else if (fromPoll && record->FirstData != 0 && record->Status == kDownloadRunning)
        speed = QStringLiteral("正在连接...");
    m_pDownloadingList->SetItemText(row, kColSpeed, speed);
    m_pDownloadingList->SetItemText(row, kColRemaining,
                                    Formatted(&FormatDuration, record->RemainingTime));
    m_pDownloadingList->SetItemText(row, kColUseTime, Formatted(&FormatDuration, record->UseTime));
}

void CUpAndDownDlg::RefreshDownloadRows() {
    // The count is read again at every step: a nested pass (a modal box opened by the main
    // window's completion handling) or the hand-over may remove rows.
    for (int row = 0; row < m_pDownloadingList->GetItemCount(); ++row) {
        if (RowImage(m_pDownloadingList, row) == kDownloadPaused) continue;
        const KestrelHandle handle = HandleOfRow(m_downloadingRows, m_pDownloadingList, row);
        tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
        if (!record) continue;
        if (record->Status == kDownloadFinished) {
            HandOver(row, record);
            --row;
            continue;
        }
        UpdateTaskStrip(record);
        WriteDownloadCells(row, record, true);
    }
    if (!m_bTornDown) SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
}

void CUpAndDownDlg::HandOver(int row, tagDownloadIngTaskInfo* record) {
    InsertDownloadedRow(m_store.AddDownloadedTask(record));
    tagDownloadCompleteInfo complete;
    complete.gameId = static_cast<uint32_t>(record->GameId);
    complete.file = JoinInsideFolder(record->Path, record->Name);
    complete.installFolder = record->InstallPath;
    const KestrelHandle handle = record->Handle;
    if (auto strip = m_stripMap.find(handle); strip != m_stripMap.end())
        complete.stripWindow = strip->second;
    // Everything that could lead a later (or nested) pass back to this download goes before the
    // main window is told, so the download is handed over exactly once.
    m_store.RemoveDownloadingTask(record);
    m_downloadingRows.erase(handle);
    m_stripMap.erase(handle);
    m_pDownloadingList->DeleteItem(row);
    if (IMainWindowPort* window = MainWindow())
        window->Send(WM_DOWNLOAD_COMPLETE, 0, reinterpret_cast<intptr_t>(&complete));
    if (m_bShutdownArmed) CheckAutoShutdown();
}

void CUpAndDownDlg::RemoveRow(std::map<KestrelHandle, KestrelHandle>& rows, CSkinList* list,
                              KestrelHandle handle) {
    const int row = RowOfHandle(rows, list, handle);
    if (row >= 0) list->DeleteItem(row);
    rows.erase(handle);
}

void CUpAndDownDlg::RefreshDownloadRow(const tagDownloadIngTaskInfo* record) {
    if (!record) return;
    const int row = RowOfHandle(m_downloadingRows, m_pDownloadingList, record->Handle);
    if (row < 0) return;
    WriteDownloadCells(row, record, false);
    UpdateTaskStrip(record);
}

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
        case kDownloadRunning:
            if (record->Speed != 0)
                FormatSpeed(static_cast<uint32_t>(record->Speed), line);
            else
                line = record->FirstData != 0 ? u"正在连接..." : u"0B/s";
            break;
        default:
            line = u"0B/s";
    }
    std::u16string size;
    line += u"  ";
    line += FormatSize(record->Downloaded, size) ? size : u"0B";
    line += u"/";
    FormatSize(record->Size, size);
    line += size;
    m_taskStrips->SendToStrip(strip, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&line));
    const int64_t percent =
        record->Downloaded > 0 && record->Size > 0 ? record->Downloaded * 100 / record->Size : 0;
    m_taskStrips->SendToStrip(strip, WM_TASK_PROGRESS, 0, static_cast<intptr_t>(percent));
    m_taskStrips->SendToStrip(strip, WM_TASK_STATE, 0, record->Status == kDownloadPaused ? 0 : 1);
    return true;
}

void CUpAndDownDlg::SetFrameFlag(uint8_t flag) {
    CSkinFrame::SetFrameFlag(flag);
    setVisible(flag != 0);
}

bool CUpAndDownDlg::SetMaxDownloadTasks(int count) {
    if (!m_store.SetMaxDownloadTasks(count)) return false;
    m_store.ApplyMaxDownloadTasks();
    return true;
}

void CUpAndDownDlg::OnHandleChanged(int type, KestrelHandle oldHandle, KestrelHandle newHandle) {
    auto rekey = [&](auto& map) {
        auto node = map.extract(oldHandle);
        if (node && newHandle != 0) {
            node.key() = newHandle;
            map.insert(std::move(node));
        }
    };
    if (type == kListDownloading) {
        rekey(m_downloadingRows);
        rekey(m_stripMap);
    } else if (type == kListDownloaded) {
        rekey(m_downloadedRows);
    }
}

intptr_t CUpAndDownDlg::AddTaskStrip(int32_t gameId, const std::u16string& name) {
    tagAddDowningPageInfo info;
    info.gameId = static_cast<uint32_t>(gameId);
    info.name = NameStem(name);
    if (IMainWindowPort* window = MainWindow())
        window->Send(WM_TASKSTRIP_ADD, 0, reinterpret_cast<intptr_t>(&info));
    return info.stripWindow;
}

void CUpAndDownDlg::AddTaskStrips(tagDownloadIngTaskInfo* const* records, int count) {
    m_stripMap.clear();
    for (int i = 0; i < count; ++i) {
        m_stripMap[records[i]->Handle] = AddTaskStrip(records[i]->GameId, records[i]->Name);
        UpdateTaskStrip(records[i]);
    }
}

bool CUpAndDownDlg::FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    std::optional<std::string> narrow = NarrowPath(W(path));
    if (!narrow || platform::IsDirectory(*narrow)) return false;
    const int fd = platform::OpenFile(*narrow, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int CUpAndDownDlg::AddDownload(const QString& url, const QString& saveFolder,
                               const QString& installFolder, int32_t gameId) {
    if (gameId != kNoGameId && gameId != kPlainFileGameId && installFolder.isEmpty()) return 0;

    // The save folder with every missing parent; the engine reports what it cannot create.
    if (std::optional<std::string> folder = NarrowPath(W(saveFolder));
        !folder || folder->empty() || !platform::MakeDirs(*folder)) {
        WriteDebugLog("AddDownload: the save folder could not be created");
    }

    bool added = false;
    const KestrelHandle handle =
        m_store.AddDownload(W(url), W(saveFolder), W(installFolder), 1, gameId, added);
    if (handle == 0 || !added) return 0;

    if (m_downloadingRows.count(handle)) {
        PopupMessageBox(nullptr, QStringLiteral("添加提示"),
                        QStringLiteral("该游戏已在\"正在下载\"任务列表中，添加新任务失败！"),
                        MB_OK);
        return 1;
    }

    tagDownloadIngTaskInfo* record = m_store.GetDownloadingTask(handle);
    if (!record) return 0;
    const std::u16string target = JoinInsideFolder(record->Path, record->Name);
    const bool finishedListed = m_downloadedRows.count(handle) != 0;

    std::u16string installFile;
    if (FileExists(QString::fromStdU16String(target))) {
        installFile = target;
    } else if (finishedListed) {
        const tagDownloadEdTaskInfo* finished = m_store.GetDownloadedTask(handle);
        const std::u16string file =
            finished ? JoinInsideFolder(finished->Path, finished->Name) : std::u16string();
        if (FileExists(QString::fromStdU16String(file))) {
            installFile = file;
        } else {
            // The finished file is gone: forget it and download afresh, without asking.
            RemoveRow(m_downloadedRows, m_pDownloadedList, handle);
            m_store.DeleteTask(handle, kListDownloaded, true);
            m_store.RemoveDownloadingTask(record);
            RemoveTaskFile(target);
            return AddDownload(url, saveFolder, installFolder, gameId);
        }
    }

    if (gameId != kNoGameId && !installFile.empty()) {
        CDownloadTipDlg tip(
            QStringLiteral("该游戏已经下载，点击安装将安装该游戏，点击重新下载将下载"
                           "游戏（现有的文件将被移除，已下载任务列表中的任务将被删"
                           "除）！"),
            false, nullptr);
        const int choice = GetDialogHost().Exec(tip);
        if (choice == CDownloadTipDlg::kChoiceInstall) {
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
        if (choice == CDownloadTipDlg::kChoiceDownloadAgain) {
            if (finishedListed) {
                RemoveRow(m_downloadedRows, m_pDownloadedList, handle);
                m_store.RemoveDownloadingTask(record);
                m_store.DeleteTask(handle, kListDownloaded, true);
            } else {
                // The engine's task goes too, or the new one would be the old, finished one.
                m_store.DeleteTask(handle, kListDownloading, true);
            }
            RemoveTaskFile(installFile);
            return AddDownload(url, saveFolder, installFolder, gameId);
        }
        return 0;
    }

    InsertDownloadingRow(record, -1);
    const intptr_t strip = AddTaskStrip(gameId, record->Name);
    m_stripMap[handle] = strip;
    UpdateTaskStrip(record);
    return 1;
}

KestrelHandle CUpAndDownDlg::TaskOfStrip(uintptr_t strip) const {
    for (const auto& [handle, id] : m_stripMap)
        if (static_cast<uintptr_t>(id) == strip) return handle;
    return 0;
}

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
    // The row of the strip's task, found by the task's current handle.
    KestrelHandle handle = TaskOfStrip(strip);
    if (handle == 0 || !m_downloadingRows.count(handle)) return 0;
    switch (message) {
        case WM_TASK_START: {
            if (!m_store.StartTask(handle, kListDownloading, 0)) return -1;
            // The handle may be new after an engine restart; the maps have followed it.
            const int row = RowOfHandle(m_downloadingRows, m_pDownloadingList, handle);
            if (row >= 0)
                m_pDownloadingList->SetItem(row, kColState, LVIF_TEXT | LVIF_IMAGE,
                                            StateImageName(kDownloadRunning), 0, 0, 0, 0);
            return 0;
        }
        case WM_TASK_STOP:
            if (!m_store.StopTask(handle, kListDownloading, 1)) return -1;
            RefreshDownloadRow(m_store.GetDownloadingTask(handle));
            return 0;
        default:
            return DeleteDownload(handle) ? 0 : -1;
    }
}

void CUpAndDownDlg::RemoveTaskStrip(KestrelHandle handle) {
    auto it = m_stripMap.find(handle);
    if (it == m_stripMap.end()) return;
    IMainWindowPort* window = MainWindow();
    if (it->second != 0 && window) window->Send(WM_TASKSTRIP_REMOVE, 0, it->second);
    m_stripMap.erase(it);
}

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
