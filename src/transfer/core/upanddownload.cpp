#include "transfer/core/upanddownload.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "transfer/core/engineids.h"

#include <map>

namespace {

void Log(const char16_t* text) {
    WriteDebugLog("%s", WideToAnsi(text).c_str());
}

}  // namespace

CUpAndDownload::CUpAndDownload(IKestrelEngine& engine)
    : engine_(engine), downloading_(engine), downloaded_(engine) {}

void CUpAndDownload::SetClock(const TaskClock& clock) {
    downloading_.SetClock(clock);
    downloaded_.SetClock(clock);
    uploading_.SetClock(clock);
    uploaded_.SetClock(clock);
}

void CUpAndDownload::SetMainWindow(IMainWindowPort* mainWindow) {
    downloading_.SetMainWindow(mainWindow);
}

bool CUpAndDownload::Init(const std::u16string& downloadFolder, const std::u16string& taskListPath,
                          const std::u16string& dataFolder) {
    if (downloadFolder.empty() || taskListPath.empty() || dataFolder.empty()) return false;
    std::optional<std::string> download = platform::NarrowPath(downloadFolder);
    std::optional<std::string> data = platform::NarrowPath(dataFolder);
    std::optional<std::string> taskList = platform::NarrowPath(taskListPath);
    if (!download || !data || !taskList) return false;

    document_.Load(*taskList);
    if (!downloading_.Load(document_)) return false;
    if (!downloaded_.Load(document_) || !uploading_.Load(document_) || !uploaded_.Load(document_)) {
        CloseLists();
        return false;
    }
    downloadFolder_ = *download;
    dataFolder_ = *data;

    Log(u"下载模块日志：初始化p2sp");
    if (!engine_.PPInit(dataFolder_, downloadFolder_)) {
        CloseLists();
        Log(u"下载模块日志：初始化失败p2sp");
        return false;
    }
    Log(u"下载模块日志：初始化成功p2sp");
    ReadEngineUserIds();
    WriteDebugLog(
        "%s", (WideToAnsi(u"下载模块日志：设置联盟ID，ID=") + std::to_string(EngineAffiliateId()))
                  .c_str());
    engine_.SetOption(kOptionUnionId, static_cast<int>(EngineAffiliateId()));

    Log(u"下载模块日志：调用PPRun");
    uint64_t id = EngineUserId();
    if (engine_.PPRun(&id)) {
        Log(u"下载模块日志：调用PPRun成功");
        running_ = true;
    } else {
        Log(u"下载模块日志：调用PPRun失败");
        if (id == 0) WriteDebugLog("p2sp register failed");
        running_ = false;
    }
    if (running_) StoreNewUserId(id);
    engine_.SetOption(kOptionMaxTaskNum, kMaxDownloadTasksLimit);
    WriteDebugLog("%s", (WideToAnsi(u"下载模块日志：获取联盟ID：ID=") +
                         std::to_string(static_cast<unsigned>(engine_.GetOption(kOptionUnionId))))
                            .c_str());

    downloading_.Resume();
    downloaded_.Resume();
    uploading_.Resume();
    uploaded_.Resume();
    return true;
}

void CUpAndDownload::StoreNewUserId(uint64_t id) {
    const auto low = static_cast<uint32_t>(id);
    if (id == 0 || low == EngineUserId()) return;
    SetEngineUserId(low);
    WriteEngineUserIds();
}

void CUpAndDownload::CloseLists() {
    downloading_.Close();
    downloaded_.Close();
    // Running uploads end here: their threads are joined before anything they use goes.
    uploading_.Clear();
    uploaded_.Clear();
}

void CUpAndDownload::Stop() {
    CloseLists();
    WriteDebugLog("P2SP Stop");
    engine_.PPStop();
    WriteDebugLog("P2SP Close");
    engine_.PPClose();
    WriteDebugLog("P2SP Exited");
}

bool CUpAndDownload::RestartEngine(KestrelHandle& handle) {
    uint64_t id = EngineUserId();
    engine_.PPStop();
    engine_.PPClose();
    if (!engine_.PPInit(dataFolder_, downloadFolder_)) return false;
    if (!engine_.PPRun(&id)) return false;
    running_ = true;
    StoreNewUserId(id);
    engine_.SetOption(kOptionMaxTaskNum, kMaxDownloadTasksLimit);
    engine_.SetOption(kOptionUnionId, static_cast<int>(EngineAffiliateId()));

    // The old engine's handles died with it: every record finds its file again, and whatever
    // is keyed by handles follows.
    std::map<KestrelHandle, KestrelHandle> moved;
    auto follow = [&](int type) {
        return [&, type](KestrelHandle oldHandle, KestrelHandle newHandle) {
            if (type == kListDownloading) moved[oldHandle] = newHandle;
            if (listener_) listener_(type, oldHandle, newHandle);
        };
    };
    downloading_.Resume(follow(kListDownloading));
    downloaded_.Resume(follow(kListDownloaded));
    if (auto it = moved.find(handle); it != moved.end()) handle = it->second;

    // Downloads that ran before come back paused in the new engine: they run on.
    for (const auto& record : downloading_.Records()) {
        if (record->Handle != handle && record->Status == kDownloadRunning)
            engine_.PPRunDownload(record->Handle, 0);
    }
    return true;
}

bool CUpAndDownload::StartTask(KestrelHandle& handle, int type, int flag) {
    if (type == kListDownloading) {
        if (!running_ && !RestartEngine(handle)) return false;
        return downloading_.RunTask(handle, flag);
    }
    if (type == kListUploading) return uploading_.StartTask(handle);
    return false;
}

