#include "transfer/core/downloadinglist.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "services/appmessages.h"
#include "services/mainwindowport.h"
#include "transfer/core/pathsafety.h"
#include "transfer/core/rediscovery.h"
#include "transfer/core/tasklistdocument.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

namespace {

bool IsRunningStatus(uint8_t status) {
    return status == kDownloadRunning || status == kDownloadStalled;
}

}  // namespace

CDownloadingList::CDownloadingList(IKestrelEngine& engine) : engine_(engine) {}

bool CDownloadingList::Load(CTaskListDocument& document) {
    records_.clear();
    if (document.Path().empty()) return false;
    document_ = &document;
    if (!document.FindSection(kSectionDownloading)) return true;
    platform::CMarkup& xml = document.Markup();
    xml.IntoElem();
    bool removed = false;
    while (xml.FindElem()) {
        if (xml.GetTagName() != "Task_Item") continue;
        auto record = std::make_unique<tagDownloadIngTaskInfo>();
        const int64_t status = ItemNumber(xml, "StatusTag") & 0xFF;
        record->Status = static_cast<uint8_t>(status);
        record->Size = std::max<int64_t>(0, ItemNumber(xml, "Size"));
        record->GameId = static_cast<int32_t>(ItemNumber(xml, "GameId"));
        record->StartTime = static_cast<uint32_t>(ItemNumber(xml, "StartTimeLow")) |
                            uint64_t(static_cast<uint32_t>(ItemNumber(xml, "StartTimeHigh"))) << 32;
        record->UseTime = std::max<int64_t>(0, ItemNumber(xml, "UseTime"));
        record->Name = Utf8ToWide(ItemField(xml, "Name"));
        record->Path = Utf8ToWide(ItemField(xml, "Path"));
        record->InstallPath = Utf8ToWide(ItemField(xml, "InstallPath"));
        record->Url = Utf8ToWide(ItemField(xml, "Url"));
        // Only what names the download and its file decides; a status this version does not
        // know reads as paused, and a plain file has no install folder.
        if (record->Url.empty() || record->Path.empty() || !IsSafePathComponent(record->Name)) {
            WriteDebugLog("tasklist: downloading item dropped [url=%s]",
                          ItemField(xml, "Url").c_str());
            xml.RemoveElem();
            removed = true;
            continue;
        }
        if (record->Status != kDownloadRunning && record->Status != kDownloadFinished &&
            record->Status != kDownloadStalled && record->Status != kDownloadWaiting)
            record->Status = kDownloadPaused;
        records_.push_back(std::move(record));
    }
    xml.OutOfElem();
    if (removed) document.Save();
    return true;
}

void CDownloadingList::Resume(const HandleChanged& changed) {
    RediscoverHandles(records_, engine_, true, changed,
                      [this](const auto& record, bool last) { RemoveTaskEntry(record, last); });
}

bool CDownloadingList::Close() {
    if (document_) document_->SaveIfUnsaved();
    records_.clear();
    return true;
}

