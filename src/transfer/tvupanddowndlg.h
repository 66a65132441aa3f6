#pragma once
// The transfer window: a skinned child frame of the main window that owns the transfer-list store
// (and with it the download engine) from its initialisation to the main window's teardown.  The
// main window creates it hidden, shows it in place of its page container, and calls it for new
// downloads, the task limit, the engine user id and the task strips' buttons.
//
// Each list has a right-click menu whose items follow the row under the cursor; the button bar
// runs the same commands on the list shown.  Uploads are polled only while their list is shown.
// The hot-games band below the lists is a frame the main window hands in (it lives with the web
// pages, which this library does not link).
//
// GUI thread only.  The main window port (the process's helper port unless one is given) must
// outlive the window's Teardown.

#include "skin/skinframe.h"
#include "transfer/core/upanddownload.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CPageButton;
class CSkinButton;
class CSkinList;
class CSkinMenu;
class IPowerOff;
class IMainWindowPort;
class ITaskStripPort;

class CUpAndDownDlg : public CSkinFrame {
    Q_OBJECT

public:
    explicit CUpAndDownDlg(QWidget* parent = nullptr, IKestrelEngine& engine = KestrelExports());
    ~CUpAndDownDlg() override;

    // Before the window is initialised: the folder that holds tasklist.xml and the engine's files
    // ("data/" of the program folder by default), and the main window's port.
    void SetDataFolder(const QString& folder) { m_strDataFolder = folder; }
    void SetMainWindow(IMainWindowPort* port) { m_mainWindow = port; }
    // Whether the main window has finished its start-up: the tabs' clicks are reported from then
    // on.  Unset: never.
    void SetMainWindowReady(std::function<bool()> ready) { m_mainWindowReady = std::move(ready); }
    // Where the strips' texts, progress and state go, by the strip ids the main window wrote into
    // WM_TASKSTRIP_ADD; a strip that is gone drops them.  Null: the strips are not updated.
    void SetTaskStrips(ITaskStripPort* strips) { m_taskStrips = strips; }
    // The frame of the band below the lists; the window takes it as its child, initialises it
    // with itself and reloads it on every show.
    void SetHotGameFrame(CSkinFrame* frame);
    CSkinFrame* HotGameFrame() const { return m_pHotGameFrame; }

    // Adds an accepted download (game id 0: no game, 0x8FFFFFFF: a plain file).  1 when it was
    // added, refused with a message, or handed to the installation; 0 on failure or cancel.
    int AddDownload(const QString& url, const QString& saveFolder, const QString& installFolder,
                    int32_t gameId);
    // A file that can be opened for reading (not a folder).
    static bool FileExists(const QString& path);

    // 1 to 10 running downloads, applied at once; false and nothing changed otherwise.
    bool SetMaxDownloadTasks(int count);
    uint64_t GetUserId() const { return m_store.GetUserId(); }
    // 1 shows the window, 0 hides it.
    void SetFrameFlag(uint8_t flag) override;
    // Removes the task strips it asked for and stops the store (and the engine).  Once.
    virtual void Teardown();
    // WM_TASK_START, WM_TASK_STOP and WM_TASK_DELETE from a strip's buttons (strip: the strip's
    // id): start, pause (by the user) or, after asking "删除提示", delete its download with its
    // data.  0 when done or when the strip has no listed task (or the user said No), 13 for strip
    // 0, -1 when the store refuses.  The rows' pictures and the strip's buttons follow at the
    // next poll, which comes with the window's body.
    intptr_t OnTaskMessage(uint32_t message, uintptr_t strip);

    // One poll pass of the downloading list (the timer runs it every second once the window is
    // initialised; the next pass is armed only when this one has ended).  Rows of paused
    // downloads are left as they are; a finished download moves to the downloaded list and is
    // handed to the main window with WM_DOWNLOAD_COMPLETE, once.
    void RefreshDownloadRows();
    // Rewrites the row and the strip of one download (after a pause by the user).
    void RefreshDownloadRow(const tagDownloadIngTaskInfo* record);
    // A row for the record at position (-1: after the last) / at the top of the downloaded list.
    bool InsertDownloadingRow(const tagDownloadIngTaskInfo* record, int position);
    bool InsertDownloadedRow(const tagDownloadEdTaskInfo* record);
    // One poll pass of the uploading list (the timer runs it only while that list is shown): a
    // finished upload moves to the top of the uploaded list.
    void RefreshUploadRows();
    // A row at the top of the uploading / uploaded list; the uploading row's handle is the
    // caller's to map.
    bool InsertUploadingRow(const tagUploadIngTaskInfo* record);
    bool InsertUploadedRow(const tagUploadEdTaskInfo* record);
    // Moves a downloading row (its texts, picture and task) to another place; the running-task
    // limit follows the rows' order.
    void MoveDownloadingRow(int from, int to);
    // Pushes the record's status line, progress and state to its strip; false without a strip.
    bool UpdateTaskStrip(const tagDownloadIngTaskInfo* record);

