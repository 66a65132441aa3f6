/*
 * Turns uploading records into finished ones and keeps them in step with their items in the
 * task-list file. Load binds the list to a document; from then on AddTask appends an item for each
 * new record and DeleteTask takes one out, while without a document both work on memory alone. A
 * time is one 64-bit number in a record and two decimal halves in an item.
 */
#include "transfer/core/uploadedlist.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "transfer/core/ftpupload.h"
#include "transfer/core/recordlookup.h"
#include "transfer/core/tasklistdocument.h"

#include <algorithm>
#include <climits>

namespace {

// Both halves must already have passed IsFileTimeHalf: a negative low half would sign-extend and
// set the upper 32 bits. Low 5 and high 1 give 4294967301.
uint64_t FileTime(int64_t low, int64_t high) {
    return static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << 32;
}

}  // namespace

tagUploadEdTaskInfo* CUploadedList::AddTask(const tagUploadIngTaskInfo* uploading) {
    if (!uploading) return nullptr;
    auto record = std::make_unique<tagUploadEdTaskInfo>();
    record->Name = uploading->Name;
    record->FullPath = uploading->FullPath;
    record->Handle = uploading->Handle;
    record->Size = uploading->Size;
    record->StartTime = uploading->StartTime;
    // At least one second, so a very short upload does not divide by zero. Fractions are dropped:
    // 1000 bytes in 2.5 seconds count as 2 seconds, 500 bytes per second.
    const int64_t seconds = std::max<int64_t>(1, uploading->UseTime / kTicksPerSecond);
    const int64_t average = std::max<int64_t>(0, record->Size / seconds);
    record->AverageSpeed = static_cast<uint32_t>(std::min<int64_t>(average, UINT32_MAX));
    record->FinishTime = uploading->FinishTime != 0 ? uploading->FinishTime : Now();
    if (document_) {
        document_->AppendItem(
            kSectionUploaded,
            {{"Handle", std::to_string(record->Handle)},
             {"Size", std::to_string(record->Size)},
             {"AverageSpeed", std::to_string(record->AverageSpeed)},
             {"StartTimeLow", std::to_string(static_cast<uint32_t>(record->StartTime))},
             {"StartTimeHigh", std::to_string(static_cast<uint32_t>(record->StartTime >> 32))},
             {"FinishTimeLow", std::to_string(static_cast<uint32_t>(record->FinishTime))},
             {"FinishTimeHigh", std::to_string(static_cast<uint32_t>(record->FinishTime >> 32))},
             {"Name", WideToUtf8(record->Name)},
             {"FullPath", WideToUtf8(record->FullPath)}});
    }
    // The vector holds pointers, so the returned record keeps its address when later ones are
    // added; it is valid until DeleteTask, Clear or Load drops it.
    records_.push_back(std::move(record));
    return records_.back().get();
}

bool CUploadedList::Load(CTaskListDocument& document) {
    records_.clear();
    if (document.Path().empty()) return false;
    document_ = &document;
    if (!document.FindSection(kSectionUploaded)) return true;
    platform::CMarkup& xml = document.Markup();
    xml.IntoElem();
    while (xml.FindElem("Task_Item")) {
        const int64_t handle = ItemNumber(xml, "Handle");
        const int64_t size = ItemNumber(xml, "Size");
        const int64_t average = ItemNumber(xml, "AverageSpeed");
        const int64_t times[4] = {ItemNumber(xml, "StartTimeLow"), ItemNumber(xml, "StartTimeHigh"),
                                  ItemNumber(xml, "FinishTimeLow"),
                                  ItemNumber(xml, "FinishTimeHigh")};
        const std::u16string name = Utf8ToWide(ItemField(xml, "Name"));
        const std::u16string fullPath = Utf8ToWide(ItemField(xml, "FullPath"));
        // Checked before any cast: an average above UINT32_MAX would be cut silently by the
        // narrowing below.
        if (handle <= 0 || size <= 0 || average <= 0 || average > UINT32_MAX ||
            !std::all_of(std::begin(times), std::end(times), IsFileTimeHalf) || name.empty() ||
            fullPath.empty()) {
            WriteDebugLog("tasklist: uploaded item not loaded [path=%s]",
                          ItemField(xml, "FullPath").c_str());
            continue;
        }
        auto record = std::make_unique<tagUploadEdTaskInfo>();
        // The stored handle only had to be positive; its value is not used.
        record->Handle = NewUploadHandle();
        record->Size = size;
        record->AverageSpeed = static_cast<uint32_t>(average);
        record->StartTime = FileTime(times[0], times[1]);
        record->FinishTime = FileTime(times[2], times[3]);
        record->Name = name;
        record->FullPath = fullPath;
        records_.push_back(std::move(record));
    }
    xml.OutOfElem();
    return true;
}

bool CUploadedList::DeleteTask(UploadHandle handle, int /*flag*/) {
    const tagUploadEdTaskInfo* record = FindTask(handle);
    if (!record) return false;
    // Matched by path, since a loaded record's handle differs from the one in its item. This comes
    // before the erase, which destroys the path.
    if (document_)
        document_->RemoveItem(kSectionUploaded, "FullPath", WideToUtf8(record->FullPath));
    // FindTask took the record from this vector, so the search cannot end at end(), which erase
    // must not be given.
    records_.erase(std::find_if(records_.begin(), records_.end(),
                                [record](const auto& r) { return r.get() == record; }));
    return true;
}

tagUploadEdTaskInfo* CUploadedList::FindTask(UploadHandle handle) const {
    return FindRecordByHandle(records_, handle);
}

int CUploadedList::GetTasks(tagUploadEdTaskInfo** array, int capacity) const {
    return FillRecordArray(records_, array, capacity);
}