bool CDownloadingList::IsDownloadAddress(const std::string& url) const {
    // Far beyond any address a page or the platform hands out; a 64 KiB request is no address.
    constexpr size_t kMaxUrlBytes = 4096;
    if (url.empty() || url.size() > kMaxUrlBytes) return false;
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    // The engine downloads only addresses of its own form, which name the file by its size and
    // hash; it reads HTTP and FTP addresses but never starts a download from one.
    constexpr std::string_view kEngineScheme = "ZEF://";
    if (url.size() < kEngineScheme.size() ||
        !std::equal(kEngineScheme.begin(), kEngineScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
        return false;
    std::string name;
    if (engine_.PPParseUrlDefaultFileName(url, &name) < 0) return false;
    // Other odd characters would be replaced in the file's name; a name that would climb out of
    // the folder or into another is no download.
    std::string_view file = name;
    return !file.empty() && file != "." && file != ".." &&
           file.find_first_of("/\\") == std::string_view::npos;
}

KestrelHandle CDownloadingList::NewTask(const std::u16string& url, const std::u16string& saveFolder,
                                        const std::u16string& installFolder, int flag,
                                        int32_t gameId) {
    if (url.empty() || (flag != 0 && flag != 1)) return 0;
    std::optional<std::string> narrowUrl = platform::NarrowPath(url);
    if (!narrowUrl) return 0;
    std::string engineName;
    if (engine_.PPParseUrlDefaultFileName(*narrowUrl, &engineName) < 0) {
        WriteDebugLog("NewTask: the engine refuses the URL [%s]", narrowUrl->c_str());
        return 0;
    }
    // The file name comes from outside: it becomes one component inside the save folder.
    const std::u16string name = SafePathComponent(AnsiToWide(engineName));
    std::u16string folder = saveFolder;
    if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    std::optional<std::string> savePath = platform::NarrowPath(JoinInsideFolder(folder, name));
    if (!savePath || savePath->empty()) return 0;

    const KestrelHandle handle = engine_.PPNewDownload(*narrowUrl, *savePath, flag);
    if (handle == 0) return 0;
    if (FindTask(handle)) return handle;  // the engine answered a task that is listed already
    // An engine that knew the file (the same hash) from an earlier download answers that file,
    // wherever it lies, and goes on with it there: the record names it where it is, so the
    // finished download is installed from there.
    FileLocation file{folder, name};
    if (std::optional<FileLocation> kept = EngineFileLocation(handle)) {
        if (kept->folder != file.folder || kept->name != file.name) {
            WriteDebugLog("NewTask: the engine holds the file elsewhere [%s/%s]",
                          WideToAnsi(kept->folder).c_str(), WideToAnsi(kept->name).c_str());
        }
        file = std::move(*kept);
    }

    auto record = std::make_unique<tagDownloadIngTaskInfo>();
    record->FirstData = 1;
    record->Handle = handle;
    record->Status = kDownloadRunning;
    record->Size = static_cast<int64_t>(std::min<uint64_t>(engine_.PPGetDownlaodFileSize(handle),
                                                           std::numeric_limits<int64_t>::max()));
    record->Name = file.name;
    record->Url = url;
    record->Path = file.folder;
    record->InstallPath = installFolder;
    record->StartTime = Now();
    record->GameId = gameId;
    record->Speed = engine_.PPGetDownloadFileSpeed(handle);
    if (maxRunning_ < CountRunningTasks() + 1 && engine_.PPPauseDownload(handle))
        record->Status = kDownloadWaiting;
    else
        record->LastRunStamp = Now();  // the running time counts from the start
    SaveTask(*record);
    records_.push_back(std::move(record));
    return handle;
}

std::optional<CDownloadingList::FileLocation> CDownloadingList::EngineFileLocation(
    KestrelHandle handle) const {
    const std::string kept = engine_.PPGetDownloadFileName(handle);
    std::string_view path = kept;
    // An unfinished file's data lies under its final name and this suffix.
    constexpr std::string_view kUnfinished = ".zef";
    if (engine_.PPGetDownloadStatus(handle) != kEngineComplete &&
        path.size() > kUnfinished.size() && path.ends_with(kUnfinished))
        path.remove_suffix(kUnfinished.size());
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // A file at the root keeps "/" as its folder.
    const std::string folder(path.substr(0, std::max<size_t>(slash, 1))),
        name(path.substr(slash + 1));
    FileLocation location{AnsiToWide(folder.c_str()), AnsiToWide(name.c_str())};
    if (!IsSafePathComponent(location.name)) return std::nullopt;
    return location;
}

bool CDownloadingList::RunTask(KestrelHandle handle, int flag) {
    if (flag != 0 && flag != 1) return false;
    tagDownloadIngTaskInfo* record = FindTask(handle);
    if (!record) return false;
    if (maxRunning_ < CountRunningTasks() + 1) {
        record->Status = kDownloadWaiting;
        return true;
    }
    if (!engine_.PPRunDownload(handle, flag)) return false;
    // The running time counts from the start, the connecting seconds included.
    if (record->LastRunStamp == 0) record->LastRunStamp = Now();
    record->Status = kDownloadRunning;
    record->DataWrong = false;
    record->FirstData = 1;
    UpdateTaskEntry(*record);
    return true;
}

bool CDownloadingList::PauseTask(KestrelHandle handle, bool byUser) {
    tagDownloadIngTaskInfo* record = FindTask(handle);
    if (!record || !engine_.PPPauseDownload(handle)) return false;
    if (record->LastRunStamp != 0) {
        record->UseTime += static_cast<int64_t>(Now() - record->LastRunStamp);
        record->LastRunStamp = 0;
    }
    record->Speed = 0;
    record->RemainingTime = 0;
    record->FirstData = 0;
    record->Status = byUser ? kDownloadPaused : kDownloadWaiting;
    UpdateTaskEntry(*record);
    return true;
}

bool CDownloadingList::DeleteTask(KestrelHandle handle, bool withFiles) {
    tagDownloadIngTaskInfo* record = FindTask(handle);
    if (!record || !engine_.PPDeleteDownload(handle, withFiles ? 1 : 0)) return false;
    return RemoveTask(record);
}

bool CDownloadingList::RemoveTask(const tagDownloadIngTaskInfo* record) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [record](const auto& r) { return r.get() == record; });
    if (!record || it == records_.end()) return false;
    RemoveTaskEntry(*record);
    records_.erase(it);
    return true;
}

