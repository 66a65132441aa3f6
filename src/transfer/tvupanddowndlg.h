#pragma once
// The transfer window: a skinned child frame of the main window that owns the transfer-list store
// (and with it the download engine) from its initialisation to the main window's teardown.  The
// main window creates it hidden, shows it in place of its page container, and calls it for new
// downloads, the task limit, the engine user id and the task strips' buttons.
//
// What stands: the store's life, the four lists with their tabs and the button bar, adding a
// download with the already-downloaded prompt and its task strip, the one-second poll that keeps
// the download rows and strips current and hands finished downloads over, the strips' and the
// buttons' start, pause and delete, the list commands of the download lists, sorting by column,
// the task limit, and switching off after the transfers.  The maps tie engine handles to rows and
// strips and follow the handles when the engine is restarted.  Not built yet: the upload lists'
// rows and commands (the store holds no uploads), the right-click menus, moving rows, and the
// hot-games frame below the lists.
//
// GUI thread only.  The main window port (the process's helper port unless one is given) must
// outlive the window's Teardown.

#include "skin/skinframe.h"
#include "transfer/core/upanddownload.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>

class CPageButton;
class CSkinButton;
class CSkinList;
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
    // Where the strips' texts, progress and state go, by the strip ids the main window wrote into
    // WM_TASKSTRIP_ADD; a strip that is gone drops them.  Null: the strips are not updated.
    void SetTaskStrips(ITaskStripPort* strips) { m_taskStrips = strips; }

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
        kCmdDeleteRecords = 1294,
        kCmdDeleteAllRecords = 1295,
        kCmdInstall = 1297,
        kCmdOpenFolder = 1299,
    };
    void OnListCommand(int command);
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

    CUpAndDownload& Store() { return m_store; }
    // Handle -> row id (the handle the row was made with) of the downloading and downloaded
    // rows, and handle -> strip id.
    const std::map<KestrelHandle, KestrelHandle>& DownloadingRows() const {
        return m_downloadingRows;
    }
    const std::map<KestrelHandle, KestrelHandle>& DownloadedRows() const {
        return m_downloadedRows;
    }
    const std::map<KestrelHandle, intptr_t>& StripMap() const { return m_stripMap; }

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
    // Moves a finished download to the downloaded list and tells the main window.
    void HandOver(int row, tagDownloadIngTaskInfo* record);
    void WriteDownloadCells(int row, const tagDownloadIngTaskInfo* record, bool fromPoll);
    void OnPollTimer();
    void OnSwitchPage(CPageButton* tab);
    void OnButton(Button button);
    // Enables the start, pause and delete buttons for the row clicked (-1: none) of a list.
    void UpdateButtons(int type, int row);
    // Selected rows' handles of a list, top down.
    std::vector<KestrelHandle> SelectedHandles(int type) const;
    KestrelHandle MarkedHandle(int type) const;
    void StartDownload(KestrelHandle handle);
    bool DeleteDownload(KestrelHandle handle);
    void InstallFinished(KestrelHandle handle);
    void RunShutdownCheck();

    CUpAndDownload m_store;
    std::map<KestrelHandle, KestrelHandle> m_downloadingRows;
    std::map<KestrelHandle, KestrelHandle> m_downloadedRows;
    std::map<KestrelHandle, intptr_t> m_stripMap;
    IMainWindowPort* m_mainWindow = nullptr;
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
    QTimer m_pollTimer;
    IPowerOff* m_powerOff = nullptr;
    bool m_bShutdownArmed = false;
    bool m_bShutdownCheckQueued = false;
    QString m_strDataFolder = QStringLiteral("data/");
    bool m_bTornDown = false;
};
