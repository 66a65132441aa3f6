/*
 * Holds the records of finished downloads and mirrors additions and removals into the task list
 * document, where the Url identifies an item. Load fills the records without their handles; Resume
 * has them found again through the engine, so it belongs after Load and before calls that take a
 * handle. AddTask copies a download's record and appends its item, while DeleteTask asks the
 * engine first and then goes through RemoveTask. Until Load has accepted a document, the list
 * works in memory only.
 */
#include "transfer/core/downloadedlist.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "transfer/core/pathsafety.h"
#include "transfer/core/recordlookup.h"
#include "transfer/core/rediscovery.h"
#include "transfer/core/tasklistdocument.h"

#include <algorithm>

namespace {

// Each half is cut to 32 bits before joining, so a stray sign cannot spill into the other, and the
// high half is widened before the shift. Low 5 and high 2 give 2 * 4294967296 + 5 = 8589934597.
uint64_t FileTimeOf(platform::CMarkup& xml, const char* low, const char* high) {
    return static_cast<uint32_t>(ItemNumber(xml, low)) |
           uint64_t(static_cast<uint32_t>(ItemNumber(xml, high))) << 32;
}

}  // namespace

CDownloadedList::CDownloadedList(IKestrelEngine& engine) : engine_(engine) {}

bool CDownloadedList::Load(CTaskListDocument& document) {
    // Cleared before the path check, so a failed load leaves an empty list; record pointers handed
    // out earlier are invalid from here on.
    records_.clear();
    if (document.Path().empty()) return false;
    document_ = &document;
    if (!document.FindSection(kSectionDownloaded)) return true;
    platform::CMarkup& xml = document.Markup();
    xml.IntoElem();
    bool removed = false;
    while (xml.FindElem()) {
        // Elements with another tag are skipped but stay in the file.
        if (xml.GetTagName() != "Task_Item") continue;
        // The item's Handle field is not read: a handle has to come from the engine anew, by way
        // of Resume.
        auto record = std::make_unique<tagDownloadEdTaskInfo>();
        record->Size = std::max<int64_t>(0, ItemNumber(xml, "Size"));
        record->GameId = static_cast<int32_t>(ItemNumber(xml, "GameId"));
        record->AverageSpeed =
            static_cast<uint64_t>(std::max<int64_t>(0, ItemNumber(xml, "AverageSpeed")));
        record->StartTime = FileTimeOf(xml, "StartTimeLow", "StartTimeHigh");
        record->FinishTime = FileTimeOf(xml, "FinishTimeLow", "FinishTimeHigh");
        record->Name = Utf8ToWide(ItemField(xml, "Name"));
        record->Path = Utf8ToWide(ItemField(xml, "Path"));
        record->InstallPath = Utf8ToWide(ItemField(xml, "InstallPath"));
        record->Url = Utf8ToWide(ItemField(xml, "Url"));
        if (record->Url.empty() || record->Path.empty() || !IsSafePathComponent(record->Name)) {
            WriteDebugLog("tasklist: downloaded item dropped [url=%s]",
                          ItemField(xml, "Url").c_str());
            // The log line above still reads the Url from this element, so the removal comes after
            // it. The flag lets one save after the loop cover all dropped items.
            xml.RemoveElem();
            removed = true;
            continue;
        }
        records_.push_back(std::move(record));
    }
    xml.OutOfElem();
    if (removed) document.Save();
    return true;
}

void CDownloadedList::Resume(const HandleChanged& changed) {
    // The callback removes the item of a record that is dropped, and hands the last flag on to the
    // document.
    RediscoverHandles(records_, engine_, false, changed,
                      [this](const auto& record, bool last) { RemoveTaskEntry(record, last); });
}

bool CDownloadedList::Close() {
    // Unsaved changes are written before the records go. Clearing them removes no items from the
    // document.
    if (document_) document_->SaveIfUnsaved();
    records_.clear();
    return true;
}