tagDownloadIngTaskInfo* CDownloadingList::GetTask(KestrelHandle handle) {
    tagDownloadIngTaskInfo* record = FindTask(handle);
    if (!record) return nullptr;
    if (record->Status == kDownloadRunning)
        PollTask(handle, record);
    else  // a stopped download shows what it holds
        record->Downloaded = static_cast<int64_t>(std::min<uint64_t>(
            engine_.PPGetDownloadedCapability(handle), std::numeric_limits<int64_t>::max()));
    UpdateTaskEntry(*record);
    return record;
}

tagDownloadIngTaskInfo* CDownloadingList::FindTask(KestrelHandle handle) const {
    if (handle == 0) return nullptr;
    for (const auto& record : records_)
        if (record->Handle == handle) return record.get();
    return nullptr;
}

tagDownloadIngTaskInfo* CDownloadingList::FindTaskByUrl(const std::u16string& url) const {
    for (const auto& record : records_)
        if (record->Url == url) return record.get();
    return nullptr;
}

int CDownloadingList::GetTasks(tagDownloadIngTaskInfo** array, int capacity) {
    if (capacity < 1 || !array) return -1;
    int filled = 0;
    for (const auto& record : records_) {
        if (filled == capacity) break;
        PollTask(record->Handle, record.get());
        record->Status = kDownloadPaused;
        array[filled++] = record.get();
    }
    return filled;
}

int CDownloadingList::CountRunningTasks() const {
    return static_cast<int>(std::count_if(records_.begin(), records_.end(), [](const auto& r) {
        return IsRunningStatus(r->Status);
    }));
}

bool CDownloadingList::SetMaxRunningTasks(int n, int upperBound) {
    if (n < 1 || n > upperBound) return false;
    maxRunning_ = n;
    return true;
}

