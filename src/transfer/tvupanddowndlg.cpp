#include "transfer/tvupanddowndlg.h"

#include "common/debuglog.h"
#include "platform/fileio.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "skin/dialoghost.h"
#include "skin/messagebox.h"
#include "transfer/core/pathsafety.h"
#include "transfer/downloadtipdlg.h"
#include "ui/mainmessages.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The window's body (lists, tabs, buttons) is laid out by its own code once it is built.
const DialogTemplate kTemplate{458, 246, "", "MS Shell Dlg", 8, {}};

std::u16string W(const QString& text) {
    return text.toStdU16String();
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

    // Until the list views exist, the rows are the window's record of the tasks it lists.
    const int downloading = m_store.GetTaskCount(kListDownloading);
    if (downloading > 0) {
        std::vector<tagDownloadIngTaskInfo*> records(static_cast<size_t>(downloading));
        const int n = m_store.GetDownloadingTasks(records.data(), downloading);
        for (int i = 0; i < n; ++i) m_downloadingRows[records[i]->Handle] = records[i]->Handle;
    }
    const int downloaded = m_store.GetTaskCount(kListDownloaded);
    if (downloaded > 0) {
        std::vector<tagDownloadEdTaskInfo*> records(static_cast<size_t>(downloaded));
        const int n = m_store.GetDownloadedTasks(records.data(), downloaded);
        for (int i = 0; i < n; ++i) m_downloadedRows[records[i]->Handle] = records[i]->Handle;
    }
    SetMaxDownloadTasks(g_pNetSetting->TaskMaxNum);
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
            m_downloadedRows.erase(handle);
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
                m_downloadedRows.erase(handle);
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

    m_downloadingRows[handle] = handle;
    const intptr_t strip = AddTaskStrip(gameId, record->Name);
    m_stripMap[handle] = strip;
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
        case WM_TASK_START:
            return m_store.StartTask(handle, kListDownloading, 0) ? 0 : -1;
        case WM_TASK_STOP:
            return m_store.StopTask(handle, kListDownloading, 1) ? 0 : -1;
        default:
            if (!m_store.DeleteTask(handle, kListDownloading, true)) return -1;
            RemoveTaskStrip(handle);
            m_downloadingRows.erase(handle);
            return 0;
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
    IMainWindowPort* window = MainWindow();
    for (const auto& [handle, strip] : m_stripMap) {
        if (handle != 0 && strip != 0 && window) window->Send(WM_TASKSTRIP_REMOVE, 0, strip);
    }
    m_stripMap.clear();
    m_store.Stop();
}