tagDownloadEdTaskInfo* CDownloadedList::AddTask(const tagDownloadIngTaskInfo* finished) {
    if (!finished) return nullptr;
    // The Url is the key by which items are removed, so a second record with the same one is
    // refused. The comparison is exact, including case.
    if (std::any_of(records_.begin(), records_.end(),
                    [&](const auto& r) { return r->Url == finished->Url; }))
        return nullptr;
    auto record = std::make_unique<tagDownloadEdTaskInfo>();
    record->Name = finished->Name;
    record->Path = finished->Path;
    record->InstallPath = finished->InstallPath;
    record->Handle = finished->Handle;
    record->Size = finished->Size;
    record->StartTime = finished->StartTime;
    record->Url = finished->Url;
    record->GameId = finished->GameId;
    // Over the running time as it was measured, not cut to whole seconds (a short download's
    // average would grow by up to its size per second); below one second it counts as one.
    const int64_t ticks = std::max<int64_t>(kTicksPerSecond, finished->UseTime);
    // Multiplying first keeps the fraction of a second, and the 128-bit type keeps the product
    // from overflowing. 3000 bytes in 1.5 seconds give 2000 per second; in 0.2 seconds they give
    // 3000.
    const auto average =
        static_cast<__int128>(std::max<int64_t>(0, record->Size)) * kTicksPerSecond / ticks;
    // The divisor is at least kTicksPerSecond, so the average never exceeds the size and fits in
    // 64 bits.
    record->AverageSpeed = static_cast<uint64_t>(average);
    record->FinishTime = Now();
    if (document_) {
        // Both times are split into 32-bit halves, which FileTimeOf joins again at the next load.
        document_->AppendItem(
            kSectionDownloaded,
            {{"Handle", std::to_string(record->Handle)},
             {"Size", std::to_string(record->Size)},
             {"GameId", std::to_string(record->GameId)},
             {"AverageSpeed", std::to_string(record->AverageSpeed)},
             {"StartTimeLow", std::to_string(static_cast<uint32_t>(record->StartTime))},
             {"StartTimeHigh", std::to_string(static_cast<uint32_t>(record->StartTime >> 32))},
             {"FinishTimeLow", std::to_string(static_cast<uint32_t>(record->FinishTime))},
             {"FinishTimeHigh", std::to_string(static_cast<uint32_t>(record->FinishTime >> 32))},
             {"Name", WideToUtf8(record->Name)},
             {"Path", WideToUtf8(record->Path)},
             {"InstallPath", WideToUtf8(record->InstallPath)},
             {"Url", WideToUtf8(record->Url)}});
    }
    records_.push_back(std::move(record));
    // The vector holds unique_ptrs, so this address survives later growth and stays valid until
    // the record is removed or the list is cleared.
    return records_.back().get();
}

bool CDownloadedList::DeleteTask(KestrelHandle handle, bool withFiles) {
    // An unlisted handle never reaches the engine, and when the engine refuses, both record and
    // item stay.
    if (!GetTask(handle) || !engine_.PPDeleteDownload(handle, withFiles ? 1 : 0)) return false;
    return RemoveTask(handle);
}

bool CDownloadedList::RemoveTask(KestrelHandle handle) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [handle](const auto& r) { return r->Handle == handle; });
    // Handle 0 stands for no task and is refused even if a record without a handle matches it.
    if (handle == 0 || it == records_.end()) return false;
    // The item goes first because its Url is read from the record, which erase destroys.
    RemoveTaskEntry(**it);
    records_.erase(it);
    return true;
}

tagDownloadEdTaskInfo* CDownloadedList::GetTask(KestrelHandle handle) const {
    return FindRecordByHandle(records_, handle);
}

int CDownloadedList::GetTasks(tagDownloadEdTaskInfo** array, int capacity) const {
    return FillRecordArray(records_, array, capacity);
}

void CDownloadedList::RemoveTaskEntry(const tagDownloadEdTaskInfo& record, bool last) {
    if (document_) document_->RemoveItem(kSectionDownloaded, "Url", WideToUtf8(record.Url), last);
}