bool CDownloadingList::PollTask(KestrelHandle handle, tagDownloadIngTaskInfo* record) {
    if (!record) return false;
    const bool wasRunning = record->Status == kDownloadRunning;
    record->Speed = engine_.PPGetDownloadFileSpeed(handle);
    record->Downloaded = static_cast<int64_t>(std::min<uint64_t>(
        engine_.PPGetDownloadedCapability(handle), std::numeric_limits<int64_t>::max()));
    const uint8_t status = engine_.PPGetDownloadStatus(handle);
    switch (status) {
        case kEngineNoTask:
        case kEngineDeleted:
            record->Status = kDownloadStalled;
            return false;
        case kEngineNew:
        case kEngineRunning:
            record->Status = kDownloadRunning;
            break;
        case kEngineQueued:
            record->Status = kDownloadWaiting;
            break;
        case kEnginePaused:
            if (record->Status != kDownloadWaiting) record->Status = kDownloadPaused;
            break;
        case kEngineComplete:
            record->Status = kDownloadFinished;
            break;
        case kEngineFailed:
        case kEngineDataWrong:
            record->DataWrong = status == kEngineDataWrong;
            if (record->Status == kDownloadRunning && mainWindow_) {
                tagActionReportInfo report;
                report.gameId = record->GameId;
                report.kind = 1;
                report.text = record->Url;
                mainWindow_->Send(WM_REPORT_ACTION, 0, reinterpret_cast<intptr_t>(&report));
            }
            record->Status = kDownloadStalled;
            // It moves nothing any more (the engine's speed may lag behind its status), and a
            // stopped row is not polled again until it runs.
            record->Speed = 0;
            break;
        default:
            break;
    }

    const uint64_t now = Now();
    if (record->LastRunStamp == 0 && record->Status == kDownloadRunning)
        record->LastRunStamp = now;  // running without a start seen here (the engine ran it)
    if (record->LastRunStamp != 0 && (record->Status == kDownloadRunning || wasRunning)) {
        record->UseTime += static_cast<int64_t>(now - record->LastRunStamp);
        // A download that finished or stopped by itself since the last poll ran until then;
        // its running time ends here, and a later pause adds nothing to it.
        record->LastRunStamp = record->Status == kDownloadRunning ? now : 0;
    }
    if (record->Speed <= 0) {
        record->RemainingTime = 0;
    } else {
        record->FirstData = 0;
        // A size the engine does not know, or more bytes than it, leaves nothing to estimate.
        const int64_t left = std::max<int64_t>(0, record->Size - record->Downloaded);
        record->RemainingTime = left / record->Speed * kTicksPerSecond;
    }
    return true;
}

void CDownloadingList::SaveTask(const tagDownloadIngTaskInfo& record) {
    if (!document_) return;
    document_->AppendItem(
        kSectionDownloading,
        {{"StatusTag", std::to_string(record.Status)},
         {"Handle", std::to_string(record.Handle)},
         {"Size", std::to_string(record.Size)},
         {"GameId", std::to_string(record.GameId)},
         {"StartTimeLow", std::to_string(static_cast<uint32_t>(record.StartTime))},
         {"StartTimeHigh", std::to_string(static_cast<uint32_t>(record.StartTime >> 32))},
         {"UseTime", std::to_string(record.UseTime)},
         {"Name", WideToUtf8(record.Name)},
         {"Path", WideToUtf8(record.Path)},
         {"InstallPath", WideToUtf8(record.InstallPath)},
         {"Url", WideToUtf8(record.Url)}});
}

void CDownloadingList::UpdateTaskEntry(const tagDownloadIngTaskInfo& record) {
    if (!document_ || !document_->FindItem(kSectionDownloading, "Url", WideToUtf8(record.Url)))
        return;
    platform::CMarkup& xml = document_->Markup();
    const bool statusChanged = SetItemField(xml, "StatusTag", std::to_string(record.Status));
    const bool timeChanged = SetItemField(xml, "UseTime", std::to_string(record.UseTime));
    // The running time grows at every poll; it goes out with the next real change or at close.
    if (statusChanged) {
        document_->Save();
    } else if (timeChanged) {
        document_->MarkUnsaved();
    }
}

void CDownloadingList::RemoveTaskEntry(const tagDownloadIngTaskInfo& record, bool last) {
    if (document_) document_->RemoveItem(kSectionDownloading, "Url", WideToUtf8(record.Url), last);
}

void CDownloadingList::Reorder(const std::vector<KestrelHandle>& order) {
    auto rank = [&order](const std::unique_ptr<tagDownloadIngTaskInfo>& record) {
        auto it = std::find(order.begin(), order.end(), record->Handle);
        return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
    };
    std::stable_sort(records_.begin(), records_.end(),
                     [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
}