    // The list of a type (TransferListType), the one shown, and showing one (its tab selected).
    CSkinList* List(int type) const { return m_pLists[type]; }
    int CurrentList() const;
    void ShowList(int type);
    // The column click: sorts list `type` by `column`, ascending, or reversed when it is the
    // column the list was last sorted by.  Sizes, speeds, progress, times and dates of the
    // download lists sort by their values, not by their texts.
    void SortList(int type, int column);
    // Where the machine is switched off (the login manager unless one is given).
    void SetPowerOff(IPowerOff* powerOff) { m_powerOff = powerOff; }
    // The shut-down button: arms or disarms switching off once the transfers are done.
    void OnShutdownWhenDone();
    // The upload button: the upload dialog, then the new upload at the top of the uploading list.
    void OnUploadGame();
    // Adds and lists an upload; false when the store refuses it.
    bool AddUpload(const QString& name, const QString& pathOrUrl, const QString& introduction,
                   bool localFile);
    bool IsShutdownArmed() const { return m_bShutdownArmed; }
    // Called when a finished transfer left its list while armed: the check runs once control is
    // back in the event loop (after the poll pass and its running-task limit), from the records
    // as they stand then; with nothing active the countdown opens, and after it the machine is
    // switched off.  A refusal of the system is shown.
    void CheckAutoShutdown();

    // Commands of the lists' menus and the button bar (ids below), on the selected rows (or the
    // marked one) of their list.  The deletes ask first.
    enum Command {
        kCmdStart = 1284,
        kCmdPause = 1285,
        kCmdStartAll = 1286,
        kCmdDeleteAll = 1287,
        kCmdDelete = 1288,
        kCmdMoveUp = 1290,
        kCmdMoveDown = 1291,
        kCmdMoveTop = 1292,
        kCmdMoveBottom = 1293,
        kCmdDeleteRecords = 1294,
        kCmdDeleteAllRecords = 1295,
        kCmdInstall = 1297,
        kCmdOpenFolder = 1299,
        kCmdAddUpload = 1304,
        kCmdStartUpload = 1305,
        kCmdStopUpload = 1306,
        kCmdDeleteUploads = 1307,
        kCmdDeleteHistory = 1314,
    };
    void OnListCommand(int command);
    // The right-click menu of a list for the row under the cursor (-1: none), its items greyed
    // by that row's state; the start, pause and delete buttons are set on the way.
    std::unique_ptr<CSkinMenu> BuildListMenu(int type, int row);
    // The button bar, left to right.
    enum Button { kButtonStart, kButtonPause, kButtonDelete, kButtonShutdown, kButtonUpload };
    CSkinButton* ButtonBar(Button button) const { return m_pButtons[button]; }
    CSkinList* DownloadingList() const { return m_pDownloadingList; }
    CSkinList* DownloadedList() const { return m_pDownloadedList; }
    // Columns of the two download lists.
    enum DownloadingColumn {
        kColState,
        kColName,
        kColSize,
        kColProgress,
        kColSpeed,
        kColRemaining,
        kColUseTime,
        kColPath,
        kDownloadingColumns
    };
    enum DownloadedColumn {
        kColDoneName,
        kColDoneSize,
        kColDoneSpeed,
        kColDoneStart,
        kColDoneFinish,
        kDownloadedColumns
    };
    enum UploadingColumn {
        kColUpState,
        kColUpName,
        kColUpSize,
        kColUpProgress,
        kColUpStatus,
        kColUpSpeed,
        kColUpRemaining,
        kColUpDone,
        kUploadingColumns
    };

    CUpAndDownload& Store() { return m_store; }
    // Handle -> row id (the handle the row was made with) of the downloading and downloaded
    // rows, and handle -> strip id.
    const std::map<KestrelHandle, KestrelHandle>& DownloadingRows() const {
        return m_rows[kListDownloading];
    }
    const std::map<KestrelHandle, KestrelHandle>& DownloadedRows() const {
        return m_rows[kListDownloaded];
    }
    // The same for the upload lists.
    const std::map<KestrelHandle, KestrelHandle>& Rows(int type) const { return m_rows[type]; }
    const std::map<KestrelHandle, intptr_t>& StripMap() const { return m_stripMap; }

