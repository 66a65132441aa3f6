#pragma once
// The transfer window: a skinned child frame of the main window that owns the transfer-list store
// (and with it the download engine) from its initialisation to the main window's teardown.  The
// main window creates it hidden, shows it in place of its page container, and calls it for new
// downloads, the task limit, the engine user id and the task strips' buttons.
//
// What stands so far: the store's life, adding a download with the already-downloaded prompt and
// its task strip, the strips' start, pause and delete, the task limit, and the maps that tie engine
// handles to rows and strips (they follow the handles when the engine is restarted).  The window's
// body (the four list views, the tabs, the button bar, the hot-games frame, the one-second poll and
// the menus) is not built yet: until it is, the window is an empty frame and nothing polls the
// engine.
//
// GUI thread only.  The main window port (the process's helper port unless one is given) must
// outlive the window's Teardown.

#include "skin/skinframe.h"
#include "transfer/core/upanddownload.h"

#include <QString>

#include <cstdint>
#include <map>

class IMainWindowPort;

class CUpAndDownDlg : public CSkinFrame {
    Q_OBJECT

public:
    explicit CUpAndDownDlg(QWidget* parent = nullptr, IKestrelEngine& engine = KestrelExports());
    ~CUpAndDownDlg() override;

    // Before the window is initialised: the folder that holds tasklist.xml and the engine's files
    // ("data/" of the program folder by default), and the main window's port.
    void SetDataFolder(const QString& folder) { m_strDataFolder = folder; }
    void SetMainWindow(IMainWindowPort* port) { m_mainWindow = port; }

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

private:
    IMainWindowPort* MainWindow() const;
    intptr_t AddTaskStrip(int32_t gameId, const std::u16string& name);
    // Asks the main window to remove the task's strip and forgets it.
    void RemoveTaskStrip(KestrelHandle handle);
    // The task of a strip: the first in handle order; 0 for none.
    KestrelHandle TaskOfStrip(uintptr_t strip) const;
    void OnHandleChanged(int type, KestrelHandle oldHandle, KestrelHandle newHandle);

    CUpAndDownload m_store;
    std::map<KestrelHandle, KestrelHandle> m_downloadingRows;
    std::map<KestrelHandle, KestrelHandle> m_downloadedRows;
    std::map<KestrelHandle, intptr_t> m_stripMap;
    IMainWindowPort* m_mainWindow = nullptr;
    QString m_strDataFolder = QStringLiteral("data/");
    bool m_bTornDown = false;
};