bool CUpAndDownload::StopTask(KestrelHandle handle, int type, int flag) {
    if (type == kListDownloading) return downloading_.PauseTask(handle, flag != 0);
    if (type == kListUploading) return uploading_.StopTask(handle);
    return false;
}

bool CUpAndDownload::DeleteTask(KestrelHandle handle, int type, bool withFiles) {
    if (type == kListDownloading) return downloading_.DeleteTask(handle, withFiles);
    if (type == kListDownloaded) return downloaded_.DeleteTask(handle, withFiles);
    if (type == kListUploading) return uploading_.DeleteTask(handle, withFiles ? 1 : 0);
    if (type == kListUploaded) return uploaded_.DeleteTask(handle, withFiles ? 1 : 0);
    return false;
}

int CUpAndDownload::GetTaskCount(int type) const {
    if (type == kListDownloading) return downloading_.GetTaskCount();
    if (type == kListDownloaded) return downloaded_.GetTaskCount();
    if (type == kListUploading) return uploading_.GetCount();
    if (type == kListUploaded) return uploaded_.GetCount();
    return -1;
}

KestrelHandle CUpAndDownload::AddDownload(const std::u16string& url,
                                          const std::u16string& saveFolder,
                                          const std::u16string& installFolder, int flag,
                                          int32_t gameId, bool& added) {
    added = false;
    const bool isGame = gameId != kNoGameId && gameId != kPlainFileGameId;
    if ((isGame && installFolder.empty()) || url.empty() || saveFolder.empty()) return 0;
    const KestrelHandle handle = downloading_.NewTask(url, saveFolder, installFolder, flag, gameId);
    added = handle != 0;
    return handle;
}

KestrelHandle CUpAndDownload::EngineHandleOf(const std::u16string& url) {
    std::optional<std::string> narrow = platform::NarrowPath(url);
    return narrow ? engine_.PPRediscoveryHandle(*narrow) : 0;
}

tagDownloadIngTaskInfo* CUpAndDownload::GetDownloadingTask(KestrelHandle handle) {
    return handle == 0 ? nullptr : downloading_.GetTask(handle);
}

tagDownloadEdTaskInfo* CUpAndDownload::GetDownloadedTask(KestrelHandle handle) {
    return handle == 0 ? nullptr : downloaded_.GetTask(handle);
}

int CUpAndDownload::GetDownloadingTasks(tagDownloadIngTaskInfo** array, int capacity) {
    return downloading_.GetTasks(array, capacity);
}

int CUpAndDownload::GetDownloadedTasks(tagDownloadEdTaskInfo** array, int capacity) {
    return downloaded_.GetTasks(array, capacity);
}

tagDownloadEdTaskInfo* CUpAndDownload::AddDownloadedTask(const tagDownloadIngTaskInfo* finished) {
    return downloaded_.AddTask(finished);
}

bool CUpAndDownload::RemoveDownloadingTask(const tagDownloadIngTaskInfo* record) {
    return downloading_.RemoveTask(record);
}

UploadHandle CUpAndDownload::AddUpload(const std::u16string& name, const std::u16string& pathOrUrl,
                                       const std::u16string& introduction, bool localFile) {
    return uploading_.AddTask(name, pathOrUrl, introduction,
                              localFile ? kUploadLocalFile : kUploadNetworkUrl);
}

tagUploadIngTaskInfo* CUpAndDownload::GetUploadingTask(UploadHandle handle) {
    return handle == 0 ? nullptr : uploading_.QueryTask(handle);
}

int CUpAndDownload::GetUploadingTasks(tagUploadIngTaskInfo** array, int capacity) {
    return uploading_.GetTasks(array, capacity);
}

int CUpAndDownload::GetUploadedTasks(tagUploadEdTaskInfo** array, int capacity) {
    return uploaded_.GetTasks(array, capacity);
}

tagUploadEdTaskInfo* CUpAndDownload::AddUploadedTask(const tagUploadIngTaskInfo* finished) {
    return uploaded_.AddTask(finished);
}

bool CUpAndDownload::RemoveUploadingTask(const tagUploadIngTaskInfo* record) {
    uploading_.RemoveTask(record);
    return true;
}

UploadPoll CUpAndDownload::PollUpload(UploadHandle handle) {
    UploadPoll poll;
    tagUploadIngTaskInfo* record = GetUploadingTask(handle);
    if (!record) return poll;
    if (record->Status != kUploadFinished) {
        poll.kind = UploadPoll::kUploading;
        poll.uploading = record;
        return poll;
    }
    poll.kind = UploadPoll::kFinished;
    poll.finished = AddUploadedTask(record);
    RemoveUploadingTask(record);
    return poll;
}

uint64_t CUpAndDownload::GetUserId() const {
    return EngineUserId();
}

bool CUpAndDownload::SetMaxDownloadTasks(int n) {
    return downloading_.SetMaxRunningTasks(n, kMaxDownloadTasksLimit);
}

void CUpAndDownload::ApplyMaxDownloadTasks() {
    const int limit = downloading_.MaxRunningTasks();
    int running = downloading_.CountRunningTasks();
    int seen = 0;
    // By index: a start may restart the engine, which renews handles and may drop records.
    for (size_t i = 0; i < downloading_.Records().size(); ++i) {
        tagDownloadIngTaskInfo& record = *downloading_.Records()[i];
        KestrelHandle handle = record.Handle;
        const bool isRunning =
            record.Status == kDownloadRunning || record.Status == kDownloadStalled;
        if (isRunning) ++seen;
        if (isRunning && seen > limit) {
            if (StopTask(handle, kListDownloading, 0)) {
                --seen;
                --running;
            }
        } else if (running < limit && record.Status == kDownloadWaiting) {
            if (StartTask(handle, kListDownloading, 0)) {
                ++seen;
                ++running;
            }
        }
    }
}