    // The frame's border, then the button bar's band (ToolImage) and the buttons' faces
    // (StartButton, PauseButton, DeleteButton, ShutdownButton, UploadButton).
    bool LoadSkin(const QString& name) override;
    // The frame, then the band tiled below its top edge.
    bool DrawSkin(QPainter* target, QImage* cache) override;
    // A rectangle with rounded corners (23-by-23 corner ellipses).
    void UpdateRegion(const QImage& cache) override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    IMainWindowPort* MainWindow() const;
    intptr_t AddTaskStrip(int32_t gameId, const std::u16string& name);
    // The strips of every download of the list, as the window starts.
    void AddTaskStrips(tagDownloadIngTaskInfo* const* records, int count);
    // Asks the main window to remove the task's strip and forgets it.
    void RemoveTaskStrip(KestrelHandle handle);
    // The task of a strip: the first in handle order; 0 for none.
    KestrelHandle TaskOfStrip(uintptr_t strip) const;
    void OnHandleChanged(int type, KestrelHandle oldHandle, KestrelHandle newHandle);
    void CreateLists();
    // The current handle of a row (its item data looked up in the map); 0 for none.
    static KestrelHandle HandleOfRow(const std::map<KestrelHandle, KestrelHandle>& rows,
                                     const CSkinList* list, int row);
    // The row whose item data is the row id of handle, or -1.
    static int RowOfHandle(const std::map<KestrelHandle, KestrelHandle>& rows,
                           const CSkinList* list, KestrelHandle handle);
    static void RemoveRow(std::map<KestrelHandle, KestrelHandle>& rows, CSkinList* list,
                          KestrelHandle handle);
    // What one AddDownload added: the record, and whether the engine held the file before.
    struct AddedTask {
        KestrelHandle handle;
        tagDownloadIngTaskInfo* record;
        bool engineKnew;
        KestrelHandle finished;  // the row of the URL's finished download, 0 for none
    };
    void UndoAddedTask(const AddedTask& added);
    // Replaces the earlier download of the URL by a new task; the earlier file, row and record
    // go only once the new task exists.
    int DownloadAgain(const QString& url, const QString& saveFolder, const QString& installFolder,
                      int32_t gameId, const AddedTask& added, const std::u16string& oldFile);
    // The row and the strip of a download just added.
    void ListNewDownload(const tagDownloadIngTaskInfo* record);
    // Moves a finished download to the downloaded list and tells the main window.
    void HandOver(int row, tagDownloadIngTaskInfo* record);
    void WriteDownloadCells(int row, const tagDownloadIngTaskInfo* record, bool fromPoll);
    void WriteUploadCells(int row, const tagUploadIngTaskInfo* record);
    void ShowListMenu(int type, const QPoint& position);
    // A double click pauses what runs or waits and starts what the user stopped.
    void OnDoubleClick(int type);
    // Deletes the selected rows of a list with their tasks, after asking.
    void DeleteSelected(int type, const char* question);
    void MoveSelected(int command);
    // The store's downloads follow the rows' order.
    void OrderDownloads();
    // The lists and the hot-games band below them.
    void LayoutLists();
    void OnPollTimer();
    void OnSwitchPage(CPageButton* tab);
    void OnButton(Button button);
    // Enables the start, pause and delete buttons for a row (-1: none) of a list.
    void UpdateButtons(int type, int row);
    // The buttons by the selected row of the list shown (the marked one when selected, else the
    // topmost); all three disabled without a selection.
    void SyncButtons();
    // Selected rows' handles of a list, top down.
    std::vector<KestrelHandle> SelectedHandles(int type) const;
    KestrelHandle MarkedHandle(int type) const;
    void StartDownload(KestrelHandle handle);
    bool DeleteDownload(KestrelHandle handle);
    void InstallFinished(KestrelHandle handle);
    void RunShutdownCheck();

    CUpAndDownload m_store;
    // Per list type: the task's current handle -> the row's id.
    std::map<KestrelHandle, KestrelHandle> m_rows[4];
    std::map<KestrelHandle, intptr_t> m_stripMap;
    IMainWindowPort* m_mainWindow = nullptr;
    std::function<bool()> m_mainWindowReady;
    ITaskStripPort* m_taskStrips = nullptr;
    // Children of the window, by list type.
    CSkinList* m_pLists[4] = {};
    CPageButton* m_pTabs[4] = {};
    CPageButton* m_pCurrentTab = nullptr;
    struct SortState {
        int column = -1;
        bool ascending = true;
    };
    SortState m_sort[4];
    CSkinButton* m_pButtons[5] = {};
    CSkinList* m_pDownloadingList = nullptr;
    CSkinList* m_pDownloadedList = nullptr;
    CSkinFrame* m_pHotGameFrame = nullptr;
    SkinImagePtr m_toolImage;
    QTimer m_pollTimer;
    IPowerOff* m_powerOff = nullptr;
    bool m_bShutdownArmed = false;
    bool m_bShutdownCheckQueued = false;
    QString m_strDataFolder = QStringLiteral("data/");
    bool m_bTornDown = false;
};
